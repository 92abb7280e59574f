/*
 * Shows the session terminal: a scroll area that draws libvterm's page below up to
 * kScrollbackLines lines that scrolled off it, taking the emulator's reports as its Listener. Feed
 * passes the logger's bytes to the TerminalEmulator, whose callbacks update the cursor and
 * scrollback, and Changed schedules one repaint per timer interval. Rows are numbered across
 * scrollback then page, so row ScrollbackSize() is the page's top; CellAt, the selection, the
 * scroll bars and painting all use that numbering. Keys, pastes and libvterm's replies leave as
 * Typed bytes, and a view that is not active ignores keys.
 */
#include "app/kit/TerminalView.h"

#include "model/Network.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <vterm.h>

namespace lumlog::app {

namespace {
// Bits of Cell::attrs. kDefaultFg and kDefaultBg make the painter use the view's current fg_ and
// bg_ instead of the stored RGB, so cells already in the scrollback take up a later
// SetTerminalFont's colours.
constexpr quint8 kBold = 1, kUnderline = 2, kItalic = 4, kReverse = 8, kStrike = 16, kDefaultFg = 32,
                 kDefaultBg = 64;

// A fixed-pitch face of the given size when the profile's font is missing or proportional here.
// Fonts are named, not only asked for by their generic family, because the generic "monospace"
// and the platform's fixed font need the font configuration's aliases, and without them both
// resolve to a proportional face: first the monospace face the install script provides, then the
// platform's fixed font and "monospace", then any family the font database knows as fixed-pitch.
QFont FixedPitchFallback(int pointSize) {
    // Each candidate gets the same size and fixed-pitch hints, so only the family differs between
    // tries.
    auto sized = [pointSize](QFont f) {
        f.setPointSize(pointSize);
        f.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
        f.setFixedPitch(true);
        return f;
    };
    const QFont named[] = {sized(QFont(QStringLiteral("DejaVu Sans Mono"))),
                           sized(QFontDatabase::systemFont(QFontDatabase::FixedFont)),
                           sized(QFont(QStringLiteral("monospace")))};
    for (const QFont& f : named) {
        // QFontInfo describes the face actually resolved, not the one asked for, which is what
        // decides whether cells line up.
        if (QFontInfo(f).fixedPitch())
            return f;
    }
    // Last resort: any family the database calls fixed-pitch, still checked through QFontInfo
    // because the resolved face can differ from the family name.
    const QStringList families = QFontDatabase::families();
    for (const QString& family : families) {
        if (!QFontDatabase::isFixedPitch(family))
            continue;
        QFont f = sized(QFont(family));
        if (QFontInfo(f).fixedPitch())
            return f;
    }
    // No fixed-pitch face at all: the painter then places every character in its own cell.
    return named[0];
}
} // namespace

// Only stores the position; the block is drawn at the next repaint, and FlushRepaint scrolls to it
// when the view is following.
void TerminalView::CursorMoved(int row, int col, bool visible) {
    cursorRow_ = row;
    cursorCol_ = col;
    cursorVisible_ = visible;
    Changed();
}

// Called by libvterm while a Feed scrolls the page: the line is copied out of libvterm into the
// scrollback with its colours converted now.
void TerminalView::LineScrolledOff(int cols, const VTermScreenCell* cells) {
    Line line;
    // Trailing blank cells in the default colours are not kept.
    int used = cols;
    // For example, an 80-cell line holding "abc" and then default blanks keeps 3 cells; a blank in
    // reverse video or on a coloured background stays because it shows. CellAt makes up the
    // dropped cells as blanks.
    while (used > 0 && (cells[used - 1].chars[0] == 0 || cells[used - 1].chars[0] == ' ') &&
           VTERM_COLOR_IS_DEFAULT_BG(&cells[used - 1].bg) && !cells[used - 1].attrs.reverse)
        --used;
    line.reserve(static_cast<size_t>(used));
    for (int c = 0; c < used; ++c)
        line.push_back(ConvertCell(&cells[c]));
    scrollback_.push_back(std::move(line));
    // Selection rows count from the scrollback's first line, so dropping that line moves every
    // stored row up by one; a selection reaching into the dropped line is cleared. An empty
    // selection at (-1,-1) is reset there too.
    if (scrollback_.size() > static_cast<size_t>(kScrollbackLines)) {
        scrollback_.pop_front();
        // The selection stays on its text.
        selAnchor_.ry() -= 1;
        selEnd_.ry() -= 1;
        if (selAnchor_.y() < 0 || selEnd_.y() < 0)
            selAnchor_ = selEnd_ = QPoint(-1, -1);
    }
}

// Answers to the logger's queries take the same way out as typed keys.
void TerminalView::Reply(const char* bytes, size_t len) {
    emit Typed(QByteArray(bytes, static_cast<qsizetype>(len)));
}

TerminalView::TerminalView(QWidget* parent) : QAbstractScrollArea(parent) {
    // The emulator reports to this view through the Listener interface, and those callbacks run
    // synchronously inside emulator_->Feed.
    emulator_ = std::make_unique<TerminalEmulator>(kRows, kColumns, static_cast<Listener&>(*this));
    screen_ = emulator_->Screen();

    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::IBeamCursor);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    repaint_.setSingleShot(true);
    repaint_.setInterval(kRepaintMs);
    connect(&repaint_, &QTimer::timeout, this, &TerminalView::FlushRepaint);
    // Scrolling by hand to the last position turns following back on, and anywhere else turns it
    // off; settingScroll_ keeps the view's own range and value changes from changing follow_.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (!settingScroll_)
            follow_ = v >= verticalScrollBar()->maximum();
    });

    TerminalFont defaults;
    SetTerminalFont(defaults, 0);
}

