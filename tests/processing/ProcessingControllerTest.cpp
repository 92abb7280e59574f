// The processing controller's flow against a scripted engine: open sequence and its log, file
// discovery, angle correction and what it enables, failures with and without message boxes, a busy
// engine, options reloaded before every step, calibrated data and series presets, closing.
#include "engine/Solvane.h"
#include "processing/ProcessingController.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace lumlog;
using lumlog::test::TempDir;

namespace {

// A ProcessingEngine whose operations return the results set in its public fields, record their
// call text in calls, and log one "engine: <call>" line through the sink. The data shape it
// reports is fixed.
class ScriptedEngine : public ProcessingEngine {
  public:
    // Results of the operations (0 success, -1 failure with error).
    int unpack = 0, solar = 0, langley = 0, calib = 0, calibMem = 0, dump = 0;
    // RunSolarInfo reports Langley as enabled only when it succeeds and this flag is set.
    bool langleyEnabled = true;
    // Op then throws ESolvaneCallReentrance before recording or logging anything, and Unpack also
    // skips duringUnpack.
    bool busy = false; // every operation meets another engine's operation
    std::string error = "engine error text";
    // Runs inside Unpack between its own BusyStarted and BusyFinished, before the unpack itself,
    // so a test can query the controller while the engine is busy.
    std::function<void(NotificationSink*)> duringUnpack;
    // Tests index this by order: Open gives Unpack at 0, LogHeaderReport at 1 and, with automatic
    // angle correction, RunSolarInfo at 2.
    std::vector<std::string> calls;
    // The options passed to the latest DumpASCII, Langley or calibration call, so a test can see
    // that the profile was re-read.
    OutputOptions lastOptions;
    // Replaced by two filter names once RunSolarInfo succeeds, so the channel list shows whether
    // the correction ran.
    std::vector<std::string> channels{"Default Ch1"};

