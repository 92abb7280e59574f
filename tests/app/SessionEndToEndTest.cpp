// The session window against lumlogsim on a pseudo-terminal: connect, the terminal, the logger
// commands and the close questions.
#include "SessionTestSupport.h"

#include "app/kit/BusyIndicator.h"
#include "app/ui/session/DownloadStatusWindow.h"
#include "app/ui/session/SessionWindow.h"
#include "app/kit/TerminalView.h"
#include "comm/LUMLOGCom.h"

#include <QDir>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QTabWidget>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace lumlog;
using namespace lumlog::app;
using namespace lumlog::apptest;

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

SupervisorPrompt Answer(const QString& password, bool remember, int* asked = nullptr) {
    return [=](QWidget*) {
        if (asked)
            ++*asked;
        SupervisorAnswer a;
        a.accepted = true;
        a.password = password;
        a.remember = remember;
        return a;
    };
}

// Connect opens the window, writes the connecting line, signs on; a typed status command shows
// the logger's reply; Disconnect asks once and leaves the window without a line, Connect starts a
// new session in the same window, and the window closed after Disconnect asks nothing more.
TEST(SessionEndToEnd, ConnectTypeStatusDisconnectAndClose) {
    SimProcess sim;
    ASSERT_FALSE(sim.Where().isEmpty());
    SessionNetwork n(sim.CommPort());
    SessionDesk desk;
    QSignalSpy changed(&desk.manager, &SessionManager::SessionsChanged);
    QSignalSpy status(&desk.manager, &SessionManager::StatusRequested);

    ASSERT_TRUE(desk.manager.Connect(n.net, *n.site, *n.logger))
        << desk.dialogs().Texts().join('|').toStdString();
    EXPECT_TRUE(desk.dialogs().AskedList().empty());
    const QString dir = n.LoggerDir();
    EXPECT_EQ(desk.manager.State(dir), SessionState::Connected);
    EXPECT_EQ(desk.manager.State(dir.chopped(1)), SessionState::Connected); // with or without the '/'
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_EQ(changed.last().at(0).toString(), dir); // reported as KLUMLOG::Directory() gives it
    SessionWindow* w = desk.manager.Window(dir);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Roof"));
    EXPECT_EQ(w->Tabs()->tabText(0), QStringLiteral("T&erminal"));
    TerminalView* term = w->Terminal();
    QString screen = term->ScreenText();
    EXPECT_TRUE(screen.contains(QLatin1String("Port Speed="))) << screen.toStdString();
    EXPECT_TRUE(screen.contains(QLatin1String("Connecting to LUMLOG . . ."))) << screen.toStdString();
    ASSERT_TRUE(WaitFor([&] {
        return term->ScreenText().contains(QLatin1String("LUMLOG-2,Field Systems,1999-03-01"));
    })) << term->ScreenText().toStdString();

    // The lights: a pseudo-terminal has a carrier while open but reports no modem-status lines.
    w->PollLights();
    EXPECT_EQ(w->Light(SessionWindow::Dcd)->GetLevel(), StatusLight::Level::On);
    for (auto id : {SessionWindow::Cts, SessionWindow::Dsr, SessionWindow::Ring})
        EXPECT_EQ(w->Light(id)->GetLevel(), StatusLight::Level::Unknown)
            << w->Light(id)->Caption().toStdString();

    // Typed in lower case, without Enter: the session completes the line and reads the status.
    QTest::keyClicks(term, QStringLiteral("s 0"));
    ASSERT_TRUE(WaitFor([&] { return status.count() == 1; }));
    ASSERT_TRUE(WaitFor([&] {
        return term->ScreenText().contains(QLatin1String("ID $0A12 SHD-0042 V2.31"));
    })) << term->ScreenText().toStdString();
    EXPECT_EQ(desk.manager.Session(dir)->Status().BoardId, "$0A12");

    // Every wait names its operation with the busy cursor (shown at once here) and ends it.
    QStringList busy;
    SetBusyDelayMs(0);
    SetBusyReporter([&busy](const QString& text) {
        const QCursor* cursor = QApplication::overrideCursor();
        busy << text + (cursor && cursor->shape() == Qt::WaitCursor ? QStringLiteral(" [busy]") : QString());
    });
    struct Restore {
        ~Restore() {
            SetBusyDelayMs(1000);
            SetBusyReporter(nullptr);
        }
    } restore;

    desk.dialogs().AnswerButton(BoxButton::Yes);
    ASSERT_TRUE(desk.manager.Disconnect(dir));
    EXPECT_EQ(desk.dialogs().Texts(), QStringList{QStringLiteral("Close \"Roof\" LUMLOG session?")});
    EXPECT_EQ(busy, (QStringList{QStringLiteral("Disconnecting from Roof . . . [busy]"), QString()}));
    // The window stays, without a line: what needs one is refused until Connect.
    EXPECT_EQ(desk.manager.State(dir), SessionState::Disconnected);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Roof (disconnected)"));
    EXPECT_TRUE(term->AllText().contains(QLatin1String("Disconnected from Roof.")))
        << term->AllText().toStdString();
    EXPECT_FALSE(desk.manager.Login(dir));
    EXPECT_FALSE(desk.manager.Start(dir));
    EXPECT_EQ(desk.dialogs().AskedList().size(), 1u);

    // Connect again: a new session in the same window, which keeps what it showed. (The logger
    // has taken the sign-off: it echoed it.)
    ASSERT_TRUE(WaitFor([&] { return term->AllText().contains(QLatin1String(">H 0")); }))
        << term->AllText().toStdString();
    busy.clear();
    ASSERT_TRUE(desk.manager.Connect(n.net, *n.site, *n.logger))
        << desk.dialogs().Texts().join('|').toStdString();
    EXPECT_EQ(busy, (QStringList{QStringLiteral("Connecting to Roof . . . [busy]"), QString()}));
    EXPECT_EQ(desk.manager.State(dir), SessionState::Connected);
    EXPECT_EQ(desk.manager.Window(dir), w);
    EXPECT_EQ(desk.area.subWindowList().size(), 1);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Roof"));
    EXPECT_TRUE(term->AllText().contains(QLatin1String("ID $0A12 SHD-0042 V2.31")));
    ASSERT_TRUE(WaitFor([&] {
        return term->AllText().count(QLatin1String("LUMLOG-2,Field Systems,1999-03-01")) == 2;
    })) << term->AllText().toStdString();
    EXPECT_EQ(desk.dialogs().AskedList().size(), 1u);

    desk.dialogs().AnswerButton(BoxButton::Yes);
    ASSERT_TRUE(desk.manager.Disconnect(dir));
    QPointer<QMdiSubWindow> sub = desk.area.subWindowList().value(0);
    ASSERT_TRUE(sub);
    EXPECT_TRUE(sub->close());
    ASSERT_TRUE(WaitFor([&] { return desk.manager.State(dir) == SessionState::None; }));
    EXPECT_EQ(desk.dialogs().AskedList().size(), 2u); // nothing more was asked
    EXPECT_TRUE(WaitFor([&] { return sub.isNull(); }));

    std::string log = n.LogText();
    for (const char* step : {"-- Log File Opened", "Hello FirmWareType LUMLOG-2", "Status Start",
                             "Disconnect H 0", "Ending Communication Session.", "-- Log File Closed"})
        EXPECT_TRUE(Contains(log, step)) << step << "\n" << log;
    // The first session's end is logged before the second one's start.
    EXPECT_LT(log.find("Ending Communication Session."), log.rfind("Hello Start")) << log;
}

