/*
 * Checks the text dump of an observation table against expected text that each test builds itself.
 * AppendAsciiLine turns one record into a time field, a cosine field and the readings. The tests
 * compare its output with AppendFixed and snprintf output. WriteRawAscii runs over every row of an
 * ObservationTable, picks day and night rows, works in a given 4096-byte text buffer, and returns
 * an empty string or an error message. The dump tests read the file back, split it on the chosen
 * line end and check fields, while the progress and error checks read what a CaptureSink
 * collected.
 */
#include "engine/AsciiOutput.h"
#include "base/DateTime.h"
#include "solar/SolarPosition.h"
#include "support/TestSupport.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::test;

namespace {
// Describes a two-column table with one shadowband channel, starting on day 36525 at 46800 s
// (13:00) and stepping one hour per row, at latitude 40 and longitude 105; the dump tests reuse
// these exact times and coordinates when they recompute the cosine with CosZenithAt.
DataHeader ShadowHeader() {
    DataHeader h;
    h.HasShadowband = true;
    h.ShadowbandChannels = 1;
    h.FirstShadowbandColumn = 1;
    h.DataColumns = 2;
    h.FirstDay = 36525;
    h.FirstSecond = 13 * 3600;
    h.RecordInterval = 3600;
    h.Latitude = 40;
    h.Longitude = 105;
    return h;
}
} // namespace

TEST(AsciiLine, FormatsTimeCosineAndValues) {
    const int16_t values[] = {812, kMissing};
    EngineOptions o;
    std::string line;
    // Day 36525 at 46800 s gives 46800 / 86400 = 0.541666..., which the expected text shows cut to
    // five places as 0.54166 rather than rounded; the missing reading is written as its raw value
    // -32768.
    AppendAsciiLine(line, o, 36525, 13 * 3600, 0.5, values, 2);
    EXPECT_EQ(line, "36525.54166\t0.50000\t812\t-32768");

    struct Case {
        const char* name;
        EngineOptions options;
        double z;
        int16_t value;
        const char* expected;
    } cases[] = {
        {"split day", {true, true, false, true, true, '\t'}, 0.5, 7, "36525\t0.54166\t0.50000\t7"},
        {"preserve, z >= 0", {true, true, true, false, true, ','}, 0.5, 7, "36525.54166, 0.50000,    7"},
        {"preserve, z < 0", {true, true, true, false, true, ' '}, -2.0, -12, "36525.54166 -2.00000   -12"},
        {"preserve, wide value",
         {true, true, true, false, true, '\t'},
         0.0,
         -32768,
         "36525.54166\t 0.00000\t-32768"},
    };
    // In the preserve cases a cosine of zero or more gets one leading space so it lines up with
    // negative ones, and each reading is padded to five characters, so 7 becomes "    7" while
    // -32768 needs six and is not padded; the separator in the options goes between every field,
    // as the comma case shows.
    for (const auto& c : cases) {
        std::string l;
        AppendAsciiLine(l, c.options, 36525, 13 * 3600, c.z, &c.value, 1);
        EXPECT_EQ(l, c.expected) << c.name;
    }
}

// The time and cosine fields are cut by a short path for the usual values (whole day number,
// cosine within -10..10); every value must read as the general formatter writes it, including
// those that leave the short path (negative days, out-of-range or missing cosines).
TEST(AsciiLine, TimeAndCosineFieldsAsTheGeneralFormatter) {
    // The days cover short numbers, the 99999/100000 width step and negative days; the seconds
    // include the first and last second of a day.
    const int32_t days[] = {0, 1, 9, 10, 36525, 45291, 99999, 100000, -1, -45291};
    const int32_t seconds[] = {0, 1, 59, 43200, 86340, 86399};
    // The cosines include -0.0, values just inside and at the edge of ±10, larger magnitudes and
    // NAN, each of which must match whatever AppendFixed writes.
    const double cosines[] = {0.0,  -0.0,     0.5,       -0.99999999, 1.0,   2.0,
                              -2.0, 9.999999, -9.999999, 10.0,        -12.5, NAN};
    const int16_t value = 3;
    for (bool split : {false, true})
        for (int32_t day : days)
            for (int32_t second : seconds)
                for (double z : cosines) {
                    EngineOptions o;
                    o.SplitDay = split;
                    // With split the day is floored and the fraction written apart, so day -1 at
                    // 43200 s gives t = -0.5, written as floor -1 and fraction 0.5.
                    const double t = day + second / 86400.0;
                    std::string expected;
                    if (split) {
                        AppendFixed(expected, 0, std::floor(t));
                        expected += '\t';
                        AppendFixed(expected, 5, t - std::floor(t));
                    } else {
                        AppendFixed(expected, 5, t);
                    }
                    expected += '\t';
                    AppendFixed(expected, 5, z);
                    // The single reading 3 with default options fixes the tail as a tab and an
                    // unpadded 3, so only the time and cosine fields vary.
                    expected += "\t3";
                    std::string line;
                    AppendAsciiLine(line, o, day, second, z, &value, 1);
                    EXPECT_EQ(line, expected) << day << " " << second << " " << z << " split " << split;
                }
}

