// A small SVG writer for the trend and completeness pictures: filled shapes, polylines and text in
// document coordinates (pixels, y downwards).
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace lumlog {

class SvgDoc {
  public:
    SvgDoc(int width, int height) : width_(width), height_(height) {}

    void Rect(double x, double y, double w, double h, const std::string& fill,
              const std::string& stroke = "none") {
        body_ += "<rect x=\"" + N(x) + "\" y=\"" + N(y) + "\" width=\"" + N(w) + "\" height=\"" + N(h) +
                 "\" fill=\"" + fill + "\" stroke=\"" + stroke + "\"/>\n";
    }
    void Line(double x1, double y1, double x2, double y2, const std::string& stroke, double width = 1) {
        body_ += "<line x1=\"" + N(x1) + "\" y1=\"" + N(y1) + "\" x2=\"" + N(x2) + "\" y2=\"" + N(y2) +
                 "\" stroke=\"" + stroke + "\" stroke-width=\"" + N(width) + "\"/>\n";
    }
    void Circle(double x, double y, double r, const std::string& fill, const std::string& stroke = "none") {
        body_ += "<circle cx=\"" + N(x) + "\" cy=\"" + N(y) + "\" r=\"" + N(r) + "\" fill=\"" + fill +
                 "\" stroke=\"" + stroke + "\"/>\n";
    }
    // An open line through the points (x0 y0 x1 y1 ...).
    void Polyline(const std::vector<double>& xy, const std::string& stroke, double width = 1.5) {
        if (xy.size() < 4)
            return;
        body_ += "<polyline fill=\"none\" stroke=\"" + stroke + "\" stroke-width=\"" + N(width) +
                 "\" points=\"" + Points(xy) + "\"/>\n";
    }
    void Polygon(const std::vector<double>& xy, const std::string& fill, double opacity = 1) {
        if (xy.size() < 6)
            return;
        body_ += "<polygon stroke=\"none\" fill=\"" + fill + "\" fill-opacity=\"" + N(opacity) +
                 "\" points=\"" + Points(xy) + "\"/>\n";
    }
    // anchor: "start", "middle" or "end"; y is the baseline.
    void Text(double x, double y, const std::string& text, int size = 12, const std::string& anchor = "start",
              const std::string& fill = "#000000", bool bold = false) {
        body_ += "<text x=\"" + N(x) + "\" y=\"" + N(y) + "\" font-size=\"" + std::to_string(size) +
                 "\" text-anchor=\"" + anchor + "\" fill=\"" + fill + "\"" +
                 (bold ? " font-weight=\"bold\"" : "") + ">" + Escape(text) + "</text>\n";
    }

    std::string Document() const {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
               "width=\"" +
               std::to_string(width_) + "\" height=\"" + std::to_string(height_) + "\" viewBox=\"0 0 " +
               std::to_string(width_) + " " + std::to_string(height_) +
               "\" font-family=\"DejaVu Sans, sans-serif\">\n<rect width=\"100%\" height=\"100%\" "
               "fill=\"#ffffff\"/>\n" +
               body_ + "</svg>\n";
    }

    static std::string N(double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f", v);
        return buf;
    }

  private:
    static std::string Points(const std::vector<double>& xy) {
        std::string s;
        for (size_t i = 0; i + 1 < xy.size(); i += 2)
            s += (i ? " " : "") + N(xy[i]) + "," + N(xy[i + 1]);
        return s;
    }
    static std::string Escape(const std::string& s) {
        std::string o;
        for (unsigned char c : s) {
            if (c == '&')
                o += "&amp;";
            else if (c == '<')
                o += "&lt;";
            else if (c == '>')
                o += "&gt;";
            else if (c == '"')
                o += "&quot;";
            else if (c < 32 || c == 127)
                o += '?';
            else
                o += static_cast<char>(c); // UTF-8 passes through
        }
        return o;
    }
    int width_, height_;
    std::string body_;
};

} // namespace lumlog
