/*
 * Builds and runs a logger's Initialize window: a clock editor showing local and UTC time with
 * up/down arrows, Reset and Net Time, the site location and the channel profile, each in a
 * checkable group, plus OK and Cancel. InitWindowDataOf gathers the values from site, logger,
 * profile and network; the window hands them to a TInitController, which owns the clock and the OK
 * sequence and calls back through the TInitWindow methods at the end. On OK the window rereads the
 * stored data, binds the inner Target to the present session and runs the controller's Ok; Target
 * forwards each step to the session and throws once that session has ended. running_ locks the
 * controls and the close for the length of the sequence.
 */
#include "app/ui/session/InitWindow.h"

#include "app/kit/AppText.h"
#include "app/kit/ChannelGrid.h"
#include "app/kit/PropertyWindow.h"
#include "app/kit/TopWindows.h"
#include "app/kit/UserDialogs.h"
#include "app/kit/WindowSizes.h"
#include "comm/InitSession.h"
#include "comm/LUMLOGCom.h"
#include "model/Network.h"
#include "model/ValueRanges.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumlog::app {

namespace {
// Zero-padded to two digits: 7 becomes "07".
QString Two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }
QString YesNo(bool b) { return b ? QStringLiteral("Yes") : QStringLiteral("No"); }
// The fields in the order the clock shows them.
constexpr std::array<TInitController::Field, 6> kShown = {TInitController::Years,   TInitController::Months,
                                                          TInitController::Days,    TInitController::Hours,
                                                          TInitController::Minutes, TInitController::Seconds};
// The array is indexed by Field value, not by display order; kShown gives the display order.
std::array<int, 6> ValuesOf(const ClockFields& f) {
    std::array<int, 6> v{};
    v[TInitController::Seconds] = f.Second;
    v[TInitController::Minutes] = f.Minute;
    v[TInitController::Hours] = f.Hour;
    v[TInitController::Days] = f.Day;
    v[TInitController::Months] = f.Month;
    v[TInitController::Years] = f.Year;
    return v;
}
// Years are shown in full, every other field with two digits.
QString FieldText(TInitController::Field f, int value) {
    return f == TInitController::Years ? QString::number(value) : Two(value);
}
// Shown as year-MM-DD hh:mm:ss, with the year unpadded.
QString ClockText(const ClockFields& f) {
    return QString::number(f.Year) + QLatin1Char('-') + Two(f.Month) + QLatin1Char('-') + Two(f.Day) +
           QLatin1Char(' ') + Two(f.Hour) + QLatin1Char(':') + Two(f.Minute) + QLatin1Char(':') +
           Two(f.Second);
}
} // namespace

// Values are copied out of the stored objects, so the window keeps what was read at this moment
// until Reread replaces it.
InitWindowData InitWindowDataOf(KNetwork& network, const KSite& site, const KLUMLOG& logger,
                                const KLUMLOGProfile& profile, const QString& nodeText, bool recovery) {
    InitWindowData d;
    d.caption = QStringLiteral("Initialize ") + nodeText;
    InitSettings& s = d.settings;
    s.Recovery = recovery;
    s.TimeAdjust = logger.TimeAdjust;
    s.Latitude = site.Latitude;
    s.Longitude = site.Longitude;
    s.BandOffset = static_cast<float>(profile.BandOffset);
    s.MotorAngle = profile.MotorAngle;
    s.RawRealTimeData = profile.Config.RawRealTimeData;
    // Explorer is always set for a window built here.
    s.Explorer = true;
    d.profile = profile.Config;
    d.profileName = Q(profile.DisplayName());
    // A failure to read the network's time server does not stop the window from opening.
    try {
        d.timeServer = Q(network.TimeServer());
    } catch (const std::exception&) {
        d.timeServer.clear(); // an unreadable network file: Net Time then names no host
    }
    // A non-empty refusal stops OK before anything is sent, unless the window is in recovery.
    d.refusal = Q(InitialisationRefusal(site, logger, profile));
    return d;
}

// --- the confirmation ---------------------------------------------------------------------------

