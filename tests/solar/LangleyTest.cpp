#include "ClearSky.h"
#include "base/DateTime.h"
#include "solar/AngleCorrection.h"
#include "solar/Langley.h"
#include "solar/SolarInfoParse.h"
#include "support/TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

using namespace lumlog;
using namespace lumlog::test;

namespace {

struct Line {
    double time = 0;
    int offset = 0, avail = 0, used = 0;
    double tau = 0, v0 = 0, sigma = 0, r = 0, sc = 0;
};

std::vector<Line> ParseReport(const std::string& report) {
    std::vector<Line> out;
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line, '\r')) {
        if (!line.empty() && line[0] == '\n')
            line.erase(0, 1);
        if (line.empty())
            continue;
        std::istringstream f(line);
        Line l;
        f >> l.time >> l.offset >> l.avail >> l.used >> l.tau >> l.v0 >> l.sigma >> l.r >> l.sc;
        out.push_back(l);
    }
    return out;
}

// A Solar Info for the ClearSky head: channel 2 is the key, 1 and 7 are not for Langley.
std::unique_ptr<SolarInfo> KeyedInfo(bool withKey) {
    std::string text = "MULTIFILTER32 7 22 1234 567 32000 LAMBDAS\n";
    for (int ch = 1; ch <= 7; ++ch) {
        text += "Ch_" + std::to_string(ch) + " " + std::to_string(ch) + " " + std::to_string(7 + ch) + " " +
                std::to_string(14 + ch);
        if (ch == 2 && withKey)
            text += " KEY";
        text += (ch == 1 || ch == 7) ? " NOLANG\n" : " NONE\n";
    }
    text += "END\n";
    std::string msg;
    auto info =
        ParseSolarInfo(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()), msg);
    EXPECT_EQ(msg, "");
    return info;
}

struct Outcome {
    std::string message, report;
    std::vector<Line> lines;
};

Outcome Analyse(ClearSky& sky, const SolarInfo* info, LangleyLimits limits = {}, EngineOptions opt = {}) {
    SolarInfo store;
    const SolarInfo* current = info;
    LangleyWork work;
    Outcome r;
    ObservationTable t = sky.Table();
    // The smallest work buffer the analysis accepts: longer reports still come back whole.
    r.message = AutoLangley(t, sky.header, current, store, limits, opt, work, 4000, r.report);
    r.lines = ParseReport(r.report);
    return r;
}

} // namespace

// Clear half days must give back the optical depth and V0 that went in; cloudy ones must be
// rejected rather than reported with wrong values.
TEST(Langley, RecoversTauAndV0OfClearDaysAndRejectsClouds) {
    ClearSky sky;
    for (int d : {3, 9, 17, 24})
        sky.cloudy.insert({d, d % 2 == 0});
    sky.cloudy.insert({12, true});
    sky.cloudy.insert({12, false});
    sky.Build();
    for (bool withKey : {true, false}) {
        auto info = KeyedInfo(withKey);
        Outcome r = Analyse(sky, info.get());
        ASSERT_EQ(r.message, "") << withKey;
        EXPECT_GT(r.report.size(), 10000u); // far beyond the 4000-byte buffer, nothing cut off
        EXPECT_EQ(r.report.substr(r.report.size() - 2), "\r\n");
        std::map<std::pair<int, bool>, int> perHalf;
        for (const Line& l : r.lines) {
            const int day = static_cast<int>(std::floor(l.time));
            const bool am = l.time - day < 0.5;
            const int dayIndex = day - sky.firstDay;
            EXPECT_EQ(sky.cloudy.count({dayIndex, am}), 0u) << "cloudy half day reported: " << l.time;
            const int ch = l.offset - 1; // offset = direct column (14 + ch) - 2 * 7 + 1
            ASSERT_GE(ch, 2);
            ASSERT_LE(ch, 6);
            const double tauIn = am ? sky.tauAM[ch - 1] : sky.tauPM[ch - 1];
            EXPECT_NEAR(l.tau, tauIn, 0.005) << l.time << " channel " << ch;
            EXPECT_NEAR(l.sc / sky.v0[ch - 1], 1.0, 0.01) << l.time << " channel " << ch;
            EXPECT_LT(l.sigma, 0.006);
            EXPECT_GT(l.r, 0.98);
            ++perHalf[{dayIndex, am}];
        }
        // Most clear half days are accepted (30 days, 6 cloudy halves), each for channels 2..6.
        int clearHalves = 0;
        for (auto& [k, n] : perHalf) {
            // With a key channel its acceptance decides for all five channels.
            if (withKey)
                EXPECT_EQ(n, 5) << k.first << (k.second ? " AM" : " PM");
            else
                EXPECT_LE(n, 5);
            ++clearHalves;
        }
        EXPECT_GE(clearHalves, 50) << withKey;
    }
}

