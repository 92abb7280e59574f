// Windows of their own beside the main window (property windows, the initialisation window, the
// PEL program editor, ...): where they open, the keys a dialog has, the list of open windows, and
// the mnemonics of one window.
#pragma once
#include <QList>
#include <QRect>
#include <QSize>

#include <functional>

class QKeyEvent;
class QWidget;

namespace lumlog::app {

// --- placement ---

// The room a window manager's frame takes around a window: the title bar above, a border at the
// other sides. Placement keeps the whole frame on the screen.
constexpr int kFrameTop = 32;
constexpr int kFrameSide = 6;

// The rectangle of a new window: wanted (its size hint), never below minimum unless the screen's
// free area is smaller, never larger than available (the screen's free area, less the frame);
// its corner at the work area's top left, moved down and right by `cascade` steps of one title
// bar (so that windows opened one after another stay readable), and moved back where it would
// run past the free area.
QRect PlacementRect(const QRect& work, const QRect& available, QSize wanted, QSize minimum, int cascade);

// The work area of the main window in screen coordinates: its document area beside the explorer,
// below the menus and the toolbar; the screen's free area when there is no main window.
QRect WorkAreaOf(const QWidget* window);

// Places a top-level window before it is shown the first time: inside the work area, cascaded
// below the windows already open there, no larger than its screen's free area.
void PlaceInWorkArea(QWidget& window);

// --- keys ---

// Return and Escape in a window that is not a dialog, as a dialog has them, for its keyPressEvent
// (the keys no control used): Return (or Enter) presses the focused push button, else the window's
// enabled default button; Escape runs escape (the window's Cancel). True when the key was used.
bool HandleDialogKeys(QWidget& window, QKeyEvent& event, const std::function<void()>& escape);

// --- the open windows ---

// The windows of their own that are open now (shown, not the main window, not a popup or a modal
// question), sorted by their titles.
QList<QWidget*> OpenTopWindows(const QWidget* mainWindow);

} // namespace lumlog::app
