/*
 * Turns a PlotRenderer into pictures. RenderPlotImage paints it on a white RGB32 image, and
 * RenderPlotSvg paints it into an SVG document held in memory. The clipboard, file and print
 * functions build on these two. SavePlot picks the writer from the lower-cased extension, sending
 * JPEG through WriteJpeg. The picture commands live in one table, kPlotCommandEntries, from which
 * both the page shortcuts and the context-menu entries are made, so both use the same keys.
 */
#include "app/kit/PlotExport.h"

#include "app/kit/SharedPrinter.h"
#include "app/kit/UserDialogs.h"
#include "app/kit/JpegWriter.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSvgGenerator>

namespace lumlog::app {

namespace {
constexpr int kJpegQuality = 90;

// A picture command's menu caption, its shortcut and the PlotCommands member that carries its
// action, read through a pointer to member.
struct PlotCommandEntry {
    const char* caption;
    QKeySequence keys;
    std::function<void()> PlotCommands::*command;
};
// The order of the rows is the order of the context-menu entries.
const PlotCommandEntry kPlotCommandEntries[] = {
    {"Copy as &Bitmap", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C), &PlotCommands::copyBitmap},
    {"&Copy", QKeySequence(Qt::CTRL | Qt::Key_C), &PlotCommands::copy},
    {"&Save Picture...", QKeySequence(Qt::CTRL | Qt::Key_S), &PlotCommands::save},
    {"&Print...", QKeySequence(Qt::CTRL | Qt::Key_P), &PlotCommands::print},
};
} // namespace

QImage RenderPlotImage(const PlotRenderer& render, const QSize& size) {
    // expandedTo keeps the image at least 1x1, so a zero or empty size still gives a valid image
    // to paint on.
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    render(p, image.size());
    p.end();
    return image;
}

QByteArray RenderPlotSvg(const PlotRenderer& render, const QSize& size, const QString& title) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QBuffer writes into bytes. p.end() finishes the painting on the generator before bytes is
    // returned.
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    // The view box equals the size, so SVG units match the pixel coordinates the renderer draws
    // in.
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(title);
    svg.setResolution(96);
    QPainter p(&svg);
    p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    render(p, size);
    p.end();
    return bytes;
}

void CopyPlotBitmap(const PlotRenderer& render, const QSize& size) {
    QApplication::clipboard()->setImage(RenderPlotImage(render, size));
}

void CopyPlotVector(const PlotRenderer& render, const QSize& size, const QString& title) {
    // The clipboard takes ownership of mime. The SVG and a bitmap are both offered, so a pasting
    // program can take either.
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("image/svg+xml"), RenderPlotSvg(render, size, title));
    mime->setImageData(RenderPlotImage(render, size));
    QApplication::clipboard()->setMimeData(mime);
}

QString PlotFileFilter() {
    return QStringLiteral(
        "PNG Image (*.png);;Bitmap (*.bmp);;JPEG Image (*.jpg *.jpeg);;SVG Vector Drawing (*.svg)");
}

bool SavePlot(const PlotRenderer& render, const QSize& size, const QString& path, const QString& title,
              QString* error) {
    // The suffix is lower-cased, so "PLOT.PNG" is saved as PNG.
    const QString ext = QFileInfo(path).suffix().toLower();
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (ext == QLatin1String("svg")) {
        QFile f(path);
        const QByteArray svg = RenderPlotSvg(render, size, title);
        // A short write or a failed flush also counts as failure, not only a failed open.
        if (!f.open(QIODevice::WriteOnly) || f.write(svg) != svg.size() || !f.flush())
            return fail(QStringLiteral("Unable to write file '%1'.").arg(path));
        return true;
    }
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return WriteJpeg(RenderPlotImage(render, size), path, kJpegQuality, error);
    if (ext == QLatin1String("png") || ext == QLatin1String("bmp")) {
        if (!RenderPlotImage(render, size).save(path, ext == QLatin1String("png") ? "PNG" : "BMP"))
            return fail(QStringLiteral("Unable to write file '%1'.").arg(path));
        return true;
    }
    // An unknown or empty extension ends here. SavePlotAs appends .png first, so a bare name from
    // the dialog never reaches this branch.
    return fail(QStringLiteral("Unknown picture type '%1': use .png, .bmp, .jpg or .svg.").arg(ext));
}

