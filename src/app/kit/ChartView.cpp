/*
 * Draws a zoomable line chart of one or more series against time in days, with a left and an
 * optional right value axis, an optional legend and title, and a flat or boxed 3D look. Render is
 * the one drawing path: it asks each series' source for points over x0_..x1_, fits or reuses the
 * value ranges, and paints into an off-screen image that paintEvent copies to the widget. The
 * mouse, wheel and key handlers only move x0_/x1_ and the stored value ranges and then call
 * update. The first vertical zoom, pan or box fixes the fitted value ranges through fixedY_;
 * ResetZoom returns to the home span set by SetHome or FollowHome and refits.
 */
#include "app/kit/ChartView.h"

#include "base/DateTime.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumlog::app {

// Thirteen colours in a fixed order; the function-local static builds them once, on first use.
const std::vector<QColor>& ChartPalette() {
    static const std::vector<QColor> kPalette = {
        QColor(255, 0, 0),  QColor(0, 0, 255),     QColor(255, 0, 255), QColor(0, 255, 255),
        QColor(0, 255, 0),  QColor(128, 128, 128), QColor(0, 0, 0),     QColor(128, 0, 0),
        QColor(0, 128, 0),  QColor(128, 128, 0),   QColor(0, 0, 128),   QColor(128, 0, 128),
        QColor(0, 128, 128)};
    return kPalette;
}

// Rebuilt from the widget size and font by each paint and by each mouse and wheel handler, so the
// handlers map pixels with the same geometry the paint used.
struct ChartView::Layout {
    QRect plot;    // the front of the plot
    int depth = 0; // in 3D: how far the back wall lies behind it (right and up), in pixels
};

ChartView::ChartView(QWidget* parent) : QWidget(parent) {
    // Strong focus lets keyPressEvent receive the zoom and pan keys; mousePressEvent also takes
    // focus on a click.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    setMinimumSize(200, 150);
    // Declaring the paint opaque holds because paintEvent always covers the whole widget, either
    // with a fresh frame or with white and the last frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChartView::SetSeries(std::vector<ChartSeries> series) {
    series_ = std::move(series);
    update();
}

void ChartView::SetHome(double from, double to) {
    // An empty, reversed or NaN home span becomes one day long from `from`, so the pixel mapping
    // never divides by zero.
    if (!(to > from))
        to = from + 1;
    homeFrom_ = from;
    homeTo_ = to;
    // Besides showing the new home, this drops any fixed value ranges so the values are fitted
    // again.
    ResetZoom();
}

void ChartView::SetAxisTitles(const QString& x, const QString& left, const QString& right) {
    xTitle_ = x;
    leftTitle_ = left;
    rightTitle_ = right;
    update();
}

void ChartView::FollowHome(double from, double to) {
    if (!(to > from))
        to = from + 1;
    // The exact comparison means the view follows the new home only if it still shows the old
    // home, unzoomed and with fitted values. Any zoom or pan keeps the view where the user put it,
    // while Home and double-click later go to the new home.
    const bool atHome = x0_ == homeFrom_ && x1_ == homeTo_ && !fixedY_;
    homeFrom_ = from;
    homeTo_ = to;
    if (atHome) {
        x0_ = from;
        x1_ = to;
    }
    update();
}

void ChartView::ResetZoom() {
    x0_ = homeFrom_;
    x1_ = homeTo_;
    fixedY_ = false;
    update();
}

void ChartView::SetView(double from, double to) {
    // A span of zero or less, or one with a NaN end, is ignored.
    if (to > from) {
        x0_ = from;
        x1_ = to;
        update();
    }
}

