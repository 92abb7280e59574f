/*
 * Implements the site's property window: a settings page for latitude and longitude in a chosen
 * angle unit, time zone, altitude with its unit, and daylight hours; a local-noon page; a contact
 * page; and notes. The local-noon page lists the report years found for the site and shows the
 * chosen report's text, its generator log and a year calendar. The calendar is
 * LocalNoonCalendarView with its table model and cell delegate, and it is filled from the parsed
 * report. Reports are generated by the engine on a worker thread while a local event loop relays
 * its log lines, and closing waits until generation ends. Fill, Collect, Faults, Store and Revert
 * move values between the controls and the site, and angles keep their exact stored value until
 * their text is edited.
 */
#include "app/ui/site/SiteWindow.h"

#include "app/kit/FailureBox.h"
#include "app/kit/OpenOnce.h"
#include "app/kit/AppText.h"
#include "app/kit/GuiThreadSink.h"
#include "app/kit/UserDialogs.h"
#include "app/kit/ContactPage.h"
#include "app/kit/AngleEditor.h"
#include "engine/Solvane.h"
#include "model/EditorRules.h"
#include "model/ObjectKeys.h"
#include "model/LocalNoonReports.h"
#include "model/Network.h"
#include "model/ValueRanges.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFile>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLocale>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTextCharFormat>
#include <QAbstractTableModel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace lumlog::app {

namespace {

// Shown when the engine returns status 0; the run's lines stay in the output tab.
const char* const kGenerationFailed =
    "Error occurred while generating Local Noon Table.  For detail review log.";
// Shown by Store once the stored longitude differs from the one last filled or stored.
const char* const kLongitudeWarning =
    "Due to the Longitude change, the Local Noon Reports are invalid for this Site.\r\n\r\n"
    "You must delete all Local Noon Reports for this Site.  Deleting the current year's Local Noon "
    "Report will cause it to be automatically recreated with the new Longitude setting.";

// The label has no parent; the layout it is added to takes it over.
QLabel* Note(const QString& text) {
    auto* l = new QLabel(text);
    l->setEnabled(false); // the greyed hint beside a field
    return l;
}

// An unreadable or missing file yields an empty string, so a missing report or log shows as blank.
// Text is decoded as local 8-bit, the same encoding GenerateReport uses when it writes the log.
QString ReadText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(f.readAll());
}

// The generator's lines, appended to the log view as they arrive (the view may go with its window).
class LogViewSink : public NotificationSink {
  public:
    explicit LogViewSink(QPlainTextEdit* view) : view_(view) {}
    // The QPointer turns null if the view is destroyed, so lines arriving afterwards are dropped.
    void LogLine(const std::string& text) override {
        if (view_)
            view_->appendPlainText(Q(text));
    }

  private:
    QPointer<QPlainTextEdit> view_;
};

} // namespace

// --- the calendar --------------------------------------------------------------------------------

namespace {
// Sunday first, as the report's calendar always had it.
const char* const kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
} // namespace

// The cells of the year: column 0 the month's name on its first week row, columns 1-7 the days.
class LocalNoonCalendarView::Model : public QAbstractTableModel {
  public:
    // Holds a reference to its view and asks it for every date and entry text. Within each block
    // of kRowsPerMonth rows, the first row is a thin separator and the remaining rows are weeks.
    explicit Model(const LocalNoonCalendarView& view) : view_(view) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kRows; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kColumns; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        if (index.column() == 0) {
            // With R = kRowsPerMonth, the name sits on row R*m + 1 for month m+1: row 1 shows
            // January and row R+1 shows February.
            if (role == Qt::DisplayRole && index.row() % kRowsPerMonth == 1)
                return QLocale::c().monthName(index.row() / kRowsPerMonth + 1, QLocale::ShortFormat);
            return {};
        }
        // Day cells outside the month have no date and so show no data.
        const QDate date = view_.DateAt(index.row(), index.column());
        if (!date.isValid())
            return {};
        if (role == Qt::DisplayRole)
            return view_.EntryText(date);
        // The delegate reads the cell's date through UserRole.
        if (role == Qt::UserRole)
            return date;
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
            return {};
        return section == 0 ? QStringLiteral("Month") : QString::fromLatin1(kWeekdays[section - 1]);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        // Only real days are selectable, so keyboard or mouse selection cannot rest on a blank
        // cell.
        return view_.DateAt(index.row(), index.column()).isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                                                   : Qt::ItemIsEnabled;
    }
    // Needed after a year change, because every cell's date depends on the view's year.
    void Reset() {
        beginResetModel();
        endResetModel();
    }

  private:
    const LocalNoonCalendarView& view_;
};

