/*
 * Draws one day of a table's direct, diffuse and total columns as coloured curves against local
 * standard time. SolarDayPlot fits a PlotFrame into the given rectangle and sets the y scale with
 * SolarDayScale from the largest reading of the columns that are present. It then draws the axes,
 * calls Curve for each present column and writes that column's legend in the same colour. Curve
 * converts each row's time to local time with TimeZoneHours of the header's longitude, and draws
 * only the rows that fall on the requested day and inside the hour window.
 */
#include "solar/SolarPlots.h"

#include "base/DateTime.h"
#include "solar/PlotFrame.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace lumlog {

// Rounds to the nearest 15-degree zone and folds zones past 12 into negative ones: longitude 105
// gives 7, while 195 gives 13 and then -11.
int TimeZoneHours(double longitudeWest) {
    int tz = static_cast<int>(std::lround(longitudeWest / 15.0));
    if (tz > 12)
        tz -= 24;
    return tz;
}

// Rounds up to the next step strictly above m: steps of 1000 above 3000, of 500 otherwise. So m =
// 1234 gives ymax 1500 and 7 divisions (1500 / 200, truncated), m = 3000 gives 3500 and 3, and m =
// 3400 gives 4000 and 4.
void SolarDayScale(int m, int& ymax, int& divisions) {
    if (m < 0)
        m = 0;
    ymax = m > 3000 ? (m / 1000) * 1000 + 1000 : (m / 500) * 500 + 500;
    divisions = ymax >= 3000 ? ymax / 1000 : ymax / 200;
}

namespace {

// Value of a row whose record is missing; Curve breaks its line there.
constexpr int16_t kMissingReading = -32768;

bool Present(int column, const ObservationTable& t) { return column >= 0 && column < t.columns; }

// Starts at the missing value, so an empty table or a column of only missing rows returns -32768;
// the scale then treats it as 0.
int ColumnMax(const ObservationTable& t, int column) {
    int m = -32768;
    for (int32_t r = 0; r < t.rows; ++r)
        m = std::max<int>(m, t.row(r)[column]);
    return m;
}

void Curve(Canvas& c, const PlotFrame& f, const ObservationTable& t, const DataHeader& h, int32_t day,
           int column, double from, double to) {
    // Without a positive record interval or any rows there is nothing to draw; the interval is
    // also a divisor below.
    if (h.RecordInterval <= 0 || t.rows <= 0)
        return;
    const int64_t tz = TimeZoneHours(h.Longitude);
    const int64_t ri = h.RecordInterval;
    // Local time of row r in seconds from the start of FirstDay.
    auto local = [&](int64_t r) { return h.FirstSecond + r * ri - tz * 3600; };
    auto dayOf = [](int64_t s) { return static_cast<int64_t>(std::floor(s / 86400.0)); };
    const int64_t firstLocalDay = h.FirstDay + dayOf(local(0));
    int64_t r = 0;
    // Skips ahead to a row at least one day before the requested one, so the loop never starts
    // past it. With a 60 s interval and a day three after the first local day, r starts at 2 *
    // 86400 / 60 = 2880, a row that still lies in the day before.
    if (day > firstLocalDay + 1)
        r = (day - firstLocalDay - 1) * 86400 / ri;
    bool started = false;
    for (; r < t.rows; ++r) {
        const int64_t s = local(r);
        const int64_t d = h.FirstDay + dayOf(s);
        if (d < day)
            continue;
        if (d > day)
            break; // the curve ends with the requested day
        // Hours since local midnight of day d. Rows are in time order, so the first row past
        // toHour ends the curve.
        const double hour = (s - (d - h.FirstDay) * 86400) / 3600.0;
        if (hour > to)
            break;
        if (hour < from)
            continue;
        const int16_t reading = t.row(static_cast<int32_t>(r))[column];
        if (reading == kMissingReading) {
            started = false; // the line breaks where a record is missing
            continue;
        }
        // Negative readings are drawn on the zero line.
        const int v = std::max<int>(0, reading);
        if (!started) {
            c.MoveTo(f.X(hour), f.Y(v));
            started = true;
        } else {
            c.LineTo(f.X(hour), f.Y(v));
        }
    }
}

} // namespace

void SolarDayPlot(Canvas& c, const ObservationTable& t, const DataHeader& h, int32_t day, int direct,
                  int diffuse, int total, double from, double to, int left, int top, int width, int height) {
    const int xw = c.TextWidth("X"), xh = c.TextHeight("X");
    PlotFrame f;
    // Margins counted in character cells leave room outside the frame for the axis labels, the
    // legend row and the footer.
    f.left = left + 9 * xw;
    f.right = left + width - 3 * xw; // room for half an "hh:mm" label right of the frame
    f.top = top + 2 * xh;
    f.bottom = top + height - 5 * xh;
    // The scale covers the largest reading of every present column, floored at 0.
    int m = Present(diffuse, t) ? std::max(0, ColumnMax(t, diffuse)) : 0;
    if (Present(direct, t))
        m = std::max(m, ColumnMax(t, direct));
    if (Present(total, t))
        m = std::max(m, ColumnMax(t, total));
    int ymax, ydiv;
    SolarDayScale(m, ymax, ydiv);
    f.xmin = from;
    f.xmax = to;
    f.ymin = 0;
    f.ymax = ymax;
    c.SetColor(kBlack);
    DrawAxes(c, f, 8, ydiv, "Meridional Standard Time " + DateText(day) + ", " + std::to_string(day),
             "IRRADIANCE", 1, AxisUnit::Hours);

    struct {
        int column;
        Rgb colour;
        const char* legend;
    } curves[] = {{direct, kRed, "DIRECT NORMAL"},
                  {diffuse, kGreen, "DIFFUSE HORIZONTAL"},
                  {total, kBlue, "TOTAL HORIZONTAL"}};
    // The legend stands in one row above the plot area, ending at its right edge; where the row is
    // wider than the area, the entries stand one under the other in the area's top right corner.
    const int gap = 2 * xw;
    int rowWidth = 0, widest = 0;
    for (const auto& cv : curves)
        if (Present(cv.column, t)) {
            const int w = c.TextWidth(cv.legend);
            rowWidth += (rowWidth > 0 ? gap : 0) + w;
            widest = std::max(widest, w);
        }
    // inRow holds when all legends, with their gaps, fit the frame's width; the row then sits one
    // and a half lines above the frame.
    const bool inRow = rowWidth <= f.right - f.left;
    int legendX = inRow ? f.right - rowWidth : f.right - xw - widest;
    int legendY = inRow ? f.top - xh - xh / 2 : f.top + xh / 2;
    for (const auto& cv : curves) {
        if (!Present(cv.column, t))
            continue;
        c.SetColor(cv.colour);
        // Each curve is drawn in its colour, and its legend follows in the same colour.
        Curve(c, f, t, h, day, cv.column, from, to);
        c.MoveTo(legendX, legendY);
        c.TextOut(cv.legend);
        if (inRow)
            legendX += c.TextWidth(cv.legend) + gap;
        else
            legendY += xh;
    }
    // Back to black so the footer does not take the last curve's colour.
    c.SetColor(kBlack);
    DrawFooter(c, f, "LUMLOGM solar day plot");
}

} // namespace lumlog
