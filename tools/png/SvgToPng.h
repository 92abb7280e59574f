// The entry point of the PNG renderer module (lumlog-png.so), loaded by lumlog with dlopen.
#pragma once
#include <cstddef>

extern "C" {
// Receives the encoded PNG picture.
typedef void (*LumlogPngSink)(void* context, const char* bytes, size_t length);
// Renders the SVG text at scale times its own size and hands the PNG bytes to sink; 0 on success,
// else 1 with the reason in why (at most whySize bytes with the final NUL).
typedef int (*LumlogSvgToPngFunction)(const char* svg, size_t length, double scale, LumlogPngSink sink,
                                      void* context, char* why, size_t whySize);
int LumlogSvgToPng(const char* svg, size_t length, double scale, LumlogPngSink sink, void* context, char* why,
                   size_t whySize);
}
