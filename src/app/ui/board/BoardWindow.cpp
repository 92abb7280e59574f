/*
 * Paints a fixed schematic of the logger board in its own 1020 x 780 coordinate space. Draw fills
 * the background and draws the board with its four mounting holes. It then draws the chips, the
 * top and right edge parts, the left and bottom terminal strips, the legend and the title block,
 * each later part painted over earlier ones. paintEvent scales that drawing evenly to the widget
 * and centres it. BoardWindow holds one view and a Close button and sizes itself to the drawing or
 * to 90% of the screen. A guarded global pointer keeps at most one window; it turns null when the
 * window, deleted on close, is destroyed.
 */
#include "app/ui/board/BoardWindow.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace lumlog::app {

namespace {

// QPointer becomes null when the window it tracks is deleted. ShowBoardLayout then builds a new
// window rather than touching a dangling one.
QPointer<BoardWindow> g_board;

const QColor kInk(0x1f, 0x2a, 0x36);
const QColor kMuted(0x52, 0x60, 0x6d);
const QColor kBoardFill(0xf3, 0xf6, 0xf1);
const QColor kBodyFill(0xdf, 0xe4, 0xea);
const QColor kShadowband(0x1d, 0x5f, 0xa8); // the channel grid's "S" colour

// The board outline in drawing units runs from x 70 to 950 and from y 50 to 630. The bottom strip
// and the right edge are placed from its edges; the other parts use fixed numbers within this
// space.
const QRectF kBoard(70, 50, 880, 580);
// The spacing of neighbouring screw terminals, shared by the left, bottom and power strips so that
// all of them use the same spacing.
constexpr double kPitch = 28; // terminal pitch

// Sizes are in pixels of the drawing's own coordinates, so text scales together with the lines
// under paintEvent's transform.
QFont Font(int px, bool bold = false) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// Font and pen are set on every call, so the helpers can run in any order without inheriting the
// previous text style.
void Text(QPainter& p, const QRectF& r, const QString& s, int px, bool bold = false,
          Qt::Alignment align = Qt::AlignCenter, const QColor& colour = kInk) {
    p.setFont(Font(px, bold));
    p.setPen(colour);
    p.drawText(r, align, s);
}

// Sets only the pen. Each shape helper sets its own brush after calling this.
void InkPen(QPainter& p, double width = 1.4) { p.setPen(QPen(kInk, width)); }

// A designator in bold followed by its caption, on one line of r aligned left, centred or right.
void Labelled(QPainter& p, const QRectF& r, const QString& ref, const QString& caption,
              Qt::Alignment align = Qt::AlignHCenter) {
    // Both parts are measured so the designator and caption can be aligned as one block.
    const QFont bold = Font(13, true), plain = Font(13);
    const double refWidth = QFontMetricsF(bold).horizontalAdvance(ref);
    const double gap = 10;
    const double total = refWidth + gap + QFontMetricsF(plain).horizontalAdvance(caption);
    double x = r.left();
    // For example, a designator w wide and a caption c wide give a block w + 10 + c wide. Right
    // alignment starts it at r.right() minus that width, so the caption ends at the rectangle's
    // right edge. Left alignment keeps x at r.left().
    if (align & Qt::AlignHCenter)
        x = r.center().x() - total / 2;
    else if (align & Qt::AlignRight)
        x = r.right() - total;
    // Each part is drawn in a rectangle of its measured width plus one unit of slack, side by side
    // with the 10-unit gap between them.
    Text(p, QRectF(x, r.top(), refWidth + 1, r.height()), ref, 13, true, Qt::AlignLeft | Qt::AlignVCenter);
    Text(p, QRectF(x + refWidth + gap, r.top(), total - refWidth - gap + 1, r.height()), caption, 13, false,
         Qt::AlignLeft | Qt::AlignVCenter);
}

// One screw terminal: a square cell with the screw's head and slot.
void Terminal(QPainter& p, const QPointF& centre) {
    InkPen(p, 1.2);
    p.setBrush(Qt::white);
    // A 22 x 22 cell centred on the point. At the 28 pitch this leaves 6 units between
    // neighbouring cells.
    p.drawRect(QRectF(centre.x() - 11, centre.y() - 11, 22, 22));
    p.drawEllipse(centre, 7, 7);
    p.drawLine(centre + QPointF(-4.5, 4.5), centre + QPointF(4.5, -4.5));
}

// A connector body with rows x columns of pins; the first pin is square (pin 1).
void PinHeader(QPainter& p, const QRectF& body, int rows, int columns) {
    InkPen(p);
    p.setBrush(kBodyFill);
    p.drawRoundedRect(body, 3, 3);
    // Pins are centred in equal cells. H15's 240 x 34 body with 2 rows and 12 columns gives 20 x
    // 17 cells, putting pin 1 at (160, 42.5).
    const double dx = body.width() / columns, dy = body.height() / rows;
    p.setBrush(Qt::white);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const QPointF centre(body.left() + dx * (c + 0.5), body.top() + dy * (r + 0.5));
            // The first pin is drawn as a square, which matches the "pin 1" square in the legend.
            if (r == 0 && c == 0)
                p.drawRect(QRectF(centre.x() - 4, centre.y() - 4, 8, 8));
            else
                p.drawEllipse(centre, 4, 4);
        }
}