TEST(AsciiDump, NightRowsCosineColumnAndLineEnds) {
    TempDir dir;
    DataHeader h = ShadowHeader();
    // 13:00 UTC day row, 14:00 night row (missing total), 15:00 negative total (night).
    std::vector<int16_t> cells = {812, 5, kMissing, kMissing, -3, 4};
    ObservationTable t{cells.data(), 3, 2};
    std::vector<char> text(4096);

    struct Case {
        const char* name;
        bool night, cza, crlf;
        std::vector<std::string> cosines; // expected second field of each written line
    } cases[] = {
        {"defaults", true, true, true, {"*", "*", "*"}},
        {"no night", false, true, true, {"*"}},
        {"no cza", true, false, true, {"2.00000", "-2.00000", "-2.00000"}},
        {"no cza, no night, cr only", false, false, false, {"2.00000"}},
    };
    // With IncludeCZA off the cosine field carries 2.00000 for a day row and -2.00000 for a night
    // row; with IncludeNight off only the day row is written.
    for (const auto& c : cases) {
        EngineOptions o;
        o.IncludeNight = c.night;
        o.IncludeCZA = c.cza;
        o.CRLF = c.crlf;
        std::string out = dir.file("out.txt");
        ASSERT_EQ(WriteRawAscii(out, o, h, t, text.data(), 4096), "") << c.name;
        std::string s = ReadFileText(out);
        // Without CRLF each line ends in a lone carriage return; the split fails if text follows
        // the last line end.
        std::string eol = c.crlf ? "\r\n" : "\r";
        std::vector<std::string> lines;
        size_t pos = 0;
        while (pos < s.size()) {
            size_t e = s.find(eol, pos);
            ASSERT_NE(e, std::string::npos) << c.name;
            lines.push_back(s.substr(pos, e - pos));
            pos = e + eol.size();
        }
        ASSERT_EQ(lines.size(), c.cosines.size()) << c.name;
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string second = lines[i].substr(lines[i].find('\t') + 1);
            second = second.substr(0, second.find('\t'));
            if (c.cosines[i] == "*") {
                // A "*" entry means the cosine recomputed for 13:00 plus one hour per line index;
                // line and row index agree here because dropping night rows leaves only the first
                // row.
                int32_t sec = 13 * 3600 + static_cast<int32_t>(i) * 3600;
                EXPECT_EQ(second, FormatFixed(5, CosZenithAt(36525, sec, 40, 105))) << c.name << i;
            } else {
                EXPECT_EQ(second, c.cosines[i]) << c.name << i;
            }
        }
    }
}

// With no shadowband there is no total to mark night, so a row is kept only when the sun is up;
// the expected count is how many of the 24 hourly times from midnight have a cosine above zero.
TEST(AsciiDump, WithoutShadowbandSkipsRowsWithTheSunDown) {
    TempDir dir;
    DataHeader h = ShadowHeader();
    h.HasShadowband = false;
    h.FirstShadowbandColumn = -1;
    h.FirstSecond = 0;
    std::vector<int16_t> cells(24, 1);
    ObservationTable t{cells.data(), 24, 1};
    std::vector<char> text(4096);
    EngineOptions o;
    o.IncludeNight = false;
    ASSERT_EQ(WriteRawAscii(dir.file("o.txt"), o, h, t, text.data(), 4096), "");
    int expected = 0;
    for (int hour = 0; hour < 24; ++hour)
        expected += CosZenithAt(36525, hour * 3600, 40, 105) > 0;
    std::string s = ReadFileText(dir.file("o.txt"));
    // Default line ends are CRLF, so counting '\n' counts lines; the bounds keep the test from
    // passing when all or none of the rows are kept.
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), expected);
    EXPECT_GT(expected, 6);
    EXPECT_LT(expected, 14);
}

