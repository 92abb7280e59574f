#include "model/IniFile.h"
#include "processing/IniProfileSettings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::test;

TEST(IniProfileSettings, OptionsFactorViewAndPresetsLiveInProfileIni) {
    TempDir dir;
    std::string d = dir.path().string();
    IniProfileSettings s;
    ProcessingOptions o = s.ReadOptions(d); // no profile.ini: the defaults
    EXPECT_EQ(o.UnpackFactor, 5);
    EXPECT_EQ(o.Output.Delimiter, '\t');

    WriteFileText(dir.file("profile.ini"), "[SolvaneOptions]\r\nMemoryUnpackFactor=9\r\npopRawLegend=0\r\n");
    o.Output.Delimiter = ' ';
    o.Output.AirMassMax = 5.5;
    s.WriteOptions(d, o.Output);
    ProcessingOptions back = s.ReadOptions(d);
    EXPECT_EQ(back.UnpackFactor, 9); // the profile editor's key, taken by the engine's Unpack
    EXPECT_EQ(back.Output.Delimiter, ' ');
    EXPECT_DOUBLE_EQ(back.Output.AirMassMax, 5.5);

    ViewSettings view;
    s.ReadView(d, view);
    EXPECT_FALSE(view.Get("popRawLegend"));
    EXPECT_TRUE(view.Get("popRawTitle"));
    view.Set("AutoAngleCorr", true);
    s.WriteView(d, view);
    ViewSettings again;
    s.ReadView(d, again);
    EXPECT_TRUE(again.Get("AutoAngleCorr"));

    EXPECT_FALSE(s.SeriesPrepared(d));
    s.StoreSeriesPresets(d, {{"SHDRB Ch 1 500nm", 3, 32768}});
    EXPECT_TRUE(s.SeriesPrepared(d));
    KINIFile ini(dir.file("profile.ini"));
    EXPECT_EQ(ini.ReadInteger("calibDataChart-SHDRB Ch 1 500nm", "Color3", 0), 32768);
    EXPECT_EQ(ini.ReadInteger("calibDataChart-SHDRB Ch 1 500nm", "Width3", 0), 1);
    EXPECT_EQ(ini.ReadInteger("SolvaneOptions", "MemoryUnpackFactor", 0), 9);
}

TEST(IniProfileSettings, PresetWithoutColourKeepsThePalette) {
    TempDir dir;
    std::string d = dir.path().string() + "/";
    IniProfileSettings s;
    s.StoreSeriesPresets(d, {{"UVSHD x", 4, -1}});
    KINIFile ini(d + "profile.ini");
    EXPECT_FALSE(ini.ValueExists("calibDataChart-UVSHD x", "Color4"));
    EXPECT_EQ(ini.ReadInteger("calibDataChart-UVSHD x", "Width4", 0), 1);
}
