// The main window's side of the logger commands, end to end against lumlogsim: Connect from a
// profile node connects its logger, the tree and toolbar follow the session, a refused network
// close keeps everything open.
#include "SessionTestSupport.h"
#include "app/kit/BusyIndicator.h"
#include "app/shell/Explorer.h"
#include "app/shell/MainWindow.h"

#include <QAction>
#include <QMdiArea>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::app;
using namespace lumlog::apptest;

TEST(ShellSession, ConnectFromAProfileNodeThenToolbarFollowsAndARefusedCloseKeepsAllOpen) {
    SimProcess sim;
    ASSERT_FALSE(sim.Where().isEmpty());
    SessionNetwork n(sim.CommPort());
    n.logger->Profiles->Add("Spare")->Update();
    ScriptedDialogsScope scope;
    AppSettings settings(QString::fromStdString(n.dir.file("settings.ini")));
    TfrmMain w(&settings);
    w.Sessions()->SetTickMs(5);
    w.Sessions()->SetSupervisorPrompt([](QWidget*) { return SupervisorAnswer{true, "super", false}; });
    ASSERT_TRUE(w.OpenNetwork(QString::fromStdString(n.net.FullPath()), false));
    TfrmExplorer* explorer = w.Explorer();
    const QString root = explorer->Root()->text(0);
    explorer->SelectByPath(root + "\\Boulder\\Roof\\Default");
    ASSERT_EQ(TfrmExplorer::KindOf(explorer->Selected()), NodeKind::Profile);
    ASSERT_TRUE(w.Action("actConnect")->isEnabled());
    EXPECT_FALSE(w.Action("actLogin")->isEnabled());

    // The toolbar's Connect on a profile node: its logger is selected and connected.
    w.Action("actConnect")->trigger();
    EXPECT_EQ(TfrmExplorer::KindOf(explorer->Selected()), NodeKind::Logger);
    EXPECT_TRUE(scope.dialogs.AskedList().empty()) << scope.dialogs.Texts().join('|').toStdString();
    const QString dir = n.LoggerDir();
    ASSERT_NE(w.Sessions()->State(dir), SessionState::None);
    EXPECT_TRUE(w.Action("actConnect")->isChecked());
    EXPECT_EQ(w.Action("actConnect")->statusTip(), "Disconnect from LUMLOG");
    EXPECT_TRUE(w.Action("actLogin")->isEnabled());
    EXPECT_FALSE(w.Action("actStart")->isEnabled()); // not yet supervisor
    EXPECT_EQ(w.MdiArea()->subWindowList().size(), 1);
    // The logger node shows the connected image.
    EXPECT_EQ(explorer->Selected()->icon(0).cacheKey(), NodeIcon(NodeKind::Logger, true).cacheKey());

    // Login through the toolbar: Start and Stop come alive, Login shows pressed.
    w.Action("actLogin")->trigger();
    EXPECT_TRUE(w.Sessions()->Supervisor(dir)) << scope.dialogs.Texts().join('|').toStdString();
    EXPECT_TRUE(w.Action("actLogin")->isChecked());
    EXPECT_TRUE(w.Action("actStart")->isEnabled());
    EXPECT_TRUE(w.Action("actStop")->isEnabled());

    // Set as Default: refused while the logger collects; after Stop (halted) it asks and stores.
    scope.dialogs.Clear();
    explorer->SelectByPath(root + "\\Boulder\\Roof\\Spare");
    ASSERT_EQ(explorer->Selected()->text(0), "Spare");
    EXPECT_TRUE(explorer->Actions().setDefault);
    EXPECT_FALSE(explorer->Actions().setDefaultChecked);
    explorer->SetAsDefault();
    EXPECT_EQ(scope.dialogs.Texts(),
              QStringList{"While the LUMLOG is running, the Default Profile cannot be changed."});
    scope.dialogs.Clear();
    scope.dialogs.AnswerButton(BoxButton::Yes); // stop collecting
    w.Action("actStop")->trigger();
    ASSERT_EQ(scope.dialogs.Texts().size(), 1);
    EXPECT_TRUE(scope.dialogs.Texts().at(0).startsWith("Are you sure you want to STOP collecting data?"));
    explorer->SelectByPath(root + "\\Boulder\\Roof\\Spare");
    scope.dialogs.Clear();
    scope.dialogs.AnswerButton(BoxButton::Yes);
    explorer->SetAsDefault();
    ASSERT_EQ(scope.dialogs.Texts().size(), 1) << scope.dialogs.Texts().join('|').toStdString();
    EXPECT_TRUE(scope.dialogs.Texts().at(0).startsWith("The Default Profile of \"Roof\" will be changed!"));
    EXPECT_EQ(TfrmExplorer::PathOf(explorer->Selected()), root + "\\Boulder\\Roof\\Spare");
    EXPECT_TRUE(explorer->Actions().setDefaultChecked);
    n.logger->Edit();
    EXPECT_EQ(n.logger->LUMLOGProfile, "Spare");

    // Closing the network: the session asks, No keeps the network, the explorer and the session.
    scope.dialogs.Clear();
    scope.dialogs.AnswerButton(BoxButton::No);
    EXPECT_FALSE(w.CloseNetwork());
    EXPECT_EQ(scope.dialogs.Texts(), QStringList{"Close \"Roof\" LUMLOG session?"});
    ASSERT_NE(w.Explorer(), nullptr);
    EXPECT_NE(w.Sessions()->State(dir), SessionState::None);
    EXPECT_TRUE(w.Action("actClose")->isEnabled());

    // Yes: everything closes and the toolbar goes dark but for New and Open.
    scope.dialogs.AnswerButton(BoxButton::Yes);
    EXPECT_TRUE(w.CloseNetwork());
    EXPECT_EQ(w.Explorer(), nullptr);
    EXPECT_EQ(w.Sessions()->State(dir), SessionState::None);
    for (const char* a : {"actClose", "actConnect", "actLogin", "actStatus", "actProperties"})
        EXPECT_FALSE(w.Action(a)->isEnabled()) << a;
    EXPECT_TRUE(w.Action("actNew")->isEnabled());
    EXPECT_TRUE(w.Action("actOpen")->isEnabled());
}

