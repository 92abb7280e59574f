#include "app/kit/TopWindows.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace lumlog::app {

QRect PlacementRect(const QRect& work, const QRect& available, QSize wanted, QSize minimum, int cascade) {
    // The client area that fits the free area with its frame.
    const QRect room = available.adjusted(kFrameSide, kFrameTop, -kFrameSide, -kFrameSide);
    QSize size = wanted.expandedTo(minimum).boundedTo(room.size());
    size = size.expandedTo(QSize(1, 1));
    const int step = cascade * kFrameTop;
    int x = std::max(work.left(), room.left()) + step;
    int y = std::max(work.top(), room.top()) + step;
    // Back inside the free area where the window would run past its right or bottom edge; where
    // the window is as wide as the free area, it starts at its left edge.
    x = std::max(room.left(), std::min(x, room.right() + 1 - size.width()));
    y = std::max(room.top(), std::min(y, room.bottom() + 1 - size.height()));
    return QRect(QPoint(x, y), size);
}

namespace {

const QMainWindow* MainWindowOf(const QWidget* window) {
    if (window && window->parentWidget())
        if (auto* main = qobject_cast<const QMainWindow*>(window->parentWidget()->window()))
            return main;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<const QMainWindow*>(w); main && main->isVisible())
            return main;
    return nullptr;
}

QRect AvailableOf(const QWidget* window, const QMainWindow* main) {
    QScreen* screen = main ? main->screen() : window ? window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

} // namespace

QRect WorkAreaOf(const QWidget* window) {
    const QMainWindow* main = MainWindowOf(window);
    const QRect available = AvailableOf(window, main);
    if (!main || !main->isVisible() || !main->centralWidget())
        return available;
    const QWidget* central = main->centralWidget();
    const QRect work(central->mapToGlobal(QPoint(0, 0)), central->size());
    const QRect inside = work & available;
    return inside.isEmpty() ? available : inside;
}

void PlaceInWorkArea(QWidget& window) {
    // The layout sets the window's minimum size when it is first activated: before that, the
    // hints are those of an empty window.
    window.ensurePolished();
    if (QLayout* layout = window.layout())
        layout->activate();
    const QMainWindow* main = MainWindowOf(&window);
    const QRect available = AvailableOf(&window, main);
    const QRect work = WorkAreaOf(&window);
    const QSize wanted = window.testAttribute(Qt::WA_Resized) ? window.size() : window.sizeHint();
    const QSize minimum = window.minimumSize().expandedTo(window.minimumSizeHint());
    // Cascaded below the windows of their own already open at the same corner.
    // The size first: the window keeps to its own minimum, which its layout may know better than
    // its hints did; the corner is found for the size it took.
    window.resize(PlacementRect(work, available, wanted, minimum, 0).size());
    const QSize size = window.size();
    const QList<QWidget*> open = OpenTopWindows(main);
    QRect r;
    for (int cascade = 0; cascade < 10; ++cascade) {
        r = PlacementRect(work, available, size, size, cascade);
        const bool taken = std::any_of(open.begin(), open.end(), [&](const QWidget* w) {
            return w != &window && w->pos() == r.topLeft();
        });
        if (!taken)
            break;
    }
    window.move(r.topLeft());
}

bool HandleDialogKeys(QWidget& window, QKeyEvent& event, const std::function<void()>& escape) {
    const bool plain = event.modifiers() == Qt::NoModifier ||
                       (event.modifiers() == Qt::KeypadModifier && event.key() == Qt::Key_Enter);
    if ((event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) && plain) {
        QPushButton* press = qobject_cast<QPushButton*>(QApplication::focusWidget());
        if (!press || press->window() != &window || !press->isVisible() || !press->isEnabled())
            press = nullptr;
        if (!press)
            for (QPushButton* b : window.findChildren<QPushButton*>())
                if (b->isDefault() && b->window() == &window && b->isVisible() && b->isEnabled()) {
                    press = b;
                    break;
                }
        if (!press)
            return false;
        press->click();
        event.accept();
        return true;
    }
    if (event.matches(QKeySequence::Cancel) && escape) {
        escape();
        event.accept();
        return true;
    }
    return false;
}

QList<QWidget*> OpenTopWindows(const QWidget* mainWindow) {
    QList<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == mainWindow || qobject_cast<QMainWindow*>(w) || !w->isVisible() || w->isModal() ||
            w->windowTitle().isEmpty())
            continue;
        const Qt::WindowType type = w->windowType();
        if (type != Qt::Window && type != Qt::Dialog)
            continue;
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isModal())
            continue;
        windows << w;
    }
    std::sort(windows.begin(), windows.end(),
              [](const QWidget* a, const QWidget* b) { return a->windowTitle() < b->windowTitle(); });
    return windows;
}

} // namespace lumlog::app
