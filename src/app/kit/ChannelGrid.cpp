/*
 * Shows a logger profile as a channel table, a shadowband spin box and a counter table, in display
 * or editing mode. config_ is the shared state: SetProfile and SetStatus replace it and redraw
 * every control. In editing mode, cell presses, typed keys, the spin box and the counter boxes
 * change config_ through ChannelGridRules or ApplyShadowbandChannels, redraw, and emit
 * ProfileChanged. The showing_ flag is set while code itself sets a control, so the change
 * handlers ignore those updates. Colours, cell texts and looks all come from ChannelGridRules.
 */
#include "app/kit/ChannelGrid.h"

#include "comm/StatusProfile.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>

namespace lumlog::app {

namespace {

// Unpacks a 0xRRGGBB value; for example, 0x336699 gives red 0x33, green 0x66 and blue 0x99.
QColor ColourOf(CellLook look) {
    const uint32_t rgb = ChannelGridRules::Background(look);
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Keeps a selected channel's colour visible: the selection is drawn as a frame around the cell
// instead of filling it with the highlight colour.
class FramedSelection : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The copy has the selected and focus states removed, so the base delegate paints the
        // cell's own background and text.
        QStyleOptionViewItem plain(option);
        const bool selected = option.state & QStyle::State_Selected;
        plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        QStyledItemDelegate::paint(painter, plain, index);
        if (selected) {
            painter->save();
            painter->setPen(QPen(option.palette.color(QPalette::Highlight), 3));
            // The inset keeps the 3-pixel pen inside the cell, so neighbouring cells do not paint
            // over the frame.
            painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
            painter->restore();
        }
    }
};

// A table without its own headers (the grid draws its header cells itself), every cell visible.
void PrepareTable(QTableWidget* t) {
    t->horizontalHeader()->hide();
    t->verticalHeader()->hide();
    t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
}

// Fixes a table's size to its cells, so that the layout neither squeezes nor pads it.
void FitTable(QTableWidget* t) {
    // The frame counts twice, once on each side, on top of the summed column widths and row
    // heights.
    int w = 2 * t->frameWidth(), h = 2 * t->frameWidth();
    for (int c = 0; c < t->columnCount(); ++c)
        w += t->columnWidth(c);
    for (int r = 0; r < t->rowCount(); ++r)
        h += t->rowHeight(r);
    t->setFixedSize(w, h);
}

} // namespace

