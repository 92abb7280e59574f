// The engine's Solar Info, Langley and plot operations on real files.
#include "ClearSky.h"
#include "engine/Solvane.h"
#include "solar/Canvas.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <functional>
#include <regex>

using namespace lumlog;
using namespace lumlog::test;

namespace {

// Fixture builds a ClearSky data set of the requested number of days. It writes the set's file
// image to data.xmd and its Solar Info text to head.sol in a fresh temporary directory, so each
// test starts from a matching data file and Solar Info file. sky.days is set before Build() so
// that the built data and the file image span that many days.
struct Fixture {
    TempDir dir;
    ClearSky sky;
    std::string xmd, sol;
    Fixture(int days = 3) {
        sky.days = days;
        sky.Build();
        xmd = dir.file("data.xmd");
        WriteFileBytes(xmd, sky.FileImage());
        sol = dir.file("head.sol");
        WriteFileText(sol, sky.SolarInfoText(true));
    }
};

// Some engine messages join two parts with a carriage-return/line-feed pair, so the expected texts
// below concatenate this constant to spell them exactly.
const std::string kCRLF = "\r\n";

} // namespace

// After Unpack the engine runs on a default Solar Info: generic channel names, no key channel, and
// a column map with -1 and "-" for unmapped columns. Applying the Solar Info file once scales the
// data, enables Langley and names the key channel. A second application is rejected.
TEST(EngineSolar, UnpackInstallsTheDefaultAndSolarInfoCorrects) {
    Fixture f;
    CaptureSink sink;
    TSolvane e;
    ASSERT_EQ(e.Unpack(&sink, f.xmd, 5), 0) << e.LastError();
    EXPECT_EQ(e.KeyChannelText(), " (Using Default solar Info - No Key Channel Avail)");
    EXPECT_EQ(e.ChannelName(3), "Channel 3");
    EXPECT_EQ(e.ColumnEntry(1), 1);
    EXPECT_EQ(e.ColumnEntryName(1), "Channel 1 Total");
    EXPECT_EQ(e.ColumnEntry(3), 15);
    EXPECT_EQ(e.ColumnEntryName(3), "Channel 1 Direct");
    EXPECT_EQ(e.ColumnEntry(22), -1);
    EXPECT_EQ(e.ColumnEntryName(22), "-");
    // One cell is sampled before the Solar Info is applied, so that the factor of 4 announced in
    // the sink can be checked against the same cell afterwards.
    const int16_t before = e.Table().at(720, 18);

    bool langley = false;
    // langley is an out-parameter: it starts false here and must come back true once the Solar
    // Info enables Langley analysis.
    ASSERT_EQ(e.RunSolarInfo(&sink, f.sol, langley), 0) << e.LastError();
    EXPECT_TRUE(langley);
    EXPECT_TRUE(e.AngleCorrectedFlag());
    EXPECT_EQ(e.Table().at(720, 18), before * 4); // NONE channels are only scaled
    EXPECT_EQ(e.KeyChannelText(), " Key Channel is (Ch 2), CH:2");
    EXPECT_EQ(e.ChannelName(2), "Ch 2");
    for (const char* line :
         {"Note: Data is now scaled up by a factor of 4.",
          "Data was angle corrected. Langley Analysis enabled.", "Solar Info File processed successfully."})
        EXPECT_TRUE(sink.contains(line)) << line;
    EXPECT_TRUE(sink.contains("Solar Info File: " + f.sol));

    // A second application is refused and changes nothing.
    ASSERT_EQ(e.RunSolarInfo(&sink, f.sol, langley), -1);
    EXPECT_EQ(e.LastError(), "ERROR: Apply Solar Info returned: -1");
    EXPECT_EQ(e.Table().at(720, 18), before * 4);
    EXPECT_EQ(e.KeyChannelText(), " Key Channel is (Ch 2), CH:2");
}

