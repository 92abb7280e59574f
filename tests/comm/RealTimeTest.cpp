// Raw real-time data: buffer, channel table, packet assembly and storing, the 2880 limits.
#include "comm/RealTime.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace lumlog;

namespace {
// 7 shadowband channels, counters 0 and 3, channels 8, 9, 10, 20 all the time, channel 30 by day.
RealTimeLayoutSource Source() {
    RealTimeLayoutSource s;
    s.CounterModes = {1, 0, 0, 5, 0, 0};
    s.AllTimeMask = {0x00, 0x10, 0x07, 0x00};
    s.DaytimeMask = {0x40, 0x00, 0x00, 0x00};
    s.ShadowbandChannels = 7;
    return s;
}
std::string PacketText(int i, int points) {
    std::string t = std::to_string(36525 + i / 2880.0) + " 0.5";
    for (int j = 0; j < points; ++j)
        t += " " + std::to_string(i + j);
    return t;
}
} // namespace

TEST(RealTimeLayout, FollowsCountersChannelsAndShadowband) {
    RealTimeLayoutSource s = Source();
    s.DaytimeMask = {};
    const RealTimeLayout l = BuildRealTimeLayout(s);
    EXPECT_EQ(l.Points, 27); // 2 counters + 4 all-time + 3 x 7
    EXPECT_EQ(l.RecordSize(), 70u);
    ASSERT_EQ(l.Channels.size(), 1u + 2 + 4 + 7);
    EXPECT_EQ(l.Channels[0].Name, "CZA");
    EXPECT_EQ(l.Channels[0].Index[0], kCzaIndex);
    EXPECT_EQ(l.Channels[1].Name, "Counter 0");
    EXPECT_EQ(l.Channels[2].Name, "Counter 3");
    EXPECT_EQ(l.Channels[3].Name, "Ch 08 All");
    EXPECT_EQ(l.Channels[6].Name, "Ch 20 All");
    EXPECT_EQ(l.Channels[7].Name, "Ch 01 SHD");
    EXPECT_EQ(l.Channels[7].Index, (std::array<int16_t, 3>{6, 13, 20})); // first total, diffuse, direct
    EXPECT_EQ(l.Channels[13].Index, (std::array<int16_t, 3>{12, 19, 26}));
    EXPECT_EQ(l.Channels[7].SeriesNames(),
              (std::vector<std::string>{"Ch 01 SHD Total", "Ch 01 SHD Diffuse", "Ch 01 SHD Direct"}));

    const RealTimeLayout d = BuildRealTimeLayout(Source());
    EXPECT_EQ(d.Points, 28);
    EXPECT_EQ(d.Channels.back().Name, "Ch 30 Day");
    EXPECT_EQ(d.Channels.back().Index[0], 27); // after the 3 n shadowband points

    RealTimeLayoutSource full; // everything on: more entries than the table holds
    full.CounterModes = {1, 1, 1, 1, 1, 1};
    full.AllTimeMask = {0xFF, 0xFF, 0xFF, 0xFF};
    full.ShadowbandChannels = 7;
    const RealTimeLayout f = BuildRealTimeLayout(full);
    EXPECT_EQ(f.Channels.size(), static_cast<size_t>(kChannelEntries));
    EXPECT_EQ(f.Points, 6 + 32 + 21);
}

TEST(RealTimeBuffer, FullBufferKeepsCountMinusOneRecords) {
    TCircularBuffer b;
    b.SetRecordSize(4);
    b.SetRecordCount(4);
    ASSERT_TRUE(b.Allocate());
    size_t p;
    EXPECT_FALSE(b.First(p));
    for (uint8_t i = 1; i <= 6; ++i) {
        b.Head()[0] = i;
        b.Advance();
    }
    std::vector<int> seen;
    for (bool more = b.First(p); more; more = b.Next(p))
        seen.push_back(b.Base()[p]);
    EXPECT_EQ(seen, (std::vector<int>{4, 5, 6}));
    TCircularBuffer empty;
    EXPECT_FALSE(empty.Allocate()); // no record size: nothing to allocate
}

TEST(RealTimeAssembly, PacketsAreLinesWithADotAndTheirContinuations) {
    std::vector<std::string> log;
    TRealTimeData rt([&](const std::string& l) { log.push_back(l); });
    ASSERT_TRUE(rt.Start(Source()));
    const std::string text = "S -1\r\n"                     // the echo: no dot
                             "36525.5 0.8660 1 2 3 4 5\r\n" // a packet begins
                             "6 7 8\r\n"                    // continuation
                             "36525.6 0.5 -9 x\r\n"         // next packet: the first is stored
                             "36525.7 0.25 10\r\n"          // the garbled one fails to parse
                             ">\r\n"                        // a prompt joins the packet ...
                             "36525.8 0.1 11\r\n"           // ... which is therefore not stored
                             "36525.9 0.0 12\r\n";
    for (size_t i = 0; i < text.size(); i += 7) // arbitrary chunks
        rt.Feed(text.substr(i, 7));
    const auto records = rt.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_DOUBLE_EQ(records[0].Time, 36525.5);
    EXPECT_DOUBLE_EQ(records[0].Cza, 0.8660);
    EXPECT_EQ(records[0].Points[0], 1);
    EXPECT_EQ(records[0].Points[4], 5);
    EXPECT_EQ(records[0].Points[5], 6); // the continuation line's points follow
    EXPECT_EQ(records[0].Points[7], 8);
    EXPECT_EQ(records[0].Points[8], kMissingPoint);
    EXPECT_EQ(records[1].Points[0], 11);
    EXPECT_DOUBLE_EQ(records[1].Time, 36525.8);
    // The log holds the start, the faulty packet and, at the end, what the run stored: not
    // every packet (a logger printing scans back to back would fill the log).
    rt.Stop();
    const std::vector<std::string> expected = {
        "Raw real-time data start",
        "RTDataStore has not been given enough time to parse [36525.6 0.5 -9 x]",
        "Raw real-time data end: 2 packets stored, 1 faulty",
    };
    EXPECT_EQ(log, expected);
}

