#include "ClearSky.h"
#include "solar/Canvas.h"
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
