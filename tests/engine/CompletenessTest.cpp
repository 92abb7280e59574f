// Completeness of a profile folder on generated data: the injected gaps and clock steps are found,
// records held by two files count once, the expected interval comes from the profile.ini, and a
// folder without data files is refused.
#include "base/DateTime.h"
#include "engine/Completeness.h"
#include "engine/Synth.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace lumlog;
using lumlog::test::TempDir;

namespace {

SynthParams Params() {
    SynthParams p;
    p.startDay = DayNumber(6, 1, 2024);
    p.days = 12;
    p.recordInterval = 120;
    p.sampleInterval = 15;
    p.tauDailyVariation = 0.2;
    p.cloudFraction = 0.1;
    p.gaps = 3;
    p.seed = 11;
    p.keepTruth = false;
    return p;
}

// The runs of gap rows of a generated file: start row and length.
std::vector<std::pair<int32_t, int32_t>> GapRuns(const SynthTruth& t) {
    std::vector<std::pair<int32_t, int32_t>> runs;
    for (int32_t r = 0; r < t.rows; ++r) {
        if (t.kind[static_cast<size_t>(r)] != SynthTruth::Gap)
            continue;
        if (!runs.empty() && runs.back().first + runs.back().second == r)
            ++runs.back().second;
        else
            runs.push_back({r, 1});
    }
    return runs;
}

} // namespace

TEST(Completeness, FindsTheInjectedGapsAndClockSteps) {
    SynthParams p = Params();
    // 04:00 UTC is night at 105 W: the steps fall between two days' daylight.
    p.clockSteps = {{3 * 24 + 4, 3600}, {8 * 24 + 4, -1800}};
    const SynthFile f = GenerateSynthetic(p);
    TempDir dir;
    test::WriteFileBytes(dir.file("20240613-000000.xmd"), f.bytes);
    test::WriteFileBytes(dir.file("Day20240601.XMD"), f.bytes); // the same records again
    const CompletenessResult r = AnalyseCompleteness(dir.path().string(), {});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.recordInterval, 120);
    EXPECT_EQ(r.intervalSource, "data files");

    // Gaps: the generator's runs (the forward step's jumped records among them), at their times.
    const auto runs = GapRuns(f.truth);
    ASSERT_EQ(r.gaps.size(), runs.size());
    const int64_t first = int64_t{p.startDay} * 86400;
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(r.gaps[i].start, first + int64_t{runs[i].first} * 120) << i;
        EXPECT_EQ(r.gaps[i].records, runs[i].second) << i;
    }
    EXPECT_EQ(r.Expected(), 12 * 720);
    EXPECT_EQ(r.Present(), 12 * 720 - std::count(f.truth.kind.begin(), f.truth.kind.end(), SynthTruth::Gap));
    ASSERT_EQ(r.days.size(), 12u);

    // Clock: no offset before the first step, then +60 min, then +30 min; the steps on their days.
    ASSERT_TRUE(r.clockChecked);
    ASSERT_EQ(r.steps.size(), 2u) << CompletenessText(r, "");
    EXPECT_EQ(r.steps[0].day, p.startDay + 3);
    EXPECT_NEAR(r.steps[0].minutes, 60, 1.5);
    EXPECT_FALSE(r.steps[0].withinDay);
    EXPECT_EQ(r.steps[1].day, p.startDay + 8);
    EXPECT_NEAR(r.steps[1].minutes, -30, 1.5);
    for (const DayCompleteness& d : r.days) {
        if (!d.hasOffset)
            continue;
        const double expected = d.day < p.startDay + 3 ? 0 : d.day < p.startDay + 8 ? 60 : 30;
        EXPECT_NEAR(d.offsetMinutes, expected, 2.0) << d.day - p.startDay;
    }
    const std::string text = CompletenessText(r, "Completeness of x");
    EXPECT_NE(text.find("Clock steps: 2"), std::string::npos) << text;
    EXPECT_NE(text.find("2024-06-04  +60."), std::string::npos) << text;
    const std::string svg = CompletenessSvg(r, "Completeness of x");
    EXPECT_NE(svg.find(">Jun 2024<"), std::string::npos);
    EXPECT_NE(svg.find("clock step: 2024-06-04 +60."), std::string::npos);

    // Records and gaps alone (the trend's days with data) need no decoding and give the same counts.
    CompletenessOptions quick;
    quick.checkClock = false;
    const CompletenessResult q = AnalyseCompleteness(dir.path().string(), quick);
    EXPECT_EQ(q.Present(), r.Present());
    EXPECT_EQ(q.gaps.size(), r.gaps.size());
    EXPECT_FALSE(q.clockChecked);
    EXPECT_TRUE(q.steps.empty());
}

