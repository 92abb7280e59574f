/*
 * Shows a non-modal status dialog for one logger session: revisions, location and time, sampling,
 * channel profile, system flags, memory usage and capacity. The constructor creates each value
 * label through AddField, which stores it in fields_ under its object name; Apply later fills the
 * labels by those names, so each name used in Apply needs a matching AddField call, or fields_.at
 * throws std::out_of_range. ShowStatus copies the session's cached status and firmware texts,
 * while Refresh first asks the logger for a new status, by hand or on a timer while the check box
 * is ticked. The dialog deletes itself on close and closes when its session ends.
 */
#include "app/ui/session/StatusWindow.h"

#include "app/kit/AppText.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/ChannelGrid.h"
#include "app/kit/UserDialogs.h"
#include "comm/CommTexts.h"
#include "comm/LUMLOGCom.h"
#include "comm/StatusProfile.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumlog::app {

namespace {

// A caption in column 0 of a group's grid, right-aligned.
QLabel* Caption(QGridLayout* grid, int row, const QString& text, int column = 0) {
    // Captions go in column 0 unless another column is given, each as a new label owned by the
    // grid's widget.
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(label, row, column);
    return label;
}

QProgressBar* Bar(const QString& name) {
    auto* bar = new QProgressBar;
    bar->setObjectName(name);
    // A 0 to 100 range shown as, for example, "42 %".
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setFormat(QStringLiteral("%p %"));
    return bar;
}
} // namespace

