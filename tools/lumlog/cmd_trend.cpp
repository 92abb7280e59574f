// lumlog trend / completeness: a profile's calibration trend from its Langley history, and the
// completeness of its data files with their gaps and clock steps.
#include "Commands.h"
#include "PngExport.h"
#include "base/BlockIO.h"
#include "base/DataHeader.h"
#include "base/Text.h"
#include "engine/CalibrationTrend.h"
#include "engine/Completeness.h"
#include "engine/LangleyHistory.h"
#include "solar/SolarInfoParse.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

namespace lumlog::cli {
namespace {

namespace fs = std::filesystem;

struct PictureArgs {
    std::string svg, png;
};

void AddPictureOptions(CLI::App* cmd, PictureArgs& a) {
    cmd->add_option("--svg", a.svg, "Write the picture as SVG to this file");
    cmd->add_option("--png", a.png, "Write the picture as PNG to this file");
}

// Writes one SVG text to each requested target: the text itself to --svg, and a PNG rendered from
// it to --png. The PNG is still tried when the SVG write fails. A failure prints a message, sets
// exit code 1 and makes the result false. The exit code is only ever raised here, so a later
// success never clears an earlier failure.
bool WritePictures(const PictureArgs& a, const std::string& svg) {
    bool ok = true;
    // A nonzero return from WriteBlockFile counts as a failure. The size is narrowed to int32_t.
    if (!a.svg.empty() && WriteBlockFile(a.svg, svg.data(), static_cast<int32_t>(svg.size())) != 0) {
        std::cerr << "lumlog: cannot write " << a.svg << "\n";
        ok = false;
    }
    if (!a.png.empty()) {
        // WriteSvgAsPng reports success with an empty string and failure with its reason.
        const std::string why = WriteSvgAsPng(svg, a.png);
        if (!why.empty()) {
            std::cerr << "lumlog: " << why << "\n";
            ok = false;
        }
    }
    if (!ok)
        ExitCode() = 1;
    return ok;
}

// The error_code overload makes a missing or unreadable path give false instead of throwing. Such
// a path ends the command with exit code 2 before any file is read.
bool CheckFolder(const std::string& dir) {
    std::error_code ec;
    if (fs::is_directory(dir, ec))
        return true;
    std::cerr << "lumlog: " << dir << " is not a folder\n";
    ExitCode() = 2;
    return false;
}

struct TrendArgs {
    std::string dir;
    PictureArgs pictures;
    TrendOptions options;
    bool table = false;
    // Holds the Option pointers of --drift, --days, --window and --share-drop, in the order
    // AddTrendCommand pushes them. Limits reads them by index, so both places must keep that
    // order.
    std::vector<CLI::Option*> limits; // --drift, --days, --window, --share-drop
};

// The profile's own limits (its profile.ini), then those given on the command line.
TrendOptions Limits(const TrendArgs& a) {
    // Starts from the profile's options. Each option given on the command line (count() > 0) then
    // overrides its own field. A default value captured for help text never replaces a value from
    // the profile.
    TrendOptions o = ReadTrendOptions(a.dir);
    if (a.limits[0]->count())
        o.driftPercent = a.options.driftPercent;
    if (a.limits[1]->count())
        o.driftDays = a.options.driftDays;
    if (a.limits[2]->count())
        o.window = a.options.window;
    if (a.limits[3]->count())
        o.shareDrop = a.options.shareDrop;
    return o;
}

// Ensures the Langley history exists (rebuilding it if needed), reads it, and collects the days
// that have data. It then merges the limits, prints the trend text and writes the picture. Each
// failure before the analysis sets exit code 1 and stops the command.
void RunTrend(const TrendArgs& a) {
    if (!CheckFolder(a.dir))
        return;
    const HistoryUpdate u = EnsureLangleyHistory(a.dir);
    // Notes are printed before the error check, so they still show when the update fails.
    for (const std::string& n : u.notes)
        std::cout << "Note: " << n << "\n";
    if (!u.error.empty()) {
        std::cerr << "lumlog: " << u.error << "\n";
        ExitCode() = 1;
        return;
    }
    if (u.rebuilt)
        std::cout << "Rebuilt " << kLangleyHistoryName << " from " << u.reports
                  << " Langley report(s): " << u.added << " line(s), " << u.duplicates
                  << " repeated line(s) left out\n";
    std::vector<LangleyPoint> lines;
    const std::string why = ReadLangleyHistory((fs::path(a.dir) / kLangleyHistoryName).string(), lines);
    if (!why.empty()) {
        std::cerr << "lumlog: " << why << "\n";
        ExitCode() = 1;
        return;
    }
    CompletenessOptions co;
    // The trend needs only the days that have data, so the clock-step check is switched off.
    co.checkClock = false;
    const CompletenessResult data = AnalyseCompleteness(a.dir, co);
    const std::vector<int32_t> days = DaysWithData(data);
    const TrendOptions options = Limits(a);
    const TrendResult r = AnalyseTrend(lines, options, {days.begin(), days.end()}, ChannelNamesOf(a.dir));
    if (days.empty())
        std::cout << "Note: no data files in the folder; the share of accepted half days counts every day "
                     "of the history\n";
    std::cout << TrendText(r, options, a.table);
    std::error_code ec;
    // When canonical fails, the error_code overload returns an empty path, so the name is empty
    // and the title ends after "of ".
    const std::string name = PrintableText(fs::canonical(a.dir, ec).filename().string());
    // The result is not checked, because WritePictures sets the exit code itself.
    WritePictures(a.pictures, TrendSvg(r, options, "Calibration trend of " + name));
}

struct CompletenessArgs {
    std::string dir;
    PictureArgs pictures;
    CompletenessOptions options;
};

void RunCompleteness(const CompletenessArgs& a) {
    if (!CheckFolder(a.dir))
        return;
    const CompletenessResult r = AnalyseCompleteness(a.dir, a.options);
    std::error_code ec;
    const std::string name = PrintableText(fs::canonical(a.dir, ec).filename().string());
    // The text is printed before the error check, so an error still gets its report. In that case
    // no picture is written and the exit code is 1.
    std::cout << CompletenessText(r, "Completeness of " + name);
    if (!r.error.empty()) {
        ExitCode() = 1;
        return;
    }
    WritePictures(a.pictures, CompletenessSvg(r, "Completeness of " + name));
}

void AddTrendCommand(CLI::App& app) {
    // The arguments live in a shared_ptr captured by the callback. CLI11 binds each option to a
    // field of this object, so the object must outlive this function until parsing runs the
    // callback.
    auto a = std::make_shared<TrendArgs>();
    auto* cmd = app.add_subcommand(
        "trend", "Print and plot the calibration trend of a profile: V0 r^2 of every fitted Langley half day "
                 "per channel, a running median and its spread, the drift of the median and the share of "
                 "accepted half days");
    cmd->add_option("PROFILEDIR", a->dir,
                    "Profile folder (its langley-history.csv is rebuilt from the "
                    "folder's .lan reports when missing)")
        ->required();
    AddPictureOptions(cmd, a->pictures);
    // capture_default_str shows the TrendOptions default in the help text. The Range check rejects
    // values outside its bounds during parsing.
    a->limits.push_back(cmd->add_option("--drift", a->options.driftPercent,
                                        "Report a drift of the median beyond this many percent")
                            ->capture_default_str()
                            ->check(CLI::Range(0.01, 100.0)));
    a->limits.push_back(cmd->add_option("--days", a->options.driftDays, "... over this many days")
                            ->capture_default_str()
                            ->check(CLI::Range(1.0, 3650.0)));
    a->limits.push_back(cmd->add_option("--window", a->options.window, "Half days of the running median")
                            ->capture_default_str()
                            ->check(CLI::Range(5, 1000)));
    a->limits.push_back(
        cmd->add_option("--share-drop", a->options.shareDrop,
                        "Report a collapse when the share of accepted half days in the last DAYS falls below "
                        "this part of the share before them")
            ->capture_default_str()
            ->check(CLI::Range(0.01, 1.0)));
    cmd->add_flag("--table", a->table, "Print every fitted half day with its running median and spread");
    cmd->footer(
        "The history holds every line of the profile's Langley reports (the desktop and the Attendant "
        "add each report they write). A half day counts as accepted when its fit kept 5 points or "
        "more. Without the options, the limits come from the [CalibrationTrend] section of the profile.ini "
        "(DriftPercent, DriftDays, Window, ShareDrop), else the defaults. See docs/trend.md.");
    cmd->callback([a]() {
        // The range checks let "nan" through (it compares false with every bound).
        if (!std::isfinite(a->options.driftPercent) || !std::isfinite(a->options.driftDays) ||
            !std::isfinite(a->options.shareDrop)) {
            std::cerr << "lumlog trend: --drift, --days and --share-drop take finite numbers\n";
            // Exit code 2 is set here before any file of the profile is touched.
            ExitCode() = 2;
            return;
        }
        RunTrend(*a);
    });
}

void AddCompletenessCommand(CLI::App& app) {
    auto a = std::make_shared<CompletenessArgs>();
    auto* cmd = app.add_subcommand(
        "completeness", "Print the share of the expected records present per day in a profile's data files, "
                        "the gaps and the clock steps, and draw a calendar of them");
    cmd->add_option("PROFILEDIR", a->dir, "Profile folder with its data files (.xmd, .mtm) and profile.ini")
        ->required();
    AddPictureOptions(cmd, a->pictures);
    // This option has no captured default, because its default is worked out from the profile or
    // the files, as the help text says.
    cmd->add_option("--interval", a->options.recordInterval,
                    "Seconds between records (default: SampleEvery x AverageEvery of the profile.ini, else "
                    "the interval of most files)")
        ->check(CLI::Range(1, 86400));
    cmd->add_option("--step", a->options.clockStepMinutes,
                    "Least change of the clock offset, in minutes, reported as a clock step")
        ->capture_default_str()
        ->check(CLI::Range(1.0, 720.0));
    cmd->footer("Days are UTC days; records held by several files count once. The clock offset of a day is "
                "the middle between the times its summed shadowband readings rise after sunrise and fall "
                "before sunset through 3 % of the day's high readings, less the computed solar noon; a "
                "change of it kept on the following days is a clock step. See docs/trend.md.");
    cmd->callback([a]() {
        // CLI::Range lets NaN through, so it is rejected here explicitly.
        if (!std::isfinite(a->options.clockStepMinutes)) {
            std::cerr << "lumlog completeness: --step takes a finite number of minutes\n";
            ExitCode() = 2;
            return;
        }
        RunCompleteness(*a);
    });
}

// The number 45 is the sort key main uses to order registrars. It decides when these two
// subcommands are added relative to other commands.
Registration reg(45, [](CLI::App& app) {
    AddTrendCommand(app);
    AddCompletenessCommand(app);
});

} // namespace
} // namespace lumlog::cli
