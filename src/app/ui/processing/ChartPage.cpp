/*
 * Builds a chart page that plots either raw table columns or calibrated outputs against time, with
 * the solar zenith angle or its cosine on the right axis. Refresh pulls column names and day
 * numbers from the ProcessingController, then RebuildSeries turns the checked columns and the
 * selected day (or all days) into ChartSeries whose sources read the engine's memory when the view
 * asks for points. View settings under "popRaw..." or "popCalib..." keys choose the time mode and
 * angle form, and changes to them, to the checks or to the day end in RebuildSeries. The view's
 * paint guard calls DataReady, which refreshes when the engine's table or calibrated buffer has
 * changed. Series sets map column indices to colour, width and style and are kept in a
 * SeriesSetStore.
 */
#include "app/ui/processing/ChartPage.h"

#include "app/kit/UserDialogs.h"
#include "app/kit/ChartView.h"
#include "app/kit/PlotExport.h"
#include "base/DateTime.h"
#include "engine/Solvane.h"
#include "processing/ProcessingController.h"
#include "solar/SolarPosition.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumlog::app {

namespace {

// Returned for cells that have no value, so each source yields NaN instead of a sentinel number.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Raw cells equal to the smallest int16 value are read as missing and become kNaN.
constexpr int16_t kMissing = -32768;
// Calibrated output cells holding exactly this value become kNaN; the cosine column is never
// tested against it.
constexpr double kSoftError = -999999999.0;
// Caption of every error and confirmation dialog about series sets.
const QString kSetsCaption = QStringLiteral("Series Sets");

// Hours between UTC and meridional standard time, as the day lists and grids use them.
int ZoneHours(double longitudeWest) {
    // Rounded to the nearest integer under the current rounding mode. For example, 105 degrees
    // west gives 7, and -30 gives -2.
    double z = std::nearbyint(longitudeWest / 15.0);
    // Values of 13 or more wrap to the negative side: 200 degrees west gives 13 and then -11, so
    // the result stays within -12..12 for longitudes in 0..360.
    if (z >= 13)
        z -= 24;
    return static_cast<int>(z);
}

// Maps the stored style number to a Qt pen; 1 and every unlisted number draw solid lines.
Qt::PenStyle PenStyle(int style) {
    switch (style) {
    case 2: return Qt::DashLine;
    case 3: return Qt::DotLine;
    case 4: return Qt::DashDotLine;
    default: return Qt::SolidLine;
    }
}

// Raw rows: time value of row i is t0 + i * step (+ the meridional shift).
class RawColumnSource : public ChartSource {
  public:
    // Row indices first..last are half-open. The table is held by value, and its cells are read as
    // row-major with t.columns cells per row.
    RawColumnSource(ObservationTable t, int column, double t0, double step, int64_t first, int64_t last)
        : t_(t), col_(column), t0_(t0), step_(step), first_(first), last_(last) {}
    // Hands the row range, a time accessor and a value accessor to DecimateMinMax together with
    // the visible x range and pixel width; out is filled there.
    void Points(double x0, double x1, int pixels, std::vector<ChartPoint>& out) const override {
        const int16_t* cells = t_.cells;
        const int64_t stride = t_.columns;
        const int col = col_;
        DecimateMinMax(
            first_, last_, [&](int64_t i) { return t0_ + static_cast<double>(i) * step_; },
            [&](int64_t i) {
                // Cell of row i in the chosen data column, using the table's column count as the
                // row stride.
                const int16_t v = cells[i * stride + col];
                return v == kMissing ? kNaN : static_cast<double>(v);
            },
            x0, x1, pixels, out);
    }
    // Reports the times of the first and last row. An empty range (last <= first) reports nothing,
    // so the view gets no x extent from this series.
    bool XRange(double& a, double& b) const override {
        if (last_ <= first_)
            return false;
        a = t0_ + static_cast<double>(first_) * step_;
        // last is exclusive, so the final row is last - 1. For example, first 0, last 1 gives a ==
        // b == t0.
        b = t0_ + static_cast<double>(last_ - 1) * step_;
        return true;
    }

  private:
    ObservationTable t_;
    int col_;
    double t0_, step_;
    int64_t first_, last_;
};

// Plots the per-row cosine cache built in RebuildSeries, either as the cosine itself or as the
// zenith angle in degrees.
class RawAngleSource : public ChartSource {
  public:
    // Shares ownership of the cosine vector, so it stays alive even after the page replaces
    // cosines_ for a new table.
    RawAngleSource(std::shared_ptr<std::vector<float>> cosines, bool sza, double t0, double step,
                   int64_t first, int64_t last)
        : cos_(std::move(cosines)), sza_(sza), t0_(t0), step_(step), first_(first), last_(last) {}
    void Points(double x0, double x1, int pixels, std::vector<ChartPoint>& out) const override {
        const float* c = cos_->data();
        DecimateMinMax(
            first_, last_, [&](int64_t i) { return t0_ + static_cast<double>(i) * step_; },
            [&](int64_t i) {
                const double v = c[i];
                // The cosine is clamped to [-1, 1] because acos is undefined outside that domain
                // and float values can overshoot. A cosine of 0.5 gives 60 degrees; NaN entries
                // that were never computed stay NaN.
                return sza_ ? std::acos(std::clamp(v, -1.0, 1.0)) * 180.0 / M_PI : v;
            },
            x0, x1, pixels, out);
    }
    bool XRange(double& a, double& b) const override {
        if (last_ <= first_)
            return false;
        a = t0_ + static_cast<double>(first_) * step_;
        b = t0_ + static_cast<double>(last_ - 1) * step_;
        return true;
    }

