/*
 * Drives one data file through the Solvane engine. Open unpacks the file and lists the .sol and
 * .cal files beside it. Solar-angle correction, the Langley report, calibration and the ASCII and
 * netCDF outputs then each check the unpacked_, angleCorrected_, langleyEnabled_ and busy_ flags,
 * reload options from the profile settings, log a heading and call the engine. Engine reentrance
 * arrives as ESolvaneCallReentrance and is logged as busy rather than failing the step. The log
 * and the caption are shared with the UI under logMutex_. View settings are read in Open and
 * written back once in Close.
 */
#include "processing/ProcessingController.h"

#include "base/DateTime.h"
#include "base/Text.h"
#include "engine/LangleyHistory.h"
#include "engine/Solvane.h"
#include "netcdf/CfNetcdf.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace lumlog {

const char* const kNeedAngleCorrectionText =
    "Solar Angle Correction is required before viewing the result of the Automated Langley Analysis.";
const char* const kPressLangleyText = "Press the Langley Report button to proceed.";
const char* const kAngleCorrectedNote = "Data is Cosine Angle Corrected and Scaled up by a Factor of 4.";
const char* const kEngineBusyLog = "Solvane Object is busy.";
const char* const kEngineBusyWarning = "The system is currently busy working on another Solvane operation.";
const char* const kNoCalibrationFileText = "No *.cal file found.";

std::string EngineBanner() {
    return "Solvane data engine for LUMLOG shadowband, multi-filter and photometer data files, version 0.1 "
           "(December 2026)";
}

namespace {

// Reads the whole file as bytes. It returns false when the file cannot be opened, leaving text
// unchanged, or when the stream reports a hard read error.
bool ReadText(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return !in.bad();
}

} // namespace

// --- view settings ------------------------------------------------------------------------------

const std::vector<std::pair<const char*, bool>>& ViewSettings::Defaults() {
    // This list fixes which view keys exist and their defaults. The constructor, ReadView and
    // WriteView all iterate it, so adding a key here adds it to profile.ini.
    static const std::vector<std::pair<const char*, bool>> defaults{
        {"AutoAngleCorr", false},
        {"AutoRawViewOutput", false},
        {"AutoCalibViewOutput", false},
        {"popRawDataMeridionalTime", true},
        {"popRawDataUTCTime", false},
        {"popRawDataSpreadsheetTime", false},
        {"popRawDataSZA", true},
        {"popRawDataCZA", false},
        {"popRaw3D", false},
        {"popRawTitle", true},
        {"popRawLegend", true},
        {"popRawGraphMeridionalTime", true},
        {"popRawGraphTime", false},
        {"popRawGraphSpreadsheetTime", false},
        {"popRawGraphSZA", true},
        {"popRawGraphCZA", false},
        {"popCalibDataMeridionalTime", true},
        {"popCalibDataDateTime", false},
        {"popCalibDataSpreadSheetTime", false},
        {"popCalibDataSZA", true},
        {"popCalibDataCZA", false},
        {"popCalib3D", false},
        {"popCalibTitle", true},
        {"popCalibLegend", true},
        {"popCalibGraphMeridionalTime", true},
        {"popCalibGraphTime", false},
        {"popCalibGraphSpreadsheetTime", false},
        {"popCalibGraphSZA", true},
        {"popCalibGraphCZA", false},
    };
    return defaults;
}

ViewSettings::ViewSettings() {
    for (const auto& [key, value] : Defaults())
        Values[key] = value;
}

bool ViewSettings::Get(const std::string& key) const {
    auto it = Values.find(key);
    // An unknown key reads as false and, unlike operator[], is not inserted into Values.
    return it != Values.end() && it->second;
}

void ViewSettings::Set(const std::string& key, bool value) { Values[key] = value; }

// --- series presets -----------------------------------------------------------------------------

