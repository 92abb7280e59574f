// The initialisation window and the power-loss flow, end to end against lumlogsim: OK in normal
// mode on a running logger (halted first, everything sent, collection running again), a profile
// outside its ranges refused before anything is sent, Net Time against xinetd's Time Protocol
// service, the window's clock buttons and its recovery layout, and the "Power Loss on LUMLOG"
// dialog on Connect leading to recovery with a memory card or re-initialisation without one.
#include "SessionTestSupport.h"
#include "support/Xinetd.h"

#include "app/shell/Explorer.h"
#include "app/ui/profile/ProfileWindow.h"
#include "app/ui/session/InitWindow.h"
#include "app/ui/session/PowerLossDialog.h"
#include "app/ui/session/SessionWindow.h"
#include "app/ui/session/StatusWindow.h"
#include "app/kit/ChannelGrid.h"
#include "app/kit/PropertyWindow.h"
#include "app/kit/TerminalView.h"
#include "app/ui/site/SiteWindow.h"
#include "app/ui/wizard/WizardDialog.h"
#include "comm/RealTime.h"
#include "comm/LUMLOGCom.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <ctime>

using namespace lumlog;
using namespace lumlog::app;
using namespace lumlog::apptest;

namespace {

// A computer one hour east of Greenwich without daylight time: UTC = local - 1 hour.
const ZoneInfo kZone{-60, 0, false, "Test Standard Time"};

int64_t At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return ClockFromFields({y, mo, d, h, mi, s});
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A window on the logger's session in the desk, its clock stopped at `local` until the test ticks.
struct WindowRig {
    QPointer<InitWindow> window;
    int statusViews = 0;
    QStringList terminal;
    WindowRig(SessionNetwork& n, SessionDesk& desk, bool recovery, int64_t local = At(2021, 3, 4, 5, 6, 7)) {
        const QString dir = n.LoggerDir();
        InitWindowHooks hooks;
        hooks.session = [&desk, dir] { return desk.manager.Session(dir); };
        hooks.writeTerminal = [this](const QString& t) { terminal << t; };
        hooks.viewStatus = [this] { ++statusViews; };
        window = new InitWindow(InitWindowDataOf(n.net, *n.site, *n.logger, *n.profile, "Roof", recovery),
                                std::move(hooks), kZone);
        window->Controller().SetNow([local] { return local; });
        window->Controller().SetTickMs(60000); // the test ticks
        window->show();
        window->Start();
        window->Controller().Tick();
    }
    ~WindowRig() { delete window.data(); }
};

// The confirmation's answer: its boxes as given, then OK.
std::function<int(QDialog&)> Confirmation(bool initialize, bool start, bool viewStatus, QStringList* seen) {
    return [=](QDialog& d) {
        auto& c = dynamic_cast<InitConfirmDialog&>(d);
        for (QCheckBox* b : {c.InitializeBox(), c.StartBox(), c.ViewStatusBox()})
            *seen << b->text() + (b->isChecked() ? "=on" : "=off");
        c.InitializeBox()->setChecked(initialize);
        c.StartBox()->setChecked(start);
        c.ViewStatusBox()->setChecked(viewStatus);
        return int(QDialog::Accepted);
    };
}

void SetSupervisorPassword(SessionNetwork& n) {
    n.logger->SupervisorPassword = "super";
    n.logger->Update();
}

} // namespace

