// The calibration trend over a Langley history: the running median and its spread ignore single bad
// half days, a drift is measured over the set period and judged against the limit, a short history
// is not judged, and a collapse of the share of accepted half days is found.
#include "engine/CalibrationTrend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

using namespace lumlog;

namespace {

constexpr int32_t kStart = 45413; // 2024-05-02

// Every half day of `days` days for one channel: V0 r^2 drifting by `rate` per 30 days, with a
// small alternating scatter, and every `outlierEvery`-th half day far off.
std::vector<LangleyPoint> History(int channel, int days, double rate, int outlierEvery = 0) {
    std::vector<LangleyPoint> out;
    for (int i = 0; i < 2 * days; ++i) {
        LangleyPoint p;
        p.day = kStart + i / 2;
        p.afternoon = i % 2 == 1;
        p.channel = channel;
        p.available = 100;
        p.used = 80;
        p.tau = 0.2;
        const double t = p.Time() - kStart;
        p.v0r2 = 3000 * (1 + rate * t / 30) + (i % 2 ? 4 : -4);
        if (outlierEvery > 0 && i % outlierEvery == outlierEvery - 1)
            p.v0r2 *= 0.7;
        out.push_back(p);
    }
    return out;
}

} // namespace

TEST(CalibrationTrend, MedianAndSpreadIgnoreSingleBadHalfDays) {
    EXPECT_DOUBLE_EQ(Median({5, 1, 3}), 3);
    EXPECT_DOUBLE_EQ(Median({4, 1, 3, 2}), 2.5);
    EXPECT_TRUE(std::isnan(Median({})));
    EXPECT_NEAR(MadSpread({1, 2, 3, 4, 100}, 3), 1.4826, 1e-12);

    const TrendResult r = AnalyseTrend(History(2, 40, 0, 6), TrendOptions{}, {});
    ASSERT_EQ(r.channels.size(), 1u);
    const ChannelTrend& c = r.channels[0];
    ASSERT_EQ(c.points.size(), 80u);
    EXPECT_TRUE(std::isnan(c.median[3]));
    for (size_t i = 4; i < c.points.size(); ++i) {
        EXPECT_NEAR(c.median[i], 3000, 4.01) << i;
        EXPECT_LT(c.spread[i], 12) << i; // 1.4826 times the scatter of +-4 at most
    }
    EXPECT_TRUE(c.judged);
    EXPECT_FALSE(c.drifting);
    // Half days without a fit (fewer than 5 points) are not part of the trend.
    std::vector<LangleyPoint> h = History(2, 10, 0);
    h[3].used = 0;
    h[3].v0r2 = 1;
    EXPECT_EQ(AnalyseTrend(h, TrendOptions{}, {}).channels[0].points.size(), 19u);
}

TEST(CalibrationTrend, DriftIsMeasuredOverThePeriodAndJudged) {
    struct Case {
        double rate;  // per 30 days
        int days;     // of history
        double limit; // percent
        bool judged, drifting;
    } cases[] = {
        {-0.03, 45, 2.0, true, true},  {0.01, 45, 2.0, true, false},   {-0.025, 60, 2.0, true, true},
        {-0.015, 60, 1.0, true, true}, {-0.03, 25, 2.0, false, false},
    };
    for (const Case& k : cases) {
        TrendOptions o;
        o.driftPercent = k.limit;
        const TrendResult r = AnalyseTrend(History(4, k.days, k.rate, 9), o, {}, {{4, "415nm"}});
        ASSERT_EQ(r.channels.size(), 1u);
        const ChannelTrend& c = r.channels[0];
        EXPECT_EQ(c.name, "415nm");
        EXPECT_EQ(c.judged, k.judged) << k.rate << " " << k.days;
        EXPECT_EQ(c.drifting, k.drifting) << k.rate << " " << k.days;
        if (k.judged) {
            EXPECT_NEAR(c.driftPercent, k.rate * 100, 0.15) << k.rate << " " << k.days;
            EXPECT_NEAR(c.points.back().Time() - c.driftFromTime, 30, 0.5);
        } else {
            EXPECT_NE(c.note.find("less than 30 days"), std::string::npos) << c.note;
        }
        EXPECT_EQ(r.findings.size(), k.drifting ? 1u : 0u);
    }
    const TrendResult r = AnalyseTrend(History(2, 45, -0.031, 0), TrendOptions{}, {});
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0], "V0 drift channel 2 -3.1 %");
    const std::string text = TrendText(r, TrendOptions{}, true);
    EXPECT_NE(text.find("DRIFT beyond the limit"), std::string::npos) << text;
    EXPECT_NE(text.find("Finding: V0 drift channel 2 -3.1 %"), std::string::npos);
    const std::string svg = TrendSvg(r, TrendOptions{}, "Trend");
    EXPECT_EQ(std::count(svg.begin(), svg.end(), '\n') > 90, true);
    EXPECT_NE(svg.find("<polyline"), std::string::npos);
    EXPECT_NE(svg.find("<polygon"), std::string::npos);
}