// The logger's end of the line goes away (the simulator stops): over a pseudo-terminal the device
// vanishes, over TCP the connection (the carrier) drops. Either way the window stays with its
// text and says so, nothing is asked, and closing it closes the log.
TEST(SessionEndToEnd, ADroppedLineKeepsTheWindowAndSaysSo) {
    for (const bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "tcp" : "pty");
        auto sim = std::make_unique<SimProcess>(
            tcp ? QStringList{QStringLiteral("--tcp"), QStringLiteral("0")} : QStringList{});
        ASSERT_FALSE(sim->Where().isEmpty());
        SessionNetwork n(sim->CommPort());
        SessionDesk desk;
        ASSERT_TRUE(desk.manager.Connect(n.net, *n.site, *n.logger))
            << desk.dialogs().Texts().join('|').toStdString();
        const QString dir = n.LoggerDir();
        QPointer<SessionWindow> w = desk.manager.Window(dir);
        ASSERT_TRUE(WaitFor([&] {
            return w->Terminal()->AllText().contains(QLatin1String("LUMLOG-2,Field Systems,1999-03-01"));
        }));

        sim.reset();
        ASSERT_TRUE(WaitFor([&] { return desk.manager.State(dir) == SessionState::Disconnected; }, 20000));
        const QString text = w->Terminal()->AllText();
        EXPECT_TRUE(text.contains(QLatin1String("The line to Roof dropped: this session has ended.")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String("LUMLOG-2,Field Systems,1999-03-01"))); // kept
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Roof (disconnected)"));
        // The session itself ends; its window does not.
        ASSERT_TRUE(WaitFor([&] { return desk.manager.Session(dir) == nullptr; }));
        EXPECT_EQ(desk.manager.State(dir), SessionState::Disconnected);
        EXPECT_EQ(desk.manager.Window(dir), w.data());
        EXPECT_EQ(desk.area.subWindowList().size(), 1);
        EXPECT_FALSE(desk.manager.Login(dir));
        EXPECT_TRUE(desk.dialogs().AskedList().empty()) << desk.dialogs().Texts().join('|').toStdString();

        QPointer<QMdiSubWindow> sub = desk.area.subWindowList().value(0);
        EXPECT_TRUE(sub->close());
        ASSERT_TRUE(WaitFor([&] { return desk.manager.State(dir) == SessionState::None; }));
        EXPECT_TRUE(WaitFor([&] { return sub.isNull(); }));
        EXPECT_TRUE(desk.dialogs().AskedList().empty());
        EXPECT_TRUE(Contains(n.LogText(), "-- Log File Closed")) << n.LogText();
    }
}