// A running logger: OK halts it, sends clock, location and profile, starts it again and shows
// its status; the logger's status afterwards holds what was sent. Without the halt the logger
// rejects the location and is left with a new clock and its old configuration.
TEST(InitWindow, OkOnARunningLoggerSendsEverythingAndCollectionRunsAgain) {
    SimProcess sim;
    ASSERT_FALSE(sim.Where().isEmpty());
    SessionNetwork n(sim.CommPort());
    SetSupervisorPassword(n);
    n.site->Latitude = 35.5f;
    n.site->Longitude = -97.25f;
    n.site->Update();
    n.logger->TimeAdjust = 3;
    n.logger->Update();
    ProfileConfig& p = n.profile->Config;
    p.Logging[12] = kAllTime;
    p.Logging[20] = kDaytimeOnly;
    p.SampleEvery = 20;
    p.AverageEvery = 3;
    p.Counter[2] = 4;
    n.profile->Update();
    SessionDesk desk;
    const QString dir = n.LoggerDir();
    ASSERT_TRUE(desk.manager.Connect(n.net, *n.site, *n.logger));
    ASSERT_TRUE(desk.manager.Login(dir));
    TLUMLOGCom* s = desk.manager.Session(dir);
    s->GetStatus();
    ASSERT_FALSE(s->Status().SystemFlags & kFlagHalted); // collecting

    WindowRig rig(n, desk, false);
    InitWindow& w = *rig.window;
    EXPECT_EQ(w.windowTitle(), "Initialize Roof");
    EXPECT_TRUE(w.OkButton()->isEnabled());
    EXPECT_EQ(w.LocalText(), "2021-03-04 05:06:07");
    EXPECT_EQ(w.UtcText(), "2021-03-04 04:06:07");
    QStringList seen;
    desk.dialogs().AnswerDialog(Confirmation(true, true, true, &seen));
    w.OkButton()->click();
    ASSERT_TRUE(WaitFor([&] { return rig.window.isNull() || !rig.window->isVisible(); }));
    ASSERT_EQ(desk.dialogs().AskedList().size(), 1u) << desk.dialogs().Texts().join('|').toStdString();
    EXPECT_EQ(desk.dialogs().AskedList()[0].caption, "Initialize LUMLOG Confirmation");
    EXPECT_EQ(seen, (QStringList{"Initialize LUMLOG=on",
                                 "Start Data Collection (will overwrite Memory Card)=on", "View Status=on"}));
    EXPECT_EQ(rig.statusViews, 1);
    // The profile asks for raw real-time data: it is on after the start.
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->RealTimeOn());

    s->GetStatus();
    const LUMLOGStatus& st = s->Status();
    EXPECT_FALSE(st.SystemFlags & kFlagHalted) << "collection runs again";
    EXPECT_EQ(st.Date, "03/04/2021");
    EXPECT_EQ(st.Time.substr(0, 3), "04:") << st.Time; // the sent UTC, a few simulated minutes on
    EXPECT_EQ(st.TimeAdjust, 3);
    EXPECT_FLOAT_EQ(st.Latitude, 35.5f);
    EXPECT_FLOAT_EQ(st.Longitude, -97.25f);
    EXPECT_TRUE(MaskHasChannel(st.AllTimeMask, 12));
    EXPECT_FALSE(MaskHasChannel(st.AllTimeMask, 8)); // the simulator's own channels are gone
    EXPECT_TRUE(MaskHasChannel(st.DaytimeMask, 20));
    EXPECT_EQ(st.SampleEvery, 20);
    EXPECT_EQ(st.AveragingInterval, 60);
    EXPECT_EQ(st.CounterModes[2], 4);
    // The halt came before the first configuration line.
    const std::string log = n.LogText();
    const size_t halt = log.find("Go G 0"), time = log.find("Time U 3 2021 3 4 4 6 7"),
                 start = log.find("Go G 1");
    ASSERT_NE(halt, std::string::npos) << log;
    ASSERT_NE(time, std::string::npos) << log;
    ASSERT_NE(start, std::string::npos) << log;
    EXPECT_LT(halt, time);
    EXPECT_LT(time, start);
    s->RawRealTime(false);
}

