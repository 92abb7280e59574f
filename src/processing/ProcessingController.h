// The processing of one data file without a window: open and unpack, Solar Info discovery, angle
// correction, raw and calibrated ASCII output, the Langley report, calibrated data in memory, the
// options, the log and the view settings. The processing window shows this state and calls these
// steps; the Attendant runs the same steps with a non-interactive controller and copies its log.
//
// The controller is the engine's notification sink. Engine notifications arrive on the engine's
// worker thread while the calling thread waits; the log is guarded so that a view may read it.
#pragma once
#include "base/DataHeader.h"
#include "base/Notify.h"
#include "processing/ProcessingEngine.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumlog {

// One line of the processing log; bold lines are the headings of the steps.
struct ProcessingLogLine {
    std::string Text;
    bool Bold = false;
    bool operator==(const ProcessingLogLine&) const = default;
};

// The options reloaded from the profile before every step that uses them.
struct ProcessingOptions {
    OutputOptions Output;
    int32_t UnpackFactor = 5;
};

// The boolean view settings of the SolvaneOptions section (read at open, written at close).
struct ViewSettings {
    static const std::vector<std::pair<const char*, bool>>& Defaults();
    ViewSettings();
    bool Get(const std::string& key) const;
    void Set(const std::string& key, bool value);
    std::map<std::string, bool> Values;
};

// One preset of a calibrated chart series set: set name, output column, colour.
struct SeriesPreset {
    std::string SetName; // section "calibDataChart-" + SetName
    int Column = 0;      // output column i (1-based): keys "Color" + i, "Width" + i, "Style" + i
    int32_t Color = 0;   // RGB value as stored (red + 256 green + 65536 blue)
    bool operator==(const SeriesPreset&) const = default;
};
// The presets for the output columns whose name contains "SHDRB" or "UVSHD".
std::vector<SeriesPreset> PresetSeriesSets(const std::vector<std::string>& outputNames,
                                           const std::vector<std::string>& channelNames);

// The profile.ini of the data file's directory.
class ProfileSettings {
  public:
    virtual ~ProfileSettings() = default;
    virtual ProcessingOptions ReadOptions(const std::string& directory) = 0;
    virtual void WriteOptions(const std::string& directory, const OutputOptions& options) = 0;
    virtual void ReadView(const std::string& directory, ViewSettings& view) = 0;
    virtual void WriteView(const std::string& directory, const ViewSettings& view) = 0;
    // Series presets are stored once per profile ("SHDPrepSeries").
    virtual bool SeriesPrepared(const std::string& directory) = 0;
    virtual void StoreSeriesPresets(const std::string& directory,
                                    const std::vector<SeriesPreset>& presets) = 0;
};

// What a window adds to the controller. Message boxes are only asked for by an interactive
// controller; the other calls reach every controller that has a UI. LogAppended, BusyChanged and
// ProgressChanged also come from the engine's worker thread while a step runs (the calling thread
// waits meanwhile): a window hands them to its own thread (a blocking queued connection in Qt).
class ProcessingUi {
  public:
    virtual ~ProcessingUi() = default;
    virtual void ShowError(const std::string& text) { (void)text; }
    virtual void ShowWarning(const std::string& text) { (void)text; }
    virtual void LogAppended(const ProcessingLogLine& line) { (void)line; }
    virtual void BusyChanged(bool busy) { (void)busy; }
    virtual void ProgressChanged(int32_t position, int32_t maximum) {
        (void)position;
        (void)maximum;
    }
};

enum class ProcessingPage {
    Main,
    RawData,
    RawDataGraph,
    SolarPlot,
    LangleyReport,
    CalibratedData,
    CalibratedGraph
};

extern const char* const kNeedAngleCorrectionText; // Langley report text before angle correction
extern const char* const kPressLangleyText;        // ... after it
extern const char* const kAngleCorrectedNote;      // raw data page note after angle correction
extern const char* const kEngineBusyLog;           // "Solvane Object is busy."
extern const char* const kEngineBusyWarning;       // the warning of a busy engine at open
extern const char* const kNoCalibrationFileText;   // "No *.cal file found."

std::string EngineBanner();

class ProcessingController : public NotificationSink {
  public:
    ProcessingController(std::unique_ptr<ProcessingEngine> engine, ProfileSettings& settings,
                         bool interactive, ProcessingUi* ui = nullptr);
    ~ProcessingController() override;
    ProcessingController(const ProcessingController&) = delete;
    ProcessingController& operator=(const ProcessingController&) = delete;

    // The open sequence. False when the engine was busy: the window closes at once. A failed
    // unpack returns true with Unpacked() false (only the Main page and the log).
    bool Open(const std::string& dataFile);

    // The steps; each returns true on success. A busy engine only logs "Solvane Object is busy.".
    bool ApplySolarAngleCorrection();
    bool OutputAscii(const std::string& outputFile);
    bool LangleyReport();
    bool CalibrateToMemory();
    bool OutputCalibratedAscii(const std::string& outputFile);
    // Calibrates into memory again and writes the values as a CF netCDF file, with the data
    // file's place, its network station when it lies in a profile folder, and the Solar Info and
    // Calibration Info used.
    bool OutputNetcdf(const std::string& outputFile);

