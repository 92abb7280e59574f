// Day files: cutting the records of data files into files of at most one local day (merge mode)
// or at long gaps (split mode), and merging several versions of the same records.
//
// Records are handled as the bytes the logger wrote: they are never decoded and re-encoded, so
// nothing is lost or converted twice. Every record gets its absolute time from its position in
// its file; records of the same time from several files are one record.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lumlog {

// One data file's records, scanned but not decoded.
struct ScannedFile {
    std::string name;
    bool currentLayout = true;   // 35-byte header (revision 13), else the 27-byte one
    std::vector<uint8_t> header; // the header bytes as stored
    std::string signature;       // acquisition settings that must match for a merge
    int32_t recordInterval = 0;
    struct Record {
        int64_t time;               // seconds since day 0, 00:00 UTC
        std::vector<uint8_t> bytes; // kind/length byte and body
    };
    std::vector<Record> records; // in time order, gap records left out
};

// Scans a data-file image. Returns an empty text on success, otherwise the reason.
std::string ScanDataFile(const std::string& name, const std::vector<uint8_t>& image, ScannedFile& out);

struct DaySplitOptions {
    double timeZoneHours = 0; // local = UTC + this
    int gapMinutes = 1440;    // a longer gap starts a new output file
    bool split = false;       // split mode: cut at gaps only, outputs named by local date and time
    std::string prefix = "Day";
};

struct DaySplitResult {
    std::map<std::string, std::vector<uint8_t>> outputs; // file name -> image
    std::vector<std::string> messages;                   // progress and errors, one line each
    bool ok = true;
};

// Merges the records of all inputs (which must share their acquisition settings) and cuts them
// into output files. The result does not depend on the order of the inputs.
DaySplitResult SplitIntoDayFiles(const std::vector<ScannedFile>& inputs, const DaySplitOptions& options);

} // namespace lumlog
