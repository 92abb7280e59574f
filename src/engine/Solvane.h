// TSolvane: the processing engine object for one data file.
//
// Each operation copies the object's state into the process-wide work area, runs the core on a
// worker thread while the caller's wait function keeps its event loop going, copies the state
// back and returns 0 / -1 with the message in LastError(). One process-wide busy flag lets only
// one operation run at a time across all engine objects.
//
// The operations live in several files: Solvane.cpp (protocol, unpack, ASCII dump, header
// reports, queries), SolvaneSolar.cpp (Solar Info, Langley, plots), SolvaneCalib.cpp
// (calibration runs).
#pragma once
#include "base/DataHeader.h"
#include "base/Notify.h"
#include "pel/CalibInfo.h"
#include "solar/SolarInfo.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumlog {

class Canvas;

// The engine's large blocks come zero-filled from calloc: the system hands out fresh zero pages,
// so the part of a block that is never written never becomes resident memory.
struct FreeBlock {
    void operator()(void* p) const;
};
template <typename T>
using Block = std::unique_ptr<T[], FreeBlock>;
// A zero-filled block of count elements; raises ESolvaneMemory(what) when it cannot be had.
template <typename T>
Block<T> AllocateBlock(int64_t count, const char* what);

// Raised when an operation is started while another one runs (from any engine object).
class ESolvaneCallReentrance : public std::runtime_error {
  public:
    ESolvaneCallReentrance() : std::runtime_error("Solvane Object is busy.") {}
};

// Failures inside a worker; they become LastError and result -1.
class ESolvaneError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
class ESolvaneMemory : public ESolvaneError {
    using ESolvaneError::ESolvaneError;
};
class ESolvaneUnpack : public ESolvaneError {
    using ESolvaneError::ESolvaneError;
};
class ESolvaneASCIIDump : public ESolvaneError {
    using ESolvaneError::ESolvaneError;
};
class ESolvaneSol : public ESolvaneError {
    using ESolvaneError::ESolvaneError;
};
class ESolvaneLangley : public ESolvaneError {
    using ESolvaneError::ESolvaneError;
};
class ESolvaneCalib : public ESolvaneError {
    using ESolvaneError::ESolvaneError;
};
// The platform's input/output error: the message is the final LastError text.
class ESolvaneIO : public ESolvaneError {
    using ESolvaneError::ESolvaneError;
};

// The core's process-wide state, swapped in and out around every operation.
struct WorkArea {
    DataHeader Header;
    EngineOptions Options;
    SolarInfo* Current = nullptr; // the current Solar Info (points into an engine object)
    SolarInfo DefaultStore;
    CalibState Calib;
};
WorkArea& TheWorkArea();

// How the calling thread waits for a worker: it must call finished() repeatedly (processing its
// own events in between) until it returns true. The default just blocks.
using WaitFunction = std::function<void(const std::function<bool()>& finished)>;

class TSolvane {
  public:
    TSolvane();
    ~TSolvane();
    TSolvane(const TSolvane&) = delete;
    TSolvane& operator=(const TSolvane&) = delete;

    // The caller's wait (a QEventLoop in the desktop). Process-wide.
    static void SetWaitFunction(WaitFunction wait);
    static bool Busy();

    int32_t Unpack(NotificationSink* sink, const std::string& fileName, int32_t unpackFactor);
    int32_t DumpASCII(NotificationSink* sink, const std::string& outputName, const OutputOptions& options);
    int16_t RunSolarInfo(NotificationSink* sink, const std::string& solName, bool& langleyEnabled);
    int16_t RunLangleyReport(NotificationSink* sink, const std::string& reportName,
                             const OutputOptions& options);
    // rows, when given, receives every row's values as the text is written (one run for both).
    int16_t RunCalibration(NotificationSink* sink, const std::string& calName, const OutputOptions& options,
                           const std::string& outputName, CalibRowSink* rows = nullptr);
    int16_t RunCalibrationToMemory(NotificationSink* sink, const std::string& calName,
                                   const OutputOptions& options);
    void DrawSolarDayPlot(NotificationSink* sink, Canvas& canvas, bool withTitle, double fromHour,
                          double toHour, int channel, int32_t dayNumber, int width, int height, int left,
                          int top);
    void DrawLangleyPlot(NotificationSink* sink, Canvas& canvas, bool withTitle, double airMassMax,
                         double airMassMin, bool morning, int channel, int32_t dayNumber, int width,
                         int height, int left, int top);
    void LogHeaderReport();
    int16_t FileHeaderSummary(const std::string& fileName, std::string& text);
    int16_t LocalNoonReport(NotificationSink* sink, const std::string& outputName, float latitude,
                            float longitudeEast, int year);
    // The latest log line (trimmed), for a sink that fetches the text on its log-line notification.
    std::string LastMessage() const;