std::vector<SeriesPreset> PresetSeriesSets(const std::vector<std::string>& outputNames,
                                           const std::vector<std::string>& channelNames) {
    // Builds chart presets only for outputs whose names contain SHDRB or UVSHD. Column is the
    // output's 1-based position. The name's first two words form the set name, and the remaining
    // words pick the colour, checked in the order DIFFUSE, DIRNORM, TOTAL.
    std::vector<SeriesPreset> presets;
    for (size_t i = 0; i < outputNames.size(); ++i) {
        const std::string& name = outputNames[i];
        if (name.find("SHDRB") == std::string::npos && name.find("UVSHD") == std::string::npos)
            continue;
        std::istringstream words(name);
        std::string w1, w2, rest, word;
        words >> w1 >> w2;
        while (words >> word)
            rest += (rest.empty() ? "" : " ") + word;
        std::string lw2 = Lower(w2);
        // If the second word contains a channel name, compared case-insensitively, " Ch n" is
        // appended to the first word. With channels {"415nm"}, "SHDRB 415nm DIFFUSE" becomes the
        // set "SHDRB Ch 1 415nm".
        for (size_t n = 0; n < channelNames.size(); ++n) {
            std::string ch = Lower(channelNames[n]);
            if (!ch.empty() && lw2.find(ch) != std::string::npos) {
                w1 += " Ch " + std::to_string(n + 1);
                break;
            }
        }
        std::string r = Upper(rest);
        int32_t color = -1; // no colour of its own
        if (r.find("DIFFUSE") != std::string::npos)
            color = 0 + 128 * 256; // green
        else if (r.find("DIRNORM") != std::string::npos)
            color = 255; // red
        else if (r.find("TOTAL") != std::string::npos)
            color = 255 * 65536; // blue
        presets.push_back({w1 + " " + w2, static_cast<int>(i + 1), color});
    }
    return presets;
}

// --- controller ---------------------------------------------------------------------------------

ProcessingController::ProcessingController(std::unique_ptr<ProcessingEngine> engine,
                                           ProfileSettings& settings, bool interactive, ProcessingUi* ui)
    : engine_(std::move(engine)), settings_(settings), interactive_(interactive), ui_(ui) {
    // Until solar-angle correction succeeds, the Langley page shows the text saying that
    // correction is required.
    langleyText_ = kNeedAngleCorrectionText;
}

ProcessingController::~ProcessingController() = default;

// The line is appended under the mutex, but the UI is notified after the lock is released. A
// callback that calls Log or LogText therefore does not try to lock the non-recursive mutex twice.
void ProcessingController::AddLog(const std::string& text, bool bold) {
    ProcessingLogLine line{text, bold};
    {
        std::lock_guard<std::mutex> lock(logMutex_);
        log_.push_back(line);
    }
    if (ui_)
        ui_->LogAppended(line);
}

std::vector<ProcessingLogLine> ProcessingController::Log() const {
    std::lock_guard<std::mutex> lock(logMutex_);
    return log_;
}

std::string ProcessingController::LogText() const {
    std::lock_guard<std::mutex> lock(logMutex_);
    std::string text;
    for (const auto& l : log_)
        text += l.Text + "\r\n";
    return text;
}

void ProcessingController::LogLine(const std::string& text) { AddLog(text); }

std::string ProcessingController::Caption() const {
    std::lock_guard<std::mutex> lock(logMutex_);
    return caption_;
}

void ProcessingController::BusyStarted() {
    busy_ = true;
    {
        std::lock_guard<std::mutex> lock(logMutex_);
        // BusyFinished restores savedCaption_, so busy start and finish must come in pairs.
        savedCaption_ = caption_;
        caption_ += " - Data Manager is busy...";
    }
    if (ui_)
        ui_->BusyChanged(true);
}

void ProcessingController::BusyFinished() {
    busy_ = false;
    {
        std::lock_guard<std::mutex> lock(logMutex_);
        caption_ = savedCaption_;
    }
    if (ui_)
        ui_->BusyChanged(false);
}

void ProcessingController::Progress(int32_t position, int32_t maximum) {
    if (ui_)
        ui_->ProgressChanged(position, maximum);
}

void ProcessingController::Fail(const std::string& text) {
    // The error dialog appears only in interactive mode with a UI. The text is always logged.
    if (interactive_ && ui_)
        ui_->ShowError(text);
    AddLog(text);
}

void ProcessingController::EngineBusy() { AddLog(kEngineBusyLog); }

