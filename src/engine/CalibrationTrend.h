// The calibration trend of a profile: V0 at 1 AU (V0 * r^2) of every fitted half day and channel of
// its Langley history, a robust running median with its spread, the drift of the median over a
// period, and the share of half days with data that gave an accepted Langley regression.
//
// Running median: over the last `window` fitted half days of the channel (the point itself and the
// ones before it); the spread is 1.4826 times the median absolute deviation from it (the standard
// deviation for normally distributed values, unmoved by a few bad half days). A median is drawn
// from five half days on.
// Drift: the running median at the channel's last half day against the running median at its last
// half day at least `driftDays` before, in percent. Both medians lag their half day by the same
// part of the window, so the lag cancels. Not judged when the history is shorter than the period.
// Share: half days with at least one fitted channel, divided by twice the days with data, over the
// last `driftDays` days against the days before them; a collapse is a recent share below
// `shareDrop` times the earlier one.
#pragma once
#include "engine/LangleyHistory.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace lumlog {

struct TrendOptions {
    int window = 15;           // half days of the running median
    double driftPercent = 2.0; // a drift beyond this is reported
    double driftDays = 30;     // over this period
    double shareDrop = 0.5;    // a recent share below this part of the earlier one is a collapse
    int minShareHalfDays = 10; // half days with data each side needs before the share is judged
};

struct ChannelTrend {
    int channel = 0;
    std::string name;                 // "channel N" or the Solar Info's name
    std::vector<LangleyPoint> points; // fitted half days in time order
    std::vector<double> median;       // per point; NaN before the fifth point
    std::vector<double> spread;       // per point; NaN with the median
    bool judged = false;
    double driftPercent = 0;
    double driftFromTime = 0; // the half day the drift is measured from
    bool drifting = false;
    std::string note; // why the drift is not judged
};

struct ShareCheck {
    bool judged = false;
    int recentAccepted = 0, recentExpected = 0; // half days
    int earlierAccepted = 0, earlierExpected = 0;
    double recent = 0, earlier = 0; // shares 0..1
    bool collapsed = false;
    std::string note;
};

struct TrendResult {
    std::vector<ChannelTrend> channels; // in channel order
    ShareCheck share;
    int32_t firstDay = 0, lastDay = 0;
    // Short findings for a job's subject: "V0 drift Filter_2 -3.1 %", "accepted half days 12 % (was 64 %)".
    std::vector<std::string> findings;
};

// The profile's own limits from the [CalibrationTrend] section of its profile.ini (keys DriftPercent,
// DriftDays, Window, ShareDrop); missing keys, values out of range or no profile.ini: the defaults.
TrendOptions ReadTrendOptions(const std::string& profileDir);

// Channel names from the newest Solar Info file of a profile folder, by the channel offset of the
// Langley report (for a multifilter head: the direct column less twice the channel count, plus one).
std::map<int, std::string> ChannelNamesOf(const std::string& profileDir);

// daysWithData: days whose records the share counts on; empty: every day from the first to the
// last half day of the history. names: channel -> name.
TrendResult AnalyseTrend(const std::vector<LangleyPoint>& history, const TrendOptions& options,
                         const std::set<int32_t>& daysWithData, const std::map<int, std::string>& names = {});

// The median and the scaled median absolute deviation of values (NaN for none).
double Median(std::vector<double> values);
double MadSpread(const std::vector<double>& values, double median);

// The printed report: a summary per channel, the share, the findings, then the table of the
// history (date, half, channel, V0 r^2, running median, spread, tau).
std::string TrendText(const TrendResult& result, const TrendOptions& options, bool withTable);

// The picture: one panel per channel, V0 r^2 against the date, accepted half days as points, the
// running median as a line in its band of +- one spread.
std::string TrendSvg(const TrendResult& result, const TrendOptions& options, const std::string& title);

// "2024-06-02" of a day number.
std::string IsoDate(int32_t day);

} // namespace lumlog