ChannelGrid::ChannelGrid(Mode mode, QWidget* parent) : QWidget(parent), mode_(mode) {
    const bool editing = mode == Mode::Editing;
    const QFontMetrics fm(font());

    channels_ = new QTableWidget(ChannelGridRules::kRows, ChannelGridRules::kColumns, this);
    channels_->setObjectName("channelGrid");
    PrepareTable(channels_);
    // Cells are sized for two digits.
    const int cellWidth = fm.horizontalAdvance("00") + 10;
    const int cellHeight = fm.height() + 6;
    for (int c = 0; c < ChannelGridRules::kColumns; ++c)
        channels_->setColumnWidth(c, cellWidth);
    for (int r = 0; r < ChannelGridRules::kRows; ++r)
        channels_->setRowHeight(r, cellHeight);
    for (int r = 0; r < ChannelGridRules::kRows; ++r) {
        for (int c = 0; c < ChannelGridRules::kColumns; ++c) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            Qt::ItemFlags flags = Qt::ItemIsEnabled;
            // Even when editing, the first row and the first column can never be selected.
            if (editing && r > 0 && c > 0)
                flags |= Qt::ItemIsSelectable;
            item->setFlags(flags);
            channels_->setItem(r, c, item);
        }
    }
    if (editing) {
        channels_->setSelectionMode(QAbstractItemView::SingleSelection);
        channels_->setSelectionBehavior(QAbstractItemView::SelectItems);
        channels_->setItemDelegate(new FramedSelection(channels_));
        // The key filter is installed only in editing mode, so typed characters change the profile
        // only there.
        channels_->installEventFilter(this);
        connect(channels_, &QTableWidget::cellPressed, this, &ChannelGrid::OnCellPressed);
    } else {
        channels_->setSelectionMode(QAbstractItemView::NoSelection);
        channels_->setFocusPolicy(Qt::NoFocus);
    }
    FitTable(channels_);

    shadowband_ = new QSpinBox(this);
    shadowband_->setObjectName("shadowbandChannels");
    shadowband_->setRange(0, kMaxShadowbandChannels);
    if (!editing) {
        shadowband_->setReadOnly(true);
        shadowband_->setButtonSymbols(QAbstractSpinBox::NoButtons);
        shadowband_->setFocusPolicy(Qt::NoFocus);
    }
    // Connected in both modes, but OnShadowbandChanged returns at once unless the grid is editing.
    connect(shadowband_, &QSpinBox::valueChanged, this, &ChannelGrid::OnShadowbandChanged);
    auto* shadowbandLabel = new QLabel(tr("Shadowband Channels:"), this);
    shadowbandLabel->setBuddy(shadowband_);

    counters_ = new QTableWidget(kCounterCount, 2, this);
    counters_->setObjectName("counterGrid");
    PrepareTable(counters_);
    counters_->setSelectionMode(QAbstractItemView::NoSelection);
    if (!editing)
        counters_->setFocusPolicy(Qt::NoFocus);
    int modeWidth = 0;
    for (const char* text : kCounterModeTexts)
        modeWidth = std::max(modeWidth, fm.horizontalAdvance(QString::fromUtf8(text)));
    // The column also fits the "15: Not defined" text as well as every mode text.
    modeWidth = std::max(modeWidth, fm.horizontalAdvance("15: Not defined"));
    counters_->setColumnWidth(0, fm.horizontalAdvance("Counter WS") + 12);
    // Editing leaves extra room because a combo box covers the mode cell.
    counters_->setColumnWidth(1, modeWidth + (editing ? 48 : 16));
    for (int i = 0; i < kCounterCount; ++i) {
        counters_->setRowHeight(i, editing ? fm.height() + 12 : cellHeight);
        auto* label = new QTableWidgetItem(tr("Counter %1").arg(QString::fromUtf8(kCounterLabels[i])));
        label->setFlags(Qt::ItemIsEnabled);
        label->setBackground(ColourOf(CellLook::Header));
        label->setForeground(Qt::black);
        counters_->setItem(i, 0, label);
        // In display mode this item shows the mode text; in editing mode the combo box covers it,
        // but ShowCounters still updates its text.
        auto* modeItem = new QTableWidgetItem;
        modeItem->setFlags(Qt::ItemIsEnabled);
        counters_->setItem(i, 1, modeItem);
        if (editing) {
            auto* box = new QComboBox(counters_);
            box->setObjectName(QString("counterMode%1").arg(i));
            for (const char* text : kCounterModeTexts)
                box->addItem(QString::fromUtf8(text));
            connect(box, &QComboBox::currentIndexChanged, this,
                    [this, i](int index) { OnCounterChanged(i, index); });
            counters_->setCellWidget(i, 1, box);
        }
    }
    FitTable(counters_);

    auto* channelTitle = new QLabel(tr("Channels"), this);
    auto* counterTitle = new QLabel(tr("Counters"), this);
    counterTitle->setObjectName("counterTitle");
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(channelTitle, 0, 0, 1, 2);
    layout->addWidget(channels_, 1, 0, 1, 2, Qt::AlignLeft);
    auto* shadowbandRow = new QHBoxLayout;
    shadowbandRow->addWidget(shadowbandLabel);
    shadowbandRow->addWidget(shadowband_);
    shadowbandRow->addStretch(1);
    layout->addLayout(shadowbandRow, 2, 0, 1, 2);
    layout->addWidget(counterTitle, 3, 0, 1, 2);
    layout->addWidget(counters_, 4, 0, 1, 2, Qt::AlignLeft);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(5, 1);

    // Fills every cell and control from the default-constructed config_, so the grid never shows
    // empty items.
    SetProfile(config_);
}

// Returns null in display mode, where no combo box was placed; ShowCounters relies on that.
QComboBox* ChannelGrid::CounterBox(int counter) const {
    return qobject_cast<QComboBox*>(counters_->cellWidget(counter, 1));
}