  private:
    std::shared_ptr<std::vector<float>> cos_;
    bool sza_;
    double t0_, step_;
    int64_t first_, last_;
};

// Calibrated rows: time value, cosine of the zenith angle, outputs (value index 1 is the cosine).
// Rows further apart than maxGap (days) have records missing between them: the line breaks there.
class CalibSource : public ChartSource {
  public:
    // Does not own buffer; it points into the engine's calibrated buffer. DataReady rebuilds the
    // series when the engine reports a different buffer pointer or row count.
    CalibSource(const double* buffer, int stride, int value, bool sza, double shift, int64_t first,
                int64_t last, double maxGap)
        : b_(buffer), stride_(stride), value_(value), sza_(sza), shift_(shift), first_(first), last_(last),
          maxGap_(maxGap) {}
    void Points(double x0, double x1, int pixels, std::vector<ChartPoint>& out) const override {
        const double* b = b_;
        const int64_t s = stride_;
        const int k = value_;
        DecimateMinMax(
            first_, last_, [&](int64_t i) { return b[i * s] + shift_; },
            [&](int64_t i) {
                // k is the index within a row. Index 0 is the time and is never used as a value
                // here; index 1 is the cosine; outputs start at 2.
                const double v = b[i * s + k];
                if (k == 1)
                    return sza_ ? std::acos(std::clamp(v, -1.0, 1.0)) * 180.0 / M_PI : v;
                // Only output columns are checked for the error marker; the cosine column passes
                // through as it is.
                return v == kSoftError ? kNaN : v;
            },
            x0, x1, pixels, out, maxGap_);
    }
    bool XRange(double& a, double& b) const override {
        if (last_ <= first_)
            return false;
        // The time values come from the buffer itself, shifted by the same meridional offset as
        // the points.
        a = b_[first_ * stride_] + shift_;
        b = b_[(last_ - 1) * stride_] + shift_;
        return true;
    }

  private:
    const double* b_;
    int stride_, value_;
    bool sza_;
    double shift_;
    int64_t first_, last_;
    double maxGap_;
};

} // namespace

// Packs red, green and blue into one integer. For example, (10, 20, 30) gives 10 + 5120 + 1966080
// = 1971210.
int32_t ColourValue(const QColor& c) { return c.red() + 256 * c.green() + 65536 * c.blue(); }
// Unpacks with masks and shifts; 1971210 gives back (10, 20, 30). Bits above 24 are ignored.
QColor ColourOf(int32_t v) { return QColor(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff); }

ChartPage::ChartPage(ProcessingController& c, ChartKind kind, QWidget* parent)
    : QWidget(parent), c_(c), kind_(kind) {
    // Side panel: the day list, the "All" check box, the column check list (which takes the spare
    // height) and the series-set button.
    auto* side = new QVBoxLayout;
    side->addWidget(new QLabel(QStringLiteral("Day:")));
    days_ = new QComboBox;
    days_->setMinimumContentsLength(12);
    side->addWidget(days_);
    all_ = new QCheckBox(QStringLiteral("&All "));
    side->addWidget(all_);
    side->addWidget(new QLabel(QStringLiteral("Columns:")));
    columns_ = new QListWidget;
    columns_->setMinimumWidth(170);
    side->addWidget(columns_, 1);
    setsButton_ = new QToolButton;
    setsButton_->setText(QStringLiteral("&Series Sets"));
    setsButton_->setPopupMode(QToolButton::InstantPopup);
    setsButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The menu is parented to the page because the context menu also embeds it, so it must outlive
    // the button alone.
    setsMenu_ = new QMenu(QStringLiteral("&Series Sets"), this);
    setsButton_->setMenu(setsMenu_);
    side->addWidget(setsButton_);

    view_ = new ChartView;
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(side);
    layout->addWidget(view_, 1);

    // The sets menu is rebuilt each time it is about to show, so it always lists the store's
    // current names and the current set.
    connect(setsMenu_, &QMenu::aboutToShow, this, &ChartPage::FillSetsMenu);
    connect(columns_, &QListWidget::itemChanged, this, &ChartPage::OnItemChanged);
    connect(days_, &QComboBox::currentIndexChanged, this, [this](int i) {
        // updating_ is set while FillDays refills the list, and the index is -1 while the list is
        // cleared. Both cases are ignored, so programmatic changes don't rebuild.
        if (updating_ || i < 0 || i >= static_cast<int>(dayNumbers_.size()))
            return;
        day_ = dayNumbers_[static_cast<size_t>(i)];
        RebuildSeries();
    });
    // All-days mode changes the row range and the home range, so the series are rebuilt.
    connect(all_, &QCheckBox::toggled, this, [this] {
        if (!updating_)
            RebuildSeries();
    });
    connect(view_, &ChartView::ContextMenuAt, this, &ChartPage::ShowContextMenu);
    // The view asks DataReady before painting, so it never draws from engine memory while an
    // engine operation runs.
    view_->SetPaintGuard([this] { return DataReady(); });

    AddPlotShortcuts(this, PictureCommands());
    AddPageShortcut(this, QKeySequence(Qt::CTRL | Qt::Key_T), [this] {
        // Ctrl+T flips the stored title flag; SetViewFlag then applies both the title flag and the
        // legend flag to the view.
        SetViewFlag("popRawTitle", "popCalibTitle", !c_.View().Get(ViewKey("popRawTitle", "popCalibTitle")));
    });
    AddPageShortcut(this, QKeySequence(Qt::CTRL | Qt::Key_L), [this] {
        SetViewFlag("popRawLegend", "popCalibLegend",
                    !c_.View().Get(ViewKey("popRawLegend", "popCalibLegend")));
    });
    // Ctrl+Z swaps between zenith angle and cosine by writing both keys as opposites, so Sza()
    // reads the new state.
    AddPageShortcut(this, QKeySequence(Qt::CTRL | Qt::Key_Z), [this] {
        const bool sza = !Sza();
        c_.View().Set(ViewKey("popRawGraphSZA", "popCalibGraphSZA"), sza);
        c_.View().Set(ViewKey("popRawGraphCZA", "popCalibGraphCZA"), !sza);
        RebuildSeries();
    });
    // Fills columns, days and series once, so the page is usable before any later Refresh from the
    // window.
    Refresh();
}

