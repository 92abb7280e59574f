// lumlog header / unpack: the data-file commands.
#include "Batch.h"
#include "Commands.h"
#include "ConsoleSink.h"
#include "base/BlockIO.h"
#include "base/FileLock.h"
#include "engine/Solvane.h"
#include "engine/HeaderReport.h"
#include "engine/Unpack.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace lumlog::cli {
namespace {

struct UnpackArgs {
    std::vector<std::string> files;
    std::string file; // the one file of a run
    std::string ascii;
    int factor = 5;
    int jobs = 0;
    std::string delimiter = "tab";
    bool splitDay = false, preserve = false, noCrlf = false, noNight = false, noCza = false, quiet = false;
};

// The report with CR LF line ends turned into plain line ends.
std::string PlainLines(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r')
            continue;
        if (text[i] == ' ' && i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r'))
            continue;
        out += text[i];
    }
    return out;
}

// Replaces what follows `label` up to the end of its line (or the next comma) with "unknown".
void MarkUnknown(std::string& text, const std::string& label) {
    size_t at = text.find(label);
    if (at == std::string::npos)
        return;
    at += label.size();
    size_t end = text.find_first_of(",\r\n", at);
    text.replace(at, (end == std::string::npos ? text.size() : end) - at, "unknown");
}

// The first bytes of a data file (at most the 128 the header can take) and the file's length;
// false with the reason in why. Nothing more of the file is read: the header is checked against
// the length, the records are read by the unpacker.
bool ReadFileHead(const std::string& file, std::vector<uint8_t>& head, int64_t& length, std::string& why) {
    std::FILE* f = OpenRegularInput(file, &why);
    if (!f)
        return false;
    struct stat st {};
    head.resize(128);
    bool ok = ::fstat(::fileno(f), &st) == 0;
    if (ok) {
        length = st.st_size;
        head.resize(std::fread(head.data(), 1, head.size(), f));
        ok = std::ferror(f) == 0;
    }
    const int error = errno;
    std::fclose(f);
    if (!ok)
        why = "cannot read " + file + ": " + std::strerror(error);
    return ok;
}

// The largest data file whose records the header command walks (the unpacker's limit).
constexpr int64_t kLargestScanned = INT32_MAX - 1024;

// Walks the records of a data file under its folder's data lock, mapped and handed back to the
// system page by page as the walk leaves them behind, keeping only the header's counts; false with
// the reason in why.
bool ScanFileRecords(const std::string& file, DataHeader& header, std::string& why) {
    const size_t slash = file.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : file.substr(0, slash);
    KFileLock lock;
    if (!lock.Acquire((dir.empty() ? std::string("/") : dir) + "/lockDATA.lock")) {
        why = "Failed to lock data directory.";
        return false;
    }
    std::FILE* f = OpenRegularInput(file, &why);
    if (!f)
        return false;
    struct stat st {};
    if (::fstat(::fileno(f), &st) != 0 || st.st_size <= 0 || st.st_size > kLargestScanned) {
        why = "cannot read " + file;
        std::fclose(f);
        return false;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, ::fileno(f), 0);
    const int error = errno;
    std::fclose(f);
    if (map == MAP_FAILED) {
        why = "cannot read " + file + ": " + std::strerror(error);
        return false;
    }
    const auto* image = static_cast<const uint8_t*>(map);
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    size_t released = 0;
    auto consumed = [&](int32_t upTo) {
        const size_t to = static_cast<size_t>(upTo) / page * page;
        if (to > released)
            ::madvise(const_cast<uint8_t*>(image) + released, to - released, MADV_DONTNEED);
        released = std::max(released, to);
    };
    const int32_t r = ScanRecords(header, image, static_cast<int32_t>(size), consumed);
    ::munmap(map, size);
    if (r == 0)
        return true;
    why = r == -1 ? "the header is refused"
                  : "Internal data error in this file (the records are damaged or cut short)";
    return false;
}

// The header report of a data file, checked against the whole file: the last record's time and the
// number of observations come from its records, which the unpacker reads as `unpack` does. When
// the records cannot be read these two are shown as unknown and the command fails.
void RunHeader(const std::string& file, int factor) {
    std::string why;
    std::vector<uint8_t> head;
    int64_t length = 0;
    if (!ReadFileHead(file, head, length, why)) {
        std::cerr << "lumlog: Unable to open file " << file << " (" << why << ")\n";
        ExitCode() = 1;
        return;
    }
    DataHeader decoded{};
    std::string message;
    const int16_t bits =
        DecodeFileHeader(decoded, head.data(), static_cast<int32_t>(head.size()), length, message);
    std::string report = HeaderReportText(decoded);
    MarkUnknown(report, "Last Data at = ");
    MarkUnknown(report, "observations reported in the data = ");
    if (bits != 0) {
        std::cout << PlainLines(report);
        std::cerr << "lumlog: the header of " << file << " has errors: " << message << " (bits " << bits
                  << ")\n";
        ExitCode() = 1;
        return;
    }
    if (length <= kLargestScanned) {
        // The records are counted without being kept: memory stays small for a file of any size.
        DataHeader scanned{};
        if (ScanFileRecords(file, scanned, why)) {
            std::cout << PlainLines(HeaderReportText(scanned));
            return;
        }
    } else {
        // Beyond what the unpacker can hold: its refusal names the limit, without reading the file.
        TSolvane engine;
        if (engine.Unpack(nullptr, file, factor) == 0) {
            std::cout << PlainLines(HeaderReportText(engine.Header()));
            return;
        }
        why = engine.LastError();
    }
    std::cout << PlainLines(report);
    std::cerr << "lumlog: the records of " << file << " cannot be read: " << PlainLines(why) << "\n";
    ExitCode() = 1;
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
    auto* header = app.add_subcommand("header", "Print the header report of a data file (.xmd/.mtm), checked "
                                                "against its records; exit 1 when the file has errors");
    auto file = std::make_shared<std::pair<std::string, int>>("", 5);
    header->add_option("FILE", file->first, "Binary data file")->required();
    header->add_option("--factor", file->second, "Unpack factor for reading the records (as for unpack)")
        ->default_val(5)
        ->check(CLI::Range(1, 1000));
    header->callback([file]() { RunHeader(file->first, file->second); });

    auto* unpack = app.add_subcommand(
        "unpack",
        "Unpack data files: print the engine's log and header report, optionally write the ASCII table; "
        "several files are worked on side by side, each with a result line");
    auto a = std::make_shared<UnpackArgs>();
    unpack->add_option("FILE", a->files, "Binary data files; with several, --ascii names a folder")
        ->required();
    unpack->add_option("--ascii", a->ascii,
                       "Write the raw ASCII table to this file (with several data files or a folder: into "
                       "this folder, each named after its data file with .txt)");
    unpack
        ->add_option("--factor", a->factor,
                     "Unpack factor: the table first reserves (file size + 1024) x factor bytes and grows "
                     "when the records need more")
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
    AddJobsOption(unpack, a->jobs);
    unpack->callback([a]() {
        RunOverFiles(a->files, a->ascii, ".txt", BatchOptions{a->jobs, a->quiet, a->ascii.empty() ? 1 : 2},
                     [a](const BatchItem& item) {
                         UnpackArgs one = *a;
                         one.file = item.input;
                         one.ascii = item.output;
                         RunUnpack(one);
                     });
    });
});

} // namespace
} // namespace lumlog::cli