// An integrated circuit: its body, pin stubs on the long sides, the pin-1 notch, designator and name.
void Chip(QPainter& p, const QRectF& r, const QString& ref, const QStringList& lines) {
    InkPen(p, 1.2);
    // One stub per 14 units of width, with the count truncated and then spread evenly. U1's width
    // of 168 gives 12 stubs a side, exactly 14 apart. U2's 126 gives 9 and U4's 196 gives 14.
    const int pins = static_cast<int>(r.width() / 14);
    const double step = r.width() / pins;
    for (int i = 0; i < pins; ++i) {
        const double x = r.left() + step * (i + 0.5);
        p.drawLine(QPointF(x, r.top() - 6), QPointF(x, r.top()));
        p.drawLine(QPointF(x, r.bottom()), QPointF(x, r.bottom() + 6));
    }
    p.setBrush(Qt::white);
    p.drawRect(r);
    p.setBrush(Qt::NoBrush);
    // Qt measures angles in sixteenths of a degree. Starting at 12 o'clock and sweeping -180
    // degrees clockwise through 3 o'clock draws the right half of a circle centred on the left
    // edge. That half lies inside the body, so it reads as a notch.
    p.drawArc(QRectF(r.left() - 7, r.center().y() - 7, 14, 14), 90 * 16, -180 * 16);
    Text(p, QRectF(r.left(), r.top() + 6, r.width(), 18), ref, 13, true);
    double y = r.top() + 26;
    for (const QString& l : lines) {
        Text(p, QRectF(r.left() + 4, y, r.width() - 8, 16), l, 12, false, Qt::AlignCenter, kMuted);
        y += 16;
    }
}

void MountingHole(QPainter& p, const QPointF& c) {
    InkPen(p, 1.2);
    p.setBrush(Qt::white);
    p.drawEllipse(c, 9, 9);
    p.setPen(QPen(kMuted, 0.8, Qt::DashLine));
    p.drawLine(c + QPointF(-14, 0), c + QPointF(14, 0));
    p.drawLine(c + QPointF(0, -14), c + QPointF(0, 14));
}