TEST(CalibrationTrend, CollapseOfTheShareOfAcceptedHalfDays) {
    // 60 days with data; every half day accepted for the first 30, then `kept` of every 10.
    struct Case {
        int kept;
        bool collapsed;
    } cases[] = {{2, true}, {4, true}, {6, false}, {10, false}};
    std::set<int32_t> days;
    for (int d = 0; d < 60; ++d)
        days.insert(kStart + d);
    for (const Case& k : cases) {
        std::vector<LangleyPoint> h;
        for (const LangleyPoint& p : History(2, 60, 0)) {
            const int i = 2 * (p.day - kStart) + p.afternoon;
            if (p.day - kStart < 30 || i % 10 < k.kept)
                h.push_back(p);
        }
        const TrendResult r = AnalyseTrend(h, TrendOptions{}, days);
        EXPECT_TRUE(r.share.judged);
        EXPECT_EQ(r.share.collapsed, k.collapsed) << k.kept;
        EXPECT_EQ(r.share.recentExpected, 60);
        EXPECT_NEAR(r.share.recent, k.kept / 10.0, 0.05) << k.kept;
        EXPECT_EQ(r.findings.size(), k.collapsed ? 1u : 0u);
    }
    // Without days with data beyond the history the share is counted over the history's own days;
    // a history of a few days is not judged.
    const TrendResult few = AnalyseTrend(History(2, 3, 0), TrendOptions{}, {});
    EXPECT_FALSE(few.share.judged);
    EXPECT_FALSE(few.share.note.empty());
    EXPECT_EQ(TrendText(AnalyseTrend({}, TrendOptions{}, {}), TrendOptions{}, false),
              "No fitted half days in the Langley history.\n");
}

// A history longer than the picture is wide (a decade of half days) is drawn per pixel column: the
// band and the median as spans per column instead of a polyline of every half day, the points once
// per 2 x 2 pixel cell with no column left empty; a short history keeps every point and its line.
TEST(CalibrationTrend, LongHistoriesAreDrawnPerPixelColumn) {
    struct Case {
        int days;
        bool dense;
    };
    for (const Case& c : {Case{100, false}, Case{3650, true}}) {
        SCOPED_TRACE(c.days);
        const TrendResult r = AnalyseTrend(History(2, c.days, 0.01, 9), TrendOptions{}, {});
        const std::string svg = TrendSvg(r, TrendOptions{}, "trend");
        const auto count = [&](const std::string& what) {
            size_t n = 0;
            for (size_t at = svg.find(what); at != std::string::npos; at = svg.find(what, at + 1))
                ++n;
            return n;
        };
        std::set<int> columns; // 2-px columns holding a point
        double first = 1e9, last = -1e9;
        for (size_t at = svg.find("<circle cx=\""); at != std::string::npos;
             at = svg.find("<circle cx=\"", at + 1)) {
            const double x = std::stod(svg.substr(at + 12));
            columns.insert(static_cast<int>(std::floor(x / 2)));
            first = std::min(first, x);
            last = std::max(last, x);
        }
        if (!c.dense) {
            EXPECT_EQ(count("<circle"), 2u * c.days);
            EXPECT_EQ(count("<polyline"), 1u);
            continue;
        }
        EXPECT_EQ(count("<polyline"), 0u);
        EXPECT_EQ(count("<polygon"), 2u);                         // the band and the median
        EXPECT_LT(count("<circle"), static_cast<size_t>(c.days)); // far fewer than the half days
        EXPECT_GT(last - first, 850);                             // from the first half day to the last
        EXPECT_EQ(columns.size(), static_cast<size_t>(std::floor(last / 2) - std::floor(first / 2) + 1));
    }
}
