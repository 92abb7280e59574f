/*
 * Converts between day numbers (1 January 1900 = day 1) and calendar dates, and turns day numbers
 * and time values into text. DayNumber adds the day of the month, the length of every whole year
 * before the given one and the start of the month. DateOfDayNumber undoes this by taking away
 * whole 400-year cycles, then whole years, then finding the month. DateText and CalendarText both
 * build their text from DateOfDayNumber. MeridionalTime shifts a UTC time value by a whole-hour
 * zone worked out from the longitude.
 */
#include "base/DateTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumlog {

namespace {
constexpr int kMonthStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr const char* kMonthLetters = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";

int YearLength(int year) { return IsLeapYear(year) ? 366 : 365; }
} // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t DayNumber(int month, int day, int year) {
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31)
        return -1;
    int32_t n = day;
    int from = 1900;
    if (year >= 1988) {
        // Starting at 1988 skips the loop over 88 years. Those years hold 21 leap years, so 88 ×
        // 365 + 21 = 32141.
        n += 32141; // days of 1900..1987
        from = 1988;
    }
    for (int y = from; y < year; ++y)
        n += YearLength(y);
    // Example: 1 March 2000 gives 1 + 32141 + 4383 (1988..1999) + 59 + 1 leap day = 36585.
    n += kMonthStart[month - 1];
    // The leap day counts only once February is over.
    if (month > 2 && IsLeapYear(year))
        n += 1;
    return n;
}

CalendarDate DateOfDayNumber(int32_t n) {
    CalendarDate d;
    if (n < 1)
        n = 1;
    int year = 1900;
    // A day above 32141 falls on or after 1 January 1988, so counting starts there, matching the
    // shortcut in DayNumber.
    if (n > 32141) {
        n -= 32141;
        year = 1988;
    }
    // Any 400 calendar years hold 146097 days: far days are reached without counting every year.
    constexpr int32_t kFourCenturies = 146097;
    if (n > kFourCenturies) {
        // Using (n - 1) keeps n in 1..146097 and never 0. For example, n = 146098 gives one cycle
        // and n = 1.
        const int32_t cycles = (n - 1) / kFourCenturies;
        n -= cycles * kFourCenturies;
        year += 400 * cycles;
    }
    while (n > YearLength(year)) {
        n -= YearLength(year);
        ++year;
    }
    const bool leap = IsLeapYear(year);
    int month = 12;
    // Walks back to the latest month whose start, plus one after February in a leap year, lies
    // below n. January needs no test because it starts at 0. Example: n = 60 in a leap year fails
    // March (start 60), matches February (start 31) and gives day 29.
    while (month > 1) {
        int start = kMonthStart[month - 1] + ((leap && month > 2) ? 1 : 0);
        if (n > start)
            break;
        --month;
    }
    int start = kMonthStart[month - 1] + ((leap && month > 2) ? 1 : 0);
    d.day = n - start;
    d.month = month;
    d.year = year;
    return d;
}

std::string DateText(int32_t dayNumber) {
    CalendarDate d = DateOfDayNumber(dayNumber);
    char buf[32];
    // %.3s takes the three letters at 3 × (month − 1). %2d pads a one-digit day with a blank.
    std::snprintf(buf, sizeof buf, "%2d-%.3s-%d", d.day, kMonthLetters + 3 * (d.month - 1), d.year);
    return buf;
}

void AppendFixed(std::string& out, int digits, double x) {
    char buf[64];
    // FormatFixedTo needs room for 32 + digits characters. With at most 30 digits, that fits the
    // 64-byte buffer.
    if (digits > 30)
        digits = 30;
    int n = FormatFixedTo(buf, digits, x);
    out.append(buf, static_cast<size_t>(n));
}

std::string FormatFixed(int digits, double x) {
    std::string s;
    // Longer runs write the whole part with no decimals, then take the digits from the fraction by
    // the same multiply-by-ten cutting. The stars text for an out-of-range value is returned as it
    // is.
    if (digits > 30) {
        // Long digit runs are rare; build them piecewise.
        AppendFixed(s, 0, x);
        if (s[0] == '*')
            return s;
        s += '.';
        double a = std::fabs(x);
        double frac = a - std::floor(a);
        for (int i = 0; i < digits; ++i) {
            double p = frac * 10.0;
            int digit = static_cast<int>(p);
            s += static_cast<char>('0' + digit);
            frac = p - digit;
        }
        return s;
    }
    AppendFixed(s, digits, x);
    return s;
}

double MeridionalTime(double t, double longitudeWest) {
    double d = std::floor(t);
    double s = std::floor((t - d) * 86400.0);
    // Example: 105° W gives zone 7, and 97.5° W gives 6.5, which rounds to 6.
    double z = std::nearbyint(longitudeWest / 15.0); // halves to even (default rounding mode)
    // Zones of 13 and above are east of the date line written as west. For example, 195° W (165°
    // E) becomes −11, so local time is 11 hours ahead of UTC.
    if (z >= 13)
        z -= 24;
    // The second of the day is floored first, so fractions of a second are dropped. A local second
    // outside 0..86399 moves the result by one day.
    double u = s - 3600.0 * z;
    if (u < 0)
        return (d - 1) + (u + 86400.0) / 86400.0;
    if (u >= 86400.0)
        return (d + 1) + (u - 86400.0) / 86400.0;
    return d + u / 86400.0;
}

std::string CalendarText(double timeValue) {
    // Values outside the 32-bit day numbers (or not a number) show as the nearest day there is.
    if (std::isnan(timeValue))
        timeValue = 0;
    // The upper bound is one below the 32-bit maximum so that the carry to the next day below
    // still fits.
    timeValue = std::clamp(timeValue, -2147483647.0, 2147483646.0);
    double d = std::floor(timeValue);
    // Rounding can reach 86400. For example, 23:59:59.6 becomes 00:00:00 of the next day.
    long secs = std::lround((timeValue - d) * 86400.0);
    int32_t day = static_cast<int32_t>(d);
    if (secs >= 86400) {
        secs -= 86400;
        ++day;
    }
    CalendarDate c = DateOfDayNumber(day);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02ld:%02ld:%02ld", c.year, c.month, c.day, secs / 3600,
                  (secs / 60) % 60, secs % 60);
    return buf;
}

} // namespace lumlog