TerminalView::~TerminalView() = default;

// The reference packs red in the low byte, then green, then blue: 0x00FF8000 gives red 0, green
// 128, blue 255.
QColor TerminalView::ColorOfRef(int colorRef) {
    return QColor(colorRef & 0xff, (colorRef >> 8) & 0xff, (colorRef >> 16) & 0xff);
}

void TerminalView::SetTerminalFont(const TerminalFont& f, int backgroundColorRef) {
    QFont font(QString::fromStdString(f.Name));
    // A size of zero or less falls back to 10 points.
    font.setPointSize(f.Size > 0 ? f.Size : 10);
    font.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    font.setFixedPitch(true);
    // A terminal needs cells of one width: a font that is not fixed-pitch here (the profile may
    // name a font this computer lacks, "FixedSys" by default) is replaced by a fixed-pitch one.
    if (!QFontInfo(font).fixedPitch())
        font = FixedPitchFallback(font.pointSize());
    // Style bits: 1 bold, 2 italic, 4 underline, 8 strike-out.
    font.setBold(f.Style & 1);
    font.setItalic(f.Style & 2);
    font.setUnderline(f.Style & 4);
    font.setStrikeOut(f.Style & 8);
    // Kerning would move characters off their cells when a run is drawn as one string.
    font.setKerning(false);
    font_ = font;
    fg_ = ColorOfRef(f.Color);
    bg_ = ColorOfRef(backgroundColorRef);
    auto u8 = [](int v) { return static_cast<uint8_t>(v); };
    // libvterm's default colours are set to the view's, so cells it reports in default colours
    // convert to the same RGB the painter uses.
    emulator_->SetDefaultColours(u8(fg_.red()), u8(fg_.green()), u8(fg_.blue()), u8(bg_.red()),
                                 u8(bg_.green()), u8(bg_.blue()));
    UpdateMetrics();
    viewport()->update();
}

// Cell size is taken from the width of 'M' and the line height, at least 1 pixel each so the
// divisions by them never divide by zero.
void TerminalView::UpdateMetrics() {
    QFontMetrics m(font_);
    cellW_ = std::max(1, m.horizontalAdvance(QLatin1Char('M')));
    cellH_ = std::max(1, m.height());
    ascent_ = m.ascent();
    QFont b = font_;
    b.setBold(true);
    // With a cell width of 8, both the regular and the bold "iMW_" must measure 32 pixels;
    // otherwise paintEvent places each character in its own cell.
    fixedAdvance_ = m.horizontalAdvance(QStringLiteral("iMW_")) == 4 * cellW_ &&
                    QFontMetrics(b).horizontalAdvance(QStringLiteral("iMW_")) == 4 * cellW_;
    UpdateScrollBars();
}

