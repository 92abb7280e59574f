/*
 * Writes a QImage as a JPEG through libjpeg's compressor and turns the library's fatal errors into
 * a false return with a message, instead of the library's default exit. The image is converted to
 * 24-bit RGB and handed to libjpeg one scanline at a time. Errors jump back through setjmp into
 * WriteJpeg.
 */
#include "app/kit/JpegWriter.h"

#include <QFile>
#include <QImage>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace lumlog::app {

namespace {
// pub must stay the first member, so the err pointer libjpeg passes around can be cast back to the
// whole struct in OnError; jump and message carry the failure out.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's error_exit. It formats the library's message into the struct and longjmps
// back to the setjmp in WriteJpeg, so it never returns to libjpeg.
void OnError(j_common_ptr info) {
    auto* e = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, e->message);
    std::longjmp(e->jump, 1);
}

void SetError(QString* error, const QString& text) {
    if (error)
        *error = text;
}
} // namespace

bool WriteJpeg(const QImage& image, const QString& path, int quality, QString* error) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        SetError(error, QStringLiteral("There is no picture to save."));
        return false;
    }
    // Format_RGB888 gives three bytes per pixel per row, matching input_components 3 and JCS_RGB
    // below, so rows go to libjpeg without copying.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const QByteArray name = QFile::encodeName(path);
    std::FILE* f = std::fopen(name.constData(), "wb");
    if (!f) {
        SetError(error, QStringLiteral("Unable to create file '%1'.").arg(path));
        return false;
    }

    jpeg_compress_struct info{};
    ErrorManager err{};
    info.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    // Locals changed after setjmp are not touched after a longjmp; the file handle is not changed.
    if (setjmp(err.jump)) {
        // A libjpeg fatal error lands here. The compressor is destroyed, the file closed and the
        // partial file removed before the message is passed on.
        jpeg_destroy_compress(&info);
        std::fclose(f);
        QFile::remove(path);
        SetError(
            error,
            QStringLiteral("Unable to write JPEG file '%1': %2").arg(path, QString::fromLatin1(err.message)));
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, f);
    info.image_width = static_cast<JDIMENSION>(rgb.width());
    info.image_height = static_cast<JDIMENSION>(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // Out-of-range qualities are clamped: 0 becomes 1, and 150 becomes 100.
    jpeg_set_quality(&info, quality < 1 ? 1 : (quality > 100 ? 100 : quality), TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // fclose can report a failed flush of buffered output, so a failing close also removes the
    // file and reports an error.
    const bool closed = std::fclose(f) == 0;
    if (!closed) {
        QFile::remove(path);
        SetError(error, QStringLiteral("Unable to write JPEG file '%1'.").arg(path));
        return false;
    }
    return true;
}

} // namespace lumlog::app
