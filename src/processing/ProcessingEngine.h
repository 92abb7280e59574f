// The engine operations the processing controller drives, behind a small interface so that the
// controller's flow (unpack, Solar Info, reports, calibration, failures, a busy engine) can be run
// against the real engine object or a scripted one.
#pragma once
#include "base/DataHeader.h"
#include "base/Notify.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumlog {

class TSolvane;

class ProcessingEngine {
  public:
    virtual ~ProcessingEngine() = default;

    // Operations: 0 / -1 with the message in LastError(); ESolvaneCallReentrance when another
    // engine operation runs.
    virtual int32_t Unpack(NotificationSink* sink, const std::string& fileName, int32_t unpackFactor) = 0;
    virtual void LogHeaderReport() = 0;
    virtual int32_t DumpASCII(NotificationSink* sink, const std::string& outputName,
                              const OutputOptions& o) = 0;
    virtual int16_t RunSolarInfo(NotificationSink* sink, const std::string& solName,
                                 bool& langleyEnabled) = 0;
    virtual int16_t RunLangleyReport(NotificationSink* sink, const std::string& reportName,
                                     const OutputOptions& o) = 0;
    virtual int16_t RunCalibration(NotificationSink* sink, const std::string& calName, const OutputOptions& o,
                                   const std::string& outputName) = 0;
    virtual int16_t RunCalibrationToMemory(NotificationSink* sink, const std::string& calName,
                                           const OutputOptions& o) = 0;
    virtual std::string LastError() const = 0;

    // Queries.
    virtual std::vector<std::string> ChannelNames() const = 0; // channels 1..n of the current Solar Info
    virtual int32_t DataColumns() const = 0;
    virtual int32_t RecordCount() const = 0;
    virtual int32_t FirstDay() const = 0;
    virtual int32_t FirstSecond() const = 0;
    virtual int32_t EndDay() const = 0;
    virtual int32_t EndSecond() const = 0;
    virtual double LongitudeWest() const = 0;
    virtual int ColumnEntry(int k) const = 0;
    virtual std::string ColumnEntryName(int k) const = 0;
    // The calibration program's outputs in PRODUCES order. Output indexes count from 0: index 0 is
    // the first output, OutputColumnCount() - 1 the last; any other index gives an empty text.
    virtual int OutputColumnCount() const = 0;
    virtual std::string OutputColumnName(int index0) const = 0;
    virtual std::string OutputColumnUnit(int index0) const = 0;
    virtual int32_t OutputRows() const = 0;

    // The engine object itself, for views that draw its plots and grids; nullptr for a stand-in.
    virtual TSolvane* Solvane() { return nullptr; }
};

// The real engine object.
std::unique_ptr<ProcessingEngine> MakeSolvaneEngine();

// The bold banner line logged when a data file is opened.
std::string EngineBanner();

} // namespace lumlog