// "Modify Location..." and "Modify Channel Profile..." open the property windows, and what they
// store shows in the initialisation window at once; OK sends what is stored when it is pressed
// (here also a time adjustment another program wrote meanwhile). The logger's status afterwards
// holds the new latitude and channel, the status window that was open shows them, and the raw
// real-time layout that follows is built from them.
TEST(InitWindow, WhatThePropertyWindowsStoreIsWhatOkSends) {
    SimProcess sim;
    ASSERT_FALSE(sim.Where().isEmpty());
    SessionNetwork n(sim.CommPort());
    SetSupervisorPassword(n);
    n.site->Latitude = 40.4f;
    n.site->Update();
    SessionDesk desk;
    TfrmExplorer explorer(&desk.manager);
    ASSERT_TRUE(explorer.Open(QString::fromStdString(n.net.FullPath())));
    explorer.SelectByPath(explorer.Root()->text(0) + "\\Boulder\\Roof");
    const QString dir = n.LoggerDir();
    ASSERT_TRUE(desk.manager.Connect(n.net, *n.site, *n.logger));
    ASSERT_TRUE(desk.manager.Login(dir)) << desk.dialogs().Texts().join('|').toStdString();
    ASSERT_TRUE(desk.manager.ShowStatus(dir));
    StatusWindow* status = desk.manager.StatusWindowOf(dir);
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(MaskHasChannel(status->Shown().AllTimeMask, 12));
    desk.manager.Session(dir)->Go(false); // the profile window changes channels of a halted logger

    explorer.OpenInitWindow(dir);
    QPointer<InitWindow> w = explorer.InitWindowOf(dir);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->LocationText().startsWith("Latitude: 40.400")) << w->LocationText().toStdString();

    w->ModifyLocationButton()->click();
    auto* site = qobject_cast<SiteWindow*>(PropertyWindow::Of(explorer.DirObjectOf(explorer.Selected())));
    ASSERT_NE(site, nullptr);
    site->UnitBox()->setCurrentIndex(0); // decimal degrees
    AngleEditor* lat = site->LatitudeEditor();
    lat->DegreesEdit()->setText("40.5");
    emit lat->DegreesEdit()->textEdited("40.5");
    site->ApplyButton()->click();
    EXPECT_TRUE(w->LocationText().startsWith("Latitude: 40.500")) << w->LocationText().toStdString();
    site->OkButton()->click();

    w->ModifyProfileButton()->click();
    auto* profile =
        qobject_cast<ProfileWindow*>(PropertyWindow::Of(explorer.DirObjectOf(explorer.Selected())));
    ASSERT_NE(profile, nullptr);
    QTableWidget* t = profile->Grid()->ChannelTable();
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(t->model()->index(1, 13)).center());
    ASSERT_EQ(profile->CurrentConfig().Logging[12], kAllTime);
    profile->OkButton()->click();
    EXPECT_EQ(w->Grid()->Profile().Logging[12], kAllTime);

    n.logger->Edit(); // another program, while the window is open
    n.logger->TimeAdjust = 5;
    n.logger->Update();

    QStringList seen;
    desk.dialogs().AnswerDialog(Confirmation(true, true, true, &seen));
    w->Controller().Tick();
    w->OkButton()->click();
    ASSERT_TRUE(WaitFor([&] { return w.isNull() || !w->isVisible(); }));
    TLUMLOGCom* s = desk.manager.Session(dir);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->RealTimeOn()) << desk.dialogs().Texts().join('|').toStdString();
    const std::string log = n.LogText();
    EXPECT_TRUE(Contains(log, "Locate L 0 40.500 ")) << log;
    EXPECT_TRUE(Contains(log, "Time U 5 ")) << log;

    // The status window shows what the logger reports after the initialisation.
    ASSERT_EQ(desk.manager.StatusWindowOf(dir), status);
    EXPECT_FLOAT_EQ(status->Shown().Latitude, 40.5f);
    EXPECT_TRUE(MaskHasChannel(status->Shown().AllTimeMask, 12));
    // The real-time layout follows the new configuration.
    const LUMLOGStatus& st = s->Status();
    EXPECT_TRUE(MaskHasChannel(st.AllTimeMask, 12));
    RealTimeLayoutSource src;
    src.CounterModes = st.CounterModes;
    src.AllTimeMask = st.AllTimeMask;
    src.DaytimeMask = st.DaytimeMask;
    src.ShadowbandChannels = st.ShadowbandChannels;
    EXPECT_EQ(s->RealTimeData().Layout().Points, BuildRealTimeLayout(src).Points);
    s->RawRealTime(false);
}

