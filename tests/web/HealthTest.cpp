// The calibration-trend warning and the aerosol optical depth of a station, from the profile's
// Langley history, on the network page, the profile page and in the JSON view.
#include "engine/LangleyHistory.h"
#include "web/WebFixture.h"

#include <cmath>

namespace lumlog::test {
namespace {

namespace fs = std::filesystem;

TEST_F(WebTest, DriftingCalibrationIsWarnedOf) {
    // Forty days of fitted half days of channel 2 whose V0 falls by 6 %.
    std::string history;
    for (int i = 0; i < 80; ++i) {
        LangleyPoint p;
        p.day = kFirstDay - 40 + i / 2;
        p.afternoon = i % 2 == 1;
        p.channel = 2;
        p.available = 40;
        p.used = 30;
        p.tau = 0.2;
        p.distance = 1;
        p.v0 = p.v0r2 = 3000 * (1 - 0.06 * i / 79.0);
        p.report = "a.lan";
        history += HistoryLine(p) + "\n";
    }
    WriteFileText(published + kLangleyHistoryName, history);
    const std::string page = Get("/").Body;
    EXPECT_NE(page.find("class=\"warn\">V0 drift"), std::string::npos) << page;
    const std::string json = Get("/network.json").Body;
    EXPECT_NE(json.find("\"calibrationTrend\":{\"warning\":true,\"findings\":[\"V0 drift"), std::string::npos)
        << json;
    EXPECT_NE(Get(ProfilePath()).Body.find("id=\"trend\"><svg"), std::string::npos);
    // Nothing was written into the profile folder by the site.
    EXPECT_FALSE(fs::exists(published + "a.lan"));
}

TEST_F(WebTest, LatestAerosolDepthAt500nm) {
    // A plain-named profile the command line can work in: five days with an aerosol depth of 0.08
    // at 1 um (Angstrom exponent 1.3) and its Langley reports in the history.
    const std::string d = MakeProfile("Plain", "MFR", "Aerosol", true);
    ASSERT_EQ(RunLumlog("synth --out " + d + "site.xmd --start 2024-06-01 --days 5 --record 60 " +
                        "--aerosol 0.08,1.3 --seed 5")
                  .status,
              0);
    ASSERT_EQ(RunLumlog("solinfo " + d + "site.xmd --out " + d + "site.sol").status, 0);
    // The channels named by their wavelengths, as a station's Solar Info names them.
    std::string sol = ReadFileText(d + "site.sol");
    const char* const names[] = {"415nm", "500nm", "615nm", "673nm", "870nm", "940nm", "1625nm"};
    for (int c = 0; c < 7; ++c) {
        const std::string from = "Filter_" + std::to_string(c + 1) + " ";
        sol.replace(sol.find(from), from.size(), std::string(names[c]) + " ");
    }
    WriteFileText(d + "site.sol", sol);
    const CommandResult lan =
        RunLumlog("langley " + d + "site.xmd --sol " + d + "site.sol --out " + d + "site.lan -q");
    ASSERT_EQ(lan.status, 0) << lan.output;
    // The history is made from the reports by the programs that work on the profile (here `lumlog
    // trend`); the web site only reads it.
    ASSERT_EQ(RunLumlog("trend " + d).status, 0);
    ASSERT_TRUE(fs::exists(d + kLangleyHistoryName));
    // The site is 1600 m high in the fixture: the generated data are at sea level, so the depth
    // read back is the true one plus the Rayleigh depth the lower pressure leaves over.
    const std::string json = Get("/network.json").Body;
    const size_t at = json.find("\"aod500\":{\"value\":");
    ASSERT_NE(at, std::string::npos) << json;
    const double value = std::stod(json.substr(at + 18));
    EXPECT_GT(value, 0.08 * std::pow(0.5, -1.3) - 0.02);
    EXPECT_LT(value, 0.08 * std::pow(0.5, -1.3) + 0.08);
    EXPECT_NE(json.find("\"wavelengthNm\":500"), std::string::npos);
    const std::string page = Get("/p/Plain/MFR/Aerosol/").Body;
    EXPECT_NE(page.find("id=\"aod\"><svg"), std::string::npos);
    EXPECT_NE(page.find("id=\"trend\"><svg"), std::string::npos);
    // The other profile has no history: no value, no failure.
    EXPECT_NE(Get(ProfilePath()).Body.find("No Langley history in the profile."), std::string::npos);
}

} // namespace
} // namespace lumlog::test
