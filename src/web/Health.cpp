/*
 * Gathers what the web site shows about a published profile's health: its data files with their
 * record spans, its jobs' last results, a staleness threshold, yesterday's completeness, the
 * calibration trend and the latest clear-sky aerosol optical depth near 500 nm. Record series are
 * read under the per-folder mutex and the folder's lock file. They are cached by path with a stamp
 * of size, modification time and inode, so an unchanged file is parsed once, and ComputeHealth
 * drops the entries of files it no longer lists. HealthSignature hashes the same stamps so callers
 * can tell whether anything shown may have changed.
 */
#include "web/Health.h"

#include "base/DateTime.h"
#include "base/FileLock.h"
#include "base/Sha256.h"
#include "base/Text.h"
#include "engine/Aerosol.h"
#include "engine/CalibrationTrend.h"
#include "engine/Completeness.h"
#include "engine/LangleyHistory.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace lumlog::web {
namespace {

namespace fs = std::filesystem;

// Seconds from day 0 00:00 UTC (the day numbers' origin) to 1970-01-01.
int64_t UnixOffset() {
    // Computed once, on first call; subtracting it turns the series' day-number seconds into
    // time_t values.
    static const int64_t offset = int64_t{DayNumber(1, 1, 1970)} * kSecondsPerDay;
    return offset;
}

// The series of a data file, kept while the file stays the same (name, size, time, inode).
struct SeriesEntry {
    // FileStamp of the file when it was read; a different stamp makes SeriesOf read the file
    // again.
    std::string stamp;
    RecordSeries series;
    // Empty when the file was read and parsed; a failure is cached too, so a broken file is not
    // re-read until its stamp changes.
    std::string error;
};
// Guards g_series, which every profile's health computation shares.
std::mutex g_seriesMutex;
std::map<std::string, SeriesEntry> g_series; // by path

// Size, modification time to the nanosecond and inode, as in "2048:100.250:7": a rewrite within
// the same second, or a file replaced by another of the same size, still changes the stamp.
std::string FileStamp(const struct stat& st) {
    return std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ino);
}

// The series of path (read under the data lock when it is not known yet).
SeriesEntry SeriesOf(const std::string& folder, const std::string& path, const struct stat& st) {
    // The cache lock is released while the file is read, so other lookups are not held up. Two
    // callers may then read the same file at once, and the later store wins with the same stamp. A
    // copy is returned, never a reference into the map.
    const std::string stamp = FileStamp(st);
    {
        std::lock_guard<std::mutex> lock(g_seriesMutex);
        auto at = g_series.find(path);
        if (at != g_series.end() && at->second.stamp == stamp)
            return at->second;
    }
    SeriesEntry e;
    e.stamp = stamp;
    std::vector<uint8_t> bytes;
    e.error = ReadDataFileLocked(folder, path, bytes);
    if (e.error.empty())
        e.error = ReadRecordSeries(fs::path(path).filename().string(), bytes, e.series, false);
    std::lock_guard<std::mutex> lock(g_seriesMutex);
    g_series[path] = e;
    return e;
}

