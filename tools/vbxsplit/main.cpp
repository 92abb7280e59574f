// vbxsplit: cuts the data files of the working folder into day files (merge mode) or into files
// separated by long gaps (split mode), merging overlapping downloads without losing or repeating
// a record. See tools/vbxsplit/README.md.
#include "base/BlockIO.h"
#include "engine/DayFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fnmatch.h>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace lumlog;

namespace {

const char* kVersion = "vbxsplit 1.0 - LUMLOG data file splitter/concatenator";

int Usage() {
    std::cerr << kVersion << "\n"
              << "usage: vbxsplit -v\n"
                 "       vbxsplit -z HOURS -g MINUTES [-s -1] [-i] [-r] [-y] [-V] -f PREFIX PATTERN...\n"
                 "  -z HOURS    local time = UTC + HOURS (for example -5 or 5.5)\n"
                 "  -g MINUTES  start a new output file where records lie more than MINUTES apart\n"
                 "  -s -1       split mode: cut at gaps only; outputs PREFIXyyyymmdd-hhmmss.xmd\n"
                 "              (default: merge mode, one file per local day, PREFIXyyyymmdd.mtm)\n"
                 "  -i          read the input files named by the patterns in the working folder\n"
                 "  -r          round first times to the record interval (always done)\n"
                 "  -y          replace existing output files (always done)\n"
                 "  -V          verbose: print every file read and written\n"
                 "  -f PREFIX   name prefix of the output files\n"
                 "  PATTERN     file name patterns in the working folder, such as *.*\n";
    return 2;
}

// Reads the whole file into out in 64 KiB chunks. It returns false if OpenRegularInput gives no
// file or fread reports an error. out is cleared only once the file has opened.
bool ReadAll(const fs::path& p, std::vector<uint8_t>& out) {
    std::FILE* f = OpenRegularInput(p.string());
    if (!f)
        return false;
    out.clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    // The arguments without the program name; -v prints the version only when it is the sole
    // argument.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "-v") {
        std::cout << kVersion << "\n";
        return 0;
    }
    DaySplitOptions options;
    bool verbose = false, havePrefix = false;
    std::vector<std::string> patterns;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as this flag's value and advances i so the main loop skips it. A
        // flag given last with no value ends the process with exit code 2 through Usage.
        auto value = [&](const char* what) -> std::string {
            if (i + 1 >= args.size()) {
                std::cerr << "vbxsplit: error: " << what << " needs a value\n";
                std::exit(Usage());
            }
            return args[++i];
        };
        // std::stod and std::stoi throw on text with no leading number or on a value out of range.
        // For example, "-g abc" lands in the catch and returns 2.
        try {
            if (a == "-z")
                options.timeZoneHours = std::stod(value("-z"));
            else if (a == "-g")
                options.gapMinutes = std::stoi(value("-g"));
            else if (a == "-s")
                options.split = std::stoi(value("-s")) != 0;
            else if (a == "-f") {
                options.prefix = value("-f");
                havePrefix = true;
            } else if (a == "-V")
                verbose = true;
            else if (a == "-i" || a == "-r" || a == "-y")
                continue;
            else if (!a.empty() && a[0] == '-') {
                // Any other argument that starts with a dash, including a bare "-", is rejected;
                // everything else is a file name pattern.
                std::cerr << "vbxsplit: error: bad flag " << a << "\n";
                return Usage();
            } else
                patterns.push_back(a);
        } catch (const std::exception&) {
            std::cerr << "vbxsplit: error: bad flag value for " << a << "\n";
            return Usage();
        }
    }
    // "nan" passes every comparison: the time zone must be a finite number of hours.
    if (!std::isfinite(options.timeZoneHours) || std::abs(options.timeZoneHours) > 14) {
        std::cerr << "vbxsplit: error: -z takes a number of hours from -14 to 14\n";
        return Usage();
    }
    // A prefix, at least one pattern and a gap of at least one minute are required; without them
    // the usage text is printed and the exit code is 2.
    if (!havePrefix || patterns.empty() || options.gapMinutes < 1)
        return Usage();

    // The tool reads every data file of its working folder that matches a pattern.
    std::vector<fs::path> files;
    std::error_code ec;
    // With an error_code the iterator does not throw; if the folder cannot be listed, the loop
    // does nothing and ec is checked below.
    for (const auto& entry : fs::directory_iterator(fs::current_path(), ec)) {
        if (!entry.is_regular_file())
            continue;
        std::string name = entry.path().filename().string();
        // The break adds each file only once, even when several patterns match its name.
        for (const auto& pat : patterns)
            if (fnmatch(pat.c_str(), name.c_str(), 0) == 0) {
                files.push_back(entry.path());
                break;
            }
    }
    if (ec) {
        std::cerr << "vbxsplit: error: can't open file list of the working folder: " << ec.message() << "\n";
        return 1;
    }
    // Sorting by path hands the inputs to SplitIntoDayFiles in name order.
    std::sort(files.begin(), files.end());
    std::vector<ScannedFile> inputs;
    int failures = 0;
    // Every input is read and scanned before anything is written. A single unreadable or non-VBX
    // file stops the run with exit code 1 and writes no output.
    for (const auto& p : files) {
        std::vector<uint8_t> image;
        std::string name = p.filename().string();
        if (!ReadAll(p, image)) {
            std::cout << "Can't open file " << name << "\n";
            ++failures;
            continue;
        }
        ScannedFile scanned;
        std::string why = ScanDataFile(name, image, scanned);
        if (!why.empty()) {
            std::cout << name << " isn't VBX data: " << why << "\n";
            ++failures;
            continue;
        }
        if (verbose)
            std::cout << "Read " << name << ": " << scanned.records.size() << " records\n";
        inputs.push_back(std::move(scanned));
    }
    if (failures) {
        std::cout << "Error: " << failures << " input file(s) could not be read; nothing written\n";
        return 1;
    }
    DaySplitResult result = SplitIntoDayFiles(inputs, options);
    // Messages that begin with "Writing " appear only with -V; all other messages are always
    // printed.
    for (const auto& m : result.messages)
        if (verbose || m.rfind("Writing ", 0) != 0)
            std::cout << m << "\n";
    for (const auto& [name, image] : result.outputs) {
        // Each output is written to NAME.tmp and then renamed over NAME, so an existing file is
        // replaced only by a fully written one. On failure the temporary file is removed and the
        // run stops; outputs already renamed stay in place.
        fs::path tmp = fs::path(name + ".tmp");
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        f.close();
        // In the comma expression, the rename runs only if the stream is still good, and then ec
        // decides the result.
        if (!f || (fs::rename(tmp, name, ec), ec)) {
            std::cout << "Error: can't write file " << name << "\n";
            fs::remove(tmp, ec);
            return 1;
        }
        if (verbose)
            std::cout << "Wrote " << name << " (" << image.size() << " bytes)\n";
    }
    std::cout << inputs.size() << " file(s) read, " << result.outputs.size() << " file(s) written\n";
    // The exit code is 1 when SplitIntoDayFiles reports a failure, even though its outputs were
    // written.
    return result.ok ? 0 : 1;
}