// Login (with the dialog's password remembered), Stop and Start with their confirmations; the
// logger's replies show that the commands arrived.
TEST(SessionEndToEnd, LoginStopStartSendTheirCommands) {
    SimProcess sim;
    SessionNetwork n(sim.CommPort());
    SessionDesk desk;
    int asked = 0;
    desk.manager.SetSupervisorPrompt(Answer(QStringLiteral("super"), true, &asked));
    ASSERT_TRUE(desk.manager.Connect(n.net, *n.site, *n.logger));
    const QString dir = n.LoggerDir();

    EXPECT_FALSE(desk.manager.Supervisor(dir));
    ASSERT_TRUE(desk.manager.Login(dir));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(desk.manager.Supervisor(dir));
    // The terminal shows the logger's echo of the login with the password as stars.
    TerminalView* term = desk.manager.Window(dir)->Terminal();
    EXPECT_TRUE(WaitFor([&] { return term->AllText().contains(QLatin1String("H 0 *****")); }))
        << term->AllText().toStdString();
    n.logger->Edit();
    EXPECT_EQ(n.logger->SupervisorPassword, "super"); // remembered with the logger

    desk.dialogs().AnswerButton(BoxButton::No); // Stop refused: nothing is sent
    EXPECT_FALSE(desk.manager.Stop(dir));
    desk.dialogs().AnswerButton(BoxButton::Yes);
    ASSERT_TRUE(desk.manager.Stop(dir)) << desk.dialogs().Texts().join('|').toStdString();
    TLUMLOGCom* s = desk.manager.Session(dir);
    s->GetStatus();
    EXPECT_EQ(s->Status().SystemFlags & 1, 1); // halted
    desk.dialogs().AnswerButton(BoxButton::Yes);
    ASSERT_TRUE(desk.manager.Start(dir));
    s->GetStatus();
    EXPECT_EQ(s->Status().SystemFlags & 1, 0); // running again

    EXPECT_EQ(
        desk.dialogs().Texts(),
        (QStringList{
            QStringLiteral("Are you sure you want to STOP collecting data? \r\n\r\nRemember to download "
                           "the data from 'Roof' before restarting data collection."),
            QStringLiteral("Are you sure you want to STOP collecting data? \r\n\r\nRemember to download "
                           "the data from 'Roof' before restarting data collection."),
            QStringLiteral("Are you sure you want to START collecting data? \r\n\r\nExisting data in "
                           "the 'Roof' LUMLOG will be lost!")}));
    // A second login takes the stored password without asking.
    ASSERT_TRUE(desk.manager.Login(dir));
    EXPECT_EQ(asked, 1);

    std::string log = n.LogText();
    EXPECT_TRUE(Contains(log, "Login H 0 *****")) << log;
    EXPECT_FALSE(Contains(log, "super")) << log; // no password in the log
    EXPECT_LT(log.find("Go G 0 "), log.find("Go G 1 ")) << log;
    // The terminal saw the logger echo the commands.
    QString all = desk.manager.Window(dir)->Terminal()->AllText();
    EXPECT_TRUE(all.contains(QLatin1String("G 0")) && all.contains(QLatin1String("G 1")))
        << all.toStdString();
    EXPECT_FALSE(all.contains(QLatin1String("super"))) << all.toStdString(); // nor the password

    desk.dialogs().AnswerButton(BoxButton::Yes);
    EXPECT_TRUE(desk.manager.CloseAll());
    EXPECT_TRUE(desk.manager.LoggerDirs().isEmpty());
}

