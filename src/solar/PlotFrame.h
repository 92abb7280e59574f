// Plot area, axes and footer shared by the solar day plot and the Langley plot.
#pragma once
#include "solar/Canvas.h"

#include <string>
#include <vector>

namespace lumlog {

struct PlotFrame {
    int left = 0, top = 0, right = 0, bottom = 0;
    double xmin = 0, xmax = 1, ymin = 0, ymax = 1;
    int X(double x) const;
    int Y(double y) const;
};

// How an axis labels its ticks: decimal values, or hours of the day ("06:00").
enum class AxisUnit { Decimal, Hours };

// The step between major ticks for about `divisions` divisions of [lo, hi]: the smallest round
// step at least (hi - lo) / divisions. Round steps are 1, 2, 2.5 and 5 times a power of ten, or for
// hours 15 and 30 minutes and 1, 2, 3, 4, 6, 12 and 24 hours.
double TickStep(double lo, double hi, int divisions, AxisUnit unit);
// The major tick values: the multiples of the step inside [lo, hi], in ascending order.
std::vector<double> TickValues(double lo, double hi, int divisions, AxisUnit unit);
// A tick's label: a fixed number of decimals, or for hours "hh:mm".
std::string TickLabel(double value, AxisUnit unit, int decimals);

// Frame, major ticks (12 pixels) on round values with labels, a minor tick halfway between major
// ticks (4 pixels), and the two axis titles. The x labels have one decimal, or read "hh:mm" for an
// axis of hours.
void DrawAxes(Canvas& canvas, const PlotFrame& f, int xDivisions, int yDivisions, const std::string& xTitle,
              const std::string& yTitle, int yDecimals = 1, AxisUnit xUnit = AxisUnit::Decimal);

// The one-line footer at the bottom right of the plot area, in 6-point grey.
void DrawFooter(Canvas& canvas, const PlotFrame& f, const std::string& text);

} // namespace lumlog
