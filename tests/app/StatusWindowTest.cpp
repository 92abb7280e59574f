// The logger's status window end to end against lumlogsim: what it shows for error flags, a card,
// no card and no supervisor login; the automatic refresh and a refresh that fails; one window per
// logger from the explorer's Status, closed with the session; a typed "S 0" opening it.
#include "SessionTestSupport.h"

#include "app/kit/ChannelGrid.h"
#include "app/shell/Explorer.h"
#include "app/shell/MainWindow.h"
#include "app/ui/session/StatusWindow.h"
#include "comm/LUMLOGCom.h"
#include "comm/Wait.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>
#include <signal.h>

using namespace lumlog;
using namespace lumlog::app;
using namespace lumlog::apptest;

namespace {

void FlushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1))
        ++n;
    return n;
}

} // namespace

// The figures of three loggers: error flags with a card, no card on a halted logger, and a card
// that cannot be read without a supervisor login.
TEST(StatusWindow, ShowsErrorFlagsCardNoCardAndTheSupervisorRule) {
    struct Case {
        const char* name;
        QStringList args;
        bool supervisor;
        QString systemStatus;
        bool explain;
        QString cardSize, cardUsed, cardPercent;
        bool loginLabel;
    };
    const Case cases[] = {
        {"error flags, card",
         {"--error-flags", "05", "--card-kb", "1024", "--card-used", "262144"},
         true,
         "LUMLOG is running (Err #5)",
         true,
         "1024.0",
         "256.00",
         "25.0",
         false},
        {"no card, halted",
         {"--card-kb", "0", "--halted"},
         true,
         "LUMLOG is halted",
         false,
         "No Card",
         "",
         "",
         false},
        {"no supervisor", {"--card-kb", "1024"}, false, "LUMLOG is running", false, "", "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exact byte counts: generated records would make the buffer's fill depend on the time of day.
        SimProcess sim(c.args + QStringList{"--buffer-bytes", "4075", "--pattern-data"});
        ASSERT_FALSE(sim.Where().isEmpty());
        SessionNetwork n(sim.CommPort());
        n.logger->SupervisorPassword = "super";
        n.logger->Update();
        SessionDesk desk;
        ASSERT_TRUE(desk.manager.Connect(n.net, *n.site, *n.logger));
        const QString dir = n.LoggerDir();
        if (c.supervisor) {
            ASSERT_TRUE(desk.manager.Login(dir)) << desk.dialogs().Texts().join('|').toStdString();
        }
        ASSERT_TRUE(desk.manager.ShowStatus(dir)) << desk.dialogs().Texts().join('|').toStdString();
        StatusWindow* w = desk.manager.StatusWindowOf(dir);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->windowTitle(), "Roof Status");
        EXPECT_EQ(w->Field("boardId"), "$0A12");
        EXPECT_EQ(w->Field("firmware"), "LUMLOG-2");
        EXPECT_EQ(w->Field("latitude"), "40.125");
        EXPECT_EQ(w->Field("averageEvery"), "4");
        EXPECT_EQ(w->Field("bufferUsed"), "3.98");
        EXPECT_EQ(w->Field("bufferPercent"), "12.4");
        EXPECT_EQ(w->BufferBar()->value(), 12);
        EXPECT_EQ(w->Grid()->ChannelTable()->item(1, 9)->text(), "A"); // channel 8, logged all the time
        EXPECT_EQ(w->Field("systemStatus"), c.systemStatus);
        EXPECT_EQ(!w->ExplainButton()->isHidden(), c.explain);
        EXPECT_EQ(w->Field("cardSize"), c.cardSize);
        EXPECT_EQ(w->Field("cardUsed"), c.cardUsed);
        EXPECT_EQ(w->Field("cardPercent"), c.cardPercent);
        EXPECT_EQ(!w->SupervisorLabel()->isHidden(), c.loginLabel);
        EXPECT_FALSE(w->Field("capacity").isEmpty());
        EXPECT_TRUE(desk.dialogs().Texts().isEmpty()) << desk.dialogs().Texts().join('|').toStdString();
        if (c.explain) {
            w->ExplainButton()->click();
            ASSERT_EQ(desk.dialogs().Texts().size(), 1);
            const QString text = desk.dialogs().Texts().at(0);
            EXPECT_TRUE(text.startsWith("Error $01, $02\r\nShadowband motion is restricted."))
                << text.toStdString();
            EXPECT_TRUE(text.contains("\r\n\r\nError $04\r\n")) << text.toStdString();
            EXPECT_EQ(desk.dialogs().AskedList().at(0).kind, "message");
        }
    }
}