// A day cell: its day number in a small grey box at the top left, the entry's text centred at the
// bottom; the selected day bold with a focus frame.
class LocalNoonCellDelegate : public QStyledItemDelegate {
  public:
    explicit LocalNoonCellDelegate(LocalNoonCalendarView* view) : QStyledItemDelegate(view), view_(view) {}
    // The selection is drawn from the view's selectedDate, not from Qt's selection state.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QRect rect = option.rect;
        const QPalette& pal = view_->palette();
        painter->save();
        // Month column: the bold month name at the top left on the window background.
        if (index.column() == 0) {
            painter->fillRect(rect, pal.color(QPalette::Window));
            QFont bold = view_->font();
            bold.setBold(true);
            painter->setFont(bold);
            painter->setPen(pal.color(QPalette::WindowText));
            painter->drawText(rect.adjusted(4, 2, -2, -2), Qt::AlignLeft | Qt::AlignTop,
                              index.data().toString());
            painter->restore();
            return;
        }
        const QDate date = index.data(Qt::UserRole).toDate();
        // Cells without a date: separator rows take the darker Mid colour, and padding days before
        // the 1st or after the month's end take the window colour.
        if (!date.isValid()) {
            painter->fillRect(rect, index.row() % LocalNoonCalendarView::kRowsPerMonth == 0
                                        ? pal.color(QPalette::Mid)
                                        : pal.color(QPalette::Window));
            painter->restore();
            return;
        }
        const QString text = index.data().toString();
        const bool selected = date == view_->selectedDate();
        // Days with an entry are filled light blue, and empty days use the base colour.
        painter->fillRect(rect, text.isEmpty() ? pal.color(QPalette::Base) : QColor(232, 240, 252));
        QFont small = view_->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        painter->setFont(small);
        const QFontMetrics sm(small);
        // The day-number box is sized to fit two digits plus padding, so day 1 and day 31 get the
        // same box.
        const QRect box(rect.left() + 2, rect.top() + 2, sm.horizontalAdvance("00") + 6, sm.height() + 2);
        painter->fillRect(box, QColor(216, 216, 216));
        painter->setPen(pal.color(QPalette::Text));
        painter->drawText(box, Qt::AlignCenter, QString::number(date.day()));
        if (!text.isEmpty()) {
            QFont f = view_->font();
            f.setBold(selected);
            painter->setFont(f);
            painter->drawText(rect.adjusted(2, 0, -2, -3), Qt::AlignHCenter | Qt::AlignBottom, text);
        }
        if (selected) {
            QPen pen(pal.color(QPalette::Highlight));
            pen.setWidth(2);
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(rect.adjusted(1, 1, -2, -2));
        }
        painter->restore();
    }

  private:
    LocalNoonCalendarView* view_;
};

LocalNoonCalendarView::LocalNoonCalendarView(QWidget* parent) : QTableView(parent) {
    setObjectName("calendar");
    // The view starts at the current year until ShowYear or setSelectedDate changes it.
    year_ = QDate::currentDate().year();
    model_ = new Model(*this);
    model_->setParent(this);
    setModel(model_);
    setItemDelegate(new LocalNoonCellDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    verticalHeader()->hide();
    const QFontMetrics m(font());
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    // Week rows hold two text lines, the day box and the entry, and separator rows are 4 px high.
    const int week = 2 * m.height() + 10;
    for (int r = 0; r < kRows; ++r)
        setRowHeight(r, r % kRowsPerMonth == 0 ? 4 : week);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setColumnWidth(0, m.horizontalAdvance("Month") + 20);
    // Day columns start wide enough for an "00:00:00" entry, then stretch to share any extra
    // width.
    const int day = m.horizontalAdvance("00:00:00") + 16;
    for (int c = 1; c < kColumns; ++c) {
        setColumnWidth(c, day);
        horizontalHeader()->setSectionResizeMode(c, QHeaderView::Stretch); // the days share the width
    }
    // Minimum size: the month column, seven days and a scrollbar across; the header and six week
    // rows down.
    setMinimumSize(columnWidth(0) + 7 * day + verticalScrollBar()->sizeHint().width() + 4,
                   horizontalHeader()->sizeHint().height() + 6 * week + 8);
    // Keeps selected_ in step with keyboard and mouse moves. Blank cells and repeats of the same
    // date are ignored, so the selection only moves between real days.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& at) {
        const QDate date = DateAt(at.row(), at.column());
        if (date.isValid() && date != selected_) {
            selected_ = date;
            viewport()->update();
        }
    });
}

