#include "solar/PlotFrame.h"

#include "base/DateTime.h"

#include <cmath>

namespace lumlog {

namespace {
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
    return ToPixel(left + (span == 0 ? 0 : (x - xmin) / span) * (right - left));
}

int PlotFrame::Y(double y) const {
    double span = ymax - ymin;
    return ToPixel(bottom - (span == 0 ? 0 : (y - ymin) / span) * (bottom - top));
}

void DrawAxes(Canvas& c, const PlotFrame& f, int xDiv, int yDiv, const std::string& xTitle,
              const std::string& yTitle, int yDecimals) {
    const int major = 12, minor = 4;
    const int th = c.TextHeight("X");
    c.FrameRect(f.left, f.top, f.right, f.bottom);
    if (xDiv < 1)
        xDiv = 1;
    if (yDiv < 1)
        yDiv = 1;
    for (int i = 0; i <= xDiv; ++i) {
        double v = f.xmin + (f.xmax - f.xmin) * i / xDiv;
        int x = f.X(v);
        c.MoveTo(x, f.bottom);
        c.LineTo(x, f.bottom - major);
        if (i < xDiv) {
            int xm = f.X(v + (f.xmax - f.xmin) / xDiv / 2);
            c.MoveTo(xm, f.bottom);
            c.LineTo(xm, f.bottom - minor);
        }
        std::string label = FormatFixed(1, v);
        c.MoveTo(x - c.TextWidth(label) / 2, f.bottom + 2);
        c.TextOut(label);
    }
    for (int i = 0; i <= yDiv; ++i) {
        double v = f.ymin + (f.ymax - f.ymin) * i / yDiv;
        int y = f.Y(v);
        c.MoveTo(f.left, y);
        c.LineTo(f.left + major, y);
        if (i < yDiv) {
            int ym = f.Y(v + (f.ymax - f.ymin) / yDiv / 2);
            c.MoveTo(f.left, ym);
            c.LineTo(f.left + minor, ym);
        }
        std::string label = FormatFixed(yDecimals, v);
        c.MoveTo(f.left - c.TextWidth(label) - c.TextWidth("X") / 2, y - th / 2);
        c.TextOut(label);
    }
    c.MoveTo((f.left + f.right) / 2 - c.TextWidth(xTitle) / 2, f.bottom + th + th / 2);
    c.TextOut(xTitle);
    // The y title is written downwards, one character a line, at the far left of the margin
    // (the canvas has no rotated text), so that it never meets the caption lines above the area.
    const int n = static_cast<int>(yTitle.size());
    int y = (f.top + f.bottom) / 2 - n * th / 2;
    const int x = f.left - 9 * c.TextWidth("X") + 2;
    for (int i = 0; i < n; ++i, y += th) {
        c.MoveTo(x, y);
        c.TextOut(yTitle.substr(static_cast<size_t>(i), 1));
    }
}

void DrawFooter(Canvas& c, const PlotFrame& f, const std::string& text) {
    const int points = c.FontPoints();
    const int below = f.bottom + 3 * c.TextHeight("X");
    c.SetFontPoints(6);
    c.SetColor(kGrey);
    c.MoveTo(f.right - c.TextWidth(text), below);
    c.TextOut(text);
    c.SetColor(kBlack);
    c.SetFontPoints(points);
}

} // namespace lumlog
