// Plot area, axes and footer shared by the solar day plot and the Langley plot.
#pragma once
#include "solar/Canvas.h"

#include <string>

namespace lumlog {

struct PlotFrame {
    int left = 0, top = 0, right = 0, bottom = 0;
    double xmin = 0, xmax = 1, ymin = 0, ymax = 1;
    int X(double x) const;
    int Y(double y) const;
};

// Frame, major ticks (12 pixels) with labels (one decimal on x), a minor tick halving every
// major division (4 pixels), and the two axis titles.
void DrawAxes(Canvas& canvas, const PlotFrame& f, int xDivisions, int yDivisions, const std::string& xTitle,
              const std::string& yTitle, int yDecimals = 1);

// The one-line footer at the bottom right of the plot area, in 6-point grey.
void DrawFooter(Canvas& canvas, const PlotFrame& f, const std::string& text);

} // namespace lumlog
