// The controller driving the real engine object on a generated clear-sky file: open with
// "Automate Angle Corr.", Langley report, ASCII output, calibration in memory and to a file, and an
// unsuitable Solar Info.
#include "engine/Synth.h"
#include "pel/SampleCal.h"
#include "processing/IniProfileSettings.h"
#include "processing/ProcessingController.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

using namespace lumlog;
using lumlog::test::TempDir;

namespace {

std::string SolarInfoText(int unit, int head) {
    std::string text =
        "MULTIFILTER32 7 22 " + std::to_string(unit) + " " + std::to_string(head) + " 32000 LAMBDAS\n";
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

// "CZA", then "name [unit]" for every "name, unit;" of the program's PRODUCES section (an
// underscore in a PRODUCES name stands for a blank in the output heading).
std::vector<std::string> ProducesColumns(const std::string& cal) {
    std::vector<std::string> cols{"CZA"};
    const auto from = cal.find("PRODUCES\n"), to = cal.find("END\n", from);
    std::regex entry(R"(\s*([^,;]+),\s*([^;]+);)");
    const std::string section = cal.substr(from + 9, to - from - 9);
    for (auto it = std::sregex_iterator(section.begin(), section.end(), entry); it != std::sregex_iterator();
         ++it) {
        std::string name = (*it)[1].str();
        std::replace(name.begin(), name.end(), '_', ' ');
        cols.push_back(name + " [" + (*it)[2].str() + "]");
    }
    return cols;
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
    // The report feeds the profile's Langley history; the same report again adds nothing.
    const std::string history = test::ReadFileText(d + "langley-history.csv");
    EXPECT_GT(std::count(history.begin(), history.end(), '\n'), 6) << history;
    EXPECT_TRUE(Has(c, "Langley history: rebuilt from the folder's reports, ")) << c.LogText();
    ASSERT_TRUE(c.LangleyReport()) << c.LogText();
    EXPECT_TRUE(Has(c, "Langley history: 0 line(s) added to langley-history.csv")) << c.LogText();
    EXPECT_EQ(test::ReadFileText(d + "langley-history.csv"), history);
    ASSERT_TRUE(c.OutputAscii(d + "raw.txt")) << c.LogText();
    EXPECT_GT(std::filesystem::file_size(d + "raw.txt"), 1000u);
    c.ShowPage(ProcessingPage::CalibratedData); // computes the calibrated data in memory
    ASSERT_TRUE(c.CalibratedInMemory()) << c.LogText();
    // CZA, then every output of the program's PRODUCES list with its unit, in order.
    EXPECT_EQ(c.CalibChartColumns(), ProducesColumns(test::ReadFileText(d + "site.cal")));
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
