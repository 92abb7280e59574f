/*
 * These are the real-time chart and data sheet pages of a session, and both read a TRealTimeData
 * held elsewhere. Start attaches a page to the data object and Stop detaches it. While attached,
 * the chart page turns check marks in its channel list into CheckChannel calls on the data object
 * and rebuilds its ChartView series from the object's point series. The sheet page's model shows
 * one row per buffer slot, with the date, CZA and every point. On each page, Stored refreshes the
 * view after new data: the chart fits its x range to the newest points, and the sheet redraws the
 * newest slot's row and, unless suspended, selects it. The chart page holds the zenith-angle mode,
 * copies it into the data object and announces it through ZenithAngleChanged.
 */
#include "app/ui/session/RealTimePages.h"

#include "app/kit/ChartView.h"
#include "app/kit/PlotExport.h"
#include "app/kit/SharedPrinter.h"
#include "comm/RealTime.h"

#include <QAction>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPageSetupDialog>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <memory>

namespace lumlog::app {

namespace {

// This grey is used for CZA series, and also as the fallback for any series that has no colour in
// colours_.
const QColor kCzaColour(0x80, 0x80, 0x80);
// Until two minutes of packets are in, the chart shows the first two minutes.
constexpr double kMinimumSpan = 2.0 / 1440;

// One series of the data object, read in place: its points are in time order, the oldest first.
class PointSeriesSource : public ChartSource {
  public:
    explicit PointSeriesSource(const TPointSeries* s) : s_(s) {}
    // The series is handed to DecimateMinMax as the index range 0..Size, with accessors that read
    // each point's time and value by index from the data object's series.
    void Points(double x0, double x1, int pixels, std::vector<ChartPoint>& out) const override {
        const TPointSeries& s = *s_;
        DecimateMinMax(
            0, static_cast<int64_t>(s.Size()), [&](int64_t i) { return s.At(static_cast<size_t>(i)).Time; },
            [&](int64_t i) { return s.At(static_cast<size_t>(i)).Value; }, x0, x1, pixels, out);
    }
    // An empty series reports no range, and Stored skips it. Otherwise, because the points are in
    // time order, the first and last points bound the range.
    bool XRange(double& first, double& last) const override {
        if (s_->Size() == 0)
            return false;
        first = s_->At(0).Time;
        last = s_->At(s_->Size() - 1).Time;
        return true;
    }