    // Queries: no protocol, no busy check.
    std::string ChannelName(int i) const;
    int ColumnEntry(int k) const;
    std::string ColumnEntryName(int k) const;
    // The calibration program's output columns; i counts from 0 ("" outside the range).
    int OutputColumnCount() const;
    // Name and unit of output index0 (counting from 0, in PRODUCES order); empty outside the range.
    std::string OutputColumnName(int index0) const;
    std::string OutputColumnUnit(int index0) const;
    double CosZenith(double timeValue) const;
    static double MeridionalTime(double timeValue, double longitudeWest);
    static std::string FormatFixed(int digits, double value);
    static std::string DateText(int32_t dayNumber);

    const std::string& LastError() const { return lastError_; }
    const std::string& KeyChannelText() const { return keyChannelText_; }
    bool AngleCorrectedFlag() const { return angleCorrected_; }
    const DataHeader& Header() const { return header_; }
    ObservationTable Table() const { return ObservationTable{table_.get(), recordCount_, dataColumns_}; }
    int32_t RecordCount() const { return recordCount_; }
    int32_t DataColumns() const { return dataColumns_; }
    int32_t FirstDay() const { return firstDay_; }
    int32_t FirstSecond() const { return firstSecond_; }
    int32_t EndDay() const { return endDay_; }
    int32_t EndSecond() const { return endSecond_; }
    int32_t RecordInterval() const { return recordInterval_; }
    int16_t UnitId() const { return unitId_; }
    int32_t OutputRows() const { return outputRows_; }
    const double* CalibBuffer() const { return calibBuffer_.get(); }
    int32_t InputCapacity() const { return inputCapacity_; }
    int32_t TableCapacity() const { return tableCapacity_; }
    int32_t TextCapacity() const { return textCapacity_; }
    const SolarInfo* CurrentSolarInfo() const { return solarInfo_; }

    // Test seam: replaces the data-lock acquisition of Unpack (true = obtained).
    static void SetDataLockHookForTest(std::function<bool(const std::string& lockPath)> hook);

    // Asks a running calibration to stop at its next progress report (any thread).
    void RequestStop() { stopRequested_ = true; }

  private:
    int16_t RunCalibrationSteps(NotificationSink* sink, const std::string& calName,
                                const OutputOptions& options, const std::string* outputName);
    // The steps of a calibration (SolvaneCalib.cpp), each throwing ESolvaneCalib on failure.
    void CalibrateOnWorker(const std::string& calName, const OutputOptions& options,
                           const std::string* outputName);
    void CompileCalibration(const std::string& calName, CalibState& calib, const DataHeader& header);
    void CalibrateToMemory(CalibState& calib, const DataHeader& header, CalibOutputRequest& q);
    CalibRowSink* rowSink_ = nullptr; // of the RunCalibration under way
    void CalibrateToFile(CalibState& calib, const DataHeader& header, CalibOutputRequest& q,
                         const std::string& outputName);
    // Common protocol: busy check on the calling thread, steps on a worker thread with the state
    // swapped in, every ESolvaneError turned into LastError and -1.
    int32_t RunProtocol(NotificationSink* sink, const std::function<void()>& steps,
                        const std::function<std::string(const std::string&)>& rewriteIO = {});
    void SwapIn(NotificationSink* sink);
    void SwapOut(NotificationSink* sink);
    void UpdateKeyChannel();
    static void CheckName(const std::string& name);
    // The steps of Unpack: sizes the blocks for the file, reads it under the data lock, decodes it.
    void UnpackSteps(const std::string& name, int32_t factor);
    void AllocateUnpackBlocks(int64_t fileSize, int32_t factor);
    void DecodeInput(int32_t bytesRead);
    // Moves the table to a block of at least neededBytes (at least twice the old size), its
    // content kept; false (with a log line) when that memory cannot be had.
    bool GrowUnpackTable(int64_t neededBytes);

    Block<uint8_t> input_;
    int32_t inputCapacity_ = 0;
    Block<int16_t> table_;
    int32_t tableCapacity_ = 0;
    Block<char> text_;
    int32_t textCapacity_ = 0;
    Block<double> calibBuffer_;
    int32_t calibCapacity_ = 0;

    DataHeader header_;
    EngineOptions options_;
    SolarInfo* solarInfo_ = nullptr;    // current: defaultStore_ or parsed_
    std::unique_ptr<SolarInfo> parsed_; // a parsed Solar Info owned by this object
    SolarInfo defaultStore_;
    CalibState calib_;

    int32_t recordCount_ = 0, dataColumns_ = 0;
    int32_t firstDay_ = 0, firstSecond_ = 0, endDay_ = 0, endSecond_ = 0, recordInterval_ = 0;
    int16_t unitId_ = 0, headId_ = 0;
    std::string lastError_;
    std::string keyChannelText_;
    bool angleCorrected_ = false;
    int32_t outputRows_ = 0;
    int channelCount_ = 0;
    std::atomic<bool> stopRequested_{false};
    NotificationSink* sink_ = nullptr; // sink of the latest operation
};

} // namespace lumlog
