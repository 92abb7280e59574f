/*
 * Checks that IniProfileSettings keeps processing options, view flags and series presets in the
 * profile.ini of a given directory, with defaults when that file is absent. The tests write the
 * file by hand or through the settings, then read it back both through the settings and directly
 * with KINIFile. The last test builds a network profile, sets its MemoryUnpackFactor, and opens a
 * file through ProcessingController. FactorEngine stands in for the engine there, so the test can
 * see which factor reaches Unpack.
 */
#include "model/IniFile.h"
#include "model/Network.h"
#include "processing/ProcessingEngine.h"
#include "processing/IniProfileSettings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::test;

TEST(IniProfileSettings, OptionsFactorViewAndPresetsLiveInProfileIni) {
    TempDir dir;
    std::string d = dir.path().string();
    IniProfileSettings s;
    // With no file present, UnpackFactor reads 5 and the delimiter a tab.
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
    // popRawTitle is not in the file and still reads true.
    EXPECT_TRUE(view.Get("popRawTitle"));
    view.Set("AutoAngleCorr", true);
    s.WriteView(d, view);
    ViewSettings again;
    s.ReadView(d, again);
    EXPECT_TRUE(again.Get("AutoAngleCorr"));

    EXPECT_FALSE(s.SeriesPrepared(d));
    // The number 3 picks the key suffix (Color3, Width3) in the section named "calibDataChart-"
    // plus the series name; 32768 becomes the colour, and the width is written as 1.
    s.StoreSeriesPresets(d, {{"SHDRB Ch 1 500nm", 3, 32768}});
    EXPECT_TRUE(s.SeriesPrepared(d));
    KINIFile ini(dir.file("profile.ini"));
    EXPECT_EQ(ini.ReadInteger("calibDataChart-SHDRB Ch 1 500nm", "Color3", 0), 32768);
    EXPECT_EQ(ini.ReadInteger("calibDataChart-SHDRB Ch 1 500nm", "Width3", 0), 1);
    EXPECT_EQ(ini.ReadInteger("SolvaneOptions", "MemoryUnpackFactor", 0), 9);
}

TEST(IniProfileSettings, PresetWithoutColourKeepsThePalette) {
    TempDir dir;
    // The trailing slash is accepted just as the bare path in the first test is.
    std::string d = dir.path().string() + "/";
    IniProfileSettings s;
    // A colour of -1 writes no Color key, while the Width key is still written.
    s.StoreSeriesPresets(d, {{"UVSHD x", 4, -1}});
    KINIFile ini(d + "profile.ini");
    EXPECT_FALSE(ini.ValueExists("calibDataChart-UVSHD x", "Color4"));
    EXPECT_EQ(ini.ReadInteger("calibDataChart-UVSHD x", "Width4", 0), 1);
}

namespace {
// Records the factor the controller hands to the engine's Unpack and refuses the file.
class FactorEngine : public ProcessingEngine {
  public:
    // Not owned; it points at the test's local, which outlives the controller.
    int32_t* factor;
    explicit FactorEngine(int32_t* f) : factor(f) {}
    int32_t Unpack(NotificationSink*, const std::string&, int32_t unpackFactor) override {
        *factor = unpackFactor;
        // Returning -1 refuses the file, so the controller opens nothing further.
        return -1;
    }
    void LogHeaderReport() override {}
    int32_t DumpASCII(NotificationSink*, const std::string&, const OutputOptions&) override { return -1; }
    int16_t RunSolarInfo(NotificationSink*, const std::string&, bool&) override { return -1; }
    int16_t RunLangleyReport(NotificationSink*, const std::string&, const OutputOptions&) override {
        return -1;
    }
    int16_t RunCalibration(NotificationSink*, const std::string&, const OutputOptions&,
                           const std::string&) override {
        return -1;
    }
    int16_t RunCalibrationToMemory(NotificationSink*, const std::string&, const OutputOptions&) override {
        return -1;
    }
    std::string LastError() const override { return "refused"; }
    std::vector<std::string> ChannelNames() const override { return {}; }
    int32_t DataColumns() const override { return 0; }
    int32_t RecordCount() const override { return 0; }
    int32_t FirstDay() const override { return 0; }
    int32_t FirstSecond() const override { return 0; }
    int32_t EndDay() const override { return 0; }
    int32_t EndSecond() const override { return 0; }
    double LongitudeWest() const override { return 0; }
    int ColumnEntry(int) const override { return 0; }
    std::string ColumnEntryName(int) const override { return {}; }
    int OutputColumnCount() const override { return 0; }
    std::string OutputColumnName(int) const override { return {}; }
    std::string OutputColumnUnit(int) const override { return {}; }
    int32_t OutputRows() const override { return 0; }
};
} // namespace

TEST(IniProfileSettings, TheEngineUnpacksWithTheFactorTheProfileEditorStored) {
    TempDir dir;
    KNetwork net;
    ASSERT_EQ(net.New(dir.path().string() + "/net/"), 0);
    ASSERT_EQ(net.Open(dir.path().string() + "/net/lumlog.net"), 0);
    KLUMLOGProfile* p = net.Sites->Add("s")->LUMLOGs->Add("l")->Profiles->Add("p");
    p->MemoryUnpackFactor = 17;
    // The factor is stored through Update before the controller opens a file in this profile's
    // directory.
    p->Update();
    IniProfileSettings settings;
    int32_t factor = 0;
    ProcessingController c(std::make_unique<FactorEngine>(&factor), settings, false);
    // No file of this name is created here; the stub only records the factor it receives.
    c.Open(p->Directory() + "20260101-000000.xmd");
    EXPECT_EQ(factor, 17);
}
