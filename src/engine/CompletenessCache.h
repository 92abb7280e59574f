// The record series of every data file of a profile folder, kept between analyses: each file as the
// completeness analysis reads it (record times and the summed shadowband readings), keyed by the
// file's name, size and modification time. Bringing it up to date reads only the files that are new
// or changed and drops those that are gone, so that one new day file in a decade of them costs the
// reading of one file plus the combining, and the combined analysis is the one AnalyseCompleteness
// gives for the folder.
//
// On disk: a small binary file (times as runs of consecutive records, readings as differences of
// whole counts), ended by a checksum. A file that is missing, of another version, cut short or
// damaged is not used: the series are read again from the data files.
#pragma once
#include "engine/Completeness.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace lumlog {

// A file as the cache keys it.
struct FileStamp {
    uint64_t size = 0;
    int64_t modified = 0; // nanoseconds since 1970
    bool operator==(const FileStamp& o) const { return size == o.size && modified == o.modified; }
};
bool StampFile(const std::string& path, FileStamp& out);

// The checksum the cache files end with (64-bit FNV-1a).
uint64_t CacheChecksum(const void* bytes, size_t size);

class CompletenessCache {
  public:
    // Reads the cache file; false (and an empty cache) when it is missing or cannot be used.
    bool Load(const std::string& path);
    // The same for the bytes of a cache file.
    bool Parse(const std::string& bytes);
    // The bytes Save writes.
    std::string Bytes() const;
    // Writes it aside and renames it into place; false when it cannot be written.
    bool Save(const std::string& path) const;

    struct Update {
        int kept = 0;    // files whose series were still valid
        int read = 0;    // files read (new or changed)
        int dropped = 0; // files no longer in the folder
        bool cancelled = false;
    };
    // Brings the series up to the folder's data files (those options.changedSince selects; with the
    // readings when options.checkClock). progress(done, total) after each file read; stops before
    // the next file once cancel is set (what was read so far is kept).
    Update Refresh(const std::string& profileDir, const CompletenessOptions& options,
                   const std::atomic<bool>* cancel = nullptr,
                   const std::function<void(int, int)>& progress = {});
    // The analysis of the series held, as AnalyseCompleteness gives it for the same files.
    CompletenessResult Analyse(const std::string& profileDir, const CompletenessOptions& options) const;

    size_t Files() const { return files_.size(); }
    void Clear() { files_.clear(); }

  private:
    struct Entry {
        FileStamp stamp;
        bool readings = false; // read with the readings (else the record times only)
        FileSeries series;
        std::string stored; // as the cache file held it after the name (empty: read since)
    };
    std::map<std::string, Entry> files_; // by file name
};

// The folder analysed through the cache file at cachePath (loaded, brought up to date and written
// back when anything changed). A cancelled update is written too, so that the next
// one goes on from there; the result is then empty with error "cancelled".
CompletenessResult AnalyseCompletenessCached(const std::string& profileDir,
                                             const CompletenessOptions& options, const std::string& cachePath,
                                             const std::atomic<bool>* cancel = nullptr,
                                             const std::function<void(int, int)>& progress = {},
                                             CompletenessCache::Update* update = nullptr);

} // namespace lumlog