TEST(Completeness, StepDuringDaylightAndASteadyClock) {
    // A step at 20:00 UTC, an hour after solar noon at 105 W: that day's offset lies between the
    // two and the step is reported once, on it.
    SynthParams p = Params();
    p.gaps = 0;
    p.clockSteps = {{5 * 24 + 20, 2400}};
    TempDir stepped;
    test::WriteFileBytes(stepped.file("a.xmd"), GenerateSynthetic(p).bytes);
    CompletenessResult r = AnalyseCompleteness(stepped.path().string(), {});
    ASSERT_EQ(r.steps.size(), 1u) << CompletenessText(r, "");
    EXPECT_EQ(r.steps[0].day, p.startDay + 5);
    EXPECT_TRUE(r.steps[0].withinDay);
    EXPECT_NEAR(r.steps[0].minutes, 40, 1.5);

    // No step: clouds and a changing haze make no false one.
    p.clockSteps.clear();
    p.cloudFraction = 0.3;
    TempDir dir;
    test::WriteFileBytes(dir.file("a.xmd"), GenerateSynthetic(p).bytes);
    r = AnalyseCompleteness(dir.path().string(), {});
    EXPECT_TRUE(r.steps.empty()) << CompletenessText(r, "");
    EXPECT_TRUE(r.gaps.empty());
}

// Why the clock was not checked: a file without shadowband readings, and one whose readings never
// hold a whole day (one UTC day at 105 W: the sunrise is in it, the sunset only on the next day).
TEST(Completeness, ClockNotCheckedSaysWhy) {
    const int32_t day = DayNumber(6, 1, 2024);
    struct Case {
        bool daylight;
        const char* text;
    };
    for (const Case c : {Case{true, "Clock steps: not checked (no day has both a sunrise and a sunset in the "
                                    "shadowband readings)\n"},
                         Case{false, "Clock steps: not checked (no shadowband readings)\n"}}) {
        RecordSeries s;
        s.recordInterval = 60;
        s.longitudeEast = -105;
        for (int64_t k = 0; k < 1440; ++k) {
            const int64_t hour = k / 60;
            s.times.push_back(int64_t{day} * 86400 + k * 60);
            s.signal.push_back(c.daylight && (hour >= 12 || hour < 2) ? 1.0 : std::nan(""));
        }
        const CompletenessResult r = AnalyseSeries({s}, 60, {});
        EXPECT_FALSE(r.clockChecked);
        EXPECT_NE(CompletenessText(r, "").find(c.text), std::string::npos) << CompletenessText(r, "");
    }
}

TEST(Completeness, ExpectedRecordsFollowTheProfileAndBadFoldersAreRefused) {
    SynthParams p = Params();
    p.gaps = 0;
    p.days = 2;
    TempDir dir;
    test::WriteFileBytes(dir.file("a.xmd"), GenerateSynthetic(p).bytes);
    // The profile stores a record every 60 s, the file every 120 s: half the records are missing.
    test::WriteFileText(dir.file("profile.ini"), "[CONFIGURATION]\r\nSampleEvery=15\r\nAverageEvery=4\r\n");
    test::WriteFileText(dir.file("broken.mtm"), "not a data file");
    const CompletenessResult r = AnalyseCompleteness(dir.path().string(), {});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.recordInterval, 60);
    EXPECT_EQ(r.intervalSource, "profile.ini");
    ASSERT_EQ(r.days.size(), 2u);
    EXPECT_NEAR(r.days[0].Share(), 0.5, 0.001);
    EXPECT_EQ(r.gaps.size(), 2u * 720 - 1);
    ASSERT_EQ(r.notes.size(), 2u);
    EXPECT_EQ(r.notes[0].rfind("broken.mtm: ", 0), 0u) << r.notes[0];
    EXPECT_NE(r.notes[1].find("records every 120 s, the profile expects one every 60 s"), std::string::npos);

    TempDir empty;
    EXPECT_NE(AnalyseCompleteness(empty.path().string(), {}).error.find("no readable data files"),
              std::string::npos);
    EXPECT_NE(AnalyseCompleteness(empty.file("nothing"), {}).error.find("is not a folder"),
              std::string::npos);
}