ChartView::Layout ChartView::Arrange(const QSize& size, const QFontMetrics& m) const {
    bool right = false;
    for (const auto& s : series_)
        right = right || s.RightAxis;
    const int h = m.height();
    // The left margin fits a number as wide as the sample text plus one line for the rotated
    // title. Without a right-axis series the right margin is a fixed 24 pixels.
    const int left = m.horizontalAdvance(QStringLiteral("-000000.00")) + h + 14;
    const int rightMargin = right ? m.horizontalAdvance(QStringLiteral("-000.000")) + h + 14 : 24;
    const int top = (showTitle_ && !title_.isEmpty()) ? 2 * h + 6 : h;
    // Three text lines below the plot: the time label, the date label and the x title.
    const int bottom = 3 * h + 16;
    Layout l;
    l.plot = QRect(left, top, std::max(10, size.width() - left - rightMargin),
                   std::max(10, size.height() - top - bottom));
    if (threeD_) {
        // The plot becomes a box: its front keeps the axes, the back wall lies up and to the right.
        l.depth = std::clamp(std::min(l.plot.width(), l.plot.height()) / 8, 8, 48);
        l.plot.setTop(l.plot.top() + l.depth);
        l.plot.setRight(l.plot.right() - l.depth);
        // If the box leaves too small a front, the flat layout is restored and the chart is drawn
        // without depth.
        if (l.plot.width() < 10 || l.plot.height() < 10) {
            l.plot = QRect(left, top, std::max(10, size.width() - left - rightMargin),
                           std::max(10, size.height() - top - bottom));
            l.depth = 0;
        }
    }
    return l;
}

namespace {
// Replaces a point beyond the visible span by the line's crossing of the span's edge, so that no
// far-away coordinate reaches the painter; a point beyond the span that no line joins to the span
// is dropped.
void ClipEnds(std::vector<ChartPoint>& pts, double x0, double x1) {
    // Example: points at x = -2 (y 0) and x = 2 (y 4) with x0 = 0 become (0, 2) and (2, 4). The
    // test b.x > a.x guards the division, so equal x values leave the point as it is.
    if (pts.size() >= 2 && pts.front().x < x0) {
        const ChartPoint a = pts[0], b = pts[1];
        if (b.breakBefore) {
            // The successor becomes the first point, so it has no predecessor left to break from.
            pts.erase(pts.begin());
            pts.front().breakBefore = false;
        } else if (b.x > a.x) {
            pts[0] = {x0, a.y + (b.y - a.y) * (x0 - a.x) / (b.x - a.x)};
        }
    }
    if (pts.size() >= 2 && pts.back().x > x1) {
        const ChartPoint a = pts[pts.size() - 2], b = pts.back();
        if (b.breakBefore)
            pts.pop_back();
        else if (b.x > a.x)
            pts.back() = {x1, a.y + (b.y - a.y) * (x1 - a.x) / (b.x - a.x)};
    }
}

QString Number(double v, double step) {
    // The step sets the decimals: a step of 0.5 gives 1 decimal, a step of 20 gives 0 (clamped
    // from -1), and a step of 1e-8 is capped at 6.
    const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 6);
    // A value within a millionth of a step of zero, such as a rounding residue of 1e-17, prints as
    // plain 0.
    if (std::fabs(v) < step * 1e-6)
        v = 0;
    return QString::number(v, 'f', decimals);
}
} // namespace

