// The PNG renderer of the command line's SVG plots, a module that lumlog loads only when a command
// writes a PNG picture: Qt's GUI and SVG libraries then cost nothing to the other commands. It
// renders with Qt's SVG renderer on the offscreen platform (no display and no widgets are needed).
#include "SvgToPng.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void Say(char* why, size_t size, const char* text) {
    if (size == 0)
        return;
    std::strncpy(why, text, size - 1);
    why[size - 1] = '\0';
}

} // namespace

extern "C" __attribute__((visibility("default"))) int LumlogSvgToPng(const char* svg, size_t length,
                                                                     double scale, LumlogPngSink sink,
                                                                     void* context, char* why,
                                                                     size_t whySize) {
    // The renderer needs the fonts of a GUI application; it lives for this picture only. Qt's own
    // remarks about the missing desktop session are not for the user of a command line.
    std::unique_ptr<QGuiApplication> app;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) { (void)type; });
    if (!QGuiApplication::instance()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "lumlog";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    struct Restore {
        QtMessageHandler handler;
        ~Restore() { qInstallMessageHandler(handler); }
    } restore{previous};
    QSvgRenderer renderer(QByteArray(svg, static_cast<qsizetype>(length)));
    if (!renderer.isValid()) {
        Say(why, whySize, "the picture cannot be rendered");
        return 1;
    }
    const QSize size = (QSizeF(renderer.defaultSize()) * scale).toSize();
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        renderer.render(&painter);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        Say(why, whySize, "the picture cannot be encoded as PNG");
        return 1;
    }
    sink(context, bytes.constData(), static_cast<size_t>(bytes.size()));
    return 0;
}
