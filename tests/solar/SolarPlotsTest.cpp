#include "ClearSky.h"
#include "solar/Canvas.h"
#include "solar/PlotFrame.h"
#include "solar/SolarPlots.h"

#include <gtest/gtest.h>
#include <regex>

using namespace lumlog;
using namespace lumlog::test;

TEST(SolarDayPlot, Scale) {
    struct {
        int largest, ymax, divisions;
    } cases[] = {{3000, 3500, 3},  {2100, 2500, 12}, {0, 500, 2},
                 {-32768, 500, 2}, {3001, 4000, 4},  {499, 500, 2}};
    for (auto c : cases) {
        int ymax = 0, div = 0;
        SolarDayScale(c.largest, ymax, div);
        EXPECT_EQ(ymax, c.ymax) << c.largest;
        EXPECT_EQ(div, c.divisions) << c.largest;
    }
    EXPECT_EQ(TimeZoneHours(105), 7);
    EXPECT_EQ(TimeZoneHours(-150), -10);
    EXPECT_EQ(TimeZoneHours(270), -6); // 18 hours west is 6 hours east
}

TEST(PlotFrame, TicksStandOnRoundValues) {
    const AxisUnit h = AxisUnit::Hours, d = AxisUnit::Decimal;
    struct {
        double lo, hi;
        int divisions;
        AxisUnit unit;
        std::vector<double> ticks;
    } cases[] = {
        // The day plot's hour ranges: whole hours, never 11.9 or 7.5.
        {0.1, 23.9, 8, h, {3, 6, 9, 12, 15, 18, 21}},
        {4, 20, 8, h, {4, 6, 8, 10, 12, 14, 16, 18, 20}},
        {6, 18, 8, h, {6, 8, 10, 12, 14, 16, 18}},
        {8, 16, 8, h, {8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {11, 12, 4, h, {11, 11.25, 11.5, 11.75, 12}},
        // Value axes: the Langley and day plot scales keep their steps.
        {0, 11000, 11, d, {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 11000}},
        {6.5, 7.75, 5, d, {6.5, 6.75, 7, 7.25, 7.5, 7.75}},
        {2, 6, 4, d, {2, 3, 4, 5, 6}},
        {-0.3, 0.95, 4, d, {0, 0.5}},
    };
    for (const auto& c : cases) {
        const std::vector<double> ticks = TickValues(c.lo, c.hi, c.divisions, c.unit);
        ASSERT_EQ(ticks.size(), c.ticks.size()) << c.lo << ".." << c.hi;
        for (size_t i = 0; i < ticks.size(); ++i)
            EXPECT_NEAR(ticks[i], c.ticks[i], 1e-9) << c.lo << ".." << c.hi << " tick " << i;
    }
    EXPECT_EQ(TickLabel(6, h, 1), "06:00");
    EXPECT_EQ(TickLabel(11.25, h, 1), "11:15");
    EXPECT_EQ(TickLabel(7.25, d, 2), "7.25");
}

namespace {
// Number of line segments of the curve drawn in a colour.
size_t Segments(const std::string& svg, const std::string& colour) {
    size_t n = 0;
    std::regex path("<path d=\"([^\"]*)\" stroke=\"" + colour + "\"");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path); it != std::sregex_iterator(); ++it) {
        const std::string d = (*it)[1];
        n += static_cast<size_t>(std::count(d.begin(), d.end(), 'L'));
    }
    return n;
}

// Number of separate lines (paths) drawn in a colour.
size_t Lines(const std::string& svg, const std::string& colour) {
    std::regex path("<path d=\"[^\"]*\" stroke=\"" + colour + "\"");
    return static_cast<size_t>(
        std::distance(std::sregex_iterator(svg.begin(), svg.end(), path), std::sregex_iterator()));
}

// The (x, y) of the first text element with this content.
std::pair<int, int> TextAt(const std::string& svg, const std::string& text) {
    std::smatch m;
    std::regex element("<text x=\"(-?[0-9]+)\" y=\"(-?[0-9]+)\"[^>]*>" + text + "</text>");
    if (!std::regex_search(svg, m, element))
        return {-1, -1};
    return {std::stoi(m[1]), std::stoi(m[2])};
}
} // namespace

