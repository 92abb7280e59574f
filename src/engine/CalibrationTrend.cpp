/*
 * Turns a Langley history into a calibration check: AnalyseTrend keeps the fitted half days,
 * groups them by channel, sorts each channel by time and gives it a trailing running median and
 * spread of V0 r^2. JudgeDrift then compares the newest median with the one driftDays earlier, and
 * JudgeShare compares the share of accepted half days before and after that cut. The resulting
 * TrendResult is what TrendText prints as a report and TrendSvg draws as one stacked panel per
 * channel. ReadTrendOptions supplies the limits from profile.ini. ChannelNamesOf supplies the
 * panel names from the newest Solar Info file.
 */
#include "engine/CalibrationTrend.h"

#include "base/DateTime.h"
#include "engine/SvgDoc.h"
#include "base/DataHeader.h"
#include "base/Text.h"
#include "model/IniFile.h"
#include "solar/SolarInfoParse.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <limits>

namespace lumlog {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A running median is formed only once its window holds at least this many half days; earlier
// points keep NaN, which JudgeDrift, TrendText and the chart read as undefined.
constexpr int kMinMedianPoints = 5;

std::string Fixed(double v, int decimals) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string Signed(double v, int decimals) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%+.*f", decimals, v);
    return buf;
}

std::string Percent(double share) { return Fixed(share * 100, 0) + " %"; }

// Trailing window: the median at i uses points i+1-window..i, so it never looks ahead, and the
// points must already be sorted by time. For example, with window 15, i = 3 holds 4 points (NaN),
// i = 4 holds 5 (defined) and i = 20 holds points 6..20. A window below five leaves every median
// NaN.
void RunningMedian(ChannelTrend& c, int window) {
    const size_t n = c.points.size();
    c.median.assign(n, kNaN);
    c.spread.assign(n, kNaN);
    std::vector<double> w;
    for (size_t i = 0; i < n; ++i) {
        // Written as i + 1 >= window so the unsigned subtraction cannot wrap for the first points.
        const size_t from = i + 1 >= static_cast<size_t>(window) ? i + 1 - window : 0;
        if (i + 1 - from < static_cast<size_t>(kMinMedianPoints))
            continue;
        w.clear();
        for (size_t k = from; k <= i; ++k)
            w.push_back(c.points[k].v0r2);
        c.median[i] = Median(w);
        c.spread[i] = MadSpread(w, c.median[i]);
    }
}

// Walks back from the newest point to the latest one at least driftDays older than it, and
// compares the two medians. For example, a last median of 1000 and an earlier one of 980 give
// (1000/980 - 1) * 100 = +2.04 %, which is drifting if driftPercent is, say, 2.
void JudgeDrift(ChannelTrend& c, const TrendOptions& o) {
    // An undefined newest median means the channel never gathered enough points in its window, so
    // nothing can be judged.
    if (c.points.empty() || std::isnan(c.median.back())) {
        c.note = "fewer than " + std::to_string(kMinMedianPoints) + " fitted half days";
        return;
    }
    const double end = c.points.back().Time();
    for (size_t j = c.points.size(); j-- > 0;) {
        if (c.points[j].Time() > end - o.driftDays)
            continue;
        // Medians are undefined only at the start of a channel, so once an old enough point lacks
        // one, every earlier point lacks one too and searching further is pointless.
        if (std::isnan(c.median[j]))
            break;
        c.judged = true;
        c.driftFromTime = c.points[j].Time();
        c.driftPercent = (c.median.back() / c.median[j] - 1) * 100;
        c.drifting = std::fabs(c.driftPercent) > o.driftPercent;
        return;
    }
    // Reached when no point lies driftDays before the end, or when the one that does still falls
    // within the first half days that have no median.
    c.note = "the history spans " + Fixed(end - c.points.front().Time(), 1) + " days, less than " +
             Fixed(o.driftDays, 0) + " days after its first " + std::to_string(kMinMedianPoints) +
             " half days";
}