// The Attendant's job log: its time and whether the job ended in a fatal error.
JobState ReadJob(const JobInfo& job) {
    // Without a regular log file the state keeps hasLog false; otherwise the log's modification
    // time is the job's time.
    JobState s;
    s.name = job.name;
    s.enabled = job.enabled;
    struct stat st {};
    if (job.logPath.empty() || ::stat(job.logPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return s;
    std::ifstream in(job.logPath, std::ios::binary);
    if (!in)
        return s;
    s.hasLog = true;
    s.when = st.st_mtime;
    s.result = "completed";
    std::string line;
    while (std::getline(in, line)) {
        // Logs with CRLF line ends would otherwise carry the carriage return into the result.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Every line is scanned, so the last fatal line in the log gives the result; the break
        // only stops checking the second mark.
        for (const char* mark : {"General Fatal Error: ", "Fatal Error: "}) {
            const size_t at = line.find(mark);
            if (at != std::string::npos) {
                s.failed = true;
                s.result = PrintableText(line.substr(at + std::strlen(mark)));
                break;
            }
        }
    }
    return s;
}

// The optical depths drawn on the profile page: per time bin (ten minutes, or a four-hundredth
// of the span when that is longer: about two pixel columns of the chart) the median of the clear
// rows and, apart, the median of the flagged ones, so that a week is a few hundred marks per
// channel instead of one per record.
AodResult BinnedAod(const AodResult& r, double& binMinutes) {
    // Channels, low-sun limit and options are copied as they are; only the rows are binned.
    AodResult out;
    out.channels = r.channels;
    out.lowSun = r.lowSun;
    out.options = r.options;
    // The chart's legend adds the wavelength: a name that already holds it is not repeated.
    for (AodChannel& c : out.channels)
        if (c.name.find(std::to_string(static_cast<int>(std::lround(c.micrometres * 1000)))) !=
            std::string::npos)
            c.name.clear();
    binMinutes = 10;
    if (r.rows.empty())
        return out;
    const double t0 = r.rows.front().sunTime;
    const double span = r.rows.back().sunTime - t0;
    // One four-hundredth of the span, rounded up to whole minutes and at least 10: a 7-day span
    // gives 7 * 1440 / 400 = 25.2, so 26 minutes, and a 1-day span gives 10.
    binMinutes = std::max(10.0, std::ceil(span * 1440 / 400));
    const double bin = binMinutes / 1440;
    const auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    // Groups consecutive rows with the same bin index, which relies on the rows being in time
    // order.
    for (size_t i = 0; i < r.rows.size();) {
        const int64_t index = static_cast<int64_t>(std::floor((r.rows[i].sunTime - t0) / bin));
        size_t end = i;
        while (end < r.rows.size() &&
               static_cast<int64_t>(std::floor((r.rows[end].sunTime - t0) / bin)) == index)
            ++end;
        for (const bool clear : {true, false}) {
            std::vector<const AodRow*> group;
            for (size_t k = i; k < end; ++k)
                if ((r.rows[k].flag == AodFlag::Clear) == clear)
                    group.push_back(&r.rows[k]);
            if (group.empty())
                continue;
            // The group's middle row supplies the other fields; its time and depths are then
            // replaced by medians.
            AodRow row = *group[group.size() / 2];
            std::vector<double> times;
            for (const AodRow* g : group)
                times.push_back(g->sunTime);
            row.sunTime = median(times);
            for (size_t c = 0; c < row.aerosol.size(); ++c) {
                std::vector<double> values;
                for (const AodRow* g : group)
                    if (c < g->aerosol.size() && std::isfinite(g->aerosol[c]))
                        values.push_back(g->aerosol[c]);
                // Non-finite depths are left out of the median, and a channel with none gives NaN.
                row.aerosol[c] = values.empty() ? std::nan("") : median(values);
            }
            out.rows.push_back(std::move(row));
        }
        i = end;
    }
    // The chart's time axis spans the records' first to last time.
    out.rows.front().sunTime = r.rows.front().sunTime;
    out.rows.back().sunTime = std::max(out.rows.back().sunTime, r.rows.back().sunTime);
    return out;
}

} // namespace

bool IsDataFileName(const std::string& name) {
    // Hidden names are never data files; the extension test ignores case, so "a.XMD" is accepted.
    if (name.empty() || name[0] == '.')
        return false;
    const std::string lower = Lower(name);
    return name.size() > 4 && (EndsWith(lower, ".xmd") || EndsWith(lower, ".mtm"));
}

std::mutex& DataLockMutex(const std::string& folder) {
    static std::mutex guard;
    // One mutex per folder string, made on first use and kept for the life of the process, so the
    // returned reference stays valid. Folders are compared as strings: two spellings of one folder
    // get two mutexes.
    static std::map<std::string, std::unique_ptr<std::mutex>> mutexes;
    std::lock_guard<std::mutex> lock(guard);
    auto& m = mutexes[folder];
    if (!m)
        m = std::make_unique<std::mutex>();
    return *m;
}

std::string ReadDataFileLocked(const std::string& folder, const std::string& path,
                               std::vector<uint8_t>& bytes) {
    bytes.clear();
    // The in-process mutex is taken first, then the lock file that other programs use; both stay
    // held until the function returns.
    std::lock_guard<std::mutex> one(DataLockMutex(folder));
    KFileLock lock;
    try {
        // Acquire failing with no open error means another holder has the lock. When the lock file
        // cannot be opened, the file is read unlocked.
        if (!lock.Acquire(folder + "/lockDATA.lock") && lock.OpenError() == 0)
            return "the data folder is locked by another program";
    } catch (const std::exception&) {
        // A folder whose lock file cannot be made (read-only for this program) is read unlocked.
    }
    // O_NOFOLLOW refuses a symbolic link as the last component of the path.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::strerror(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return "not a regular file";
    }
    // Sized from fstat of the opened descriptor. A file that shrinks while it is read ends the
    // loop early, and the bytes are cut to what was read; EINTR is retried.
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    // An empty message means success.
    return {};
}