// Inverse of IndexOf. For a month whose 1st is a Wednesday, Qt's dayOfWeek is 3, so lead is 3. On
// week row 1, column 4 (Wednesday) gives 0+3-3+1 = 1, the 1st. Column 1 (Sunday) gives -2, which
// is no date. Rows and columns out of range, and separator rows, also give no date.
QDate LocalNoonCalendarView::DateAt(int row, int column) const {
    if (row < 0 || row >= kRows || column < 1 || column >= kColumns || row % kRowsPerMonth == 0)
        return {};
    const QDate first(year_, row / kRowsPerMonth + 1, 1);
    const int lead = first.dayOfWeek() % 7; // days of the first week before the 1st (Sunday first)
    const int day = (row % kRowsPerMonth - 1) * 7 + (column - 1) - lead + 1;
    return day >= 1 && day <= first.daysInMonth() ? first.addDays(day - 1) : QDate();
}

// Answers only for the shown year, so callers must call ShowYear first. Worked example, same
// month: day 10 gives cell 3+9 = 12, which is week row 1+12/7 = 2 and column 1+12%7 = 6, Friday.
QModelIndex LocalNoonCalendarView::IndexOf(const QDate& date) const {
    if (!date.isValid() || date.year() != year_)
        return {};
    const int lead = QDate(year_, date.month(), 1).dayOfWeek() % 7;
    const int cell = lead + date.day() - 1;
    return model_->index((date.month() - 1) * kRowsPerMonth + 1 + cell / 7, 1 + cell % 7);
}

void LocalNoonCalendarView::ShowYear(int year) {
    // An unchanged year keeps the model, current index and scroll position as they are.
    if (year == year_)
        return;
    year_ = year;
    model_->Reset();
}

// Only repaints: the cells read their text through EntryText when painted.
void LocalNoonCalendarView::SetEntries(std::map<QDate, QString> entries) {
    entries_ = std::move(entries);
    viewport()->update();
}

QString LocalNoonCalendarView::EntryText(const QDate& date) const {
    auto at = entries_.find(date);
    return at == entries_.end() ? QString() : at->second;
}

void LocalNoonCalendarView::setSelectedDate(const QDate& date) {
    // Invalid dates are ignored. The year is switched first because IndexOf only answers for the
    // shown year.
    if (!date.isValid())
        return;
    ShowYear(date.year());
    selected_ = date;
    const QModelIndex at = IndexOf(date);
    // selected_ is set first, so the currentChanged handler sees no change and does not repaint
    // twice.
    setCurrentIndex(at);
    scrollTo(at);
    viewport()->update();
}

// Scrolls the month's first week row to the top. A month outside 1-12 only switches the year.
void LocalNoonCalendarView::setCurrentPage(int year, int month) {
    ShowYear(year);
    if (month >= 1 && month <= 12)
        scrollTo(model_->index((month - 1) * kRowsPerMonth + 1, 0), QAbstractItemView::PositionAtTop);
}

// --- the window ----------------------------------------------------------------------------------

SiteWindow* SiteWindow::Open(KSite& site, QWidget* parent) { return OpenOnce<SiteWindow>(site, parent); }