void SavePlotAs(QWidget* parent, const PlotRenderer& render, const QSize& size, const QString& proposedPath,
                const QString& title) {
    QString path = Dialogs().SaveFile(parent, QStringLiteral("Save Picture"), proposedPath, PlotFileFilter());
    if (path.isEmpty())
        return;
    // A name without an extension gets .png, so "plot" is saved as "plot.png".
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".png");
    QString error;
    if (!SavePlot(render, size, path, title, &error))
        Dialogs().Error(parent, QStringLiteral("Save Picture"), error);
}

void PrintPlot(QWidget* parent, const PlotRenderer& render, const QSize& size, const QString& title,
               double margin) {
    // The printer and paper chosen with "P&rint Setup..."; the orientation follows the picture.
    QPrinter& printer = SharedPrinter();
    printer.setDocName(title);
    // Because the comparison uses >=, a square picture prints in landscape.
    printer.setPageOrientation(size.width() >= size.height() ? QPageLayout::Landscape
                                                             : QPageLayout::Portrait);
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(title);
    // The preview emits paintRequested whenever it needs the pages drawn. The lambda captures by
    // reference, which holds because exec() below blocks until the dialog closes.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter* pr) {
        QPainter p(pr);
        const QRect page = pr->pageLayout().paintRectPixels(pr->resolution());
        // margin is a fraction of each side: 0.05 on a page 4000 pixels wide gives 200 pixels left
        // and right, leaving 3600.
        const int mx = static_cast<int>(page.width() * margin), my = static_cast<int>(page.height() * margin);
        const QRect area(mx, my, page.width() - 2 * mx, page.height() - 2 * my);
        // Scale the screen-sized picture to the page, keeping its proportions.
        const double sx = double(area.width()) / size.width(), sy = double(area.height()) / size.height();
        // The smaller factor keeps the whole picture on the page. An 800x400 plot in a 3600x2400
        // area scales by min(4.5, 6) = 4.5.
        const double s = std::min(sx, sy);
        p.translate(area.topLeft());
        p.scale(s, s);
        render(p, size);
    });
    preview.exec();
}

void AddPageShortcut(QWidget* page, const QKeySequence& keys, std::function<void()> slot) {
    auto* a = new QAction(page);
    a->setShortcut(keys);
    // WidgetWithChildrenShortcut makes the key work only while the focus is inside page, so the
    // same keys can be given to several pages.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(a, &QAction::triggered, page, std::move(slot));
    page->addAction(a);
}

void AddPlotShortcuts(QWidget* page, const PlotCommands& commands) {
    // commands.*e.command selects the function object that the table row names.
    for (const PlotCommandEntry& e : kPlotCommandEntries)
        AddPageShortcut(page, e.keys, commands.*e.command);
}

void AddPlotMenuEntries(QMenu& menu, QObject* receiver, const PlotCommands& commands) {
    for (const PlotCommandEntry& e : kPlotCommandEntries)
        menu.addAction(QString::fromLatin1(e.caption), e.keys, receiver, commands.*e.command);
}

void AddChartToggleEntries(QMenu& menu, QObject* receiver, const ChartToggles& toggles) {
    // Each check entry shows the toggle's current state, and triggered passes the new checked
    // state to its slot.
    auto check = [&](const QString& text, bool on, const QKeySequence& keys,
                     const std::function<void(bool)>& slot) {
        QAction* a = menu.addAction(text);
        a->setCheckable(true);
        a->setChecked(on);
        a->setShortcut(keys);
        QObject::connect(a, &QAction::triggered, receiver, slot);
    };
    check(QStringLiteral("&Title"), toggles.title, QKeySequence(Qt::CTRL | Qt::Key_T), toggles.setTitle);
    check(QStringLiteral("&Legend"), toggles.legend, QKeySequence(Qt::CTRL | Qt::Key_L), toggles.setLegend);
}

} // namespace lumlog::app