ChartPage::~ChartPage() = default;

std::string ChartPage::ViewKey(const char* rawKey, const char* calibKey) const {
    // Raw and calibrated pages share one settings store; this picks each page's own key for the
    // same setting.
    return kind_ == ChartKind::Raw ? rawKey : calibKey;
}

std::string ChartPage::ChartName() const {
    return kind_ == ChartKind::Raw ? "rawDataChart" : "calibDataChart";
}

// A new store object is made on each call, bound to the data directory and this chart's name.
SeriesSetStore ChartPage::Store() const { return SeriesSetStore(c_.DataDirectory(), ChartName()); }

bool ChartPage::Meridional() const {
    // Meridional time wins when its flag is set. If no time flag is set, this returns true and
    // Spreadsheet() returns false, so meridional is the default.
    return c_.View().Get(ViewKey("popRawGraphMeridionalTime", "popCalibGraphMeridionalTime")) ||
           (!c_.View().Get(ViewKey("popRawGraphTime", "popCalibGraphTime")) && !Spreadsheet());
}
bool ChartPage::Spreadsheet() const {
    // Spreadsheet time needs its own flag and no meridional flag, so with both set the page shows
    // meridional time.
    return c_.View().Get(ViewKey("popRawGraphSpreadsheetTime", "popCalibGraphSpreadsheetTime")) &&
           !c_.View().Get(ViewKey("popRawGraphMeridionalTime", "popCalibGraphMeridionalTime"));
}
// The zenith angle is shown unless the cosine flag is set, so a profile without either flag shows
// degrees.
bool ChartPage::Sza() const { return !c_.View().Get(ViewKey("popRawGraphCZA", "popCalibGraphCZA")); }

void ChartPage::SetTimeMode(int mode) {
    // Exactly one of the three time flags ends up set.
    c_.View().Set(ViewKey("popRawGraphMeridionalTime", "popCalibGraphMeridionalTime"), mode == 0);
    c_.View().Set(ViewKey("popRawGraphTime", "popCalibGraphTime"), mode == 1);
    c_.View().Set(ViewKey("popRawGraphSpreadsheetTime", "popCalibGraphSpreadsheetTime"), mode == 2);
    // Days are refilled before the rebuild because meridional and UTC days number rows
    // differently, and day_ must be valid for the new mode.
    FillDays();
    RebuildSeries();
}

void ChartPage::SetViewFlag(const char* rawKey, const char* calibKey, bool on) {
    c_.View().Set(ViewKey(rawKey, calibKey), on);
    // Both the title and the legend are reapplied from the store, whichever flag was changed.
    view_->SetTitleVisible(c_.View().Get(ViewKey("popRawTitle", "popCalibTitle")));
    view_->SetLegendVisible(c_.View().Get(ViewKey("popRawLegend", "popCalibLegend")));
}