void ProcessingController::ReloadOptions() {
    try {
        // On a settings error, options_ keeps its previous values and the message goes to the log.
        options_ = settings_.ReadOptions(dataDirectory_);
    } catch (const std::exception& e) {
        AddLog(e.what()); // keep the options we had
    }
}

// Matches the extension on the lowercased file name, so the argument must be lowercase. A bare
// ".sol" with no stem is not matched. An iteration error ends the listing quietly with whatever
// was found. Results are sorted case-insensitively, ties broken case-sensitively, and the first
// file is preselected.
void ProcessingController::ListFiles(const char* extension, std::vector<std::string>& files, int& selected) {
    namespace fs = std::filesystem;
    files.clear();
    selected = -1;
    std::error_code ec;
    std::string ext = extension;
    for (fs::directory_iterator it(dataDirectory_.empty() ? "." : dataDirectory_, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code fec;
        if (!it->is_regular_file(fec))
            continue;
        std::string name = it->path().filename().string();
        std::string lower = Lower(name);
        if (lower.size() > ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0)
            files.push_back(name);
    }
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        std::string la = Lower(a), lb = Lower(b);
        return la != lb ? la < lb : a < b;
    });
    if (!files.empty())
        selected = 0;
    if (files.size() > 1)
        AddLog(std::string("Warning: multiple files matched the search pattern '*") + extension + "'");
}

bool ProcessingController::Open(const std::string& dataFile) {
    namespace fs = std::filesystem;
    dataFile_ = dataFile;
    fs::path p(dataFile);
    std::string fileName = p.filename().string();
    // The directory keeps a trailing '/' so later code can build paths by plain concatenation. An
    // empty directory means the current one.
    dataDirectory_ = p.has_parent_path() ? p.parent_path().string() + "/" : std::string();
    // Drops the last four characters, assuming a dot and a three-letter extension, so "day1.dat"
    // gives "day1" for the .lan report name.
    baseName_ = fileName.size() > 4 ? fileName.substr(0, fileName.size() - 4) : std::string();
    {
        std::lock_guard<std::mutex> lock(logMutex_);
        caption_ = "Data Manager - " + fileName;
    }
    ReloadOptions();
    AddLog(EngineBanner(), true);
    try {
        settings_.ReadView(dataDirectory_, view_);
    } catch (const std::exception& e) {
        AddLog(e.what());
    }

    try {
        // A failed unpack still returns true: the file counts as open, but unpacked_ stays false
        // and the processing steps stay disabled. Only engine reentrance returns false.
        if (engine_->Unpack(this, dataFile, options_.UnpackFactor) != 0) {
            Fail(engine_->LastError());
            return true;
        }
    } catch (const ESolvaneCallReentrance&) {
        AddLog(kEngineBusyLog);
        if (interactive_ && ui_)
            ui_->ShowWarning(kEngineBusyWarning);
        return false;
    }
    unpacked_ = true;
    AddLog("");
    AddLog("Datafile Header Information", true);
    engine_->LogHeaderReport();

    int32_t columns = engine_->DataColumns();
    // The raw grid has three more columns than data columns and one more row than records.
    rawGridColumns_ = columns + 3;
    rawGridRows_ = engine_->RecordCount() + 1;
    rawChartColumns_ = {"CZA"};
    for (int32_t c = 1; c <= columns; ++c)
        rawChartColumns_.push_back("Column " + std::to_string(c));
    // The solar day starts at the first day of the range, in meridional or UTC time according to
    // the view setting. It falls back to the engine's first day when that range is empty.
    auto days = DayNumbers(view_.Get("popRawDataMeridionalTime"));
    SolarDay = days.empty() ? engine_->FirstDay() : days.front();
    channelList_ = engine_->ChannelNames();
    ListFiles(".sol", solFiles_, solSelected_);
    LangleyReportFile = dataDirectory_ + baseName_ + ".lan";
    ListFiles(".cal", calFiles_, calSelected_);
    // Automatic correction only happens if a .sol file was found, because
    // CanApplySolarAngleCorrection requires a selection.
    if (view_.Get("AutoAngleCorr"))
        ApplySolarAngleCorrection();
    return true;
}

