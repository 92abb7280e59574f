// The "LUMLOG-2 Board Layout" window: a drawing of the logger's circuit board (top view) with its
// connectors, the analog channel terminals 0 to 31 and the counter inputs 0 to 5 as the profile
// window's channel grid numbers them, for wiring an instrument to the right terminals. Drawn
// here with QPainter as a schematic that scales with the window. At most one window exists.
#pragma once
#include <QDialog>
#include <QWidget>

class QPainter;

namespace lumlog::app {

// The drawing itself.
class BoardView : public QWidget {
    Q_OBJECT
  public:
    // The drawing's own coordinates; it is scaled to the widget keeping its proportions.
    static constexpr int kWidth = 1020;
    static constexpr int kHeight = 780;

    explicit BoardView(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Draws the board into a kWidth x kHeight area at the painter's origin.
    static void Draw(QPainter& p);

  protected:
    void paintEvent(QPaintEvent* e) override;
};

class BoardWindow : public QDialog {
    Q_OBJECT
  public:
    explicit BoardWindow(QWidget* parent = nullptr);
    BoardView* View() const { return view_; }

  private:
    BoardView* view_ = nullptr;
};

// "&View LUMLOG Board": shows the board window, creating it (as a window of its own over parent)
// when none exists, else bringing the existing one to the front. Closing it destroys it.
BoardWindow* ShowBoardLayout(QWidget* parent);
// The board window that exists, nullptr when none does.
BoardWindow* CurrentBoardLayout();

} // namespace lumlog::app