// A "T 1" typed in the terminal downloads the buffer into a new file of the default profile;
// Receive Data without a default profile says so.
TEST(SessionEndToEnd, TypedDownloadReceivesIntoTheDefaultProfile) {
    SimProcess sim;
    SessionNetwork n(sim.CommPort());
    SessionDesk desk;
    QSignalSpy received(&desk.manager, &SessionManager::DataReceived);
    ASSERT_TRUE(desk.manager.Connect(n.net, *n.site, *n.logger));
    const QString dir = n.LoggerDir();
    QTest::keyClicks(desk.manager.Window(dir)->Terminal(), QStringLiteral("T 1"));
    ASSERT_TRUE(WaitFor([&] { return received.count() == 1; }, 30000))
        << desk.dialogs().Texts().join('|').toStdString();
    QFileInfo file(received.at(0).at(1).toString());
    EXPECT_EQ(file.absolutePath() + QLatin1Char('/'), QString::fromStdString(n.profile->Directory()));
    EXPECT_TRUE(file.fileName().startsWith(QLatin1String("RF")) &&
                file.fileName().endsWith(QLatin1String(".xmd")))
        << file.fileName().toStdString();
    EXPECT_GE(file.size(), 128);
    EXPECT_TRUE(desk.manager.Window(dir)->Terminal()->Active());

    n.logger->LUMLOGProfile = "Gone";
    n.logger->Update();
    EXPECT_FALSE(desk.manager.ReceiveData(dir));
    const QString gone = QStringLiteral("Unable to find LUMLOG Profile \"Gone\".");
    EXPECT_EQ(desk.dialogs().Texts(), QStringList{gone});
    // Typed, the download that cannot run is taken back on the logger's line: the next status
    // query gets a status reply, not the start of a transfer.
    QTest::keyClicks(desk.manager.Window(dir)->Terminal(), QStringLiteral("T 1"));
    ASSERT_TRUE(WaitFor([&] { return desk.dialogs().Texts().size() == 2; }));
    EXPECT_EQ(desk.dialogs().Texts().last(), gone);
    TLUMLOGCom* s = desk.manager.Session(dir);
    s->GetStatus();
    EXPECT_EQ(s->Status().BoardId, "$0A12");
    EXPECT_EQ(received.count(), 1);
}

