/*
 * Tests the logger's profile model: the daily storage estimate and its record-size arithmetic, the
 * channel and head-type rules that rewrite a ProfileConfig, and the lock that decides whether a
 * profile may be edited. It also covers the listing and preview of a profile's data files, and the
 * output options kept in the SolvaneOptions section of profile.ini. The estimate tests pass a
 * ProfileConfig through EstimateDailyBytes and then MemoryCapacityTexts. The lock test replaces
 * the logger query with a stub that gives a fixed answer, and the file tests write into a profile
 * directory from the ModelTest fixture and read it back.
 */
#include "ModelFixture.h"
#include "model/AcquisitionProfile.h"

#include <filesystem>
#include <sys/stat.h>

using namespace lumlog;
using namespace lumlog::test;
namespace fs = std::filesystem;

TEST(EstimateDailyBytes, WorkedExamplesAndEmptyProfile) {
    ProfileConfig def; // 7 shadowband channels, 15 s x 4
    // With 12 daytime hours and a 60 s storage interval there are 720 day records of 21 values (7
    // channels times 3), each 36 bytes, so 720 × 36 = 25920; the night records add nothing because
    // no channel logs at night.
    DailyEstimate e = EstimateDailyBytes(def, 12);
    EXPECT_EQ(RecordBytes(21), 36);
    EXPECT_DOUBLE_EQ(e.BytesPerDay, 25920);
    EXPECT_EQ(e.StorageInterval, 60);
    EXPECT_EQ(e.AllTime + e.DaytimeOnly + e.Counters, 0); // shadowband channels are not counted as kinds
    // MemorySizeIndex(0) falls back to the first size, 32 KB: 32768 / 25920 = 1.2642 days, shown
    // with three decimals, and times 24 that is 30.34 hours, shown with one.
    MemoryCapacity cap = MemoryCapacityTexts(kMemorySizes[MemorySizeIndex(0)].Kilobytes, e.BytesPerDay);
    EXPECT_EQ(cap.Days, "1.264");
    EXPECT_EQ(cap.Hours, "30.3");

    ProfileConfig none;
    ApplyShadowbandChannels(none, 0);
    EXPECT_DOUBLE_EQ(EstimateDailyBytes(none, 12).BytesPerDay, 0);
    // Zero bytes per day gives "-" for both texts instead of a division by zero.
    EXPECT_EQ(MemoryCapacityTexts(2048, 0).Days, "-");
    EXPECT_EQ(MemoryCapacityTexts(2048, 0).Hours, "-");

    // One all-the-time channel: day and night records are both 3 bytes.
    ProfileConfig one = none;
    one.Logging[9] = kAllTime;
    // One value: 4 + 12 = 16, already a multiple of 8, gives 2 + 1 = 3 bytes.
    EXPECT_EQ(RecordBytes(1), 3);
    DailyEstimate e1 = EstimateDailyBytes(one, 10);
    EXPECT_EQ(e1.AllTime, 1);
    // The 60 s interval gives 1440 records a day, all 3 bytes, whatever the daytime hours.
    EXPECT_DOUBLE_EQ(e1.BytesPerDay, 3.0 * 60 * 24);

    // Counters and daytime channels: day 3*2 + 1 + 1 + 2 = 10 values, night 1 + 2 = 3 values.
    ProfileConfig mix = none;
    ApplyShadowbandChannels(mix, 2);
    mix.Logging[20] = kAllTime;
    mix.Logging[21] = kDaytimeOnly;
    mix.Counter[0] = 1;
    mix.Counter[4] = 14;
    mix.Counter[5] = -3; // not active
    mix.SampleEvery = 10;
    mix.AverageEvery = 1;
    // SampleEvery 10 × AverageEvery 1 stores every 10 s, 360 records an hour; with 24 daytime
    // hours every record is a day record.
    DailyEstimate em = EstimateDailyBytes(mix, 24);
    // The negative mode of counter 5 is not counted, so only counters 0 and 4 make Counters 2.
    EXPECT_EQ(em.Counters, 2);
    EXPECT_EQ(em.DaytimeOnly, 1);
    // For 10 values: 12 + 120 = 132, rounded to 136, divided by 8 is 17, plus 1 is 18 bytes.
    EXPECT_EQ(RecordBytes(10), (RoundUp(RoundUp(10, 4) + RoundUp(120, 4), 8)) / 8 + 1);
    EXPECT_DOUBLE_EQ(em.BytesPerDay, RecordBytes(10) * 360.0 * 24);
    // With 0 daytime hours every record is a night record of 3 values.
    EXPECT_DOUBLE_EQ(EstimateDailyBytes(mix, 0).BytesPerDay, RecordBytes(3) * 360.0 * 24);

    // Values that only a damaged file can hold give no estimate rather than a crash or overflow.
    ProfileConfig bad;
    bad.SampleEvery = 0;
    // A zero sample interval would divide by zero; the estimate is 0 instead.
    EXPECT_DOUBLE_EQ(EstimateDailyBytes(bad, 12).BytesPerDay, 0);
    bad.SampleEvery = 2147483647;
    bad.AverageEvery = 2147483647;
    bad.ShadowbandChannels = -5;
    // The product of the two intervals does not fit in 32 bits, so only the sign of the result is
    // checked.
    EXPECT_GE(EstimateDailyBytes(bad, 99).BytesPerDay, 0);
}

