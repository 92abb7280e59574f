// lumlog aod on a generated profile: V0 from the running median of the Langley history that the
// profile's report feeds, the aerosol depth and Angstrom exponent recovered, and the refusals.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace lumlog::test;

namespace {

// The median of a channel's summary line ("  Filter 2 (500 nm): median aerosol optical depth 0.1971").
double MedianOf(const std::string& output, const std::string& what) {
    const size_t at = output.find(what);
    if (at == std::string::npos)
        return 1e9;
    const size_t from = output.rfind(' ', output.find('\n', at)) + 1;
    return std::stod(output.substr(from, output.find('\n', at) - from));
}

} // namespace

TEST(AodCommand, RecoversTheAerosolDepthWithV0FromTheLangleyHistory) {
    TempDir dir;
    // A profile folder of a network: SITE/LOGGER/PROFILE, the site 1500 m high (845.56 hPa in the
    // standard atmosphere).
    const std::string d = dir.path().string() + "/Site/Logger/Profile";
    std::filesystem::create_directories(d);
    WriteFileText(dir.path().string() + "/Site/site.ini", "[SITE]\r\nAltitude=1500\r\nAltitudeUnit=1\r\n");
    // Five days, aerosol depth 0.08 at 1 um with an Angstrom exponent of 1.3, and clouds.
    ASSERT_EQ(RunLumlog("synth --out " + d + "/site.xmd --start 2024-06-01 --days 5 --record 60 " +
                        "--aerosol 0.08,1.3 --pressure 845.56 --clouds 0.1 --seed 5")
                  .status,
              0);
    ASSERT_EQ(RunLumlog("solinfo " + d + "/site.xmd --out " + d + "/site.sol").status, 0);
    ASSERT_EQ(
        RunLumlog("langley " + d + "/site.xmd --sol " + d + "/site.sol --out " + d + "/site.lan -q").status,
        0);

    const std::string common = "aod " + d + "/site.xmd --sol " + d + "/site.sol --out " + d + "/aod.txt";
    const CommandResult r = RunLumlog(common + " --v0 " + d + " --lambda 415,500,615,673,870,0,1625 " +
                                      "--angstrom 2,5 --svg " + d + "/aod.svg --png " + d + "/aod.png");
    ASSERT_EQ(r.status, 0) << r.output;
    // Channel 1 takes no Langley regression in the generated Solar Info: no V0 in the history.
    EXPECT_NE(r.output.find("Note: Filter 1 left out"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("940 nm"), std::string::npos) << r.output; // left out by --lambda 0
    EXPECT_NE(r.output.find("Note: station pressure from the altitude of the site"), std::string::npos);
    // The medians over the clear rows against 0.08 * lambda^-1.3.
    EXPECT_NEAR(MedianOf(r.output, "Filter 2 (500 nm)"), 0.08 * std::pow(0.5, -1.3), 0.005) << r.output;
    EXPECT_NEAR(MedianOf(r.output, "Filter 5 (870 nm)"), 0.08 * std::pow(0.87, -1.3), 0.005) << r.output;
    EXPECT_NEAR(MedianOf(r.output, "Angstrom exponent"), 1.3, 0.03) << r.output;
    const std::string text = ReadFileText(d + "/aod.txt");
    EXPECT_NE(text.find("date\ttime_utc\tday\tairmass\ttau_500\ttau_615\ttau_673\ttau_870\ttau_1625\tflag"
                        "\talpha_500_870\n"),
              std::string::npos);
    EXPECT_NE(text.find("\ttriplet\t"), std::string::npos);
    EXPECT_NE(text.find("# Station pressure 845.56 hPa"), std::string::npos);
    EXPECT_EQ(ReadFileText(d + "/aod.svg").rfind("<?xml", 0), 0u);
    EXPECT_EQ(ReadFileText(d + "/aod.png").substr(1, 3), "PNG");

    const struct {
        std::string args, message;
    } refusals[] = {
        {" --v0 nonsense", "--v0 wants a profile folder with a Langley history or a comma list"},
        {" --v0 2800,3000", "--v0 wants 7 comma-separated numbers"},
        {" --v0 2800,3000,3200,3100,2900,2600,2400", "gives no wavelength: give --lambda"},
        {" --v0 2800,3000,3200,3100,2900,2600,2400 --lambda 415,500,615,673,870,0,1625 --angstrom 2,6",
         "--angstrom: channels 2,6 are not both among the channels worked on"},
        {" --v0 2800,3000,3200,3100,2900,2600,2400 --lambda 415,500,615,673,870,940,1625 --ozone 300",
         "no ozone coefficient for Filter 6 at 940 nm"},
        {" --v0 2800,3000,3200,3100,2900,2600,2400 --lambda 415,500,615,673,870,940,1625 --pressure 5000",
         "--pressure must be within 300..1100 hPa"},
    };
    for (const auto& f : refusals) {
        const CommandResult bad = RunLumlog(common + f.args);
        EXPECT_EQ(bad.status, 2) << f.args << "\n" << bad.output;
        EXPECT_NE(bad.output.find(f.message), std::string::npos) << f.args << "\n" << bad.output;
    }
}
