// The Langley report of files from the synthetic-data generator, angle-corrected with the Solar
// Info written for them, gives back the optical depths and V0 that went in.
#include "base/DateTime.h"
#include "engine/Solvane.h"
#include "engine/Synth.h"
#include "solar/SolarInfoWriter.h"
#include "support/TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

using namespace lumlog;
using namespace lumlog::test;

namespace {

struct ReportLine {
    double time = 0;
    int offset = 0, avail = 0, used = 0;
    double tau = 0, v0 = 0, sigma = 0, r = 0, sc = 0;
};

std::vector<ReportLine> ReadReport(const std::string& path) {
    std::vector<ReportLine> out;
    std::string text = ReadFileText(path);
    for (char& c : text)
        if (c == '\r')
            c = '\n';
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::istringstream f(line);
        ReportLine l;
        f >> l.time >> l.offset >> l.avail >> l.used >> l.tau >> l.v0 >> l.sigma >> l.r >> l.sc;
        out.push_back(l);
    }
    return out;
}

struct Checked {
    int lines = 0, halfDays = 0;
};

// Runs sol + langley on a generated file; every line must match the truth. Channel 4 is the
// LI-COR channel: the generator models a head with an ideal cosine response, which the LI-COR
// curve then bends by up to 3 % across the air-mass window, so its results are not compared.
Checked RunAndCheck(const SynthParams& p, const std::string& dirPath) {
    SynthFile f = GenerateSynthetic(p);
    const std::string xmd = dirPath + "/gen.xmd", sol = dirPath + "/gen.sol", lan = dirPath + "/gen.lan";
    WriteFileBytes(xmd, f.bytes);
    CaptureSink sink;
    TSolvane e;
    EXPECT_EQ(e.Unpack(&sink, xmd, 5), 0) << e.LastError();
    WriteFileText(sol, SolarInfoForHeader(e.Header()));
    bool langley = false;
    EXPECT_EQ(e.RunSolarInfo(&sink, sol, langley), 0) << e.LastError();
    EXPECT_EQ(e.KeyChannelText(), " Key Channel is (Filter 2), CH:2");
    Checked c;
    if (e.RunLangleyReport(&sink, lan, OutputOptions{}) != 0) {
        EXPECT_EQ(e.LastError(), "AutoLangley Error: No Langley Regressions from this file");
        return c;
    }
    std::map<std::pair<int32_t, bool>, const SynthTruth::HalfDayTau*> truth;
    // A morning belongs to the day of the noon that ends it (the generator labels a half day by
    // the local day at its start, which for a morning can be the day before when the solar
    // midnight falls before the clock's).
    for (size_t i = 0; i < f.truth.tau.size(); ++i) {
        const auto& h = f.truth.tau[i];
        if (h.afternoon) {
            truth[{h.day, true}] = &h;
        } else if (i + 1 < f.truth.tau.size()) {
            truth[{f.truth.tau[i + 1].day, false}] = &h;
        }
    }
    const int firstColumn = e.Header().FirstShadowbandColumn;
    std::map<std::pair<int32_t, bool>, int> halves;
    for (const ReportLine& l : ReadReport(lan)) {
        const int32_t day = static_cast<int32_t>(std::floor(l.time));
        const bool pm = l.time - day > 0.5;
        const int ch = l.offset - (firstColumn - 1); // 1-based filter channel
        auto it = truth.find({day, pm});
        if (it == truth.end()) {
            ADD_FAILURE() << "no truth for " << l.time;
            continue;
        }
        const double tauIn = it->second->tau[ch - 1];
        if (ch != 4) {
            EXPECT_NEAR(l.tau, tauIn, 0.005) << l.time << " channel " << ch;
            EXPECT_NEAR(l.sc / p.V0(ch - 1), 1.0, 0.01) << l.time << " channel " << ch;
        }
        ++halves[{day, pm}];
        ++c.lines;
    }
    c.halfDays = static_cast<int>(halves.size());
    return c;
}

SynthParams Month() {
    SynthParams p;
    p.startDay = DayNumber(5, 1, 2024);
    p.startSecond = 7 * 3600; // local midnight at 105 W: no half day is cut off
    p.days = 20;
    p.recordInterval = 60;
    p.sampleInterval = 15;
    p.shadowbandChannels = 7;
    p.allTimeAux = 2;
    p.tauDailyVariation = 0.3;
    p.seed = 11;
    return p;
}

} // namespace

TEST(SynthLangley, ClearDaysRecoverTauAndV0) {
    TempDir dir;
    Checked c = RunAndCheck(Month(), dir.path().string());
    // 20 days give 40 half days; the first and last may be cut by the file's ends.
    EXPECT_GE(c.halfDays, 34);
    EXPECT_EQ(c.lines, c.halfDays * 6); // key accepted: channels 2..7 reported together
}

TEST(SynthLangley, CloudyDaysAreRejectedNotMisreported) {
    TempDir dir;
    SynthParams p = Month();
    p.days = 10;
    p.cloudFraction = 0.4;
    p.seed = 12;
    Checked c = RunAndCheck(p, dir.path().string());
    EXPECT_LT(c.halfDays, 20);
}