    // Reloads Options from the profile.
    void ReloadOptions();
    // The options dialog was confirmed on `page`: stores the options and redoes what depends on
    // them there. True when the solar plots must be redrawn.
    bool OptionsAccepted(const OutputOptions& options, ProcessingPage page);
    // A page is shown: the calibrated pages compute the calibrated data the first time.
    void ShowPage(ProcessingPage page);
    // Another Solar Info or calibration file chosen in the boxes.
    void SelectSolarInfo(int index);
    void SelectCalibration(int index);

    // Closing is refused while Busy; Close writes the view settings.
    bool CanClose() const { return !Busy(); }
    bool Close();

    // Step availability (the buttons).
    bool CanApplySolarAngleCorrection() const;
    bool CanRunLangleyReport() const;
    bool CanCalibrate() const;
    bool ProgressBarVisible(ProcessingPage page) const;

    // Adds a Langley report just written to the Langley history of the data file's folder when that
    // is a profile folder (it holds a profile.ini), and logs what was added or why nothing was.
    void RecordLangleyHistory(const std::string& reportFile);

    // The log.
    void AddLog(const std::string& text, bool bold = false);
    std::vector<ProcessingLogLine> Log() const;
    // Every line, each followed by CR LF (bold marks dropped), for copying into another log.
    std::string LogText() const;

    // NotificationSink: engine lines, busy and progress.
    void LogLine(const std::string& text) override;
    void BusyStarted() override;
    void BusyFinished() override;
    void Progress(int32_t position, int32_t maximum) override;

    ProcessingEngine& Engine() { return *engine_; }
    std::string Caption() const;
    const std::string& DataFile() const { return dataFile_; }
    const std::string& DataDirectory() const { return dataDirectory_; }
    const std::string& BaseName() const { return baseName_; }
    bool Interactive() const { return interactive_; }
    bool Unpacked() const { return unpacked_; }
    bool AngleCorrected() const { return angleCorrected_; }
    bool CalibratedInMemory() const { return calibratedInMemory_; }
    bool LangleyEnabled() const { return langleyEnabled_; }
    bool Busy() const { return busy_.load(); }
    const ProcessingOptions& Options() const { return options_; }
    const ViewSettings& View() const { return view_; }
    ViewSettings& View() { return view_; }

    struct ColumnMapEntry {
        int DataColumn = -1; // the Solar Info's data column, counting from 0; -1: none
        std::string Caption;
    };
    const std::vector<ColumnMapEntry>& ColumnMap() const { return columnMap_; }
    const std::vector<std::string>& ChannelList() const { return channelList_; }
    const std::vector<std::string>& SolarInfoFiles() const { return solFiles_; }
    const std::vector<std::string>& CalibrationFiles() const { return calFiles_; }
    std::string SelectedSolarInfo() const; // file name, empty when none
    std::string SelectedCalibration() const;
    std::string LangleyReportFile; // the report's file name (edit field)
    const std::string& LangleyReportText() const { return langleyText_; }
    const std::string& RawDataNote() const { return rawNote_; }
    const std::vector<std::string>& RawChartColumns() const { return rawChartColumns_; }
    const std::vector<std::string>& CalibChartColumns() const { return calibChartColumns_; }
    int32_t RawGridColumns() const { return rawGridColumns_; }
    int32_t RawGridRows() const { return rawGridRows_; }
    int32_t CalibGridColumns() const { return calibGridColumns_; }
    int32_t CalibGridRows() const { return calibGridRows_; }
    // Day numbers of the day lists: the first row's day to the end day, UTC or meridional.
    std::vector<int32_t> DayNumbers(bool meridional) const;

    int32_t SolarDay = 0;
    int SolarChannel = 1;
    double HourFrom = 4, HourTo = 20;

  private:
    void Fail(const std::string& text);
    void EngineBusy();
    void ListFiles(const char* extension, std::vector<std::string>& files, int& selected);

    std::unique_ptr<ProcessingEngine> engine_;
    ProfileSettings& settings_;
    bool interactive_;
    ProcessingUi* ui_;

    std::string caption_, savedCaption_, dataFile_, dataDirectory_, baseName_;
    bool unpacked_ = false, angleCorrected_ = false, calibratedInMemory_ = false;
    std::atomic<bool> busy_{false}; // set by engine notifications on the worker thread
    bool langleyEnabled_ = false;
    bool closed_ = false;
    ProcessingOptions options_;
    ViewSettings view_;
    std::vector<ColumnMapEntry> columnMap_;
    std::vector<std::string> channelList_, solFiles_, calFiles_, rawChartColumns_, calibChartColumns_;
    int solSelected_ = -1, calSelected_ = -1;
    std::string langleyText_, rawNote_;
    int32_t rawGridColumns_ = 0, rawGridRows_ = 0, calibGridColumns_ = 0, calibGridRows_ = 0;

    mutable std::mutex logMutex_; // the log and the caption, which the worker's notifications change
    std::vector<ProcessingLogLine> log_;
};

} // namespace lumlog
