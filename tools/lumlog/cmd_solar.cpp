// lumlog sol / langley / plot: angle correction, the Langley report and the two solar plots.
#include "Batch.h"
#include "Commands.h"
#include "ConsoleSink.h"
#include "base/BlockIO.h"
#include "base/DateTime.h"
#include "engine/Solvane.h"
#include "solar/Canvas.h"
#include "solar/SolarInfoWriter.h"
#include "solar/SolarPlots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace lumlog::cli {
namespace {

// Registers four subcommands: solinfo, sol, langley and plot. Each one parses into a shared
// argument struct. sol and langley hand their file lists to RunOverFiles, and every item runs on
// its own copy of the arguments with the input and output filled in. Each run builds its own
// TSolvane and ConsoleSink, and Load unpacks the data file and, when a Solar Info file is named,
// applies it. plot checks its text options and the day before loading, then checks the channel and
// the day against the loaded data before drawing an SVG. Refused arguments set exit status 2;
// engine or write failures set 1.
struct FormatArgs {
    std::string delimiter = "tab";
    bool splitDay = false, preserve = false, noCrlf = false;
};

// Shared by sol and langley; the options write into the given FormatArgs, which therefore has to
// live as long as the parsed command (it is a member of the shared argument struct).
void AddFormat(CLI::App* cmd, FormatArgs& f) {
    cmd->add_option("--delimiter", f.delimiter, "Field delimiter")
        ->default_val("tab")
        ->check(CLI::IsMember({"tab", "comma", "space"}));
    cmd->add_flag("--split-day", f.splitDay, "Write the day number and the day fraction as two fields");
    cmd->add_flag("--preserve-columns", f.preserve, "Pad fields to fixed widths");
    cmd->add_flag("--no-crlf", f.noCrlf, "End lines with CR alone instead of CR LF");
}

// Maps the delimiter name to a character: "comma" gives ',', "space" gives ' ', and anything else
// gives tab. CR LF line ends stay on unless --no-crlf is given.
OutputOptions Options(const FormatArgs& f) {
    OutputOptions o;
    o.Delimiter = f.delimiter == "comma" ? ',' : f.delimiter == "space" ? ' ' : '\t';
    o.SplitDay = f.splitDay;
    o.PreserveColumns = f.preserve;
    o.CRLF = !f.noCrlf;
    return o;
}

// Returns false so that bool helpers can end with "return Fail(engine)"; the message is the
// engine's own last error, and the exit status becomes 1.
bool Fail(const TSolvane& engine) {
    std::cerr << "lumlog: " << engine.LastError() << "\n";
    ExitCode() = 1;
    return false;
}

// Unpacks the data file with the given factor; any nonzero status is a failure. With an empty
// Solar Info name the data are left uncorrected, which is how plot runs without --sol.
bool Load(TSolvane& engine, ConsoleSink& sink, const std::string& file, const std::string& sol, int factor) {
    if (engine.Unpack(&sink, file, factor) != 0)
        return Fail(engine);
    if (sol.empty())
        return true;
    // Passed as a variable to RunSolarInfo; its value afterwards is not read here.
    bool langley = false;
    if (engine.RunSolarInfo(&sink, sol, langley) != 0)
        return Fail(engine);
    return true;
}

// "a,b" into two finite numbers ("nan" and "inf" would pass every range check of the plots and
// the report).
bool Pair(const std::string& text, double& a, double& b) {
    // The trailing %c catches anything after the second number. "2,6" converts 2 fields and is
    // accepted; "2,6x" converts 3 and is refused; "2" converts 1 and is refused. %lf skips leading
    // blanks, so "2, 6" is accepted.
    char extra = 0;
    return std::sscanf(text.c_str(), "%lf,%lf%c", &a, &b, &extra) == 2 && std::isfinite(a) &&
           std::isfinite(b);
}

// files holds the data files followed by the Solar Info name until the sol callback splits them;
// file and ascii are the single input and output that each batch item fills in.
struct SolArgs {
    std::vector<std::string> files;
    std::string file, sol, ascii;
    int factor = 5;
    int jobs = 0;
    bool quiet = false;
    FormatArgs format;
};

// airmass stays as text here and is parsed into the report options by RunLangley; file and out are
// set per batch item.
struct LangleyArgs {
    std::vector<std::string> files;
    std::string file, sol, out, airmass = "2,6";
    double fraction = 0.3, sigma = 0.006;
    int factor = 5;
    int jobs = 0;
    bool quiet = false;
    FormatArgs format;
};

// hours, airmass and size stay as text and are parsed and range-checked in RunPlot; day is parsed
// by ParseDay.
struct PlotArgs {
    std::string kind, file, sol, out, hours = "4,20", airmass = "2,6", day, size = "1000x700";
    int channel = 2;
    int factor = 5;
    bool noTitle = false;
};

// A text in Y-M-D form goes through DayNumber. Otherwise the whole text must be one integer:
// "12345" gives 12345, "12x" gives -1 because stol stops short of the end, and "abc" makes stol
// throw, which also gives -1. The caller refuses anything below 1, so "-5" is refused too.
int32_t ParseDay(const std::string& text) {
    int y = 0, m = 0, d = 0;
    char extra = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%d%c", &y, &m, &d, &extra) == 3)
        return DayNumber(m, d, y);
    try {
        size_t used = 0;
        long v = std::stol(text, &used);
        return used == text.size() ? static_cast<int32_t>(v) : -1;
    } catch (...) {
        return -1;
    }
}

// Works on one data file. The key channel line is printed unless --quiet is set, and an ASCII dump
// is written only when this item has an output name.
void RunSol(const SolArgs& a) {
    ConsoleSink sink(a.quiet);
    TSolvane engine;
    if (!Load(engine, sink, a.file, a.sol, a.factor))
        return;
    if (!a.quiet)
        std::cout << "Key channel:" << engine.KeyChannelText() << "\n";
    if (a.ascii.empty())
        return;
    if (engine.DumpASCII(&sink, a.ascii, Options(a.format)) != 0)
        Fail(engine);
}

// The report's own arguments; false (exit status 2, the reason told) when one is refused. The
// range checks of the options let "nan" through: it compares false with every bound.
bool LangleyArgsValid(const LangleyArgs& a) {
    double low = 0, high = 0;
    if (!Pair(a.airmass, low, high)) {
        std::cerr << "lumlog: --airmass takes two finite numbers: MIN,MAX\n";
        ExitCode() = 2;
        return false;
    }
    // The bounds in the message are those of the --fraction and --sigma range checks; this step
    // only adds the finiteness test those checks miss.
    if (!std::isfinite(a.fraction) || !std::isfinite(a.sigma)) {
        std::cerr << "lumlog: --fraction and --sigma take finite numbers (fraction 0.25 to 1, sigma 0.003 to "
                     "0.12)\n";
        ExitCode() = 2;
        return false;
    }
    return true;
}

// Arguments were already checked once by LangleyArgsValid before the batch started, so each run
// only copies them into the report options and then loads and reports.
void RunLangley(const LangleyArgs& a) {
    ConsoleSink sink(a.quiet);
    TSolvane engine;
    OutputOptions o = Options(a.format);
    Pair(a.airmass, o.AirMassMin, o.AirMassMax); // checked by LangleyArgsValid
    o.FractionPts = a.fraction;
    o.SigmaLimit = a.sigma;
    if (!Load(engine, sink, a.file, a.sol, a.factor))
        return;
    if (engine.RunLangleyReport(&sink, a.out, o) != 0)
        Fail(engine);
}

// The sink is always quiet here. --size must be exactly WIDTHxHEIGHT: "1000x700" converts 2 fields
// and is accepted, "1000x700px" converts 3 and is refused, and "100x700" is refused by the width
// floor of 200.
void RunPlot(const PlotArgs& a) {
    ConsoleSink sink(true);
    TSolvane engine;
    double h0 = 0, h1 = 0, m0 = 0, m1 = 0;
    int width = 0, height = 0;
    char extra = 0;
    if (!Pair(a.hours, h0, h1) || !Pair(a.airmass, m0, m1) ||
        std::sscanf(a.size.c_str(), "%dx%d%c", &width, &height, &extra) != 2 || width < 200 || height < 150 ||
        width > 10000 || height > 10000) {
        std::cerr
            << "lumlog: --hours and --airmass take two finite numbers MIN,MAX; --size takes WIDTHxHEIGHT "
               "(200x150 or more)\n";
        ExitCode() = 2;
        return;
    }
    // The day is checked for form before any file is unpacked; whether the data cover that day is
    // checked further down.
    const int32_t day = ParseDay(a.day);
    if (day < 1) {
        std::cerr << "lumlog: --day takes a day number or a date YYYY-MM-DD\n";
        ExitCode() = 2;
        return;
    }
    std::vector<InputFile> read{{"data file", a.file}};
    if (!a.sol.empty())
        read.push_back({"Solar Info file", a.sol});
    // When OutputSparesInputs returns false, the command ends here, before anything is unpacked.
    if (!OutputSparesInputs(a.out, read))
        return;
    if (!Load(engine, sink, a.file, a.sol, a.factor))
        return;
    // A channel or a day the data do not hold would give an empty picture: refuse them instead.
    const SolarInfo* info = engine.CurrentSolarInfo();
    // Without Solar Info the count is 0, so every channel is refused and the message reads
    // "channels 1 to 0".
    const int channels = info ? info->ChannelCount : 0;
    if (a.channel < 1 || a.channel > channels) {
        std::cerr << "lumlog: --channel " << a.channel << ": the Solar Info of " << a.file
                  << " has channels 1 to " << channels << "\n";
        ExitCode() = 2;
        return;
    }
    const DataHeader& h = engine.Header();
    // A file without records or with a non-positive interval has no local days to compare --day
    // with, so it ends with status 1.
    if (engine.RecordCount() < 1 || h.RecordInterval <= 0) {
        std::cerr << "lumlog: " << a.file << " holds no records to plot\n";
        ExitCode() = 1;
        return;
    }
    // Local days of the first and the last record, as the plots count them.
    const int64_t tz = TimeZoneHours(h.Longitude);
    auto localDay = [&](int64_t row) {
        const int64_t s = h.FirstSecond + row * int64_t{h.RecordInterval} - tz * 3600;
        // Floor division that also holds for negative seconds. For example, with FirstSecond 0,
        // row 0 and tz 2, s = −7200, so −((7200 + 86399) / 86400) = −1 and the row falls on
        // FirstDay − 1. With s = 86400 the result is FirstDay + 1.
        return h.FirstDay + (s >= 0 ? s / 86400 : -((-s + 86399) / 86400));
    };
    const int64_t firstDay = localDay(0), lastDay = localDay(engine.RecordCount() - 1);
    auto date = [](int64_t d) {
        std::string text = DateText(static_cast<int32_t>(d));
        // DateText may pad with leading blanks, which are cut off. If the text is all blanks,
        // find_first_not_of gives npos, min turns that into the size, and the result is empty.
        return text.substr(std::min(text.find_first_not_of(' '), text.size()));
    };
    if (day < firstDay || day > lastDay) {
        std::cerr << "lumlog: --day " << a.day << ": " << a.file << " holds the local days " << firstDay
                  << " (" << date(firstDay) << ") to " << lastDay << " (" << date(lastDay) << ")\n";
        ExitCode() = 2;
        return;
    }
    // The drawing keeps a 10-pixel margin on every side. For example, 1000x700 gives a 980 by 680
    // area placed at (10, 10).
    SvgCanvas canvas(width, height);
    const int margin = 10;
    if (a.kind == "solar-day")
        engine.DrawSolarDayPlot(&sink, canvas, !a.noTitle, h0, h1, a.channel, day, width - 2 * margin,
                                height - 2 * margin, margin, margin);
    else
        engine.DrawLangleyPlot(&sink, canvas, !a.noTitle, m1, m0, a.kind == "langley-am", a.channel, day,
                               width - 2 * margin, height - 2 * margin, margin, margin);
    const std::string svg = canvas.Svg();
    // The SVG text is written in one block; its size is narrowed to int32 for WriteBlockFile.
    if (WriteBlockFile(a.out, svg.data(), static_cast<int32_t>(svg.size())) != 0) {
        std::cerr << "lumlog: cannot write " << a.out << "\n";
        ExitCode() = 1;
    }
}

// Writes a Solar Info file built from the data file's header alone. The file is unpacked with
// factor 5 and no sink, and an empty text from SolarInfoForHeader means the header holds no
// multifilter shadowband data, which ends with status 1.
void RunSolInfo(const std::string& file, const std::string& out) {
    if (!OutputSparesInputs(out, {{"data file", file}}))
        return;
    TSolvane engine;
    std::string summary;
    if (engine.Unpack(nullptr, file, 5) != 0) {
        Fail(engine);
        return;
    }
    const std::string text = SolarInfoForHeader(engine.Header());
    if (text.empty()) {
        std::cerr << "lumlog: " << file << " holds no multifilter shadowband data\n";
        ExitCode() = 1;
        return;
    }
    if (WriteBlockFile(out, text.data(), static_cast<int32_t>(text.size())) != 0) {
        std::cerr << "lumlog: cannot write " << out << "\n";
        ExitCode() = 1;
    }
}

// lumlog solinfo FILE --out SOL
void AddSolInfoCommand(CLI::App& app) {
    auto* si = app.add_subcommand(
        "solinfo",
        "Write a Solar Info file for the multifilter head of a data file (key channel 2, a TABLE and a "
        "LICOR channel), e.g. for generated data");
    // first receives FILE and second receives --out.
    auto sf = std::make_shared<std::pair<std::string, std::string>>();
    si->add_option("FILE", sf->first, "Binary data file (.xmd/.mtm)")->required();
    si->add_option("--out", sf->second, "Solar Info file to write")->required();
    si->callback([sf]() { RunSolInfo(sf->first, sf->second); });
}

// lumlog sol FILE SOL [--ascii FILE]
void AddSolCommand(CLI::App& app) {
    auto* sol =
        app.add_subcommand("sol", "Angle-correct data files with a Solar Info file, optionally dump them; "
                                  "several files are worked on side by side, each with a result line");
    auto s = std::make_shared<SolArgs>();
    // One list: the Solar Info file is the last name, after the data files.
    sol->add_option("FILE", s->files,
                    "Binary data files (.xmd/.mtm), then the Solar Info file (.sol): FILE... SOL; with "
                    "several data files, --ascii names a folder")
        ->required()
        ->expected(2, -1)
        ->option_text("... SOL REQUIRED");
    sol->add_option("--ascii", s->ascii,
                    "Write the corrected table as ASCII to this file (with several data files or a folder: "
                    "into this folder, each named after its data file with .txt)");
    sol->add_option("--factor", s->factor, "Unpack factor")->default_val(5)->check(CLI::Range(1, 1000));
    sol->add_flag("-q,--quiet", s->quiet, "Print nothing but errors");
    AddFormat(sol, s->format);
    AddJobsOption(sol, s->jobs);
    sol->callback([s]() {
        // The split happens in the callback because CLI11 fills a single list. expected(2, -1)
        // leaves at least one data file after the pop.
        s->sol = s->files.back();
        s->files.pop_back();
        RunOverFiles(s->files, s->ascii, ".txt", BatchOptions{s->jobs, s->quiet, s->ascii.empty() ? 2 : 3},
                     [s](const BatchItem& item) {
                         // Each item works on its own copy. With several files run side by side,
                         // writing file and ascii into the shared *s would let the runs overwrite
                         // each other's input and output.
                         SolArgs one = *s;
                         one.file = item.input;
                         one.ascii = item.output;
                         RunSol(one);
                     },
                     {{"Solar Info file", s->sol}});
    });
}

// lumlog langley FILE... --sol SOL --out LAN
void AddLangleyCommand(CLI::App& app) {
    auto* lan =
        app.add_subcommand("langley", "Write the Langley report of data files; several files are worked "
                                      "on side by side, each with a result line");
    auto l = std::make_shared<LangleyArgs>();
    lan->add_option("FILE", l->files, "Binary data files (.xmd/.mtm); with several, --out names a folder")
        ->required();
    lan->add_option("--sol", l->sol, "Solar Info file (.sol)")->required();
    lan->add_option(
           "--out", l->out,
           "Report file (.lan); with several data files or a folder: the folder for the reports, each "
           "named after its data file with .lan")
        ->required();
    lan->add_option("--airmass", l->airmass, "Air-mass window MIN,MAX")->default_val("2,6");
    lan->add_option("--fraction", l->fraction, "Least fraction of the points a regression must use")
        ->default_val(0.3)
        ->check(CLI::Range(0.25, 1.0));
    lan->add_option("--sigma", l->sigma, "Largest standard deviation of the residuals")
        ->default_val(0.006)
        ->check(CLI::Range(0.003, 0.12));
    lan->add_option("--factor", l->factor, "Unpack factor")->default_val(5)->check(CLI::Range(1, 1000));
    lan->add_flag("-q,--quiet", l->quiet, "Print nothing but errors");
    AddFormat(lan, l->format);
    AddJobsOption(lan, l->jobs);
    lan->callback([l]() {
        // Checked once before any file is touched, so a bad --airmass, --fraction or --sigma stops
        // the whole batch with status 2.
        if (!LangleyArgsValid(*l))
            return;
        RunOverFiles(l->files, l->out, ".lan", BatchOptions{l->jobs, l->quiet, 3},
                     [l](const BatchItem& item) {
                         // Copied per item for the same reason as in sol: runs side by side must
                         // not share file and out.
                         LangleyArgs one = *l;
                         one.file = item.input;
                         one.out = item.output;
                         RunLangley(one);
                     },
                     {{"Solar Info file", l->sol}});
    });
}

// lumlog plot KIND FILE --day DAY --out SVG
void AddPlotCommand(CLI::App& app) {
    auto* plot = app.add_subcommand("plot", "Draw the solar day plot or a Langley plot of one day as SVG");
    auto p = std::make_shared<PlotArgs>();
    plot->add_option("KIND", p->kind, "solar-day, langley-am or langley-pm")
        ->required()
        ->check(CLI::IsMember({"solar-day", "langley-am", "langley-pm"}));
    plot->add_option("FILE", p->file, "Binary data file (.xmd/.mtm)")->required();
    plot->add_option("--sol", p->sol, "Solar Info file (.sol); without it the data stay uncorrected");
    plot->add_option("--day", p->day, "Day number or date YYYY-MM-DD (local day)")->required();
    // 1-based; checked after loading against the channel count of the Solar Info.
    plot->add_option("--channel", p->channel, "Channel number (1-based)")->default_val(2);
    plot->add_option("--hours", p->hours, "Local hour range FROM,TO of the solar day plot")
        ->default_val("4,20");
    plot->add_option("--airmass", p->airmass, "Air-mass window MIN,MAX of the Langley plot")
        ->default_val("2,6");
    plot->add_option("--size", p->size, "Picture size WIDTHxHEIGHT in pixels")->default_val("1000x700");
    plot->add_option("--factor", p->factor, "Unpack factor")->default_val(5)->check(CLI::Range(1, 1000));
    plot->add_flag("--no-title", p->noTitle, "Leave out the caption lines");
    plot->add_option("--out", p->out, "SVG file to write")->required();
    plot->callback([p]() { RunPlot(*p); });
}

// All four subcommands are added under one registration, in this order.
Registration reg(40, [](CLI::App& app) {
    AddSolInfoCommand(app);
    AddSolCommand(app);
    AddLangleyCommand(app);
    AddPlotCommand(app);
});

} // namespace
} // namespace lumlog::cli