// Receive Data from a logger whose card is empty: the logger sends no data, which is said in a box;
// no file is left in the profile folder and no processing window is asked for.
TEST(SessionEndToEnd, ReceiveFromAnEmptyCardKeepsNoFile) {
    SimProcess sim({QStringLiteral("--card-kb"), QStringLiteral("512"), QStringLiteral("--card-used"),
                    QStringLiteral("0")});
    SessionNetwork n(sim.CommPort());
    n.logger->PCMCIASize = 512;
    n.logger->Update();
    SessionDesk desk;
    QSignalSpy received(&desk.manager, &SessionManager::DataReceived);
    ASSERT_TRUE(desk.manager.Connect(n.net, *n.site, *n.logger));
    const QString dir = n.LoggerDir();
    EXPECT_FALSE(desk.manager.ReceiveData(dir));
    ASSERT_EQ(desk.dialogs().Texts().size(), 1);
    EXPECT_TRUE(desk.dialogs().Texts()[0].startsWith(QStringLiteral("LUMLOG.Download on ")));
    EXPECT_TRUE(desk.dialogs().Texts()[0].endsWith(
        QStringLiteral(": the LUMLOG had no data to download.  No data file was written.")))
        << desk.dialogs().Texts()[0].toStdString();
    EXPECT_EQ(received.count(), 0);
    EXPECT_TRUE(
        QDir(QString::fromStdString(n.profile->Directory())).entryList(QDir::Files).filter(".xmd").isEmpty());
    // The logger is back at its prompt, and the session goes on.
    TerminalView* term = desk.manager.Window(dir)->Terminal();
    ASSERT_TRUE(WaitFor([&] {
        return term->AllText().trimmed().endsWith(QLatin1Char('>')) &&
               term->AllText().count(QLatin1Char('>')) >= 4;
    })) << term->AllText().toStdString();
    TLUMLOGCom* s = desk.manager.Session(dir);
    ASSERT_NE(s, nullptr);
    s->GetStatus();
    EXPECT_EQ(s->Status().BoardId, "$0A12");
}

// A wrong supervisor password: the logger answers it like the right one, but the login is checked,
// refused with the login message, the password is not remembered and the session is no
// supervisor's (Start is refused before anything is sent); the right one then logs in.
TEST(SessionEndToEnd, AWrongSupervisorPasswordIsRefused) {
    SimProcess sim;
    SessionNetwork n(sim.CommPort());
    SessionDesk desk;
    desk.manager.SetSupervisorPrompt(Answer(QStringLiteral("wrong"), true));
    ASSERT_TRUE(desk.manager.Connect(n.net, *n.site, *n.logger));
    const QString dir = n.LoggerDir();
    EXPECT_FALSE(desk.manager.Login(dir));
    EXPECT_EQ(desk.dialogs().Texts(),
              QStringList{QStringLiteral("Login unsuccessful.  Please check your password and retry.")});
    EXPECT_FALSE(desk.manager.Supervisor(dir));
    EXPECT_EQ(desk.manager.State(dir), SessionState::Connected);
    n.logger->Edit();
    EXPECT_EQ(n.logger->SupervisorPassword, "");
    desk.dialogs().AnswerButton(BoxButton::Yes);
    EXPECT_FALSE(desk.manager.Start(dir));
    EXPECT_TRUE(desk.dialogs().Texts().last().endsWith(QStringLiteral("supervisor privileges are required.")))
        << desk.dialogs().Texts().join('|').toStdString();

    desk.manager.SetSupervisorPrompt(Answer(QStringLiteral("super"), false));
    ASSERT_TRUE(desk.manager.Login(dir)) << desk.dialogs().Texts().join('|').toStdString();
    EXPECT_TRUE(desk.manager.Supervisor(dir));
}