InitConfirmDialog::InitConfirmDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Initialize LUMLOG Confirmation"));
    auto* layout = new QVBoxLayout(this);
    initialize_ = new QCheckBox(QStringLiteral("Initialize LUMLOG"), this);
    start_ = new QCheckBox(QStringLiteral("Start Data Collection (will overwrite Memory Card)"), this);
    viewStatus_ = new QCheckBox(QStringLiteral("View Status"), this);
    // All three actions start checked; Confirm reads the boxes only after OK.
    for (QCheckBox* box : {initialize_, start_, viewStatus_}) {
        box->setChecked(true);
        layout->addWidget(box);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addSpacing(6);
    layout->addWidget(buttons);
    FitCaption(*this);
}

// --- the session operations of the OK sequence -------------------------------------------------

// The logger's session at the time of OK; a session that ended meanwhile fails the next step.
class InitWindow::Target : public TInitTarget {
  public:
    // The back reference gives access to the window's profile and hooks while the sequence runs.
    explicit Target(InitWindow& w) : w_(w) {}
    // A QPointer: a session deleted during the sequence reads null, and S() then throws.
    void Bind(TLUMLOGCom* s) { session_ = s; }
    void SetTime(int adjust, int year, int month, int day, int hour, int minute, int second) override {
        S().SetTime(adjust, year, month, day, hour, minute, second);
    }
    void Locate(float bandOffset, float motorAngle, float longitude, float latitude) override {
        S().Locate(bandOffset, motorAngle, longitude, latitude);
    }
    void SendProfile() override {
        // The mirror is set from the window's profile, which Reread refreshed at OK, so the
        // profile sent is the stored one at that moment.
        S().SetMirror(ProfileMirrorOf(w_.data_.profile));
        S().SendProfile();
    }
    void Go(bool start) override { S().Go(start); }
    void MemoryRecover() override { S().MemoryRecover(); }
    // The status window and the real-time layout that follow show the new configuration.
    void ConfigurationSent() override { S().GetStatus(); }
    void ViewStatus() override {
        // The viewStatus hook takes precedence; a plain status request is the fallback.
        if (w_.hooks_.viewStatus)
            w_.hooks_.viewStatus();
        else
            S().GetStatus();
    }
    void RawRealTimeOn() override { S().RawRealTime(true); }
    void Pause(int ticks) override { S().Pause(ticks); }
    // A running logger rejects configuration lines: it is halted before the first one.
    bool HaltForConfiguration() override {
        // Returns true after every halt request; the logger is always stopped before
        // configuration.
        S().Go(false);
        return true;
    }
    void Log(const std::string& text) override {
        // Unlike S(), logging does not throw: a message after the session ended is dropped instead
        // of failing the sequence.
        if (session_)
            session_->LogMessage(Q(text));
    }

  private:
    // Checked on every step: no bound session, a closed session or a lost line throws LUMLOGError,
    // which ends the sequence at that step.
    TLUMLOGCom& S() {
        if (!session_ || !session_->SessionOpen() || session_->LineLost())
            throw LUMLOGError(QStringLiteral("The session with the LUMLOG has ended."));
        return *session_;
    }
    InitWindow& w_;
    QPointer<TLUMLOGCom> session_;
};

// --- the window ---------------------------------------------------------------------------------

