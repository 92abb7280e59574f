// Reduction of a long series to what a plot of a given width can show. For every pixel column the
// first, lowest, highest and last reading of the rows falling into it are kept (in row order), so
// the drawn line covers exactly the pixels the full series would cover; a range with few rows per
// column keeps every row (zoomed in, the plot is exact).
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

namespace lumlog::app {

struct ChartPoint {
    double x = 0, y = 0;
    bool operator==(const ChartPoint&) const = default;
};

// Rows at or below this many per pixel column are kept whole.
inline constexpr int kExactRowsPerPixel = 4;

// Rows [first, last) of a series: x(i) must not decrease with i; y(i) is NaN for a row without a
// reading (skipped, the line runs on to the next reading). Only rows with x in [x0, x1] are reduced;
// the nearest reading on either side of the range is added so that the line runs to the plot's
// edges. out is replaced.
template <class XFn, class YFn>
void DecimateMinMax(int64_t first, int64_t last, XFn x, YFn y, double x0, double x1, int pixels,
                    std::vector<ChartPoint>& out) {
    out.clear();
    if (last <= first || !(x1 >= x0) || pixels <= 0)
        return;
    // First row with x >= x0 and first row with x > x1 (x does not decrease).
    auto lowerBound = [&](double v, bool strict) {
        int64_t lo = first, hi = last;
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            const double xm = x(mid);
            if (strict ? !(v < xm) : xm < v)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    const int64_t lo = lowerBound(x0, false);
    const int64_t hi = lowerBound(x1, true);
    auto keep = [&](int64_t i) { out.push_back({x(i), y(i)}); };

    for (int64_t i = lo - 1; i >= first; --i)
        if (!std::isnan(y(i))) {
            keep(i);
            break;
        }
    if (hi - lo <= static_cast<int64_t>(pixels) * kExactRowsPerPixel) {
        for (int64_t i = lo; i < hi; ++i)
            if (!std::isnan(y(i)))
                keep(i);
    } else {
        const double width = (x1 - x0) / pixels;
        int column = -1;
        int64_t iFirst = -1, iMin = -1, iMax = -1, iLast = -1;
        double vMin = 0, vMax = 0;
        auto flush = [&]() {
            if (iFirst < 0)
                return;
            int64_t idx[4] = {iFirst, iMin < iMax ? iMin : iMax, iMin < iMax ? iMax : iMin, iLast};
            int64_t previous = -1;
            for (int64_t i : idx)
                if (i != previous && i > previous) {
                    keep(i);
                    previous = i;
                }
        };
        for (int64_t i = lo; i < hi; ++i) {
            const double v = y(i);
            if (std::isnan(v))
                continue;
            int c = width > 0 ? static_cast<int>((x(i) - x0) / width) : 0;
            if (c >= pixels)
                c = pixels - 1;
            if (c != column) {
                flush();
                column = c;
                iFirst = iMin = iMax = i;
                vMin = vMax = v;
            } else if (v < vMin) {
                vMin = v;
                iMin = i;
            } else if (v > vMax) {
                vMax = v;
                iMax = i;
            }
            iLast = i;
        }
        flush();
    }
    for (int64_t i = hi; i < last; ++i)
        if (!std::isnan(y(i))) {
            keep(i);
            break;
        }
}

} // namespace lumlog::app