// Receive Data with the logger's settings naming a memory card the logger (whose status was just
// read) does not have: the box says so and offers the buffer, which is downloaded on Yes; on No
// nothing is. No buffer transfer is sent to a logger without a card.
TEST(SessionEndToEnd, ReceiveFromACardTheLoggerDoesNotHaveOffersTheBuffer) {
    SimProcess sim({"--pattern-data"});
    SessionNetwork n(sim.CommPort());
    n.logger->PCMCIASize = 2048;
    n.logger->TransferBuffer = true;
    n.logger->SupervisorPassword = "super";
    n.logger->Update();
    SessionDesk desk;
    QSignalSpy received(&desk.manager, &SessionManager::DataReceived);
    ASSERT_TRUE(desk.manager.Connect(n.net, *n.site, *n.logger));
    const QString dir = n.LoggerDir();
    ASSERT_TRUE(desk.manager.Login(dir));
    ASSERT_TRUE(desk.manager.ShowStatus(dir));
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        desk.dialogs().AnswerButton(yes ? BoxButton::Yes : BoxButton::No);
        EXPECT_EQ(desk.manager.ReceiveData(dir), yes);
        ASSERT_EQ(desk.dialogs().Texts().size(), yes ? 2 : 1);
        const QString text = desk.dialogs().Texts().last();
        EXPECT_TRUE(text.contains(QStringLiteral(": the LUMLOG reports no memory card, but its settings in "
                                                 "LUMLOG Manager name one")))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("The LUMLOG's buffer holds ") + GroupedCount(4096) +
                                  QStringLiteral(" bytes.  Download the buffer instead?")))
            << text.toStdString();
        EXPECT_EQ(received.count(), yes ? 1 : 0);
    }
    EXPECT_FALSE(Contains(n.LogText(), "Download Buffer Transfer")) << n.LogText();
    EXPECT_EQ(QFileInfo(received.at(0).at(1).toString()).size(), 4096);
}

// The sender ends the transfer before everything the status reported has arrived: no processing
// window is asked for, the box says how much is missing and where what arrived is kept, under a
// name that says it is partial.
TEST(SessionEndToEnd, ReceiveEndingEarlyKeepsAPartialFileAndSaysWhatIsMissing) {
    SimProcess sim({"--pattern-data", "--buffer-bytes", "4278", "--fault", "xmodem-short=4"});
    SessionNetwork n(sim.CommPort());
    SessionDesk desk;
    QSignalSpy received(&desk.manager, &SessionManager::DataReceived);
    ASSERT_TRUE(desk.manager.Connect(n.net, *n.site, *n.logger));
    const QString dir = n.LoggerDir();
    EXPECT_FALSE(desk.manager.ReceiveData(dir));
    EXPECT_EQ(received.count(), 0);
    const QStringList files =
        QDir(QString::fromStdString(n.profile->Directory())).entryList(QDir::Files).filter(".xmd");
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].startsWith("RF") && files[0].endsWith("-partial.xmd")) << files[0].toStdString();
    ASSERT_EQ(desk.dialogs().Texts().size(), 1);
    const QString text = desk.dialogs().Texts()[0];
    EXPECT_TRUE(
        text.contains(QStringLiteral("the transfer ended before all data had arrived: 512 of the 4,278 "
                                     "bytes in the LUMLOG's buffer arrived (3,766 bytes missing).")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(files[0])) << text.toStdString();
}

// A dial-up logger: the window shows the call's progress on its terminal; after Disconnect the
// logger hangs up, the carrier drops and the session closes itself, window and log included.
TEST(SessionEndToEnd, DialUpShowsTheCallAndClosesOnTheHangUp) {
    SimProcess sim({QStringLiteral("--modem")});
    SessionNetwork n(QStringLiteral("Sim modem (%1)").arg(sim.Where()));
    KPhoneEntry* office = n.net.PhoneBook->Add("Office");
    ASSERT_NE(office, nullptr);
    office->Number = "5551234";
    office->Update();
    n.logger->PhoneEntry = "Office";
    n.logger->Update();
    SessionDesk desk;
    ASSERT_TRUE(desk.manager.Connect(n.net, *n.site, *n.logger))
        << desk.dialogs().Texts().join('|').toStdString();
    const QString dir = n.LoggerDir();
    QString screen = desk.manager.Window(dir)->Terminal()->ScreenText();
    EXPECT_TRUE(screen.contains(QLatin1String("Dialing 5551234"))) << screen.toStdString();
    EXPECT_TRUE(screen.contains(QLatin1String("Successful modem connection (9600) bps")))
        << screen.toStdString();
    desk.dialogs().AnswerButton(BoxButton::Yes);
    ASSERT_TRUE(desk.manager.Disconnect(dir));
    ASSERT_TRUE(WaitFor([&] { return desk.manager.State(dir) == SessionState::None; }, 20000));
    EXPECT_TRUE(WaitFor([&] { return desk.area.subWindowList().isEmpty(); }));
    std::string log = n.LogText();
    EXPECT_TRUE(Contains(log, "RECEIVED A CARRIER BREAK!!!!!")) << log;
    EXPECT_TRUE(Contains(log, "-- Log File Closed")) << log;
}

