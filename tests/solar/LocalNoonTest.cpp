/*
 * These tests exercise LocalNoonTable, which writes a table of local solar noon times in UTC for a
 * date range and site, and returns 1 on success or 0 on failure. The tests check the messages
 * captured by the sink and the file header, as well as the three-column layout of a leap year.
 * They also pin one noon time, plus the zero-longitude header wording and the failures for an
 * empty name and an unwritable path.
 */
#include "base/DateTime.h"
#include "solar/LocalNoon.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace lumlog;
using namespace lumlog::test;

TEST(LocalNoonTable, YearTable) {
    TempDir dir;
    CaptureSink sink;
    std::string f = dir.file("noon.txt");
    ASSERT_EQ(LocalNoonTable(f, 1, 1, 2020, 12, 31, 2020, 40.25, -105.25), 1);
    EXPECT_TRUE(sink.contains("Writing Solar Noon data starting on 1/1/2020."));
    EXPECT_TRUE(sink.contains("Solar Noon Data Ending on 12/31/2020."));
    EXPECT_TRUE(sink.contains("Site longitude used for calculations is 105.2500 degrees WEST from 0."));
    int32_t first = DayNumber(1, 1, 2020);
    // 2020 is a leap year, so its 366 days run from first to first + 365.
    EXPECT_TRUE(
        sink.contains("Table from " + std::to_string(first) + " to " + std::to_string(first + 365) + "."));
    std::string text = ReadFileText(f);
    EXPECT_EQ(text.rfind(
                  "Time of Local Noon in UTC (Greenwich Mean Time) for Longitude = 105.2500 degrees WEST.\r\n"
                  "Latitude = 40.2500\r\n\r\n",
                  0),
              0u);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    // The file holds three header lines and 123 table lines. Each line's three columns are 123
    // days apart.
    ASSERT_EQ(lines.size(), 3u + 123u);
    // Line k holds days first + k, first + 123 + k, first + 246 + k.
    const std::string& l0 = lines[3];
    EXPECT_EQ(l0.substr(0, 11), DateText(first));
    EXPECT_NE(l0.find(DateText(first + 123)), std::string::npos);
    EXPECT_NE(l0.find(DateText(first + 246)), std::string::npos);
    EXPECT_EQ(l0.back(), '\r');
    // 21 June (day 172 of a leap year: line 48, second column): noon near 19:02 UTC at 105.25 W.
    const std::string& june = lines[3 + 171 - 123];
    size_t at = june.find(DateText(first + 171));
    ASSERT_NE(at, std::string::npos);
    // DateText is 11 characters and one separator follows it, so the time starts 12 characters
    // after the date.
    EXPECT_EQ(june.substr(at + 12, 5), "19:02");
}

TEST(LocalNoonTable, LongitudeZeroAndFailures) {
    TempDir dir;
    CaptureSink sink;
    ASSERT_EQ(LocalNoonTable(dir.file("z.txt"), 3, 1, 2021, 3, 3, 2021, -33.75, 0.0), 1);
    EXPECT_TRUE(sink.contains("Site longitude used for calculations is 0.0000 degrees WEST from 0."));
    std::string text = ReadFileText(dir.file("z.txt"));
    EXPECT_NE(text.find("Longitude = 0.0000 degrees EAST."), std::string::npos);
    EXPECT_NE(text.find("Latitude = -33.7500"), std::string::npos);
    // Three days: N = 1, two lines of three entries; early March noon at Greenwich is near 12:12.
    EXPECT_NE(text.find("12:12:"), std::string::npos);

    // An empty file name and a path inside a missing directory both return 0. Only the empty name
    // is checked for its error message.
    EXPECT_EQ(LocalNoonTable("", 1, 1, 2021, 12, 31, 2021, 0, 0), 0);
    EXPECT_TRUE(sink.contains("ERROR: local noon output file name invalid."));
    EXPECT_EQ(LocalNoonTable(dir.file("no/such/dir/x.txt"), 1, 1, 2021, 12, 31, 2021, 0, 0), 0);
}