// Window size showing exactly this many cells: the always-shown vertical bar, the horizontal bar's
// height and the frame on both sides are added.
QSize TerminalView::SizeFor(int columns, int rows) const {
    int w = columns * cellW_ + verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
    int h = rows * cellH_ + horizontalScrollBar()->sizeHint().height() + 2 * frameWidth();
    return QSize(w, h);
}

void TerminalView::Feed(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    emulator_->Feed(bytes.constData(), static_cast<size_t>(bytes.size()));
    // Changed is called even when no callback reported anything, so every Feed ends in one
    // scheduled repaint.
    Changed();
}

// The single-shot timer is started only if idle, so a stream of Feeds repaints at most once every
// kRepaintMs instead of once per Feed.
void TerminalView::Changed() {
    dirty_ = true;
    if (!repaint_.isActive())
        repaint_.start();
}

void TerminalView::FlushRepaint() {
    // Stopped as well, in case this is called directly while the timer is pending.
    repaint_.stop();
    if (!dirty_)
        return;
    dirty_ = false;
    // The range is brought up to date first because the scrollback may have grown since the last
    // repaint.
    UpdateScrollBars();
    if (follow_)
        FollowCursor();
    viewport()->update();
}

// The vertical range covers scrollback plus page: 300 rows with 25 visible give values 0 to 275. A
// partly shown row does not count as visible.
void TerminalView::UpdateScrollBars() {
    int visibleRows = std::max(1, viewport()->height() / cellH_);
    int visibleCols = std::max(1, viewport()->width() / cellW_);
    int totalRows = ScrollbackSize() + kRows;
    settingScroll_ = true;
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, std::max(0, totalRows - visibleRows));
    v->setPageStep(visibleRows);
    v->setSingleStep(1);
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, std::max(0, kColumns - visibleCols));
    h->setPageStep(visibleCols);
    h->setSingleStep(1);
    settingScroll_ = false;
}

void TerminalView::FollowCursor() {
    // Keep the cursor row in view: the page is taller than the window, so the view follows the
    // cursor rather than the page's last row.
    int visibleRows = std::max(1, viewport()->height() / cellH_);
    int visibleCols = std::max(1, viewport()->width() / cellW_);
    int row = ScrollbackSize() + cursorRow_;
    settingScroll_ = true;
    // The cursor's line is the last one shown, or the page's top fits with it.
    verticalScrollBar()->setValue(std::max(0, row - visibleRows + 1));
    QScrollBar* h = horizontalScrollBar();
    // A cursor left of the view is brought to the middle, clamped at 0 (column 3 with 40 visible
    // gives 0); one right of the view becomes the last visible column.
    if (cursorCol_ < h->value())
        h->setValue(std::max(0, cursorCol_ - visibleCols / 2));
    else if (cursorCol_ >= h->value() + visibleCols)
        h->setValue(cursorCol_ - visibleCols + 1);
    settingScroll_ = false;
}

// Only the first code point of a cell is kept, and an empty cell becomes a space. The default
// flags are read before the conversion to RGB because that conversion replaces the default
// markers.
TerminalView::Cell TerminalView::ConvertCell(const void* p) const {
    const auto* c = static_cast<const VTermScreenCell*>(p);
    Cell out;
    out.ch = c->chars[0] ? static_cast<char32_t>(c->chars[0]) : U' ';
    VTermColor fg = c->fg, bg = c->bg;
    if (VTERM_COLOR_IS_DEFAULT_FG(&fg))
        out.attrs |= kDefaultFg;
    if (VTERM_COLOR_IS_DEFAULT_BG(&bg))
        out.attrs |= kDefaultBg;
    vterm_screen_convert_color_to_rgb(screen_, &fg);
    vterm_screen_convert_color_to_rgb(screen_, &bg);
    out.fg = qRgb(fg.rgb.red, fg.rgb.green, fg.rgb.blue);
    out.bg = qRgb(bg.rgb.red, bg.rgb.green, bg.rgb.blue);
    if (c->attrs.bold)
        out.attrs |= kBold;
    if (c->attrs.underline)
        out.attrs |= kUnderline;
    if (c->attrs.italic)
        out.attrs |= kItalic;
    if (c->attrs.reverse)
        out.attrs |= kReverse;
    if (c->attrs.strike)
        out.attrs |= kStrike;
    return out;
}