SiteWindow::SiteWindow(KSite& site, QWidget* parent, const HostFacts& host)
    : PropertyWindow(site, "Site " + Q(site.DisplayName()), false, parent), site_(site),
      hostOffsetMinutes_(host.utcOffsetMinutes) {
    setObjectName("SiteWindow");
    // While this scope lives, Loading() is true, so AltitudeUnitChosen does not rewrite the site
    // as the controls are filled.
    LoadingScope loading(*this);
    EditOrShowFailure(this, site_);
    QWidget* settings = BuildSettingsPage();
    Pages()->addTab(settings, "&Site Settings");
    Pages()->addTab(BuildNoonPage(), "&Local Noon");
    contact_ = new ContactPage(true);
    Pages()->addTab(contact_, "Contact &Information");
    // The local-noon page only browses and creates files: its controls are no edits of the site.
    WatchEdits(settings);
    WatchEdits(contact_);
    AddNotesPage(site_.Directory());
    SetFieldOfKey("LatLonUnit", unit_);
    SetFieldOfKey("Latitude", latitude_->DegreesEdit());
    SetFieldOfKey("Longitude", longitude_->DegreesEdit());
    SetFieldOfKey("TimeZoneIndex", zone_);
    SetFieldOfKey("TimeZoneOffset", zone_);
    FillFields();
    SetStoredKeysOf(site_, site_.IniPath());
    TakeBaseline();
    // The local-noon page is set up only on its first visit, because Today may generate the
    // current year's report. Today also sets noonShown_, so a later visit does not run it again.
    connect(Pages(), &QTabWidget::currentChanged, this, [this](int index) {
        if (index == LocalNoonPage && !noonShown_) {
            noonShown_ = true;
            Today();
        }
    });
}

SiteWindow::~SiteWindow() = default;

QWidget* SiteWindow::BuildSettingsPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);

    unit_ = new QComboBox;
    unit_->setObjectName("unit");
    // The item index equals the AngleUnit value; Fill and UnitChosen both clamp to 0-2.
    unit_->addItems({"Degrees", "Degrees, Minutes", "Degrees, Minutes, Seconds"});
    auto* unitRow = new QHBoxLayout;
    unitRow->addWidget(unit_);
    unitRow->addStretch();
    form->addRow("Units:", unitRow);
    latitude_ = new AngleEditor(AngleAxis::Latitude);
    latitude_->setObjectName("latitude");
    form->addRow("Latitude:", latitude_);
    longitude_ = new AngleEditor(AngleAxis::Longitude);
    longitude_->setObjectName("longitude");
    form->addRow("Longitude:", longitude_);
    connect(unit_, &QComboBox::currentIndexChanged, this, &SiteWindow::UnitChosen);

    auto* zoneGroup = new QGroupBox;
    auto* zoneBox = new QVBoxLayout(zoneGroup);
    auto* hostRow = new QHBoxLayout;
    hostZone_ = new QRadioButton("Host Computer");
    hostZone_->setObjectName("hostZone");
    hostOffset_ = new QLabel;
    hostOffset_->setObjectName("hostOffset");
    hostRow->addWidget(hostZone_);
    hostRow->addSpacing(16);
    hostRow->addWidget(new QLabel("Current Offset:"));
    hostRow->addWidget(hostOffset_);
    hostRow->addStretch();
    zoneBox->addLayout(hostRow);
    auto* otherRow = new QHBoxLayout;
    otherZone_ = new QRadioButton("Other");
    otherZone_->setObjectName("otherZone");
    zone_ = new QComboBox;
    zone_->setObjectName("zone");
    // The list's index is what the site stores as TimeZoneIndex.
    for (const std::string& item : TimeZoneList())
        zone_->addItem(Q(item));
    zone_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    otherRow->addWidget(otherZone_);
    otherRow->addWidget(zone_, 1);
    zoneBox->addLayout(otherRow);
    zoneBox->addWidget(Note("(Used only by Data File Split/Merge Wizard)"));
    // The group makes the two radios exclusive, and the page owns it.
    auto* zones = new QButtonGroup(page);
    zones->addButton(hostZone_);
    zones->addButton(otherZone_);
    form->addRow("Time Zone:", zoneGroup);
    // "Other" with nothing chosen chooses the first zone; the list belongs to "Other".
    connect(otherZone_, &QRadioButton::toggled, this, [this](bool on) {
        if (on && zone_->currentIndex() < 0)
            zone_->setCurrentIndex(0);
        zone_->setEnabled(on);
    });

    auto* altitudeRow = new QHBoxLayout;
    altitude_ = Bind(new QDoubleSpinBox, SiteKeys(), "Altitude");
    altitude_->setObjectName("altitude");
    altitude_->setDecimals(2);
    altitude_->setMinimumWidth(altitude_->fontMetrics().horizontalAdvance("-00000.00") + 40);
    feet_ = new QRadioButton("feet");
    feet_->setObjectName("feet");
    meters_ = new QRadioButton("meters");
    meters_->setObjectName("meters");
    auto* units = new QButtonGroup(page);
    units->addButton(feet_, 0);
    units->addButton(meters_, 1);
    Bind(units, SiteKeys(), "AltitudeUnit"); // the button's id is the stored unit
    altitudeRow->addWidget(altitude_);
    altitudeRow->addWidget(feet_);
    altitudeRow->addWidget(meters_);
    altitudeRow->addSpacing(12);
    altitudeRow->addWidget(Note("(For informational purposes)"));
    altitudeRow->addStretch();
    form->addRow("Altitude:", altitudeRow);
    // idToggled fires for the button being unchecked as well; only the newly checked one acts.
    connect(units, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on)
            AltitudeUnitChosen(id);
    });

    auto* daylightRow = new QHBoxLayout;
    daylight_ = Bind(new QSpinBox, SiteKeys(), "DaylightHours");
    daylight_->setObjectName("daylight");
    daylightRow->addWidget(daylight_);
    daylightRow->addSpacing(12);
    daylightRow->addWidget(Note("(Used only by Memory Estimate Function)"));
    daylightRow->addStretch();
    form->addRow("Daylight Hours:", daylightRow);
    return page;
}