TEST(EngineSolar, SolarInfoFailures) {
    Fixture f(1);
    CaptureSink sink;
    TSolvane e;
    // langley starts true so that every failure below visibly resets it to false.
    bool langley = true;
    ASSERT_EQ(e.Unpack(&sink, f.xmd, 5), 0) << e.LastError();
    struct Case {
        std::string text, error;
    } cases[] = {
        {"MULTIFILTER 7 22 1234 10 LAMBDAS END",
         "Unable to compile the Solar Info file (Impossible Valid-from date!)"},
        {f.sky.SolarInfoText(true, 99),
         "ERROR: Wrong Solar Info file for data ... default SIs cannot be used with SHD data.  " + kCRLF +
             "Function validSC() returned Bad Solar Info! : Unit ID, "},
    };
    // Each case overwrites head.sol and reruns on the same engine. The checks only hold if a
    // failed application leaves the default Solar Info current and angle correction off.
    for (const auto& c : cases) {
        WriteFileText(f.sol, c.text);
        EXPECT_EQ(e.RunSolarInfo(&sink, f.sol, langley), -1);
        EXPECT_FALSE(langley);
        EXPECT_EQ(e.LastError(), c.error);
        EXPECT_FALSE(e.AngleCorrectedFlag());
        EXPECT_EQ(e.ChannelName(2), "Channel 2"); // the default stays current
    }
    EXPECT_EQ(e.RunSolarInfo(&sink, f.dir.file("missing.sol"), langley), -1);
    EXPECT_EQ(e.LastError(), "Problem reading Solar Info file.  Try another Solar Info file.");
    // The 300-character name gets the length message rather than the read-failure message, so the
    // length is checked before any attempt to read the file.
    const std::string longName(300, 'x');
    EXPECT_EQ(e.RunSolarInfo(&sink, longName, langley), -1);
    EXPECT_EQ(e.LastError(), "File " + longName + " longer than 255 characters.");
}

// A non-multifilter data file is built from a hand-filled header: revision and unit ID 77, one
// shadowband channel, ten identical rows. For such data a Solar Info with the wrong unit ID is not
// only refused: the engine reports a WARNING and installs the default Solar Info.
TEST(EngineSolar, WrongSolarInfoOnNonMultifilterDataInstallsTheDefault) {
    // A radiometer head (older layout, revision 77) with one shadowband channel.
    TempDir dir;
    DataHeader h;
    h.Revision = 77;
    h.UnitId = 77;
    h.Latitude = 40;
    h.Longitude = 105;
    h.ControlByte = 0x21;
    h.AllTimeMask = 0;
    h.SampleInterval = 15;
    h.RecordInterval = 60;
    h.FirstDay = 44000;
    h.ShadowbandChannels = 1;
    DataWriter w(h);
    // Columns() gives the writer's row width, so each of the ten DayRow calls receives a full row
    // with every cell set to 100.
    std::vector<int16_t> row(static_cast<size_t>(w.Columns()), 100);
    for (int i = 0; i < 10; ++i)
        w.DayRow(row.data());
    WriteFileBytes(dir.file("p.xmd"), w.Finish());
    CaptureSink sink;
    TSolvane e;
    ASSERT_EQ(e.Unpack(&sink, dir.file("p.xmd"), 5), 0) << e.LastError();
    ASSERT_NE(e.Header().HeadModel, kMultifilter);
    // The head type is not set in the header, so the test reads back the model the engine chose.
    // It then writes the matching type word, leaving unit ID 78 against the data's 77 as the only
    // mismatch.
    const bool photometer = e.Header().HeadModel == kPhotometer; // decided from the readings
    WriteFileText(dir.file("p.sol"), std::string(photometer ? "PHOTOMETER" : "RADIOMETER") + " 1 " +
                                         std::to_string(e.DataColumns()) +
                                         " 78 32000 LAMBDAS P 2 1 0 NONE END");
    bool langley = true;
    EXPECT_EQ(e.RunSolarInfo(&sink, dir.file("p.sol"), langley), -1);
    // rfind(prefix, 0) == 0 is a starts-with test, because the message continues past this prefix
    // with text the test does not pin down.
    EXPECT_EQ(
        e.LastError().rfind("WARNING: Wrong Solar Info file for data ... default SI applied instead.  " +
                                kCRLF + "Function validSC() returned Bad Solar Info! : Unit ID, ",
                            0),
        0u)
        << e.LastError();
    EXPECT_FALSE(e.AngleCorrectedFlag());
    ASSERT_NE(e.CurrentSolarInfo(), nullptr);
    EXPECT_TRUE(e.CurrentSolarInfo()->IsDefault);
}

