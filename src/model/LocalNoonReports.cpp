/*
 * Builds the paths of a site's yearly local-noon report and its log, lists the report years found
 * in the site directory, checks a typed year, deletes a report together with its log, and turns a
 * report's text into a date-sorted calendar. ParseLocalNoonCalendar splits each line into
 * date/text pairs and passes every date to ReadCalendarDate. Dates it cannot read become warnings,
 * and entries past kMaxCalendarEntries are dropped. The functions share no state and each builds
 * its paths from site.Directory().
 */
#include "model/LocalNoonReports.h"

#include "base/DateTime.h"
#include "base/Text.h"
#include "model/Network.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace lumlog {

std::string LocalNoonReportPath(const KSite& site, const std::string& year) {
    return site.Directory() + "LocalNoon" + year + ".txt";
}
std::string LocalNoonLogPath(const KSite& site, const std::string& year) {
    return site.Directory() + "LocalNoon" + year + ".log";
}

namespace {
// Lets the year sort call std::stol without risk: fewer than 10 digits is at most 999999999, which
// always fits in a long.
bool AllDigits(const std::string& s) {
    return !s.empty() && s.size() < 10 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
} // namespace

std::vector<std::string> LocalNoonReportYears(const KSite& site) {
    std::vector<std::string> years;
    std::error_code ec;
    // The error_code overloads never throw; an unreadable directory ends the loop and returns
    // whatever was collected so far, possibly nothing.
    for (fs::directory_iterator it(site.Directory(), ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::error_code ec2;
        // A size above 13 requires at least one character between "LocalNoon" (9) and ".txt" (4).
        // "LocalNoon2024.txt" (17) gives substr(9, 4) = "2024", while "LocalNoon.txt" is skipped.
        if (name.size() > 13 && name.compare(0, 9, "LocalNoon") == 0 && EndsWith(name, ".txt") &&
            it->is_regular_file(ec2))
            years.push_back(name.substr(9, name.size() - 13));
    }
    // All-digit years come first and compare as numbers, so "999" < "2024" < "10000". Ties such as
    // "02024" vs "2024", and the non-digit names, fall back to string order.
    std::sort(years.begin(), years.end(), [](const std::string& a, const std::string& b) {
        bool na = AllDigits(a), nb = AllDigits(b);
        if (na != nb)
            return na;
        if (na && std::stol(a) != std::stol(b))
            return std::stol(a) < std::stol(b);
        return a < b;
    });
    return years;
}

std::string CheckReportYear(const std::string& text, int& year) {
    size_t first = text.find_first_not_of(' ');
    size_t last = text.find_last_not_of(' ');
    std::string_view t = first == std::string::npos ? std::string_view()
                                                    : std::string_view(text).substr(first, last - first + 1);
    if (!t.empty() && t[0] == '+')
        t.remove_prefix(1);
    long value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    const bool number = !t.empty() && ec != std::errc::invalid_argument && end == t.data() + t.size();
    // Only spaces are trimmed, and a leading '+' is allowed. "12x" is not fully consumed and "
    // 1900" parses to 1900; both get the "> 1900" message. An overflowing negative also gets ">
    // 1900", while an overflowing positive falls through to "< 10000". The message quotes the
    // untrimmed text.
    if (!number || (ec == std::errc() && value <= 1900) || (ec != std::errc() && t[0] == '-'))
        return "Invalid Year \"" + text + "\" (must be > 1900)";
    if (ec != std::errc() || value > 9999)
        return "Invalid Year \"" + text + "\" (must be < 10000)";
    year = static_cast<int>(value);
    return {};
}

// Both files are always tried. ENOENT counts as success, so deleting an already missing report
// returns "".
std::string DeleteLocalNoonReport(const KSite& site, const std::string& year) {
    bool ok = true;
    for (const std::string& path : {LocalNoonReportPath(site, year), LocalNoonLogPath(site, year)})
        if (std::remove(path.c_str()) != 0 && errno != ENOENT)
            ok = false;
    return ok ? std::string() : std::string("File I/O error.");
}

bool ReadCalendarDate(const std::string& text, CalendarDay& day) {
    std::string t = text;
    t.erase(0, t.find_first_not_of(' '));
    t.erase(t.find_last_not_of(' ') + 1);
    int d = 0, m = 0, y = 0;
    char mon[4] = {};
    int used = 0;
    static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // %d skips blanks and accepts a sign, so the exact length of 10 is checked as well:
    // "2000-01-01" gives y=2000, m=1, d=1.
    if (std::sscanf(t.c_str(), "%4d-%2d-%2d%n", &y, &m, &d, &used) == 3 &&
        used == static_cast<int>(t.size()) && t.size() == 10) {
        // 2000-01-01
    } else if (std::sscanf(t.c_str(), "%2d-%3[A-Za-z]-%4d%n", &d, mon, &y, &used) == 3 &&
               used == static_cast<int>(t.size()) && t[t.size() - 5] == '-') {
        std::string upper = Upper(mon);
        m = 0;
        for (int i = 0; i < 12; ++i)
            if (upper == kMonths[i])
                m = i + 1;
    } else {
        return false;
    }
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1)
        return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February gains a day only in leap years, so "29-FEB-2001" fails (28) and "29-FEB-2000"
    // passes.
    int length = kDays[m - 1] + (m == 2 && IsLeapYear(y) ? 1 : 0);
    if (d > length)
        return false;
    day = {y, m, d};
    return true;
}

LocalNoonCalendar ParseLocalNoonCalendar(const std::string& text) {
    LocalNoonCalendar cal;
    size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        // Strips the CR of CRLF lines so that neither the last text nor a date carries '\r'.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The first line becomes the title and is still parsed for entries if it holds a tab.
        if (first) {
            cal.Title = line;
            first = false;
        }
        if (line.find('\t') == std::string::npos)
            continue;
        std::vector<std::string> parts;
        size_t start = 0;
        // At most 5 tabs are split, giving up to 6 parts. With an odd count, the last date gets an
        // empty text.
        for (int i = 0; i < 5; ++i) {
            size_t tab = line.find('\t', start);
            if (tab == std::string::npos)
                break;
            parts.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        parts.push_back(line.substr(start)); // the third pair's text keeps the rest of the line
        for (size_t i = 0; i < parts.size(); i += 2) {
            const std::string& dateText = parts[i];
            std::string entryText = i + 1 < parts.size() ? parts[i + 1] : std::string();
            // A blank date that has text is not skipped and produces a warning.
            if (dateText.find_first_not_of(' ') == std::string::npos && entryText.empty())
                continue; // an empty pair (trailing tabs)
            CalendarDay day;
            if (!ReadCalendarDate(dateText, day)) {
                cal.Warnings.push_back("Unable to recognize \"" + dateText + "\"");
                continue;
            }
            // Entries past the cap are dropped without a warning, but their dates are still
            // checked, so a bad date still warns.
            if (cal.Entries.size() < kMaxCalendarEntries)
                cal.Entries.push_back({day, entryText});
        }
    }
    // CalendarDay's defaulted <=> compares Year, then Month, then Day. The stable sort keeps
    // entries of the same date in file order.
    std::stable_sort(cal.Entries.begin(), cal.Entries.end(),
                     [](const CalendarEntry& a, const CalendarEntry& b) { return a.Date < b.Date; });
    return cal;
}

} // namespace lumlog
