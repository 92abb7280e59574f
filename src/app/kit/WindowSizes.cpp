#include "app/kit/WindowSizes.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>
#include <cmath>

namespace lumlog::app {

QRect FirstStartGeometry(const QRect& available) {
    const int w = available.width() * 88 / 100, h = available.height() * 88 / 100;
    return QRect(available.x() + (available.width() - w) / 2, available.y() + (available.height() - h) / 2, w,
                 h);
}

namespace {

// How much of the wanted size a grid of the given columns leaves out, as fractions of each side
// summed over the windows.
double Shortfall(const QRect& area, int count, int columns, const QSize& wanted) {
    const int rows = (count + columns - 1) / columns;
    double missing = 0;
    for (int row = 0; row < rows; ++row) {
        const int inRow = row + 1 < rows ? columns : count - columns * (rows - 1);
        const double w = double(area.width()) / inRow, h = double(area.height()) / rows;
        if (wanted.width() > 0)
            missing += inRow * std::max(0.0, 1 - w / wanted.width());
        if (wanted.height() > 0)
            missing += inRow * std::max(0.0, 1 - h / wanted.height());
    }
    return missing;
}

} // namespace

std::vector<QRect> TileRects(const QRect& area, int count, const QSize& wanted) {
    std::vector<QRect> cells;
    if (count <= 0 || area.isEmpty())
        return cells;
    const int square = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    int columns = square;
    double best = Shortfall(area, count, square, wanted);
    for (int c = 1; c <= count; ++c) {
        const double s = Shortfall(area, count, c, wanted);
        if (s < best - 1e-9) {
            best = s;
            columns = c;
        }
    }
    const int rows = (count + columns - 1) / columns;
    for (int row = 0; row < rows; ++row) {
        const int inRow = row + 1 < rows ? columns : count - columns * (rows - 1);
        // Edges from the proportions, so that the cells meet without gaps and end at the area's edge.
        const int top = area.top() + area.height() * row / rows;
        const int bottom = area.top() + area.height() * (row + 1) / rows;
        for (int column = 0; column < inRow; ++column) {
            const int left = area.left() + area.width() * column / inRow;
            const int right = area.left() + area.width() * (column + 1) / inRow;
            cells.emplace_back(QPoint(left, top), QSize(right - left, bottom - top));
        }
    }
    return cells;
}

void TileSubWindows(QMdiArea& area) {
    std::vector<QMdiSubWindow*> windows;
    for (QMdiSubWindow* w : area.subWindowList(QMdiArea::CreationOrder))
        if (w->isVisible() && !w->isMinimized())
            windows.push_back(w);
    QSize wanted;
    for (QMdiSubWindow* w : windows)
        wanted = wanted.expandedTo(w->minimumSizeHint());
    const std::vector<QRect> cells =
        TileRects(area.viewport()->rect(), static_cast<int>(windows.size()), wanted);
    for (size_t i = 0; i < windows.size() && i < cells.size(); ++i) {
        if (windows[i]->isMaximized())
            windows[i]->showNormal();
        windows[i]->setGeometry(cells[i]);
    }
}

void FillArea(QMdiSubWindow& window) {
    // A maximised window (shown so because the active one is) fills the area already.
    if (QMdiArea* area = window.mdiArea(); area && !window.isMaximized())
        window.setGeometry(area->viewport()->rect());
}

int CaptionWidth(const QString& title) {
    QString caption = title;
    const QString application = QGuiApplication::applicationDisplayName();
    if (!application.isEmpty() && !caption.endsWith(application))
        caption += QString::fromUtf8(" \u2014 ") + application;
    QFont font = QApplication::font();
    font.setBold(true);
    const QFontMetrics m(font);
    // Title bars write a little larger than dialogs; their icon and three buttons take about eight
    // lines' height.
    return m.horizontalAdvance(caption) * 11 / 10 + 8 * m.height();
}

void FitCaption(QWidget& dialog) {
    dialog.setMinimumWidth(std::max(dialog.minimumWidth(), CaptionWidth(dialog.windowTitle())));
}

} // namespace lumlog::app