// A Langley report is produced both before and after the Solar Info is applied, into the same
// file. The test then checks the sink messages, the trailing newline and the failure paths.
TEST(EngineSolar, LangleyReport) {
    Fixture f(4);
    CaptureSink sink;
    TSolvane e;
    ASSERT_EQ(e.Unpack(&sink, f.xmd, 5), 0) << e.LastError();
    OutputOptions o;
    const std::string lan = f.dir.file("r.lan");
    // Before angle correction the default Solar Info is used: channels 2..6 are analysed alone.
    ASSERT_EQ(e.RunLangleyReport(&sink, lan, o), 0) << e.LastError();
    const std::string raw = ReadFileText(lan);
    bool langley = false;
    ASSERT_EQ(e.RunSolarInfo(&sink, f.sol, langley), 0) << e.LastError();
    ASSERT_EQ(e.RunLangleyReport(&sink, lan, o), 0) << e.LastError();
    const std::string corrected = ReadFileText(lan);
    EXPECT_FALSE(corrected.empty());
    EXPECT_EQ(corrected.back(), '\n');
    EXPECT_TRUE(sink.contains("Langley Report File: " + lan));
    EXPECT_TRUE(sink.contains("STATUS: Langley output data written."));
    EXPECT_TRUE(sink.contains("Langley Report completed successfully."));
    // Progress must be reported several times during one report run.
    EXPECT_GT(sink.progressCalls, 3);
    // Both runs see the same data (the second divides the scaled readings by 4).
    EXPECT_EQ(raw.substr(0, 20), corrected.substr(0, 20));

    // No regression: the message of the analysis.
    OutputOptions tight = o;
    // A sigma limit of 1e-9 is so tight that no regression can be accepted, which drives the
    // analysis into its "no regressions" message.
    tight.SigmaLimit = 1e-9;
    EXPECT_EQ(e.RunLangleyReport(&sink, lan, tight), -1);
    EXPECT_EQ(e.LastError(), "AutoLangley Error: No Langley Regressions from this file");
    // The directory does not exist, so opening the report file fails and the write-error message
    // is expected.
    EXPECT_EQ(e.RunLangleyReport(&sink, f.dir.file("no/dir/r.lan"), o), -1);
    EXPECT_EQ(e.LastError(), "ERROR: File write error during Langley output.");
}

