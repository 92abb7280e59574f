// Renders an SVG picture of the command line into a PNG file with Qt's SVG renderer on the offscreen
// platform (no display and no widgets are needed).
#include "PngExport.h"
#include "base/BlockIO.h"

#include <QBuffer>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdlib>
#include <memory>

namespace lumlog::cli {

std::string WriteSvgAsPng(const std::string& svg, const std::string& path, double scale) {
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
    QSvgRenderer renderer(QByteArray::fromStdString(svg));
    if (!renderer.isValid())
        return "the picture cannot be rendered";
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
    if (!image.save(&buffer, "PNG"))
        return "the picture cannot be encoded as PNG";
    // Like every output: under a temporary name, put in place when complete.
    if (WriteBlockFile(path, bytes.constData(), static_cast<int32_t>(bytes.size())) != 0)
        return "cannot write " + path;
    return {};
}

} // namespace lumlog::cli
