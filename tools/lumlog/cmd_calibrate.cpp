// lumlog calibrate / lumlog pel: run a Calibration Info file over a data file, check a program,
// write sample programs.
#include "Batch.h"
#include "Commands.h"
#include "ConsoleSink.h"
#include "base/BlockIO.h"
#include "engine/Solvane.h"
#include "netcdf/CfNetcdf.h"
#include "pel/CalibInfo.h"
#include "pel/SampleCal.h"

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumlog::cli {
namespace {

// One structure serves both the whole command and each file's run. file, out and netcdf are set
// per data file from files and the plans.
struct CalibrateArgs {
    std::vector<std::string> files;
    std::string file, sol, cal, out;
    std::string netcdf, site, logger; // the netCDF output and its site and logger descriptions
    std::optional<double> altitude;   // metres above sea level
    std::string delimiter = "tab";
    int factor = 5;
    int jobs = 0;
    bool splitDay = false, noNight = false, quiet = false;
};

// The files the command reads besides its data files: no output may replace them.
std::vector<InputFile> ReadFiles(const CalibrateArgs& a) {
    // The Calibration Info is always read, and the Solar Info only when --sol is given. Both
    // planning steps get this list so that no output replaces them.
    std::vector<InputFile> files{{"Calibration Info file", a.cal}};
    if (!a.sol.empty())
        files.push_back({"Solar Info file", a.sol});
    return files;
}

// The netCDF file of a calibration, written as the rows of the text are produced: one run of the
// program for both outputs, and one day of rows in memory at a time.
class NetcdfRows final : public CalibRowSink {
  public:
    // The arguments are held by reference, so they must outlive this object. RunCalibrate's caller
    // keeps them for the whole run.
    explicit NetcdfRows(const CalibrateArgs& a) : a_(a) {}

    bool Begin(const DataHeader& h, const std::vector<std::string>& names,
               const std::vector<std::string>& units, int32_t rows) override {
        CfTable t;
        // Without rows, the columns come from the names and units alone. Column 0 is the cosine of
        // the zenith, and the outputs follow it, as Row fills them.
        CalibratedColumns(nullptr, 0, names, units, t);
        // The text shows the cosine with 5 decimals and each output with the decimals of its OUT
        // (given row by row): stored as float32 where that keeps every digit shown.
        for (CfColumn& c : t.columns)
            c.decimals = 0;
        t.columns[0].decimals = 5;
        Describe(h, t);
        const int32_t interval = h.RecordInterval;
        // With a 60-second interval this gives 1440 records a day. An interval over 86400 s still
        // gives 1, and no interval gives 1440.
        const size_t recordsPerDay =
            interval > 0 ? static_cast<size_t>(std::max<int32_t>(1, 86400 / interval)) : 1440;
        values_.assign(t.columns.size(), 0.0);
        decimals_.assign(t.columns.size(), 5);
        // A negative row count is passed as 0. A failed open keeps its reason in why_ and returns
        // false to the engine.
        why_ = stream_.Open(t, a_.netcdf, static_cast<size_t>(std::max<int32_t>(rows, 0)), recordsPerDay);
        return why_.empty();
    }

    bool Row(double timeValue, double cosZenith, const double* outputs, const int8_t* decimals) override {
        // outputs and decimals hold one entry per output column, which is the table's width less
        // the cosine. The cosine keeps the 5 decimals set in Begin.
        values_[0] = cosZenith;
        std::copy(outputs, outputs + (values_.size() - 1), values_.begin() + 1);
        std::copy(decimals, decimals + (decimals_.size() - 1), decimals_.begin() + 1);
        why_ = stream_.Add(UnixSecondsOfTimeValue(timeValue), values_.data(), decimals_.data());
        return why_.empty();
    }

    // Why adds the file name for the engine's messages. Failure keeps the bare reason so that
    // RunCalibrate can tell a netCDF failure from the engine's own.
    std::string Why() const override { return "netCDF file " + a_.netcdf + ": " + why_; }
    // Why the netCDF file could not be written; empty when nothing failed on its side.
    const std::string& Failure() const { return why_; }
    std::string Finish() { return stream_.Finish(); }

  private:
    void Describe(const DataHeader& h, CfTable& t) const {
        const CalibrateArgs& a = a_;
        t.title = "Calibrated data of " + std::filesystem::path(a.file).filename().string();
        // The options name the station; a data file inside a network's profile folder names its own.
        const CfStation station = StationOfDataFile(a.file);
        // Each of site, logger and altitude comes from its option when given, and otherwise from
        // the network folder the data file lies in.
        DescribeStation(t, h.UnitId, h.HeadId, h.Latitude, h.Longitude,
                        a.site.empty() ? station.site : a.site, a.logger.empty() ? station.logger : a.logger,
                        a.altitude ? a.altitude : station.altitude, "lumlog");
        if (!a.sol.empty())
            t.inputs.push_back({"Solar Info file", a.sol});
        t.inputs.push_back({"Calibration Info file", a.cal});
        t.dataFiles = {a.file};
        t.processed = IsoUtcNow();
        t.history =
            "lumlog " + t.version + " calibrate: " + std::filesystem::path(a.file).filename().string() +
            " with " + std::filesystem::path(a.cal).filename().string() +
            (a.sol.empty() ? std::string() : " and " + std::filesystem::path(a.sol).filename().string());
    }

    const CalibrateArgs& a_;
    CfNetcdfStream stream_;
    std::vector<double> values_;   // the row: the cosine, then the outputs
    std::vector<int8_t> decimals_; // the decimals the text shows of each
    std::string why_;
};

void RunCalibrate(const CalibrateArgs& a) {
    // Unlike aod, the engine's log lines are printed unless -q is given.
    ConsoleSink sink(a.quiet);
    TSolvane engine;
    if (engine.Unpack(&sink, a.file, a.factor) != 0) {
        std::cerr << "lumlog calibrate: " << engine.LastError() << "\n";
        ExitCode() = 1;
        return;
    }
    if (!a.sol.empty()) {
        bool langley = false;
        if (engine.RunSolarInfo(&sink, a.sol, langley) != 0) {
            std::cerr << "lumlog calibrate: " << engine.LastError() << "\n";
            ExitCode() = 1;
            return;
        }
    }
    OutputOptions o;
    // The delimiter option accepts only tab, comma or space. Anything but comma or space becomes a
    // tab.
    o.Delimiter = a.delimiter == "comma" ? ',' : a.delimiter == "space" ? ' ' : '\t';
    o.SplitDay = a.splitDay;
    o.IncludeNight = !a.noNight;
    std::unique_ptr<NetcdfRows> netcdf;
    // Without --netcdf, a null sink is passed, and the engine writes the text table alone.
    if (!a.netcdf.empty())
        netcdf = std::make_unique<NetcdfRows>(a);
    if (engine.RunCalibration(&sink, a.cal, o, a.out, netcdf.get()) != 0) {
        // A netCDF file that cannot be written stops the run: neither output is left behind.
        if (netcdf && !netcdf->Failure().empty())
            std::cerr << "lumlog calibrate: cannot write the netCDF file " << a.netcdf << ": "
                      << netcdf->Failure() << "\n";
        else
            std::cerr << "lumlog calibrate: " << engine.LastError() << "\n";
        ExitCode() = 1;
        return;
    }
    if (!netcdf)
        return;
    // The netCDF file is finished only after the engine's run has succeeded.
    if (const std::string e = netcdf->Finish(); !e.empty()) {
        std::cerr << "lumlog calibrate: cannot write the netCDF file " << a.netcdf << ": " << e << "\n";
        ExitCode() = 1;
        return;
    }
    if (!a.quiet)
        std::cout << "Wrote " << a.netcdf << "\n";
}

// Compiles a .cal file: prints the compiler's report, or the output columns (and the code).
void RunCheck(const std::string& path, bool listing) {
    // The whole .cal file is read into a 1 MiB buffer. An empty or unreadable file gives n below 1
    // and is refused.
    std::vector<char> text(1 << 20);
    std::string why;
    int32_t n = ReadBlockFile(path, text.data(), static_cast<int32_t>(text.size()), &why);
    if (n < 1) {
        std::cerr << "lumlog pel check: cannot read " << path << (why.empty() ? "" : " (" + why + ")")
                  << "\n";
        ExitCode() = 1;
        return;
    }
    CalibState s;
    // The work area is zeroed to its full size before compiling, and the compiled code is placed
    // in it.
    s.Code.assign(CalibState::kWorkAreaSize, 0);
    // A non-empty result means the program did not compile. The full report is printed when there
    // is one, and the bare message otherwise, both with exit code 2.
    std::string m = CompileCalibInfo(text.data(), n, '\n', s);
    if (!m.empty()) {
        std::cout << (s.CompileReport.empty() ? m + "\n" : s.CompileReport);
        ExitCode() = 2;
        return;
    }
    std::cout << (s.Standard ? "STANDARD" : "NONSTANDARD") << " calibration for unit " << s.Head.UnitId
              << ", head " << s.Head.HeadId << ", " << s.Head.DataColumns << " data columns\n";
    std::cout << "PRODUCES\n";
    for (size_t i = 0; i < s.OutputNames.size(); ++i)
        std::cout << "  " << (i + 1) << ": " << s.OutputNames[i] << " , " << s.OutputUnits[i] << "\n";
    // The listing shows only the code area of the work area, together with the repeat entry and
    // the variables.
    if (listing)
        std::cout << ListPEL(s.CodeStart(), CalibState::kCodeSpace, s.RepeatEntry, s.Variables(),
                             s.VariableSize());
}

// Writes a sample program matching the header of a data file.
void RunSample(const std::string& file, const std::string& out, bool standard,
               const std::vector<double>& v0) {
    // The .cal file to be written must not replace the data file whose header it follows.
    if (!OutputSparesInputs(out, {{"data file", file}}))
        return;
    TSolvane engine;
    ConsoleSink sink(true);
    // Only the header is needed, so the file is unpacked with the default factor 5 and a quiet
    // sink.
    if (engine.Unpack(&sink, file, 5) != 0) {
        std::cerr << "lumlog pel sample: " << engine.LastError() << "\n";
        ExitCode() = 1;
        return;
    }
    // v0 is passed as given. It may be empty, or hold one value for all filter channels.
    std::string text = standard ? SampleCalibInfoStandard(engine.Header(), v0)
                                : SampleCalibInfoNonstandard(engine.Header(), v0);
    if (WriteBlockFile(out, text.data(), static_cast<int32_t>(text.size())) != 0) {
        std::cerr << "lumlog pel sample: cannot write " << out << "\n";
        ExitCode() = 1;
        return;
    }
    std::cout << "Wrote " << out << "\n";
}

// Order 60 places calibrate and pel in --help.
Registration reg(60, [](CLI::App& app) {
    auto a = std::make_shared<CalibrateArgs>();
    auto* cal =
        app.add_subcommand("calibrate", "Unpack data files, angle-correct them with a Solar Info file and "
                                        "run a Calibration Info (.cal) program over each into a text table; "
                                        "several files are worked on side by side, each with a result line");
    cal->add_option("FILE", a->files, "Binary data files (.xmd/.mtm); with several, --out names a folder")
        ->required();
    cal->add_option("--sol", a->sol, "Solar Info file (.sol) for the angle correction");
    cal->add_option("--cal", a->cal, "Calibration Info file (.cal)")->required();
    cal->add_option(
           "--out", a->out,
           "Calibrated output file; with several data files or a folder: the folder for the outputs, "
           "each named after its data file with .txt")
        ->required();
    cal->add_option("--netcdf", a->netcdf,
                    "Also write the calibrated values as a CF-1.8 netCDF file; with several data files: "
                    "the folder for them, each named after its data file with .nc");
    cal->add_option("--site", a->site,
                    "Site name recorded in the netCDF file (default: the network's site when the data file "
                    "lies in a profile folder)");
    cal->add_option(
        "--logger", a->logger,
        "Logger name recorded in the netCDF file beside unit and head (default: the network's logger)");
    cal->add_option(
        "--altitude", a->altitude,
        "Site altitude in metres recorded in the netCDF file (default: the network site's altitude)");
    cal->add_option("--delimiter", a->delimiter, "Field delimiter")
        ->check(CLI::IsMember({"tab", "comma", "space"}))
        ->capture_default_str();
    cal->add_option("--factor", a->factor, "Unpack factor")->capture_default_str();
    cal->add_flag("--split-day", a->splitDay, "Write the time as day number and day fraction");
    cal->add_flag("--no-night", a->noNight, "Leave out night rows");
    cal->add_flag("-q,--quiet", a->quiet, "Print nothing but errors");
    AddJobsOption(cal, a->jobs);
    cal->callback([a]() {
        // The netCDF outputs are planned like the text outputs: one file, or a folder of them.
        auto netcdfOf = std::make_shared<std::map<std::string, std::string>>();
        if (!a->netcdf.empty()) {
            std::vector<BatchItem> items;
            std::string error;
            // The netCDF names are planned like the text outputs, with ".nc" and the same
            // protected inputs. A bad plan stops everything with exit code 2.
            if (!PlanOutputs(a->files, a->netcdf, ".nc", items, error, ReadFiles(*a))) {
                std::cerr << "lumlog: " << error << "\n";
                ExitCode() = 2;
                return;
            }
            for (const BatchItem& item : items)
                (*netcdfOf)[item.input] = item.output;
        }
        RunOverFiles(
            a->files, a->out, ".txt",
            BatchOptions{a->jobs, a->quiet, (a->sol.empty() ? 2 : 3) + (a->netcdf.empty() ? 0 : 1)},
            [a, netcdfOf](const BatchItem& item) {
                // Each data file gets its own copy of the arguments, so the runs change no shared
                // fields.
                CalibrateArgs one = *a;
                one.file = item.input;
                one.out = item.output;
                one.netcdf = a->netcdf.empty() ? std::string() : (*netcdfOf)[item.input];
                // A netCDF name equal to this file's text output skips only this file, with exit
                // code 2.
                if (!one.netcdf.empty() &&
                    OverwrittenInput(one.netcdf, {{"calibrated text output", one.out}})) {
                    std::cerr << "lumlog: the netCDF output " << one.netcdf
                              << " is the calibrated text output\n";
                    ExitCode() = 2;
                    return;
                }
                RunCalibrate(one);
            },
            ReadFiles(*a));
    });

    auto* pel = app.add_subcommand("pel", "Calibration Info (PEL) programs");
    // pel alone does nothing: exactly one of check or sample must follow.
    pel->require_subcommand(1);
    // first is the .cal path and second is the --listing flag.
    auto check = std::make_shared<std::pair<std::string, bool>>();
    auto* c =
        pel->add_subcommand("check", "Compile a .cal file: print the syntax report or the PRODUCES list");
    c->add_option("CAL", check->first, "Calibration Info file")->required();
    c->add_flag("--listing", check->second, "Also print the compiled code");
    c->callback([check]() { RunCheck(check->first, check->second); });

    struct SampleArgs {
        std::string file, out;
        bool standard = false;
        std::vector<double> v0;
    };
    // The sample arguments are shared with the callback, like the other commands' arguments.
    auto s = std::make_shared<SampleArgs>();
    auto* sample =
        pel->add_subcommand("sample", "Write a sample .cal matching a data file: calibrated total, "
                                      "diffuse and direct-normal irradiance per filter channel");
    sample->add_option("FILE", s->file, "Binary data file (.xmd/.mtm)")->required();
    sample->add_option("--out", s->out, "The .cal file to write")->required();
    sample->add_flag("--standard", s->standard, "A STANDARD (column-for-column) program over every column");
    sample->add_option("--v0", s->v0, "Direct-normal count at 1 AU per filter channel (one value for all)");
    sample->callback([s]() { RunSample(s->file, s->out, s->standard, s->v0); });
});

} // namespace
} // namespace lumlog::cli
