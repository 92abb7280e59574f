/*
 * Turns Langley report text into per-half-day regression points and keeps them in a CSV history
 * file inside a profile folder. Report lines are tokenised, range-checked and stamped with the
 * report's file name, and history lines are read back from the same twelve-field layout that
 * HistoryLine writes. Each point is identified by its day, half and channel (Key), and the key is
 * mapped to the point's formatted figures. That map decides whether a point is a duplicate or must
 * be appended. The public updates first check the folder, then take the folder's lock file,
 * rebuild a missing history from the folder's .lan files, and only then read, merge and append.
 */
#include "engine/LangleyHistory.h"

#include "base/BlockIO.h"
#include "base/DateTime.h"
#include "base/FileLock.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <tuple>

namespace lumlog {

// The first line of every history; ReadLangleyHistory skips it only when it is the file's first
// line and matches exactly, and its twelve names match the twelve fields HistoryRow requires.
const char* const kLangleyHistoryHeading =
    "day,date,half,channel,available,used,tau,v0,sigma,distance,v0r2,report";

namespace {

namespace fs = std::filesystem;

// The size is checked after each 64 KiB chunk, so the text may exceed the cap by up to one chunk
// before the read fails.
constexpr int64_t kMaxReportBytes = 64 * 1024 * 1024;

// Runs of delimiters never yield empty tokens: "1,,2" with commaToo gives two tokens, which is why
// ReportLine can tell layouts apart by count alone.
std::vector<std::string> Tokens(const std::string& line, bool commaToo) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == '\t' || c == ' ' || (commaToo && c == ',')) {
            if (!cur.empty())
                out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

bool ToInt(const std::string& s, long& v) {
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtol(s.c_str(), &end, 10);
    // errno catches out-of-range values, and *end == 0 rejects trailing text such as "12x".
    return errno == 0 && *end == 0;
}

bool ToDouble(const std::string& s, double& v) {
    if (s.empty())
        return false;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    // Infinite or NaN results are refused, including text that overflows to infinity.
    return *end == 0 && std::isfinite(v);
}

// The eight figures after the day and half: offset, N, n, tau, V0, sigma, distance, V0 r^2.
bool Figures(const std::vector<std::string>& t, size_t from, LangleyPoint& p) {
    long channel = 0, available = 0, used = 0;
    // Requires exactly eight tokens from `from`; on a failed double the earlier doubles of p have
    // already been overwritten, while the integer fields are set only on success.
    if (t.size() != from + 8 || !ToInt(t[from], channel) || !ToInt(t[from + 1], available) ||
        !ToInt(t[from + 2], used))
        return false;
    if (channel < -64 || channel > 64 || available < 0 || available > 100000 || used < 0 || used > available)
        return false;
    double* targets[] = {&p.tau, &p.v0, &p.sigma, &p.distance, &p.v0r2};
    for (size_t i = 0; i < 5; ++i)
        if (!ToDouble(t[from + 3 + i], *targets[i]))
            return false;
    p.channel = static_cast<int>(channel);
    p.available = static_cast<int>(available);
    p.used = static_cast<int>(used);
    return true;
}

bool ValidDay(long day) { return day >= 1 && day <= 200000; }

bool ReportLine(const std::string& line, LangleyPoint& p) {
    const std::vector<std::string> t = Tokens(line, true);
    // Nine tokens: "45443.75" splits into day 45443 and the afternoon half; any other fraction
    // text, even ".250", is rejected.
    if (t.size() == 9) { // "45443.25" in one field
        const size_t dot = t[0].find('.');
        long day = 0;
        if (dot == std::string::npos || !ToInt(t[0].substr(0, dot), day) || !ValidDay(day))
            return false;
        const std::string frac = t[0].substr(dot);
        if (frac != ".25" && frac != ".75")
            return false;
        p.day = static_cast<int32_t>(day);
        p.afternoon = frac == ".75";
        return Figures(t, 1, p);
    }
    // Ten tokens: day and fraction apart, where the fraction must be exactly "0.25" or "0.75".
    if (t.size() == 10) { // day and "0.25" in two fields
        long day = 0;
        if (!ToInt(t[0], day) || !ValidDay(day) || (t[1] != "0.25" && t[1] != "0.75"))
            return false;
        p.day = static_cast<int32_t>(day);
        p.afternoon = t[1] == "0.75";
        return Figures(t, 2, p);
    }
    return false;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        // CR and LF each end a line, so CR LF yields an empty line in between; callers drop such
        // lines as blank.
        if (c == '\r' || c == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

bool Blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

std::string CsvField(const std::string& s) {
    // Only names holding a comma, quote, CR or LF are quoted. Quotes are doubled and line breaks
    // dropped so that a point stays on one line: a"b,c becomes "a""b,c".
    if (s.find_first_of(",\"\r\n") == std::string::npos)
        return s;
    std::string o = "\"";
    for (char c : s) {
        if (c == '"')
            o += '"';
        if (c != '\r' && c != '\n')
            o += c;
    }
    return o + "\"";
}

// Splits a history line; a quoted last field may hold commas.
std::vector<std::string> CsvFields(const std::string& line) {
    // Undoes CsvField: doubled quotes inside quotes become one quote, and the field after the last
    // comma is always pushed, so "a," gives two fields.
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                cur += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cur += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

bool HistoryRow(const std::string& line, LangleyPoint& p) {
    const std::vector<std::string> f = CsvFields(line);
    long day = 0;
    // The date field f[1] is not read; the day number alone sets the date.
    if (f.size() != 12 || !ToInt(f[0], day) || !ValidDay(day) || (f[2] != "am" && f[2] != "pm"))
        return false;
    p.day = static_cast<int32_t>(day);
    p.afternoon = f[2] == "pm";
    std::vector<std::string> figures(f.begin() + 3, f.begin() + 11);
    if (!Figures(figures, 0, p))
        return false;
    p.report = f[11];
    return true;
}

std::string Number(double v) {
    char buf[48];
    // Four decimals: fits that differ only beyond the fourth decimal format identically and so
    // count as the same regression.
    std::snprintf(buf, sizeof buf, "%.4f", v);
    return buf;
}

// The figures of a line without the report's name: equal texts are the same regression.
std::string FiguresText(const LangleyPoint& p) {
    // The text after the last comma, normally the report name, is left out, so the same fit from
    // two report files compares equal.
    const std::string line = HistoryLine(p);
    return line.substr(0, line.rfind(','));
}

using Key = std::tuple<int32_t, bool, int>;
// Tuple order sorts by day, then morning (false) before afternoon, then channel; EffectiveHistory
// relies on this order.
Key KeyOf(const LangleyPoint& p) { return {p.day, p.afternoon, p.channel}; }

bool ReadText(const std::string& path, std::string& text, std::string& why) {
    std::FILE* f = OpenRegularInput(path, &why);
    if (!f)
        return false;
    text.clear();
    char buf[65536];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
        if (static_cast<int64_t>(text.size()) > kMaxReportBytes) {
            std::fclose(f);
            why = path + " is larger than " + std::to_string(kMaxReportBytes / (1024 * 1024)) + " MB";
            return false;
        }
    }
    // ferror separates a read failure from the normal end of the file that ends the loop.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        why = "cannot read " + path;
    return !failed;
}

std::string HistoryPath(const std::string& dir) { return (fs::path(dir) / kLangleyHistoryName).string(); }

// The reports of the folder, oldest first (equal times by name).
std::vector<fs::path> FolderReports(const std::string& dir) {
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    std::error_code ec;
    // With the error_code overload a folder that cannot be listed yields no reports instead of
    // throwing.
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::string ext = e.path().extension().string();
        // The extension is compared case-insensitively, so ".LAN" counts as well.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        std::error_code ec2;
        if (ext == ".lan" && e.is_regular_file(ec2))
            found.emplace_back(e.last_write_time(ec2), e.path());
    }
    // Pairs sort by modification time, then by path, so equal times fall back to name order.
    std::sort(found.begin(), found.end());
    std::vector<fs::path> out;
    for (auto& f : found)
        out.push_back(f.second);
    return out;
}

// Adds the points of one report to lines/known, counting them in u.
void Merge(const std::vector<LangleyPoint>& points, std::map<Key, std::string>& known,
           std::vector<LangleyPoint>& fresh, HistoryUpdate& u) {
    for (const LangleyPoint& p : points) {
        const std::string figures = FiguresText(p);
        auto it = known.find(KeyOf(p));
        // A key that is already known but has different figures is not a duplicate: it replaces
        // the known figures and is appended, so the later line wins in EffectiveHistory.
        if (it != known.end() && it->second == figures) {
            ++u.duplicates;
            continue;
        }
        known[KeyOf(p)] = figures;
        fresh.push_back(p);
        ++u.added;
    }
}

bool ReadReport(const fs::path& path, std::vector<LangleyPoint>& points, HistoryUpdate& u) {
    std::string text, why;
    if (!ReadText(path.string(), text, why)) {
        u.notes.push_back(why);
        return false;
    }
    ParsedReport r = ParseLangleyReport(text, path.filename().string());
    if (r.skipped > 0)
        u.notes.push_back(path.filename().string() + ": " + std::to_string(r.skipped) +
                          " line(s) that are no Langley report lines were skipped, the first: \"" +
                          r.firstSkipped.substr(0, 60) + "\"");
    points = std::move(r.points);
    // Only reports that were read successfully are counted; a failed read leaves only its note.
    ++u.reports;
    return true;
}

std::string Joined(const std::vector<LangleyPoint>& points) {
    std::string out;
    for (const LangleyPoint& p : points)
        out += HistoryLine(p) + "\n";
    return out;
}

// Rebuilds the missing history of dir from its reports (the lock held). Without reports the file is
// written only when asked (a report outside the folder is about to be appended).
void Rebuild(const std::string& dir, HistoryUpdate& u, bool writeEmpty) {
    // Set even when nothing is written.
    u.rebuilt = true;
    std::map<Key, std::string> known;
    std::vector<LangleyPoint> fresh;
    for (const fs::path& report : FolderReports(dir)) {
        std::vector<LangleyPoint> points;
        if (ReadReport(report, points, u))
            Merge(points, known, fresh, u);
    }
    // No file is created, so the next EnsureLangleyHistory call tries the rebuild again.
    if (u.reports == 0 && !writeEmpty)
        return;
    const std::string text = std::string(kLangleyHistoryHeading) + "\n" + Joined(fresh);
    if (WriteBlockFile(HistoryPath(dir), text.data(), static_cast<int32_t>(text.size())) != 0)
        u.error = "cannot write " + HistoryPath(dir);
}

// Appends text to the file. A last line without its end is what an interrupted append left: it is
// cut off first, so that it neither joins the new line nor stays inside the file as a damaged one.
std::string Append(const std::string& path, const std::string& text) {
    std::string existing, why;
    if (!ReadText(path, existing, why))
        return why;
    std::string out = text;
    if (!existing.empty() && existing.back() != '\n') {
        // Example: "H\n1,...\n2,.." keeps everything up to the last '\n' and drops the partial
        // "2,..".
        const size_t lineEnd = existing.rfind('\n');
        const size_t keep = lineEnd == std::string::npos ? 0 : lineEnd + 1;
        std::error_code ec;
        fs::resize_file(path, keep, ec);
        if (ec)
            return "cannot repair " + path + ": " + ec.message();
        // The whole file was one unterminated line (possibly the heading itself), so it is now
        // empty and needs the heading again.
        if (keep == 0)
            out = std::string(kLangleyHistoryHeading) + "\n" + out;
    }
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f)
        return "cannot open " + path + ": " + std::strerror(errno);
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    const bool closed = std::fclose(f) == 0;
    return ok && closed ? std::string() : "cannot write " + path;
}

struct HistoryLock {
    KFileLock lock;
    std::string error;
    explicit HistoryLock(const std::string& dir) {
        // The lock is taken on a separate file, not on the history itself, and it is held for as
        // long as the object exists.
        const std::string path = (fs::path(dir) / "langley-history.lock").string();
        try {
            if (!lock.Acquire(path))
                error = lock.OpenError() != 0
                            ? "cannot create " + path + ": " + std::strerror(lock.OpenError())
                            : "the Langley history of " + dir + " is in use by another program";
        } catch (const std::exception& e) {
            // Exceptions from acquiring the lock become the error text instead of propagating.
            error = e.what();
        }
    }
};

std::string CheckFolder(const std::string& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        return dir + " is not a folder";
    return {};
}

} // namespace

std::string HistoryLine(const LangleyPoint& p) {
    // The date column is derived from the day number and is only informational, since HistoryRow
    // ignores it.
    const CalendarDate d = DateOfDayNumber(p.day);
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", d.year, d.month, d.day);
    return std::to_string(p.day) + "," + date + "," + (p.afternoon ? "pm" : "am") + "," +
           std::to_string(p.channel) + "," + std::to_string(p.available) + "," + std::to_string(p.used) +
           "," + Number(p.tau) + "," + Number(p.v0) + "," + Number(p.sigma) + "," + Number(p.distance) + "," +
           Number(p.v0r2) + "," + CsvField(p.report);
}

ParsedReport ParseLangleyReport(const std::string& text, const std::string& reportName) {
    ParsedReport r;
    for (const std::string& line : Lines(text)) {
        if (Blank(line))
            continue;
        LangleyPoint p;
        if (ReportLine(line, p)) {
            p.report = reportName;
            r.points.push_back(p);
        } else if (r.skipped++ == 0) {
            r.firstSkipped = line;
        }
    }
    return r;
}

std::string ReadLangleyHistory(const std::string& path, std::vector<LangleyPoint>& points) {
    points.clear();
    std::error_code ec;
    // A missing file is an empty history, not an error.
    if (!fs::exists(path, ec))
        return {};
    std::string text, why;
    if (!ReadText(path, text, why))
        return why;
    const std::vector<std::string> lines = Lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (Blank(lines[i]) || (i == 0 && lines[i] == kLangleyHistoryHeading))
            continue;
        LangleyPoint p;
        // A last line without its end is an append that was cut short: it is left out.
        if (!HistoryRow(lines[i], p)) {
            // This is tolerated only for the final line when the text lacks a trailing '\n'. Any
            // other bad line aborts the read, leaving points with the lines before it.
            if (i + 1 == lines.size() && !text.empty() && text.back() != '\n')
                continue;
            return path + " line " + std::to_string(i + 1) + " is no Langley history line: \"" +
                   lines[i].substr(0, 60) + "\"";
        }
        points.push_back(p);
    }
    return {};
}