TEST(EngineSolar, PlotsAndTheirRefusals) {
    Fixture f(2);
    CaptureSink sink;
    TSolvane e;
    ASSERT_EQ(e.Unpack(&sink, f.xmd, 5), 0) << e.LastError();
    // The second day of the two-day fixture, so the day has data on both sides.
    const int32_t day = f.sky.firstDay + 1;
    {
        SvgCanvas c(900, 600);
        // Before any Solar Info is applied, the Langley plot only draws a refusal text. The solar
        // day plot still draws, with a caution about raw counts.
        e.DrawLangleyPlot(&sink, c, true, 6, 2, true, 2, day, 880, 580, 10, 10);
        EXPECT_NE(c.Svg().find("Solar Angle Correction is required before viewing Langley Plot."),
                  std::string::npos);
        SvgCanvas d(900, 600);
        e.DrawSolarDayPlot(&sink, d, true, 4, 20, 2, day, 880, 580, 10, 10);
        const std::string svg = d.Svg();
        EXPECT_NE(svg.find("CAUTION: Data is NOT Cosine Angle Corrected, Units are in Raw ADC Counts!"),
                  std::string::npos);
        // The board and head IDs are shown in decimal and hex: 1234 is $4D2 (4*256 + 13*16 + 2)
        // and 567 is $237 (2*256 + 3*16 + 7).
        EXPECT_NE(svg.find("Board ID: 1234 ($ 4D2) Head ID: 567 ($ 237) Solar Day Plot"), std::string::npos);
        EXPECT_NE(svg.find("DIRECT NORMAL"), std::string::npos);
        // Every busy indication started while drawing must also be finished.
        EXPECT_EQ(sink.busyStarted, sink.busyFinished);
    }
    bool langley = false;
    WriteFileText(f.sol, f.sky.SolarInfoText(true) + "");
    ASSERT_EQ(e.RunSolarInfo(&sink, f.sol, langley), 0) << e.LastError();
    // Channel 1 is refused by the Solar Info, and channel 9 has no direct column. Channels 2 and 3
    // draw full plots whose captions, legend and values are searched for.
    struct Case {
        int channel;
        const char* text;
    } cases[] = {
        {1, "ERROR: SOLAR INFO prohibits Langley fitting on Channel 1."},
        {9, "ERROR: Channel 9 does not have direct data."},
        {2, "Channel ID: 2 (Ch 2)  Key Channel is (Ch 2), CH:2"},
        {3, "Symbols: PLUS = Point was kept, BOX = Point was thrown away."},
        {3, "Tau = 0.2"},
        {3, "Data is Cosine Angle Corrected."},
    };
    // Each case draws on a fresh canvas, so a text found can only come from that channel's plot.
    for (const auto& c : cases) {
        SvgCanvas canvas(900, 600);
        e.DrawLangleyPlot(&sink, canvas, true, 6, 2, false, c.channel, day, 880, 580, 10, 10);
        EXPECT_NE(canvas.Svg().find(c.text), std::string::npos) << c.text;
    }
    // No two texts of a plot overlap: captions, legend, value and time labels, axis titles, footer.
    struct Plot {
        const char* name;
        std::function<void(Canvas&)> draw;
    };
    const Plot plots[] = {
        {"Langley AM",
         [&](Canvas& c) { e.DrawLangleyPlot(&sink, c, true, 6, 2, true, 3, day, 880, 580, 10, 10); }},
        {"Langley PM",
         [&](Canvas& c) { e.DrawLangleyPlot(&sink, c, true, 6, 2, false, 3, day, 880, 580, 10, 10); }},
        {"day 4-20", [&](Canvas& c) { e.DrawSolarDayPlot(&sink, c, true, 4, 20, 3, day, 880, 580, 10, 10); }},
        {"day 0-24",
         [&](Canvas& c) { e.DrawSolarDayPlot(&sink, c, true, 0.1, 23.9, 3, day, 880, 580, 10, 10); }},
        {"day small", [&](Canvas& c) { e.DrawSolarDayPlot(&sink, c, true, 8, 16, 3, day, 440, 300, 0, 0); }},
    };
    // Every text element of a plot is turned into an estimated bounding box, and each pair of
    // boxes is tested for intersection.
    for (const Plot& plot : plots) {
        SvgCanvas canvas(900, 600);
        plot.draw(canvas);
        const std::string svg = canvas.Svg();
        struct Box {
            std::string text;
            int left, top, right, bottom;
        };
        std::vector<Box> boxes;
        // The pattern captures x, baseline y, font size and content of each text element. Elements
        // whose attributes come in another order are not matched.
        const std::regex element(
            "<text x=\"(-?[0-9]+)\" y=\"(-?[0-9]+)\" font-size=\"([0-9]+)\"[^>]*>([^<]*)<");
        for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element); it != std::sregex_iterator();
             ++it) {
            const int x = std::stoi((*it)[1]), baseline = std::stoi((*it)[2]), px = std::stoi((*it)[3]);
            const std::string text = (*it)[4];
            const int top = baseline - px * 4 / 5; // the canvas writes the baseline 4/5 of the size down
            // Width is estimated at 0.6 of the font size per character. For example, a
            // 10-character label at 15 px spans 90 px, with its top 12 px above the baseline.
            boxes.push_back({text, x, top, x + static_cast<int>(text.size()) * px * 6 / 10, top + px});
        }
        ASSERT_GT(boxes.size(), 10u) << plot.name;
        // j < i visits each unordered pair once and never compares a box with itself.
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = 0; j < i; ++j) {
                const Box &a = boxes[i], &b = boxes[j];
                // Strict inequalities mean that boxes which only share an edge do not count as
                // overlapping.
                const bool overlap =
                    a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
                EXPECT_FALSE(overlap) << plot.name << ": \"" << a.text << "\" over \"" << b.text << "\"";
            }
    }
    // Thirty days past the fixture's two days there are no rows, so the plot shows only its
    // no-data text.
    SvgCanvas empty(900, 600);
    e.DrawLangleyPlot(&sink, empty, false, 6, 2, true, 3, day + 30, 880, 580, 10, 10);
    EXPECT_NE(empty.Svg().find("NO DATA/NO DIRECT BEAM"), std::string::npos);
}
