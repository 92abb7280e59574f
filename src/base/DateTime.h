// Day numbers, time values and the fixed-decimals number text used by every report.
//
// A day number counts days with 1 January 1900 as day 1 (1900 is not a leap year).
// A time value ("spreadsheet time") is day number + second of day / 86400, in UTC.
#pragma once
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
int FormatFixedTo(char* buf, int digits, double x);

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
