// The rules of the site and logger editors that need no window: time zones, the host's offset
// text, coordinates in the three units with their hemispheres, the phone-book choice, and the
// local-noon reports (year check, list, delete, calendar).
#include "ModelFixture.h"
#include "base/DateTime.h"
#include "engine/Solvane.h"
#include "model/EditorRules.h"
#include "model/LocalNoonReports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace lumlog::test {
namespace {

// Each offset in minutes is read from the "(UTC±HH:MM)" prefix: -03:30 gives -(3 × 60 + 30) =
// -210, and "(UTC)" alone gives 0. A missing parenthesis, a one-digit hour or a sign other than +
// or - reads as 0.
TEST(TimeZones, TheListHas52ItemsAndEachItemsOffsetIsReadFromItsText) {
    const auto& list = TimeZoneList();
    ASSERT_EQ(list.size(), 52u);
    struct Case {
        int index;
        const char* prefix;
        int offset;
    } cases[] = {
        {0, "(UTC-12:00) Eniwetok", -720},   {15, "(UTC-03:30) Newfoundland", -210},
        {20, "(UTC) Universal", 0},          {21, "(UTC) Monrovia, Casablanca", 0},
        {33, "(UTC+03:30) Tehran", 210},     {37, "(UTC+05:30) Bombay, Calcutta", 330},
        {51, "(UTC+12:00) Wellington", 720},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        // rfind at position 0 is a starts-with test.
        EXPECT_EQ(list[c.index].rfind(c.prefix, 0), 0u);
        EXPECT_EQ(TimeZoneItemOffset(list[c.index]), c.offset);
    }
    // Texts of another form read as 0 rather than as garbage.
    for (const char* odd : {"", "(UTC", "UTC+05:30", "(UTC+5:30)", "(UTC*05:30) x"})
        EXPECT_EQ(TimeZoneItemOffset(odd), 0) << odd;
}

TEST_F(ModelTest, TimeZoneChoiceStoresTheIndexAndOffsetOrKeepsTheOffsetForTheHost) {
    KSite* site = net->Sites->Add("S");
    ASSERT_TRUE(site);
    // The index is stored together with that item's offset, -210 minutes for item 15.
    ApplyTimeZoneChoice(*site, 15);
    EXPECT_EQ(site->TimeZoneIndex, 15);
    EXPECT_EQ(site->TimeZoneOffset, -210.0f);
    ApplyTimeZoneChoice(*site, -1); // "Host Computer": the stored offset stays
    EXPECT_EQ(site->TimeZoneIndex, -1);
    EXPECT_EQ(site->TimeZoneOffset, -210.0f);
    ApplyTimeZoneChoice(*site, 52); // "Other" with nothing valid chosen: the first item
    EXPECT_EQ(site->TimeZoneIndex, 0);
    EXPECT_EQ(site->TimeZoneOffset, -720.0f);
}

TEST_F(ModelTest, HostOffsetTextCarriesTheSignOfTheWholeOffset) {
    struct Case {
        int bias, daylightBias;
        bool daylight;
        const char* text;
    } cases[] = {
        {210, -60, false, "(UTC -03:30)"}, // Newfoundland standard time
        {210, -60, true, "(UTC -02:30)"},  // and its daylight saving time
        {-330, 0, false, "(UTC +05:30)"},  // India
        {0, -60, false, "(UTC +00:00)"},
        {30, 0, false, "(UTC -00:30)"}, // less than an hour west: still a minus sign
        {-765, 0, false, "(UTC +12:45)"},
    };
    for (const auto& c : cases) {
        // Each case sets the fixture host's zone. The offset is -(bias + daylightBias when
        // daylight is on): 210 - 60 = 150 gives -02:30, and -765 gives +12:45.
        host->zone = {c.bias, c.daylightBias, c.daylight};
        // The sign comes from the whole offset, so -30 minutes prints a minus although its hours
        // are 0, and zero prints a plus.
        EXPECT_EQ(UtcOffsetText(HostOffsetMinutes()), c.text) << c.bias;
    }
}

TEST(Coordinates, ShownInEachUnitRoundedToTheLastShownPlace) {
    struct Case {
        double value;
        AngleUnit unit;
        const char *d, *m, *s;
    } cases[] = {
        {40.51, AngleUnit::Degrees, "40.510", "", ""},
        {40.51, AngleUnit::DegreesMinutes, "40", "30.60", ""},
        {40.51, AngleUnit::DegreesMinutesSeconds, "40", "30", "36.0"},
        {static_cast<float>(40.51), AngleUnit::DegreesMinutesSeconds, "40", "30", "36.0"}, // as stored
        {105.25, AngleUnit::DegreesMinutesSeconds, "105", "15", "0.0"},
        {-33.5, AngleUnit::DegreesMinutes, "33", "30.00", ""}, // the hemisphere is shown apart
        {40.99999999, AngleUnit::DegreesMinutes, "41", "0.00", ""},
        {40.99999999, AngleUnit::DegreesMinutesSeconds, "41", "0", "0.0"},
        {180, AngleUnit::DegreesMinutesSeconds, "180", "0", "0.0"},
    };
    // A float-stored 40.51, slightly off, still rounds to 36.0 seconds, and a negative angle is
    // shown without its sign.
    for (const auto& c : cases) {
        // Degrees show three decimals, minutes two and seconds one, and only the last field shown
        // is rounded, with any carry moved up. So 40.51 is 40° 30.60′ or 40° 30′ 36.0″, and
        // 40.99999999 rounds to 60.00 minutes, which carries to 41° 0.00′.
        AngleFields f = ShowAngle(c.value, c.unit);
        EXPECT_EQ(f.Degrees, c.d) << c.value;
        EXPECT_EQ(f.Minutes, c.m) << c.value;
        EXPECT_EQ(f.Seconds, c.s) << c.value;
    }
}

TEST(Coordinates, EntryAddsTheFieldsAndSetsAnAngleAboveTheLimitToTheLimit) {
    const std::string latLimit = "Latitude must be less than or equal to 90\xC2\xB0.";
    const std::string lonLimit = "Longitude must be less than or equal to 180\xC2\xB0.";
    struct Case {
        AngleFields fields;
        AngleUnit unit;
        AngleAxis axis;
        double value;
        std::string message;
    } cases[] = {
        {{"95", "", ""}, AngleUnit::Degrees, AngleAxis::Latitude, 90, latLimit},
        {{"95", "0", "0"}, AngleUnit::DegreesMinutesSeconds, AngleAxis::Latitude, 90, latLimit},
        {{"90", "0.5", ""}, AngleUnit::DegreesMinutes, AngleAxis::Latitude, 90, latLimit},
        {{"90", "", ""}, AngleUnit::Degrees, AngleAxis::Latitude, 90, ""},
        {{"180.001", "", ""}, AngleUnit::Degrees, AngleAxis::Longitude, 180, lonLimit},
        {{"95", "", ""}, AngleUnit::Degrees, AngleAxis::Longitude, 95, ""},
        {{"40", "30", "36"}, AngleUnit::DegreesMinutesSeconds, AngleAxis::Latitude, 40.51, ""},
        {{"105", "15", ""}, AngleUnit::DegreesMinutes, AngleAxis::Longitude, 105.25, ""},
        {{"33,5", "", ""}, AngleUnit::Degrees, AngleAxis::Latitude, 33.5, ""}, // a decimal comma
        {{"north", "-5", "x"}, AngleUnit::DegreesMinutesSeconds, AngleAxis::Latitude, 0, ""},
    };
    for (const auto& c : cases) {
        // The fields add as degrees + minutes/60 + seconds/3600: 40 30 36 gives 40 + 0.5 + 0.01 =
        // 40.51. A sum above 90 for latitude or 180 for longitude is set to the limit and returns
        // the limit message, so 90° 0.5′ is refused while exactly 90 passes.
        AngleEntry e = ReadAngle(c.fields, c.unit, c.axis);
        // A decimal comma reads like a point, and the case of non-numeric fields ends at 0 with no
        // message.
        EXPECT_NEAR(e.Value, c.value, 1e-9) << c.fields.Degrees;
        EXPECT_EQ(e.Message, c.message) << c.fields.Degrees;
    }
}

TEST_F(ModelTest, HemispheresAreStoredAsTheSignNorthAndWestPositive) {
    // 40 30 36 North, 105 15 East.
    SitePosition p;
    // Both angles are read as positive numbers; the hemisphere lives only in the South and East
    // flags until stored.
    p.Latitude = ReadAngle({"40", "30", "36"}, AngleUnit::DegreesMinutesSeconds, AngleAxis::Latitude).Value;
    p.Longitude = ReadAngle({"105", "15", "0"}, AngleUnit::DegreesMinutesSeconds, AngleAxis::Longitude).Value;
    p.East = true;
    KSite* site = net->Sites->Add("Golden");
    ASSERT_TRUE(site);
    site->Latitude = p.StoredLatitude();
    // The East flag becomes a negative sign, so 105.25 East is stored as -105.25, while a northern
    // latitude stays positive.
    site->Longitude = p.StoredLongitude();
    site->Update();
    // A fresh KSites over the same network reads the site back, so the values must have been
    // written, not only kept in memory.
    KSites reread(net.get());
    reread.Requery();
    KSite* back = reread.Find("Golden/");
    ASSERT_TRUE(back);
    back->Edit();
    EXPECT_FLOAT_EQ(back->Latitude, 40.51f);
    EXPECT_FLOAT_EQ(back->Longitude, -105.25f);
    // Loading shows the absolute values and chooses the hemispheres from the signs.
    SitePosition loaded = SitePosition::FromStored(back->Latitude, back->Longitude);
    EXPECT_FALSE(loaded.South);
    EXPECT_TRUE(loaded.East);
    EXPECT_EQ(ShowAngle(loaded.Longitude, AngleUnit::DegreesMinutes).Minutes, "15.00");

    // A negative latitude sets South; a positive longitude means west, so East is false, and
    // storing gives back both numbers unchanged.
    SitePosition chile = SitePosition::FromStored(-33.5, 70.75);
    EXPECT_TRUE(chile.South);
    EXPECT_FALSE(chile.East);
    EXPECT_EQ(chile.StoredLatitude(), -33.5f);
    EXPECT_EQ(chile.StoredLongitude(), 70.75f);
}

TEST(PhoneChoice, TheEntryNameEndsAtTheNoBreakSpace) {
    // The choice is the entry name, a no-break space, then the number in parentheses.
    // PhoneEntryOfChoice cuts at the no-break space, so parentheses inside the name survive, and
    // text without one is returned whole.
    const std::string choice = PhoneChoiceText("Field Station (north)", "555-0100");
    EXPECT_EQ(choice, "Field Station (north)\xC2\xA0 (555-0100)");
    EXPECT_EQ(PhoneEntryOfChoice(choice), "Field Station (north)");
    EXPECT_EQ(PhoneEntryOfChoice("9,555 0100"), "9,555 0100"); // a typed number
    EXPECT_EQ(PhoneEntryOfChoice(""), "");                     // a direct line
}

TEST(MemoryCard, ChoicesAndSizesCorrespond) {
    // MemoryCardSize and MemoryCardChoice invert each other over the four choices; choice 2 is
    // 1024, and a size with no choice gives -1.
    ASSERT_EQ(MemoryCardChoices().size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(MemoryCardChoice(MemoryCardSize(i)), i);
    EXPECT_EQ(MemoryCardSize(2), 1024);
    EXPECT_EQ(MemoryCardChoice(768), -1);
}

TEST(LocalNoonYear, OnlyYearsAfter1900AreAccepted) {
    struct Case {
        const char* text;
        int year; // 0: refused
        const char* warning;
    } cases[] = {
        {"1901", 1901, ""},
        {" 2024 ", 2024, ""},
        {"1900", 0, "Invalid Year \"1900\" (must be > 1900)"},
        {"-2024", 0, "Invalid Year \"-2024\" (must be > 1900)"},
        {"20x4", 0, "Invalid Year \"20x4\" (must be > 1900)"},
        {"", 0, "Invalid Year \"\" (must be > 1900)"},
        {"2024.5", 0, "Invalid Year \"2024.5\" (must be > 1900)"},
        {"10000", 0, "Invalid Year \"10000\" (must be < 10000)"},
        {"99999999999999999999", 0, "Invalid Year \"99999999999999999999\" (must be < 10000)"},
    };
    for (const auto& c : cases) {
        // year starts at 0 and stays 0 whenever the text is refused.
        int year = 0;
        // Blanks around the text are allowed. It must be a whole number above 1900 and below
        // 10000, and a twenty-digit number still gets the upper-bound warning.
        EXPECT_EQ(CheckReportYear(c.text, year), c.warning) << c.text;
        EXPECT_EQ(year, c.year) << c.text;
    }
}

TEST(LocalNoonCalendar, PairsOfDateAndTextAreReadSortedAndCapped) {
    const std::string text = "Time of Local Noon in UTC\r\n"
                             "Latitude = 40.5100\r\n"
                             "\r\n"
                             " 3-JAN-2024\t12:01:00\t 1-JAN-2024\t12:00:00\t 2-jan-2024\t12:00:30\textra\r\n"
                             "2024-02-29\tleap\t30-FEB-2024\tbad\r\n"
                             "no tab on this line\r\n"
                             "31-DEC-2023\t11:59:00\t\t\r\n";
    // The first line is the title; other lines split at tabs into date and text pairs, and the
    // last pair on a line keeps the rest of it. Lines without a tab, such as the latitude and
    // blank lines, are skipped without a warning, and an empty trailing pair adds nothing.
    LocalNoonCalendar cal = ParseLocalNoonCalendar(text);
    EXPECT_EQ(cal.Title, "Time of Local Noon in UTC");
    // Five entries remain: three from the first line, the year-first leap day and 31-DEC-2023,
    // while the impossible 30-FEB is dropped with a warning; month names match without regard to
    // case.
    ASSERT_EQ(cal.Entries.size(), 5u);
    // Entries are sorted by date, so the 2023 line comes first although it was last.
    EXPECT_EQ(cal.Entries[0].Date, (CalendarDay{2023, 12, 31}));
    EXPECT_EQ(cal.Entries[1].Date, (CalendarDay{2024, 1, 1}));
    EXPECT_EQ(cal.Entries[3].Date, (CalendarDay{2024, 1, 3}));
    EXPECT_EQ(cal.Entries[2].Text, "12:00:30\textra"); // the third pair keeps the rest of the line
    EXPECT_EQ(cal.Entries[4].Text, "leap");
    EXPECT_EQ(cal.Warnings, std::vector<std::string>{"Unable to recognize \"30-FEB-2024\""});

    std::string many;
    for (int d = 0; d < 400; ++d)
        many += DateText(DayNumber(1, 1, 2030) + d) + "\t" + std::to_string(d) + "\r\n";
    LocalNoonCalendar capped = ParseLocalNoonCalendar(many);
    // Of 400 daily lines from 1 January 2030, the last kept Text is "380", so the earliest
    // kMaxCalendarEntries lines are kept and later ones dropped.
    ASSERT_EQ(capped.Entries.size(), kMaxCalendarEntries);
    EXPECT_EQ(capped.Entries.back().Text, "380");
}

TEST_F(ModelTest, LocalNoonReportsAreCreatedForAYearListedAndDeletedWithTheirLogs) {
    KSite* site = net->Sites->Add("Boulder");
    ASSERT_TRUE(site);
    int year = 0;
    ASSERT_EQ(CheckReportYear("1901", year), "");
    TSolvane engine;
    CaptureSink sink;
    // The engine writes the 1901 report for latitude 40 and longitude -105; the captured messages
    // are saved as the report's log so its removal on delete can be checked.
    ASSERT_EQ(engine.LocalNoonReport(&sink, LocalNoonReportPath(*site, "1901"), 40.0f, -105.0f, year), 1);
    WriteFileText(LocalNoonLogPath(*site, "1901"), sink.joined());
    WriteFileText(LocalNoonReportPath(*site, "2024"), "x\r\n");
    WriteFileText(site->Directory() + "LocalNoonOld.txt", "x\r\n");
    WriteFileText(site->Directory() + "localnoon1999.txt", "x\r\n"); // another name: not a report
    // Each matching file name gives its year part, so LocalNoonOld.txt gives "Old", while the
    // lowercase localnoon1999.txt does not match.
    EXPECT_EQ(LocalNoonReportYears(*site), (std::vector<std::string>{"1901", "2024", "Old"}));

    // The generated report reads as a calendar of the whole year, in order, without a warning.
    LocalNoonCalendar cal = ParseLocalNoonCalendar(ReadFileText(LocalNoonReportPath(*site, "1901")));
    EXPECT_TRUE(cal.Warnings.empty());
    // A generated year holds at least 365 days, starting on 1 January and in date order.
    ASSERT_GE(cal.Entries.size(), 365u);
    EXPECT_EQ(cal.Entries.front().Date, (CalendarDay{1901, 1, 1}));
    EXPECT_TRUE(
        std::is_sorted(cal.Entries.begin(), cal.Entries.end(),
                       [](const CalendarEntry& a, const CalendarEntry& b) { return a.Date < b.Date; }));
    EXPECT_EQ(cal.Title.rfind("Time of Local Noon in UTC", 0), 0u);

    // Deleting removes the report and its log and returns an empty message on success.
    EXPECT_EQ(DeleteLocalNoonReport(*site, "1901"), "");
    EXPECT_FALSE(std::filesystem::exists(LocalNoonReportPath(*site, "1901")));
    EXPECT_FALSE(std::filesystem::exists(LocalNoonLogPath(*site, "1901")));
    EXPECT_EQ(DeleteLocalNoonReport(*site, "2024"), ""); // no log beside it
    EXPECT_EQ(LocalNoonReportYears(*site), (std::vector<std::string>{"Old"}));

    // A report that cannot be removed (a directory in its place) is an input/output error.
    std::filesystem::create_directories(LocalNoonReportPath(*site, "2025") + "/x");
    EXPECT_EQ(DeleteLocalNoonReport(*site, "2025"), "File I/O error.");
}

} // namespace
} // namespace lumlog::test