InitWindow::InitWindow(InitWindowData data, InitWindowHooks hooks, ZoneInfo zone, QWidget* parent)
    // A tool window of the session: the window system keeps it above the main window.
    : QWidget(parent, Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      data_(std::move(data)), hooks_(std::move(hooks)), target_(std::make_unique<Target>(*this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(data_.caption);
    // target_ is already built in the initializer list, so the controller can be given its pointer
    // here.
    controller_ = std::make_unique<TInitController>(*this, target_.get(), data_.settings, zone);
    const bool recovery = controller_->Settings().Recovery;

    auto* layout = new QVBoxLayout(this);
    dateTimeGroup_ = new QGroupBox(QStringLiteral("&Date/Time Setting"), this);
    BuildDateTime(dateTimeGroup_);
    layout->addWidget(dateTimeGroup_);
    // zone_ is created by BuildDateTime, so its text can only be set after that call.
    zone_->setText(QStringLiteral("Time Zone: ") + Q(lumlog::ZoneText(zone)));
    locationGroup_ = BuildLocation();
    layout->addWidget(locationGroup_);
    profileGroup_ = BuildProfile();
    layout->addWidget(profileGroup_);

    // Pairs a group with a pointer to its flag in InitSettings, so one loop wires all three
    // groups.
    struct Box {
        QGroupBox* group;
        bool InitSettings::*flag;
    };
    for (Box b : {Box{dateTimeGroup_, &InitSettings::DateTime}, Box{locationGroup_, &InitSettings::Location},
                  Box{profileGroup_, &InitSettings::Profile}}) {
        b.group->setCheckable(true);
        b.group->setChecked(controller_->Settings().*b.flag);
        connect(b.group, &QGroupBox::toggled, this, [this, b](bool on) {
            // Unchecking the clock in recovery is undone: setChecked(true) emits toggled(true)
            // again, and that call stores true.
            if (b.group == dateTimeGroup_ && controller_->Settings().Recovery && !on) {
                b.group->setChecked(true); // the clock is what the recovery sets
                return;
            }
            controller_->Settings().*b.flag = on;
        });
    }

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setDefault(true);
    // OK stays disabled until ShowClock finds the controller's clock ticking.
    ok_->setEnabled(false); // at the first tick
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    connect(ok_, &QPushButton::clicked, this, &InitWindow::OkClicked);
    // Cancel only asks to close; closeEvent refuses while the sequence runs.
    connect(cancel_, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);

    if (recovery) {
        // Only the clock: the location and the profile stay as they are in the logger.
        locationGroup_->hide();
        profileGroup_->hide();
        // A fixed size lets the window shrink to the clock group once the other groups are hidden.
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }
    // The whole channel grid stays in sight: the layout's minimum first, then the caption's width.
    ShowData();
    // ShowData fills the labels first, so the minimum size taken from the layout covers their real
    // texts.
    setMinimumSize(layout->minimumSize());
    FitCaption(*this);
    ShowClock();
}

InitWindow::~InitWindow() = default;

// Each field takes two grid columns, value then arrows, with its heading spanning both: Years uses
// columns 1 and 2, Seconds 11 and 12, and column 13 takes the spare width.
void InitWindow::BuildDateTime(QWidget* group) {
    auto* box = new QVBoxLayout(group);
    zone_ = new QLabel(group);
    box->addWidget(zone_);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    const QStringList heads = {QStringLiteral("Year"), QStringLiteral("Month"),  QStringLiteral("Day"),
                               QStringLiteral("Hour"), QStringLiteral("Minute"), QStringLiteral("Second")};
    grid->addWidget(new QLabel(QStringLiteral("Local Time:"), group), 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("UTC Time:"), group), 2, 0);
    // Four digits plus a 12-pixel margin, wide enough for the year.
    const int digit = fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 12;
    for (int i = 0; i < 6; ++i) {
        const Field f = kShown[static_cast<size_t>(i)];
        const int col = 1 + 2 * i;
        auto* head = new QLabel(heads[i], group);
        grid->addWidget(head, 0, col, 1, 2, Qt::AlignLeft);
        local_[f] = new QLabel(group);
        local_[f]->setFrameShape(QFrame::Panel);
        local_[f]->setFrameShadow(QFrame::Sunken);
        local_[f]->setAlignment(Qt::AlignCenter);
        local_[f]->setMinimumWidth(digit);
        grid->addWidget(local_[f], 1, col);
        auto* arrows = new QVBoxLayout;
        arrows->setSpacing(0);
        // +1 builds the up arrow and -1 the down arrow; with auto-repeat, holding a button sends
        // repeated clicks, each a Step.
        for (int d : {+1, -1}) {
            auto* b = new QToolButton(group);
            b->setArrowType(d > 0 ? Qt::UpArrow : Qt::DownArrow);
            b->setAutoRepeat(true);
            b->setFixedSize(18, 12);
            connect(b, &QToolButton::clicked, this, [this, f, d] { Step(f, d); });
            arrows->addWidget(b);
            (d > 0 ? up_ : down_)[f] = b;
        }
        grid->addLayout(arrows, 1, col + 1);
        utc_[f] = new QLabel(group);
        utc_[f]->setAlignment(Qt::AlignCenter);
        utc_[f]->setMinimumWidth(digit);
        grid->addWidget(utc_[f], 2, col);
    }
    grid->setColumnStretch(13, 1);
    box->addLayout(grid);

    auto* row = new QHBoxLayout;
    reset_ = new QPushButton(QStringLiteral("&Reset"), group);
    netTime_ = new QPushButton(QStringLiteral("&Net Time"), group);
    // The tooltip names the server that Net Time will ask, or says that none is selected.
    netTime_->setToolTip(data_.timeServer.isEmpty() ? QStringLiteral("No time server is selected")
                                                    : QStringLiteral("UTC from ") + data_.timeServer);
    connect(reset_, &QPushButton::clicked, this, &InitWindow::ResetClicked);
    connect(netTime_, &QPushButton::clicked, this, &InitWindow::NetTimeClicked);
    status_ = new QLabel(group);
    status_->setFrameShape(QFrame::Panel);
    status_->setFrameShadow(QFrame::Sunken);
    status_->setMinimumWidth(
        fontMetrics().horizontalAdvance(QStringLiteral("UTC from: time.example.org.xx")));
    status_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(reset_);
    row->addWidget(netTime_);
    row->addWidget(status_, 1);
    box->addLayout(row);
}

QGroupBox* InitWindow::BuildLocation() {
    auto* group = new QGroupBox(QStringLiteral("&Location"), this);
    auto* row = new QHBoxLayout(group);
    latitude_ = new QLabel(group);
    longitude_ = new QLabel(group);
    row->addWidget(latitude_);
    row->addSpacing(16);
    row->addWidget(longitude_);
    row->addStretch(1);
    modifyLocation_ = new QPushButton(QStringLiteral("Modify Location..."), group);
    // The hook may return no window; Follow then connects nothing.
    connect(modifyLocation_, &QPushButton::clicked, this, [this] {
        if (hooks_.modifyLocation)
            Follow(hooks_.modifyLocation());
    });
    row->addWidget(modifyLocation_);
    return group;
}

QGroupBox* InitWindow::BuildProfile() {
    auto* group = new QGroupBox(QStringLiteral("&Channel Profile"), this);
    auto* box = new QVBoxLayout(group);
    auto* top = new QHBoxLayout;
    profileName_ = new QLabel(group);
    top->addWidget(profileName_);
    top->addStretch(1);
    modifyProfile_ = new QPushButton(QStringLiteral("Modify Channel Profile..."), group);
    connect(modifyProfile_, &QPushButton::clicked, this, [this] {
        if (hooks_.modifyProfile)
            Follow(hooks_.modifyProfile());
    });
    top->addWidget(modifyProfile_);
    box->addLayout(top);

    grid_ = new ChannelGrid(ChannelGrid::Mode::ReadOnly, group);
    box->addWidget(grid_);
    // The flags and the sampling below the grid, in two columns of label and value.
    auto* facts = new QGridLayout;
    facts->setVerticalSpacing(2);
    facts->setHorizontalSpacing(12);
    int n = 0;
    for (const char* label :
         {"Display Averaged Data:", "Voltage Watchdog:", "Create Test Data:", "Shadowband Instrument:",
          "Low-Power Shadowband Mode:", "Display Raw Real-Time Data:", "Sample Every:", "Average Every:",
          "Averaging Interval:"}) {
        // Six rows per column pair: labels 0 to 5 fill columns 0 and 1, labels 6 to 8 fill columns
        // 3 and 4 on rows 0 to 2, e.g. n = 7 gives row 1, column 3.
        const int row = n % 6, col = n / 6 * 3;
        facts->addWidget(new QLabel(QString::fromLatin1(label), group), row, col);
        facts_.push_back(new QLabel(group));
        facts->addWidget(facts_.back(), row, col + 1);
        ++n;
    }
    facts->setColumnMinimumWidth(2, 24); // between the two columns
    facts->setColumnStretch(5, 1);
    box->addLayout(facts);
    return group;
}

// Location comes from the controller's settings, which Reread updates, and the profile from data_.
void InitWindow::ShowData() {
    const InitSettings& s = controller_->Settings();
    latitude_->setText(QStringLiteral("Latitude: ") + QString::number(s.Latitude, 'f', 3));
    longitude_->setText(QStringLiteral("Longitude: ") + QString::number(s.Longitude, 'f', 3));
    profileName_->setText(QStringLiteral("Profile: - ") + data_.profileName + QLatin1Char(' '));
    grid_->SetProfile(data_.profile);
    const ProfileConfig& p = data_.profile;
    // The values must stay in the order of the labels built in BuildProfile; facts_[i] pairs them
    // by index.
    const QString values[] = {
        YesNo(p.DisplayAveragedData),
        YesNo(p.VoltageWatchdog),
        YesNo(p.CreateTestData),
        YesNo(p.ShadowbandInstrument),
        YesNo(p.LowPowerShadowbandMode),
        YesNo(p.RawRealTimeData),
        QString::number(p.SampleEvery) + QStringLiteral(" seconds"),
        QString::number(p.AverageEvery) + QStringLiteral(" samples"),
        QString::number(p.StorageInterval()) + QStringLiteral(" seconds"),
    };
    for (size_t i = 0; i < facts_.size(); ++i)
        facts_[i]->setText(values[i]);
}

// UniqueConnection keeps one store of the same property window from triggering a second Reread.
void InitWindow::Follow(PropertyWindow* w) {
    if (w)
        connect(w, &PropertyWindow::Stored, this, &InitWindow::Reread, Qt::UniqueConnection);
}

bool InitWindow::Reread() {
    // Without a reread hook the window keeps what it opened with.
    if (!hooks_.reread || running_)
        return true; // the sequence under way sends what it was started with
    InitWindowData fresh;
    QString error;
    if (!hooks_.reread(&fresh, &error)) {
        // On failure the error is shown and nothing changes; OkClicked then stops before touching
        // the logger.
        Dialogs().Error(this, kAppCaption, error);
        return false;
    }
    // The values change; what the user chose in this window (the groups, recovery) stays.
    InitSettings& s = controller_->Settings();
    s.TimeAdjust = fresh.settings.TimeAdjust;
    s.Latitude = fresh.settings.Latitude;
    s.Longitude = fresh.settings.Longitude;
    s.BandOffset = fresh.settings.BandOffset;
    s.MotorAngle = fresh.settings.MotorAngle;
    s.RawRealTimeData = fresh.settings.RawRealTimeData;
    // data_.settings is kept equal to the controller's copy, including the user's group choices.
    data_.settings = s;
    data_.profile = fresh.profile;
    data_.profileName = fresh.profileName;
    data_.timeServer = fresh.timeServer;
    data_.refusal = fresh.refusal;
    netTime_->setToolTip(data_.timeServer.isEmpty() ? QStringLiteral("No time server is selected")
                                                    : QStringLiteral("UTC from ") + data_.timeServer);
    ShowData();
    return true;
}

QString InitWindow::LocationText() const { return latitude_->text() + QLatin1Char(' ') + longitude_->text(); }
QString InitWindow::ProfileNameText() const { return profileName_->text(); }

// The controller's clock starts here; until then OK stays disabled.
void InitWindow::Start() {
    controller_->Activate();
    ShowClock();
}

void InitWindow::Step(Field f, int delta) {
    // Arrow clicks before the clock ticks or during the sequence are ignored.
    if (!controller_->OkEnabled() || running_)
        return; // no clock yet
    // The new position is handed to the controller, which decides what the field becomes.
    controller_->Adjust(f, controller_->Position(f) + delta);
}

// Fields are blank until the clock ticks, and every control that could change the clock or start
// or stop the sequence is disabled while running_ is set.
void InitWindow::ShowClock() {
    const bool ticking = controller_->OkEnabled();
    const std::array<int, 6> local = ValuesOf(FieldsOfClock(controller_->Local()));
    const std::array<int, 6> utc = ValuesOf(controller_->UtcFields());
    for (int i = 0; i < 6; ++i) {
        const auto f = static_cast<Field>(i);
        local_[f]->setText(ticking ? FieldText(f, local[f]) : QString());
        utc_[f]->setText(ticking ? FieldText(f, utc[f]) : QString());
        const QString hint = Q(controller_->Hint(f));
        up_[f]->setToolTip(hint);
        down_[f]->setToolTip(hint);
        up_[f]->setEnabled(ticking && !running_);
        down_[f]->setEnabled(ticking && !running_);
    }
    reset_->setEnabled(controller_->ResetEnabled() && !running_);
    netTime_->setEnabled(!running_);
    status_->setText(Q(controller_->StatusLine()));
    ok_->setEnabled(ticking && !running_);
    cancel_->setEnabled(!running_);
}

QString InitWindow::LocalText() const { return ClockText(FieldsOfClock(controller_->Local())); }
QString InitWindow::UtcText() const { return ClockText(controller_->UtcFields()); }
QString InitWindow::ZoneText() const { return zone_->text(); }
QString InitWindow::StatusLineText() const { return status_->text(); }

void InitWindow::ResetClicked() {
    controller_->Reset();
    ShowClock();
}

void InitWindow::NetTimeClicked() {
    // An empty data_.timeServer is passed as it is; the controller's status line reports the
    // outcome.
    controller_->StartNetTime(data_.timeServer, netTimeoutMs_);
    ShowClock();
}

// The order matters: the session is checked first, then the data is reread and checked, and only
// then is the logger touched.
void InitWindow::OkClicked() {
    if (running_ || !controller_->OkEnabled())
        return;
    // A missing hook is treated as no session.
    TLUMLOGCom* session = hooks_.session ? hooks_.session() : nullptr;
    if (!session) {
        Dialogs().Error(this, kAppCaption,
                        QStringLiteral("There is no session with the LUMLOG: nothing was sent. Connect "
                                       "with the LUMLOG and press OK again."));
        return;
    }
    // What is sent is what is stored now (a property window or another program may have changed
    // it since the window opened), and all of it is checked before the logger is touched.
    if (!Reread())
        return;
    // The refusal goes to the session's log and to a message box; recovery skips this check.
    if (!controller_->Settings().Recovery && !data_.refusal.isEmpty()) {
        session->LogMessage(data_.refusal);
        Dialogs().Error(this, kAppCaption, data_.refusal);
        return;
    }
    target_->Bind(session);
    // The sequence may close the window through CloseWindow, deleting it (WA_DeleteOnClose); self
    // then reads null and no member is touched.
    QPointer<InitWindow> self(this);
    // Set before ShowClock so every control is locked for the length of the sequence.
    running_ = true;
    ShowClock();
    controller_->Ok(true);
    if (self) {
        running_ = false;
        ShowClock();
    }
}

void InitWindow::closeEvent(QCloseEvent* event) {
    if (running_) {
        event->ignore(); // the sequence closes the window when it ends
        return;
    }
    closed_ = true;
    QWidget::closeEvent(event);
}

void InitWindow::keyPressEvent(QKeyEvent* event) {
    // The Esc action clicks Cancel only while it is shown and enabled, so it does nothing during
    // the sequence or after MinimizeAndHideButtons.
    if (!HandleDialogKeys(*this, *event, [this] {
            if (cancel_->isVisible() && cancel_->isEnabled())
                cancel_->click();
        }))
        QWidget::keyPressEvent(event);
}

void InitWindow::showEvent(QShowEvent* event) {
    // Placed on the first show only; later shows keep the position the user chose.
    if (!placed_) {
        placed_ = true;
        PlaceInWorkArea(*this);
    }
    QWidget::showEvent(event);
}

// --- TInitWindow ---

void InitWindow::ShowError(const std::string& text) { Dialogs().Error(this, kAppCaption, Q(text)); }

void InitWindow::ShowInformation(const std::string& text) {
    ShowClock(); // the status line first: the box waits for the user
    Dialogs().Info(this, kAppCaption, Q(text));
}

// On Cancel it returns false and leaves the three outputs unchanged.
bool InitWindow::Confirm(bool& initialize, bool& start, bool& viewStatus) {
    InitConfirmDialog dialog(this);
    if (Dialogs().Exec(dialog) != QDialog::Accepted)
        return false;
    initialize = dialog.InitializeBox()->isChecked();
    start = dialog.StartBox()->isChecked();
    viewStatus = dialog.ViewStatusBox()->isChecked();
    return true;
}

void InitWindow::WriteTerminal(const std::string& text) {
    // Without a terminal hook the text is dropped.
    if (hooks_.writeTerminal)
        hooks_.writeTerminal(Q(text));
}

void InitWindow::MinimizeAndHideButtons() {
    // With both buttons hidden the Esc action finds no Cancel to click.
    ok_->hide();
    cancel_->hide();
    showMinimized();
}

void InitWindow::CloseWindow() {
    // running_ is cleared first, or closeEvent would ignore this close.
    running_ = false;
    close();
}

// Called by the controller when the clock changes; the labels and buttons are redrawn from its
// state.
void InitWindow::ClockChanged() { ShowClock(); }

} // namespace lumlog::app