void ChartView::Render(QPainter& p, const QSize& size) const {
    p.save();
    // The white fill makes the frame fully opaque, as the opaque-paint attribute requires.
    p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    const QFontMetrics m(font, p.device());
    const Layout l = Arrange(size, m);
    const QRect& r = l.plot;
    const int depth = l.depth;
    const QRect back = r.translated(depth, -depth);
    const double x0 = x0_, x1 = x1_;

    // The points of every series for this width, and the value ranges they span.
    std::vector<std::vector<ChartPoint>> points(series_.size());
    // The ranges start empty (infinite), so the first point sets them. An axis whose series have
    // no points in the span stays infinite and is replaced by 0..1 below.
    double lMin = std::numeric_limits<double>::infinity(), lMax = -lMin, rMin = lMin, rMax = -lMin;
    bool anyRight = false;
    for (size_t i = 0; i < series_.size(); ++i) {
        const auto& s = series_[i];
        if (!s.Source)
            continue;
        s.Source->Points(x0, x1, r.width(), points[i]);
        anyRight = anyRight || s.RightAxis;
        for (const auto& pt : points[i]) {
            // Points beyond the span, such as the neighbours a decimation adds to carry the line
            // to the edges, must not widen the value range.
            if (pt.x < x0 || pt.x > x1)
                continue;
            double& mn = s.RightAxis ? rMin : lMin;
            double& mx = s.RightAxis ? rMax : lMax;
            mn = std::min(mn, pt.y);
            mx = std::max(mx, pt.y);
        }
        // Clipping comes after the range scan, so the range holds only visible readings; an
        // interpolated end may still lie outside it and is cut by the clip rectangle later.
        ClipEnds(points[i], x0, x1);
    }
    // One y label per two text lines plus 4 pixels; for example, a 300-pixel plot with 15-pixel
    // lines gets 8.
    const int maxYTicks = std::max(2, r.height() / (2 * m.height() + 4));
    double yl0 = yl0_, yl1 = yl1_, yr0 = yr0_, yr1 = yr1_, lStep = 0, rStep = 0;
    // When fitted, the ranges are widened to nice steps on every paint. When fixed, the stored
    // ranges are drawn as they are and the steps are taken from copies, so the ticks fall inside
    // the ranges rather than on their edges.
    if (!fixedY_) {
        yl0 = std::isfinite(lMin) ? lMin : 0;
        yl1 = std::isfinite(lMax) ? lMax : 1;
        yr0 = std::isfinite(rMin) ? rMin : 0;
        yr1 = std::isfinite(rMax) ? rMax : 1;
        NiceAxis(yl0, yl1, lStep, maxYTicks);
        NiceAxis(yr0, yr1, rStep, maxYTicks);
    } else {
        double a = yl0, b = yl1;
        NiceAxis(a, b, lStep, maxYTicks);
        a = yr0;
        b = yr1;
        NiceAxis(a, b, rStep, maxYTicks);
    }
    // y grows downward in pixels, so the low end of each value range sits at r.bottom().
    auto px = [&](double x) { return r.left() + (x - x0) / (x1 - x0) * r.width(); };
    auto pyl = [&](double y) { return r.bottom() - (y - yl0) / (yl1 - yl0) * r.height(); };
    auto pyr = [&](double y) { return r.bottom() - (y - yr0) / (yr1 - yr0) * r.height(); };

    // In 3D the box: the back wall, the floor and the left wall; the grid lies on the back wall.
    if (depth > 0) {
        p.setPen(QPen(Qt::darkGray, 0));
        p.setBrush(QColor(246, 246, 246));
        p.drawRect(back.adjusted(0, 0, -1, -1));
        p.setBrush(QColor(232, 232, 232));
        p.drawPolygon(QPolygon({r.bottomLeft(), back.bottomLeft(), back.bottomRight(), r.bottomRight()}));
        p.setBrush(QColor(238, 238, 238));
        p.drawPolygon(QPolygon({r.topLeft(), back.topLeft(), back.bottomLeft(), r.bottomLeft()}));
        p.setBrush(Qt::NoBrush);
    }
    // Grid, ticks and labels.
    const QColor grid(225, 225, 225);
    p.setPen(QPen(Qt::black, 0));
    for (double v : AxisTicks(yl0, yl1, lStep)) {
        // Grid lines lie on the back wall, shifted right and up by depth; the ticks and labels
        // stay on the front edge.
        const int y = static_cast<int>(std::lround(pyl(v)));
        p.setPen(QPen(grid, 0));
        p.drawLine(r.left() + depth, y - depth, r.right() + depth, y - depth);
        p.setPen(QPen(Qt::black, 0));
        p.drawLine(r.left() - 4, y, r.left(), y);
        const QString t = Number(v, lStep);
        p.drawText(r.left() - 6 - m.horizontalAdvance(t), y + m.ascent() / 2 - 1, t);
    }
    if (anyRight) {
        p.setPen(QPen(Qt::gray, 0));
        for (double v : AxisTicks(yr0, yr1, rStep)) {
            // The right axis is drawn on the back wall's right edge, so in 3D its ticks are lifted
            // by depth as well.
            const int y = static_cast<int>(std::lround(pyr(v))) - depth;
            p.drawLine(back.right(), y, back.right() + 4, y);
            p.drawText(back.right() + 6, y + m.ascent() / 2 - 1, Number(v, rStep));
        }
    }
    // Room for one time label per 110 pixels of plot width.
    const double tStep = TimeStep(x1 - x0, std::max(1, r.width() / 110));
    QString lastDate;
    p.setPen(QPen(Qt::black, 0));
    for (double t : AxisTicks(x0, x1, tStep)) {
        // Rounding to a whole second keeps a tick that lands a hair before a second from being
        // labelled with the second before.
        const double tr = std::round(t * 86400.0) / 86400.0;
        const int x = static_cast<int>(std::lround(px(tr)));
        p.setPen(QPen(grid, 0));
        p.drawLine(x + depth, back.top(), x + depth, back.bottom());
        p.setPen(QPen(Qt::black, 0));
        p.drawLine(x, r.bottom(), x, r.bottom() + 4);
        const QString text = QString::fromStdString(CalendarText(tr));
        // The first 10 characters of the text are used as the date, and the characters from
        // position 11 as the time.
        const QString date = text.left(10);
        // A step of a day or more is labelled with the date only. Shorter steps show hours and
        // minutes, or seconds as well, and add the date on a second line only where it differs
        // from the previous tick's date.
        QString line1 = tStep >= 1 ? date : text.mid(11, secondsInLabels_ ? 8 : 5);
        // A label centred on its tick, moved inwards where it would run past the chart's edges.
        auto labelLeft = [&](const QString& label) {
            const int w = m.horizontalAdvance(label);
            // For example, a 60-pixel label at x = 10 would start at -20 and is moved to 0.
            return std::clamp(x - w / 2, 0, std::max(0, size.width() - w - 2));
        };
        p.drawText(labelLeft(line1), r.bottom() + 6 + m.ascent(), line1);
        if (tStep < 1 && date != lastDate) {
            p.drawText(labelLeft(date), r.bottom() + 6 + m.height() + m.ascent(), date);
            lastDate = date;
        }
    }
    p.setPen(QPen(Qt::black, 0));
    if (depth > 0) { // the front's left and bottom edges; its top and right are open
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.bottomRight(), back.bottomRight());
    } else {
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }

    // Axis titles and the chart title.
    p.drawText(QRect(r.left(), size.height() - m.height() - 4, r.width(), m.height()), Qt::AlignHCenter,
               xTitle_);
    p.save();
    // Rotating about a point on the plot's vertical centre lets the title rectangle be centred on
    // the origin, with the plot's height as its length.
    p.translate(4 + m.ascent(), r.center().y());
    p.rotate(-90);
    p.drawText(QRect(-r.height() / 2, -m.ascent(), r.height(), m.height()), Qt::AlignHCenter, leftTitle_);
    p.restore();
    if (anyRight) {
        p.save();
        p.setPen(QPen(Qt::gray, 0));
        p.translate(size.width() - 4 - m.descent(), r.center().y());
        p.rotate(-90);
        p.drawText(QRect(-r.height() / 2, -m.ascent(), r.height(), m.height()), Qt::AlignHCenter,
                   rightTitle_);
        p.restore();
    }
    if (showTitle_ && !title_.isEmpty()) {
        QFont bold = font;
        bold.setBold(true);
        bold.setPixelSize(14);
        p.setFont(bold);
        p.drawText(QRect(0, 2, size.width(), 2 * m.height()), Qt::AlignHCenter | Qt::AlignVCenter, title_);
        p.setFont(font);
    }

    // The series; in 3D each a ribbon in its own lane, from the back wall to the front.
    p.save();
    // In 3D the clip covers both the front and the back wall, because the ribbons reach up to
    // depth pixels to the right and up.
    p.setClipRect(depth > 0 ? QRect(r.left() + 1, back.top() + 1, back.right() - r.left() - 1,
                                    r.bottom() - back.top() - 1)
                            : r.adjusted(1, 1, -1, -1));
    p.setRenderHint(QPainter::Antialiasing, false);
    if (depth > 0) {
        const int n = static_cast<int>(series_.size());
        // Each series takes an equal share of the depth. With depth 30 and 3 series the lanes are
        // 10 wide: series 0 spans offsets 20..30 at the back and series 2 spans 0..10 at the
        // front.
        const double lane = n > 0 ? double(depth) / n : 0;
        for (int i = 0; i < n; ++i) {
            const auto& s = series_[static_cast<size_t>(i)];
            const double off = depth - (i + 1) * lane; // series 0 at the back
            const QPointF front(off, -off), rear(off + lane, -off - lane);
            p.setPen(QPen(s.Colour.darker(130), 0));
            p.setBrush(s.Colour.lighter(150));
            QPointF previous;
            bool have = false;
            for (const auto& pt : points[static_cast<size_t>(i)]) {
                const QPointF at(px(pt.x), s.RightAxis ? pyr(pt.y) : pyl(pt.y));
                // A break leaves a gap in the ribbon; only the position is carried over to the
                // next point.
                if (have && !pt.breakBefore)
                    p.drawPolygon(QPolygonF({previous + front, at + front, at + rear, previous + rear}));
                previous = at;
                have = true;
            }
        }
        p.setBrush(Qt::NoBrush);
        p.restore();
    } else {
        QPolygonF poly;
        auto drawPiece = [&] {
            // A piece of a single point has no line to draw, so it is drawn as a dot to stay
            // visible.
            if (poly.size() == 1)
                p.drawPoint(poly.front());
            else if (poly.size() > 1)
                p.drawPolyline(poly);
            poly.clear();
        };
        for (size_t i = 0; i < series_.size(); ++i) {
            const auto& s = series_[i];
            // A width of 1 or less uses a zero-width cosmetic pen, one pixel wide at any scale.
            p.setPen(QPen(s.Colour, s.Width <= 1 ? 0 : s.Width, s.Style));
            poly.reserve(static_cast<qsizetype>(points[i].size()));
            // One line per run of points; a gap in the records breaks the series into pieces.
            for (const auto& pt : points[i]) {
                if (pt.breakBefore)
                    drawPiece();
                poly.append(QPointF(px(pt.x), s.RightAxis ? pyr(pt.y) : pyl(pt.y)));
            }
            drawPiece();
        }
        p.restore();
    }

    // Legend in the plot's top-right corner.
    if (showLegend_ && !series_.empty()) {
        int w = 0;
        for (const auto& s : series_)
            w = std::max(w, m.horizontalAdvance(s.Title));
        const int lineW = 24, pad = 6;
        const int h = static_cast<int>(series_.size()) * m.height() + 2 * pad;
        // The box is right-aligned 4 pixels inside the plot and sized to the longest title.
        const QRect box(r.right() - w - lineW - 3 * pad - 4, r.top() + 4, w + lineW + 3 * pad, h);
        p.fillRect(box, QColor(255, 255, 255, 230));
        p.setPen(QPen(Qt::darkGray, 0));
        p.drawRect(box);
        int y = box.top() + pad;
        for (const auto& s : series_) {
            p.setPen(QPen(s.Colour, std::max(2, s.Width), s.Style));
            p.drawLine(box.left() + pad, y + m.height() / 2, box.left() + pad + lineW, y + m.height() / 2);
            p.setPen(QPen(Qt::black, 0));
            p.drawText(box.left() + 2 * pad + lineW, y + m.ascent(), s.Title);
            y += m.height();
        }
    }

    // The box being dragged.
    if (drag_ == Drag::Box) {
        p.setPen(QPen(Qt::darkBlue, 0, Qt::DashLine));
        p.setBrush(QColor(0, 0, 128, 30));
        p.drawRect(QRect(dragStart_, dragNow_).normalized());
    }
    p.restore();
}