TEST(RealTimeAssembly, BufferAndSeriesStopAt2880) {
    TRealTimeData rt;
    ASSERT_TRUE(rt.Start(Source()));
    const int points = rt.Layout().Points;
    rt.CheckChannel(0, true); // CZA
    rt.CheckChannel(7, true); // a shadowband channel: three series
    for (int i = 0; i < 3001; ++i)
        rt.Line(PacketText(i, points - 3)); // the last three points missing
    const auto records = rt.Records();
    ASSERT_EQ(records.size(), 2879u);
    EXPECT_EQ(records.front().Points[0], 3000 - 2879); // the oldest were overwritten
    EXPECT_EQ(records.back().Points[0], 2999);
    EXPECT_EQ(records.back().Points[points - 1], kMissingPoint);
    ASSERT_NE(rt.Series(0, 0), nullptr);
    EXPECT_EQ(rt.Series(0, 0)->Size(), 2880u);
    EXPECT_EQ(rt.Series(7, 2)->Size(), 2880u);
    EXPECT_EQ(rt.Series(7, 2)->At(2879).Value, 2999 + 20);
    EXPECT_EQ(rt.Series(1, 0), nullptr); // not checked

    // A series filled on checking comes from the buffer, and missing points are not plotted.
    const int lastDay = rt.Layout().Points - 1;
    ASSERT_EQ(rt.Layout().Channels.back().Index[0], lastDay);
    rt.CheckChannel(static_cast<int>(rt.Layout().Channels.size()) - 1, true);
    EXPECT_EQ(rt.Series(static_cast<int>(rt.Layout().Channels.size()) - 1, 0)->Size(), 0u);
    rt.ZenithAngleMode = true;
    rt.CheckChannel(0, true);
    EXPECT_NEAR(rt.Series(0, 0)->At(0).Value, 60.0, 1e-9); // arccos 0.5
}

TEST(RealTimeTexts, LabelsAndDates) {
    EXPECT_EQ(RealTimeLabel(36525.5), "12:00:00");
    EXPECT_EQ(RealTimeDateText(36525.75), "01-01-2000 18:00:00");
    EXPECT_EQ(RealTimeDateText(36525 + 86399.9 / 86400), "01-02-2000 00:00:00");
    EXPECT_NEAR(CzaDisplayValue(1.5, true), 0.0, 1e-12); // out of range is clamped, never NaN
}

// Line noise with times far from the logger's clock (every second packet): those packets are
// left out, logged once, and the chart's series keep to the clock's day.
TEST(RealTimeAssembly, TimesFarFromTheLoggersClockAreLeftOut) {
    std::vector<std::string> log;
    TRealTimeData rt([&](const std::string& l) { log.push_back(l); });
    RealTimeLayoutSource src = Source();
    src.Clock = 46000.5;
    ASSERT_TRUE(rt.Start(src));
    rt.CheckChannel(0, true);
    const char* far[] = {"1.0e10", "4.0e7", "-5.0", "46100.5", "0.0"};
    int good = 0;
    for (int i = 0; i < 60; ++i) {
        const double t = 46000.5 + i * 15 / 86400.0;
        rt.Line(std::to_string(t) + " 0.5 1 2");
        ++good;
        rt.Line(std::string(far[i % std::size(far)]) + " 0.5 3 4");
    }
    rt.Line("46000.9 0.5 1"); // the last packet is stored when the next one begins
    EXPECT_EQ(rt.Stored(), good);
    EXPECT_EQ(rt.LeftOutForTime(), 60);
    const TPointSeries* cza = rt.Series(0, 0);
    ASSERT_NE(cza, nullptr);
    ASSERT_EQ(cza->Size(), static_cast<size_t>(good));
    for (size_t i = 0; i < cza->Size(); ++i)
        EXPECT_NEAR(cza->At(i).Time, 46000.6, 0.2);
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(),
                      [](const std::string& l) { return l.find("packet left out") != std::string::npos; }),
        1);
    // Faulty packets are logged up to a bound; the end line counts them all.
    for (int i = 0; i < 1000; ++i)
        rt.Line("46000.9 0.5 x");
    rt.Stop();
    EXPECT_LE(log.size(), static_cast<size_t>(kMaxLoggedFaults) + 5);
    EXPECT_EQ(log.back(), "Raw real-time data end: 61 packets stored, 999 faulty, 60 left out for a time far "
                          "from the logger's clock");
}

// A status read long before: the scans' own clock is followed once a few of them agree.
TEST(RealTimeAssembly, ScansThatAgreeAreFollowedToTheirClock) {
    TRealTimeData rt;
    RealTimeLayoutSource src = Source();
    src.Clock = 40000;
    ASSERT_TRUE(rt.Start(src));
    for (int i = 0; i <= 5; ++i)
        rt.Line(std::to_string(46000.5 + i / 1440.0) + " 0.5 1");
    const auto records = rt.Records();
    EXPECT_EQ(rt.LeftOutForTime(), kFollowClockPackets - 1);
    ASSERT_EQ(records.size(), static_cast<size_t>(5 - (kFollowClockPackets - 1)));
    EXPECT_NEAR(records.front().Time, 46000.5 + (kFollowClockPackets - 1) / 1440.0, 1e-6);
}