// Rows below the scrollback's size come from the scrollback, trimmed columns becoming blanks in
// the current default colours; the remaining rows are page rows read from libvterm at row minus
// the scrollback size.
TerminalView::Cell TerminalView::CellAt(int row, int col) const {
    int sb = ScrollbackSize();
    if (row < sb) {
        const Line& line = scrollback_[static_cast<size_t>(row)];
        if (col < static_cast<int>(line.size()))
            return line[static_cast<size_t>(col)];
        Cell blank;
        blank.attrs = kDefaultFg | kDefaultBg;
        blank.fg = fg_.rgb();
        blank.bg = bg_.rgb();
        return blank;
    }
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - sb, col}, &cell);
    return ConvertCell(&cell);
}

// Spaces at the end are dropped, so an empty row gives an empty string.
QString TerminalView::RowText(int row) const {
    QString s;
    s.reserve(kColumns);
    for (int c = 0; c < kColumns; ++c) {
        char32_t ch = CellAt(row, c).ch;
        s += QString::fromUcs4(&ch, 1);
    }
    while (s.endsWith(QLatin1Char(' ')))
        s.chop(1);
    return s;
}

QString TerminalView::ScreenText() const {
    QStringList rows;
    int sb = ScrollbackSize();
    for (int r = 0; r < kRows; ++r)
        rows << RowText(sb + r);
    return rows.join(QLatin1Char('\n'));
}

// Every scrollback line and then the page, one line per row joined with newlines.
QString TerminalView::AllText() const {
    QStringList rows;
    int total = ScrollbackSize() + kRows;
    for (int r = 0; r < total; ++r)
        rows << RowText(r);
    return rows.join(QLatin1Char('\n'));
}

// The viewport is filled with the background first, so runs only fill their own background when it
// differs from it. One row beyond the last whole one is drawn for a partly shown bottom row, and
// columns stop at the page's width.
void TerminalView::paintEvent(QPaintEvent*) {
    ++paints_;
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), bg_);
    int firstRow = verticalScrollBar()->value();
    int firstCol = horizontalScrollBar()->value();
    int visibleRows = viewport()->height() / cellH_ + 1;
    int visibleCols = std::min(kColumns - firstCol, viewport()->width() / cellW_ + 1);
    int total = ScrollbackSize() + kRows;
    std::vector<Cell> cells(static_cast<size_t>(std::max(0, visibleCols)));
    for (int vr = 0; vr < visibleRows && firstRow + vr < total; ++vr) {
        int row = firstRow + vr;
        for (int i = 0; i < visibleCols; ++i) {
            Cell& c = cells[static_cast<size_t>(i)];
            c = CellAt(row, firstCol + i);
            // A selected cell is shown by flipping reverse video, so a reverse cell inside the
            // selection shows normally.
            if (Selected(row, firstCol + i))
                c.attrs ^= kReverse;
        }
        int y = vr * cellH_;
        // Runs of cells with the same look are drawn as one string.
        int i = 0;
        while (i < visibleCols) {
            const Cell& first = cells[static_cast<size_t>(i)];
            int j = i + 1;
            while (j < visibleCols && cells[static_cast<size_t>(j)].fg == first.fg &&
                   cells[static_cast<size_t>(j)].bg == first.bg &&
                   cells[static_cast<size_t>(j)].attrs == first.attrs)
                ++j;
            QColor fg = (first.attrs & kDefaultFg) ? fg_ : QColor(first.fg);
            QColor bg = (first.attrs & kDefaultBg) ? bg_ : QColor(first.bg);
            if (first.attrs & kReverse)
                std::swap(fg, bg);
            QRect r(i * cellW_, y, (j - i) * cellW_, cellH_);
            // A run of spaces only gets its background; no text is drawn for it.
            if (bg != bg_)
                p.fillRect(r, bg);
            QString text;
            bool blank = true;
            for (int k = i; k < j; ++k) {
                char32_t ch = cells[static_cast<size_t>(k)].ch;
                if (ch != U' ')
                    blank = false;
                text += QString::fromUcs4(&ch, 1);
            }
            if (!blank) {
                QFont f = font_;
                if (first.attrs & kBold)
                    f.setBold(true);
                if (first.attrs & kItalic)
                    f.setItalic(true);
                if (first.attrs & kUnderline)
                    f.setUnderline(true);
                if (first.attrs & kStrike)
                    f.setStrikeOut(true);
                p.setFont(f);
                p.setPen(fg);
                if (fixedAdvance_) {
                    p.drawText(i * cellW_, y + ascent_, text);
                } else {
                    // One cell per character, whatever the font's own advance.
                    for (int k = 0; k < text.size(); ++k) {
                        if (text[k] != QLatin1Char(' '))
                            p.drawText((i + k) * cellW_, y + ascent_, QString(text[k]));
                    }
                }
            }
            i = j;
        }
    }
    // The cursor: a block on the page row it stands on.
    int cursorRow = ScrollbackSize() + cursorRow_ - firstRow;
    int cursorCol = cursorCol_ - firstCol;
    if (cursorVisible_ && cursorRow >= 0 && cursorRow < visibleRows && cursorCol >= 0 &&
        cursorCol < visibleCols) {
        QRect r(cursorCol * cellW_, cursorRow * cellH_, cellW_, cellH_);
        // Focused and active: a block that inverts the cells under it by XOR. Otherwise an outline
        // in the default colour.
        if (hasFocus() && active_) {
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p.fillRect(r, QColor(255, 255, 255));
        } else {
            p.setPen(fg_);
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
    }
}

