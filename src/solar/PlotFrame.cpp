/*
 * Maps data values to pixel positions inside a plot frame and draws the frame's axes, ticks,
 * labels, titles and footer on a Canvas. X and Y scale linearly from the data bounds to the pixel
 * edges, with y inverted so that larger values sit higher. TickStep picks a round step, and
 * TickValues lists its multiples inside the range. DrawAxes uses both for the major ticks and
 * places minor ticks halfway between them. DrawFooter changes the font size and colour for its one
 * line and then resets them.
 */
#include "solar/PlotFrame.h"

#include "base/DateTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace lumlog {

namespace {
// Non-finite values become 0, and values beyond ±1e6 are clamped, so the rounding and the cast to
// int always stay in range.
int ToPixel(double v) {
    if (!std::isfinite(v))
        return 0;
    if (v > 1e6)
        return 1000000;
    if (v < -1e6)
        return -1000000;
    return static_cast<int>(std::lround(v));
}
} // namespace

int PlotFrame::X(double x) const {
    double span = xmax - xmin;
    // A zero span puts every x on the left edge instead of dividing by zero. Example: xmin 0, xmax
    // 24, left 100, right 580; x = 6 gives 100 + 0.25 * 480 = 220.
    return ToPixel(left + (span == 0 ? 0 : (x - xmin) / span) * (right - left));
}

int PlotFrame::Y(double y) const {
    double span = ymax - ymin;
    // Measured upwards from the bottom edge: ymin lands on bottom and ymax on top. A zero span
    // puts every y on the bottom edge.
    return ToPixel(bottom - (span == 0 ? 0 : (y - ymin) / span) * (bottom - top));
}

// Example: span 24 hours in 5 divisions gives wanted just under 4.8, and the first hour step not
// below it is 6. Decimal span 7 in 4 divisions gives wanted 1.75, magnitude 1, step 2.
double TickStep(double lo, double hi, int divisions, AxisUnit unit) {
    const double span = std::fabs(hi - lo);
    if (divisions < 1)
        divisions = 1;
    // A hair below the exact division, so that 0.25000000001 still takes the step 0.25.
    const double wanted = span / divisions * (1 - 1e-9);
    // A zero span, NaN or an infinite range yields step 1.
    if (!(wanted > 0) || !std::isfinite(wanted))
        return 1;
    if (unit == AxisUnit::Hours) {
        static const double kHourSteps[] = {0.25, 0.5, 1, 2, 3, 4, 6, 12, 24};
        for (double s : kHourSteps)
            if (s >= wanted)
                return s;
    }
    // Also reached for hours when wanted exceeds 24. Example: wanted 37 gives magnitude 10; 25 is
    // too small and 50 is taken. Wanted 7 passes 5 and falls through to 10.
    const double magnitude = std::pow(10.0, std::floor(std::log10(wanted)));
    for (double f : {1.0, 2.0, 2.5, 5.0})
        if (f * magnitude >= wanted)
            return f * magnitude;
    return 10 * magnitude;
}

std::vector<double> TickValues(double lo, double hi, int divisions, AxisUnit unit) {
    if (hi < lo)
        std::swap(lo, hi);
    std::vector<double> ticks;
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return ticks;
    const double step = TickStep(lo, hi, divisions, unit);
    const double slack = step * 1e-6;
    // Starts at the first multiple of the step at or above lo, with a small tolerance for
    // rounding, and stops at 1000 ticks. Example: lo 0.3, hi 2, step 0.5 gives k = 1, and the
    // ticks are 0.5, 1, 1.5 and 2.
    for (double k = std::ceil(lo / step - 1e-6); k * step <= hi + slack && ticks.size() < 1000; k += 1)
        ticks.push_back(std::fabs(k * step) < slack ? 0.0 : k * step);
    return ticks;
}

std::string TickLabel(double value, AxisUnit unit, int decimals) {
    if (unit == AxisUnit::Decimal)
        return FormatFixed(decimals, value);
    // Rounds to whole minutes first. Example: 6.5 becomes 390 minutes, which prints as "06:30";
    // 7.999 becomes 480 minutes, which prints as "08:00".
    const long minutes = std::lround(value * 60);
    const long h = minutes / 60, m = std::labs(minutes % 60);
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld", h, m);
    return text;
}

