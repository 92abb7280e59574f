// The controller driving the real engine object on a generated clear-sky file: open with
// "Automate Angle Corr.", Langley report, ASCII output, calibration in memory and to a file, and an
// unsuitable Solar Info.
#include "engine/Synth.h"
#include "pel/SampleCal.h"
#include "processing/IniProfileSettings.h"
#include "processing/ProcessingController.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace lumlog;
using lumlog::test::TempDir;

namespace {

std::string SolarInfoText(int unit, int head) {
    std::string text = "MULTIFILTER32 7 22 " + std::to_string(unit) + " " + std::to_string(head) + " 32000 LAMBDAS\n";
    for (int ch = 1; ch <= 7; ++ch)
        text += "Ch_" + std::to_string(ch) + " " + std::to_string(ch) + " " + std::to_string(7 + ch) + " " +
                std::to_string(14 + ch) + (ch == 2 ? " KEY" : "") + " NONE\n";
    return text + "END\n";
}

void WriteProfile(const std::string& dir, int unit) {
    SynthParams p;
    p.days = 3;
    p.allTimeAux = 1;
    SynthFile f = GenerateSynthetic(p);
    test::WriteFileBytes(dir + "20240601-000000.xmd", f.bytes);
    test::WriteFileText(dir + "site.sol", SolarInfoText(unit, p.headId));
    test::WriteFileText(dir + "site.cal", SampleCalibInfoNonstandard(f.header, {}));
    test::WriteFileText(dir + "profile.ini", "[SolvaneOptions]\r\nAutoAngleCorr=1\r\n");
}

bool Has(const ProcessingController& c, const std::string& text) {
    for (const auto& l : c.Log())
        if (l.Text.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(ProcessingRealEngine, WholeChainOnAGeneratedFile) {
    TempDir dir;
    std::string d = dir.path().string() + "/";
    WriteProfile(d, 101);
    IniProfileSettings settings;
    ProcessingController c(MakeSolvaneEngine(), settings, false);
    ASSERT_TRUE(c.Open(d + "20240601-000000.xmd"));
    ASSERT_TRUE(c.Unpacked()) << c.LogText();
    ASSERT_TRUE(c.AngleCorrected()) << c.LogText();
    EXPECT_TRUE(c.LangleyEnabled());
    EXPECT_TRUE(Has(c, "Datafile Header Information"));
    EXPECT_TRUE(Has(c, "Solar Info File processed successfully."));
    EXPECT_EQ(c.ChannelList().size(), 7u);
    EXPECT_EQ(c.ColumnMap().size(), 22u);
    EXPECT_EQ(c.RawGridColumns(), 25);

    ASSERT_TRUE(c.LangleyReport()) << c.LogText();
    EXPECT_TRUE(std::filesystem::exists(d + "20240601-000000.lan"));
    EXPECT_FALSE(c.LangleyReportText().empty());
    ASSERT_TRUE(c.OutputAscii(d + "raw.txt")) << c.LogText();
    EXPECT_GT(std::filesystem::file_size(d + "raw.txt"), 1000u);
    c.ShowPage(ProcessingPage::CalibratedData); // computes the calibrated data in memory
    ASSERT_TRUE(c.CalibratedInMemory()) << c.LogText();
    EXPECT_EQ(c.CalibChartColumns().size(), 22u) << c.LogText(); // CZA + 7 x (total, diffuse, direct)
    EXPECT_EQ(c.CalibChartColumns()[1].find("[W/m2/nm]") != std::string::npos, true) << c.CalibChartColumns()[1];
    ASSERT_TRUE(c.OutputCalibratedAscii(d + "cal.txt")) << c.LogText();
    EXPECT_GT(std::filesystem::file_size(d + "cal.txt"), 1000u);
    EXPECT_TRUE(c.Close());
}

TEST(ProcessingRealEngine, UnsuitableSolarInfoIsLoggedAndTheStepStaysAvailable) {
    TempDir dir;
    std::string d = dir.path().string() + "/";
    WriteProfile(d, 999);
    IniProfileSettings settings;
    ProcessingController c(MakeSolvaneEngine(), settings, false);
    ASSERT_TRUE(c.Open(d + "20240601-000000.xmd"));
    ASSERT_TRUE(c.Unpacked());
    EXPECT_FALSE(c.AngleCorrected());
    EXPECT_TRUE(Has(c, "Unit ID")) << c.LogText();
    EXPECT_TRUE(c.CanApplySolarAngleCorrection());
    EXPECT_FALSE(c.CanRunLangleyReport());
}
