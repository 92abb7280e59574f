// The QPainter back end of the core's plot canvas: draws on whatever the painter paints on — the
// screen, a QImage (PNG, BMP, JPEG), a QSvgGenerator (SVG) or a QPrinter.
#pragma once
#include "solar/Canvas.h"

#include <QColor>
#include <QFont>
#include <QPoint>

class QPainter;

namespace lumlog::app {

class QtCanvas : public lumlog::Canvas {
  public:
    // painter must be active; coordinates are the painter's logical pixels and text sizes are
    // points at 96 pixels per inch of those, so a scaled painter (print, large images) scales the
    // text with the lines. fontPoints is the starting text size.
    explicit QtCanvas(QPainter& painter, int fontPoints = 9);
    void MoveTo(int x, int y) override;
    void MoveRel(int dx, int dy) override;
    void LineTo(int x, int y) override;
    void TextOut(const std::string& text) override;
    int TextWidth(const std::string& text) override;
    int TextHeight(const std::string& text) override;
    void FrameRect(int left, int top, int right, int bottom) override;
    void InvertRect(int left, int top, int right, int bottom) override;
    void SetColor(lumlog::Rgb colour) override;
    void SetFontPoints(int points) override;
    int FontPoints() const override { return points_; }
    int PenX() const override { return pen_.x(); }
    int PenY() const override { return pen_.y(); }

  private:
    void ApplyFont();
    QPainter& p_;
    int points_;
    QPoint pen_;
    QColor colour_{Qt::black};
};

} // namespace lumlog::app