// Special keys give fixed sequences; Ctrl with a letter gives its control code (Ctrl+C is Key_C
// minus Key_A plus 1, byte 3). Anything else sends its text, an empty result meaning the key sends
// nothing.
QByteArray TerminalView::KeyBytes(int key, Qt::KeyboardModifiers mods, const QString& text) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return "\r";
    case Qt::Key_Backspace: return "\b";
    case Qt::Key_Tab: return "\t";
    case Qt::Key_Escape: return "\x1b";
    case Qt::Key_Delete: return "\x7f";
    case Qt::Key_Up: return "\x1b[A";
    case Qt::Key_Down: return "\x1b[B";
    case Qt::Key_Right: return "\x1b[C";
    case Qt::Key_Left: return "\x1b[D";
    default: break;
    }
    if ((mods & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
        return QByteArray(1, static_cast<char>(key - Qt::Key_A + 1));
    if (text.isEmpty())
        return {};
    // The logger understands 8-bit text only: characters outside Latin-1 are not sent.
    QByteArray out;
    for (QChar c : text) {
        if (c.unicode() < 256)
            out += static_cast<char>(c.unicode());
    }
    return out;
}

// An inactive view ignores keys so they go to its parent.
void TerminalView::keyPressEvent(QKeyEvent* e) {
    if (!active_) {
        e->ignore();
        return;
    }
    if (e->matches(QKeySequence::Paste) ||
        (e->key() == Qt::Key_Insert && (e->modifiers() & Qt::ShiftModifier))) {
        QString text = QApplication::clipboard()->text();
        // Line ends become carriage returns, as Return sends: "a\r\nb\n" becomes "a\rb\r". Key 0
        // with no modifiers makes KeyBytes only filter the text to Latin-1.
        text.replace(QLatin1String("\r\n"), QLatin1String("\r"))
            .replace(QLatin1Char('\n'), QLatin1Char('\r'));
        QByteArray bytes = KeyBytes(0, Qt::NoModifier, text);
        if (!bytes.isEmpty())
            emit Typed(bytes);
        return;
    }
    // Copy needs Shift or Insert because Ctrl+C alone goes to the logger as byte 3.
    if ((e->key() == Qt::Key_C && (e->modifiers() & Qt::ControlModifier) &&
         (e->modifiers() & Qt::ShiftModifier)) ||
        (e->key() == Qt::Key_Insert && (e->modifiers() & Qt::ControlModifier))) {
        CopySelection();
        return;
    }
    // Shift with PageUp or PageDown scrolls the view locally and sends nothing.
    if (e->key() == Qt::Key_PageUp && (e->modifiers() & Qt::ShiftModifier)) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
        return;
    }
    if (e->key() == Qt::Key_PageDown && (e->modifiers() & Qt::ShiftModifier)) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        return;
    }
    QByteArray bytes = KeyBytes(e->key(), e->modifiers(), e->text());
    // Keys that send nothing go to the scroll area, which handles its own navigation keys.
    if (bytes.isEmpty()) {
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    // Typing brings the cursor back into view.
    follow_ = true;
    FollowCursor();
    emit Typed(bytes);
}

// Returning false keeps Tab and Backtab from moving focus, so they reach keyPressEvent and are
// sent.
bool TerminalView::focusNextPrevChild(bool) { return false; } // Tab goes to the logger