void ChartView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // While the guard returns false, the last rendered frame is shown again and the series'
    // sources are not asked for points.
    if (guard_ && !guard_()) {
        p.fillRect(rect(), Qt::white);
        if (!frame_.isNull())
            p.drawImage(QPoint(0, 0), frame_);
        return;
    }
    if (frame_.size() != size())
        frame_ = QImage(size(), QImage::Format_RGB32);
    QPainter f(&frame_);
    Render(f, frame_.size());
    f.end();
    p.drawImage(QPoint(0, 0), frame_);
}

void ChartView::ZoomX(double factor, double centre) {
    const double a = centre - (centre - x0_) * factor, b = centre + (x1_ - centre) * factor;
    // x counts days, so 30/86400 is half a minute; the zoom stops there, while zooming out has no
    // limit.
    if (b - a < 30.0 / 86400.0) // no closer than half a minute across the plot
        return;
    x0_ = a;
    x1_ = b;
    update();
}

void ChartView::ZoomY(double factor, double centreFraction) {
    if (!fixedY_) {
        // Start from the fitted ranges on screen.
        fixedY_ = true;
        std::vector<ChartPoint> pts;
        double lMin = std::numeric_limits<double>::infinity(), lMax = -lMin, rMin = lMin, rMax = -lMin;
        for (const auto& s : series_) {
            if (!s.Source)
                continue;
            // Points are requested at the widget's width rather than the plot's width. Together
            // with the fixed count of 8 ticks, this means the frozen ranges can differ slightly
            // from the ones Render fitted.
            s.Source->Points(x0_, x1_, std::max(10, width()), pts);
            for (const auto& pt : pts)
                if (pt.x >= x0_ && pt.x <= x1_) {
                    (s.RightAxis ? rMin : lMin) = std::min(s.RightAxis ? rMin : lMin, pt.y);
                    (s.RightAxis ? rMax : lMax) = std::max(s.RightAxis ? rMax : lMax, pt.y);
                }
        }
        double step;
        yl0_ = std::isfinite(lMin) ? lMin : 0;
        yl1_ = std::isfinite(lMax) ? lMax : 1;
        yr0_ = std::isfinite(rMin) ? rMin : 0;
        yr1_ = std::isfinite(rMax) ? rMax : 1;
        NiceAxis(yl0_, yl1_, step, 8);
        NiceAxis(yr0_, yr1_, step, 8);
    }
    auto zoom = [&](double& lo, double& hi) {
        // A centreFraction of 0 keeps the bottom fixed and 1 keeps the top fixed. For example, a
        // range of 0..10 with fraction 0.5 and factor 0.8 becomes 1..9.
        const double c = lo + (hi - lo) * centreFraction;
        lo = c - (c - lo) * factor;
        hi = c + (hi - c) * factor;
    };
    zoom(yl0_, yl1_);
    zoom(yr0_, yr1_);
    update();
}

