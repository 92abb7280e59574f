// The small drawing surface the plots of the processing core draw on.
//
// Coordinates are device pixels, x to the right and y downwards. Text is drawn with its top-left
// corner at the pen position; the pen does not move. One colour serves pen and text.
// Back ends: SvgCanvas here (no dependencies); the desktop provides one over QPainter.
#pragma once
#include <cstdint>
#include <string>

namespace lumlog {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kGreen{0, 128, 0};
inline constexpr Rgb kBlue{0, 0, 255};
inline constexpr Rgb kGrey{128, 128, 128};

class Canvas {
  public:
    virtual ~Canvas() = default;
    virtual void MoveTo(int x, int y) = 0;
    virtual void MoveRel(int dx, int dy) = 0;
    virtual void LineTo(int x, int y) = 0; // draws from the pen and moves it
    virtual void TextOut(const std::string& text) = 0;
    virtual int TextWidth(const std::string& text) = 0;
    virtual int TextHeight(const std::string& text) = 0;
    virtual void FrameRect(int left, int top, int right, int bottom) = 0;  // outline
    virtual void InvertRect(int left, int top, int right, int bottom) = 0; // inverts the pixels
    virtual void SetColor(Rgb colour) = 0;
    virtual void SetFontPoints(int points) = 0;
    virtual int FontPoints() const = 0;
    virtual int PenX() const = 0;
    virtual int PenY() const = 0;
};

// Collects the drawing as an SVG document.
class SvgCanvas : public Canvas {
  public:
    SvgCanvas(int width, int height, int fontPoints = 9);
    void MoveTo(int x, int y) override;
    void MoveRel(int dx, int dy) override;
    void LineTo(int x, int y) override;
    void TextOut(const std::string& text) override;
    int TextWidth(const std::string& text) override;
    int TextHeight(const std::string& text) override;
    void FrameRect(int left, int top, int right, int bottom) override;
    void InvertRect(int left, int top, int right, int bottom) override;
    void SetColor(Rgb colour) override;
    void SetFontPoints(int points) override;
    int FontPoints() const override { return points_; }
    int PenX() const override { return x_; }
    int PenY() const override { return y_; }

    // The complete document.
    std::string Svg() const;

  private:
    std::string ColourText() const;
    void FlushPath();
    int width_, height_;
    int points_;
    int x_ = 0, y_ = 0;
    Rgb colour_{};
    std::string body_;
    std::string path_; // the polyline being drawn
};

} // namespace lumlog
