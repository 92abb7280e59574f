// Baseline JPEG files through libjpeg.
#pragma once
#include <QString>

class QImage;

namespace lumlog::app {

// Writes image as a baseline JPEG (quality 1..100) to path. False with *error set (when given) if
// the image is empty or the file cannot be written.
bool WriteJpeg(const QImage& image, const QString& path, int quality, QString* error);

} // namespace lumlog::app