TEST(AsciiDump, FailuresAndProgress) {
    TempDir dir;
    DataHeader h = ShadowHeader();
    std::vector<int16_t> cells(2 * 120, 100);
    ObservationTable t{cells.data(), 120, 2};
    std::vector<char> text(4096);
    CaptureSink sink;
    // The failed open returns its message before anything reaches the sink.
    EXPECT_EQ(WriteRawAscii(dir.file("no/such/dir/o.txt"), EngineOptions{}, h, t, text.data(), 4096),
              "Can't open output file.");
    EXPECT_TRUE(sink.lines().empty());
    ASSERT_EQ(WriteRawAscii(dir.file("o.txt"), EngineOptions{}, h, t, text.data(), 4096), "");
    EXPECT_EQ(sink.lines().front(), "Converting......... " + dir.file("o.txt"));
    // The 120 rows give progress calls at rows 50 and 100 and a final call with position 200
    // against maximum 100.
    EXPECT_EQ(sink.progressCalls, 3); // rows 50, 100, then the final 200 of 100
    EXPECT_EQ(sink.lastPosition, 200);
    EXPECT_EQ(sink.lastMaximum, 100);
}

TEST(AsciiDump, FullDiskDuringAndAtTheEnd) {
    DataHeader h = ShadowHeader();
    std::vector<int16_t> cells(2 * 400, 100);
    std::vector<char> text(4096);
    CaptureSink sink;
    ObservationTable many{cells.data(), 400, 2};
    // The 400 rows are expected to fail while writing, which logs Error 201, while the 3 rows fail
    // only when the file is closed; /dev/full refuses all data.
    EXPECT_EQ(WriteRawAscii("/dev/full", EngineOptions{}, h, many, text.data(), 4096), "File-write error");
    EXPECT_TRUE(sink.contains("Error 201: Output file write error. Unable to finish write operation."));
    ObservationTable few{cells.data(), 3, 2};
    EXPECT_EQ(WriteRawAscii("/dev/full", EngineOptions{}, h, few, text.data(), 4096),
              "Error at File Closure.");
}

TEST(AsciiDump, EveryReadingAndEveryChunkAsThePlainFormatting) {
    // All 65,536 readings in a table of 8 columns (8,192 rows: two chunks of formatting work),
    // each row checked against the plain formatting: snprintf for every reading, the time and
    // cosine fields as the single-line form writes them, and the rows in their order.
    DataHeader h = ShadowHeader();
    h.FirstShadowbandColumn = 1;
    h.DataColumns = 8;
    h.RecordInterval = 60;
    // 65536 / 8 + 3 = 8195 rows: 8192 rows hold 65,536 cells, plus three more rows.
    const int32_t rows = 65536 / 8 + 3;
    std::vector<int16_t> cells(static_cast<size_t>(rows) * 8);
    for (size_t i = 0; i < cells.size(); ++i)
        cells[i] = static_cast<int16_t>(static_cast<uint16_t>(i * 40503u)); // every pattern once, shuffled
    ObservationTable t{cells.data(), rows, 8};
    for (bool preserve : {false, true}) {
        TempDir dir;
        EngineOptions o;
        o.IncludeCZA = false; // z is then +-2 for day and night rows: no solar position to repeat
        o.PreserveColumns = preserve;
        std::vector<char> text(4096);
        ASSERT_EQ(WriteRawAscii(dir.file("o.txt"), o, h, t, text.data(), 4096), "");
        std::string expected;
        int32_t day = h.FirstDay, second = h.FirstSecond;
        // Every row is expected, negative first readings included, since default options write
        // night rows; at 60 s per row the 8195 rows run from 13:00 past six midnights, so
        // AdvanceTime's day rollover is covered.
        for (int32_t r = 0; r < rows; ++r) {
            const int16_t* v = t.row(r);
            const double z = v[0] >= 0 ? 2.0 : -2.0;
            expected += FormatFixed(5, day + second / 86400.0) + '\t' + (preserve && z >= 0 ? " " : "") +
                        FormatFixed(5, z);
            for (int c = 0; c < 8; ++c) {
                char field[16];
                // With preserve each reading is padded to width five after its tab, like the
                // single-line preserve cases.
                std::snprintf(field, sizeof field, preserve ? "\t%5d" : "\t%d", v[c]);
                expected += field;
            }
            expected += "\r\n";
            AdvanceTime(day, second, h.RecordInterval);
        }
        ASSERT_EQ(ReadFileText(dir.file("o.txt")), expected) << "preserve " << preserve;
    }
}