// Lists every whole day from the floored start time to the floored end time. A start of 200.3 and
// an end of 202.9 give 200, 201 and 202. An end before the start gives the single start day, and
// the list is empty before unpacking or for non-finite times.
std::vector<int32_t> ProcessingController::DayNumbers(bool meridional) const {
    std::vector<int32_t> days;
    if (!unpacked_)
        return days;
    double first = TimeValue(engine_->FirstDay(), engine_->FirstSecond());
    double last = TimeValue(engine_->EndDay(), engine_->EndSecond());
    if (meridional) {
        first = MeridionalTime(first, engine_->LongitudeWest());
        last = MeridionalTime(last, engine_->LongitudeWest());
    }
    if (!std::isfinite(first) || !std::isfinite(last))
        return days;
    auto d0 = static_cast<int64_t>(std::floor(first));
    auto d1 = static_cast<int64_t>(std::floor(last));
    if (d1 < d0)
        d1 = d0;
    // A damaged header cannot make the list absurdly long: at most 100 years of days.
    d1 = std::min<int64_t>(d1, d0 + 36525);
    for (int64_t d = d0; d <= d1; ++d)
        days.push_back(static_cast<int32_t>(d));
    return days;
}

std::string ProcessingController::SelectedSolarInfo() const {
    return solSelected_ >= 0 && solSelected_ < static_cast<int>(solFiles_.size()) ? solFiles_[solSelected_]
                                                                                  : std::string();
}

std::string ProcessingController::SelectedCalibration() const {
    return calSelected_ >= 0 && calSelected_ < static_cast<int>(calFiles_.size()) ? calFiles_[calSelected_]
                                                                                  : std::string();
}

void ProcessingController::SelectSolarInfo(int index) {
    // Index -1 is accepted and clears the selection. Out-of-range indexes are ignored.
    if (index >= -1 && index < static_cast<int>(solFiles_.size()))
        solSelected_ = index;
}

void ProcessingController::SelectCalibration(int index) {
    // Reselecting the current file does nothing. A new choice invalidates the in-memory
    // calibration and recalibrates at once when the data is already angle corrected.
    if (index < -1 || index >= static_cast<int>(calFiles_.size()) || index == calSelected_)
        return;
    calSelected_ = index;
    calibratedInMemory_ = false;
    if (angleCorrected_ && index >= 0)
        CalibrateToMemory();
}

bool ProcessingController::CanApplySolarAngleCorrection() const {
    return unpacked_ && !angleCorrected_ && !busy_ && !SelectedSolarInfo().empty();
}
bool ProcessingController::CanRunLangleyReport() const {
    return angleCorrected_ && langleyEnabled_ && !busy_;
}
bool ProcessingController::CanCalibrate() const { return angleCorrected_ && !busy_; }

bool ProcessingController::ProgressBarVisible(ProcessingPage page) const {
    return page == ProcessingPage::RawData || page == ProcessingPage::LangleyReport ||
           page == ProcessingPage::CalibratedData || page == ProcessingPage::CalibratedGraph;
}

bool ProcessingController::ApplySolarAngleCorrection() {
    if (!CanApplySolarAngleCorrection())
        return false;
    AddLog("");
    AddLog("Apply Solar Angle Correction", true);
    bool langley = false;
    int16_t r;
    try {
        // RunSolarInfo sets langley to report whether a Langley analysis is possible for this
        // data.
        r = engine_->RunSolarInfo(this, dataDirectory_ + SelectedSolarInfo(), langley);
    } catch (const ESolvaneCallReentrance&) {
        EngineBusy();
        return false;
    }
    if (r != 0) {
        Fail(engine_->LastError());
        return false;
    }
    angleCorrected_ = true;
    langleyEnabled_ = langley;
    rawNote_ = kAngleCorrectedNote;
    channelList_ = engine_->ChannelNames();
    // Correction changes the column meanings, so the column map and chart captions are rebuilt
    // from the engine's column entries.
    columnMap_.clear();
    rawChartColumns_ = {"CZA"};
    for (int32_t k = 1; k <= engine_->DataColumns(); ++k) {
        columnMap_.push_back({engine_->ColumnEntry(k), engine_->ColumnEntryName(k)});
        rawChartColumns_.push_back(columnMap_.back().Caption);
    }
    langleyText_ = kPressLangleyText;
    return true;
}

