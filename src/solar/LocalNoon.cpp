/*
 * Finds the UTC hour of local solar noon by stepping and then bisecting on the sign of
 * NoonHourAngle. It writes a three-column, tab-separated table of dates and noon clock times for a
 * range of days. LocalNoonTable logs its inputs, builds the whole text in memory and writes it in
 * one block, returning 1 on success and 0 on any failure.
 */
#include "solar/LocalNoon.h"

#include "base/BlockIO.h"
#include "base/DateTime.h"
#include "base/Notify.h"
#include "solar/SolarPosition.h"

#include <cmath>
#include <cstdio>

namespace lumlog {

namespace {
std::string DateArg(int m, int d, int y) {
    return std::to_string(m) + "/" + std::to_string(d) + "/" + std::to_string(y);
}

std::string TwoDigits(long v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%02ld", v);
    return buf;
}

// HH:MM:SS, each part cut to a whole number. Hours outside 0..24 (sites near +-180 degrees)
// are brought into the day first, so the text is always a clock time.
std::string ClockText(double t) {
    if (!std::isfinite(t))
        t = 0;
    t = std::fmod(t, 24.0);
    if (t < 0)
        t += 24.0;
    // Each part is truncated, not rounded, so 12.9999 h shows as 12:59:59.
    long h = static_cast<long>(t);
    double minutes = (t - h) * 60.0;
    long m = static_cast<long>(minutes);
    long s = static_cast<long>((minutes - m) * 60.0);
    return TwoDigits(h) + ":" + TwoDigits(m) + ":" + TwoDigits(s);
}

// The search walks at most two days of 0.01-hour steps either way.
constexpr int kMaxSteps = 4800;
} // namespace

double LocalNoonHour(int dayNumber, double start, double lonEast) {
    double lo = start, hi = start;
    for (int i = 0; i < kMaxSteps && NoonHourAngle(dayNumber, lo, lonEast) >= 0; ++i)
        lo -= 0.01;
    for (int i = 0; i < kMaxSteps && NoonHourAngle(dayNumber, hi, lonEast) <= 0; ++i)
        hi += 0.01;
    double mid = (lo + hi) / 2;
    while (hi - lo >= 0.0001) {
        mid = (lo + hi) / 2;
        double ha = NoonHourAngle(dayNumber, mid, lonEast);
        if (ha == 0) {
            lo = hi = mid;
            break;
        }
        if (ha < 0)
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) / 2;
}

int LocalNoonTable(const std::string& fileName, int m1, int d1, int y1, int m2, int d2, int y2, double lat,
                   double lon) {
    CoreLog("Writing Solar Noon data starting on " + DateArg(m1, d1, y1) + ".");
    CoreLog("Solar Noon Data Ending on " + DateArg(m2, d2, y2) + ".");
    if (lon > 0)
        CoreLog("Site longitude used for calculations is " + FormatFixed(4, lon) + " degrees EAST from 0.");
    else
        CoreLog("Site longitude used for calculations is " + FormatFixed(4, std::fabs(lon)) +
                " degrees WEST from 0.");
    const int32_t first = DayNumber(m1, d1, y1);
    const int32_t last = DayNumber(m2, d2, y2);
    CoreLog("Table from " + std::to_string(first) + " to " + std::to_string(last) + ".");
    if (fileName.empty()) {
        CoreLog("ERROR: local noon output file name invalid.");
        return 0;
    }
    if (first < 1 || last < first) {
        CoreLog("ERROR: local noon dates invalid.");
        return 0;
    }
    std::string out;
    out.reserve(20000);
    out += "Time of Local Noon in UTC (Greenwich Mean Time) for Longitude = ";
    if (lon >= 0)
        out += FormatFixed(4, lon) + " degrees EAST.";
    else
        out += FormatFixed(4, std::fabs(lon)) + " degrees WEST.";
    out += "\r\nLatitude = " + FormatFixed(4, lat) + "\r\n\r\n";

    // Days are laid out in three columns read top to bottom, each with rows k = 0..n. For example,
    // first 1 and last 9 give n = 3, and columns starting at days 1, 5 and 9.
    const int32_t n = (last - first) / 3 + 1;
    // The first guess is noon shifted by the longitude in whole 15-degree hours, so -75 gives 17.
    // Each later search starts from the previous answer.
    double t = 12.0 - std::round(lon / 15.0);
    for (int32_t k = 0; k <= n; ++k) {
        for (int c = 0; c < 3; ++c) {
            const int32_t day = first + c * (n + 1) + k;
            t = LocalNoonHour(day, t, lon);
            out += DateText(day);
            out += '\t';
            out += ClockText(t);
            out += c < 2 ? "\t" : "\r\n";
        }
    }
    if (WriteBlockFile(fileName, out.data(), static_cast<int32_t>(out.size())) != 0) {
        CoreLog("ERROR: Unable to write local noon file " + fileName);
        return 0;
    }
    return 1;
}

} // namespace lumlog