QWidget* SiteWindow::BuildNoonPage() {
    auto* page = new QWidget;
    auto* box = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Year:"));
    year_ = new QComboBox;
    year_->setObjectName("year");
    year_->setMinimumContentsLength(6);
    row->addWidget(year_);
    create_ = new QPushButton("&Create...");
    delete_ = new QPushButton("&Delete...");
    today_ = new QPushButton("&Today");
    for (QPushButton* b : {create_, delete_, today_})
        row->addWidget(b);
    row->addStretch();
    box->addLayout(row);
    connect(create_, &QPushButton::clicked, this, &SiteWindow::CreateReport);
    connect(delete_, &QPushButton::clicked, this, &SiteWindow::DeleteReport);
    connect(today_, &QPushButton::clicked, this, &SiteWindow::Today);
    // RefreshYears blocks this signal while it repopulates the list, then sets the index so that
    // ShowReport runs once.
    connect(year_, &QComboBox::currentIndexChanged, this, &SiteWindow::ShowReport);

    views_ = new QTabWidget;
    auto* calendarPage = new QWidget;
    auto* calendarBox = new QVBoxLayout(calendarPage);
    calendarTitle_ = new QLabel;
    calendarTitle_->setObjectName("calendarTitle");
    calendarTitle_->setWordWrap(true);
    calendar_ = new LocalNoonCalendarView;
    calendarBox->addWidget(calendarTitle_);
    calendarBox->addWidget(calendar_, 1);
    views_->addTab(calendarPage, "Calendar &View");

    auto* split = new QSplitter(Qt::Vertical);
    report_ = new QPlainTextEdit;
    report_->setObjectName("report");
    log_ = new QPlainTextEdit;
    log_->setObjectName("log");
    for (QPlainTextEdit* t : {report_, log_}) {
        t->setReadOnly(true);
        t->setLineWrapMode(QPlainTextEdit::NoWrap);
        // A fixed-width font keeps the report's columns aligned.
        t->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        split->addWidget(t);
    }
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    views_->addTab(split, "Local Noon &Output");
    box->addWidget(views_, 1);
    return page;
}