// H1: analog inputs 0 to 15 down the left edge, with the shadowband channels marked.
void LeftStrip(QPainter& p) {
    // 17 cells: channels 0 to 15, then GND at i == 16.
    const double top = 96, count = 17;
    InkPen(p);
    p.setBrush(kBodyFill);
    // The strip body runs from y 92 and is 17 * 28 + 8 = 484 high. It reaches 4 units past the
    // first and last cells.
    p.drawRect(QRectF(52, top - 4, 32, count * kPitch + 8));
    for (int i = 0; i < count; ++i) {
        // Cell centres lie at 96 + 28 * (i + 0.5), so channel 0 is at y 110 and GND at y 558.
        const QPointF c(68, top + kPitch * (i + 0.5));
        Terminal(p, c);
        const QString label = i < 16 ? QString::number(i) : QStringLiteral("GND");
        Text(p, QRectF(90, c.y() - 9, 40, 18), label, 12, false, Qt::AlignLeft | Qt::AlignVCenter);
    }
    Text(p, QRectF(14, top - 2, 32, 18), QStringLiteral("H1"), 13, true, Qt::AlignRight | Qt::AlignVCenter);
    // Channels 1 to 7: the shadowband head's channels when the profile has shadowband channels.
    const double y1 = top + kPitch * 1.5 - 9, y7 = top + kPitch * 7.5 + 9;
    // The bracket runs from 9 units above channel 1's centre (138, giving 129) to 9 below channel
    // 7's centre (306, giving 315).
    p.setPen(QPen(kShadowband, 1.4));
    p.drawLine(QPointF(114, y1), QPointF(120, y1));
    p.drawLine(QPointF(120, y1), QPointF(120, y7));
    p.drawLine(QPointF(114, y7), QPointF(120, y7));
    // save and restore keep the rotation from reaching later drawing. The text is laid out around
    // the new origin, which is why its rectangle is centred on 0.
    p.save();
    p.translate(132, (y1 + y7) / 2);
    p.rotate(-90);
    Text(p, QRectF(-90, -8, 180, 16), QStringLiteral("shadowband 1\u20137"), 11, false, Qt::AlignCenter,
         kShadowband);
    p.restore();
    // The strip's caption along the outside of the board.
    p.save();
    // Centred on the strip's midpoint, 96 + 17 * 28 / 2 = 334, and outside the board at x 32.
    p.translate(32, top + count * kPitch / 2);
    p.rotate(-90);
    Text(p, QRectF(-200, -9, 400, 18), QStringLiteral("Analog inputs, channels 0\u201315"), 13, false);
    p.restore();
}

// A horizontal strip of screw terminals along the bottom edge.
void BottomStrip(QPainter& p, double left, const QStringList& labels, const QString& ref,
                 const QString& caption) {
    // The strip straddles the board's bottom edge: its top is at 614 and its cells are centred on
    // 630, the board's bottom.
    const double top = kBoard.bottom() - 16;
    // H2 with 17 labels is 476 wide from x 170, so it ends at 646. H3 with 7 labels is 196 wide
    // from x 700, so it ends at 896. The two strips do not overlap.
    const double width = labels.size() * kPitch;
    InkPen(p);
    p.setBrush(kBodyFill);
    p.drawRect(QRectF(left - 4, top, width + 8, 32));
    for (int i = 0; i < labels.size(); ++i) {
        const QPointF c(left + kPitch * (i + 0.5), top + 16);
        Terminal(p, c);
        // Labels longer than two characters, such as "GND", use the smaller size so they fit the
        // 32-unit box over each cell.
        Text(p, QRectF(c.x() - 16, top - 22, 32, 18), labels[i], labels[i].size() > 2 ? 10 : 12);
    }
    Labelled(p, QRectF(left, top + 36, width, 20), ref, caption, Qt::AlignLeft);
}