TEST(SolarDayPlot, CurvesCoverTheHourRangeOfTheLocalDay) {
    ClearSky sky;
    sky.days = 2;
    sky.recordInterval = 3600; // one row per local hour
    sky.sampleInterval = 60;
    sky.Build();
    ObservationTable t = sky.Table();
    SvgCanvas c(800, 500);
    // Rows at local 4:00 .. 20:00 inclusive are drawn: 17 points, 16 segments; the 21:00 row ends it.
    SolarDayPlot(c, t, sky.header, sky.firstDay + 1, ClearSky::Direct(3), 10, 3, 4, 20, 0, 0, 800, 500);
    const std::string svg = c.Svg();
    EXPECT_EQ(Segments(svg, "#ff0000"), 16u);
    EXPECT_EQ(Segments(svg, "#0000ff"), 16u);
    for (const char* text : {"DIRECT NORMAL", "DIFFUSE HORIZONTAL", "TOTAL HORIZONTAL"})
        EXPECT_NE(svg.find(text), std::string::npos) << text;
    EXPECT_NE(svg.find("Meridional Standard Time " + DateText(sky.firstDay + 1) + ", " +
                       std::to_string(sky.firstDay + 1)),
              std::string::npos);
    // A column beyond the row draws nothing and never reads outside the table.
    SvgCanvas d(800, 500);
    SolarDayPlot(d, t, sky.header, sky.firstDay + 1, 22, 40000, -1, 4, 20, 0, 0, 800, 500);
    EXPECT_EQ(d.Svg().find("DIRECT NORMAL"), std::string::npos);
}

TEST(SolarDayPlot, MissingRecordsBreakTheLineAndTheLegendStaysOutsideTheArea) {
    ClearSky sky;
    sky.days = 2;
    sky.recordInterval = 3600;
    sky.sampleInterval = 60;
    sky.Build();
    ObservationTable t = sky.Table();
    // Local noon of the second day has no direct reading.
    t.row(24 + 12)[ClearSky::Direct(3)] = -32768;
    SvgCanvas c(800, 500);
    SolarDayPlot(c, t, sky.header, sky.firstDay + 1, ClearSky::Direct(3), 10, 3, 4, 20, 0, 0, 800, 500);
    const std::string svg = c.Svg();
    // 4:00 .. 11:00 and 13:00 .. 20:00: two lines, none drawn down to zero at noon.
    EXPECT_EQ(Lines(svg, "#ff0000"), 2u);
    EXPECT_EQ(Segments(svg, "#ff0000"), 14u);
    EXPECT_EQ(Lines(svg, "#0000ff"), 1u);
    // The whole day's range has its labels on whole hours.
    SvgCanvas day(800, 500);
    SolarDayPlot(day, t, sky.header, sky.firstDay + 1, ClearSky::Direct(3), 10, 3, 0.1, 23.9, 0, 0, 800, 500);
    for (const char* label : {"03:00", "12:00", "21:00"})
        EXPECT_NE(day.Svg().find(">" + std::string(label) + "<"), std::string::npos) << label;
    EXPECT_EQ(day.Svg().find(">11.9<"), std::string::npos);
    // The frame is the first rectangle after the background; every legend entry ends inside
    // the canvas and stands above the frame's top edge.
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(svg, m, std::regex("<rect x=\"([0-9]+)\" y=\"([0-9]+)\" width=\"([0-9]+)\"")));
    const int frameTop = std::stoi(m[2]), frameRight = std::stoi(m[1]) + std::stoi(m[3]);
    for (const char* legend : {"DIRECT NORMAL", "DIFFUSE HORIZONTAL", "TOTAL HORIZONTAL"}) {
        const auto [x, baseline] = TextAt(svg, legend);
        ASSERT_GE(x, 0) << legend;
        EXPECT_LE(x + c.TextWidth(legend), frameRight) << legend;
        EXPECT_LT(baseline, frameTop) << legend;
    }
}
