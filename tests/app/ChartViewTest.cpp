// The chart as drawn: a series breaks where readings are missing, and the time labels stay inside
// the chart (also the last date of an empty one).
#include "AppTestSupport.h"
#include "app/kit/ChartView.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <limits>

using namespace lumlog;
using namespace lumlog::app;

namespace {

class VectorSource : public ChartSource {
  public:
    VectorSource(double x0, double step, std::vector<double> ys) : x0_(x0), step_(step), ys_(std::move(ys)) {}
    void Points(double x0, double x1, int pixels, std::vector<ChartPoint>& out) const override {
        DecimateMinMax(
            0, static_cast<int64_t>(ys_.size()),
            [&](int64_t i) { return x0_ + static_cast<double>(i) * step_; },
            [&](int64_t i) { return ys_[static_cast<size_t>(i)]; }, x0, x1, pixels, out);
    }
    bool XRange(double& a, double& b) const override {
        a = x0_;
        b = x0_ + static_cast<double>(ys_.size() - 1) * step_;
        return !ys_.empty();
    }

  private:
    double x0_, step_;
    std::vector<double> ys_;
};

QImage Draw(ChartView& view, const QSize& size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    view.Render(p, size);
    return image;
}

bool IsRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80; }

} // namespace

TEST(ChartView, ASeriesBreaksWhereReadingsAreMissing) {
    apptest::App();
    const double day = 45443;
    std::vector<double> ys(1440, 500.0);
    for (size_t i = 600; i < 840; ++i) // 10:00 to 14:00 without readings
        ys[i] = std::numeric_limits<double>::quiet_NaN();
    for (size_t i = 0; i < ys.size(); ++i)
        ys[i] += static_cast<double>(i % 7); // a little texture, so that the value axis has a span
    ChartView view;
    view.SetTitleVisible(false);
    view.SetLegendVisible(false);
    view.SetSeries({ChartSeries{"Total", QColor(255, 0, 0), 1, Qt::SolidLine, false,
                                std::make_shared<VectorSource>(day, 1.0 / 1440, ys)}});
    view.SetHome(day, day + 1);
    const QImage image = Draw(view, QSize(640, 360));
    // The image columns with a red pixel: the line's two pieces with a run of empty columns between.
    std::vector<bool> red(static_cast<size_t>(image.width()), false);
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height() && !red[static_cast<size_t>(x)]; ++y)
            red[static_cast<size_t>(x)] = IsRed(image.pixel(x, y));
    const auto first = std::find(red.begin(), red.end(), true);
    const auto last = std::find(red.rbegin(), red.rend(), true).base();
    ASSERT_LT(first, last);
    int longestEmpty = 0, empty = 0;
    for (auto it = first; it != last; ++it) {
        empty = *it ? 0 : empty + 1;
        longestEmpty = std::max(longestEmpty, empty);
    }
    // Four of 24 hours of a plot some 450 pixels wide.
    EXPECT_GT(longestEmpty, 50);
}

TEST(ChartView, TimeLabelsStayInsideTheChart) {
    apptest::App();
    ChartView view;
    view.SetTitle("Raw Data");
    view.SetHome(45443, 45444); // 2024-06-01 .. 2024-06-02, nothing to draw
    const QImage image = Draw(view, QSize(420, 300));
    // No label runs into the chart's right edge: the last columns stay white.
    for (int x = image.width() - 2; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
}

// Times and values no scan has (line noise) make no frame do work in proportion to them: a few
// dozen ticks at most on every axis, whatever the span.
TEST(ChartView, FarValuesCostAFrameNoMoreThanNearOnes) {
    apptest::App();
    for (double far : {4e7, 1e10, 1e300}) {
        SCOPED_TRACE(far);
        ChartView view;
        view.SetSeries(
            {ChartSeries{"CZA", QColor(128, 128, 128), 1, Qt::SolidLine, true,
                         std::make_shared<VectorSource>(46000.5, far, std::vector<double>{0.5, far})},
             ChartSeries{"Ch 08 All", QColor(255, 0, 0), 1, Qt::SolidLine, false,
                         std::make_shared<VectorSource>(46000.5, far, std::vector<double>{-far, 3})}});
        view.SetHome(46000.5, 46000.5 + far);
        view.Set3D(far > 1e9);
        // A frame that did work in proportion to the span would not end within the test's time.
        const QImage image = Draw(view, QSize(640, 360));
        EXPECT_FALSE(image.isNull());
        const double step = TimeStep(far, 5);
        EXPECT_LE(AxisTicks(46000.5, 46000.5 + far, step).size(), 6u);
    }
    // A span far smaller than its values: the ticks stop where a step no longer moves them.
    EXPECT_LE(AxisTicks(1e17, 1e17 + 100, 1e-3).size(), 2u);
    EXPECT_EQ(AxisTicks(0, 10, 0).size(), 0u);
    EXPECT_EQ(AxisTicks(0, 10, 2.5), (std::vector<double>{0, 2.5, 5, 7.5, 10}));
}

// Chart 3D: the plot becomes a box (a back wall up and to the right) with the series as ribbons.
TEST(ChartView, ThreeDimensionalChartDrawsABoxWithRibbons) {
    apptest::App();
    ChartView view;
    view.SetTitleVisible(false);
    view.SetLegendVisible(false);
    std::vector<double> ys(200);
    for (size_t i = 0; i < ys.size(); ++i)
        ys[i] = static_cast<double>(i % 20);
    view.SetSeries({ChartSeries{"Total", QColor(255, 0, 0), 1, Qt::SolidLine, false,
                                std::make_shared<VectorSource>(45443, 1.0 / 200, ys)}});
    view.SetHome(45443, 45444);
    const QImage flat = Draw(view, QSize(640, 360));
    view.Set3D(true);
    EXPECT_TRUE(view.Is3D());
    const QImage box = Draw(view, QSize(640, 360));
    auto count = [](const QImage& image, auto pred) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += pred(image.pixel(x, y)) ? 1 : 0;
        return n;
    };
    // The back wall's light grey and the ribbon's lighter red fill cover areas only in 3D (a few
    // pixels of the labels' edges may have the wall's grey).
    const QRgb fill = QColor(255, 0, 0).lighter(150).rgb();
    auto wall = [](QRgb c) { return c == qRgb(246, 246, 246); };
    auto ribbon = [fill](QRgb c) { return c == fill; };
    EXPECT_LT(count(flat, wall), 100);
    EXPECT_GT(count(box, wall), 5000);
    EXPECT_EQ(count(flat, ribbon), 0);
    EXPECT_GT(count(box, ribbon), 100);
}