TEST(EstimateDailyBytes, RoundUpAndMemorySizes) {
    // Each row is value, step, expected: multiples stay, others rise to the next multiple, 0 stays
    // 0, and a step of 1 changes nothing.
    const int64_t cases[][3] = {{0, 4, 0}, {1, 4, 4}, {4, 4, 4}, {5, 4, 8}, {276, 8, 280}, {7, 1, 7}};
    for (auto& c : cases)
        EXPECT_EQ(RoundUp(c[0], c[1]), c[2]) << c[0] << " " << c[1];
    EXPECT_STREQ(kMemorySizes[MemorySizeIndex(0)].Text, "32 KB");
    EXPECT_STREQ(kMemorySizes[MemorySizeIndex(512)].Text, "512 KB");
    EXPECT_STREQ(kMemorySizes[MemorySizeIndex(1024)].Text, "1 MB");
    EXPECT_STREQ(kMemorySizes[MemorySizeIndex(2048)].Text, "2 MB");
    // A size not in the table, such as 0 or 77, maps to the first entry.
    EXPECT_STREQ(kMemorySizes[MemorySizeIndex(77)].Text, "32 KB");
    // Each counter mode text is stored at the index of the mode number it begins with.
    EXPECT_STREQ(kCounterModeTexts[0], "0:   Disabled");
    EXPECT_STREQ(kCounterModeTexts[10], "10: 4 * (avg counts/min)");
    EXPECT_STREQ(kCounterModeTexts[14], "14: Avg counts/60 min");
}

TEST(ProfileConfigRules, ShadowbandChannelsAndHeadType) {
    ProfileConfig c;
    c.Logging[10] = kAllTime;
    // A count of 3 marks channels 4 to 7 not logged; channel 10 lies outside the band and keeps
    // its setting.
    ApplyShadowbandChannels(c, 3);
    for (int ch = 4; ch <= 7; ++ch)
        EXPECT_EQ(c.Logging[ch], kNotLogged);
    c.Logging[5] = kAllTime;
    c.Logging[6] = kDaytimeOnly;
    // Raising the count to 7 overwrites the all-time and daytime settings just put on 5 and 6,
    // while channel 0 is never part of the band.
    ApplyShadowbandChannels(c, 7);
    for (int ch = 1; ch <= 7; ++ch)
        EXPECT_EQ(c.Logging[ch], kShadowband) << ch;
    EXPECT_EQ(c.Logging[0], kNotLogged);
    EXPECT_EQ(c.Logging[10], kAllTime);

    int32_t band = 0;
    // The true head type gives 20 s × 3 and sets the band to -110; the false type gives 15 s × 4
    // and resets it to 0, so both store every 60 s.
    ApplyHeadTypeDefaults(c, true, band);
    EXPECT_EQ(c.SampleEvery, 20);
    EXPECT_EQ(c.AverageEvery, 3);
    EXPECT_EQ(band, -110);
    ApplyHeadTypeDefaults(c, false, band);
    EXPECT_EQ(c.SampleEvery, 15);
    EXPECT_EQ(c.AverageEvery, 4);
    EXPECT_EQ(band, 0);
}

TEST(ProfileConfigRules, MotorAngleChoices) {
    // The first choice is the site latitude, shown as its absolute value with three decimals and N
    // or S from the sign, followed by the fixed angles 15, 30 and 45.
    EXPECT_EQ(MotorAngleChoices(-33.91f), (std::vector<std::string>{"Site Lat -33.910 S", "15", "30", "45"}));
    EXPECT_EQ(MotorAngleChoices(45.5f)[0], "Site Lat 45.500 N");
    // The angle -999 and index 0, the site-latitude item, map to each other; an angle not in the
    // list gives -1.
    EXPECT_EQ(MotorAngleIndex(-999, 45.5f), 0);
    EXPECT_EQ(MotorAngleIndex(30, 45.5f), 2);
    EXPECT_EQ(MotorAngleIndex(22.5f, 45.5f), -1);
    EXPECT_EQ(MotorAngleFromIndex(0), -999);
    EXPECT_EQ(MotorAngleFromIndex(3), 45);
}