void ChartView::Pan(double fx, double fy) {
    const double dx = (x1_ - x0_) * fx;
    // The shift is a fraction of the visible span, so 0.1 moves the view by a tenth of it.
    x0_ += dx;
    x1_ += dx;
    if (fy != 0) {
        if (!fixedY_)
            ZoomY(1.0, 0.5);
        const double dl = (yl1_ - yl0_) * fy, dr = (yr1_ - yr0_) * fy;
        yl0_ += dl;
        yl1_ += dl;
        yr0_ += dr;
        yr1_ += dr;
    }
    update();
}

void ChartView::wheelEvent(QWheelEvent* e) {
    const double steps = e->angleDelta().y() / 120.0;
    if (steps == 0)
        return;
    // One wheel notch reports 120, and each notch scales the span by 0.8. For example, two notches
    // back (-240) widen the span by 1/0.64, about 1.56.
    const double factor = std::pow(0.8, steps);
    const Layout l = Arrange(size(), fontMetrics());
    const QPointF pos = e->position();
    if (e->modifiers() & Qt::ShiftModifier) {
        // The cursor's height fraction from the plot's bottom stays fixed, so the value under the
        // cursor stays put while zooming.
        const double f = std::clamp((l.plot.bottom() - pos.y()) / std::max(1, l.plot.height()), 0.0, 1.0);
        ZoomY(factor, f);
    } else {
        const double f = std::clamp((pos.x() - l.plot.left()) / std::max(1, l.plot.width()), 0.0, 1.0);
        ZoomX(factor, x0_ + f * (x1_ - x0_));
    }
    e->accept();
}