    // The busy check comes first, so a reentrant call leaves calls and the log untouched;
    // otherwise the preset result is returned unchanged.
    int32_t Op(NotificationSink* sink, const std::string& call, int result) {
        if (busy)
            throw ESolvaneCallReentrance();
        calls.push_back(call);
        sink->BusyStarted();
        sink->LogLine("engine: " + call);
        sink->BusyFinished();
        return result;
    }
    // The call text carries the file and factor: an unpack factor of 7 in the options gives
    // "Unpack <dir>/20241201-101500.xmd 7".
    int32_t Unpack(NotificationSink* sink, const std::string& f, int32_t factor) override {
        if (duringUnpack && !busy) {
            sink->BusyStarted();
            duringUnpack(sink);
            sink->BusyFinished();
        }
        return Op(sink, "Unpack " + f + " " + std::to_string(factor), unpack);
    }
    // Bypasses Op: it records the call but logs no engine line and cannot throw when busy.
    void LogHeaderReport() override { calls.push_back("LogHeaderReport"); }
    int32_t DumpASCII(NotificationSink* s, const std::string& out, const OutputOptions& o) override {
        lastOptions = o;
        return Op(s, "DumpASCII " + out, dump);
    }
    int16_t RunSolarInfo(NotificationSink* s, const std::string& sol, bool& l) override {
        int r = Op(s, "RunSolarInfo " + sol, solar);
        l = r == 0 && langleyEnabled;
        if (r == 0)
            channels = {"415nm", "500nm"};
        return static_cast<int16_t>(r);
    }
    // On success it writes the report file, so the controller's LangleyReportText can be checked
    // against this exact text.
    int16_t RunLangleyReport(NotificationSink* s, const std::string& rep, const OutputOptions& o) override {
        lastOptions = o;
        int r = Op(s, "RunLangleyReport " + rep, langley);
        if (r == 0)
            test::WriteFileText(rep, "36525.25\t1\t...\r\n");
        return static_cast<int16_t>(r);
    }
    int16_t RunCalibration(NotificationSink* s, const std::string& cal, const OutputOptions& o,
                           const std::string& out) override {
        lastOptions = o;
        return static_cast<int16_t>(Op(s, "RunCalibration " + cal + " " + out, calib));
    }
    int16_t RunCalibrationToMemory(NotificationSink* s, const std::string& cal,
                                   const OutputOptions& o) override {
        lastOptions = o;
        return static_cast<int16_t>(Op(s, "RunCalibrationToMemory " + cal, calibMem));
    }
    std::string LastError() const override { return error; }
    std::vector<std::string> ChannelNames() const override { return channels; }
    // Three data columns and 1440 records over days 45444 to 45446. The open test expects a raw
    // grid of 6 columns by 1441 rows and three day numbers from these values.
    int32_t DataColumns() const override { return 3; }
    int32_t RecordCount() const override { return 1440; }
    int32_t FirstDay() const override { return 45444; }
    int32_t FirstSecond() const override { return 0; }
    int32_t EndDay() const override { return 45446; }
    int32_t EndSecond() const override { return 3600; }
    double LongitudeWest() const override { return 105; }
    // Entry 3 has no data column and is named "-". The angle-correction test sees this as
    // ColumnMap()[2] with DataColumn -1 and "-" as the last raw chart column.
    int ColumnEntry(int k) const override { return k == 3 ? -1 : k; }
    std::string ColumnEntryName(int k) const override {
        return k == 3 ? "-" : "415nm Total " + std::to_string(k);
    }
    int OutputColumnCount() const override { return 2; }
    // Counts from 0 like the engine; anything outside the range is empty.
    std::string OutputColumnName(int i) const override {
        return i == 0 ? "SHDRB 500nm DirNorm" : i == 1 ? "Temperature" : "";
    }
    // The blanks around " mV " do not reach the chart heading: the test expects "SHDRB 500nm
    // DirNorm [mV]".
    std::string OutputColumnUnit(int i) const override { return i == 0 ? " mV " : i == 1 ? "C" : ""; }
    // 700 output rows; the calibrated grid is expected to have 701.
    int32_t OutputRows() const override { return 700; }
};

// Profile settings held in memory. The counters let tests check that options are read again before
// each step, that Close writes the view once, and that presets are stored once.
class MemorySettings : public ProfileSettings {
  public:
    ProcessingOptions options;
    ViewSettings view;
    int reads = 0, viewWrites = 0, presetStores = 0;
    bool prepared = false;
    std::vector<SeriesPreset> presets;
    // Each call returns a copy of options, so a change made to options between steps reaches the
    // next step.
    ProcessingOptions ReadOptions(const std::string&) override {
        ++reads;
        return options;
    }
    void WriteOptions(const std::string&, const OutputOptions& o) override { options.Output = o; }
    void ReadView(const std::string&, ViewSettings& v) override { v = view; }
    void WriteView(const std::string&, const ViewSettings& v) override {
        view = v;
        ++viewWrites;
    }
    bool SeriesPrepared(const std::string&) override { return prepared; }
    // Also sets prepared, which SeriesPrepared then returns. The test keeps presetStores at 1
    // after a recompute.
    void StoreSeriesPresets(const std::string&, const std::vector<SeriesPreset>& p) override {
        presets = p;
        prepared = true;
        ++presetStores;
    }
};

// Collects the texts of error and warning boxes, so tests can count what an interactive controller
// would show.
class RecordingUi : public ProcessingUi {
  public:
    std::vector<std::string> errors, warnings;
    void ShowError(const std::string& t) override { errors.push_back(t); }
    void ShowWarning(const std::string& t) override { warnings.push_back(t); }
};

// Builds a controller over a new ScriptedEngine in a temporary folder holding two Solar Info files
// that differ only in case, one .cal file and one unrelated file.
struct Fixture {
    TempDir dir;
    MemorySettings settings;
    RecordingUi ui;
    // Taken before ownership moves into c, and valid only while c holds the engine.
    ScriptedEngine* engine = nullptr;
    std::unique_ptr<ProcessingController> c;

    // With interactive false, failures are only logged and ui receives nothing.
    explicit Fixture(bool interactive = false) {
        auto e = std::make_unique<ScriptedEngine>();
        engine = e.get();
        c = std::make_unique<ProcessingController>(std::move(e), settings, interactive, &ui);
        for (const char* f : {"b.sol", "A.SOL", "site.cal", "x.txt"})
            test::WriteFileText(dir.file(f), "x");
    }
    // The folder with a trailing slash, which prefixes the paths in the engine's call texts.
    std::string D() const { return dir.path().string() + "/"; }
    bool Open() { return c->Open(D() + "20241201-101500.xmd"); }
    // Counts log lines equal to text, not lines containing it, so a message logged twice gives 2.
    int Count(const std::string& text) const {
        int n = 0;
        for (const auto& l : c->Log())
            n += l.Text == text;
        return n;
    }
};

} // namespace