void SiteWindow::Fill() {
    // A bad stored unit is clamped to a valid one, for example 5 shows as unit 2.
    const AngleUnit unit = static_cast<AngleUnit>(std::clamp<int32_t>(site_.LatLonUnit, 0, 2));
    unit_->setCurrentIndex(static_cast<int>(unit));
    shownUnit_ = static_cast<int>(unit);
    // The editors show magnitudes, and their negative flag marks a south latitude or an east
    // longitude.
    const SitePosition pos = SitePosition::FromStored(site_.Latitude, site_.Longitude);
    ShowExact(latitude_, shownLatitude_, pos.Latitude);
    latitude_->SetNegative(pos.South);
    ShowExact(longitude_, shownLongitude_, pos.Longitude);
    longitude_->SetNegative(pos.East);
    // Kept so that Store can warn when the longitude has changed.
    storedLongitude_ = site_.Longitude;

    hostOffset_->setText(Q(UtcOffsetText(hostOffsetMinutes_)));
    const int zones = static_cast<int>(TimeZoneList().size());
    // A valid index means "Other" with that zone. Anything else, such as -1, means the host
    // computer with the list blank and disabled. The disable is explicit because checking
    // hostZone_ here does not uncheck otherZone_, which was never checked, so its toggled handler
    // does not run.
    if (site_.TimeZoneIndex >= 0 && site_.TimeZoneIndex < zones) {
        zone_->setCurrentIndex(site_.TimeZoneIndex);
        otherZone_->setChecked(true);
    } else {
        zone_->setCurrentIndex(-1);
        hostZone_->setChecked(true);
        zone_->setEnabled(false);
    }

    contact_->Show(site_);
}

// Records the exact value together with the three texts the editor now shows, so ReadExact can
// tell an untouched angle from an edited one.
void SiteWindow::ShowExact(AngleEditor* editor, ShownAngle& shown, double value) {
    editor->Show(value, static_cast<AngleUnit>(shownUnit_));
    shown = {value, S(editor->DegreesEdit()->text()), S(editor->MinutesEdit()->text()),
             S(editor->SecondsEdit()->text())};
}

double SiteWindow::ReadExact(AngleEditor* editor, ShownAngle& shown) {
    // If all three texts are as last shown, the exact value is returned rather than reparsing
    // rounded text. Switching units back and forth, or storing without edits, therefore does not
    // change the angle.
    if (S(editor->DegreesEdit()->text()) == shown.Degrees &&
        S(editor->MinutesEdit()->text()) == shown.Minutes &&
        S(editor->SecondsEdit()->text()) == shown.Seconds)
        return shown.Value;
    // Edited text is parsed and shown again, and the record is updated to match.
    const double value = editor->Read();
    ShowExact(editor, shown, value);
    return value;
}

void SiteWindow::UnitChosen(int unit) {
    // Read in the unit shown so far, then show the same angles in the new one.
    const double lat = ReadExact(latitude_, shownLatitude_);
    const double lon = ReadExact(longitude_, shownLongitude_);
    // The combo index is clamped to 0-2 before use.
    shownUnit_ = std::clamp(unit, 0, 2);
    ShowExact(latitude_, shownLatitude_, lat);
    ShowExact(longitude_, shownLongitude_, lon);
}

void SiteWindow::AltitudeUnitChosen(int unit) {
    // Ignored while the window is loading, so filling the unit buttons does not rewrite the site.
    if (Loading())
        return;
    // The site's altitude follows the unit at once, as the window shows it.
    site_.Altitude = static_cast<float>(altitude_->value());
    site_.SetAltitudeUnit(unit);
    // The box is refilled from the site after the unit change, so it shows whatever
    // SetAltitudeUnit left in the site's altitude.
    altitude_->setValue(site_.Altitude);
}

void SiteWindow::Collect() {
    SitePosition pos;
    pos.Latitude = ReadExact(latitude_, shownLatitude_);
    pos.Longitude = ReadExact(longitude_, shownLongitude_);
    pos.South = latitude_->Negative();
    pos.East = longitude_->Negative();
    site_.LatLonUnit = unit_->currentIndex();
    site_.Latitude = pos.StoredLatitude();
    site_.Longitude = pos.StoredLongitude();
    // The host computer is stored as -1. Otherwise the list index is stored, with no choice (-1)
    // taken as the first zone.
    ApplyTimeZoneChoice(site_, hostZone_->isChecked() ? -1 : std::max(zone_->currentIndex(), 0));
    contact_->Collect(site_);
}

std::vector<ValueFault> SiteWindow::Faults() const { return CheckValues(site_); }

void SiteWindow::Store() {
    StoreChangedKeys();
    // storedLongitude_ is updated here, so storing again without a new change does not repeat the
    // warning.
    if (site_.Longitude != storedLongitude_) {
        storedLongitude_ = site_.Longitude;
        Dialogs().Message(this, BoxKind::Warning, windowTitle(), kLongitudeWarning);
    }
}

void SiteWindow::Revert() { site_.Edit(); }