void TopEdge(QPainter& p) {
    // H15: the shadowband head's cable (detectors, head temperature, heater).
    PinHeader(p, QRectF(150, 34, 240, 34), 2, 12);
    Labelled(p, QRectF(150, 74, 240, 18), QStringLiteral("H15"), QStringLiteral("Shadowband head"));
    Text(p, QRectF(130, 92, 280, 16), QStringLiteral("detectors \u00b7 head temperature \u00b7 heater"), 11,
         false, Qt::AlignCenter, kMuted);
    // H14: the band motor.
    PinHeader(p, QRectF(440, 34, 100, 34), 2, 4);
    Labelled(p, QRectF(420, 74, 140, 18), QStringLiteral("H14"), QStringLiteral("Band motor"));
    // F1: the heater fuse in its clips.
    const QRectF fuse(600, 80, 90, 20);
    InkPen(p);
    p.setBrush(kBodyFill);
    // The two clips are drawn before the fuse body, so the white body lies over their inner ends.
    // Each clip is 14 wide and 10 taller than the fuse.
    p.drawRect(QRectF(fuse.left() - 6, fuse.top() - 5, 14, fuse.height() + 10));
    p.drawRect(QRectF(fuse.right() - 8, fuse.top() - 5, 14, fuse.height() + 10));
    p.setBrush(Qt::white);
    p.drawRoundedRect(fuse, 9, 9);
    p.drawLine(QPointF(fuse.left() + 6, fuse.center().y()), QPointF(fuse.right() - 6, fuse.center().y()));
    Labelled(p, QRectF(580, 108, 130, 18), QStringLiteral("F1"), QStringLiteral("Heater fuse"));
}

void RightEdge(QPainter& p) {
    // The right-edge parts are placed from the board's right edge at x 950, and some of them stick
    // out past it.
    const double edge = kBoard.right();
    // H5: the serial port to the computer or the modem (a 9-pin D connector).
    InkPen(p);
    p.setBrush(kBodyFill);
    p.drawRect(QRectF(edge - 22, 130, 22, 110));
    // The D shell is a trapezoid sticking 18 units out of the edge. It is wider at the board (148
    // to 222) than at its face (156 to 214).
    QPainterPath shell;
    shell.moveTo(edge, 148);
    shell.lineTo(edge + 18, 156);
    shell.lineTo(edge + 18, 214);
    shell.lineTo(edge, 222);
    shell.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(shell);
    // Rows of 5 and 4 holes, staggered by 6 units, make up the nine pins.
    for (int i = 0; i < 5; ++i)
        p.drawEllipse(QPointF(edge + 6, 161 + i * 12), 2.5, 2.5);
    for (int i = 0; i < 4; ++i)
        p.drawEllipse(QPointF(edge + 13, 167 + i * 12), 2.5, 2.5);
    Labelled(p, QRectF(edge - 190, 158, 160, 18), QStringLiteral("H5"), QStringLiteral("RS-232 serial"),
             Qt::AlignRight);
    Text(p, QRectF(edge - 190, 176, 160, 16), QStringLiteral("computer or modem"), 11, false,
         Qt::AlignRight | Qt::AlignVCenter, kMuted);

    // H4: supply power.
    p.setBrush(kBodyFill);
    InkPen(p);
    // The power strip straddles the edge from x 936 to 968 and holds two cells at the shared
    // pitch.
    p.drawRect(QRectF(edge - 14, 280, 32, 2 * kPitch + 8));
    const QStringList power = {QStringLiteral("+12 V"), QStringLiteral("GND")};
    for (int i = 0; i < 2; ++i) {
        const QPointF c(edge + 2, 284 + kPitch * (i + 0.5));
        Terminal(p, c);
        Text(p, QRectF(edge - 70, c.y() - 9, 50, 18), power[i], 12, false, Qt::AlignRight | Qt::AlignVCenter);
    }
    Labelled(p, QRectF(edge - 260, 288, 180, 18), QStringLiteral("H4"), QStringLiteral("Power 12 V DC"),
             Qt::AlignRight);
    Text(p, QRectF(edge - 260, 306, 180, 16), QStringLiteral("battery or AC adapter"), 11, false,
         Qt::AlignRight | Qt::AlignVCenter, kMuted);

    // H6: the memory card slot, open at the board's edge.
    const QRectF slot(edge - 120, 380, 120, 170);
    InkPen(p);
    p.setBrush(kBodyFill);
    p.drawRect(slot);
    p.setBrush(Qt::white);
    p.setPen(QPen(kInk, 1.0, Qt::DashLine));
    // The +8 on the right moves the card's right edge 8 past the slot's, so the card is drawn
    // sticking out beyond the board edge.
    p.drawRect(slot.adjusted(12, 12, 8, -12)); // a card, partly out of the slot
    Text(p, QRectF(slot.left(), slot.top() + 50, slot.width(), 18), QStringLiteral("H6"), 13, true);
    Text(p, QRectF(slot.left(), slot.top() + 70, slot.width(), 16), QStringLiteral("memory card"), 12);
    Text(p, QRectF(slot.left(), slot.top() + 86, slot.width(), 16), QStringLiteral("(PCMCIA)"), 12, false,
         Qt::AlignCenter, kMuted);
}

