// The Langley history of a profile: every half-day regression of its Langley reports, one line per
// half day and channel, in the small append-only CSV file "langley-history.csv" of the profile folder.
//
// The desktop and the Attendant add each report they write; when the file is missing it is rebuilt
// from the reports (".lan") of the folder, oldest first. A half day and channel that is already in
// the history with the same figures is not added again; different figures for it (a report of the
// same day from a more complete file) are appended and supersede the earlier line when read.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace lumlog {

inline constexpr const char* kLangleyHistoryName = "langley-history.csv";

// One line of a Langley report: a channel's regression over one half day.
struct LangleyPoint {
    int32_t day = 0;        // day number
    bool afternoon = false; // the report's .75 (else .25)
    int channel = 0;        // the report's channel offset (the filter channel of a multifilter head)
    int available = 0;      // points in the air-mass window
    int used = 0;           // points the fit kept
    double tau = 0, v0 = 0, sigma = 0, distance = 0;
    double v0r2 = 0;    // V0 at 1 AU: V0 * r^2
    std::string report; // the file name of the report it came from

    double Time() const { return day + (afternoon ? 0.75 : 0.25); }
    // A real fit: five or more points and a positive V0 at 1 AU (a key channel's report also lists
    // the other channels of an accepted half day, fitted or not).
    bool Fitted() const { return used >= 5 && v0r2 > 0; }
};

// Reads a Langley report in any of its formats (tab, comma or space delimited; day and fraction in
// one field or two; padded or not; lines ended by CR, CR LF or LF). Lines that are not report
// lines are counted in skipped, the first of them kept in firstSkipped.
struct ParsedReport {
    std::vector<LangleyPoint> points;
    int skipped = 0;
    std::string firstSkipped;
};
ParsedReport ParseLangleyReport(const std::string& text, const std::string& reportName);

// The history's lines in file order. Empty message on success (a missing file is an empty
// history), else why the file cannot be read; a damaged line stops the reading with its number.
std::string ReadLangleyHistory(const std::string& path, std::vector<LangleyPoint>& points);

// The history as read: one point per half day and channel, the last line of each winning, in time
// and channel order.
std::vector<LangleyPoint> EffectiveHistory(const std::vector<LangleyPoint>& lines);

struct HistoryUpdate {
    bool rebuilt = false;           // the file was missing and was rebuilt from the folder's reports
    int reports = 0;                // reports read
    int added = 0;                  // lines appended
    int duplicates = 0;             // lines already in the history with the same figures
    std::string error;              // empty on success
    std::vector<std::string> notes; // reports that could not be read or held foreign lines
};

// Adds a report that was just written to the history of the profile folder (rebuilding the history
// first when it is missing). The report may lie outside the folder.
HistoryUpdate RecordLangleyReport(const std::string& profileDir, const std::string& reportPath);

// Makes sure the history of the folder exists: rebuilds it from the folder's reports when missing.
HistoryUpdate EnsureLangleyHistory(const std::string& profileDir);

// The line appended for a point (without the line end) and the file's heading line.
std::string HistoryLine(const LangleyPoint& p);
extern const char* const kLangleyHistoryHeading;

} // namespace lumlog
