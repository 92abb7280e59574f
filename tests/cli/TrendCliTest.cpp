// lumlog trend and lumlog completeness on generated profiles: seven weeks with a slow V0 drift per
// channel through the real Langley report, and ten days with gaps and a clock step.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

using namespace lumlog::test;

namespace {

// The drift column of a channel's summary line ("Filter 2   96   2952.4   13.0   -1.07 %  ...").
double DriftOf(const std::string& output, const std::string& channel, std::string& verdict) {
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(channel + " ", 0) != 0)
            continue;
        const size_t pc = line.find(" %");
        if (pc == std::string::npos)
            break;
        const size_t from = line.rfind(' ', pc - 1);
        verdict = line.substr(pc + 2);
        return std::stod(line.substr(from + 1, pc - from - 1));
    }
    verdict = "no summary line";
    return 1e9;
}

} // namespace

TEST(TrendCommand, RecoversTheInjectedDriftFromTheLangleyReports) {
    TempDir dir;
    const std::string d = dir.path().string();
    // Filter channels 2..7 take part in the Langley report (channel 1 is NOLANG in the generated
    // Solar Info); they drift by 0, -3, 0, +1, -2, 0, 0 % per 30 days.
    ASSERT_EQ(RunLumlog("synth --out " + d +
                        "/site.xmd --start 2024-05-01 --days 49 --record 60 "
                        "--v0-drift 0,-0.03,0,0.01,-0.02,0,0 --tau-variation 0.2 --clouds 0.1 --seed 7")
                  .status,
              0);
    ASSERT_EQ(RunLumlog("solinfo " + d + "/site.xmd --out " + d + "/site.sol").status, 0);
    const CommandResult lan =
        RunLumlog("langley " + d + "/site.xmd --sol " + d + "/site.sol --out " + d + "/site.lan -q");
    ASSERT_EQ(lan.status, 0) << lan.output;

    const CommandResult r =
        RunLumlog("trend " + d + " --drift 2.5 --svg " + d + "/t.svg --png " + d + "/t.png");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Rebuilt langley-history.csv from 1 Langley report(s)"), std::string::npos)
        << r.output;
    // Tolerance: one half day's V0 r^2 scatters by about 0.35 % here (the printed spread); a median
    // of 15 by about 0.11 %, the difference of two medians by about 0.16 %. 0.5 percentage points
    // is three times that.
    const struct {
        const char* channel;
        double drift;
        const char* verdict;
    } expected[] = {{"Filter 2", -3, "DRIFT beyond the limit"}, {"Filter 3", 0, "within the limit"},
                    {"Filter 4", 1, "within the limit"},        {"Filter 5", -2, "within the limit"},
                    {"Filter 6", 0, "within the limit"},        {"Filter 7", 0, "within the limit"}};
    for (const auto& e : expected) {
        std::string verdict;
        EXPECT_NEAR(DriftOf(r.output, e.channel, verdict), e.drift, 0.5) << e.channel << "\n" << r.output;
        EXPECT_NE(verdict.find(e.verdict), std::string::npos) << e.channel << ": " << verdict;
    }
    EXPECT_NE(r.output.find("Finding: V0 drift Filter 2 -3."), std::string::npos) << r.output;
    EXPECT_EQ(ReadFileText(d + "/t.svg").rfind("<?xml", 0), 0u);
    EXPECT_EQ(ReadFileText(d + "/t.png").substr(1, 3), "PNG");

    // The profile's own limit applies unless the command line gives one.
    WriteFileText(d + "/profile.ini", "[CalibrationTrend]\r\nDriftPercent=4\r\n");
    const CommandResult own = RunLumlog("trend " + d);
    EXPECT_NE(own.output.find("drift limit 4.0 % over 30 days"), std::string::npos) << own.output;
    EXPECT_NE(own.output.find("Findings: none"), std::string::npos) << own.output;
    EXPECT_NE(RunLumlog("trend " + d + " --drift 2.5").output.find("Finding: V0 drift Filter 2"),
              std::string::npos);

    // The history stays; removed, it is rebuilt to the same lines.
    const std::string history = ReadFileText(d + "/langley-history.csv");
    EXPECT_EQ(RunLumlog("trend " + d).output.find("Rebuilt"), std::string::npos);
    std::filesystem::remove(d + "/langley-history.csv");
    EXPECT_EQ(RunLumlog("trend " + d).status, 0);
    EXPECT_EQ(ReadFileText(d + "/langley-history.csv"), history);

    EXPECT_EQ(RunLumlog("trend " + d + "/missing").status, 2);
    EXPECT_EQ(RunLumlog("trend " + d + " --drift nan").status, 2);
}

TEST(CompletenessCommand, ReportsGapsAndTheClockStep) {
    TempDir dir;
    const std::string d = dir.path().string();
    const CommandResult s = RunLumlog("synth --out " + d +
                                      "/a.xmd --start 2024-06-01 --days 10 --record 120 "
                                      "--clouds 0.1 --clock-step 76:3600 --seed 3");
    ASSERT_EQ(s.status, 0) << s.output;
    const CommandResult r = RunLumlog("completeness " + d + " --svg " + d + "/c.svg");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("one record expected every 120 s (data files)"), std::string::npos) << r.output;
    // The forward step jumps over an hour: 30 records of 2024-06-04 04:00 are missing.
    EXPECT_NE(r.output.find("Gaps: 1\n  2024-06-04 04:00 to 2024-06-04 05:00  30 record(s), 60 min"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("Clock steps: 1\n  2024-06-04  +60."), std::string::npos) << r.output;
    EXPECT_NE(ReadFileText(d + "/c.svg").find("clock step: 2024-06-04 +60."), std::string::npos);

    EXPECT_EQ(RunLumlog("synth --out " + d + "/b.xmd --clock-step 5h").status, 2);
    EXPECT_EQ(RunLumlog("completeness " + d + "/a.xmd").status, 2);
    TempDir empty;
    const CommandResult none = RunLumlog("completeness " + empty.path().string());
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.output.find("no readable data files"), std::string::npos) << none.output;
    // A folder without reports has no trend, and gets no history file.
    const CommandResult noTrend = RunLumlog("trend " + empty.path().string());
    EXPECT_EQ(noTrend.status, 0);
    EXPECT_NE(noTrend.output.find("No fitted half days in the Langley history."), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(empty.file("langley-history.csv")));
    EXPECT_NE(RunLumlog("--help").output.find("completeness"), std::string::npos);
}