void SiteWindow::closeEvent(QCloseEvent* event) {
    // The generator's worker reports to this window: it closes when the report is written.
    if (generating_) {
        // GenerateReport closes the window, deferred, once its run has ended.
        closeAfterGenerating_ = true;
        event->ignore();
        return;
    }
    PropertyWindow::closeEvent(event);
}

// --- local noon ----------------------------------------------------------------------------------

void SiteWindow::SetNoonButtonsEnabled(bool on) {
    // Kept disabled during generation, so no second run or year change can start from this page.
    for (QPushButton* b : {create_, delete_, today_})
        b->setEnabled(on);
    year_->setEnabled(on);
}

void SiteWindow::RefreshYears(const QString& select) {
    QStringList years;
    for (const std::string& y : LocalNoonReportYears(site_))
        years << Q(y);
    {
        // Signals are blocked so that clearing and refilling the list does not call ShowReport for
        // each item. The index is reset to -1 because addItems selects item 0; from -1, the
        // setCurrentIndex below emits a change even when the match is item 0.
        const QSignalBlocker quiet(year_);
        year_->clear();
        year_->addItems(years);
        year_->setCurrentIndex(-1);
    }
    const int at = years.indexOf(select);
    if (at >= 0)
        year_->setCurrentIndex(at);
    else
        ShowReport(-1);
}

void SiteWindow::ShowReport(int index) {
    const QString year = index >= 0 ? year_->itemText(index) : QString();
    // No year chosen: report, log, title and calendar are all cleared.
    if (year.isEmpty()) {
        report_->clear();
        log_->clear();
        calendarTitle_->clear();
        calendar_->SetEntries({});
        return;
    }
    const QString text = ReadText(Q(LocalNoonReportPath(site_, S(year))));
    report_->setPlainText(text);
    const LocalNoonCalendar cal = ParseLocalNoonCalendar(text.toStdString());
    // Parse warnings are shown together in one box, one per line.
    if (!cal.Warnings.empty()) {
        QStringList lines;
        for (const std::string& w : cal.Warnings)
            lines << Q(w);
        Dialogs().Message(this, BoxKind::Warning, windowTitle(), lines.join("\r\n"));
    }
    std::map<QDate, QString> entries;
    for (const CalendarEntry& e : cal.Entries)
        entries.emplace(QDate(e.Date.Year, e.Date.Month, e.Date.Day), Q(e.Text).trimmed());
    calendar_->SetEntries(std::move(entries));
    log_->setPlainText(ReadText(Q(LocalNoonLogPath(site_, S(year)))));
    calendarTitle_->setText(Q(cal.Title).trimmed());
    // The calendar opens at the report's year: today's month in the current year, else January.
    bool ok = false;
    const int y = year.toInt(&ok);
    // The calendar is moved only when the report's year differs from the selected date's year, so
    // choosing the same year keeps the user's day. Example: with 2024-06-10 selected, choosing
    // "2023" selects 2023-01-01.
    if (ok && y != calendar_->selectedDate().year()) {
        const QDate today = QDate::currentDate();
        const QDate shown = y == today.year() ? today : QDate(y, 1, 1);
        calendar_->setSelectedDate(shown);
        calendar_->setCurrentPage(shown.year(), shown.month());
    }
}