// "Refresh every 1 minute" refreshes on its timer with the button disabled; a refresh that fails
// (the logger stops answering) unchecks it, enables the button and shows the error.
TEST(StatusWindow, AFailedRefreshStopsTheAutomaticRefresh) {
    SimProcess sim;
    ASSERT_FALSE(sim.Where().isEmpty());
    SessionNetwork n(sim.CommPort());
    SessionDesk desk;
    ASSERT_TRUE(desk.manager.Connect(n.net, *n.site, *n.logger));
    const QString dir = n.LoggerDir();
    ASSERT_TRUE(desk.manager.ShowStatus(dir));
    QPointer<StatusWindow> w = desk.manager.StatusWindowOf(dir);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->RefreshButton()->isEnabled());
    QSignalSpy refreshed(w.data(), &StatusWindow::Refreshed);
    w->SetRefreshIntervalMs(20);
    w->AutoRefreshBox()->setChecked(true);
    EXPECT_FALSE(w->RefreshButton()->isEnabled());
    PauseMs(20000, [&] { return refreshed.count() >= 2; });
    ASSERT_GE(refreshed.count(), 2);
    EXPECT_TRUE(refreshed.at(0).at(0).toBool() && refreshed.at(1).at(0).toBool());

    // The logger falls silent: the next refresh times out.
    ASSERT_EQ(::kill(static_cast<pid_t>(sim.ProcessId()), SIGSTOP), 0);
    PauseMs(30000, [&] { return !refreshed.last().at(0).toBool(); });
    ::kill(static_cast<pid_t>(sim.ProcessId()), SIGCONT);
    ASSERT_TRUE(w);
    ASSERT_FALSE(refreshed.last().at(0).toBool());
    EXPECT_FALSE(w->AutoRefreshBox()->isChecked());
    EXPECT_TRUE(w->RefreshButton()->isEnabled());
    ASSERT_EQ(desk.dialogs().Texts().size(), 1);
    EXPECT_TRUE(desk.dialogs().Texts().at(0).startsWith("LUMLOG.Status on "))
        << desk.dialogs().Texts().at(0).toStdString();
    EXPECT_TRUE(desk.dialogs().Texts().at(0).contains("timing out"))
        << desk.dialogs().Texts().at(0).toStdString();
    // No automatic refresh follows.
    const int count = refreshed.count();
    PauseMs(200);
    EXPECT_EQ(refreshed.count(), count);
}

// The explorer's Status on a logger without a session connects first and opens the window; a
// second Status brings the same window to the front without reading the status again; a
// disconnect closes it.
TEST(StatusWindow, OnePerLoggerFromTheExplorerAndClosedWithTheSession) {
    SimProcess sim;
    ASSERT_FALSE(sim.Where().isEmpty());
    SessionNetwork n(sim.CommPort());
    ScriptedDialogsScope scope;
    AppSettings settings(QString::fromStdString(n.dir.file("settings.ini")));
    TfrmMain main(&settings);
    main.Sessions()->SetTickMs(5);
    ASSERT_TRUE(main.OpenNetwork(QString::fromStdString(n.net.FullPath()), false));
    TfrmExplorer* explorer = main.Explorer();
    explorer->SelectByPath(explorer->Root()->text(0) + "\\Boulder\\Roof");
    ASSERT_EQ(TfrmExplorer::KindOf(explorer->Selected()), NodeKind::Logger);
    const QString dir = n.LoggerDir();

    explorer->Status();
    EXPECT_TRUE(scope.dialogs.Texts().isEmpty()) << scope.dialogs.Texts().join('|').toStdString();
    EXPECT_EQ(main.Sessions()->State(dir), SessionState::Connected);
    QPointer<StatusWindow> w = main.Sessions()->StatusWindowOf(dir);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Roof Status");
    EXPECT_EQ(w->Field("boardId"), "$0A12");

    explorer->Status();
    EXPECT_EQ(main.Sessions()->StatusWindowOf(dir), w.data());
    EXPECT_EQ(main.findChildren<StatusWindow*>().size(), 1);
    EXPECT_EQ(Occurrences(n.LogText(), "Status Start"), 1) << n.LogText();

    // The session ends: the window goes with it.
    scope.dialogs.AnswerButton(BoxButton::Yes);
    explorer->Disconnect();
    FlushDeletes();
    EXPECT_TRUE(w.isNull() || !w->isVisible());
    EXPECT_EQ(main.Sessions()->StatusWindowOf(dir), nullptr);
}

// A status command pasted into the terminal with its carriage return: the window opens on the
// reply the logger gave to that line; the logger is asked for its status once.
TEST(StatusWindow, ATypedStatusOpensItWithTheStatusReadOnce) {
    SimProcess sim({"--error-flags", "10"});
    ASSERT_FALSE(sim.Where().isEmpty());
    SessionNetwork n(sim.CommPort());
    SessionDesk desk;
    QSignalSpy requested(&desk.manager, &SessionManager::StatusRequested);
    ASSERT_TRUE(desk.manager.Connect(n.net, *n.site, *n.logger));
    const QString dir = n.LoggerDir();
    ASSERT_TRUE(desk.manager.Type(dir, "S 0\n"));
    PauseMs(20000, [&] { return requested.count() > 0; });
    ASSERT_EQ(requested.count(), 1);
    StatusWindow* w = desk.manager.StatusWindowOf(dir);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->Field("systemStatus"), "LUMLOG is running (Err #16)");
    EXPECT_FALSE(w->ExplainButton()->isHidden());
    EXPECT_TRUE(desk.dialogs().Texts().isEmpty()) << desk.dialogs().Texts().join('|').toStdString();
    const std::string log = n.LogText();
    EXPECT_EQ(Occurrences(log, "Status Start"), 1) << log;
}