// Each day with data promises two half days (am and pm). Accepted half days are distinct (day,
// afternoon) pairs, so several channels fitted on the same half day count once. For example, 30
// recent days expect 60; 45 accepted give 75 %. With earlier at 0.8 and shareDrop 0.5, a recent
// share below 0.4 is a collapse.
void JudgeShare(TrendResult& r, const std::vector<LangleyPoint>& fitted, const TrendOptions& o,
                const std::set<int32_t>& daysWithData) {
    ShareCheck& s = r.share;
    std::set<int32_t> days = daysWithData;
    // Without a list of days with data, every day from the first to the last fitted day counts. A
    // firstDay of 0 means nothing was fitted and leaves the set empty.
    if (days.empty())
        for (int32_t d = r.firstDay; d <= r.lastDay && r.firstDay > 0; ++d)
            days.insert(d);
    if (days.empty()) {
        s.note = "no days with data";
        return;
    }
    // The cut is taken from the later of the last data day and the last fitted day, so recent
    // means the driftDays before that.
    const int32_t end = std::max(*days.rbegin(), r.lastDay);
    const double cut = end - o.driftDays; // days after it are recent
    std::set<std::pair<int32_t, bool>> accepted;
    for (const LangleyPoint& p : fitted)
        accepted.insert({p.day, p.afternoon});
    for (int32_t d : days)
        (d > cut ? s.recentExpected : s.earlierExpected) += 2;
    for (const auto& [day, pm] : accepted) {
        if (!days.count(day))
            continue; // a report of a day whose data are no longer in the folder
        (day > cut ? s.recentAccepted : s.earlierAccepted) += 1;
    }
    if (s.recentExpected > 0)
        s.recent = static_cast<double>(s.recentAccepted) / s.recentExpected;
    if (s.earlierExpected > 0)
        s.earlier = static_cast<double>(s.earlierAccepted) / s.earlierExpected;
    // minShareHalfDays counts half days, hence the halving for the note, which speaks of days.
    if (s.recentExpected < o.minShareHalfDays || s.earlierExpected < o.minShareHalfDays) {
        s.note = "needs " + std::to_string(o.minShareHalfDays / 2) + " days with data in the last " +
                 Fixed(o.driftDays, 0) + " days and before them";
        return;
    }
    s.judged = true;
    s.collapsed = s.earlier > 0 && s.recent < o.shareDrop * s.earlier;
}

} // namespace

// Takes its argument by value, so nth_element reorders a copy. For an even count, the lower middle
// value is the largest element left of h. For example, {4, 1, 3, 2} gives upper 3 and lower 2, so
// the median is 2.5. An empty input gives NaN.
double Median(std::vector<double> v) {
    if (v.empty())
        return kNaN;
    const size_t h = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(h), v.end());
    const double upper = v[h];
    if (v.size() % 2)
        return upper;
    const double lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(h));
    return (lower + upper) / 2;
}

// The factor 1.4826 scales the median absolute deviation to a standard deviation for normally
// spread data. An empty input gives NaN through Median.
double MadSpread(const std::vector<double>& values, double median) {
    std::vector<double> dev;
    dev.reserve(values.size());
    for (double v : values)
        dev.push_back(std::fabs(v - median));
    return 1.4826 * Median(dev);
}