// What the window refuses or fails on: a profile outside its ranges is refused before anything is
// sent (the logger keeps collecting, the window stays open); without the supervisor login the
// halt fails with the session's error and nothing else is sent; Cancel in the confirmation sends
// nothing and leaves the window open.
TEST(InitWindow, RefusalsAndErrorsSendNothing) {
    {
        SimProcess sim;
        ASSERT_FALSE(sim.Where().isEmpty());
        SessionNetwork n(sim.CommPort());
        SetSupervisorPassword(n);
        n.profile->Config.SampleEvery = 0; // outside 1..43200
        n.profile->Update();
        SessionDesk desk;
        const QString dir = n.LoggerDir();
        ASSERT_TRUE(desk.manager.Connect(n.net, *n.site, *n.logger));
        ASSERT_TRUE(desk.manager.Login(dir));
        {
            WindowRig rig(n, desk, false);
            rig.window->OkButton()->click();
            ASSERT_EQ(desk.dialogs().Texts().size(), 1);
            const QString refusal = desk.dialogs().Texts()[0];
            EXPECT_TRUE(refusal.startsWith(
                "Unable to initialize the LUMLOG: LUMLOG Profile \"Default\": SampleEvery=0"))
                << refusal.toStdString();
            EXPECT_TRUE(refusal.endsWith("No setting was sent to the LUMLOG.")) << refusal.toStdString();
            EXPECT_TRUE(rig.window && rig.window->isVisible());
            EXPECT_TRUE(Contains(n.LogText(), refusal.toStdString()));
            EXPECT_FALSE(Contains(n.LogText(), "Go G 0"));
            EXPECT_FALSE(Contains(n.LogText(), "Time U "));
        }
        n.profile->Config.SampleEvery = 15;
        n.profile->Update();

        // Cancel in the confirmation: nothing is sent, the window stays.
        desk.dialogs().Clear();
        WindowRig rig(n, desk, false);
        desk.dialogs().AnswerCancel();
        rig.window->OkButton()->click();
        EXPECT_EQ(desk.dialogs().Texts().size(), 1);
        EXPECT_TRUE(rig.window && rig.window->isVisible() && rig.window->OkButton()->isEnabled());
        EXPECT_FALSE(Contains(n.LogText(), "Go G 0"));
        desk.dialogs().AnswerButton(BoxButton::Yes);
        EXPECT_TRUE(desk.manager.CloseAll());
    }

    // A session without the supervisor login: the halt is refused, the error box says so and no
    // configuration line goes out, nor the start.
    SimProcess sim;
    SessionNetwork n(sim.CommPort());
    SessionDesk desk;
    const QString dir = n.LoggerDir();
    ASSERT_TRUE(desk.manager.Connect(n.net, *n.site, *n.logger));
    WindowRig rig(n, desk, false);
    QStringList seen;
    desk.dialogs().AnswerDialog(Confirmation(true, true, false, &seen));
    rig.window->OkButton()->click();
    ASSERT_TRUE(WaitFor([&] { return rig.window.isNull() || !rig.window->isVisible(); }));
    ASSERT_EQ(desk.dialogs().Texts().size(), 2) << desk.dialogs().Texts().join('|').toStdString();
    EXPECT_TRUE(desk.dialogs().Texts()[1].startsWith("LUMLOG.Go on "))
        << desk.dialogs().Texts()[1].toStdString();
    EXPECT_FALSE(Contains(n.LogText(), "Time U "));
    EXPECT_FALSE(Contains(n.LogText(), "Go G 1"));
    TLUMLOGCom* s = desk.manager.Session(dir);
    ASSERT_NE(s, nullptr);
    s->GetStatus();
    EXPECT_FALSE(s->Status().SystemFlags & kFlagHalted);
}