// Start without supervisor rights: the session refuses before sending, and the message shows.
TEST(SessionEndToEnd, StartWithoutLoginShowsTheSessionError) {
    SimProcess sim;
    SessionNetwork n(sim.CommPort());
    SessionDesk desk;
    int asked = 0;
    desk.manager.SetSupervisorPrompt([&](QWidget*) {
        ++asked;
        return SupervisorAnswer{}; // cancelled
    });
    ASSERT_TRUE(desk.manager.Connect(n.net, *n.site, *n.logger));
    const QString dir = n.LoggerDir();
    EXPECT_FALSE(desk.manager.Login(dir));
    EXPECT_EQ(asked, 1);
    desk.dialogs().AnswerButton(BoxButton::Yes);
    EXPECT_FALSE(desk.manager.Start(dir));
    ASSERT_EQ(desk.dialogs().Texts().size(), 2);
    // The message names the device behind the stored port number.
    EXPECT_EQ(
        desk.dialogs().Texts()[1],
        QStringLiteral("LUMLOG.Go on port 1 (%1): supervisor privileges are required.").arg(sim.Where()));
    EXPECT_EQ(desk.manager.State(dir), SessionState::Connected);
    EXPECT_FALSE(Contains(n.LogText(), "Go G 1"));
}

// A logger that never answers: while Hello waits, the session is busy and every close is
// refused; then Connect fails with the time-out, logs it and leaves nothing open.
TEST(SessionEndToEnd, BusySessionRefusesToCloseAndAFailedConnectCleansUp) {
    SimProcess sim({QStringLiteral("--fault"), QStringLiteral("silence")});
    SessionNetwork n(sim.CommPort());
    SessionDesk desk;
    const QString dir = n.LoggerDir();
    bool closeAll = true, subClosed = true;
    SessionState during = SessionState::None;
    QTimer::singleShot(300, [&] {
        during = desk.manager.State(dir);
        closeAll = desk.manager.CloseAll();
        if (QMdiSubWindow* sub = desk.area.subWindowList().value(0))
            subClosed = sub->close();
        else
            subClosed = false;
    });
    EXPECT_FALSE(desk.manager.Connect(n.net, *n.site, *n.logger));
    EXPECT_EQ(during, SessionState::Connecting);
    EXPECT_FALSE(closeAll);
    EXPECT_FALSE(subClosed);
    const QString timeout =
        QStringLiteral(
            "LUMLOG.Hello on port 1 (%1): failed timing out and was expected to complete within 20 seconds.")
            .arg(sim.Where());
    EXPECT_EQ(desk.dialogs().Texts(),
              (QStringList{QStringLiteral("Communication Session is Active."),
                           QStringLiteral("Communication Session is Active."), timeout}));
    EXPECT_EQ(desk.manager.State(dir), SessionState::None);
    EXPECT_TRUE(WaitFor([&] { return desk.area.subWindowList().isEmpty(); }));
    std::string log = n.LogText();
    EXPECT_TRUE(Contains(log, timeout.toStdString())) << log;
    EXPECT_TRUE(Contains(log, "-- Log File Closed")) << log;
}

// An idle open session asks before closing; No keeps it, and closing the network with one
// refusal keeps it too.
TEST(SessionEndToEnd, OpenSessionAsksBeforeClosing) {
    SimProcess sim;
    SessionNetwork n(sim.CommPort());
    SessionDesk desk;
    ASSERT_TRUE(desk.manager.Connect(n.net, *n.site, *n.logger));
    const QString dir = n.LoggerDir();
    desk.dialogs().AnswerButton(BoxButton::No);
    EXPECT_FALSE(desk.area.subWindowList().value(0)->close());
    desk.dialogs().AnswerButton(BoxButton::No);
    EXPECT_FALSE(desk.manager.CloseAll());
    EXPECT_EQ(desk.manager.State(dir), SessionState::Connected);
    EXPECT_EQ(desk.dialogs().Texts(), (QStringList{QStringLiteral("Close \"Roof\" LUMLOG session?"),
                                                   QStringLiteral("Close \"Roof\" LUMLOG session?")}));
    desk.dialogs().AnswerButton(BoxButton::Yes);
    EXPECT_TRUE(desk.manager.CloseAll());
    EXPECT_EQ(desk.manager.State(dir), SessionState::None);
    EXPECT_TRUE(Contains(n.LogText(), "-- Log File Closed"));
}

