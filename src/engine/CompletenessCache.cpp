/*
 * Keeps each data file's series as read (record times and summed readings) in one cache file, with
 * the file's size and modification time, so the folder's completeness analysis reads again only
 * the files that changed. Refresh compares the folder's files with the loaded entries, erases
 * entries whose names are no longer listed and reads the rest. Analyse hands every entry, in name
 * order, to CombineFileSeries. The cache file is the header text, an entry count, the entries and
 * an 8-byte checksum of everything before it. Parse accepts a file only if it is whole, and
 * AnalyseCompletenessCached chains Load, Refresh, Save and Analyse.
 */
#include "engine/CompletenessCache.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace lumlog {

namespace {

namespace fs = std::filesystem;

// The header text that opens every cache file; Parse rejects any file that does not start with it.
constexpr char kMagic[] = "LUMLOG record series 1\n";
// The records a cache file may hold in all: 2^26 (67 million) is more than a century of one-minute
// records, and keeps the memory a damaged or made-up file can ask for to about a gigabyte.
constexpr uint64_t kMaxRecords = uint64_t{1} << 26;
// PutSignal writes a reading as a whole-count difference only below this size; larger or
// fractional readings make the file's whole signal raw doubles.
constexpr double kMaxWhole = 9007199254740992.0; // 2^53: whole counts stay exact in a double

// Zig-zag mapping, so small negative differences also become short variable-length integers: 0→0,
// -1→1, 1→2, -2→3, 2→4; Unzig reverses it.
uint64_t Zig(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
int64_t Unzig(uint64_t v) { return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1); }
// Sums of values read from the file wrap around instead of overflowing: what a damaged file holds
// gives wrong times, never undefined arithmetic.
int64_t Wrapped(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
// Record index times interval, computed unsigned so a damaged interval wraps instead of
// overflowing.
int64_t WrappedTimes(uint64_t i, int64_t b) { return static_cast<int64_t>(i * static_cast<uint64_t>(b)); }

// Builds the cache bytes in memory; integers are 7 bits per byte, low group first, with the high
// bit set on every byte but the last, and doubles are their 8 bytes, low byte first.
struct Writer {
    std::string out;
    // For example, 300 is written as 0xAC then 0x02.
    void Var(uint64_t v) {
        while (v >= 0x80) {
            out.push_back(static_cast<char>(v | 0x80));
            v >>= 7;
        }
        out.push_back(static_cast<char>(v));
    }
    void Signed(int64_t v) { Var(Zig(v)); }
    void Bytes(const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }
    void Str(const std::string& s) {
        Var(s.size());
        out += s;
    }
    void Double(double d) {
        uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        for (int i = 0; i < 8; ++i)
            out.push_back(static_cast<char>(bits >> (8 * i)));
    }
};

// Decodes what Writer wrote from p[0..n), advancing at; each getter returns false, instead of
// reading past n, when the bytes run out or are malformed.
struct Reader {
    const uint8_t* p;
    size_t n, at = 0;
    bool Var(uint64_t& v) {
        v = 0;
        // At most ten bytes are read; a tenth byte that still has its high bit set is rejected as
        // malformed.
        for (int shift = 0; shift < 64; shift += 7) {
            if (at >= n)
                return false;
            const uint8_t b = p[at++];
            v |= static_cast<uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80))
                return true;
        }
        return false;
    }
    bool Signed(int64_t& v) {
        uint64_t u = 0;
        if (!Var(u))
            return false;
        v = Unzig(u);
        return true;
    }
    bool Byte(uint8_t& b) {
        if (at >= n)
            return false;
        b = p[at++];
        return true;
    }
    bool Str(std::string& s) {
        uint64_t len = 0;
        // The length is checked against the bytes left, so a damaged length cannot make assign
        // read past the buffer.
        if (!Var(len) || len > n - at)
            return false;
        s.assign(reinterpret_cast<const char*>(p + at), static_cast<size_t>(len));
        at += static_cast<size_t>(len);
        return true;
    }
    bool Double(double& d) {
        if (n - at < 8)
            return false;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= static_cast<uint64_t>(p[at + static_cast<size_t>(i)]) << (8 * i);
        at += 8;
        std::memcpy(&d, &bits, sizeof d);
        return true;
    }
};