std::vector<LangleyPoint> EffectiveHistory(const std::vector<LangleyPoint>& lines) {
    std::map<Key, LangleyPoint> last;
    for (const LangleyPoint& p : lines)
        last[KeyOf(p)] = p;
    std::vector<LangleyPoint> out;
    out.reserve(last.size());
    for (auto& kv : last)
        out.push_back(kv.second);
    return out; // the key orders by day, half and channel
}

HistoryUpdate EnsureLangleyHistory(const std::string& dir) {
    HistoryUpdate u;
    u.error = CheckFolder(dir);
    if (!u.error.empty())
        return u;
    std::error_code ec;
    // This unlocked check keeps the common case cheap.
    if (fs::exists(HistoryPath(dir), ec))
        return u;
    HistoryLock lock(dir);
    if (!lock.error.empty()) {
        u.error = lock.error;
        return u;
    }
    // The check is repeated under the lock because another process may have rebuilt the file in
    // between.
    if (!fs::exists(HistoryPath(dir), ec))
        Rebuild(dir, u, false);
    return u;
}

HistoryUpdate RecordLangleyReport(const std::string& dir, const std::string& reportPath) {
    HistoryUpdate u;
    u.error = CheckFolder(dir);
    if (!u.error.empty())
        return u;
    HistoryLock lock(dir);
    if (!lock.error.empty()) {
        u.error = lock.error;
        return u;
    }
    std::error_code ec;
    if (!fs::exists(HistoryPath(dir), ec)) {
        // writeEmpty is true so a file exists to append to, even if the folder holds no reports.
        Rebuild(dir, u, true);
        if (!u.error.empty())
            return u;
    }
    std::vector<LangleyPoint> lines;
    u.error = ReadLangleyHistory(HistoryPath(dir), lines);
    if (!u.error.empty())
        return u;
    std::map<Key, std::string> known;
    for (const LangleyPoint& p : lines)
        known[KeyOf(p)] = FiguresText(p);
    std::vector<LangleyPoint> points, fresh;
    // Kept separate so that a read failure of this report becomes the error rather than a note,
    // and so its report count is not added to u.
    HistoryUpdate counts;
    if (!ReadReport(reportPath, points, counts)) {
        u.error = counts.notes.empty() ? "cannot read " + reportPath : counts.notes.front();
        return u;
    }
    u.notes.insert(u.notes.end(), counts.notes.begin(), counts.notes.end());
    // If the report lies in the folder and the history was just rebuilt, its points come out as
    // duplicates and nothing is appended.
    Merge(points, known, fresh, u);
    if (!fresh.empty())
        u.error = Append(HistoryPath(dir), Joined(fresh));
    // The report is counted even when Append returned an error.
    ++u.reports;
    return u;
}

} // namespace lumlog