// The refusals before anything is opened: missing communication profile or phone-book entry,
// and a log that cannot be opened.
TEST(SessionEndToEnd, ConnectRefusals) {
    struct Case {
        const char* legend;
        QString commPort;
        std::string commProfile;
        bool blockLog;
        QString message;
    };
    const Case cases[] = {
        {"no such communication profile", QStringLiteral("Direct to COM1 (/dev/null)"), "Nope", false,
         QStringLiteral("Unable to find Communication Profile \"Nope\".")},
        {"a modem line without a phone entry", QStringLiteral("Sim modem (/dev/null)"), "Simulator", false,
         QStringLiteral("Unable to find Phone Book Entry \"\".")},
        {"the log cannot be opened", QStringLiteral("Direct to COM1 (/dev/null)"), "Simulator", true,
         QStringLiteral("LUMLOG appears to be in use due to open log file.")},
    };
    for (const Case& c : cases) {
        SessionNetwork n(c.commPort, c.commProfile);
        if (c.blockLog)
            std::filesystem::create_directory(n.logger->LogPath()); // a directory cannot be appended to
        SessionDesk desk;
        QSignalSpy properties(&desk.manager, &SessionManager::PropertiesRequested);
        EXPECT_FALSE(desk.manager.Connect(n.net, *n.site, *n.logger)) << c.legend;
        EXPECT_EQ(desk.dialogs().Texts(), QStringList{c.message}) << c.legend;
        EXPECT_EQ(properties.count(), c.blockLog ? 0 : 1) << c.legend;
        EXPECT_EQ(desk.manager.State(n.LoggerDir()), SessionState::None) << c.legend;
        EXPECT_TRUE(desk.area.subWindowList().isEmpty()) << c.legend;
    }
}

// A logger that lost its clock: without a power-loss handler the terminal and the log say so and
// what to do; an installed handler gets the case instead.
TEST(SessionEndToEnd, PowerLossIsReported) {
    SimProcess sim({QStringLiteral("--fault"), QStringLiteral("lost-clock")});
    SessionNetwork n(sim.CommPort());
    {
        SessionDesk desk;
        ASSERT_TRUE(desk.manager.Connect(n.net, *n.site, *n.logger));
        QString screen = desk.manager.Window(n.LoggerDir())->Terminal()->ScreenText();
        EXPECT_TRUE(
            screen.contains(QLatin1String("The LUMLOG has lost its time setting due to a power failure.")))
            << screen.toStdString();
        EXPECT_TRUE(Contains(n.LogText(), "The LUMLOG has lost its time setting due to a power failure. "
                                          "Initialize the LUMLOG to set its clock."))
            << n.LogText();
        desk.dialogs().AnswerButton(BoxButton::Yes);
        EXPECT_TRUE(desk.manager.CloseAll());
    }
    // A fresh logger: the first one was left awake at its prompt and would not ask again.
    SimProcess sim2({QStringLiteral("--fault"), QStringLiteral("lost-clock")});
    SessionNetwork n2(sim2.CommPort());
    struct Handler : PowerLossHandler {
        int calls = 0;
        void PowerLost(TLUMLOGCom& s, KLUMLOG& logger, SessionWindow&) override {
            ++calls;
            EXPECT_TRUE(s.TimeLost());
            EXPECT_EQ(logger.DisplayName(), "Roof");
        }
    } handler;
    SessionDesk desk;
    desk.manager.SetPowerLossHandler(&handler);
    ASSERT_TRUE(desk.manager.Connect(n2.net, *n2.site, *n2.logger));
    EXPECT_EQ(handler.calls, 1);
}

} // namespace