void ChartView::mousePressEvent(QMouseEvent* e) {
    setFocus();
    if (e->button() == Qt::MiddleButton ||
        (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ControlModifier))) {
        if (!fixedY_)
            ZoomY(1.0, 0.5);
        drag_ = Drag::Pan;
        // The pan works from this snapshot, so each move sets the view from the total drag rather
        // than adding up small steps.
        panX0_ = x0_;
        panX1_ = x1_;
        panYl0_ = yl0_;
        panYl1_ = yl1_;
        panYr0_ = yr0_;
        panYr1_ = yr1_;
    } else if (e->button() == Qt::LeftButton) {
        drag_ = Drag::Box;
    } else {
        return;
    }
    dragStart_ = dragNow_ = e->position().toPoint();
}

void ChartView::mouseMoveEvent(QMouseEvent* e) {
    if (drag_ == Drag::None)
        return;
    dragNow_ = e->position().toPoint();
    if (drag_ == Drag::Pan) {
        const Layout l = Arrange(size(), fontMetrics());
        // Dragging right gives a negative fx and shows earlier times; a drag across the full plot
        // width shifts the view by one whole span.
        const double fx = double(dragStart_.x() - dragNow_.x()) / std::max(1, l.plot.width());
        const double fy = double(dragNow_.y() - dragStart_.y()) / std::max(1, l.plot.height());
        x0_ = panX0_ + (panX1_ - panX0_) * fx;
        x1_ = panX1_ + (panX1_ - panX0_) * fx;
        yl0_ = panYl0_ + (panYl1_ - panYl0_) * fy;
        yl1_ = panYl1_ + (panYl1_ - panYl0_) * fy;
        yr0_ = panYr0_ + (panYr1_ - panYr0_) * fy;
        yr1_ = panYr1_ + (panYr1_ - panYr0_) * fy;
    }
    update();
}

