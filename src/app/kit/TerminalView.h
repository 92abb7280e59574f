// TerminalView: the session window's VT100 terminal. Its TerminalEmulator (libvterm behind the
// VtInputGuard) keeps a page of 132 columns by 50 lines; lines that scroll off the page go into a
// scrollback of kScrollbackLines. Received text is fed at once, but the widget repaints at most once per
// kRepaintMs, so that a burst of data from the logger costs one paint per frame and not one per chunk. What
// the user types is turned into the bytes a VT100 sends and handed out through Typed().
#pragma once
#include <QAbstractScrollArea>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QTimer>

#include "app/kit/TerminalEmulator.h"

#include <deque>
#include <memory>
#include <vector>

namespace lumlog {
struct TerminalFont;
}

namespace lumlog::app {

class TerminalView : public QAbstractScrollArea, private TerminalEmulator::Listener {
    Q_OBJECT
  public:
    static constexpr int kColumns = 132;
    static constexpr int kRows = 50;
    static constexpr int kScrollbackLines = 2000;
    static constexpr int kRepaintMs = 30;

    explicit TerminalView(QWidget* parent = nullptr);
    ~TerminalView() override;

    // Received text (bytes of the logger's 8-bit character set).
    void Feed(const QByteArray& bytes);
    // Text that the program itself writes on the terminal.
    void Write(const QString& text) { Feed(text.toLatin1()); }

    // The communication profile's font and colours. colorRef values are 0x00BBGGRR.
    void SetTerminalFont(const TerminalFont& font, int backgroundColorRef);
    static QColor ColorOfRef(int colorRef);
    QFont TerminalQFont() const { return font_; }
    QColor Foreground() const { return fg_; }
    QColor Background() const { return bg_; }

    // A deactivated terminal shows what it receives but ignores the keyboard (during a transfer).
    void SetActive(bool active);
    bool Active() const { return active_; }

    // The page's text, one line per row with trailing blanks removed, rows joined by '\n'.
    QString ScreenText() const;
    // The scrollback followed by the page.
    QString AllText() const;
    int ScrollbackSize() const { return static_cast<int>(scrollback_.size()); }
    // Row and column of the cursor on the page.
    QPoint CursorPos() const { return QPoint(cursorCol_, cursorRow_); }
    // Paints done so far (the burst benchmark counts them).
    int PaintCount() const { return paints_; }
    // Repaints now if something changed (tests and the benchmark).
    void FlushRepaint();
    // Cell size in pixels.
    QSize CellSize() const { return QSize(cellW_, cellH_); }
    // The size that shows `columns` x `rows` cells.
    QSize SizeFor(int columns, int rows) const;

    // The text selected with the mouse (rows over scrollback + page), empty without a selection.
    QString SelectedText() const;
    // Selects the cells from `from` up to `to` (exclusive), each as QPoint(column, row) with rows
    // counting the scrollback first.
    void Select(QPoint from, QPoint to);
    void ClearSelection();
    // Copies the selection to the clipboard (Ctrl+Shift+C, Ctrl+Insert).
    void CopySelection();

    // Sends text as if typed (characters outside Latin-1 are dropped).
    void TypeText(const QString& text) {
        QByteArray bytes = KeyBytes(0, Qt::NoModifier, text);
        if (active_ && !bytes.isEmpty())
            emit Typed(bytes);
    }
    // The bytes a key press sends (empty when the key sends nothing).
    static QByteArray KeyBytes(int key, Qt::KeyboardModifiers mods, const QString& text);

  signals:
    // Bytes the user typed (and pasted), to be sent to the line.
    void Typed(const QByteArray& bytes);
    // A right-click at this global position.
    void ContextMenuAt(const QPoint& globalPos);

  protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;

  private:
    struct Cell {
        char32_t ch = ' ';
        QRgb fg = 0, bg = 0;
        quint8 attrs = 0; // 1 bold, 2 underline, 4 italic, 8 reverse, 16 strike, 32 default fg, 64 default bg
    };
    using Line = std::vector<Cell>;

    // TerminalEmulator::Listener
    void Damaged() override { Changed(); }
    void CursorMoved(int row, int col, bool visible) override;
    void LineScrolledOff(int cols, const VTermScreenCell* cells) override;
    void Reply(const char* bytes, size_t len) override;

    void Changed();
    Cell CellAt(int row, int col) const; // row over scrollback + page
    Cell ConvertCell(const void* vtermCell) const;
    void UpdateMetrics();
    void UpdateScrollBars();
    void FollowCursor();
    QString RowText(int row) const;
    QPoint CellOf(const QPoint& viewportPos) const; // (column, row) with rows over scrollback + page
    bool Selected(int row, int col) const;

    std::unique_ptr<TerminalEmulator> emulator_;
    VTermScreen* screen_ = nullptr;
    std::deque<Line> scrollback_;
    QFont font_;
    QColor fg_{192, 192, 192}, bg_{0, 0, 0};
    int cellW_ = 8, cellH_ = 16, ascent_ = 12;
    bool fixedAdvance_ = true; // the font's glyphs all advance by one cell: runs are drawn whole
    int cursorRow_ = 0, cursorCol_ = 0;
    bool cursorVisible_ = true;
    bool active_ = true;
    bool dirty_ = false;
    bool follow_ = true; // keep the cursor in view while text arrives
    bool settingScroll_ = false;
    int paints_ = 0;
    // Selection as (column, row) cells, anchor where the mouse went down; empty when equal.
    QPoint selAnchor_{-1, -1}, selEnd_{-1, -1};
    bool selecting_ = false;
    QTimer repaint_;
};

} // namespace lumlog::app