void DrawAxes(Canvas& c, const PlotFrame& f, int xDiv, int yDiv, const std::string& xTitle,
              const std::string& yTitle, int yDecimals, AxisUnit xUnit) {
    // Tick lengths in pixels.
    const int major = 12, minor = 4;
    const int th = c.TextHeight("X");
    c.FrameRect(f.left, f.top, f.right, f.bottom);
    // Minor ticks halve every major step, before the first and after the last major tick as well.
    auto minors = [](double lo, double hi, const std::vector<double>& ticks, double step) {
        std::vector<double> m;
        if (ticks.empty())
            return m;
        for (double v = ticks.front() - step / 2; v >= lo - step * 1e-6; v -= step)
            m.push_back(v);
        for (double v : ticks)
            if (v + step / 2 <= hi + step * 1e-6)
                m.push_back(v + step / 2);
        return m;
    };
    // Computed with the same arguments as TickValues, so the minor ticks fall halfway between
    // these same major ticks.
    const double xStep = TickStep(f.xmin, f.xmax, xDiv, xUnit);
    const std::vector<double> xTicks = TickValues(f.xmin, f.xmax, xDiv, xUnit);
    for (double v : xTicks) {
        const int x = f.X(v);
        c.MoveTo(x, f.bottom);
        c.LineTo(x, f.bottom - major);
        // Below the half line that the lowest value label reaches under the frame.
        const std::string label = TickLabel(v, xUnit, 1);
        c.MoveTo(x - c.TextWidth(label) / 2, f.bottom + th / 2 + 2);
        c.TextOut(label);
    }
    // The frame's bounds may be reversed; TickValues swaps them itself, and the minor ticks need
    // the same ordered range.
    for (double v : minors(std::min(f.xmin, f.xmax), std::max(f.xmin, f.xmax), xTicks, xStep)) {
        const int x = f.X(v);
        c.MoveTo(x, f.bottom);
        c.LineTo(x, f.bottom - minor);
    }
    const double yStep = TickStep(f.ymin, f.ymax, yDiv, AxisUnit::Decimal);
    const std::vector<double> yTicks = TickValues(f.ymin, f.ymax, yDiv, AxisUnit::Decimal);
    for (double v : yTicks) {
        const int y = f.Y(v);
        c.MoveTo(f.left, y);
        c.LineTo(f.left + major, y);
        const std::string label = FormatFixed(yDecimals, v);
        // Right-aligned half a character-width left of the frame and centred vertically on the
        // tick.
        c.MoveTo(f.left - c.TextWidth(label) - c.TextWidth("X") / 2, y - th / 2);
        c.TextOut(label);
    }
    for (double v : minors(std::min(f.ymin, f.ymax), std::max(f.ymin, f.ymax), yTicks, yStep)) {
        const int y = f.Y(v);
        c.MoveTo(f.left, y);
        c.LineTo(f.left + minor, y);
    }
    c.MoveTo((f.left + f.right) / 2 - c.TextWidth(xTitle) / 2, f.bottom + 2 * th);
    c.TextOut(xTitle);
    // The y title is written downwards, one character a line, at the far left of the margin
    // (the canvas has no rotated text), so that it never meets the caption lines above the area.
    const int n = static_cast<int>(yTitle.size());
    // Centres the column of n lines on the frame's vertical middle.
    int y = (f.top + f.bottom) / 2 - n * th / 2;
    const int x = f.left - 9 * c.TextWidth("X") + 2;
    for (int i = 0; i < n; ++i, y += th) {
        c.MoveTo(x, y);
        c.TextOut(yTitle.substr(static_cast<size_t>(i), 1));
    }
}

void DrawFooter(Canvas& c, const PlotFrame& f, const std::string& text) {
    const int points = c.FontPoints();
    // Computed with the current font before the switch to 6 points, so the footer's offset does
    // not depend on the small font.
    const int below = f.bottom + 3 * c.TextHeight("X");
    c.SetFontPoints(6);
    c.SetColor(kGrey);
    c.MoveTo(f.right - c.TextWidth(text), below);
    c.TextOut(text);
    c.SetColor(kBlack);
    // Colour is set to black rather than to the colour in use before the call; only the font size
    // is restored.
    c.SetFontPoints(points);
}

} // namespace lumlog