// Net Time against xinetd's RFC 868 service: the clock follows the server ("UTC from: host" and
// the offset in an information box); a server that refuses leaves the computer's clock and says
// why.
TEST(InitWindow, NetTimeFromXinetdAndARefusingServer) {
    if (!test::XinetdAvailable())
        GTEST_SKIP() << "xinetd is needed";
    App();
    test::TempDir dir;
    test::Xinetd server(dir.path().string());
    ASSERT_TRUE(server.Ready());
    ScriptedDialogsScope scope;
    InitWindowData data;
    data.caption = "Initialize Roof";
    data.timeServer = QString("127.0.0.1:%1").arg(server.Port());
    auto* w = new InitWindow(data, {}, kZone);
    QPointer<InitWindow> guard(w);
    w->Controller().SetNow([] { return At(1999, 12, 31, 23, 0, 0); }); // a computer clock far off
    w->Controller().SetTickMs(60000);
    w->show();
    w->Start();
    w->Controller().Tick();
    w->NetTimeButton()->click();
    EXPECT_EQ(w->StatusLineText(), "Contacting Host: 127.0.0.1");
    ASSERT_TRUE(WaitFor([&] { return w->Controller().NetTimeDone(); }));
    EXPECT_EQ(w->StatusLineText(), "UTC from: 127.0.0.1");
    ASSERT_EQ(scope.dialogs.Texts().size(), 1);
    EXPECT_TRUE(scope.dialogs.Texts()[0].startsWith("UTC offset by -"))
        << scope.dialogs.Texts()[0].toStdString();
    const ClockFields u = FieldsOfClock(kUnixEpochFrom1900 + std::time(nullptr));
    EXPECT_TRUE(w->UtcText().startsWith(QString::number(u.Year))) << w->UtcText().toStdString();
    EXPECT_NEAR(double(w->Controller().Utc() - kUnixEpochFrom1900), double(std::time(nullptr)), 2.0);

    // After an adjustment, Reset goes back to the computer's clock.
    scope.dialogs.Clear();
    EXPECT_FALSE(w->ResetButton()->isEnabled());
    w->UpButton(InitWindow::Field::Days)->click();
    w->ResetButton()->click();
    w->Controller().Tick();
    EXPECT_EQ(w->LocalText(), "1999-12-31 23:00:00");
    EXPECT_EQ(w->StatusLineText(), "UTC Time based on Local Time");

    const quint16 closed = test::FreeTcpPort();
    InitWindowData refusing = data;
    refusing.timeServer = QString("127.0.0.1:%1").arg(closed);
    auto* r = new InitWindow(refusing, {}, kZone);
    r->Controller().SetNow([] { return At(2010, 6, 1, 12); });
    r->Start();
    r->NetTimeButton()->click();
    ASSERT_TRUE(WaitFor([&] { return r->Controller().NetTimeDone(); }));
    EXPECT_EQ(r->StatusLineText(), "Connection refused");
    EXPECT_EQ(scope.dialogs.Texts(), QStringList{QString::fromStdString(
                                         NetTimeErrorMessage("127.0.0.1", closed, "Connection refused"))});
    delete r;
    delete guard.data();
}

