// PNG pictures of the command line's SVG plots.
#pragma once
#include <string>

namespace lumlog::cli {

// Renders svg at scale times its own size into a PNG file; empty on success, else the reason.
std::string WriteSvgAsPng(const std::string& svg, const std::string& path, double scale = 1.0);

} // namespace lumlog::cli