// The record times as runs of records one interval apart: (start less the previous run's start,
// records).
void PutTimes(Writer& w, const RecordSeries& s) {
    // Each run is (first time, records) with times one interval apart. With interval 60, the times
    // 0, 60, 120, 300, 360 become (0,3) and (300,2). An interval of 0 makes every time its own
    // run.
    std::vector<std::pair<int64_t, uint64_t>> runs;
    for (size_t i = 0; i < s.times.size(); ++i) {
        if (!runs.empty() && s.recordInterval > 0 &&
            s.times[i] == runs.back().first + static_cast<int64_t>(runs.back().second) * s.recordInterval)
            ++runs.back().second;
        else
            runs.push_back({s.times[i], 1});
    }
    w.Var(s.times.size());
    w.Var(runs.size());
    // Run starts are stored as differences from the previous start, so the example writes 0 then
    // 300 as starts.
    int64_t previous = 0;
    for (const auto& [start, count] : runs) {
        w.Signed(start - previous);
        w.Var(count);
        previous = start;
    }
}

// budget: the records the cache file may still hold; this file's are taken from it.
bool GetTimes(Reader& r, RecordSeries& s, uint64_t& budget) {
    uint64_t total = 0, runs = 0;
    // The count is checked against the shared budget before reserving memory, so a damaged count
    // cannot ask for more than kMaxRecords across the whole file.
    if (!r.Var(total) || total > budget || !r.Var(runs) || runs > total)
        return false;
    budget -= total;
    s.times.reserve(static_cast<size_t>(total));
    int64_t start = 0;
    for (uint64_t k = 0; k < runs; ++k) {
        int64_t delta = 0;
        uint64_t count = 0;
        // Every run must hold at least one record and no more than the records still to come, so
        // the runs add up to at most total.
        if (!r.Signed(delta) || !r.Var(count) || count == 0 || count > total - s.times.size())
            return false;
        start = Wrapped(start, delta);
        for (uint64_t i = 0; i < count; ++i)
            s.times.push_back(Wrapped(start, WrappedTimes(i, s.recordInterval)));
    }
    return s.times.size() == total;
}

// The readings: sums of whole counts, so as differences from the previous reading (token 1 + the
// zig-zagged difference), runs of night records without one as token 0 and their number. Readings
// that are not whole counts are written as they are.
void PutSignal(Writer& w, const std::vector<double>& signal) {
    // NaN readings do not affect the choice; one reading that is fractional or at least 2^53
    // switches the whole signal to mode 1, raw doubles.
    bool whole = true;
    for (double v : signal)
        if (!std::isnan(v) && !(std::fabs(v) < kMaxWhole && v == std::floor(v)))
            whole = false;
    w.Var(whole ? 0 : 1);
    if (!whole) {
        for (double v : signal)
            w.Double(v);
        return;
    }
    // The difference carries across night runs, so the first reading after a night is stored
    // relative to the last reading before it.
    int64_t previous = 0;
    for (size_t i = 0; i < signal.size();) {
        if (std::isnan(signal[i])) {
            size_t j = i;
            while (j < signal.size() && std::isnan(signal[j]))
                ++j;
            w.Var(0);
            w.Var(j - i);
            i = j;
            continue;
        }
        const auto v = static_cast<int64_t>(signal[i]);
        // Token 0 is reserved for night runs, hence the +1: NaN, NaN, 5, 3 is written as 0, 2, 11,
        // 4.
        w.Var(Zig(v - previous) + 1);
        previous = v;
        ++i;
    }
}

// count is the number of record times already read, so the signal always has exactly one value per
// time.
bool GetSignal(Reader& r, size_t count, std::vector<double>& signal) {
    uint64_t mode = 0;
    if (!r.Var(mode) || mode > 1)
        return false;
    signal.reserve(count);
    if (mode == 1) {
        for (size_t i = 0; i < count; ++i) {
            double v = 0;
            if (!r.Double(v))
                return false;
            signal.push_back(v);
        }
        return true;
    }
    int64_t previous = 0;
    while (signal.size() < count) {
        uint64_t token = 0;
        if (!r.Var(token))
            return false;
        if (token == 0) {
            uint64_t nights = 0;
            // A night run must be non-empty and must not run past count, so a damaged file cannot
            // make the signal longer than its times.
            if (!r.Var(nights) || nights == 0 || nights > count - signal.size())
                return false;
            signal.insert(signal.end(), static_cast<size_t>(nights), std::nan(""));
            continue;
        }
        // Adding the difference wraps like the times do; for values PutSignal wrote it gives back
        // the exact whole count.
        previous = Wrapped(previous, Unzig(token - 1));
        signal.push_back(static_cast<double>(previous));
    }
    return true;
}

