// The reduction of a long series to the plot's pixel columns.
#include "app/kit/ChartDecimate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

using lumlog::app::ChartPoint;
using lumlog::app::DecimateMinMax;

namespace {
constexpr double N = std::numeric_limits<double>::quiet_NaN();

std::vector<ChartPoint> Reduce(const std::vector<double>& ys, double x0, double x1, int pixels,
                               double maxGap = std::numeric_limits<double>::infinity(),
                               const std::vector<double>& xs = {}) {
    std::vector<ChartPoint> out;
    DecimateMinMax(
        0, static_cast<int64_t>(ys.size()),
        [&](int64_t i) { return xs.empty() ? static_cast<double>(i) : xs[static_cast<size_t>(i)]; },
        [&](int64_t i) { return ys[static_cast<size_t>(i)]; }, x0, x1, pixels, out, maxGap);
    return out;
}
} // namespace

TEST(ChartDecimate, SmallCases) {
    struct Case {
        const char* name;
        std::vector<double> ys;
        double x0, x1;
        int pixels;
        std::vector<ChartPoint> expected;
    };
    const std::vector<Case> cases = {
        {"no rows", {}, 0, 10, 100, {}},
        {"no width", {1, 2}, 0, 1, 0, {}},
        {"inverted span", {1, 2}, 1, 0, 10, {}},
        {"few rows are kept whole", {5, 6, 7}, 0, 2, 10, {{0, 5}, {1, 6}, {2, 7}}},
        {"the line breaks at a missing reading", {5, N, 7, N}, 0, 3, 10, {{0, 5}, {2, 7, true}}},
        {"all missing", {N, N, N}, 0, 2, 10, {}},
        {"nearest reading on each side of the span",
         {1, 2, N, 4, 5, N, 7, 8},
         3,
         4,
         10,
         {{1, 2}, {3, 4, true}, {4, 5}, {6, 7, true}}},
        {"span beyond the rows", {1, 2}, 5, 9, 10, {{1, 2}}},
        // 2 pixel columns, 12 rows -> more than 4 rows per column: first, min, max, last of each
        {"first, lowest, highest and last per column",
         {3, 9, 1, 4, 5, 2, 7, 7, 8, 0, 6, 6},
         0,
         12,
         2,
         {{0, 3}, {1, 9}, {2, 1}, {5, 2}, {6, 7}, {8, 8}, {9, 0}, {11, 6}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Reduce(c.ys, c.x0, c.x1, c.pixels), c.expected) << c.name;

    // Rows further apart than the gap allowed break the line; rows that merely lie in other pixel
    // columns do not.
    const std::vector<double> xs = {0, 1, 2, 10, 11, 12};
    const std::vector<double> ys = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(Reduce(ys, 0, 12, 100, 1.5, xs),
              (std::vector<ChartPoint>{{0, 1}, {1, 2}, {2, 3}, {10, 4, true}, {11, 5}, {12, 6}}));
    const auto joined = Reduce(ys, 0, 12, 100, 9, xs);
    EXPECT_EQ(joined.size(), 6u);
    EXPECT_TRUE(
        std::none_of(joined.begin(), joined.end(), [](const ChartPoint& p) { return p.breakBefore; }));
    // Decimated (more rows than a pixel column shows), a gap inside one column still breaks the line.
    std::vector<double> many(400, 1.0);
    many[201] = N;
    const auto reduced = Reduce(many, 0, 399, 10);
    EXPECT_EQ(
        std::count_if(reduced.begin(), reduced.end(), [](const ChartPoint& p) { return p.breakBefore; }), 1);
}

// On a long noisy series every pixel column of the reduced line reaches the same lowest and highest
// value as the full series, at most four points per column remain, and the points keep row order.
TEST(ChartDecimate, KeepsTheExtremesOfEveryPixelColumn) {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 50);
    std::vector<double> ys(527040);
    for (size_t i = 0; i < ys.size(); ++i)
        ys[i] = (i % 1440 < 720 ? 1000.0 : 0.0) + noise(rng) + (i % 997 == 0 ? 5000 : 0);
    for (size_t i = 1000; i < 1300; ++i)
        ys[i] = N; // a gap
    const int pixels = 800;
    const double x0 = 0, x1 = static_cast<double>(ys.size() - 1);
    const auto out = Reduce(ys, x0, x1, pixels);
    ASSERT_LE(out.size(), 4u * pixels);
    ASSERT_GE(out.size(), 2u * pixels);
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end(), [](auto& a, auto& b) { return a.x < b.x; }));
    const double w = (x1 - x0) / pixels;
    std::vector<double> fullMin(pixels, 1e300), fullMax(pixels, -1e300), outMin = fullMin, outMax = fullMax;
    auto col = [&](double x) { return std::min(pixels - 1, static_cast<int>((x - x0) / w)); };
    for (size_t i = 0; i < ys.size(); ++i)
        if (!std::isnan(ys[i])) {
            fullMin[col(i)] = std::min(fullMin[col(i)], ys[i]);
            fullMax[col(i)] = std::max(fullMax[col(i)], ys[i]);
        }
    for (const auto& p : out) {
        EXPECT_EQ(p.y, ys[static_cast<size_t>(p.x)]) << "a point is a real row";
        outMin[col(p.x)] = std::min(outMin[col(p.x)], p.y);
        outMax[col(p.x)] = std::max(outMax[col(p.x)], p.y);
    }
    EXPECT_EQ(outMin, fullMin);
    EXPECT_EQ(outMax, fullMax);
    // The missing rows break the line once: from the last reading before them to the first after.
    std::vector<ChartPoint> breaks;
    std::copy_if(out.begin(), out.end(), std::back_inserter(breaks), [](auto& p) { return p.breakBefore; });
    ASSERT_EQ(breaks.size(), 1u);
    EXPECT_EQ(breaks[0].x, 1300);
    EXPECT_EQ(std::prev(std::find(out.begin(), out.end(), breaks[0]))->x, 999);

    // Zoomed in to 300 rows on the same width every row of the span is drawn, plus one beyond each edge.
    const auto zoomed = Reduce(ys, 5000, 5299, pixels);
    ASSERT_EQ(zoomed.size(), 302u);
    EXPECT_EQ(zoomed.front().x, 4999);
    EXPECT_EQ(zoomed.back().x, 5300);
}