// The window without a logger: OK waits for the first tick, the adjustment buttons shift the
// local clock (a month from 31 January is the last day of February) with their hints, Reset
// follows them, the group boxes decide what is sent, and the recovery layout shows only the
// clock, whose box cannot be cleared.
TEST(InitWindow, ClockButtonsGroupsAndRecoveryLayout) {
    App();
    ScriptedDialogsScope scope;
    InitWindowData data;
    data.caption = "Initialize Roof";
    data.profileName = "Default";
    InitWindow w(data, {}, kZone);
    w.Controller().SetNow([] { return At(2021, 1, 31, 10, 0, 0); });
    w.Controller().SetTickMs(60000);
    w.show();
    w.Start();
    EXPECT_FALSE(w.OkButton()->isEnabled());
    EXPECT_EQ(w.ZoneText(), "Time Zone: (GMT +01:00) Test Standard Time");
    w.Controller().Tick();
    EXPECT_TRUE(w.OkButton()->isEnabled());
    EXPECT_FALSE(w.ResetButton()->isEnabled());
    w.UpButton(InitWindow::Field::Months)->click();
    EXPECT_EQ(w.LocalText(), "2021-02-28 10:00:00");
    EXPECT_EQ(w.UpButton(InitWindow::Field::Months)->toolTip(), "Month adjusted by 1");
    w.DownButton(InitWindow::Field::Hours)->click();
    w.DownButton(InitWindow::Field::Hours)->click();
    EXPECT_EQ(w.LocalText(), "2021-02-28 08:00:00");
    EXPECT_EQ(w.UtcText(), "2021-02-28 07:00:00");
    EXPECT_EQ(w.DownButton(InitWindow::Field::Hours)->toolTip(), "Hours adjusted by -2");
    EXPECT_TRUE(w.ResetButton()->isEnabled());
    w.ResetButton()->click();
    EXPECT_FALSE(w.ResetButton()->isEnabled());
    w.Controller().Tick();
    EXPECT_EQ(w.LocalText(), "2021-01-31 10:00:00");

    w.LocationGroup()->setChecked(false);
    EXPECT_FALSE(w.Controller().Settings().Location);
    EXPECT_FALSE(w.ModifyLocationButton()->isEnabled());
    w.ProfileGroup()->setChecked(false);
    EXPECT_FALSE(w.Controller().Settings().Profile);
    w.DateTimeGroup()->setChecked(false);
    EXPECT_FALSE(w.Controller().Settings().DateTime);

    InitWindowData rd = data;
    rd.settings.Recovery = true;
    InitWindow recovery(rd, {}, kZone);
    recovery.show();
    EXPECT_FALSE(recovery.LocationGroup()->isVisible());
    EXPECT_FALSE(recovery.ProfileGroup()->isVisible());
    EXPECT_TRUE(recovery.DateTimeGroup()->isVisible());
    EXPECT_LT(recovery.height(), w.height());
    recovery.DateTimeGroup()->setChecked(false);
    EXPECT_TRUE(recovery.DateTimeGroup()->isChecked());
    EXPECT_TRUE(recovery.Controller().Settings().DateTime);
}

