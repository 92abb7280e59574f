/*
 * Implements the Canvas interface by building an SVG document as text. Rectangles and text go into
 * body_ at once. Consecutive LineTo calls grow one path string, written out as a single path
 * element when the pen moves, text or a rectangle is drawn, or the colour changes, so each path is
 * stroked in the colour that was current while it was drawn. Svg() wraps body_ in the document
 * header with a white background and appends any pending path without clearing it. Text metrics
 * assume a monospaced font.
 */
#include "solar/Canvas.h"

#include <cstdio>

namespace lumlog {

namespace {
// Font size in pixels of a point size at 96 pixels per inch.
int PixelSize(int points) { return (points * 4 + 1) / 3; }

std::string Escape(const std::string& s) {
    std::string o;
    for (unsigned char c : s) {
        switch (c) {
        case '&': o += "&amp;"; break;
        case '<': o += "&lt;"; break;
        case '>': o += "&gt;"; break;
        case '"': o += "&quot;"; break;
        default:
            if (c < 32 || c >= 127)
                o += '?'; // only plain characters in the document
            else
                o += static_cast<char>(c);
        }
    }
    return o;
}
} // namespace

SvgCanvas::SvgCanvas(int width, int height, int fontPoints)
    : width_(width), height_(height), points_(fontPoints) {}

// Lower-case "#rrggbb": red 255, 0, 0 gives "#ff0000".
std::string SvgCanvas::ColourText() const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", colour_.r, colour_.g, colour_.b);
    return buf;
}

// Writes the pending path only when it holds a segment, then clears it so the next LineTo starts a
// new M at the pen position.
void SvgCanvas::FlushPath() {
    if (path_.find('L') != std::string::npos)
        body_ += "<path d=\"" + path_ + "\" stroke=\"" + ColourText() + "\" fill=\"none\"/>\n";
    path_.clear();
}

void SvgCanvas::MoveTo(int x, int y) {
    FlushPath();
    x_ = x;
    y_ = y;
}

void SvgCanvas::MoveRel(int dx, int dy) { MoveTo(x_ + dx, y_ + dy); }

// A new path starts with a move to the current pen position.
void SvgCanvas::LineTo(int x, int y) {
    if (path_.empty())
        path_ = "M" + std::to_string(x_) + " " + std::to_string(y_);
    path_ += "L" + std::to_string(x) + " " + std::to_string(y);
    x_ = x;
    y_ = y;
}

void SvgCanvas::TextOut(const std::string& text) {
    FlushPath();
    // y_ is the top of the text: the baseline goes four fifths of the pixel size lower, 10 for 13
    // px. The pen is not advanced, so callers place the next text themselves.
    const int px = PixelSize(points_);
    body_ += "<text x=\"" + std::to_string(x_) + "\" y=\"" + std::to_string(y_ + px * 4 / 5) +
             "\" font-size=\"" + std::to_string(px) + "\" fill=\"" + ColourText() +
             "\" xml:space=\"preserve\">" + Escape(text) + "</text>\n";
}

// A monospaced font: every character is 0.6 of the font size wide.
int SvgCanvas::TextWidth(const std::string& text) {
    // Integer arithmetic: at 13 px one character is 13 * 6 / 10 = 7 wide, and five characters are
    // 39.
    return static_cast<int>(text.size() * PixelSize(points_) * 6 / 10);
}

int SvgCanvas::TextHeight(const std::string&) { return PixelSize(points_) + 2; }

void SvgCanvas::FrameRect(int l, int t, int r, int b) {
    FlushPath();
    body_ += "<rect x=\"" + std::to_string(l) + "\" y=\"" + std::to_string(t) + "\" width=\"" +
             std::to_string(r - l) + "\" height=\"" + std::to_string(b - t) + "\" stroke=\"" + ColourText() +
             "\" fill=\"none\"/>\n";
}

// A white fill in difference blend mode inverts what lies beneath, in renderers that support
// mix-blend-mode.
void SvgCanvas::InvertRect(int l, int t, int r, int b) {
    FlushPath();
    body_ += "<rect x=\"" + std::to_string(l) + "\" y=\"" + std::to_string(t) + "\" width=\"" +
             std::to_string(r - l) + "\" height=\"" + std::to_string(b - t) +
             "\" fill=\"#ffffff\" style=\"mix-blend-mode:difference\"/>\n";
}

// Flushing first keeps the pending path in the old colour.
void SvgCanvas::SetColor(Rgb colour) {
    FlushPath();
    colour_ = colour;
}

void SvgCanvas::SetFontPoints(int points) { points_ = points > 0 ? points : 1; }

// Const, so the pending path is written here without being flushed; later drawing continues it.
std::string SvgCanvas::Svg() const {
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
        std::to_string(width_) + "\" height=\"" + std::to_string(height_) + "\" viewBox=\"0 0 " +
        std::to_string(width_) + " " + std::to_string(height_) +
        "\" font-family=\"DejaVu Sans Mono, monospace\" shape-rendering=\"crispEdges\">\n"
        "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    doc += body_;
    const std::string& pending = path_;
    if (pending.find('L') != std::string::npos)
        doc += "<path d=\"" + pending + "\" stroke=\"" + ColourText() + "\" fill=\"none\"/>\n";
    doc += "</svg>\n";
    return doc;
}

} // namespace lumlog