void ChannelGrid::SetProfile(const ProfileConfig& config) {
    config_ = config;
    ShowCells(ChannelGridRules::CellsOf(config_));
    ShowCounters(config_.Counter);
    // ShowCounters clears showing_ when it ends, so the flag is set again around setValue to keep
    // OnShadowbandChanged from acting.
    showing_ = true;
    shadowband_->setValue(config_.ShadowbandChannels);
    showing_ = false;
}

void ChannelGrid::SetStatus(const LUMLOGStatus& status) {
    config_ = ProfileFromStatus(status);
    ShowCells(ChannelGridRules::CellsOfStatus(status));
    ShowCounters(config_.Counter);
    showing_ = true;
    // The spin box holds 0..7; a logger reporting more still shows its own number.
    shadowband_->setRange(0, std::max(kMaxShadowbandChannels, status.ShadowbandChannels));
    shadowband_->setValue(status.ShadowbandChannels);
    showing_ = false;
}

void ChannelGrid::ShowCells(const ChannelCells& cells) {
    for (int r = 0; r < ChannelGridRules::kRows; ++r) {
        for (int c = 0; c < ChannelGridRules::kColumns; ++c) {
            QTableWidgetItem* item = channels_->item(r, c);
            item->setText(QString::fromStdString(ChannelGridRules::Text(cells, r, c)));
            const CellLook look = ChannelGridRules::Look(cells, r, c);
            item->setBackground(ColourOf(look));
            item->setForeground(Qt::black);
            QFont f = item->font();
            // Every look except Header and Blank is drawn bold.
            f.setBold(look != CellLook::Header && look != CellLook::Blank);
            item->setFont(f);
        }
    }
}

void ChannelGrid::ShowCounters(const int32_t (&modes)[kCounterCount]) {
    showing_ = true;
    for (int i = 0; i < kCounterCount; ++i) {
        counters_->item(i, 1)->setText(QString::fromStdString(ChannelGridRules::CounterModeText(modes[i])));
        if (QComboBox* box = CounterBox(i))
            box->setCurrentIndex(modes[i] >= 0 && modes[i] < kCounterModeCount ? modes[i] : -1);
    }
    showing_ = false;
}

void ChannelGrid::OnCellPressed(int row, int column) {
    // Press reports whether config_ changed; the cells are redrawn and the signal is sent only
    // then.
    if (ChannelGridRules::Press(config_, row, column)) {
        ShowCells(ChannelGridRules::CellsOf(config_));
        emit ProfileChanged();
    }
}

bool ChannelGrid::eventFilter(QObject* watched, QEvent* event) {
    // A disabled grid (a locked profile) takes no typed keys, whatever delivers them.
    if (watched == channels_ && event->type() == QEvent::KeyPress && channels_->isEnabled()) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Typed characters follow the grid's rules; arrows, Tab and the like move as usual.
        if (text.size() == 1 && text[0].isPrint() && text[0].unicode() < 0x80) {
            // The cursor row is kept at 1 or below it, so typing never places the cursor in the
            // first row.
            const int row = std::max(channels_->currentRow(), 1);
            const int column = channels_->currentColumn();
            const ProfileConfig before = config_;
            // Key updates config_ and returns the column where the cursor goes next.
            const int next = ChannelGridRules::Key(config_, column, static_cast<char>(text[0].unicode()));
            ShowCells(ChannelGridRules::CellsOf(config_));
            channels_->setCurrentCell(row, next);
            // Compared with the copy taken before, so a key that changed nothing emits no signal.
            if (!(config_ == before))
                emit ProfileChanged();
            // Returning true consumes the key, so the table's own key handling never sees it.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChannelGrid::OnShadowbandChanged(int n) {
    if (showing_ || mode_ != Mode::Editing)
        return;
    // Changing the channel count can change the cells, so the whole grid is redrawn from config_.
    ApplyShadowbandChannels(config_, n);
    ShowCells(ChannelGridRules::CellsOf(config_));
    emit ProfileChanged();
}

void ChannelGrid::OnCounterChanged(int counter, int mode) {
    if (showing_ || mode_ != Mode::Editing || mode < 0)
        return;
    // Only the counter's own row text is updated; the channel cells are not redrawn.
    config_.Counter[counter] = mode;
    counters_->item(counter, 1)->setText(QString::fromStdString(ChannelGridRules::CounterModeText(mode)));
    emit ProfileChanged();
}

} // namespace lumlog::app