void TerminalView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    UpdateScrollBars();
    // A new height changes how many rows fit, so the cursor is brought back into view if the view
    // follows it.
    if (follow_)
        FollowCursor();
}

// Positions left of or above the viewport count as 0. Columns may reach kColumns, one past the
// last, because a selection's end is exclusive, so the last column can be selected; rows are
// clamped to the last existing row.
QPoint TerminalView::CellOf(const QPoint& p) const {
    int col = horizontalScrollBar()->value() + std::max(0, p.x()) / cellW_;
    int row = verticalScrollBar()->value() + std::max(0, p.y()) / cellH_;
    int total = ScrollbackSize() + kRows;
    return QPoint(std::clamp(col, 0, kColumns), std::clamp(row, 0, total - 1));
}

// The selection runs like text from the earlier point to the later one, whichever was the anchor;
// it starts at the anchor's column on its first row and ends before the end's column on its last
// row. Equal points mean nothing is selected.
bool TerminalView::Selected(int row, int col) const {
    if (selAnchor_ == selEnd_ || selAnchor_.y() < 0)
        return false;
    QPoint a = selAnchor_, b = selEnd_;
    if (a.y() > b.y() || (a.y() == b.y() && a.x() > b.x()))
        std::swap(a, b);
    if (row < a.y() || row > b.y())
        return false;
    if (row == a.y() && col < a.x())
        return false;
    if (row == b.y() && col >= b.x())
        return false;
    return true;
}

void TerminalView::Select(QPoint from, QPoint to) {
    selAnchor_ = from;
    selEnd_ = to;
    viewport()->update();
}

void TerminalView::ClearSelection() {
    selAnchor_ = selEnd_ = QPoint(-1, -1);
    viewport()->update();
}

// Rows between the first and last are taken at full width; each line loses its trailing spaces
// before the lines are joined with newlines.
QString TerminalView::SelectedText() const {
    if (selAnchor_ == selEnd_ || selAnchor_.y() < 0)
        return {};
    QPoint a = selAnchor_, b = selEnd_;
    if (a.y() > b.y() || (a.y() == b.y() && a.x() > b.x()))
        std::swap(a, b);
    QStringList lines;
    for (int row = a.y(); row <= b.y(); ++row) {
        QString line;
        int from = row == a.y() ? a.x() : 0;
        int to = row == b.y() ? b.x() : kColumns;
        for (int c = from; c < to && c < kColumns; ++c) {
            char32_t ch = CellAt(row, c).ch;
            line += QString::fromUcs4(&ch, 1);
        }
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

void TerminalView::CopySelection() {
    QString text = SelectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void TerminalView::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    // The right button only reports where the context menu should open, leaving the selection as
    // it is.
    if (e->button() == Qt::RightButton) {
        emit ContextMenuAt(e->globalPosition().toPoint());
        return;
    }
    if (e->button() == Qt::LeftButton) {
        // Anchor and end on the same cell make an empty selection until the mouse moves.
        selAnchor_ = selEnd_ = CellOf(e->position().toPoint());
        selecting_ = true;
        viewport()->update();
        return;
    }
    QAbstractScrollArea::mousePressEvent(e);
}

void TerminalView::mouseMoveEvent(QMouseEvent* e) {
    if (!selecting_)
        return;
    selEnd_ = CellOf(e->position().toPoint());
    viewport()->update();
}

// A release of another button, or without a press inside the view, changes nothing.
void TerminalView::mouseReleaseEvent(QMouseEvent* e) {
    if (selecting_ && e->button() == Qt::LeftButton) {
        selEnd_ = CellOf(e->position().toPoint());
        selecting_ = false;
        // As on X11, a selection is also the primary selection.
        if (QApplication::clipboard()->supportsSelection())
            QApplication::clipboard()->setText(SelectedText(), QClipboard::Selection);
        viewport()->update();
    }
}

// paintEvent reads the scroll bars' values itself, so scrolling only needs a repaint, not a pixel
// shift.
void TerminalView::scrollContentsBy(int, int) { viewport()->update(); }

// Repainted so the cursor changes between the XOR block and the outline.
void TerminalView::SetActive(bool active) {
    active_ = active;
    viewport()->update();
}

} // namespace lumlog::app