TEST(ProcessingController, OpenUnpacksLogsHeaderAndFindsTheProfileFiles) {
    Fixture f;
    f.settings.options.UnpackFactor = 7;
    ASSERT_TRUE(f.Open());
    EXPECT_TRUE(f.c->Unpacked());
    EXPECT_EQ(f.c->Caption(), "Data Manager - 20241201-101500.xmd");
    EXPECT_EQ(f.c->BaseName(), "20241201-101500");
    EXPECT_EQ(f.engine->calls.at(0), "Unpack " + f.D() + "20241201-101500.xmd 7");
    auto log = f.c->Log();
    ASSERT_GE(log.size(), 5u);
    // Banner and header title carry the flag set; the blank line between them has it clear.
    EXPECT_EQ(log[0], (ProcessingLogLine{EngineBanner(), true}));
    EXPECT_EQ(log[1].Text, "engine: Unpack " + f.D() + "20241201-101500.xmd 7");
    EXPECT_EQ(log[2], (ProcessingLogLine{"", false}));
    EXPECT_EQ(log[3], (ProcessingLogLine{"Datafile Header Information", true}));
    EXPECT_EQ(f.engine->calls.at(1), "LogHeaderReport");

    // Two Solar Info files: one warning, the first listed is used; one .cal: no warning.
    EXPECT_EQ(f.c->SolarInfoFiles(), (std::vector<std::string>{"A.SOL", "b.sol"}));
    // "A.SOL" sorts before "b.sol", so it is the first one listed and the one used.
    EXPECT_EQ(f.c->SelectedSolarInfo(), "A.SOL");
    EXPECT_EQ(f.Count("Warning: multiple files matched the search pattern '*.sol'"), 1);
    EXPECT_EQ(f.Count("Warning: multiple files matched the search pattern '*.cal'"), 0);
    EXPECT_EQ(f.c->SelectedCalibration(), "site.cal");
    // The report path is the data file's folder and base name with ".lan".
    EXPECT_EQ(f.c->LangleyReportFile, f.D() + "20241201-101500.lan");

    EXPECT_EQ(f.c->RawGridColumns(), 6);
    EXPECT_EQ(f.c->RawGridRows(), 1441);
    EXPECT_EQ(f.c->RawChartColumns(), (std::vector<std::string>{"CZA", "Column 1", "Column 2", "Column 3"}));
    EXPECT_EQ(f.c->DayNumbers(false), (std::vector<int32_t>{45444, 45445, 45446}));
    EXPECT_EQ(f.c->LangleyReportText(), kNeedAngleCorrectionText);
    // Nothing after unpack runs by itself without "Automate Angle Corr.".
    EXPECT_FALSE(f.c->AngleCorrected());
    EXPECT_TRUE(f.c->CanApplySolarAngleCorrection());
    EXPECT_FALSE(f.c->CanRunLangleyReport());
    EXPECT_FALSE(f.c->CanCalibrate());
    EXPECT_FALSE(f.c->CalibrateToMemory());
    EXPECT_FALSE(f.c->LangleyReport());
}