// After Disconnect on a direct line the window stays, but the toolbar shows the logger as not
// connected: Connect is up again, and Login, Start, Stop and Receive Data wait for it. Connect
// then signs on anew; its wait is named in the status bar.
TEST(ShellSession, AfterDisconnectTheToolbarWaitsForConnect) {
    SimProcess sim;
    SessionNetwork n(sim.CommPort());
    ScriptedDialogsScope scope;
    AppSettings settings(QString::fromStdString(n.dir.file("settings.ini")));
    TfrmMain w(&settings);
    w.Sessions()->SetTickMs(5);
    w.Sessions()->SetSupervisorPrompt([](QWidget*) { return SupervisorAnswer{true, "super", false}; });
    ASSERT_TRUE(w.OpenNetwork(QString::fromStdString(n.net.FullPath()), false));
    TfrmExplorer* explorer = w.Explorer();
    explorer->SelectByPath(explorer->Root()->text(0) + "\\Boulder\\Roof");
    const QString dir = n.LoggerDir();
    w.Action("actConnect")->trigger();
    ASSERT_EQ(w.Sessions()->State(dir), SessionState::Connected)
        << scope.dialogs.Texts().join('|').toStdString();
    w.Action("actLogin")->trigger();
    ASSERT_TRUE(w.Action("actStart")->isEnabled());

    // The toolbar's Connect, pressed while connected, disconnects (after the question).
    scope.dialogs.AnswerButton(BoxButton::Yes);
    w.Action("actConnect")->trigger();
    EXPECT_EQ(scope.dialogs.Texts(), QStringList{"Close \"Roof\" LUMLOG session?"});
    ASSERT_EQ(w.Sessions()->State(dir), SessionState::Disconnected);
    EXPECT_EQ(w.MdiArea()->subWindowList().size(), 1);
    EXPECT_TRUE(w.Action("actConnect")->isEnabled());
    EXPECT_FALSE(w.Action("actConnect")->isChecked());
    EXPECT_EQ(w.Action("actConnect")->statusTip(), "Connect with LUMLOG");
    for (const char* a :
         {"actLogin", "actInitialize", "actStart", "actStop", "actDownload", "actRawRealTime"})
        EXPECT_FALSE(w.Action(a)->isEnabled()) << a;
    EXPECT_FALSE(w.Action("actLogin")->isChecked());
    EXPECT_EQ(explorer->Selected()->icon(0).cacheKey(), NodeIcon(NodeKind::Logger, false).cacheKey());

    // Connect again: a new session in the same window; the status bar named the wait.
    SetBusyDelayMs(0);
    QSignalSpy status(w.statusBar(), &QStatusBar::messageChanged);
    w.Action("actConnect")->trigger();
    SetBusyDelayMs(1000);
    EXPECT_EQ(w.Sessions()->State(dir), SessionState::Connected)
        << scope.dialogs.Texts().join('|').toStdString();
    EXPECT_EQ(w.MdiArea()->subWindowList().size(), 1);
    EXPECT_TRUE(w.Action("actConnect")->isChecked());
    EXPECT_TRUE(w.Action("actLogin")->isEnabled());
    EXPECT_FALSE(w.Action("actStart")->isEnabled()); // a new session: not supervisor yet
    QStringList messages;
    for (const auto& args : status)
        messages << args.at(0).toString();
    EXPECT_TRUE(messages.contains("Connecting to Roof . . .")) << messages.join('|').toStdString();
    EXPECT_EQ(scope.dialogs.AskedList().size(), 1u);

    scope.dialogs.AnswerButton(BoxButton::Yes);
    EXPECT_TRUE(w.CloseNetwork());
}