// Callers pass the extension in lower case, since it is compared with the lower-cased name, and
// the name must be longer than the extension. Errors while listing end the listing silently.
std::string FirstFileWithExtension(const std::string& folder, const std::string& extension) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (!it->is_regular_file(fec))
            continue;
        const std::string name = it->path().filename().string();
        const std::string lower = Lower(name);
        if (lower.size() > extension.size() && EndsWith(lower, extension))
            names.push_back(name);
    }
    // Case-insensitive order, ties broken by byte order, so of "A.sol" and "a.sol" the result is
    // "A.sol".
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string la = Lower(a), lb = Lower(b);
        return la != lb ? la < lb : a < b;
    });
    return names.empty() ? std::string() : folder + "/" + names.front();
}

// Covers every regular file of the folder, not only data files, and each job log's stamp ("-" when
// the log is absent). Items are sorted, so directory order does not change the hash. "(no folder)"
// tells a folder that cannot be listed apart from an empty one.
std::string HealthSignature(const PublishedProfile& profile) {
    std::vector<std::string> items;
    std::error_code ec;
    for (fs::directory_iterator it(profile.dir, ec), end; !ec && it != end; it.increment(ec)) {
        // Lock files change whenever a program (this one too) takes them: they say nothing of the
        // data.
        if (EndsWith(Lower(it->path().filename().string()), ".lock"))
            continue;
        struct stat st {};
        if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        items.push_back(it->path().filename().string() + "=" + FileStamp(st));
    }
    if (ec)
        items.push_back("(no folder)");
    for (const JobInfo& job : profile.jobs) {
        struct stat st {};
        items.push_back(job.name + "=" + (::stat(job.logPath.c_str(), &st) == 0 ? FileStamp(st) : "-"));
    }
    std::sort(items.begin(), items.end());
    std::string all;
    for (const std::string& i : items)
        all += i + "\n";
    return Sha256Hex(all);
}

std::string UtcText(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M UTC", &tm);
    return buf;
}

// Two units at most, truncated: 5000 s gives "1 h 23 min", 90000 s gives "1 d 1 h"; negative ages
// read as 0 s.
std::string AgeText(int64_t s) {
    if (s < 0)
        s = 0;
    if (s < 60)
        return std::to_string(s) + " s";
    if (s < 3600)
        return std::to_string(s / 60) + " min";
    if (s < 86400)
        return std::to_string(s / 3600) + " h " + std::to_string(s % 3600 / 60) + " min";
    return std::to_string(s / 86400) + " d " + std::to_string(s % 86400 / 3600) + " h";
}