namespace {
// Stub for the logger query: counts its calls, hands back the preset error text and returns the
// preset answer, so each lock case can be forced without a logger.
class FixedHalt : public LoggerHaltQuery {
  public:
    Answer answer = NoConnection;
    std::string error;
    int asked = 0;
    Answer IsHalted(KLUMLOG&, std::string& e) override {
        ++asked;
        e = error;
        return answer;
    }
};
} // namespace

TEST_F(ModelTest, ProfileLockTest) {
    KLUMLOG* logger = MakeLogger("s", "l");
    logger->LUMLOGProfile = "current";
    // Update stores "current" in the logger's INI; the in-memory value later becomes "stale"
    // without Update, so the lock test still finds the current profile only by reading the INI.
    logger->Update();
    KLUMLOGProfile* current = logger->Profiles->Add("current");
    KLUMLOGProfile* other = logger->Profiles->Add("other");
    FixedHalt halt;

    WriteFileText(other->Directory() + "readme.txt", "x");
    // A profile that is not the logger's current one is locked only by data files; readme.txt is
    // not one, and the logger is never asked.
    EXPECT_EQ(TestProfileLock(*other, &halt).Lock, ProfileLock::Unlocked);
    EXPECT_EQ(halt.asked, 0);
    WriteFileText(other->Directory() + "DAY20260101.MTM", "x");
    EXPECT_EQ(TestProfileLock(*other, &halt).Lock, ProfileLock::DataFiles);

    // The current profile is read fresh from the logger's INI.
    logger->LUMLOGProfile = "stale";
    // For the current profile a null query is treated as no connection.
    ProfileLockResult r = TestProfileLock(*current, nullptr);
    EXPECT_EQ(r.Lock, ProfileLock::NoConnection);
    EXPECT_STREQ(r.Text(),
                 "This Default Profile is locked and requires an active Connection with the LUMLOG.");
    halt.answer = LoggerHaltQuery::Running;
    EXPECT_STREQ(TestProfileLock(*current, &halt).Text(),
                 "This Default Profile is locked and requires the LUMLOG be stopped before editing.");
    halt.answer = LoggerHaltQuery::Halted;
    halt.error = "Logger did not answer";
    r = TestProfileLock(*current, &halt);
    // A halted logger unlocks the profile even when the query also reported an error, which is
    // passed through in Error.
    EXPECT_FALSE(r.Locked());
    EXPECT_EQ(r.Error, "Logger did not answer");
    EXPECT_STREQ(r.Text(), "\r\nThis Profile is unlocked.");
    EXPECT_STREQ(ProfileLockText(ProfileLock::DataFiles),
                 "This Profile is locked due to existing Data Files.");
    // A data file locks even the current profile of a halted logger.
    WriteFileText(current->Directory() + "x.xmd.backup", "x");
    // The .backup suffix does not stop x.xmd.backup counting as a data file.
    EXPECT_EQ(TestProfileLock(*current, &halt).Lock, ProfileLock::DataFiles);
}

TEST_F(ModelTest, DataFileListFiltersAndPreview) {
    KLUMLOG* logger = MakeLogger("s", "l");
    KLUMLOGProfile* p = logger->Profiles->Add("p");
    std::string d = p->Directory();
    for (const char* name : {"profile.ini", "NOTES.TXT", "lockDATA.lock", "lockINI.lock",
                             "langley-history.lock", "20260101-120000.XMD", "merged.xmd", "Day20260101.mtm",
                             "other.mtm", "a.cal", "r.lan", "x.sol", ".profile.ini.tmp"})
        WriteFileText(d + name, std::string("text of ") + name);
    ::chmod((d + "merged.xmd").c_str(), 0444);
    fs::create_directory(d + "sub.xmd");
    // Listing skips profile.ini, NOTES.TXT, every .lock file, the temporary file and the directory
    // named like a data file, and sorts the rest by byte value, so digits and capitals come before
    // lowercase.
    auto files = ListProfileFiles(d);
    std::vector<std::string> names;
    for (auto& f : files)
        names.push_back(f.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"20260101-120000.XMD", "Day20260101.mtm", "a.cal",
                                               "merged.xmd", "other.mtm", "r.lan", "x.sol"}));
    auto names_of = [&](DataFileTab tab) {
        std::vector<std::string> out;
        for (auto& f : FilterProfileFiles(files, tab))
            out.push_back(f.Name);
        return out;
    };
    // Extensions match without regard to case, and Other gathers the .cal, .lan and .sol files
    // with the .mtm file whose name is not a day file's.
    EXPECT_EQ(names_of(DataFileTab::Downloaded), (std::vector<std::string>{"20260101-120000.XMD"}));
    EXPECT_EQ(names_of(DataFileTab::Merged), (std::vector<std::string>{"merged.xmd"}));
    EXPECT_EQ(names_of(DataFileTab::DayFiles), (std::vector<std::string>{"Day20260101.mtm"}));
    EXPECT_EQ(names_of(DataFileTab::Other),
              (std::vector<std::string>{"a.cal", "other.mtm", "r.lan", "x.sol"}));
    // Size is the file length in bytes, here the length of the text written into it.
    EXPECT_EQ(files[0].Size, static_cast<int64_t>(std::string("text of 20260101-120000.XMD").size()));

    auto summary = [](const std::string& path) { return "summary of " + path; };
    // A single .xmd file is not read directly: the preview is a fixed header followed by what the
    // summary callback returns for its full path.
    EXPECT_EQ(PreviewText(d, {"merged.xmd"}, summary), "Preview (Last Data and Observations are unknown; "
                                                       "double-click on file to unpack)\r\n\r\nsummary of " +
                                                           d + "merged.xmd");
    // A single plain file shows its own text, several files give a count, and an unknown extension
    // gives an empty preview.
    EXPECT_EQ(PreviewText(d, {"x.sol"}, summary), "text of x.sol");
    EXPECT_EQ(PreviewText(d, {"a.cal", "r.lan", "x.sol"}, summary), "3 files are selected.");
    EXPECT_EQ(PreviewText(d, {"unknown.bin"}, summary), "");
    ::chmod((d + "merged.xmd").c_str(), 0644);
}