// Returns true when the engine reports a non-zero status. A call made while a run is already going
// returns false at once.
bool SiteWindow::GenerateReport(int year) {
    if (generating_)
        return false;
    if (TSolvane::Busy()) {
        // Another window's engine operation holds the engine's notifications.
        Dialogs().Error(this, windowTitle(), Q(ESolvaneCallReentrance().what()));
        return false;
    }
    const std::string yearText = std::to_string(year);
    const std::string path = LocalNoonReportPath(site_, yearText);
    const QString logPath = Q(LocalNoonLogPath(site_, yearText));
    // These values are copied before the thread starts, so the worker never reads the site. The
    // engine gets the negated stored longitude as its longitudeEast argument.
    const float latitude = site_.Latitude;
    const float longitudeEast = -site_.Longitude;
    log_->clear();
    generating_ = true;
    SetNoonButtonsEnabled(false);

    // The generator runs on a worker thread; its lines reach the log view on this thread while a
    // local event loop keeps the windows painting. User input waits until it is done, so nothing
    // in the desktop starts another engine operation meanwhile.
    QPointer<SiteWindow> self(this);
    LogViewSink viewSink(log_);
    int16_t status = 0;
    std::string error;
    // The only flag the GUI thread polls; status and error are read only after join.
    std::atomic<bool> done{false};
    {
        GuiThreadSink relay(&viewSink);
        std::thread worker([&] {
            TSolvane engine;
            status = engine.LocalNoonReport(&relay, path, latitude, longitudeEast, year);
            error = engine.LastError();
            done.store(true);
        });
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(5);
        // The loop checks done every 5 ms and quits once the worker has finished.
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done.load())
                loop.quit();
        });
        poll.start();
        // If the worker has already finished, the loop is skipped entirely.
        if (!done.load())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        // The join comes after the loop. The worker captures locals of this frame by reference, so
        // they must outlive it, and its writes to status and error are complete once it has been
        // joined.
        worker.join();
    }
    // The window may have been deleted while the loop processed events; then no member is touched.
    if (!self)
        return status != 0;
    generating_ = false;
    SetNoonButtonsEnabled(true);
    if (status == 0) {
        if (!error.empty())
            log_->appendPlainText(Q(error));
        Dialogs().Error(this, windowTitle(), kGenerationFailed);
        // Tab 1 is the output view, where the failed run's lines are shown.
        views_->setCurrentIndex(1);
    }
    // The log is written after every run, failed or not, through QSaveFile, with a trailing
    // newline.
    QSaveFile f(logPath);
    if (!f.open(QIODevice::WriteOnly) || f.write(log_->toPlainText().toLocal8Bit() + "\n") < 0 || !f.commit())
        Dialogs().Error(this, windowTitle(), "Unable to save \"" + logPath + "\"");
    // Taken before RefreshYears, which reloads the log view from the file, or clears it when no
    // report exists for the year.
    const QString logText = log_->toPlainText();
    RefreshYears(Q(yearText));
    if (status == 0)
        log_->setPlainText(logText); // a failed run keeps its lines in view
    // The close is deferred until after this call returns; closeEvent then sees generating_ false
    // and lets the window close.
    if (closeAfterGenerating_)
        QTimer::singleShot(0, this, [this] { close(); });
    return status != 0;
}

void SiteWindow::CreateReport() {
    QString text;
    // A cancelled input does nothing.
    if (!Dialogs().InputText(this, "Create Local Noon Report", "Enter the Year of the Local Noon Report",
                             &text))
        return;
    int year = 0;
    // CheckReportYear parses the trimmed text into year. Any warning it returns blocks generation
    // and is shown.
    const std::string warning = CheckReportYear(S(text.trimmed()), year);
    if (!warning.empty()) {
        Dialogs().Message(this, BoxKind::Warning, windowTitle(), Q(warning));
        return;
    }
    GenerateReport(year);
}

void SiteWindow::DeleteReport() {
    const QString year = year_->currentText();
    if (year.isEmpty())
        return;
    const QString file = Q(LocalNoonReportPath(site_, S(year)));
    // Nothing is deleted unless the user confirms.
    if (!Dialogs().YesNo(this, windowTitle(), "Are you sure you want to delete \"" + file + "\"? "))
        return;
    const std::string failure = DeleteLocalNoonReport(site_, S(year));
    if (!failure.empty())
        Dialogs().Error(this, windowTitle(), Q(failure));
    // The list is refreshed even after a failed delete. Today then regenerates the current year's
    // report if it was the one deleted.
    RefreshYears({});
    Today();
}

void SiteWindow::Today() {
    // Ignored during a run, because it may start one itself.
    if (generating_)
        return;
    noonShown_ = true;
    const QDate today = QDate::currentDate();
    const QString year = QString::number(today.year());
    RefreshYears(year);
    // The current year has no report yet, for example when only "2023" exists in 2024, so one is
    // generated. If it is still missing afterwards (generation failed), the calendar is left as it
    // is.
    if (year_->currentText() != year) {
        GenerateReport(today.year());
        if (year_->currentText() != year)
            return;
    }
    calendar_->setSelectedDate(today);
    calendar_->setCurrentPage(today.year(), today.month());
    // Tab 0 is the calendar view.
    views_->setCurrentIndex(0);
}

} // namespace lumlog::app
