// Day numbers, time values and the fixed-decimals number text used by every report.
//
// A day number counts days with 1 January 1900 as day 1 (1900 is not a leap year).
// A time value ("spreadsheet time") is day number + second of day / 86400, in UTC.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>

namespace lumlog {

constexpr int32_t kSecondsPerDay = 86400;

bool IsLeapYear(int year);

// -1 when the year is before 1900, the month outside 1..12 or the day outside 1..31.
// The day is not checked against the length of the month.
int32_t DayNumber(int month, int day, int year);

struct CalendarDate {
    int day = 0;
    int month = 0;
    int year = 0;
};
// Exact inverse of DayNumber for day numbers >= 1.
CalendarDate DateOfDayNumber(int32_t dayNumber);

// " 1-JAN-2000" (one leading blank for one-digit days), "10-JAN-2000".
std::string DateText(int32_t dayNumber);

// Fixed decimals, digits cut (never rounded); "*********.*" for |x| > 2147483647 or NaN.
std::string FormatFixed(int digits, double x);
// Appends the same text to out without building a temporary string (hot output loops).
void AppendFixed(std::string& out, int digits, double x);
// Writes the same text into buf (room for at least 32 + digits characters), returns its length.
// Inline: the calibrated text and the dumps call it for every value they write.
inline int FormatFixedTo(char* buf, int digits, double x) {
    if (!(std::fabs(x) <= 2147483647.0)) { // also NaN
        static const char stars[] = "*********.*";
        for (int i = 0; i < 11; ++i)
            buf[i] = stars[i];
        buf[11] = 0;
        return 11;
    }
    int len = 0;
    double a = x;
    if (x < 0) {
        buf[len++] = '-';
        a = -x;
    }
    uint32_t whole = static_cast<uint32_t>(a);
    // a lies in 0..2^31, so the truncated whole part is its floor, exactly.
    const double floorA = static_cast<double>(whole);
    if (whole < 10) {
        buf[len++] = static_cast<char>('0' + whole);
    } else {
        char tmp[12];
        int t = 0;
        do {
            tmp[t++] = static_cast<char>('0' + whole % 10);
            whole /= 10;
        } while (whole);
        while (t)
            buf[len++] = tmp[--t];
    }
    if (digits > 0) {
        buf[len++] = '.';
        // One digit at a time from the fraction times ten: these are the digits users' files
        // have always had (an exact decimal expansion would differ in the last places).
        double frac = a - floorA;
        for (int i = 0; i < digits; ++i) {
            const double p = frac * 10.0;
            int digit = static_cast<int>(p);
            if (digit > 9)
                digit = 9;
            buf[len++] = static_cast<char>('0' + digit);
            frac = p - digit;
        }
    }
    buf[len] = 0;
    return len;
}

// UTC time value -> local meridional standard time value for a site longitude in degrees west.
double MeridionalTime(double timeValue, double longitudeWest);

// "yyyy-mm-dd hh:nn:ss" of a time value (seconds rounded to the nearest whole second).
std::string CalendarText(double timeValue);

// Adds seconds to a (day, second-of-day) pair, carrying whole days.
inline void AdvanceTime(int32_t& day, int32_t& second, int32_t seconds) {
    second += seconds;
    while (second >= kSecondsPerDay) {
        second -= kSecondsPerDay;
        ++day;
    }
}

inline double TimeValue(int32_t day, int32_t second) { return day + second / 86400.0; }

} // namespace lumlog