// Connect to a logger that lost power. With a memory card: the dialog offers both options, OK
// waits for a choice, recovery logs in and opens the compact window, whose OK sets the clock,
// recovers the card and says to download now. Without a card only re-initialisation is offered
// and the normal window opens; Cancel keeps the session without a window.
TEST(InitWindow, PowerLossOnConnectLeadsToRecoveryOrReinitialisation) {
    struct Case {
        const char* legend;
        int cardKb;
        int choice; // 0 re-initialise, 1 recover, -1 cancel
    };
    for (const Case c : {Case{"card, recover", 512, 1}, Case{"no card, reinitialise", 0, 0},
                         Case{"no card, cancel", 0, -1}}) {
        SCOPED_TRACE(c.legend);
        QStringList args = {"--fault", "lost-clock"};
        if (c.cardKb > 0)
            args << "--card-kb" << QString::number(c.cardKb) << "--card-used"
                 << "4096";
        SimProcess sim(args);
        ASSERT_FALSE(sim.Where().isEmpty());
        SessionNetwork n(sim.CommPort());
        SetSupervisorPassword(n);
        n.logger->PCMCIASize = c.cardKb;
        n.logger->Update();
        SessionDesk desk;
        TfrmExplorer explorer(&desk.manager);
        ASSERT_TRUE(explorer.Open(QString::fromStdString(n.net.FullPath())));
        explorer.SelectByPath(explorer.Root()->text(0) + "\\Boulder\\Roof");
        const QString dir = n.LoggerDir();

        bool recoverEnabled = true, okBeforeChoice = true, okAfterChoice = false;
        desk.dialogs().AnswerDialog([&](QDialog& d) {
            auto& p = dynamic_cast<PowerLossDialog&>(d);
            recoverEnabled = p.RecoverOption()->isEnabled() && p.RecoverNote()->isEnabled();
            okBeforeChoice = p.OkButton()->isEnabled();
            if (c.choice < 0)
                return int(QDialog::Rejected);
            (c.choice == 1 ? p.RecoverOption() : p.ReinitializeOption())->click();
            okAfterChoice = p.OkButton()->isEnabled();
            return int(QDialog::Accepted);
        });
        // Initialize connects first when the logger has no session.
        explorer.Initialize();
        ASSERT_EQ(desk.dialogs().AskedList().size(), 1u) << desk.dialogs().Texts().join('|').toStdString();
        EXPECT_EQ(desk.dialogs().AskedList()[0].caption, "Power Loss on LUMLOG");
        EXPECT_EQ(recoverEnabled, c.cardKb > 0);
        EXPECT_FALSE(okBeforeChoice);
        TLUMLOGCom* s = desk.manager.Session(dir);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(desk.manager.State(dir), SessionState::Connected);
        EXPECT_EQ(s->PowerLossAction(), c.choice);
        InitWindow* w = explorer.InitWindowOf(dir);
        if (c.choice < 0) {
            // The session stays open, the clock still lost, no login; Initialize then opened the
            // normal window as asked.
            EXPECT_FALSE(s->Supervisor());
            EXPECT_TRUE(s->TimeLost());
            ASSERT_NE(w, nullptr);
            EXPECT_FALSE(w->Controller().Settings().Recovery);
            continue;
        }
        EXPECT_TRUE(okAfterChoice);
        EXPECT_TRUE(s->Supervisor());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Controller().Settings().Recovery, c.choice == 1);
        EXPECT_EQ(w->LocationGroup()->isVisible(), c.choice == 0);
        if (c.choice == 0) {
            // The Modify buttons select the site and the profile in the explorer and open their
            // properties.
            w->ModifyLocationButton()->click();
            EXPECT_EQ(TfrmExplorer::KindOf(explorer.Selected()), NodeKind::Site);
            auto* siteWindow =
                qobject_cast<SiteWindow*>(PropertyWindow::Of(explorer.DirObjectOf(explorer.Selected())));
            ASSERT_NE(siteWindow, nullptr);
            siteWindow->Cancel();
            w->ModifyProfileButton()->click();
            EXPECT_EQ(TfrmExplorer::KindOf(explorer.Selected()), NodeKind::Profile);
            EXPECT_EQ(explorer.Selected()->text(0), "Default");
            auto* profileWindow =
                qobject_cast<ProfileWindow*>(PropertyWindow::Of(explorer.DirObjectOf(explorer.Selected())));
            ASSERT_NE(profileWindow, nullptr);
            EXPECT_EQ(profileWindow->windowTitle(), "LUMLOG Profile Default");
            profileWindow->Cancel();
            // A closed window is gone at once for Initialize, which opens a new one.
            w->close();
            EXPECT_EQ(explorer.InitWindowOf(dir), nullptr);
            explorer.OpenInitWindow(dir);
            InitWindow* again = explorer.InitWindowOf(dir);
            ASSERT_NE(again, nullptr);
            QTest::qWait(20);
            EXPECT_TRUE(again->isVisible());
            continue;
        }
        QPointer<InitWindow> guard(w);
        w->Controller().Tick();
        w->OkButton()->click();
        ASSERT_TRUE(WaitFor([&] { return guard.isNull() || !guard->isVisible(); }));
        EXPECT_EQ(desk.dialogs().AskedList().size(), 1u) << desk.dialogs().Texts().join('|').toStdString();
        EXPECT_FALSE(s->TimeLost());
        EXPECT_TRUE(Contains(n.LogText(), "Memory Recover M 3")) << n.LogText();
        EXPECT_FALSE(Contains(n.LogText(), "Go G 0"));
        const QString screen = desk.manager.Window(dir)->Terminal()->ScreenText();
        EXPECT_TRUE(screen.contains("Proceed with the Download immediately.")) << screen.toStdString();
    }
}
