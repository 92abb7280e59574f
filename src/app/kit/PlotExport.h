// Copying, saving and printing a plot that can draw itself on any QPainter, and the entries of a
// chart's context menu: the processing window's chart and plot pages and the session window's
// real-time chart share them. The picture is drawn at the size it has on the screen; printing
// scales it to the page keeping its proportions.
#pragma once
#include <QKeySequence>
#include <QSize>
#include <QString>

#include <functional>

class QImage;
class QMenu;
class QPainter;
class QWidget;

namespace lumlog::app {

// Draws the plot into the rectangle (0, 0, size) of an active painter with a white background.
using PlotRenderer = std::function<void(QPainter& painter, const QSize& size)>;

QImage RenderPlotImage(const PlotRenderer& render, const QSize& size);
QByteArray RenderPlotSvg(const PlotRenderer& render, const QSize& size, const QString& title);

// The clipboard: a bitmap, or the SVG document (mime image/svg+xml) with the bitmap beside it for
// programs that take no vector pictures.
void CopyPlotBitmap(const PlotRenderer& render, const QSize& size);
void CopyPlotVector(const PlotRenderer& render, const QSize& size, const QString& title);

// Writes the picture in the format the file's extension names: .png, .bmp, .jpg/.jpeg or .svg.
// False with *error set for another extension or a write failure.
bool SavePlot(const PlotRenderer& render, const QSize& size, const QString& path, const QString& title,
              QString* error);
// Asks for a file name (through the dialog service) and saves; errors are shown in a box.
void SavePlotAs(QWidget* parent, const PlotRenderer& render, const QSize& size, const QString& proposedPath,
                const QString& title);
// The print preview dialog; printing scales the picture to the page, inside a margin of the given
// fraction of the page's width and height on every side.
void PrintPlot(QWidget* parent, const PlotRenderer& render, const QSize& size, const QString& title,
               double margin = 0);

// The file-dialog filter of SavePlotAs.
QString PlotFileFilter();

// A plot page's four picture commands.
struct PlotCommands {
    std::function<void()> copyBitmap; // "Copy as &Bitmap", Ctrl+Alt+C
    std::function<void()> copy;       // "&Copy" (the vector picture), Ctrl+C
    std::function<void()> save;       // "&Save Picture...", Ctrl+S
    std::function<void()> print;      // "&Print...", Ctrl+P
};
// A keyboard shortcut that works while the focus is anywhere inside the page.
void AddPageShortcut(QWidget* page, const QKeySequence& keys, std::function<void()> slot);
// The picture commands' shortcuts on the page.
void AddPlotShortcuts(QWidget* page, const PlotCommands& commands);
// The picture commands as entries of the page's context menu, showing their shortcuts.
void AddPlotMenuEntries(QMenu& menu, QObject* receiver, const PlotCommands& commands);

// The "&Title" (Ctrl+T) and "&Legend" (Ctrl+L) check entries of a chart's context menu.
struct ChartToggles {
    bool title = true, legend = true;
    std::function<void(bool)> setTitle, setLegend;
};
void AddChartToggleEntries(QMenu& menu, QObject* receiver, const ChartToggles& toggles);

} // namespace lumlog::app