bool ProcessingController::OutputAscii(const std::string& outputFile) {
    if (!unpacked_ || busy_)
        return false;
    ReloadOptions();
    AddLog("");
    AddLog("Generating ASCII Output Data", true);
    try {
        if (engine_->DumpASCII(this, outputFile, options_.Output) != 0) {
            Fail(engine_->LastError());
            return false;
        }
    } catch (const ESolvaneCallReentrance&) {
        EngineBusy();
        return false;
    }
    return true;
}

bool ProcessingController::LangleyReport() {
    if (!CanRunLangleyReport())
        return false;
    ReloadOptions();
    AddLog("");
    AddLog("Langley Report", true);
    // The text is cleared first, so a failed run leaves the Langley page empty. On success it is
    // replaced by the report file read back from disk.
    langleyText_.clear();
    try {
        if (engine_->RunLangleyReport(this, LangleyReportFile, options_.Output) != 0) {
            Fail(engine_->LastError());
            return false;
        }
    } catch (const ESolvaneCallReentrance&) {
        EngineBusy();
        return false;
    }
    if (!ReadText(LangleyReportFile, langleyText_))
        langleyText_.clear();
    RecordLangleyHistory(LangleyReportFile);
    return true;
}

void ProcessingController::RecordLangleyHistory(const std::string& reportFile) {
    namespace fs = std::filesystem;
    // The history is updated only for directories that hold a profile.ini. Notes and errors from
    // the update are logged, and an error does not fail the report.
    const std::string dir = dataDirectory_.empty() ? "." : dataDirectory_;
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(dir) / "profile.ini", ec))
        return;
    const HistoryUpdate u = RecordLangleyReport(dir, reportFile);
    for (const std::string& note : u.notes)
        AddLog("Langley history: " + note);
    if (!u.error.empty()) {
        AddLog("Langley history not updated: " + u.error);
        return;
    }
    AddLog(std::string("Langley history: ") + (u.rebuilt ? "rebuilt from the folder's reports, " : "") +
           std::to_string(u.added) + " line(s) added to " + kLangleyHistoryName);
}

bool ProcessingController::CalibrateToMemory() {
    if (!CanCalibrate())
        return false;
    std::string cal = SelectedCalibration();
    if (cal.empty()) {
        Fail(kNoCalibrationFileText);
        return false;
    }
    ReloadOptions();
    AddLog("");
    AddLog("Generating Calibrated Data", true);
    // The flag is cleared before the run, so any failure leaves the data marked as not calibrated
    // in memory.
    calibratedInMemory_ = false;
    try {
        if (engine_->RunCalibrationToMemory(this, dataDirectory_ + cal, options_.Output) != 0) {
            Fail(engine_->LastError());
            return false;
        }
    } catch (const ESolvaneCallReentrance&) {
        EngineBusy();
        return false;
    }
    int n = engine_->OutputColumnCount();
    calibGridColumns_ = n + 3;
    calibGridRows_ = engine_->OutputRows() + 1;
    calibratedInMemory_ = true;
    calibChartColumns_ = {"CZA"};
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
        names.push_back(engine_->OutputColumnName(i));
        calibChartColumns_.push_back(names.back() + " [" + Trim(engine_->OutputColumnUnit(i)) + "]");
    }
    try {
        // Series presets are stored only the first time a directory is calibrated. Later colour
        // edits in profile.ini are not overwritten.
        if (!settings_.SeriesPrepared(dataDirectory_))
            settings_.StoreSeriesPresets(dataDirectory_, PresetSeriesSets(names, channelList_));
    } catch (const std::exception& e) {
        AddLog(e.what());
    }
    return true;
}

bool ProcessingController::OutputCalibratedAscii(const std::string& outputFile) {
    if (!CanCalibrate())
        return false;
    std::string cal = SelectedCalibration();
    if (cal.empty()) {
        Fail(kNoCalibrationFileText);
        return false;
    }
    ReloadOptions();
    AddLog("");
    AddLog("Generating Calibrated Data", true);
    try {
        if (engine_->RunCalibration(this, dataDirectory_ + cal, options_.Output, outputFile) != 0) {
            Fail(engine_->LastError());
            return false;
        }
    } catch (const ESolvaneCallReentrance&) {
        EngineBusy();
        return false;
    }
    return true;
}