void ChartPage::Refresh() {
    // A raw page needs only an unpacked file and an engine; a calibrated page also needs
    // calibrated data in memory.
    const bool ready =
        c_.Unpacked() && c_.Engine().Solvane() && (kind_ == ChartKind::Raw || c_.CalibratedInMemory());
    const std::vector<std::string> names =
        !ready ? std::vector<std::string>{}
               : (kind_ == ChartKind::Raw ? c_.RawChartColumns() : c_.CalibChartColumns());
    // The list is refilled only when the names differ, because FillColumns drops all checks and
    // styles.
    if (names != columnNames_)
        FillColumns(names);
    FillDays();
    if (ready && kind_ == ChartKind::Raw) {
        // The table may have been replaced (another unpack) or changed in place (angle correction).
        const TSolvane* s = c_.Engine().Solvane();
        const void* table = s->Table().cells;
        // A different table pointer or record count makes a fresh cache. Each entry starts as NaN,
        // which RebuildSeries reads as "not yet computed".
        if (table != cosinesFor_ || !cosines_ || cosines_->size() != static_cast<size_t>(s->RecordCount())) {
            cosines_ = std::make_shared<std::vector<float>>(static_cast<size_t>(s->RecordCount()),
                                                            std::numeric_limits<float>::quiet_NaN());
            // Remembers which table the cache belongs to; it is compared by address only.
            cosinesFor_ = table;
        }
    }
    // Title and legend visibility are reapplied because the options may have changed with the
    // controller's state.
    view_->SetTitleVisible(c_.View().Get(ViewKey("popRawTitle", "popCalibTitle")));
    view_->SetLegendVisible(c_.View().Get(ViewKey("popRawLegend", "popCalibLegend")));
    RebuildSeries();
}

