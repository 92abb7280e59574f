/*
 * Computes tick steps and tick positions for the chart axes. NiceAxis widens a value range to
 * whole multiples of a 1, 2, 2.5 or 5 step, and TimeStep picks a calendar-like step in days.
 * AxisTicks then lists the multiples of either step inside a range, capping the count at
 * kMaxAxisTicks. A caller first takes a step from one of the first two functions and then passes
 * it to AxisTicks.
 */
#include "app/kit/ChartAxes.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

namespace lumlog::app {

void NiceAxis(double& lo, double& hi, double& step, int maxTicks) {
    // Non-finite ends fall back to 0..1, so the log and floor arithmetic below stays finite.
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        lo = 0;
        hi = 1;
    }
    if (hi < lo)
        std::swap(lo, hi);
    // The span must be a number: the axis reaches at most a little short of the largest double.
    lo = std::max(lo, -1e307);
    hi = std::min(hi, 1e307);
    // A zero or near-zero span is padded each way by 1 or by 5% of hi, whichever is larger, so raw
    // is positive and log10 is defined. For example, lo = hi = 50 becomes 47.5..52.5.
    if (hi - lo < 1e-9 * std::max(1.0, std::fabs(hi))) {
        const double pad = std::max(1.0, std::fabs(hi) * 0.05);
        lo -= pad;
        hi += pad;
    }
    maxTicks = std::max(2, maxTicks);
    // Example: lo 0, hi 7.3 and 5 ticks give raw 1.46 and mag 1; factor 2 is the first to reach
    // raw, so step is 2 and the range becomes 0..8.
    const double raw = (hi - lo) / maxTicks;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    step = mag * 10;
    for (double f : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (f * mag >= raw) {
            step = f * mag;
            break;
        }
    // The epsilons keep a bound that already sits on a multiple, but is off by rounding, from
    // growing by a whole step.
    lo = std::floor(lo / step + 1e-9) * step;
    hi = std::ceil(hi / step - 1e-9) * step;
}

double TimeStep(double days, int maxTicks) {
    static const double kSteps[] = {1.0 / 1440, 2.0 / 1440, 5.0 / 1440, 10.0 / 1440, 15.0 / 1440, 30.0 / 1440,
                                    1.0 / 24,   2.0 / 24,   3.0 / 24,   6.0 / 24,    12.0 / 24,   1,
                                    2,          5,          7,          14,          30,          61,
                                    91,         182,        365,        730,         1826};
    maxTicks = std::max(1, maxTicks);
    // The first step that needs at most maxTicks labels wins. For 3 days and 10 labels, 6 h would
    // need 12 labels, so the 12 h step (6 labels) is chosen.
    for (double s : kSteps)
        if (days / s <= maxTicks)
            return s;
    // Longer spans: whole years, 1, 2 or 5 times a power of ten, so that the ticks stay as few
    // as the room allows whatever the span.
    const double years = days / 365.25 / maxTicks;
    if (!std::isfinite(years))
        return std::numeric_limits<double>::infinity();
    const double mag = std::pow(10.0, std::floor(std::log10(years)));
    for (double f : {1.0, 2.0, 5.0, 10.0})
        if (f * mag >= years)
            return f * mag * 365.25;
    return 10 * mag * 365.25;
}

std::vector<double> AxisTicks(double first, double last, double step) {
    std::vector<double> out;
    if (!(step > 0) || !std::isfinite(first) || !std::isfinite(last))
        return out;
    // Starts at the first multiple at or above first; the epsilon keeps a first that is already on
    // a multiple.
    for (double v = std::ceil(first / step - 1e-9) * step;
         v <= last + step * 1e-9 && out.size() < static_cast<size_t>(kMaxAxisTicks); v += step) {
        // Stops when adding the step no longer raises v, which happens when the step is tiny next
        // to the values.
        if (!out.empty() && !(v > out.back()))
            break;
        out.push_back(v);
    }
    return out;
}

} // namespace lumlog::app
