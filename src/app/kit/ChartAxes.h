// The axes of the line charts: tick steps for value and time axes, and the ticks themselves.
// Plain C++ (the real-time fuzz target drives them with the values a line delivers): whatever
// the values, an axis costs at most kMaxAxisTicks ticks.
#pragma once
#include <vector>

namespace lumlog::app {

inline constexpr int kMaxAxisTicks = 200;

// Nice tick steps for a value axis: ticks from lo to hi.
void NiceAxis(double& lo, double& hi, double& step, int maxTicks);
// The step of the time axis (in days) for a span of `days` with room for `maxTicks` labels.
double TimeStep(double days, int maxTicks);
// The multiples of step from first to last: at most kMaxAxisTicks of them, and none once a step
// no longer moves the value (a span far smaller than its values); none for a step that is not
// a positive number.
std::vector<double> AxisTicks(double first, double last, double step);

} // namespace lumlog::app