// With a key channel, a half day whose key regression fails gives no line at all, even when
// the other channels saw a clear sky; reused channels carry the key's earth-sun distance.
TEST(Langley, KeyChannelDecidesForItsHalfDay) {
    ClearSky sky;
    sky.days = 4;
    sky.cloudyKeyOnly.insert({1, true});
    sky.Build();
    auto info = KeyedInfo(true);
    Outcome keyed = Analyse(sky, info.get());
    ASSERT_EQ(keyed.message, "");
    auto noKey = KeyedInfo(false);
    Outcome unkeyed = Analyse(sky, noKey.get());
    int keyedDay1 = 0, freeDay1 = 0;
    for (const Line& l : keyed.lines)
        keyedDay1 += std::floor(l.time) == sky.firstDay + 1 && l.time - std::floor(l.time) < 0.5;
    for (const Line& l : unkeyed.lines)
        freeDay1 += std::floor(l.time) == sky.firstDay + 1 && l.time - std::floor(l.time) < 0.5;
    EXPECT_EQ(keyedDay1, 0);
    EXPECT_EQ(freeDay1, 4); // channels 3..6 still pass on their own
    // Lines come in groups of five with one distance: key first (offset 2 - 14 + 1 + 14 = ...).
    ASSERT_GE(keyed.lines.size(), 5u);
    for (size_t i = 0; i + 4 < keyed.lines.size(); i += 5)
        for (size_t j = 1; j < 5; ++j)
            EXPECT_EQ(keyed.lines[i + j].r, keyed.lines[i].r);
}

TEST(Langley, EffectiveAirMassForLongAveragingIntervals) {
    // 15-minute records averaged from 1-minute samples: without the effective air mass the
    // curvature of the averaged signal would bias tau.
    ClearSky sky;
    sky.days = 6;
    sky.recordInterval = 900;
    sky.sampleInterval = 60;
    sky.Build();
    auto info = KeyedInfo(false);
    LangleyLimits limits;
    limits.FractionPts = 0.25;
    Outcome r = Analyse(sky, info.get(), limits);
    ASSERT_EQ(r.message, "");
    ASSERT_GE(r.lines.size(), 10u);
    for (const Line& l : r.lines) {
        const int ch = l.offset - 1;
        const bool am = l.time - std::floor(l.time) < 0.5;
        EXPECT_NEAR(l.tau, am ? sky.tauAM[ch - 1] : sky.tauPM[ch - 1], 0.005) << l.time;
    }
}

TEST(Langley, Messages) {
    ClearSky sky;
    sky.days = 2;
    sky.Build();
    auto info = KeyedInfo(true);
    SolarInfo store;
    LangleyWork work;
    std::string report;
    ObservationTable t = sky.Table();
    const SolarInfo* current = info.get();
    EXPECT_EQ(AutoLangley(t, sky.header, current, store, {}, {}, work, 3999, report),
              "Inadequate space allocated for output");
    EXPECT_EQ(AutoLangley(t, sky.header, current, store, {}, {}, work, 4000, report, [] { return true; }),
              "Aborted by User");
    EXPECT_EQ(report, "");

    // A description without Langley-usable direct columns.
    SolarInfo none = *info;
    for (int c = 1; c <= 7; ++c)
        none.Channels[c].Type = kChanNoLang;
    current = &none;
    EXPECT_EQ(AutoLangley(t, sky.header, current, store, {}, {}, work, 4000, report),
              "No direct-beam measurements that permit Langley Regression in this SolarInfo");

    // A description that does not fit the data is replaced by the default one.
    SolarInfo wrong = *info;
    wrong.UnitId = 99;
    current = &wrong;
    EXPECT_EQ(AutoLangley(t, sky.header, current, store, {}, {}, work, 4000, report), "");
    EXPECT_EQ(current, &store);
    EXPECT_TRUE(store.IsDefault);

    // Night only, one row, missing readings everywhere: no regression, no crash.
    struct Case {
        const char* what;
        std::function<void(ClearSky&)> spoil;
    } cases[] = {
        {"only night rows",
         [](ClearSky& s) {
             for (int r = 0; r < s.header.RecordCount; ++r)
                 for (int c = 15; c < 22; ++c)
                     s.cells[static_cast<size_t>(r) * 22 + c] = 0;
         }},
        {"gaps everywhere", [](ClearSky& s) { std::fill(s.cells.begin(), s.cells.end(), kMissing); }},
        {"one row", [](ClearSky& s) { s.header.RecordCount = 1; }},
        {"no rows", [](ClearSky& s) { s.header.RecordCount = 0; }},
        {"no record interval", [](ClearSky& s) { s.header.RecordInterval = 0; }},
    };
    for (const auto& c : cases) {
        ClearSky s;
        s.days = 2;
        s.Build();
        c.spoil(s);
        current = info.get();
        ObservationTable st = s.Table();
        EXPECT_EQ(AutoLangley(st, s.header, current, store, {}, {}, work, 4000, report),
                  "No Langley Regressions from this file")
            << c.what;
    }
}