TEST(ProcessingController, AngleCorrectionEnablesReportsAndCalibration) {
    Fixture f;
    // This view setting makes Open run RunSolarInfo right after the unpack and the header report.
    f.settings.view.Set("AutoAngleCorr", true);
    ASSERT_TRUE(f.Open());
    EXPECT_EQ(f.engine->calls.at(2), "RunSolarInfo " + f.D() + "A.SOL"); // directly after the unpack
    EXPECT_TRUE(f.c->AngleCorrected());
    EXPECT_FALSE(f.c->CanApplySolarAngleCorrection());
    EXPECT_FALSE(f.c->ApplySolarAngleCorrection()); // once only
    EXPECT_EQ(f.c->RawDataNote(), kAngleCorrectedNote);
    EXPECT_EQ(f.c->ChannelList(), (std::vector<std::string>{"415nm", "500nm"}));
    ASSERT_EQ(f.c->ColumnMap().size(), 3u);
    EXPECT_EQ(f.c->ColumnMap()[2].DataColumn, -1);
    EXPECT_EQ(f.c->RawChartColumns(),
              (std::vector<std::string>{"CZA", "415nm Total 1", "415nm Total 2", "-"}));
    EXPECT_EQ(f.c->LangleyReportText(), kPressLangleyText);

    // Options are reloaded from the profile before each step that uses them.
    f.settings.options.Output.Delimiter = ',';
    // The reads count before the step, so exactly one more read shows the options were reloaded.
    int reads = f.settings.reads;
    ASSERT_TRUE(f.c->LangleyReport());
    EXPECT_EQ(f.settings.reads, reads + 1);
    EXPECT_EQ(f.engine->lastOptions.Delimiter, ',');
    EXPECT_EQ(f.c->LangleyReportText(), "36525.25\t1\t...\r\n");

    // The calibrated pages compute the data the first time they are shown.
    f.c->ShowPage(ProcessingPage::CalibratedGraph);
    EXPECT_TRUE(f.c->CalibratedInMemory());
    EXPECT_EQ(f.engine->calls.back(), "RunCalibrationToMemory " + f.D() + "site.cal");
    EXPECT_EQ(f.c->CalibGridColumns(), 5);
    EXPECT_EQ(f.c->CalibGridRows(), 701);
    EXPECT_EQ(f.c->CalibChartColumns(),
              (std::vector<std::string>{"CZA", "SHDRB 500nm DirNorm [mV]", "Temperature [C]"}));
    // One preset: "SHDRB 500nm DirNorm" is output 1 and matches "500nm", the second channel.
    // "Temperature" matches no channel.
    EXPECT_EQ(f.settings.presets, (std::vector<SeriesPreset>{{"SHDRB Ch 2 500nm", 1, 255}}));
    // Showing the second calibrated page must not call the engine again.
    size_t n = f.engine->calls.size();
    f.c->ShowPage(ProcessingPage::CalibratedData);
    EXPECT_EQ(f.engine->calls.size(), n);

    // Changing IncludeNight in the options on the calibrated data page recomputes; presets stay.
    OutputOptions o = f.settings.options.Output;
    o.IncludeNight = !o.IncludeNight;
    f.c->OptionsAccepted(o, ProcessingPage::CalibratedData);
    EXPECT_EQ(f.engine->calls.size(), n + 1);
    EXPECT_EQ(f.settings.presetStores, 1);
    // The return value asks for a redraw on the plot page, even when the step is not recomputed.
    EXPECT_TRUE(f.c->OptionsAccepted(o, ProcessingPage::SolarPlot)); // plots are redrawn

    ASSERT_TRUE(f.c->OutputCalibratedAscii(f.D() + "out.txt"));
    EXPECT_EQ(f.engine->calls.back(), "RunCalibration " + f.D() + "site.cal " + f.D() + "out.txt");
    auto log = f.c->Log();
    // The heading comes second to last, just before the engine's own line for the calibration.
    EXPECT_EQ(log[log.size() - 2], (ProcessingLogLine{"Generating Calibrated Data", true}));
}

// Failures: logged always, shown in a box only by an interactive controller; a failed Solar Info
// leaves the step available and the later steps disabled.
TEST(ProcessingController, FailuresAreLoggedAndShownOnlyWhenInteractive) {
    // Each case runs twice. Log contents must match in both modes; only the box count differs.
    for (bool interactive : {false, true}) {
        Fixture f(interactive);
        f.engine->solar = -1;
        f.engine->error = "WARNING: Wrong Solar Info file for data ... default SI applied instead.";
        f.settings.view.Set("AutoAngleCorr", true);
        ASSERT_TRUE(f.Open());
        EXPECT_FALSE(f.c->AngleCorrected());
        EXPECT_EQ(f.Count(f.engine->error), 1);
        EXPECT_TRUE(f.c->CanApplySolarAngleCorrection());
        EXPECT_FALSE(f.c->CanRunLangleyReport());
        EXPECT_FALSE(f.c->CanCalibrate());
        EXPECT_EQ(f.ui.errors.size(), interactive ? 1u : 0u);

        Fixture g(interactive);
        g.engine->unpack = -1;
        g.engine->error = "Unable to open file";
        // Open still returns true after a failed unpack; only Unpacked reports the failure.
        ASSERT_TRUE(g.Open());
        EXPECT_FALSE(g.c->Unpacked());
        EXPECT_EQ(g.Count("Unable to open file"), 1);
        EXPECT_EQ(g.ui.errors.size(), interactive ? 1u : 0u);
        EXPECT_FALSE(g.c->ApplySolarAngleCorrection());
        // Angle correction is refused after a failed unpack with no warning box.
        EXPECT_TRUE(g.ui.warnings.empty());
    }
    // No calibration file: the calibration step says so.
    Fixture h;
    // Without the file, calibration in memory fails and logs kNoCalibrationFileText once.
    std::filesystem::remove(h.dir.file("site.cal"));
    h.settings.view.Set("AutoAngleCorr", true);
    ASSERT_TRUE(h.Open());
    EXPECT_FALSE(h.c->CalibrateToMemory());
    EXPECT_EQ(h.Count(kNoCalibrationFileText), 1);
}

