// A line chart for long time series: each series is reduced to the plot's pixel columns on every
// frame (ChartDecimate.h), so a year of one-minute rows draws as fast as a day. Time runs along
// the x axis (time values: days since 1900 with the time of day as fraction); series go against
// the left axis or, for the solar angle, the right one.
//
// Mouse: wheel zooms the time axis around the pointer (with Shift the value axes), a drag with the
// left button zooms into the dragged box, a drag with the middle button (or Ctrl and the left
// button) pans, a double click shows everything again. Keys: + and - zoom, the arrows pan, Home
// shows everything.
#pragma once
#include "app/kit/ChartAxes.h"
#include "app/kit/ChartDecimate.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <QImage>

#include <functional>
#include <memory>
#include <vector>

namespace lumlog::app {

// The rows of one series, read where they are kept (no copy).
class ChartSource {
  public:
    virtual ~ChartSource() = default;
    // The points for a plot `pixels` wide over [x0, x1] (DecimateMinMax).
    virtual void Points(double x0, double x1, int pixels, std::vector<ChartPoint>& out) const = 0;
    // First and last x of the rows; false when there are none.
    virtual bool XRange(double& first, double& last) const = 0;
};

// The 13 colours new series take in turn: red, blue, fuchsia, aqua, lime, grey, black, maroon,
// green, olive, navy, purple, teal.
const std::vector<QColor>& ChartPalette();

struct ChartSeries {
    QString Title;
    QColor Colour;
    int Width = 1;
    Qt::PenStyle Style = Qt::SolidLine;
    bool RightAxis = false;
    std::shared_ptr<const ChartSource> Source;
};

class ChartView : public QWidget {
    Q_OBJECT
  public:
    explicit ChartView(QWidget* parent = nullptr);

    void SetSeries(std::vector<ChartSeries> series);
    const std::vector<ChartSeries>& Series() const { return series_; }
    // The time span shown when nothing is zoomed ([from, to) of the selected day, or all rows).
    void SetHome(double from, double to);
    void SetTitle(const QString& title) {
        title_ = title;
        update();
    }
    void SetTitleVisible(bool on) {
        showTitle_ = on;
        update();
    }
    void SetLegendVisible(bool on) {
        showLegend_ = on;
        update();
    }
    // 3D: the plot drawn as a box, each series a ribbon in its own lane of the box's depth.
    void Set3D(bool on) {
        threeD_ = on;
        update();
    }
    bool Is3D() const { return threeD_; }
    void SetAxisTitles(const QString& x, const QString& left, const QString& right);
    // Time labels of the x axis as hh:mm:ss instead of hh:mm (spans shorter than a day).
    void SetSecondsInLabels(bool on) {
        secondsInLabels_ = on;
        update();
    }
    // A new home span for data that grows at its end: a chart showing its home follows it, a
    // zoomed or panned one keeps its view.
    void FollowHome(double from, double to);
    // Shows the home span with value axes fitted to the data.
    void ResetZoom();
    // Asked before every frame: false while the series' rows may change under the chart (an
    // engine operation runs); the screen then keeps the last frame.
    void SetPaintGuard(std::function<bool()> ready) { guard_ = std::move(ready); }

    // Draws the chart into (0, 0, size) of a painter (screen, image, SVG, printer).
    void Render(QPainter& p, const QSize& size) const;

    // The visible span (for tests and the benchmark).
    double ViewFrom() const { return x0_; }
    double ViewTo() const { return x1_; }
    bool TitleVisible() const { return showTitle_; }
    bool LegendVisible() const { return showLegend_; }
    void SetView(double from, double to);

  signals:
    void ContextMenuAt(const QPoint& globalPos);

  protected:
    void paintEvent(QPaintEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;

  private:
    struct Layout;
    Layout Arrange(const QSize& size, const QFontMetrics& m) const;
    void ZoomX(double factor, double centre);
    void ZoomY(double factor, double centreFraction);
    void Pan(double fx, double fy);

    std::vector<ChartSeries> series_;
    std::function<bool()> guard_;
    QImage frame_; // the last frame drawn on the screen
    QString title_, xTitle_, leftTitle_, rightTitle_;
    bool showTitle_ = true, showLegend_ = true, secondsInLabels_ = false, threeD_ = false;
    double homeFrom_ = 0, homeTo_ = 1;
    double x0_ = 0, x1_ = 1;
    // Manual value ranges (after a box zoom or Shift+wheel); otherwise fitted to the visible data.
    bool fixedY_ = false;
    double yl0_ = 0, yl1_ = 1, yr0_ = 0, yr1_ = 1;
    // Mouse
    enum class Drag { None, Box, Pan } drag_ = Drag::None;
    QPoint dragStart_, dragNow_;
    double panX0_ = 0, panX1_ = 0, panYl0_ = 0, panYl1_ = 0, panYr0_ = 0, panYr1_ = 0;
};

} // namespace lumlog::app
