#include "base/DateTime.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>
#include <gtest/gtest.h>

using namespace lumlog;

TEST(DayNumber, KnownDatesAndRangeChecks) {
    struct Case {
        int m, d, y;
        int32_t expected;
    } cases[] = {
        {1, 1, 1900, 1},       {3, 1, 1900, 60},  {1, 1, 1988, 32142},      {1, 1, 2000, 36525},
        {12, 31, 1987, 32141}, {13, 1, 2000, -1}, {0, 1, 2000, -1},         {1, 0, 2000, -1},
        {1, 32, 2000, -1},     {1, 1, 1899, -1},  {3, 1, 2000, 36525 + 60},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DayNumber(c.m, c.d, c.y), c.expected) << c.m << "/" << c.d << "/" << c.y;
    }
    // The day is not checked against the month's length: 31 February 1999 = 1 Feb + 30 days.
    EXPECT_EQ(DayNumber(2, 31, 1999), DayNumber(12, 31, 1998) + 62);
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(2100));
    EXPECT_TRUE(IsLeapYear(2024));
}

TEST(DayNumber, DateOfDayNumberIsTheExactInverse) {
    for (int32_t n = 1; n <= DayNumber(12, 31, 2100); ++n) {
        CalendarDate c = DateOfDayNumber(n);
        ASSERT_EQ(DayNumber(c.month, c.day, c.year), n) << n;
    }
    CalendarDate a = DateOfDayNumber(32142);
    EXPECT_EQ(a.day, 1);
    EXPECT_EQ(a.month, 1);
    EXPECT_EQ(a.year, 1988);
    CalendarDate b = DateOfDayNumber(366);
    EXPECT_EQ(b.year, 1901);
    EXPECT_EQ(b.month, 1);
    EXPECT_EQ(b.day, 1);
    // Days centuries ahead (reached in steps of 400 years) are the inverse too.
    for (auto [m, d, y] : {std::array{2, 28, 2388}, std::array{3, 1, 2400}, std::array{2, 29, 2400},
                           std::array{12, 31, 2787}, std::array{1, 1, 2788}, std::array{12, 31, 9999}}) {
        const CalendarDate c = DateOfDayNumber(DayNumber(m, d, y));
        EXPECT_EQ(c.year * 10000 + c.month * 100 + c.day, y * 10000 + m * 100 + d);
    }
}

TEST(DateText, BlankPaddedDayAndMonthLetters) {
    EXPECT_EQ(DateText(36525), " 1-JAN-2000");
    EXPECT_EQ(DateText(36534), "10-JAN-2000");
    EXPECT_EQ(DateText(DayNumber(12, 31, 1999)), "31-DEC-1999");
    EXPECT_EQ(DateText(DayNumber(2, 29, 2000)), "29-FEB-2000");
}

TEST(FormatFixed, TruncatesNeverRounds) {
    struct Case {
        int digits;
        double x;
        const char* text;
    } cases[] = {
        {5, 36525.5, "36525.50000"},
        {4, -0.25, "-0.2500"},
        {2, 3e9, "*********.*"},
        {2, -3e9, "*********.*"},
        {5, 0.999999, "0.99999"},
        {0, 12.9, "12"},
        {0, -12.9, "-12"},
        {3, 2147483647.0, "2147483647.000"},
        {5, 36525.0 + 13.0 / 24.0, "36525.54166"},
        {1, 0.0, "0.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFixed(c.digits, c.x), c.text) << c.x;
    EXPECT_EQ(FormatFixed(2, std::nan("")), "*********.*");
}

TEST(MeridionalTime, ZoneFromLongitudeWithWrap) {
    // 06:00 UTC at 105 W (zone 7) is 23:00 of the previous day.
    EXPECT_NEAR(MeridionalTime(36525.25, 105), 36524.0 + 23.0 / 24.0, 1e-9);
    // 270 W is zone 18 -> -6: 06:00 UTC becomes 12:00.
    EXPECT_NEAR(MeridionalTime(36525.25, 270), 36525.5, 1e-9);
    // Halves to even: 7.5 -> 8, 22.5 / 15 = 1.5 -> 2.
    EXPECT_NEAR(MeridionalTime(36525.5, 112.5), 36525.5 - 8.0 / 24.0, 1e-9);
    EXPECT_NEAR(MeridionalTime(36525.5, 22.5), 36525.5 - 2.0 / 24.0, 1e-9);
    // Crossing midnight forwards.
    EXPECT_NEAR(MeridionalTime(36525.9, -60), 36526.0 + (0.9 * 86400 + 4 * 3600 - 86400) / 86400.0, 1e-6);
}

TEST(CalendarText, FormatsDateAndTime) {
    EXPECT_EQ(CalendarText(36525.5), "2000-01-01 12:00:00");
    EXPECT_EQ(CalendarText(36525.0 + 3661.0 / 86400.0), "2000-01-01 01:01:01");
}

namespace {

// The digit cutting written the plain way: floor for the whole part, then one digit after the
// other by multiplying the remaining fraction by ten.
std::string PlainFixed(int digits, double x) {
    if (std::isnan(x) || std::fabs(x) > 2147483647.0)
        return "*********.*";
    std::string s = x < 0 ? "-" : "";
    const double a = std::fabs(x);
    s += std::to_string(static_cast<unsigned long>(std::floor(a)));
    if (digits > 0) {
        s += '.';
        double frac = a - std::floor(a);
        for (int i = 0; i < digits; ++i) {
            double p = frac * 10.0;
            int digit = std::min(static_cast<int>(p), 9);
            s += static_cast<char>('0' + digit);
            frac = p - digit;
        }
    }
    return s;
}

} // namespace

TEST(FormatFixed, SameTextAsThePlainDigitCutting) {
    // Every reading of a 16-bit table divided as the programs divide it, times values near the
    // limits, and a spread of magnitudes with awkward binary fractions.
    std::vector<double> values = {0.0,           -0.0,         1e-300, -1e-17, 0.99999999999, 2147483647.0,
                                  -2147483647.0, 2147483647.5, 0.1,    0.7,    1.0 / 3.0,     2.0 / 3.0};
    for (int v = -32768; v <= 32767; ++v) {
        values.push_back(v / 4.0 * 0.0006178571429);
        values.push_back(v * 1.0e-5);
    }
    double x = 1e-9;
    for (int i = 0; i < 20000; ++i, x *= 1.0021)
        values.push_back(i % 2 ? -x : x);
    char buf[64];
    for (double v : values)
        for (int digits : {0, 4, 5, 15}) {
            const int n = FormatFixedTo(buf, digits, v);
            ASSERT_EQ(std::string(buf, static_cast<size_t>(n)), PlainFixed(digits, v)) << v << " " << digits;
        }
}