void ChartView::mouseReleaseEvent(QMouseEvent* e) {
    if (drag_ == Drag::Box) {
        const Layout l = Arrange(size(), fontMetrics());
        // The box is cut to the plot, so a drag that starts outside it selects only the part over
        // the plot. A box under 5 pixels wide counts as a click and only ends the drag.
        const QRect box = QRect(dragStart_, e->position().toPoint()).normalized().intersected(l.plot);
        if (box.width() >= 5) {
            auto xAt = [&](int px) {
                return x0_ + double(px - l.plot.left()) / l.plot.width() * (x1_ - x0_);
            };
            const double a = xAt(box.left()), b = xAt(box.right());
            // A box spanning less than 30 seconds leaves the view unchanged, the same limit ZoomX
            // keeps.
            if (b - a >= 30.0 / 86400.0) {
                // A flat box, under 5 pixels high, zooms the time only.
                if (box.height() >= 5) {
                    if (!fixedY_)
                        ZoomY(1.0, 0.5);
                    auto fy = [&](int py) { return double(l.plot.bottom() - py) / l.plot.height(); };
                    const double lo = fy(box.bottom()), hi = fy(box.top());
                    auto apply = [&](double& v0, double& v1) {
                        // lo and hi are height fractions: 0.25 and 0.75 of a 0..100 range give
                        // 25..75. v1 is set first because both lines read the old v0.
                        const double s = v1 - v0;
                        v1 = v0 + s * hi;
                        v0 = v0 + s * lo;
                    };
                    apply(yl0_, yl1_);
                    apply(yr0_, yr1_);
                }
                x0_ = a;
                x1_ = b;
            }
        }
    }
    // Any release ends a pan or a box drag, and the repaint removes the drawn box.
    drag_ = Drag::None;
    update();
}

void ChartView::mouseDoubleClickEvent(QMouseEvent*) { ResetZoom(); }

void ChartView::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: ZoomX(0.8, (x0_ + x1_) / 2); break;
    case Qt::Key_Minus: ZoomX(1.25, (x0_ + x1_) / 2); break;
    case Qt::Key_Left: Pan(-0.1, 0); break;
    case Qt::Key_Right: Pan(0.1, 0); break;
    case Qt::Key_Up: Pan(0, 0.1); break;
    case Qt::Key_Down: Pan(0, -0.1); break;
    case Qt::Key_Home: ResetZoom(); break;
    // Other keys go to the base class, which leaves the event unaccepted so a parent can handle
    // it.
    default: QWidget::keyPressEvent(e); return;
    }
    e->accept();
}

// The menu's contents are left to whatever handles the signal; the position is given in global
// screen coordinates.
void ChartView::contextMenuEvent(QContextMenuEvent* e) { emit ContextMenuAt(e->globalPos()); }

} // namespace lumlog::app