TEST_F(ModelTest, OutputOptionsAndUnpackFactorShareTheSolvaneOptionsSection) {
    KLUMLOG* logger = MakeLogger("s", "l");
    KLUMLOGProfile* p = logger->Profiles->Add("p");
    std::string d = p->Directory();
    // Without profile.ini every option and the unpack factor take their defaults.
    OutputOptions defaults = ReadOutputOptions(d); // no profile.ini yet
    EXPECT_EQ(defaults.Delimiter, '\t');
    EXPECT_TRUE(defaults.CRLF);
    EXPECT_DOUBLE_EQ(defaults.SigmaLimit, 0.006);
    EXPECT_EQ(ReadMemoryUnpackFactor(d), 5);

    OutputOptions o;
    o.Delimiter = ',';
    o.SplitDay = true;
    o.PreserveColumns = true;
    o.CRLF = false;
    o.IncludeNight = false;
    o.IncludeCZA = false;
    o.AirMassMin = 1;
    o.AirMassMax = 2.5;
    o.FractionPts = 0.25;
    o.SigmaLimit = 0.0035;
    WriteOutputOptions(d, o);
    p->MemoryUnpackFactor = 12;
    p->Update(); // the profile writes its own key and keeps the options
    OutputOptions back = ReadOutputOptions(d);
    EXPECT_EQ(back.Delimiter, ',');
    EXPECT_TRUE(back.SplitDay && back.PreserveColumns);
    EXPECT_FALSE(back.CRLF || back.IncludeNight || back.IncludeCZA);
    EXPECT_DOUBLE_EQ(back.AirMassMax, 2.5);
    EXPECT_DOUBLE_EQ(back.SigmaLimit, 0.0035);
    EXPECT_EQ(ReadMemoryUnpackFactor(d), 12);
    {
        KINIFile ini(p->IniPath());
        // Both writers share one section: the options in a fixed order, the profile's
        // MemoryUnpackFactor last.
        EXPECT_EQ(ini.ReadSection("SolvaneOptions"),
                  (std::vector<std::string>{"Delimiter", "SplitDay", "Columns", "CRLF", "Night", "CZA",
                                            "AirMassMin", "AirMassMax", "FractionPts", "SigmaLimit",
                                            "MemoryUnpackFactor"}));
        // The delimiter is stored as its character code, 44 for a comma.
        EXPECT_EQ(ini.ReadString("SolvaneOptions", "Delimiter", ""), "44");
    }
    // The options window stores later; the profile's own key survives.
    o.SplitDay = false;
    WriteOutputOptions(d, o);
    // Rewriting the options leaves the MemoryUnpackFactor key in place.
    EXPECT_EQ(ReadMemoryUnpackFactor(d), 12);
    // Hand-edited values out of range.
    WriteFileText(p->IniPath(),
                  "[SolvaneOptions]\r\nMemoryUnpackFactor=5000\r\nDelimiter=0\r\nAirMassMin=two\r\n");
    // 5000 is capped at 50, a delimiter of 0 falls back to the tab, and an unreadable air mass
    // falls back to 2.0.
    EXPECT_EQ(ReadMemoryUnpackFactor(d), 50);
    EXPECT_EQ(ReadOutputOptions(d).Delimiter, '\t');
    EXPECT_DOUBLE_EQ(ReadOutputOptions(d).AirMassMin, 2.0);
}