bool ProcessingController::OutputNetcdf(const std::string& outputFile) {
    // Always recalibrates to memory first, so the netCDF file reflects the current .cal selection
    // and options. Any precondition or engine failure stops the output.
    if (!CalibrateToMemory())
        return false;
    TSolvane* s = engine_->Solvane();
    if (!s) {
        Fail("ERROR: Writing netCDF output: no calibrated values.");
        return false;
    }
    AddLog("Generating netCDF Output", true);
    std::vector<std::string> names, units;
    for (int i = 0; i < engine_->OutputColumnCount(); ++i) {
        names.push_back(engine_->OutputColumnName(i));
        units.push_back(engine_->OutputColumnUnit(i));
    }
    CfTable t;
    CalibratedColumns(s->CalibBuffer(), s->OutputRows(), names, units, t);
    const DataHeader& h = s->Header();
    const CfStation station = StationOfDataFile(dataFile_);
    const std::string dataName = std::filesystem::path(dataFile_).filename().string();
    t.title = "Calibrated data of " + dataName;
    DescribeStation(t, h.UnitId, h.HeadId, h.Latitude, h.Longitude, station.site, station.logger,
                    station.altitude, "lumlogm");
    const std::string sol = SelectedSolarInfo(), cal = SelectedCalibration();
    if (!sol.empty())
        t.inputs.push_back({"Solar Info file", dataDirectory_ + sol});
    // The Calibration Info file is always listed as an input. The Solar Info file is listed only
    // when one is selected.
    t.inputs.push_back({"Calibration Info file", dataDirectory_ + cal});
    t.dataFiles = {dataFile_};
    t.processed = IsoUtcNow();
    t.history = "lumlogm " + t.version + " processing window: " + dataName + " with " + cal +
                (sol.empty() ? std::string() : " and " + sol);
    const std::string e = WriteCfNetcdf(t, outputFile);
    if (!e.empty()) {
        Fail("ERROR: Writing netCDF output: " + e);
        return false;
    }
    AddLog("netCDF output written to: " + outputFile);
    return true;
}

bool ProcessingController::OptionsAccepted(const OutputOptions& options, ProcessingPage page) {
    // The comparison is made before the new options are written and reloaded. Afterwards options_
    // would already hold the new value.
    bool nightChanged = options.IncludeNight != options_.Output.IncludeNight;
    try {
        settings_.WriteOptions(dataDirectory_, options);
    } catch (const std::exception& e) {
        AddLog(e.what());
    }
    ReloadOptions();
    // The calibrated page is recalculated only when night inclusion changed. The Langley page is
    // rerun after any acceptance. The return value is true only for the solar plot page.
    if (nightChanged && page == ProcessingPage::CalibratedData)
        CalibrateToMemory();
    if (page == ProcessingPage::LangleyReport)
        LangleyReport();
    return page == ProcessingPage::SolarPlot;
}

void ProcessingController::ShowPage(ProcessingPage page) {
    // Calibrates lazily the first time a calibrated page is shown after angle correction, unless a
    // run is in progress.
    if ((page == ProcessingPage::CalibratedData || page == ProcessingPage::CalibratedGraph) &&
        angleCorrected_ && !calibratedInMemory_ && !busy_)
        CalibrateToMemory();
}

bool ProcessingController::Close() {
    // Closing is refused while busy. A second Close returns true without saving again. View
    // settings are written only if a file was opened.
    if (busy_)
        return false;
    if (closed_)
        return true;
    closed_ = true;
    {
        std::lock_guard<std::mutex> lock(logMutex_);
        caption_ += " - Saving settings . . .";
    }
    if (!dataFile_.empty()) {
        try {
            settings_.WriteView(dataDirectory_, view_);
        } catch (const std::exception& e) {
            AddLog(e.what());
        }
    }
    return true;
}

} // namespace lumlog