TEST(Langley, ReadingOfZeroCountsAsAvailableButNotUsed) {
    ClearSky sky;
    sky.days = 2;
    sky.Build();
    auto info = KeyedInfo(false);
    LangleySetup setup{nullptr, &sky.header, info.get(), {}};
    ObservationTable t = sky.Table();
    setup.table = &t;
    LangleyWork work;
    ASSERT_TRUE(work.Allocate());
    LangleyResult clean, spoiled;
    const int32_t day = sky.firstDay + 1;
    LangleyRegression(setup, 3, day, true, LangleyMode::Fresh, true, work, clean);
    ASSERT_GT(clean.used, 20);
    const int32_t row = work.row[work.n / 2];
    sky.cells[static_cast<size_t>(row) * 22 + ClearSky::Direct(3)] = 0;
    LangleyRegression(setup, 3, day, true, LangleyMode::Fresh, true, work, spoiled);
    EXPECT_EQ(spoiled.available, clean.available);
    EXPECT_LT(spoiled.used, clean.used);
}

TEST(Langley, AcceptanceRule) {
    LangleyResult r;
    r.available = 40;
    r.used = 11;
    r.sigma = 0.001;
    LangleyLimits l;
    EXPECT_FALSE(LangleyAccepted(r, l)); // round(11 / 0.3) = 37 < 40
    l.FractionPts = 0.25;
    EXPECT_TRUE(LangleyAccepted(r, l)); // 44
    r.sigma = 0.006;
    EXPECT_FALSE(LangleyAccepted(r, l));
    r.sigma = 0.001;
    r.used = 4;
    r.available = 4;
    EXPECT_FALSE(LangleyAccepted(r, l));
}

TEST(Langley, FitLineAndResiduals) {
    double x[6] = {2, 3, 4, 5, 6, 7}, y[6], w[6] = {1, 1, 1, 1, 1, 0};
    for (int i = 0; i < 6; ++i)
        y[i] = 8.0 - 0.25 * x[i];
    y[5] = 100; // weight 0: ignored
    double a = 0, b = 0;
    ASSERT_TRUE(FitLine(x, y, w, 6, a, b));
    EXPECT_NEAR(a, 8.0, 1e-12);
    EXPECT_NEAR(b, -0.25, 1e-12);
    Residuals r = ResidualStatistics(x, y, w, 6, a, b);
    EXPECT_EQ(r.count, 5);
    EXPECT_NEAR(r.sigma, 0, 1e-7);
    // Large air masses make the second row the pivot; the result is the same line.
    double xl[3] = {1000, 2000, 3000}, yl[3] = {1, 2, 3}, wl[3] = {1, 1, 1};
    ASSERT_TRUE(FitLine(xl, yl, wl, 3, a, b));
    EXPECT_NEAR(b, 0.001, 1e-12);
    EXPECT_NEAR(a, 0, 1e-9);
    // Singular systems: all x equal, or nothing weighted.
    double xs[3] = {2, 2, 2};
    EXPECT_FALSE(FitLine(xs, yl, wl, 3, a, b));
    double w0[3] = {0, 0, 0};
    EXPECT_FALSE(FitLine(xl, yl, w0, 3, a, b));
    // Residual statistics: fewer than two points give zeros; the variance formula otherwise.
    double wr[3] = {1, 0, 0};
    EXPECT_EQ(ResidualStatistics(xl, yl, wr, 3, 0, 0).sigma, 0);
    double e[3] = {0.01, -0.02, 0.04}, zero[3] = {0, 0, 0};
    Residuals s = ResidualStatistics(zero, e, wl, 3, 0, 0); // residuals are -e
    const double S1 = -0.03, S2 = 0.0001 + 0.0004 + 0.0016;
    EXPECT_NEAR(s.sigma, std::sqrt((S2 - S1 * S1 * 5 / 9) / 3), 1e-15);
    EXPECT_NEAR(s.mean, S1 / 3, 1e-15);
}

TEST(Langley, ReportLineFormats) {
    LangleyResult r;
    r.day = 44350;
    r.morning = true;
    r.offset = 2;
    r.available = 120;
    r.used = 97;
    r.tau = 0.31234;
    r.v0 = 2871.55559;
    r.sigma = 0.00212;
    r.distance = 1.01485;
    r.solarConstant = 2957.10001;
    EngineOptions o;
    o.Delimiter = '\t';
    o.CRLF = true;
    std::string s;
    AppendLangleyLine(s, r, o);
    EXPECT_EQ(s, "44350.25\t2\t120\t97\t0.3123\t2871.5555\t0.0021\t1.0148\t2957.1000\r\n");
    o.SplitDay = true;
    o.PreserveColumns = true;
    o.CRLF = false;
    o.Delimiter = ',';
    r.morning = false;
    s.clear();
    AppendLangleyLine(s, r, o);
    EXPECT_EQ(s, " 44350,0.75, 2, 120,  97,    0.3123, 2871.5555,    0.0021,    1.0148, 2957.1000\r");
}
