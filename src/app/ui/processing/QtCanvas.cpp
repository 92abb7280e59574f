#include "app/ui/processing/QtCanvas.h"

#include <QFontMetrics>
#include <QPaintEngine>
#include <QPainter>

namespace lumlog::app {

namespace {
// Font size in pixels of a point size at 96 pixels per inch (as the SVG canvas measures it).
int PixelSize(int points) { return (points * 4 + 1) / 3; }
QString Text(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }
} // namespace

QtCanvas::QtCanvas(QPainter& painter, int fontPoints)
    : p_(painter), points_(fontPoints > 0 ? fontPoints : 1) {
    p_.setRenderHint(QPainter::Antialiasing, false);
    p_.setRenderHint(QPainter::TextAntialiasing, true);
    p_.setBrush(Qt::NoBrush);
    p_.setPen(QPen(colour_, 0));
    ApplyFont();
}

void QtCanvas::ApplyFont() {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(PixelSize(points_));
    p_.setFont(f);
}

void QtCanvas::MoveTo(int x, int y) { pen_ = QPoint(x, y); }
void QtCanvas::MoveRel(int dx, int dy) { pen_ += QPoint(dx, dy); }

void QtCanvas::LineTo(int x, int y) {
    const QPoint to(x, y);
    p_.drawLine(pen_, to);
    pen_ = to;
}

void QtCanvas::TextOut(const std::string& text) {
    // The pen position is the text's top-left corner.
    const QFontMetrics m(p_.font(), p_.device());
    p_.drawText(QPoint(pen_.x(), pen_.y() + m.ascent()), Text(text));
}

int QtCanvas::TextWidth(const std::string& text) {
    return QFontMetrics(p_.font(), p_.device()).horizontalAdvance(Text(text));
}

int QtCanvas::TextHeight(const std::string&) { return QFontMetrics(p_.font(), p_.device()).height(); }

void QtCanvas::FrameRect(int left, int top, int right, int bottom) {
    // Right and bottom are outside the frame, as the pixel rectangle's edges.
    if (right <= left || bottom <= top)
        return;
    p_.drawRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
}

void QtCanvas::InvertRect(int left, int top, int right, int bottom) {
    if (right <= left || bottom <= top)
        return;
    const QRect r(QPoint(left, top), QPoint(right - 1, bottom - 1));
    if (p_.paintEngine() && p_.paintEngine()->hasFeature(QPaintEngine::RasterOpModes)) {
        p_.save();
        p_.setCompositionMode(QPainter::RasterOp_NotDestination);
        p_.fillRect(r, Qt::black);
        p_.restore();
    } else {
        // Vector devices cannot invert: the plots' background is white, so the inverted box is black.
        p_.fillRect(r, Qt::black);
    }
}

void QtCanvas::SetColor(lumlog::Rgb colour) {
    colour_ = QColor(colour.r, colour.g, colour.b);
    p_.setPen(QPen(colour_, 0));
}

void QtCanvas::SetFontPoints(int points) {
    points_ = points > 0 ? points : 1;
    ApplyFont();
}

} // namespace lumlog::app