void Components(QPainter& p) {
    Chip(p, QRectF(300, 170, 168, 96), QStringLiteral("U1"), {QStringLiteral("processor")});
    Chip(p, QRectF(530, 170, 126, 70), QStringLiteral("U2"), {QStringLiteral("PROM (firmware)")});
    Chip(p, QRectF(530, 290, 126, 86), QStringLiteral("U3"),
         {QStringLiteral("RAM"), QStringLiteral("32 KB buffer")});
    Chip(p, QRectF(300, 330, 196, 96), QStringLiteral("U4"),
         {QStringLiteral("multiplexer and A/D"), QStringLiteral("32 channels, 12 bit")});
    Chip(p, QRectF(300, 480, 126, 70), QStringLiteral("U5"), {QStringLiteral("counters 0\u20135")});
    Chip(p, QRectF(530, 440, 126, 70), QStringLiteral("U6"), {QStringLiteral("real-time clock")});
}

void TitleBlock(QPainter& p) {
    // The title block sits below the board, which ends at y 630, and reaches x 990 of the
    // 1020-wide drawing.
    const QRectF block(640, 692, 350, 72);
    InkPen(p, 1.6);
    p.setBrush(Qt::white);
    p.drawRect(block);
    InkPen(p, 1.0);
    // The horizontal line splits the title row from the lower row. The vertical line at 175
    // divides the lower row into two cells.
    p.drawLine(QPointF(block.left(), block.top() + 36), QPointF(block.right(), block.top() + 36));
    p.drawLine(QPointF(block.left() + 175, block.top() + 36), QPointF(block.left() + 175, block.bottom()));
    Text(p, QRectF(block.left() + 10, block.top(), block.width() - 20, 36),
         QStringLiteral("LUMLOG-2 Board Layout"), 17, true, Qt::AlignLeft | Qt::AlignVCenter);
    Text(p, QRectF(block.left() + 10, block.top() + 36, 160, 36), QStringLiteral("Top view, component side"),
         11, false, Qt::AlignLeft | Qt::AlignVCenter, kMuted);
    Text(p, QRectF(block.left() + 185, block.top() + 36, 160, 36), QStringLiteral("Not to scale"), 11, false,
         Qt::AlignLeft | Qt::AlignVCenter, kMuted);
}

void Legend(QPainter& p) {
    // The legend row sits below the board at y 716, to the left of the title block.
    const double y = 716;
    Terminal(p, QPointF(82, y));
    Text(p, QRectF(100, y - 9, 120, 18), QStringLiteral("screw terminal"), 12, false,
         Qt::AlignLeft | Qt::AlignVCenter);
    InkPen(p, 1.2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(228, y - 4, 8, 8));
    Text(p, QRectF(244, y - 9, 120, 18), QStringLiteral("pin 1"), 12, false,
         Qt::AlignLeft | Qt::AlignVCenter);
    p.setPen(QPen(kShadowband, 1.4));
    p.drawLine(QPointF(312, y - 9), QPointF(312, y + 9));
    Text(p, QRectF(322, y - 9, 300, 18), QStringLiteral("channels of the shadowband head"), 12, false,
         Qt::AlignLeft | Qt::AlignVCenter, kShadowband);
    Text(p, QRectF(70, y + 16, 560, 18),
         QStringLiteral("Channel numbers are those of the profile's channel grid."), 12, false,
         Qt::AlignLeft | Qt::AlignVCenter, kMuted);
}

} // namespace