// withEngine has to run the function it is given before it returns, since aod is captured by
// reference and read right after. A missing folder returns with only folderFound false set.
ProfileHealth
ComputeHealth(const PublishedProfile& profile, std::time_t now,
              const std::function<void(const std::string& folder, std::function<void()>)>& withEngine) {
    ProfileHealth h;
    std::error_code ec;
    if (!fs::is_directory(profile.dir, ec)) {
        h.folderFound = false;
        return h;
    }
    std::vector<RecordSeries> series;
    std::set<std::string> seen;
    std::map<int64_t, int> intervals;
    for (fs::directory_iterator it(profile.dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!IsDataFileName(name))
            continue;
        struct stat st {};
        // A link is listed only when it stays inside the folder (the files route checks it too).
        if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            RealPathInside(it->path().string(), profile.dir).empty())
            continue;
        DataFileInfo f;
        f.name = name;
        f.dayFile = EndsWith(Lower(name), ".mtm");
        f.size = static_cast<uint64_t>(st.st_size);
        f.modified = st.st_mtime;
        const SeriesEntry s = SeriesOf(profile.dir, it->path().string(), st);
        seen.insert(it->path().string());
        f.error = s.error;
        // A file whose series failed or is empty is still listed with its error, but adds nothing
        // to the counts, the newest record or completeness.
        if (s.error.empty() && !s.series.times.empty()) {
            f.records = static_cast<int64_t>(s.series.times.size());
            f.first = static_cast<std::time_t>(s.series.times.front() - UnixOffset());
            f.last = static_cast<std::time_t>(s.series.times.back() - UnixOffset());
            ++intervals[s.series.recordInterval];
            h.newestRecord = std::max(h.newestRecord, f.last);
            series.push_back(s.series);
        }
        // Newest by modification time; on equal times the file listed earlier stays.
        if (f.modified > h.newestTime || h.newest.empty()) {
            h.newest = f.name;
            h.newestTime = f.modified;
        }
        h.files.push_back(std::move(f));
    }
    {
        // The series of files that are gone are not kept.
        std::lock_guard<std::mutex> lock(g_seriesMutex);
        const std::string prefix = profile.dir + "/";
        // All keys that begin with prefix follow lower_bound(prefix) in a row, so the scan stops
        // at the first key without it; entries for paths not seen this time are erased.
        for (auto at = g_series.lower_bound(prefix); at != g_series.end() && at->first.rfind(prefix, 0) == 0;)
            at = seen.count(at->first) ? std::next(at) : g_series.erase(at);
    }
    std::sort(h.files.begin(), h.files.end(),
              [](const DataFileInfo& a, const DataFileInfo& b) { return a.name < b.name; });

    // Staleness: no new data for twice the shortest repeat of the logger's enabled jobs and an
    // hour more (a download that failed once is not yet stale); without such a job, two days.
    int64_t shortest = 0;
    for (const JobInfo& j : profile.jobs)
        if (j.enabled && j.repeatSeconds > 0 && (shortest == 0 || j.repeatSeconds < shortest))
            shortest = j.repeatSeconds;
    // A job repeating every hour gives 2 * 3600 + 3600 = 10800 s.
    h.staleAfter = shortest > 0 ? 2 * shortest + 3600 : 2 * 86400;

    for (const JobInfo& j : profile.jobs)
        h.jobs.push_back(ReadJob(j));

    h.solFile = FirstFileWithExtension(profile.dir, ".sol");
    h.calFile = FirstFileWithExtension(profile.dir, ".cal");
    const std::string title = PrintableText(profile.profile);

    CompletenessResult completeness;
    if (!series.empty()) {
        // The interval used by most files; on equal counts the smallest one wins, since the map is
        // ordered and max_element keeps the first maximum.
        const int64_t interval = std::max_element(intervals.begin(), intervals.end(), [](auto& a, auto& b) {
                                     return a.second < b.second;
                                 })->first;
        CompletenessOptions o;
        o.checkClock = false;
        completeness = AnalyseSeries(series, interval, o);
        // The UTC day number of now, less one.
        const int32_t yesterday =
            static_cast<int32_t>((static_cast<int64_t>(now) + UnixOffset()) / 86400 - 1);
        for (const DayCompleteness& d : completeness.days)
            if (d.day == yesterday) {
                h.hasYesterday = true;
                h.yesterdayShare = d.Share();
                h.yesterdayPresent = d.present;
                h.yesterdayExpected = d.expected;
            }
        h.completenessSvg = CompletenessSvg(completeness, "Completeness of " + title);
    }

    // The calibration trend and the optical depth need the profile's Langley history; the web
    // site reads it as it is and never makes one (it writes nothing into a profile folder).
    const std::string historyPath = profile.dir + "/" + kLangleyHistoryName;
    if (fs::is_regular_file(historyPath, ec)) {
        std::vector<LangleyPoint> lines;
        // The history's reader returns an empty message on success. The trend is given the days
        // with data, which are none when no series was read.
        if (ReadLangleyHistory(historyPath, lines).empty() && !lines.empty()) {
            const std::vector<int32_t> days = DaysWithData(completeness);
            const TrendOptions options = ReadTrendOptions(profile.dir);
            const TrendResult r =
                AnalyseTrend(lines, options, {days.begin(), days.end()}, ChannelNamesOf(profile.dir));
            h.hasTrend = true;
            h.trendFindings = r.findings;
            h.trendSvg = TrendSvg(r, options, "Calibration trend of " + title);
        }
        // The optical depth needs the newest data file and a .sol file, and is computed inside
        // withEngine because the engine runs one operation at a time.
        if (!h.newest.empty() && !h.solFile.empty()) {
            ProfileAod aod;
            const std::string data = profile.dir + "/" + h.newest;
            withEngine(profile.dir, [&] {
                aod = ProfileAerosolDepth(profile.dir, data, h.solFile, profile.altitudeMetres);
            });
            if (aod.error.empty()) {
                // Picks the channel closest to 0.5 micrometres within 0.03, the earlier one on a
                // tie: of 0.496 and 0.52, 0.496 wins, and 0.46 is never chosen.
                int best = -1;
                for (size_t c = 0; c < aod.result.channels.size(); ++c) {
                    const double d = std::fabs(aod.result.channels[c].micrometres - 0.5);
                    if (d <= 0.03 &&
                        (best < 0 ||
                         d < std::fabs(aod.result.channels[static_cast<size_t>(best)].micrometres - 0.5)))
                        best = static_cast<int>(c);
                }
                if (best >= 0) {
                    // Scans from the last row back for the newest clear row with a finite depth.
                    for (auto row = aod.result.rows.rbegin(); row != aod.result.rows.rend(); ++row) {
                        const double v = row->aerosol[static_cast<size_t>(best)];
                        if (row->flag == AodFlag::Clear && std::isfinite(v)) {
                            h.hasAod = true;
                            h.aod500 = v;
                            h.aodWavelength = aod.result.channels[static_cast<size_t>(best)].micrometres;
                            h.aodTime = static_cast<std::time_t>(int64_t{row->day} * 86400 + row->second -
                                                                 UnixOffset());
                            break;
                        }
                    }
                    if (!h.hasAod)
                        h.aodNote = "no clear-sky reading in " + h.newest;
                } else {
                    h.aodNote = "no channel near 500 nm";
                }
                // The chart uses every row, even when no channel is near 500 nm.
                if (!aod.result.rows.empty()) {
                    double minutes = 10;
                    const AodResult binned = BinnedAod(aod.result, minutes);
                    h.aodSvg = AodSvg(binned, "Aerosol optical depth of " + PrintableText(h.newest));
                    h.aodBinMinutes = static_cast<int>(minutes);
                }
            } else {
                h.aodNote = aod.error;
            }
        }
    }
    return h;
}

} // namespace lumlog::web
