/*
 * Builds the memory estimate page and keeps it current. The constructor lays out a memory-size
 * box, a daylight spin box, their two captions and a column of value labels that are found again
 * by object name. ShowStored sets both controls to the stored values with their signals blocked,
 * then calls Update once. Update runs again on every later change of either control. Each time it
 * asks config_ for the acquisition record, computes the daily bytes and the capacity, and disables
 * a caption while its control differs from the stored value.
 */
#include "app/ui/profile/ProfileMemoryPage.h"

#include "app/kit/ChangedKeyEdit.h"
#include "model/AcquisitionProfile.h"
#include "model/ObjectKeys.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>

namespace lumlog::app {

ProfileMemoryPage::ProfileMemoryPage(std::function<ProfileConfig()> config, QWidget* parent)
    : QWidget(parent), config_(std::move(config)) {
    auto* grid = new QGridLayout(this);
    size_ = new QComboBox;
    // Items are added in kMemorySizes order, so Update can use the combo index directly as an
    // index into kMemorySizes.
    for (const MemorySize& m : kMemorySizes)
        size_->addItem(m.Text);
    daylight_ = new QSpinBox;
    // ShowStored clamps the stored hours to this range.
    SetRangeOf(daylight_, RangeOf(SiteKeys(), "DaylightHours")); // the site's value, not stored here
    daylight_->setSuffix(" hours");
    memoryCaption_ = new QLabel("(Based on current LUMLOG Properties)");
    daylightCaption_ = new QLabel("(Based on current LUMLOG Site Properties)");
    grid->addWidget(new QLabel("Memory Size:"), 0, 0);
    grid->addWidget(size_, 0, 1);
    grid->addWidget(memoryCaption_, 0, 2);
    grid->addWidget(new QLabel("Daylight Hours:"), 1, 0);
    grid->addWidget(daylight_, 1, 1);
    grid->addWidget(daylightCaption_, 1, 2);
    // Each row holds a caption, the object name that Label() finds the value label by, and a unit.
    // The last row has no caption because its hours continue the "Memory Capacity Used in:" row
    // above it.
    const char* rows[][3] = {
        {"Shadowband:", "shadowband", "channels"},    {"All-The-Time:", "allTime", "channels"},
        {"Daytime-Only:", "daytimeOnly", "channels"}, {"Counters:", "counters", "channels"},
        {"Storage Interval:", "interval", "seconds"}, {"Daily:", "daily", "bytes per day"},
        {"Memory Capacity Used in:", "days", "days"}, {"", "hours", "hours"}};
    // Rows start at 3 because row 2 is kept empty as a 10-pixel gap by setRowMinimumHeight below.
    int r = 3;
    for (const auto& row : rows) {
        grid->addWidget(new QLabel(row[0]), r, 0);
        auto* value = new QLabel("-");
        value->setObjectName(row[1]);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The value column stays as wide as "000,000.0" plus a margin, so the right-aligned
        // numbers line up and the column does not jump as they change.
        value->setMinimumWidth(QFontMetrics(value->font()).horizontalAdvance("000,000.0") + 8);
        grid->addWidget(value, r, 1);
        grid->addWidget(new QLabel(row[2]), r, 2);
        ++r;
    }
    grid->setRowMinimumHeight(2, 10);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(r, 1);
    // The estimate follows the controls; the chosen memory size and daylight are not stored.
    connect(size_, &QComboBox::currentIndexChanged, this, &ProfileMemoryPage::Update);
    connect(daylight_, &QSpinBox::valueChanged, this, &ProfileMemoryPage::Update);
}

void ProfileMemoryPage::ShowStored(int memoryIndex, int daylightHours) {
    storedMemory_ = memoryIndex;
    // QSpinBox::setValue clamps to its range. Without this clamp, an out-of-range stored value
    // would be shown clamped, and Update's equality test against storedDaylight_ would keep the
    // caption disabled.
    storedDaylight_ = std::clamp(daylightHours, daylight_->minimum(), daylight_->maximum());
    {
        // With both blockers active, setting the two controls does not call Update twice with
        // half-set values; the single Update call below runs instead.
        const QSignalBlocker b1(size_), b2(daylight_);
        size_->setCurrentIndex(storedMemory_);
        daylight_->setValue(storedDaylight_);
    }
    Update();
}

// Returns nullptr for a name that no row was given, and Update dereferences the result without a
// check.
QLabel* ProfileMemoryPage::Label(const char* name) const { return findChild<QLabel*>(name); }

void ProfileMemoryPage::Update() {
    memoryCaption_->setEnabled(size_->currentIndex() == storedMemory_);
    daylightCaption_->setEnabled(daylight_->value() == storedDaylight_);
    // The callback is asked on every update, so the estimate follows the window's unsaved
    // controls.
    const ProfileConfig c = config_();
    const DailyEstimate e = EstimateDailyBytes(c, daylight_->value());
    // currentIndex() is -1 when nothing is chosen; clamping it to 0 keeps the kMemorySizes index
    // valid.
    const int index = std::max(size_->currentIndex(), 0);
    const MemoryCapacity cap = MemoryCapacityTexts(kMemorySizes[index].Kilobytes, e.BytesPerDay);
    Label("shadowband")->setText(QString::number(c.ShadowbandChannels));
    Label("allTime")->setText(QString::number(e.AllTime));
    Label("daytimeOnly")->setText(QString::number(e.DaytimeOnly));
    Label("counters")->setText(QString::number(e.Counters));
    Label("interval")->setText(QString::number(e.StorageInterval));
    Label("daily")->setText(QLocale().toString(e.BytesPerDay, 'f', 0));
    Label("days")->setText(QString::fromStdString(cap.Days));
    Label("hours")->setText(QString::fromStdString(cap.Hours));
}

} // namespace lumlog::app