void ChartPage::FillColumns(const std::vector<std::string>& names) {
    // Set while the items are created and checked, so itemChanged does not reach OnItemChanged for
    // each item.
    updating_ = true;
    columnNames_ = names;
    checked_.clear();
    // Palette colours restart from the first entry for each new column list.
    paletteNext_ = 0;
    columns_->clear();
    for (const auto& n : names) {
        auto* item = new QListWidgetItem(QString::fromStdString(n), columns_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
    }
    updating_ = false;
    // With no columns there is nothing to restore, and the store is not read.
    if (names.empty())
        return;
    // The first filling shows the active series set; a later one (new columns after the angle
    // correction) starts without series, as the old set's columns meant other data.
    try {
        currentSet_ = Store().LastSeries();
        currentSetStyles_ = Store().Load(currentSet_);
    } catch (const std::exception&) {
        currentSet_ = "Default";
        currentSetStyles_.clear();
    }
    if (!filledOnce_) {
        filledOnce_ = true;
        updating_ = true;
        // Stored columns outside the list are skipped. A later Save keeps only the columns that
        // were checked here.
        for (const auto& [column, st] : currentSetStyles_)
            if (column >= 0 && column < columns_->count()) {
                checked_[column] = StyleFor(column, st);
                columns_->item(column)->setCheckState(Qt::Checked);
            }
        updating_ = false;
    }
}

void ChartPage::FillDays() {
    // Day numbers depend on meridional mode, and their text depends on spreadsheet mode, so both
    // are part of the cache test.
    const bool meridional = Meridional(), spreadsheet = Spreadsheet();
    auto numbers = c_.DayNumbers(meridional);
    // Nothing changes when the numbers, both modes and the item count match, so the user's
    // selection is kept.
    if (numbers == dayNumbers_ && meridional == dayModeMeridional_ && spreadsheet == dayModeSpreadsheet_ &&
        days_->count() == static_cast<int>(numbers.size()))
        return;
    updating_ = true;
    dayNumbers_ = std::move(numbers);
    dayModeMeridional_ = meridional;
    dayModeSpreadsheet_ = spreadsheet;
    days_->clear();
    // Falls back to the first day when the previous day_ is not in the new list. For example, day_
    // present at index 3 keeps index 3 selected.
    int selected = 0;
    for (size_t i = 0; i < dayNumbers_.size(); ++i) {
        const int32_t d = dayNumbers_[i];
        // Spreadsheet mode shows the plain day number; the other modes show the trimmed date text.
        days_->addItem(spreadsheet ? QString::number(d) : QString::fromStdString(DateText(d)).trimmed());
        if (d == day_)
            selected = static_cast<int>(i);
    }
    // With an empty list, day_ keeps its old value and the combo box stays empty.
    if (!dayNumbers_.empty()) {
        days_->setCurrentIndex(selected);
        day_ = dayNumbers_[static_cast<size_t>(selected)];
    }
    updating_ = false;
}

// Changing the index fires currentIndexChanged, so the selection updates day_ and rebuilds the
// chart.
void ChartPage::SelectDay(int index) { days_->setCurrentIndex(index); }

void ChartPage::SetColumnChecked(int column, bool on) {
    // Out-of-range columns are ignored. Setting the state fires itemChanged, which goes through
    // OnItemChanged.
    if (column >= 0 && column < columns_->count())
        columns_->item(column)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

ChartPage::Style ChartPage::StyleFor(int column, const SeriesStyle& stored) {
    // The solar angle is always grey and takes no palette colour.
    if (column == 0)
        return {QColor(128, 128, 128), stored.Width, stored.Style};
    // A non-negative stored colour is unpacked with ColourOf; a negative one takes the next
    // palette colour.
    if (stored.Color >= 0)
        return {ColourOf(stored.Color), stored.Width, stored.Style};
    // The palette counter advances only here, cycling through 13 entries. A column that takes a
    // palette colour keeps it until it is unchecked or the list is refilled.
    return {ChartPalette()[static_cast<size_t>(paletteNext_++ % 13)], stored.Width, stored.Style};
}

void ChartPage::OnItemChanged(QListWidgetItem* item) {
    if (updating_)
        return;
    // The item's row is its column index, so 0 is the angle column.
    const int column = columns_->row(item);
    if (item->checkState() == Qt::Checked) {
        // A column that already has a style keeps it; otherwise it takes the current set's stored
        // style, or a default SeriesStyle for columns not in the set.
        if (!checked_.count(column)) {
            auto it = currentSetStyles_.find(column);
            checked_[column] =
                it != currentSetStyles_.end() ? StyleFor(column, it->second) : StyleFor(column, {});
        }
    } else {
        // Unchecking drops the style, so checking the column again may give it a new palette
        // colour.
        checked_.erase(column);
    }
    RebuildSeries();
}

QString ChartPage::TitleText() const {
    QString t = kind_ == ChartKind::Raw ? QStringLiteral("Raw Data") : QStringLiteral("Calibrated Data");
    if (!c_.BaseName().empty())
        t += QStringLiteral(" - ") + QDir(QString::fromStdString(c_.BaseName())).dirName();
    if (all_->isChecked())
        t += QStringLiteral(" - All Days");
    else if (!dayNumbers_.empty())
        t += QStringLiteral(" - ") + QString::fromStdString(DateText(day_)).trimmed();
    return t;
}

bool ChartPage::DataReady() {
    // Either the engine or the controller is busy, so neither rendering nor a refresh may read
    // engine memory now.
    if (TSolvane::Busy() || c_.Busy())
        return false;
    const TSolvane* s = c_.Engine().Solvane();
    // Compares the engine's current table and buffer addresses and counts with those recorded by
    // the last RebuildSeries. Any difference means the sources may point at replaced memory, so
    // everything is refreshed.
    if (s && (s->Table().cells != seriesTable_ || s->RecordCount() != seriesRows_ ||
              s->CalibBuffer() != seriesCalib_ || s->OutputRows() != seriesCalibRows_))
        Refresh();
    // Returns true even without an engine; the series are then simply empty.
    return true;
}

void ChartPage::RebuildSeries() {
    const bool meridional = Meridional(), sza = Sza();
    const QString xTitle = meridional      ? QStringLiteral("Meridional Date/Time [yyyy-mm-dd hh:mm:ss]")
                           : Spreadsheet() ? QStringLiteral("UTC Spreadsheet Date/Time [yyyy-mm-dd hh:mm:ss]")
                                           : QStringLiteral("UTC Date/Time [yyyy-mm-dd hh:mm:ss]");
    const QString rightTitle =
        sza ? QStringLiteral("Solar Zenith Angle [deg]") : QStringLiteral("Cosine of Solar Zenith Angle");
    QString leftTitle = kind_ == ChartKind::Raw ? QStringLiteral("ADC Counts [mV]") : QString();

    std::vector<ChartSeries> series;
    TSolvane* s = c_.Engine().Solvane();
    // These snapshots are what DataReady compares against, so they are taken even when nothing is
    // drawn.
    seriesTable_ = s ? s->Table().cells : nullptr;
    seriesRows_ = s ? s->RecordCount() : -1;
    seriesCalib_ = s ? s->CalibBuffer() : nullptr;
    seriesCalibRows_ = s ? s->OutputRows() : -1;
    const bool ready =
        s && c_.Unpacked() && (kind_ == ChartKind::Raw || c_.CalibratedInMemory()) && !columnNames_.empty();
    // By default the home range is the selected day, in day units.
    double homeFrom = day_, homeTo = day_ + 1.0;
    if (ready) {
        const DataHeader& h = s->Header();
        const int zone = ZoneHours(h.Longitude);
        // Meridional time is UTC minus the zone. For example, zone 7 shifts every time by -7/24 of
        // a day and by -25200 seconds in the row search.
        const double shift = meridional ? -zone / 24.0 : 0.0;
        const int64_t shiftSeconds = meridional ? -static_cast<int64_t>(zone) * 3600 : 0;
        if (kind_ == ChartKind::Raw) {
            const ObservationTable t = s->Table();
            // A record interval below 1 is treated as 1 second, which keeps the division in rowAt
            // and the step positive.
            const int64_t ri = std::max<int32_t>(1, h.RecordInterval);
            const double t0 = TimeValue(h.FirstDay, h.FirstSecond) + shift;
            const double step = static_cast<double>(ri) / 86400.0;
            // A table without cells gives an empty row range.
            int64_t first = 0, last = t.cells ? t.rows : 0;
            if (!all_->isChecked()) {
                // Rows whose (shifted) time lies in the selected day.
                auto rowAt = [&](int64_t day) {
                    // Seconds from the first record to the start of the given day in the shifted
                    // time. Subtracting shiftSeconds moves a meridional day start later by the
                    // zone when the zone is positive.
                    const int64_t sec = (day - h.FirstDay) * 86400 - h.FirstSecond - shiftSeconds;
                    // Rounds up to the first row at or after that second. For example, FirstDay
                    // 100, FirstSecond 3600 and interval 60: day 100 gives 0 and day 101 gives
                    // (82800 + 59) / 60 = 1380, so rows 0..1379 belong to day 100.
                    const int64_t r = sec <= 0 ? 0 : (sec + ri - 1) / ri;
                    return std::clamp<int64_t>(r, 0, last);
                };
                first = rowAt(day_);
                last = rowAt(day_ + 1);
            } else if (last > 0) {
                // All-days mode homes to the span from the first to the last row.
                homeFrom = t0;
                homeTo = t0 + static_cast<double>(last - 1) * step;
            }
            for (const auto& [column, st] : checked_) {
                ChartSeries cs;
                cs.Title = QString::fromStdString(columnNames_[static_cast<size_t>(column)]);
                cs.Width = st.Width;
                cs.Style = PenStyle(st.Style);
                if (column == 0) {
                    // Cosines of the rows shown, computed once per row.
                    auto& cos = *cosines_;
                    // Longitude from the header is negated into lonEast before it is passed to
                    // SolarPosition.
                    const double lat = h.Latitude * M_PI / 180.0, lonEast = -h.Longitude * M_PI / 180.0;
                    // Only NaN entries are computed, so rows seen before are reused across
                    // rebuilds. The bound on cos.size() guards against a cache shorter than the
                    // row range.
                    for (int64_t r = first; r < last && r < static_cast<int64_t>(cos.size()); ++r)
                        if (std::isnan(cos[static_cast<size_t>(r)])) {
                            int32_t day = h.FirstDay, sec = h.FirstSecond;
                            // The angle uses the unshifted UTC time of the row; the meridional
                            // shift applies only to the x values in t0. For example, FirstSecond
                            // 3600 and row 1440 at interval 60 give total 90000, so day FirstDay +
                            // 1 and second 3600.
                            const int64_t total = h.FirstSecond + r * ri;
                            day = h.FirstDay + static_cast<int32_t>(total / 86400);
                            sec = static_cast<int32_t>(total % 86400);
                            // The sine of the solar elevation is stored as the cosine of the
                            // zenith angle.
                            cos[static_cast<size_t>(r)] = static_cast<float>(
                                std::sin(SolarPosition(day, sec / 3600.0, lat, lonEast).elevation));
                        }
                    cs.Colour = QColor(128, 128, 128);
                    cs.RightAxis = true;
                    cs.Source = std::make_shared<RawAngleSource>(
                        cosines_, sza, t0, step, first,
                        std::min<int64_t>(last, static_cast<int64_t>(cos.size())));
                } else {
                    int col = column - 1; // "Column " + n before the angle correction
                    // After angle correction, the list entries no longer match table columns one
                    // to one; ColumnMap gives each entry's data column, or -1 when the entry has
                    // none in the map.
                    if (c_.AngleCorrected()) {
                        const auto& map = c_.ColumnMap();
                        col = column - 1 < static_cast<int>(map.size())
                                  ? map[static_cast<size_t>(column - 1)].DataColumn
                                  : -1;
                    }
                    if (col < 0 || col >= t.columns)
                        continue; // an entry without a data column has nothing to draw
                    cs.Colour = st.Colour;
                    cs.Source = std::make_shared<RawColumnSource>(t, col, t0, step, first, last);
                }
                series.push_back(std::move(cs));
            }
        } else {
            const int outputs = c_.Engine().OutputColumnCount();
            // Each calibrated row holds the time, the cosine and then one double per output.
            const int stride = outputs + 2;
            const double* b = s->CalibBuffer();
            const int64_t rows = b ? s->OutputRows() : 0;
            int64_t first = 0, last = rows;
            auto xAt = [&](int64_t i) { return b[i * stride] + shift; };
            if (!all_->isChecked()) {
                // A binary search for the first row whose shifted time is not earlier than v minus
                // half a second; it relies on ascending times. For example, for day 100 a row 0.35
                // s before midnight still counts as day 100.
                auto bound = [&](double v) {
                    int64_t lo = 0, hi = rows;
                    while (lo < hi) {
                        const int64_t mid = lo + (hi - lo) / 2;
                        if (xAt(mid) < v - 0.5 / 86400.0)
                            lo = mid + 1;
                        else
                            hi = mid;
                    }
                    return lo;
                };
                first = bound(day_);
                // last is the first row of the next day, so the range is half-open like the raw
                // one.
                last = bound(day_ + 1.0);
            } else if (rows > 0) {
                homeFrom = xAt(0);
                homeTo = xAt(rows - 1);
            }
            // Half a record interval of slack over the interval between consecutive records.
            const double maxGap = 1.5 * std::max<int32_t>(1, s->Header().RecordInterval) / 86400.0;
            QStringList units;
            for (const auto& [column, st] : checked_) {
                // Columns beyond the output count would read past the row; column c uses index c +
                // 1, which must stay below outputs + 2.
                if (column > outputs)
                    continue;
                ChartSeries cs;
                cs.Title = QString::fromStdString(columnNames_[static_cast<size_t>(column)]);
                cs.Width = st.Width;
                cs.Style = PenStyle(st.Style);
                cs.RightAxis = column == 0;
                cs.Colour = column == 0 ? QColor(128, 128, 128) : st.Colour;
                // Column 0 reads the cosine at index 1; output column c reads index c + 1, past
                // the time and the cosine.
                cs.Source = std::make_shared<CalibSource>(b, stride, column == 0 ? 1 : column + 1, sza, shift,
                                                          first, last, maxGap);
                if (column > 0) {
                    // Distinct trimmed units of the checked outputs, in order of first appearance.
                    const QString unit =
                        QString::fromStdString(c_.Engine().OutputColumnUnit(column - 1)).trimmed();
                    if (!units.contains(unit))
                        units << unit;
                }
                series.push_back(std::move(cs));
            }
            // One shared unit names the left axis, for example "[W/m2]". Mixed or no units give a
            // generic title.
            leftTitle = units.size() == 1 ? QStringLiteral("[") + units.front() + QStringLiteral("]")
                                          : QStringLiteral("Calibrated Values");
        }
    }
    // A single row, an empty range or NaN times would give no span; an hour's width keeps the home
    // range usable.
    if (!(homeTo > homeFrom))
        homeTo = homeFrom + 1.0 / 24;
    // The series are handed over whole, so removed columns vanish from the view in the same step.
    view_->SetSeries(std::move(series));
    view_->SetAxisTitles(xTitle, leftTitle, rightTitle);
    view_->SetTitle(TitleText());
    view_->SetHome(homeFrom, homeTo);
}

// Exports are at least 400 by 300 pixels, even when the page is smaller or hidden.
QSize ChartPage::PictureSize() const { return view_->size().expandedTo(QSize(400, 300)); }

void ChartPage::CopyBitmap() {
    // DataReady first makes sure the engine is idle and the series match its current memory before
    // rendering.
    if (!DataReady())
        return;
    CopyPlotBitmap([this](QPainter& p, const QSize& s) { view_->Render(p, s); }, PictureSize());
}

void ChartPage::CopyVector() {
    if (!DataReady())
        return;
    CopyPlotVector([this](QPainter& p, const QSize& s) { view_->Render(p, s); }, PictureSize(), TitleText());
}

void ChartPage::Save() {
    if (!DataReady())
        return;
    // The default file name is the data directory joined to the base name, with a suffix for the
    // chart kind.
    const QString proposed =
        QString::fromStdString(c_.DataDirectory() + c_.BaseName()) +
        (kind_ == ChartKind::Raw ? QStringLiteral("-raw.png") : QStringLiteral("-calib.png"));
    SavePlotAs(
        this, [this](QPainter& p, const QSize& s) { view_->Render(p, s); }, PictureSize(), proposed,
        TitleText());
}

void ChartPage::Print() {
    if (!DataReady())
        return;
    PrintPlot(
        this, [this](QPainter& p, const QSize& s) { view_->Render(p, s); }, PictureSize(), TitleText());
}

PlotCommands ChartPage::PictureCommands() {
    return {[this] { CopyBitmap(); }, [this] { CopyVector(); }, [this] { Save(); }, [this] { Print(); }};
}

void ChartPage::ShowContextMenu(const QPoint& globalPos) {
    QMenu menu(this);
    // Adds a checkable action that shows the current state and runs the slot when triggered.
    auto check = [&](const QString& text, bool on, auto slot, const QKeySequence& keys = {}) {
        QAction* a = menu.addAction(text);
        a->setCheckable(true);
        a->setChecked(on);
        a->setShortcut(keys);
        connect(a, &QAction::triggered, this, slot);
    };
    AddChartToggleEntries(menu, this,
                          {c_.View().Get(ViewKey("popRawTitle", "popCalibTitle")),
                           c_.View().Get(ViewKey("popRawLegend", "popCalibLegend")),
                           [this](bool on) { SetViewFlag("popRawTitle", "popCalibTitle", on); },
                           [this](bool on) { SetViewFlag("popRawLegend", "popCalibLegend", on); }});
    menu.addSeparator();
    // All three time entries read the same flags, so exactly one of them shows as checked.
    check(QStringLiteral("&Meridional Time"), Meridional(), [this] { SetTimeMode(0); });
    check(QStringLiteral("&UTC Time"), !Meridional() && !Spreadsheet(), [this] { SetTimeMode(1); });
    check(QStringLiteral("S&preadsheet Time"), Spreadsheet(), [this] { SetTimeMode(2); });
    menu.addSeparator();
    // Writes both angle keys as opposites, like Ctrl+Z, then rebuilds so the right axis and the
    // angle series change together.
    auto angle = [this](bool sza) {
        c_.View().Set(ViewKey("popRawGraphSZA", "popCalibGraphSZA"), sza);
        c_.View().Set(ViewKey("popRawGraphCZA", "popCalibGraphCZA"), !sza);
        RebuildSeries();
    };
    check(QStringLiteral("Solar &Zenith Angle"), Sza(), [angle] { angle(true); });
    check(QStringLiteral("&Cosine of Solar Zenith Angle"), !Sza(), [angle] { angle(false); });
    menu.addSeparator();
    AddPlotMenuEntries(menu, this, PictureCommands());
    menu.addAction(QStringLiteral("&Reset Zoom"), this, [this] { view_->ResetZoom(); });
    menu.addSeparator();
    // The sets submenu is the same menu as the button's; its aboutToShow refill runs here too.
    menu.addMenu(setsMenu_);
    menu.exec(globalPos);
}

void ChartPage::FillSetsMenu() {
    setsMenu_->clear();
    std::vector<std::string> names;
    try {
        // A failed read shows the error; the menu then offers only the save and delete entries for
        // the current set.
        names = Store().Names();
    } catch (const std::exception& e) {
        Dialogs().Error(this, kSetsCaption, QString::fromStdString(e.what()));
    }
    for (const auto& n : names) {
        QAction* a = setsMenu_->addAction(QString::fromStdString(n));
        a->setCheckable(true);
        a->setChecked(n == currentSet_);
        // The name is captured by value, since names ends when this function returns.
        connect(a, &QAction::triggered, this, [this, n] { LoadSet(QString::fromStdString(n)); });
    }
    if (!names.empty())
        setsMenu_->addSeparator();
    const QString name = QString::fromStdString(currentSet_);
    // The Save and Delete entries name the current set as it was when the menu was built.
    setsMenu_->addAction(QStringLiteral("&Save '") + name + QStringLiteral("'"), this,
                         [this, name] { SaveSet(name); });
    setsMenu_->addAction(QStringLiteral("Save &As..."), this, [this] { SaveSetAs(); });
    setsMenu_->addAction(QStringLiteral("&Delete '") + name + QStringLiteral("'"), this,
                         [this] { DeleteSet(); });
}

void ChartPage::LoadSet(const QString& name) {
    try {
        // The set is loaded before any state changes, so a failed load leaves the current checks
        // and set as they were.
        currentSetStyles_ = Store().Load(name.toStdString());
        currentSet_ = name.toStdString();
        Store().SetLastSeries(currentSet_);
    } catch (const std::exception& e) {
        Dialogs().Error(this, kSetsCaption, QString::fromStdString(e.what()));
        return;
    }
    updating_ = true;
    checked_.clear();
    // Palette colours restart, so columns without a stored colour get the first palette entries
    // again.
    paletteNext_ = 0;
    for (int i = 0; i < columns_->count(); ++i)
        columns_->item(i)->setCheckState(Qt::Unchecked);
    for (const auto& [column, st] : currentSetStyles_)
        if (column >= 0 && column < columns_->count()) {
            checked_[column] = StyleFor(column, st);
            columns_->item(column)->setCheckState(Qt::Checked);
        }
    updating_ = false;
    RebuildSeries();
}

void ChartPage::SaveSet(const QString& name) {
    SeriesSet set;
    // Palette colours are saved as fixed values, so a loaded set shows the same colours.
    for (const auto& [column, st] : checked_)
        set[column] = SeriesStyle{ColourValue(st.Colour), st.Width, st.Style};
    try {
        // The current set changes only after both store writes succeed.
        Store().Save(name.toStdString(), set);
        Store().SetLastSeries(name.toStdString());
        currentSet_ = name.toStdString();
        currentSetStyles_ = set;
    } catch (const std::exception& e) {
        Dialogs().Error(this, kSetsCaption, QString::fromStdString(e.what()));
    }
}

void ChartPage::SaveSetAs() {
    // The dialog starts with the current set's name.
    QString name = QString::fromStdString(currentSet_);
    if (!Dialogs().InputText(this, QStringLiteral("Save Series Set As"),
                             QStringLiteral("Enter Series Set Name:"), &name))
        return;
    name = name.trimmed();
    // The name becomes part of an INI section name.
    if (name.isEmpty() || name.contains(QLatin1Char('[')) || name.contains(QLatin1Char(']'))) {
        Dialogs().Error(this, QStringLiteral("Save Series Set As"),
                        QStringLiteral("A Series Set name must not be empty or contain '[' or ']'."));
        return;
    }
    SaveSet(name);
}

void ChartPage::DeleteSet() {
    const QString name = QString::fromStdString(currentSet_);
    if (!Dialogs().YesNo(this, kSetsCaption,
                         QStringLiteral("Are you sure you want to DELETE this Series Set '") + name +
                             QStringLiteral("'?")))
        return;
    try {
        // The set is removed from the store, but the checked columns and their styles on the page
        // stay as they are.
        Store().Remove(currentSet_);
        currentSet_ = "Default";
        currentSetStyles_.clear();
        Store().SetLastSeries(currentSet_);
    } catch (const std::exception& e) {
        Dialogs().Error(this, kSetsCaption, QString::fromStdString(e.what()));
    }
}

} // namespace lumlog::app
