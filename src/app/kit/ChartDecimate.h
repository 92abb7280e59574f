// Reduction of a long series to what a plot of a given width can show. For every pixel column the
// first, lowest, highest and last reading of the rows falling into it are kept (in row order), so
// the drawn line covers exactly the pixels the full series would cover; a range with few rows per
// column keeps every row (zoomed in, the plot is exact). Where records are missing the line breaks:
// the first point after the gap is marked, and no line joins it to the point before.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace lumlog::app {

struct ChartPoint {
    double x = 0, y = 0;
    bool breakBefore = false; // the line does not run from the previous point to this one
    bool operator==(const ChartPoint&) const = default;
};

// Rows at or below this many per pixel column are kept whole.
inline constexpr int kExactRowsPerPixel = 4;

// Rows [first, last) of a series: x(i) must not decrease with i; y(i) is NaN for a row without a
// reading. Only rows with x in [x0, x1] are reduced; the nearest reading on either side of the range
// is added so that the line runs to the plot's edges. The line breaks before a reading that follows
// rows without one, or that lies more than maxGap after the previous reading. out is replaced.
template <class XFn, class YFn>
void DecimateMinMax(int64_t first, int64_t last, XFn x, YFn y, double x0, double x1, int pixels,
                    std::vector<ChartPoint>& out, double maxGap = std::numeric_limits<double>::infinity()) {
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

    // Gaps are found on consecutive readings of the full series, whatever is kept of them.
    bool missing = false; // rows without a reading since the previous reading
    bool havePrevious = false;
    double previousX = 0;
    auto breaksBefore = [&](int64_t i) {
        const double xi = x(i);
        const bool gap = havePrevious && (missing || xi - previousX > maxGap);
        havePrevious = true;
        previousX = xi;
        missing = false;
        return gap;
    };
    bool breakNext = false;
    auto keep = [&](int64_t i) {
        out.push_back({x(i), y(i), breakNext && !out.empty()});
        breakNext = false;
    };

    for (int64_t i = lo - 1; i >= first; --i)
        if (!std::isnan(y(i))) {
            breaksBefore(i);
            keep(i);
            missing = i < lo - 1; // the rows between it and the range have no reading
            break;
        }
    if (hi - lo <= static_cast<int64_t>(pixels) * kExactRowsPerPixel) {
        for (int64_t i = lo; i < hi; ++i) {
            if (std::isnan(y(i))) {
                missing = true;
                continue;
            }
            breakNext = breaksBefore(i);
            keep(i);
        }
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
            if (std::isnan(v)) {
                missing = true;
                continue;
            }
            const bool gap = breaksBefore(i);
            int c = width > 0 ? static_cast<int>((x(i) - x0) / width) : 0;
            if (c >= pixels)
                c = pixels - 1;
            if (c != column || gap) {
                // A gap inside a pixel column starts a new group there: the line stops at the
                // last reading before the gap and starts again at the first one after it.
                flush();
                breakNext = gap;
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
    for (int64_t i = hi; i < last; ++i) {
        if (std::isnan(y(i))) {
            missing = true;
            continue;
        }
        breakNext = breaksBefore(i);
        keep(i);
        break;
    }
}

} // namespace lumlog::app
