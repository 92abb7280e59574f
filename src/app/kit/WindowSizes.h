// Window sizes that fit the screen, the MDI area and the window's caption: the main window at its
// first start, the tiled MDI windows, a window that fills its MDI area, and dialogs wide enough for
// the caption that the window manager shows above them.
#pragma once
#include <QRect>
#include <QString>

#include <vector>

class QMdiArea;
class QMdiSubWindow;
class QWidget;

namespace lumlog::app {

// The main window's normal geometry at its first start: most of the screen's available geometry
// (88 % of each side), centred on it.
QRect FirstStartGeometry(const QRect& available);

// The cells of count tiled windows in area: a grid filling the area without overlaps, the windows of
// the last row sharing its whole width. Of the grids of 1 to count columns the one whose cells take
// the least off `wanted` (the size the windows' contents want) is chosen; between equals, the one
// with about as many columns as rows.
std::vector<QRect> TileRects(const QRect& area, int count, const QSize& wanted = QSize());
// Window, Tile: every visible window of the area that is not minimised in one cell of TileRects for
// the largest minimum size of their contents, so that the tiles never run past the area.
void TileSubWindows(QMdiArea& area);

// Places a new MDI window over the whole of its area.
void FillArea(QMdiSubWindow& window);

// The width a dialog needs so that its whole caption is shown: the title as the window manager
// writes it ("<title> — <application name>") in a title bar's bold font, and the frame, the icon and
// the buttons of the title bar.
int CaptionWidth(const QString& title);
// Sets the dialog's minimum width to CaptionWidth of its title (never narrower than it was).
void FitCaption(QWidget& dialog);

} // namespace lumlog::app