BoardView::BoardView(QWidget* parent) : QWidget(parent) {
    // paintEvent fills its whole rectangle itself, so Qt does not need to clear the widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// The natural size is the drawing at scale 1. The minimum lets the layout shrink it to scale 0.5.
QSize BoardView::sizeHint() const { return {kWidth, kHeight}; }
QSize BoardView::minimumSizeHint() const { return {kWidth / 2, kHeight / 2}; }

void BoardView::Draw(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Draw fills its own area, so it paints a complete picture on any painter, independent of the
    // widget.
    p.fillRect(QRectF(0, 0, kWidth, kHeight), Qt::white);

    InkPen(p, 2.0);
    p.setBrush(kBoardFill);
    p.drawRoundedRect(kBoard, 14, 14);
    for (const QPointF& c :
         {QPointF(kBoard.left() + 24, kBoard.top() + 24), QPointF(kBoard.right() - 24, kBoard.top() + 24),
          QPointF(kBoard.left() + 24, kBoard.bottom() - 24),
          QPointF(kBoard.right() - 24, kBoard.bottom() - 24)})
        MountingHole(p, c);

    // The order matters because later parts are painted over earlier ones.
    Components(p);
    TopEdge(p);
    RightEdge(p);
    LeftStrip(p);
    QStringList high;
    for (int c = 16; c < 32; ++c)
        high << QString::number(c);
    high << QStringLiteral("GND");
    BottomStrip(p, 170, high, QStringLiteral("H2"), QStringLiteral("Analog inputs, channels 16\u201331"));
    BottomStrip(p, 700, {"C0", "C1", "C2", "C3", "C4", "C5", "GND"}, QStringLiteral("H3"),
                QStringLiteral("Counter inputs 0\u20135"));
    Legend(p);
    TitleBlock(p);
}

void BoardView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The whole widget is filled first. With WA_OpaquePaintEvent, the margins beside the scaled
    // drawing would otherwise not be cleared.
    p.fillRect(rect(), Qt::white);
    // The smaller of the two ratios keeps the proportions. For example, a 1020 x 390 widget gives
    // a scale of 0.5 and a horizontal offset of (1020 - 510) / 2 = 255, which centres the drawing.
    const double scale = std::min(width() / double(kWidth), height() / double(kHeight));
    p.translate((width() - kWidth * scale) / 2, (height() - kHeight * scale) / 2);
    p.scale(scale, scale);
    Draw(p);
}

BoardWindow::BoardWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("LUMLOG-2 Board Layout"));
    // The window is deleted when closed, and that deletion nulls g_board.
    setAttribute(Qt::WA_DeleteOnClose);
    // Qt::Window makes the dialog a top-level window of its own even though it has a parent.
    setWindowFlag(Qt::Window);
    setSizeGripEnabled(true);
    view_ = new BoardView(this);
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    connect(close, &QPushButton::clicked, this, &BoardWindow::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* top = new QVBoxLayout(this);
    top->addWidget(view_, 1);
    top->addLayout(buttons);
    // The drawing at its own size where the screen has room, else scaled down to fit.
    QSize size(BoardView::kWidth + 24, BoardView::kHeight + 60);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The room is 90% of the screen's available area, and the scale is capped at 1. On a 1366
        // x 728 available area the room is 1229 x 655, the scale is 655 / 840, about 0.78, and the
        // window becomes 814 x 655.
        const QSize room = screen->availableSize() * 0.9;
        const double scale =
            std::min({1.0, room.width() / double(size.width()), room.height() / double(size.height())});
        size = QSize(qRound(size.width() * scale), qRound(size.height() * scale));
    }
    resize(size);
}

BoardWindow* ShowBoardLayout(QWidget* parent) {
    if (!g_board) {
        g_board = new BoardWindow(parent);
        g_board->show();
    } else {
        // showNormal brings back a minimised window before it is raised.
        g_board->showNormal();
    }
    g_board->raise();
    g_board->activateWindow();
    return g_board;
}

// Null once the window has been closed and deleted.
BoardWindow* CurrentBoardLayout() { return g_board; }

} // namespace lumlog::app