  private:
    // This pointer is not owned and points into the data object. A source is valid only while that
    // series exists, which is why Stop and each rebuild replace the view's series.
    const TPointSeries* s_;
};

QString AngleTitle(bool zenithAngle) {
    return zenithAngle ? QStringLiteral("Solar Zenith Angle")
                       : QStringLiteral("Cosine of Solar Zenith Angle");
}

} // namespace

// ------------------------------------------------------------------ chart page

RealTimeChartPage::RealTimeChartPage(QWidget* parent) : QWidget(parent) {
    auto* side = new QVBoxLayout;
    auto* buttons = new QHBoxLayout;
    copyButton_ = new QToolButton;
    copyButton_->setText(QStringLiteral("Copy"));
    copyButton_->setToolTip(QStringLiteral("Copy the chart (Ctrl+C)"));
    graphButton_ = new QToolButton;
    graphButton_->setText(QStringLiteral("Graph"));
    graphButton_->setPopupMode(QToolButton::InstantPopup);
    menu_ = new QMenu(this);
    graphButton_->setMenu(menu_);
    buttons->addWidget(copyButton_);
    buttons->addWidget(graphButton_);
    buttons->addStretch(1);
    side->addLayout(buttons);
    auto* label = new QLabel(QStringLiteral("Cha&nnels"));
    side->addWidget(label);
    channels_ = new QListWidget;
    channels_->setSortingEnabled(true);
    // Room for the longest entry name, its check box and a scroll bar: the chart takes the rest.
    channels_->setFixedWidth(channels_->fontMetrics().horizontalAdvance(QStringLiteral("Counter 0")) + 70);
    label->setBuddy(channels_);
    side->addWidget(channels_, 1);

    view_ = new ChartView;
    view_->SetSecondsInLabels(true);
    // The title starts hidden; every switch-on toggles it, as the "Title" item does.
    view_->SetTitleVisible(false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(side);
    layout->addWidget(view_, 1);

    connect(channels_, &QListWidget::itemChanged, this, &RealTimeChartPage::OnItemChanged);
    connect(copyButton_, &QToolButton::clicked, this, &RealTimeChartPage::CopyVector);
    connect(menu_, &QMenu::aboutToShow, this, &RealTimeChartPage::FillMenu);
    // The context menu and the toggles on the shortcuts below do nothing unless Active() holds.
    connect(view_, &ChartView::ContextMenuAt, this, [this](const QPoint& pos) {
        if (Active())
            menu_->exec(pos);
    });
    AddPlotShortcuts(
        this, {[this] { CopyBitmap(); }, [this] { CopyVector(); }, [this] { Save(); }, [this] { Print(); }});
    AddPageShortcut(this, QKeySequence(Qt::CTRL | Qt::Key_T), [this] {
        if (Active())
            SetTitleVisible(!view_->TitleVisible());
    });
    AddPageShortcut(this, QKeySequence(Qt::CTRL | Qt::Key_L), [this] {
        if (Active())
            SetLegendVisible(!view_->LegendVisible());
    });
    AddPageShortcut(this, QKeySequence(Qt::CTRL | Qt::Key_D), [this] {
        if (Active())
            Set3D(!view_->Is3D());
    });
    AddPageShortcut(this, QKeySequence(Qt::CTRL | Qt::Key_Z), [this] {
        if (Active())
            SetZenithAngle(!zenithAngle_);
    });
    // Calling Stop puts the new page in its empty state: no data, an empty list and disabled
    // buttons.
    Stop();
}

// Colour assignments are forgotten only here, not in Start. A restart within the same session
// therefore keeps each channel's earlier colour numbers.
void RealTimeChartPage::NewSession() {
    nextColour_ = 0;
    colours_.clear();
}

void RealTimeChartPage::Start(TRealTimeData* data, const QString& title) {
    data_ = data;
    title_ = title;
    zenithAngle_ = true;
    data_->ZenithAngleMode = true;
    // filling_ makes OnItemChanged ignore the signals raised while items are added and unchecked,
    // so building the list switches no channel.
    filling_ = true;
    channels_->clear();
    const auto& entries = data_->Layout().Channels;
    for (size_t e = 0; e < entries.size(); ++e) {
        auto* item = new QListWidgetItem(QString::fromStdString(entries[e].Name));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
        item->setData(Qt::UserRole, static_cast<int>(e));
        channels_->addItem(item);
    }
    filling_ = false;
    // Every channel is also switched off in the data object, so that the list and the data both
    // start with nothing checked.
    for (size_t e = 0; e < entries.size(); ++e)
        data_->CheckChannel(static_cast<int>(e), false);
    view_->SetTitle(title_);
    // The title is toggled, not set. Because the constructor hides it, the first Start shows it,
    // the second hides it, and so on.
    SetTitleVisible(!view_->TitleVisible());
    view_->ResetZoom();
    copyButton_->setEnabled(true);
    graphButton_->setEnabled(true);
    RebuildSeries();
}

void RealTimeChartPage::Stop() {
    data_ = nullptr;
    filling_ = true;
    channels_->clear();
    filling_ = false;
    // An empty series list drops the PointSeriesSource objects that point into the detached data
    // object.
    view_->SetSeries({});
    copyButton_->setEnabled(false);
    graphButton_->setEnabled(false);
}

// Only the first exact match is changed, in the list's sorted order. Its setCheckState raises
// itemChanged, and OnItemChanged does the real work. Returns false when no item has that name.
bool RealTimeChartPage::CheckChannel(const QString& name, bool on) {
    const auto found = channels_->findItems(name, Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    found.front()->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    return true;
}

void RealTimeChartPage::OnItemChanged(QListWidgetItem* item) {
    if (filling_ || !data_)
        return;
    // The entry number stored in UserRole, not the row, identifies the channel, because the sorted
    // list reorders rows.
    const int entry = item->data(Qt::UserRole).toInt();
    const auto& entries = data_->Layout().Channels;
    if (entry < 0 || static_cast<size_t>(entry) >= entries.size())
        return;
    const bool on = item->checkState() == Qt::Checked;
    // Any itemChanged that leaves the check state as the data object already has it stops here, so
    // it neither re-sends the channel nor takes new colours.
    if (on == entries[static_cast<size_t>(entry)].Checked)
        return;
    data_->CheckChannel(entry, on);
    // Each entry has three slots, and each slot with a non-negative index takes the next colour
    // number. For example, with nextColour_ at 5 and indices {3, -1, 7}, slots 0 and 2 get 5 and 6
    // (modulo the palette size) and nextColour_ becomes 7. Switching a channel off keeps its entry
    // in colours_, but switching it on again takes fresh colours.
    for (int w = 0; w < 3; ++w) {
        const int index = entries[static_cast<size_t>(entry)].Index[static_cast<size_t>(w)];
        if (on && index >= 0) // every new series takes the next colour; CZA is always grey
            colours_[{entry, w}] = nextColour_++ % static_cast<int>(ChartPalette().size());
    }
    RebuildSeries();
}

// One ChartSeries is built for each slot of each checked entry that has a series in the data
// object. When an entry has fewer names than slots, the last name is reused: with names {A, B},
// slot 2 is titled B.
void RealTimeChartPage::RebuildSeries() {
    std::vector<ChartSeries> series;
    if (data_) {
        const auto& entries = data_->Layout().Channels;
        for (size_t e = 0; e < entries.size(); ++e) {
            if (!entries[e].Checked)
                continue;
            const auto names = entries[e].SeriesNames();
            for (int w = 0; w < 3; ++w) {
                const TPointSeries* s = data_->Series(static_cast<int>(e), w);
                if (!s)
                    continue;
                ChartSeries cs;
                cs.Title =
                    QString::fromStdString(names[std::min<size_t>(static_cast<size_t>(w), names.size() - 1)]);
                // CZA series go on the right axis, whose title follows the zenith-angle mode, and
                // they are always grey. Any other series without a colour in colours_ is grey too.
                const bool cza = entries[e].Index[static_cast<size_t>(w)] == kCzaIndex;
                cs.RightAxis = cza;
                const auto colour = colours_.find({static_cast<int>(e), w});
                cs.Colour = cza || colour == colours_.end()
                                ? kCzaColour
                                : ChartPalette()[static_cast<size_t>(colour->second)];
                cs.Source = std::make_shared<PointSeriesSource>(s);
                series.push_back(std::move(cs));
            }
        }
    }
    view_->SetSeries(std::move(series));
    view_->SetAxisTitles(QStringLiteral("UTC Time [hh:mm:ss]"), QStringLiteral("ADC Counts [mV]"),
                         AngleTitle(zenithAngle_));
    // The x range is fitted again, because the new series may cover a different time span.
    Stored();
}

void RealTimeChartPage::Stored() {
    // The range starts empty (+inf to -inf). If no series has points, first stays above last and
    // the view is only repainted. For example, points from 0.5 to 0.5003 (about 26 s) are followed
    // as 0.5 to 0.50139, the two-minute minimum.
    double first = std::numeric_limits<double>::infinity(), last = -first;
    for (const auto& s : view_->Series()) {
        double a, b;
        if (s.Source && s.Source->XRange(a, b)) {
            first = std::min(first, a);
            last = std::max(last, b);
        }
    }
    if (first <= last)
        view_->FollowHome(first, std::max(last, first + kMinimumSpan));
    else
        view_->update();
}

void RealTimeChartPage::SetZenithAngle(bool on) {
    zenithAngle_ = on;
    if (data_) {
        data_->ZenithAngleMode = on;
        // Only entry 0 is re-checked, and only when it is already checked.
        if (!data_->Layout().Channels.empty() && data_->Layout().Channels[0].Checked)
            data_->CheckChannel(0, true); // the CZA series again, from the buffer
    }
    RebuildSeries();
    emit ZenithAngleChanged(on);
}

void RealTimeChartPage::SetTitleVisible(bool on) { view_->SetTitleVisible(on); }
void RealTimeChartPage::Set3D(bool on) { view_->Set3D(on); }
void RealTimeChartPage::SetLegendVisible(bool on) { view_->SetLegendVisible(on); }

// The menu is rebuilt each time it is about to show, so its check marks follow the view's current
// state. When the page is not Active, every entry is still listed but disabled.
void RealTimeChartPage::FillMenu() {
    menu_->clear();
    const bool on = Active();
    QAction* threeD = menu_->addAction(QStringLiteral("Chart 3&D"), QKeySequence(Qt::CTRL | Qt::Key_D), this,
                                       [this](bool v) { Set3D(v); });
    threeD->setCheckable(true);
    threeD->setChecked(view_->Is3D());
    AddChartToggleEntries(*menu_, this,
                          {view_->TitleVisible(), view_->LegendVisible(),
                           [this](bool v) { SetTitleVisible(v); }, [this](bool v) { SetLegendVisible(v); }});
    menu_->addSeparator();
    QAction* sza = menu_->addAction(QStringLiteral("Solar &Zenith Angle"), QKeySequence(Qt::CTRL | Qt::Key_Z),
                                    this, [this] { SetZenithAngle(true); });
    sza->setCheckable(true);
    sza->setChecked(zenithAngle_);
    QAction* cza = menu_->addAction(QStringLiteral("Cosine of Solar Zenith Angle"), this,
                                    [this] { SetZenithAngle(false); });
    cza->setCheckable(true);
    cza->setChecked(!zenithAngle_);
    menu_->addSeparator();
    AddPlotMenuEntries(
        *menu_, this,
        {[this] { CopyBitmap(); }, [this] { CopyVector(); }, [this] { Save(); }, [this] { Print(); }});
    menu_->addAction(QStringLiteral("P&rint Setup..."), this, [this] {
        QPageSetupDialog dialog(&SharedPrinter(), this);
        dialog.exec();
    });
    menu_->addAction(QStringLiteral("&Reset Zoom"), this, [this] { view_->ResetZoom(); });
    for (QAction* a : menu_->actions())
        a->setEnabled(on);
}

// The picture has the view's size, but it is never smaller than 400 by 300.
QSize RealTimeChartPage::PictureSize() const { return view_->size().expandedTo(QSize(400, 300)); }

void RealTimeChartPage::CopyBitmap() {
    if (Active())
        CopyPlotBitmap([this](QPainter& p, const QSize& s) { view_->Render(p, s); }, PictureSize());
}

void RealTimeChartPage::CopyVector() {
    if (Active())
        CopyPlotVector([this](QPainter& p, const QSize& s) { view_->Render(p, s); }, PictureSize(), title_);
}

// The proposed file is realtime.png in pictureFolder_, or in the home folder when none is set.
QString RealTimeChartPage::ProposedPicturePath() const {
    const QString folder = pictureFolder_.isEmpty() ? QDir::homePath() : pictureFolder_;
    return QDir(folder).filePath(QStringLiteral("realtime.png"));
}

void RealTimeChartPage::Save() {
    if (Active())
        SavePlotAs(
            this, [this](QPainter& p, const QSize& s) { view_->Render(p, s); }, PictureSize(),
            ProposedPicturePath(), title_);
}

// Unlike Save, this does not check Active, and it renders whatever the view currently shows.
bool RealTimeChartPage::SavePicture(const QString& path, QString* error) const {
    return SavePlot([this](QPainter& p, const QSize& s) { view_->Render(p, s); }, PictureSize(), path, title_,
                    error);
}

void RealTimeChartPage::Print() {
    if (Active())
        PrintPlot(
            this, [this](QPainter& p, const QSize& s) { view_->Render(p, s); }, PictureSize(), title_, 0.05);
}

// ------------------------------------------------------------------ data sheet

void RealTimeSheetModel::Start(const TRealTimeData* data, bool zenithAngle) {
    // The columns are Date/Time, CZA and one column per point. Each point takes the name of the
    // entry slot that maps to it. For example, with Points 4 and one entry with indices {0, 2, -1}
    // and names {Global, Diffuse}, the headings are Date/Time, CZA, Global, Point 2, Diffuse,
    // Point 4.
    beginResetModel();
    data_ = data;
    zenithAngle_ = zenithAngle;
    // data must not be null here. The row count is the buffer's record count, fixed until the next
    // Start.
    rows_ = static_cast<int>(data->Buffer().RecordCount());
    const RealTimeLayout& l = data->Layout();
    headings_ = {QStringLiteral("Date/Time"), QStringLiteral("CZA")};
    QStringList points;
    for (int j = 0; j < l.Points; ++j)
        points << QStringLiteral("Point %1").arg(j + 1); // a point without an entry (a full table)
    for (const auto& entry : l.Channels) {
        const auto names = entry.SeriesNames();
        for (size_t w = 0; w < 3; ++w) {
            const int index = entry.Index[w];
            // Indices outside 0..Points-1, and slots without a name, leave the default heading.
            if (index >= 0 && index < l.Points && w < names.size())
                points[index] = QString::fromStdString(names[w]);
        }
    }
    headings_ += points;
    endResetModel();
}

void RealTimeSheetModel::Stop() {
    beginResetModel();
    data_ = nullptr;
    rows_ = 0;
    headings_.clear();
    endResetModel();
}

void RealTimeSheetModel::SetZenithAngle(bool on) {
    zenithAngle_ = on;
    // Only the CZA column's display depends on the mode, so only column 1 is refreshed.
    if (rows_ > 0)
        emit dataChanged(index(0, 1), index(rows_ - 1, 1));
}

void RealTimeSheetModel::SlotChanged(int slot) {
    // Slots outside the rows are ignored. Otherwise the whole row of that slot is redrawn.
    if (slot >= 0 && slot < rows_)
        emit dataChanged(index(slot, 0), index(slot, columnCount() - 1));
}

int RealTimeSheetModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int RealTimeSheetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headings_.size());
}

QVariant RealTimeSheetModel::data(const QModelIndex& index, int role) const {
    if (!data_ || !index.isValid() || index.row() >= rows_)
        return {};
    if (role == Qt::TextAlignmentRole)
        return index.column() == 0 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                   : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    // Each row is a buffer slot. A slot time of 0 leaves the whole row blank, and point columns
    // read point column-2, with kMissingPoint shown as an empty cell.
    const size_t slot = static_cast<size_t>(index.row());
    const double t = data_->SlotTime(slot);
    if (t == 0)
        return {}; // never written
    switch (index.column()) {
    case 0: return QString::fromStdString(RealTimeDateText(t));
    case 1: return QString::asprintf("%8.4f", CzaDisplayValue(data_->SlotCza(slot), zenithAngle_));
    default: {
        const int16_t v = data_->SlotPoint(slot, index.column() - 2);
        return v == kMissingPoint ? QVariant() : QVariant(QString::number(v));
    }
    }
}

QVariant RealTimeSheetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Vertical)
        return section + 1;
    return section >= 0 && section < headings_.size() ? headings_[section] : QVariant();
}

