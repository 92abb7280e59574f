// lumlog header / unpack: the data-file commands.
#include "Commands.h"
#include "ConsoleSink.h"
#include "engine/Solvane.h"

#include <iostream>

namespace lumlog::cli {
namespace {

struct UnpackArgs {
    std::string file;
    std::string ascii;
    int factor = 5;
    std::string delimiter = "tab";
    bool splitDay = false, preserve = false, noCrlf = false, noNight = false, noCza = false, quiet = false;
};

void RunHeader(const std::string& file) {
    TSolvane engine;
    std::string text;
    int16_t bits = engine.FileHeaderSummary(file, text);
    if (bits < 0) {
        std::cerr << "lumlog: " << engine.LastError() << "\n";
        ExitCode() = 1;
        return;
    }
    for (char& c : text)
        if (c == '\r')
            c = ' ';
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == ' ' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    std::cout << out;
    if (bits != 0) {
        std::cerr << "lumlog: the header of " << file << " has errors (bits " << bits << ")\n";
        ExitCode() = 1;
    }
}

void RunUnpack(const UnpackArgs& a) {
    ConsoleSink sink(a.quiet);
    TSolvane engine;
    if (engine.Unpack(&sink, a.file, a.factor) != 0) {
        std::cerr << "lumlog: " << engine.LastError() << "\n";
        ExitCode() = 1;
        return;
    }
    if (!a.quiet)
        engine.LogHeaderReport();
    if (a.ascii.empty())
        return;
    OutputOptions o;
    o.Delimiter = a.delimiter == "comma" ? ',' : a.delimiter == "space" ? ' ' : '\t';
    o.SplitDay = a.splitDay;
    o.PreserveColumns = a.preserve;
    o.CRLF = !a.noCrlf;
    o.IncludeNight = !a.noNight;
    o.IncludeCZA = !a.noCza;
    if (engine.DumpASCII(&sink, a.ascii, o) != 0) {
        std::cerr << "lumlog: " << engine.LastError() << "\n";
        ExitCode() = 1;
    }
}

Registration reg(10, [](CLI::App& app) {
    auto* header = app.add_subcommand("header", "Print the header summary of a data file (.xmd/.mtm)");
    auto file = std::make_shared<std::string>();
    header->add_option("FILE", *file, "Binary data file")->required();
    header->callback([file]() { RunHeader(*file); });

    auto* unpack = app.add_subcommand(
        "unpack", "Unpack a data file: print the engine's log and header report, optionally write the ASCII table");
    auto a = std::make_shared<UnpackArgs>();
    unpack->add_option("FILE", a->file, "Binary data file")->required();
    unpack->add_option("--ascii", a->ascii, "Write the raw ASCII table to this file");
    unpack->add_option("--factor", a->factor, "Unpack factor: table memory = (file size + 1024) x factor")
        ->default_val(5)
        ->check(CLI::Range(1, 1000));
    unpack->add_option("--delimiter", a->delimiter, "Field delimiter")
        ->default_val("tab")
        ->check(CLI::IsMember({"tab", "comma", "space"}));
    unpack->add_flag("--split-day", a->splitDay, "Write the time as day number and day fraction");
    unpack->add_flag("--preserve-columns", a->preserve, "Pad fields to fixed widths");
    unpack->add_flag("--no-crlf", a->noCrlf, "End lines with CR alone instead of CR LF");
    unpack->add_flag("--no-night", a->noNight, "Leave out night rows");
    unpack->add_flag("--no-cza", a->noCza, "Do not compute the cosine of the solar zenith angle");
    unpack->add_flag("-q,--quiet", a->quiet, "Print nothing but errors");
    unpack->callback([a]() { RunUnpack(*a); });
});

} // namespace
} // namespace lumlog::cli