uint64_t Fnv1a(const uint8_t* p, size_t n) { return CacheChecksum(p, n); }

} // namespace

uint64_t CacheChecksum(const void* bytes, size_t n) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    // Each byte is xored into the hash, which is then multiplied by the prime: the 64-bit FNV-1a
    // hash.
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

bool StampFile(const std::string& path, FileStamp& out) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    out.size = static_cast<uint64_t>(st.st_size);
    // The modification time in nanoseconds, so a rewrite within the same second still changes the
    // stamp if the file system keeps sub-second times.
    out.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

bool CompletenessCache::Load(const std::string& path) {
    // Cleared first, so a missing or rejected file leaves an empty cache and every data file is
    // read again.
    files_.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    return Parse(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

bool CompletenessCache::Parse(const std::string& all) {
    files_.clear();
    const size_t magic = sizeof kMagic - 1;
    // The file must hold at least the header text and the 8-byte checksum; the checksum covers
    // every byte before it, header text included.
    if (all.size() < magic + 8 || all.compare(0, magic, kMagic) != 0)
        return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(all.data());
    uint64_t sum = 0;
    for (int i = 0; i < 8; ++i)
        sum |= static_cast<uint64_t>(bytes[all.size() - 8 + static_cast<size_t>(i)]) << (8 * i);
    if (sum != Fnv1a(bytes, all.size() - 8))
        return false;
    // The reader's end excludes the checksum and it starts just after the header text.
    Reader r{bytes, all.size() - 8, magic};
    uint64_t count = 0;
    if (!r.Var(count))
        return false;
    // One budget for all entries: kMaxRecords limits the records of the whole cache, not of each
    // file.
    uint64_t budget = kMaxRecords;
    std::map<std::string, Entry> files;
    for (uint64_t k = 0; k < count; ++k) {
        Entry e;
        uint64_t size = 0;
        uint8_t readings = 0;
        RecordSeries& s = e.series.series;
        if (!r.Str(e.series.name))
            return false;
        const size_t from = r.at;
        // The fields come in the order Bytes writes them, and the readings flag must be 0 or 1.
        if (!r.Var(size) || !r.Signed(e.stamp.modified) || !r.Byte(readings) || readings > 1 ||
            !r.Str(e.series.why) || !r.Signed(s.recordInterval) || !r.Signed(s.sunShift) ||
            !r.Double(s.longitudeEast) || !GetTimes(r, s, budget) || !GetSignal(r, s.times.size(), s.signal))
            return false;
        // Kept as it is: writing the cache again copies the files that were not read since.
        e.stored.assign(all, from, r.at - from);
        e.stamp.size = size;
        e.readings = readings == 1;
        const std::string name = e.series.name;
        // A name that appears twice makes the whole file rejected, not just the later entry.
        if (!files.emplace(name, std::move(e)).second)
            return false;
    }
    // Bytes left over before the checksum mean the count and the entries disagree, so the file is
    // rejected.
    if (r.at != r.n)
        return false;
    files_ = std::move(files);
    return true;
}

std::string CompletenessCache::Bytes() const {
    Writer w;
    w.out = kMagic;
    w.Var(files_.size());
    for (const auto& [name, e] : files_) {
        const RecordSeries& s = e.series.series;
        w.Str(name);
        // An entry loaded and not read again is copied from the bytes Parse kept, which are
        // exactly the fields that follow the name.
        if (!e.stored.empty()) {
            w.out += e.stored;
            continue;
        }
        w.Var(e.stamp.size);
        w.Signed(e.stamp.modified);
        w.out.push_back(e.readings ? 1 : 0);
        w.Str(e.series.why);
        w.Signed(s.recordInterval);
        w.Signed(s.sunShift);
        w.Double(s.longitudeEast);
        PutTimes(w, s);
        PutSignal(w, s.signal);
    }
    // The checksum is appended low byte first, the order Parse reads it in.
    const uint64_t sum = Fnv1a(reinterpret_cast<const uint8_t*>(w.out.data()), w.out.size());
    for (int i = 0; i < 8; ++i)
        w.out.push_back(static_cast<char>(sum >> (8 * i)));
    return std::move(w.out);
}

bool CompletenessCache::Save(const std::string& path) const {
    const std::string bytes = Bytes();
    // Written aside and renamed: a reader never sees half a cache, and two writers (two desktops on
    // one profile folder) never write into one file.
    static std::atomic<unsigned> writes{0};
    // The process id and a per-process counter make each temporary name distinct, across processes
    // and across saves within one process.
    const std::string part =
        path + "." + std::to_string(::getpid()) + "-" + std::to_string(++writes) + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            out.close();
            ::unlink(part.c_str());
            return false;
        }
    }
    std::error_code ec;
    // The rename replaces any earlier cache at path in one step; the result is only whether it
    // succeeded.
    fs::rename(part, path, ec);
    return !ec;
}