TEST(ProcessingController, BusyEngineAndClosing) {
    // A busy engine at open: logged, warned (interactive only), the window closes.
    for (bool interactive : {false, true}) {
        Fixture f(interactive);
        // Unpack throws at once, so Open returns false and the window is expected to close.
        f.engine->busy = true;
        EXPECT_FALSE(f.Open());
        EXPECT_EQ(f.Count(kEngineBusyLog), 1);
        EXPECT_EQ(f.ui.warnings,
                  interactive ? std::vector<std::string>{kEngineBusyWarning} : std::vector<std::string>{});
    }
    // Busy during a step: only the log line.
    Fixture g(true);
    ASSERT_TRUE(g.Open());
    g.engine->busy = true;
    EXPECT_FALSE(g.c->ApplySolarAngleCorrection());
    EXPECT_EQ(g.Count(kEngineBusyLog), 1);
    EXPECT_TRUE(g.ui.errors.empty() && g.ui.warnings.empty());

    // Closing while the unpack runs is refused; the caption shows the busy state meanwhile.
    Fixture h;
    bool refused = false;
    std::string busyCaption;
    // Runs while the engine is inside Unpack. CanClose and Close must both refuse, and the caption
    // gains the busy suffix.
    h.engine->duringUnpack = [&](NotificationSink*) {
        refused = !h.c->CanClose() && !h.c->Close();
        busyCaption = h.c->Caption();
    };
    ASSERT_TRUE(h.Open());
    EXPECT_TRUE(refused);
    EXPECT_EQ(busyCaption, "Data Manager - 20241201-101500.xmd - Data Manager is busy...");
    EXPECT_EQ(h.c->Caption(), "Data Manager - 20241201-101500.xmd");
    h.c->View().Set("popRaw3D", true);
    EXPECT_TRUE(h.c->Close());
    // Close writes the view once, including the flag just set through View().
    EXPECT_EQ(h.settings.viewWrites, 1);
    EXPECT_TRUE(h.settings.view.Get("popRaw3D"));
    EXPECT_EQ(h.c->Caption(), "Data Manager - 20241201-101500.xmd - Saving settings . . .");
}

TEST(ProcessingController, SeriesPresetsShareOneSetPerFilterChannel) {
    std::vector<std::string> outputs{"SHDRB 500nm Total",   "SHDRB 500nm Diffuse",
                                     "SHDRB 500nm DirNorm", "UVSHD 305nm Total Horizontal",
                                     "Temperature",         "SHDRB Broadband Total"};
    // The empty and upper-case names show that matching ignores case ("305NM" pairs with "305nm")
    // and that an empty name matches nothing.
    auto p = PresetSeriesSets(outputs, {"415nm", "500nm", "", "305NM"});
    // Series numbers count outputs from 1, and the name uses the channel's position from 1 with
    // the output's own filter text. Temperature (output 5) gets no preset. Total, Diffuse and
    // DirNorm get 16711680, 32768 and 255; Broadband Total also gets 16711680.
    EXPECT_EQ(p, (std::vector<SeriesPreset>{{"SHDRB Ch 2 500nm", 1, 16711680},
                                            {"SHDRB Ch 2 500nm", 2, 32768},
                                            {"SHDRB Ch 2 500nm", 3, 255},
                                            {"UVSHD Ch 4 305nm", 4, 16711680},
                                            {"SHDRB Broadband", 6, 16711680}}));
}