StatusWindow::StatusWindow(TLUMLOGCom* session, int daylightHours, QWidget* parent)
    : QDialog(parent), session_(session), daylightHours_(daylightHours) {
    setObjectName(QStringLiteral("StatusWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    // Without a session the title is just " Status".
    setWindowTitle((session ? session->Caption() : QString()) + QStringLiteral(" Status"));

    // Revisions
    auto* revisions = new QGroupBox(QStringLiteral("Revisions"), this);
    auto* rg = new QGridLayout(revisions);
    // Each pair is a caption and a field name; the name becomes the label's object name and its
    // key in fields_.
    const std::pair<const char*, const char*> revisionRows[] = {
        {"Board ID:", "boardId"},          {"SHD Head ID:", "headId"},    {"PROM Version:", "promVersion"},
        {"Firmware Version:", "firmware"}, {"Author:", "firmwareAuthor"}, {"Date:", "firmwareDate"}};
    int row = 0;
    for (const auto& [caption, name] : revisionRows) {
        Caption(rg, row, QString::fromLatin1(caption));
        // row++ after placing the field puts each pair on its own row.
        rg->addWidget(AddField(QString::fromLatin1(name)), row++, 1);
    }
    rg->setColumnStretch(1, 1);

    // Location, date and time
    auto* location = new QGroupBox(QStringLiteral("Location, Date and Time"), this);
    auto* lg = new QGridLayout(location);
    const std::pair<const char*, const char*> locationRows[] = {
        {"Latitude:", "latitude"}, {"Longitude:", "longitude"}, {"Time Adjust:", "timeAdjust"},
        {"Date:", "date"},         {"Time:", "time"},           {"Spreadsheet Time:", "spreadsheetTime"}};
    row = 0;
    for (const auto& [caption, name] : locationRows) {
        Caption(lg, row, QString::fromLatin1(caption));
        lg->addWidget(AddField(QString::fromLatin1(name)), row++, 1);
    }
    lg->setColumnStretch(1, 1);

    // Sampling
    auto* sampling = new QGroupBox(QStringLiteral("Sampling"), this);
    auto* sg = new QGridLayout(sampling);
    // The third item is a unit label placed in column 2, right of the value.
    const std::tuple<const char*, const char*, const char*> samplingRows[] = {
        {"Sample Every:", "sampleEvery", "seconds"},
        {"Average Every:", "averageEvery", "samples"},
        {"Averaging Interval:", "averagingInterval", "seconds"}};
    row = 0;
    for (const auto& [caption, name, unit] : samplingRows) {
        Caption(sg, row, QString::fromLatin1(caption));
        QLabel* value = AddField(QString::fromLatin1(name));
        // Values are right-aligned so the numbers line up against their units.
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        sg->addWidget(value, row, 1);
        sg->addWidget(new QLabel(QString::fromLatin1(unit)), row++, 2);
    }
    // The empty row below the last one takes the spare height, keeping the rows at the top.
    sg->setRowStretch(row, 1);

    // Channels and counters
    auto* channels = new QGroupBox(QStringLiteral("Channel Profile"), this);
    auto* cl = new QVBoxLayout(channels);
    // A read-only grid filled by SetStatus in Apply.
    grid_ = new ChannelGrid(ChannelGrid::Mode::ReadOnly, channels);
    cl->addWidget(grid_);

    // System status
    auto* system = new QGroupBox(QStringLiteral("System Status"), this);
    auto* yg = new QGridLayout(system);
    QLabel* statusText = AddField(QStringLiteral("systemStatus"));
    QFont bold = statusText->font();
    bold.setBold(true);
    statusText->setFont(bold);
    // The status text spans columns 0 and 1 of row 0; column 2 holds the Explain button, hidden
    // until Apply shows it.
    yg->addWidget(statusText, 0, 0, 1, 2);
    explain_ = new QPushButton(QStringLiteral("Explain"), system);
    explain_->setObjectName(QStringLiteral("explain"));
    explain_->hide();
    connect(explain_, &QPushButton::clicked, this, &StatusWindow::Explain);
    yg->addWidget(explain_, 0, 2, Qt::AlignRight);
    const std::pair<const char*, const char*> flagRows[] = {
        {"Display Averaged Data:", "flagAveraged"},     {"Voltage Watchdog:", "flagWatchdog"},
        {"Create Test Data:", "flagTestData"},          {"Shadowband Instrument:", "flagShadowband"},
        {"Low-Power Shadowband Mode:", "flagLowPower"}, {"Display Raw Real-Time Data:", "flagRawRealTime"}};
    // The flags start at row 1, under the status text.
    row = 1;
    for (const auto& [caption, name] : flagRows) {
        Caption(yg, row, QString::fromLatin1(caption));
        yg->addWidget(AddField(QString::fromLatin1(name)), row++, 1);
    }
    yg->setColumnStretch(1, 1);
    yg->setRowStretch(row, 1);

    // Memory usage: the 32 KB buffer and the memory card side by side
    auto* memory = new QGroupBox(QStringLiteral("Memory Usage"), this);
    auto* mg = new QGridLayout(memory);
    auto* bufferTitle = new QLabel(QStringLiteral("32 KB Buffer"));
    auto* cardTitle = new QLabel(QStringLiteral("Memory Card"));
    for (QLabel* t : {bufferTitle, cardTitle}) {
        t->setFont(bold);
        t->setAlignment(Qt::AlignCenter);
    }
    mg->addWidget(bufferTitle, 0, 1);
    mg->addWidget(cardTitle, 0, 2);
    const std::tuple<const char*, const char*, const char*> memoryRows[] = {
        {"Size (KB):", "bufferSize", "cardSize"},
        {"Used (KB):", "bufferUsed", "cardUsed"},
        {"Used (%):", "bufferPercent", "cardPercent"},
        {"Records:", "bufferRecords", "cardRecords"}};
    row = 1;
    for (const auto& [caption, buffer, card] : memoryRows) {
        Caption(mg, row, QString::fromLatin1(caption));
        // Each row holds the buffer value in column 1 and the card value in column 2, under their
        // titles.
        for (const auto& [name, column] : {std::pair{buffer, 1}, std::pair{card, 2}}) {
            QLabel* value = AddField(QString::fromLatin1(name));
            value->setAlignment(Qt::AlignCenter);
            mg->addWidget(value, row, column);
        }
        ++row;
    }
    bufferBar_ = Bar(QStringLiteral("bufferBar"));
    cardBar_ = Bar(QStringLiteral("cardBar"));
    // The bars sit under the last row of figures, one per column.
    mg->addWidget(bufferBar_, row, 1);
    mg->addWidget(cardBar_, row++, 2);
    supervisor_ = new QLabel(QStringLiteral("Requires Supervisor Login!"), memory);
    supervisor_->setObjectName(QStringLiteral("supervisorRequired"));
    supervisor_->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
    supervisor_->setAlignment(Qt::AlignCenter);
    // The supervisor note sits under the card column only; Apply decides whether it shows.
    mg->addWidget(supervisor_, row++, 2);
    mg->setColumnStretch(1, 1);
    mg->setColumnStretch(2, 1);
    mg->setRowStretch(row, 1);

    // Memory capacity
    auto* capacity = new QGroupBox(QStringLiteral("Memory Capacity"), this);
    auto* kg = new QGridLayout(capacity);
    Caption(kg, 0, QStringLiteral("Capacity:"));
    // Both values are created before they are placed so they can be right-aligned together.
    QLabel* capacityValue = AddField(QStringLiteral("capacity"));
    QLabel* remainingValue = AddField(QStringLiteral("remaining"));
    for (QLabel* v : {capacityValue, remainingValue})
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    kg->addWidget(capacityValue, 0, 1);
    // The units are fields too, set by Apply along with the values.
    kg->addWidget(AddField(QStringLiteral("capacityUnit")), 0, 2);
    Caption(kg, 1, QStringLiteral("Remaining:"));
    kg->addWidget(remainingValue, 1, 1);
    kg->addWidget(AddField(QStringLiteral("remainingUnit")), 1, 2);
    Caption(kg, 2, QStringLiteral("Free:"));
    capacityBar_ = Bar(QStringLiteral("capacityBar"));
    kg->addWidget(capacityBar_, 2, 1, 1, 2);
    kg->setColumnStretch(2, 1);
    kg->setRowStretch(3, 1);

    // Buttons
    refresh_ = new QPushButton(QStringLiteral("&Refresh"), this);
    refresh_->setObjectName(QStringLiteral("refresh"));
    // The lambda drops Refresh's result, which a clicked connection has no use for.
    connect(refresh_, &QPushButton::clicked, this, [this] { Refresh(); });
    autoRefresh_ = new QCheckBox(QStringLiteral("Refresh every 1 minute"), this);
    autoRefresh_->setObjectName(QStringLiteral("autoRefresh"));
    connect(autoRefresh_, &QCheckBox::toggled, this, &StatusWindow::AutoRefreshToggled);
    close_ = new QPushButton(QStringLiteral("&Close"), this);
    close_->setObjectName(QStringLiteral("close"));
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
    // The timer runs only while the auto-refresh box is ticked.
    timer_.setInterval(kRefreshMs);
    connect(&timer_, &QTimer::timeout, this, [this] { Refresh(); });

    auto* top = new QHBoxLayout;
    top->addWidget(revisions, 1);
    top->addWidget(location, 1);
    top->addWidget(sampling);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(system, 1);
    bottom->addWidget(memory, 1);
    bottom->addWidget(capacity, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(refresh_);
    buttons->addWidget(autoRefresh_);
    buttons->addStretch(1);
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(channels);
    layout->addLayout(bottom);
    layout->addLayout(buttons);
    // The dialog cannot be shrunk below its layout's minimum size.
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    // The window lives as long as its session: it closes when the session ends.
    if (session)
        connect(session, &TLUMLOGCom::SessionClosing, this, &QWidget::close);
    // Fills the fields from the cached status at once, without asking the logger.
    ShowStatus();
}

// A given label is reused; a name added twice replaces the earlier entry, and the earlier label
// stays in its layout but is no longer filled.
QLabel* StatusWindow::AddField(const QString& name, QLabel* label) {
    if (!label)
        label = new QLabel;
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fields_[name] = label;
    return label;
}

// An unknown name gives an empty string rather than throwing.
QString StatusWindow::Field(const QString& name) const {
    auto it = fields_.find(name);
    return it == fields_.end() ? QString() : it->second->text();
}

QStringList StatusWindow::FieldNames() const {
    QStringList names;
    for (const auto& [name, label] : fields_)
        names << name;
    return names;
}

void StatusWindow::ShowStatus() {
    // Without a session Apply shows the last copied values, at first those of a default
    // LUMLOGStatus.
    if (session_) {
        status_ = session_->Status();
        firmwareType_ = session_->FirmwareType();
        firmwareAuthor_ = session_->FirmwareAuthor();
        firmwareDate_ = session_->FirmwareDate();
    }
    Apply();
}

void StatusWindow::Apply() {
    const LUMLOGStatus& st = status_;
    // All figures and texts shown below come from the status and the bytes per day for
    // daylightHours_.
    const StatusFigures f = ComputeStatusFigures(st, StatusBytesPerDay(st, daylightHours_));
    auto set = [this](const char* name, const QString& text) {
        fields_.at(QString::fromLatin1(name))->setText(text);
    };
    set("boardId", Q(st.BoardId));
    set("headId", Q(st.HeadId));
    set("promVersion", Q(st.PromVersion));
    set("firmware", firmwareType_);
    set("firmwareAuthor", firmwareAuthor_);
    set("firmwareDate", firmwareDate_);
    set("latitude", Q(Significant7(st.Latitude)));
    set("longitude", Q(Significant7(st.Longitude)));
    set("timeAdjust", QString::number(st.TimeAdjust));
    set("date", Q(st.Date));
    set("time", Q(st.Time));
    set("spreadsheetTime", Q(st.SpreadsheetTime));
    grid_->SetStatus(st);
    set("sampleEvery", Q(f.SampleEvery));
    set("averageEvery", Q(f.AverageEvery));
    set("averagingInterval", Q(f.AveragingInterval));
    set("systemStatus", Q(f.SystemStatus));
    explain_->setVisible(f.ShowExplain);
    const char* flagNames[] = {"flagAveraged",   "flagWatchdog", "flagTestData",
                               "flagShadowband", "flagLowPower", "flagRawRealTime"};
    // The six flag texts are taken in the order of flagNames, which matches flagRows in the
    // constructor.
    for (int i = 0; i < 6; ++i)
        set(flagNames[i], Q(f.FlagTexts[i]));
    set("bufferSize", Q(f.BufferSize));
    set("bufferUsed", Q(f.BufferUsed));
    set("bufferPercent", Q(f.BufferPercent));
    set("bufferRecords", QString::number(f.BufferRecords));
    bufferBar_->setValue(f.BufferBar);
    set("cardSize", Q(f.CardSize));
    set("cardUsed", Q(f.CardUsed));
    set("cardPercent", Q(f.CardPercent));
    set("cardRecords", Q(f.CardRecords));
    cardBar_->setValue(f.CardBar);
    supervisor_->setVisible(f.CardLoginRequired);
    set("capacity", Q(f.Capacity));
    set("capacityUnit", Q(f.CapacityUnit));
    set("remaining", Q(f.Remaining));
    set("remainingUnit", Q(f.RemainingUnit));
    capacityBar_->setValue(f.RemainingBar);
}

bool StatusWindow::Refresh() {
    // refreshing_ is set while GetStatus waits, so a timer tick or click arriving then returns
    // false without a second request.
    if (refreshing_)
        return false; // the automatic refresh met a refresh that still waits for the logger
    refreshing_ = true;
    // Counts each attempt that passes the guard, failed ones included.
    ++refreshes_;
    // SessionClosing closes this self-deleting window, which may destroy it while the status is
    // read; self then reads null.
    QPointer<StatusWindow> self(this);
    QString error;
    if (!session_) {
        error = QStringLiteral("The LUMLOG session has ended.");
    } else {
        try {
            BusyScope busy(QStringLiteral("Reading the status of %1 . . .").arg(session_->Caption()));
            session_->GetStatus();
        } catch (const LUMLOGError& e) {
            error = Q(e.what());
        }
    }
    // Returns at once if the window was destroyed, touching no members.
    if (!self)
        return false;
    refreshing_ = false;
    if (!error.isEmpty()) {
        // The automatic refresh stops; the user refreshes by hand once the cause is mended.
        autoRefresh_->setChecked(false);
        timer_.stop();
        refresh_->setEnabled(true);
        emit Refreshed(false);
        Dialogs().Error(this, kAppCaption, error);
        return false;
    }
    // Only a successful read replaces the shown values; a failed one leaves the previous status on
    // screen.
    ShowStatus();
    emit Refreshed(true);
    return true;
}

void StatusWindow::SetRefreshIntervalMs(int ms) {
    // A zero or negative interval becomes 1 ms; an active timer restarts so the new interval
    // counts from now.
    timer_.setInterval(ms > 0 ? ms : 1);
    if (timer_.isActive())
        timer_.start();
}

void StatusWindow::AutoRefreshToggled(bool on) {
    // The manual button is disabled while automatic refresh is on.
    refresh_->setEnabled(!on);
    if (on)
        timer_.start();
    else
        timer_.stop();
}

void StatusWindow::Explain() {
    // Explains the error flags of the last status shown, under the window's own title.
    Dialogs().Error(this, windowTitle(), Q(lumlog::ErrorExplanation(status_.ErrorFlags)));
}

} // namespace lumlog::app
