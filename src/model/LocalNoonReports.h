// A site's local-noon reports: the files "LocalNoon<year>.txt" in the site directory, each with
// the generation log "LocalNoon<year>.log" beside it. The site window lists, creates and deletes
// them and shows a report as a calendar of (date, text) entries read from its lines.
#pragma once
#include <string>
#include <vector>

namespace lumlog {

class KSite;

std::string LocalNoonReportPath(const KSite& site, const std::string& year);
std::string LocalNoonLogPath(const KSite& site, const std::string& year);

// The years of the site's reports: the text between "LocalNoon" and ".txt" of every file matching
// "LocalNoon*.txt", numbers in ascending order first, other texts after them.
std::vector<std::string> LocalNoonReportYears(const KSite& site);

// The year typed for a new report: "" and year set when the text is an integer greater than 1900,
// else the warning to show ("Invalid Year \"" + text + "\" (must be > 1900)"). Years from 10000 on
// are refused too: the calendar and the report's dates have four-digit years.
std::string CheckReportYear(const std::string& text, int& year);

// Removes the report and its log. "" when both are gone afterwards (a missing log is no failure),
// else "File I/O error.".
std::string DeleteLocalNoonReport(const KSite& site, const std::string& year);

struct CalendarDay {
    int Year = 0, Month = 0, Day = 0;
    auto operator<=>(const CalendarDay&) const = default;
};

struct CalendarEntry {
    CalendarDay Date;
    std::string Text;
};

struct LocalNoonCalendar {
    std::string Title;                  // the report's first line
    std::vector<CalendarEntry> Entries; // sorted by date (stable for equal dates)
    std::vector<std::string> Warnings;  // "Unable to recognize \"" + date text + "\""
};

constexpr size_t kMaxCalendarEntries = 381;

// Reads a report: per line up to three tab-separated pairs of a date and its text (the third
// pair's text is the rest of the line); lines without a tab are skipped. Dates are read as
// " 1-JAN-2000" (as the generator writes them; month names in any letter case) or "2000-01-01".
// At most kMaxCalendarEntries entries are kept, in the order of the file; later ones are ignored.
LocalNoonCalendar ParseLocalNoonCalendar(const std::string& text);

// A date as the report writes it, or false.
bool ReadCalendarDate(const std::string& text, CalendarDay& day);

} // namespace lumlog