CompletenessCache::Update CompletenessCache::Refresh(const std::string& dir, const CompletenessOptions& o,
                                                     const std::atomic<bool>* cancel,
                                                     const std::function<void(int, int)>& progress) {
    Update u;
    std::set<std::string> present;
    std::vector<std::pair<std::string, FileStamp>> toRead; // path, stamp
    for (const std::string& path : DataFilesOf(dir, o.changedSince)) {
        std::string name = fs::path(path).filename().string();
        FileStamp stamp;
        const bool stamped = StampFile(path, stamp);
        const auto it = files_.find(name);
        // An entry is kept only if the file could be stamped, its size and modification time
        // match, and it was read with readings or readings are not needed now. An entry read
        // without readings is read again once the clock is checked.
        if (stamped && it != files_.end() && it->second.stamp == stamp &&
            (it->second.readings || !o.checkClock))
            ++u.kept;
        else
            toRead.push_back({path, stamp});
        present.insert(std::move(name));
    }
    // Entries whose names DataFilesOf did not list this time are erased and counted as dropped.
    for (auto it = files_.begin(); it != files_.end();) {
        if (present.count(it->first)) {
            ++it;
            continue;
        }
        it = files_.erase(it);
        ++u.dropped;
    }
    const int total = static_cast<int>(toRead.size());
    // Cancellation is checked before each read; files read before it stay in the cache, so a later
    // save keeps that work.
    for (int i = 0; i < total; ++i) {
        if (cancel && *cancel) {
            u.cancelled = true;
            break;
        }
        const auto& [path, stamp] = toRead[static_cast<size_t>(i)];
        Entry e;
        e.stamp = stamp;
        // Records whether this entry's series holds readings, which decides at the next Refresh
        // whether it can serve a clock check.
        e.readings = o.checkClock;
        e.series.name = fs::path(path).filename().string();
        e.series.why = ReadDataFileSeries(path, e.series.series, o.checkClock);
        files_[e.series.name] = std::move(e);
        ++u.read;
        if (progress)
            progress(i + 1, total);
    }
    return u;
}

CompletenessResult CompletenessCache::Analyse(const std::string& dir, const CompletenessOptions& o) const {
    std::error_code ec;
    // Checked here because CombineFileSeries takes the folder for its profile.ini while the
    // entries come from the cache.
    if (!fs::is_directory(dir, ec)) {
        CompletenessResult r;
        r.error = dir + " is not a folder";
        return r;
    }
    std::vector<const FileSeries*> files;
    files.reserve(files_.size());
    for (const auto& [name, e] : files_)
        files.push_back(&e.series);
    return CombineFileSeries(dir, files, o);
}

CompletenessResult AnalyseCompletenessCached(const std::string& dir, const CompletenessOptions& o,
                                             const std::string& cachePath, const std::atomic<bool>* cancel,
                                             const std::function<void(int, int)>& progress,
                                             CompletenessCache::Update* update) {
    CompletenessCache cache;
    const bool loaded = cache.Load(cachePath);
    const CompletenessCache::Update u = cache.Refresh(dir, o, cancel, progress);
    if (update)
        *update = u;
    // The cache is saved when it could not be loaded or its entries changed, including after a
    // cancelled refresh; whether the save failed is not checked.
    if (!loaded || u.read > 0 || u.dropped > 0)
        cache.Save(cachePath);
    // A cancelled refresh gives no analysis, only the error text, because some changed files were
    // not read.
    if (u.cancelled) {
        CompletenessResult r;
        r.error = "cancelled";
        return r;
    }
    return cache.Analyse(dir, o);
}

} // namespace lumlog