std::string IsoDate(int32_t day) {
    const CalendarDate d = DateOfDayNumber(day);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

// Channel names from the newest Solar Info file of the folder, by the channel offset the Langley
// report gives (for a multifilter head: the direct column less twice the channel count, plus one).
std::map<int, std::string> ChannelNamesOf(const std::string& dir) {
    std::map<int, std::string> names;
    std::filesystem::path newest;
    std::filesystem::file_time_type newestTime{};
    std::error_code ec;
    // Picks the newest .sol file by last write time, with the extension compared
    // case-insensitively. An iteration error simply ends the loop and may leave no file chosen.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        std::error_code ec2;
        if (ext == ".sol" && e.is_regular_file(ec2) &&
            (newest.empty() || e.last_write_time(ec2) > newestTime)) {
            newest = e.path();
            newestTime = e.last_write_time(ec2);
        }
    }
    if (newest.empty())
        return names;
    std::ifstream in(newest, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file over 1 MiB is not parsed and yields no names.
    if (text.size() > (1 << 20))
        return names;
    std::string message;
    std::unique_ptr<SolarInfo> info = ParseSolarInfo(reinterpret_cast<const uint8_t*>(text.data()),
                                                     static_cast<int32_t>(text.size()), message);
    // Any parser message, or a head other than multifilter, yields no names, so the callers fall
    // back to "channel n".
    if (!info || !message.empty() || info->HeadModel != lumlog::kMultifilter)
        return names;
    for (int c = 1; c <= info->ChannelCount && c <= 64; ++c) {
        const SolarChannel& ch = info->Channels[c];
        // For example, direct column 12 with 5 shadowband channels gives history channel 12 - 10 +
        // 1 = 3.
        if (ch.DirectColumn >= 0 && !ch.Name.empty())
            names[ch.DirectColumn - 2 * info->ShadowbandChannels + 1] = PrintableText(ch.Name);
    }
    return names;
}

// Each value replaces its default only if it is finite and within its range. For example,
// DriftPercent 0 lies below 0.01, so the default stays, and a Window of 3 is ignored.
TrendOptions ReadTrendOptions(const std::string& profileDir) {
    TrendOptions o;
    const std::string path = profileDir + "/profile.ini";
    // The probe open leaves the defaults untouched when profile.ini is absent, without
    // constructing the INI reader.
    if (std::FILE* f = std::fopen(path.c_str(), "rb"))
        std::fclose(f);
    else
        return o;
    try {
        KINIFile ini(path);
        const char* s = "CalibrationTrend";
        auto take = [&](const char* key, double& v, double lo, double hi) {
            const double read = ini.ReadFloat(s, key, v);
            if (std::isfinite(read) && read >= lo && read <= hi)
                v = read;
        };
        take("DriftPercent", o.driftPercent, 0.01, 100);
        take("DriftDays", o.driftDays, 1, 3650);
        take("ShareDrop", o.shareDrop, 0.01, 1);
        const int32_t window = ini.ReadInteger(s, "Window", o.window);
        if (window >= 5 && window <= 1000)
            o.window = window;
    } catch (const std::exception&) {
        // An unreadable profile.ini leaves the defaults.
    }
    return o;
}

TrendResult AnalyseTrend(const std::vector<LangleyPoint>& history, const TrendOptions& o,
                         const std::set<int32_t>& daysWithData, const std::map<int, std::string>& names) {
    TrendResult r;
    std::vector<LangleyPoint> fitted;
    // Only points that EffectiveHistory keeps and that count as fitted take part in the medians,
    // the drift check and the share check.
    for (const LangleyPoint& p : EffectiveHistory(history))
        if (p.Fitted())
            fitted.push_back(p);
    std::map<int, ChannelTrend> byChannel;
    for (const LangleyPoint& p : fitted) {
        ChannelTrend& c = byChannel[p.channel];
        c.channel = p.channel;
        c.points.push_back(p);
        // A firstDay of 0 stands for unset until the first point arrives.
        r.firstDay = r.firstDay == 0 ? p.day : std::min(r.firstDay, p.day);
        r.lastDay = std::max(r.lastDay, p.day);
    }
    for (auto& [channel, c] : byChannel) {
        // The stable sort keeps the history's order among points with equal times, which the
        // trailing window depends on.
        std::stable_sort(c.points.begin(), c.points.end(),
                         [](const LangleyPoint& a, const LangleyPoint& b) { return a.Time() < b.Time(); });
        auto name = names.find(channel);
        c.name = name != names.end() && !name->second.empty() ? name->second
                                                              : "channel " + std::to_string(channel);
        // The window is clamped to at least one, so the from computation in RunningMedian stays
        // meaningful.
        RunningMedian(c, std::max(o.window, 1));
        JudgeDrift(c, o);
        if (c.drifting)
            r.findings.push_back("V0 drift " + c.name + " " + Signed(c.driftPercent, 1) + " %");
        r.channels.push_back(std::move(c));
    }
    // The share is judged over all channels' fitted points together, not per channel.
    JudgeShare(r, fitted, o, daysWithData);
    if (r.share.collapsed)
        r.findings.push_back("accepted half days " + Percent(r.share.recent) + " (was " +
                             Percent(r.share.earlier) + ")");
    return r;
}

std::string TrendText(const TrendResult& r, const TrendOptions& o, bool withTable) {
    std::string out;
    if (r.channels.empty())
        return "No fitted half days in the Langley history.\n";
    out += "Langley history " + IsoDate(r.firstDay) + " to " + IsoDate(r.lastDay) + "; running median over " +
           std::to_string(o.window) + " half days, drift limit " + Fixed(o.driftPercent, 1) + " % over " +
           Fixed(o.driftDays, 0) + " days\n\n";
    char buf[256];
    std::snprintf(buf, sizeof buf, "%-20s %6s %12s %10s %14s  %s\n", "Channel", "Half", "V0 r^2", "Spread",
                  "Drift", "");
    out += buf;
    for (const ChannelTrend& c : r.channels) {
        // The report row shows the newest median and spread, the values the drift was judged on.
        const double m = c.median.empty() ? kNaN : c.median.back();
        const double s = c.spread.empty() ? kNaN : c.spread.back();
        const std::string drift = c.judged ? Signed(c.driftPercent, 2) + " %" : "-";
        std::snprintf(buf, sizeof buf, "%-20s %6zu %12s %10s %14s  %s\n", c.name.substr(0, 20).c_str(),
                      c.points.size(), std::isnan(m) ? "-" : Fixed(m, 1).c_str(),
                      std::isnan(s) ? "-" : Fixed(s, 1).c_str(), drift.c_str(),
                      c.drifting ? "DRIFT beyond the limit"
                      : c.judged ? "within the limit"
                                 : ("not judged: " + c.note).c_str());
        out += buf;
    }
    const ShareCheck& s = r.share;
    out += "\nAccepted half days: " + std::to_string(s.recentAccepted) + " of " +
           std::to_string(s.recentExpected) + " in the last " + Fixed(o.driftDays, 0) + " days";
    if (s.recentExpected > 0)
        out += " (" + Percent(s.recent) + ")";
    out += ", " + std::to_string(s.earlierAccepted) + " of " + std::to_string(s.earlierExpected) + " before";
    if (s.earlierExpected > 0)
        out += " (" + Percent(s.earlier) + ")";
    // The line ends in COLLAPSED, in nothing more when judged without collapse, or in the reason
    // it was not judged.
    out += s.collapsed ? ": COLLAPSED\n" : s.judged ? "\n" : "; not judged: " + s.note + "\n";
    out += "\n";
    if (r.findings.empty())
        out += "Findings: none\n";
    for (const std::string& f : r.findings)
        out += "Finding: " + f + "\n";
    if (!withTable)
        return out;
    // The per-point table lists, for each point, the running median and spread as they stood at
    // that point.
    out += "\nDate        Half  Channel               V0 r^2     Median     Spread      Tau\n";
    for (const ChannelTrend& c : r.channels)
        for (size_t i = 0; i < c.points.size(); ++i) {
            const LangleyPoint& p = c.points[i];
            std::snprintf(buf, sizeof buf, "%s  %-4s  %-16s %10.1f %10s %10s %8.4f\n", IsoDate(p.day).c_str(),
                          p.afternoon ? "pm" : "am", c.name.substr(0, 16).c_str(), p.v0r2,
                          std::isnan(c.median[i]) ? "-" : Fixed(c.median[i], 1).c_str(),
                          std::isnan(c.spread[i]) ? "-" : Fixed(c.spread[i], 1).c_str(), p.tau);
            out += buf;
        }
    return out;
}

namespace {

// Round steps for a date axis, in days.
int DayStep(double span, int divisions) {
    // Returns the first step from the list that leaves at most `divisions` intervals. For example,
    // 100 days over 10 divisions skips 7 (14.3 intervals) and takes 14 (7.1 intervals). Beyond
    // 3650 days the step is whole years.
    for (int step : {1, 2, 5, 7, 14, 28, 56, 91, 182, 365})
        if (span / step <= divisions)
            return step;
    return 365 * static_cast<int>(std::ceil(span / 365 / divisions));
}

// Picks 1, 2, 2.5, 5 or 10 times the power of ten below span/divisions. For example, a span of 130
// over 4 gives a raw step of 32.5, so p = 10 and the step is 50.
double RoundStep(double span, int divisions) {
    const double raw = span / divisions;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (raw <= m * p)
            return m * p;
    return 10 * p;
}

const char* const kPalette[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b", "#17becf"};

} // namespace

std::string TrendSvg(const TrendResult& r, const TrendOptions& o, const std::string& title) {
    const int width = 1000, panelH = 130, top = 56, left = 90, right = 24, gap = 26;
    // At least one panel is laid out, so the picture with no channels still has room for its
    // message.
    const int n = std::max<int>(1, static_cast<int>(r.channels.size()));
    const int height = top + n * (panelH + gap) + 40;
    SvgDoc svg(width, height);
    svg.Text(left, 24, title, 16, "start", "#000000", true);
    svg.Text(left, 44,
             "V0 r^2 (counts at 1 AU) of every fitted half day; line: running median of " +
                 std::to_string(o.window) +
                 " half days; band: +- its spread (1.4826 MAD); hollow: off the scale",
             11, "start", "#444444");
    if (r.channels.empty()) {
        svg.Text(width / 2.0, top + panelH / 2.0, "No fitted half days in the Langley history", 14, "middle");
        return svg.Document();
    }
    // The axis runs to the day after the last one so that afternoon points of the last day fit;
    // one day is the minimum span.
    const double x0 = r.firstDay, x1 = std::max<double>(r.lastDay + 1, r.firstDay + 1);
    const double plotW = width - left - right;
    auto X = [&](double t) { return left + (t - x0) / (x1 - x0) * plotW; };
    const int step = DayStep(x1 - x0, 10);
    for (size_t k = 0; k < r.channels.size(); ++k) {
        const ChannelTrend& c = r.channels[k];
        // Colours repeat after seven channels.
        const std::string colour = kPalette[k % 7];
        const double py = top + k * (panelH + gap) + 18;
        // The value range: the band and the middle 96 % of the points, with a margin; the points
        // beyond it are drawn hollow at its edge.
        std::vector<double> values;
        for (const LangleyPoint& p : c.points)
            values.push_back(p.v0r2);
        std::sort(values.begin(), values.end());
        // These are the 2nd and 98th percentile positions; for example, 50 points give indexes 1
        // and 49. Every channel holds at least one point, so values is never empty.
        double lo = values[values.size() * 2 / 100], hi = values[values.size() * 98 / 100];
        for (size_t i = 0; i < c.median.size(); ++i)
            if (!std::isnan(c.median[i])) {
                lo = std::min(lo, c.median[i] - c.spread[i]);
                hi = std::max(hi, c.median[i] + c.spread[i]);
            }
        // The pad is 15 % of the range, with a small floor so that a flat channel still gets a
        // non-zero scale.
        const double pad = std::max((hi - lo) * 0.15, std::fabs(hi) * 0.002 + 1e-9);
        lo -= pad;
        hi += pad;
        auto Y = [&](double v) { return py + panelH - (v - lo) / (hi - lo) * panelH; };
        svg.Rect(left, py, plotW, panelH, "#fbfbfb", "#888888");
        std::string heading = c.name + ": " + std::to_string(c.points.size()) + " half days";
        if (!c.median.empty() && !std::isnan(c.median.back()))
            heading += ", median " + Fixed(c.median.back(), 1);
        if (c.judged)
            heading += ", drift " + Signed(c.driftPercent, 2) + " % over " + Fixed(o.driftDays, 0) + " days";
        svg.Text(left + 6, py - 5, heading, 12, "start", c.drifting ? "#c00000" : "#000000", c.drifting);
        // Value grid and labels.
        const double ystep = RoundStep(hi - lo, 4);
        for (double v = std::ceil(lo / ystep) * ystep; v <= hi; v += ystep) {
            svg.Line(left, Y(v), left + plotW, Y(v), "#e0e0e0");
            // Labels get more decimals as the step shrinks: two below 1 and one below 10.
            svg.Text(left - 6, Y(v) + 4, Fixed(v, ystep < 1 ? 2 : ystep < 10 ? 1 : 0), 10, "end", "#333333");
        }
        // Date grid.
        for (double d = std::ceil(x0 / step) * step; d <= x1; d += step) {
            svg.Line(X(d), py, X(d), py + panelH, "#e8e8e8");
            // A date (about 60 px at this size) near the right edge ends at its tick so that it
            // stays inside the picture.
            if (k + 1 == r.channels.size())
                svg.Text(X(d), py + panelH + 16, IsoDate(static_cast<int32_t>(d)), 10,
                         X(d) + 32 > width ? "end" : "middle", "#333333");
        }
        // The band and the median, broken where they are not defined. With more half days than
        // pixel columns both are drawn per column as the span they cover there (the median as a
        // span at least 2 px high): the same pixels as the zigzag of thousands of vertices a decade
        // brings, which is slow to draw.
        const bool dense = static_cast<double>(c.points.size()) > plotW;
        std::vector<double> upper, lower, line, lineLower;
        // Appends back's (x, y) pairs in reverse order to forward, so the upper edge runs left to
        // right and the lower edge returns right to left, closing one polygon.
        auto reversed = [](std::vector<double> forward, const std::vector<double>& back) {
            for (size_t i = back.size(); i >= 2; i -= 2)
                forward.insert(forward.end(), {back[i - 2], back[i - 1]});
            return forward;
        };
        // Draws the segment gathered so far and starts a new one. It is called at every undefined
        // median, which leaves gaps in the band and the line.
        auto flush = [&]() {
            svg.Polygon(reversed(upper, lower), colour, 0.2);
            if (dense)
                svg.Polygon(reversed(line, lineLower), colour);
            else
                svg.Polyline(line, colour, 2);
            upper.clear();
            lower.clear();
            line.clear();
            lineLower.clear();
        };
        int column = INT32_MIN;
        double colX = 0, bandTop = 0, bandBottom = 0, lineTop = 0, lineBottom = 0;
        auto endColumn = [&]() {
            if (column == INT32_MIN)
                return;
            upper.insert(upper.end(), {colX, bandTop});
            lower.insert(lower.end(), {colX, bandBottom});
            // Widens a column's median span to at least 2 px, centred on the span. For example, a
            // 0.5 px span grows by 0.75 px on each side.
            const double grow = std::max(0.0, 2 - (lineBottom - lineTop)) / 2;
            line.insert(line.end(), {colX, lineTop - grow});
            lineLower.insert(lineLower.end(), {colX, lineBottom + grow});
            column = INT32_MIN;
        };
        for (size_t i = 0; i < c.points.size(); ++i) {
            if (std::isnan(c.median[i])) {
                endColumn();
                flush();
                continue;
            }
            const double x = X(c.points[i].Time());
            const double yu = Y(c.median[i] + c.spread[i]), yl = Y(c.median[i] - c.spread[i]);
            const double ym = Y(c.median[i]);
            if (!dense) {
                upper.insert(upper.end(), {x, yu});
                lower.insert(lower.end(), {x, yl});
                line.insert(line.end(), {x, ym});
                continue;
            }
            // A new pixel column closes the previous one and starts its extremes from this point.
            if (static_cast<int>(std::floor(x)) != column) {
                endColumn();
                column = static_cast<int>(std::floor(x));
                colX = column + 0.5;
                bandTop = yu;
                bandBottom = yl;
                lineTop = lineBottom = ym;
            }
            // Smaller y is higher on the picture, so the band's top is the minimum.
            bandTop = std::min(bandTop, yu); // upwards on the picture
            bandBottom = std::max(bandBottom, yl);
            lineTop = std::min(lineTop, ym);
            lineBottom = std::max(lineBottom, ym);
        }
        endColumn();
        flush();
        // Over years of half days many points fall on the same few pixels: a point is drawn once
        // per cell of 2 x 2 pixels (the first one there; a dot is 5 px across, so the picture looks
        // the same), which keeps a decade's picture quick to draw.
        std::set<std::tuple<int, int, bool>> drawn;
        for (const LangleyPoint& p : c.points) {
            const bool inside = p.v0r2 >= lo && p.v0r2 <= hi;
            // A point outside the scale is clamped to the edge it passed and drawn hollow there.
            const double x = X(p.Time()), y = Y(std::clamp(p.v0r2, lo, hi));
            // The key includes inside, so a filled dot and a hollow one in the same cell are both
            // drawn.
            if (!drawn
                     .emplace(static_cast<int>(std::floor(x / 2)), static_cast<int>(std::floor(y / 2)),
                              inside)
                     .second)
                continue;
            if (inside)
                svg.Circle(x, y, 2.6, colour);
            else
                svg.Circle(x, y, 3.2, "#ffffff", colour);
        }
    }
    return svg.Document();
}

} // namespace lumlog