RealTimeSheetPage::RealTimeSheetPage(QWidget* parent) : QWidget(parent) {
    table_ = new QTableView;
    table_->setModel(&model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    const QFontMetrics m(table_->font());
    // Fixed row heights: the view never measures the 2880 rows.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(m.height() + 6);
    table_->verticalHeader()->setMinimumWidth(m.horizontalAdvance(QStringLiteral("2880")) + 14);
    // Names of two words and more wrap onto a second line of the header row.
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter | Qt::Alignment(Qt::TextWordWrap));
    table_->horizontalHeader()->setFixedHeight(2 * m.height() + 14);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);

    menu_ = new QMenu(this);
    QAction* suspend = menu_->addAction(QStringLiteral("Suspend Auto Row Selection"));
    suspend->setCheckable(true);
    connect(suspend, &QAction::toggled, this, &RealTimeSheetPage::SetSuspendAutoRow);
    connect(menu_, &QMenu::aboutToShow, this, [this, suspend] {
        suspend->setChecked(suspend_);
        suspend->setEnabled(data_ != nullptr);
    });
    connect(table_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { menu_->exec(table_->viewport()->mapToGlobal(pos)); });
}

void RealTimeSheetPage::Start(const TRealTimeData* data) {
    data_ = data;
    // The sheet always starts in zenith-angle mode, as the chart's Start does. Widths are set
    // after model_.Start because the column count comes from the new headings.
    model_.Start(data, true);
    const QFontMetrics m(table_->font());
    table_->setColumnWidth(0, std::max(110, m.horizontalAdvance(QStringLiteral("00-00-0000 00:00:00")) + 14));
    table_->setColumnWidth(1, std::max(50, m.horizontalAdvance(QStringLiteral("000.0000")) + 14));
    // Each point column must fit the widest value, -32768, as well as a header word such as
    // "Diffuse" or "Ch 00 SHD", whichever is wider.
    const int point = std::max(m.horizontalAdvance(QStringLiteral("-32768")),
                               m.horizontalAdvance(QStringLiteral("Diffuse"))) +
                      16;
    for (int c = 2; c < model_.columnCount(); ++c)
        table_->setColumnWidth(c, std::max(point, m.horizontalAdvance(QStringLiteral("Ch 00 SHD")) + 12));
}

void RealTimeSheetPage::Stop() {
    data_ = nullptr;
    model_.Stop();
}

void RealTimeSheetPage::Stored() {
    // Nothing is done until at least one record has been stored.
    if (!data_ || data_->Stored() == 0)
        return;
    const int slot = static_cast<int>(data_->NewestSlot());
    model_.SlotChanged(slot);
    if (!suspend_)
        table_->setCurrentIndex(model_.index(slot, 0));
}

void RealTimeSheetPage::SetSuspendAutoRow(bool on) {
    suspend_ = on;
    // While suspended, selection works on single cells instead of whole rows; resuming restores
    // row selection.
    table_->setSelectionBehavior(on ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
}

} // namespace lumlog::app
