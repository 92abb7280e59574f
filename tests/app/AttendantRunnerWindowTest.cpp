// Test Run from the desktop against lumlogsim: the runner window fills with the job log as the job
// runs, the session window shows while the job is connected, Cancel is refused during the
// transfer, and at the end the window stays with its log, the job log file is written and the mail
// reaches a real SMTP server. Cancel outside a transfer stops the job at its next step; a logger
// connected in the desktop and a second Test Run are refused.
#include "SessionTestSupport.h"

#include "app/config/AppSettings.h"
#include "app/shell/Explorer.h"
#include "app/shell/MainWindow.h"
#include "app/kit/WindowHome.h"
#include "app/ui/session/AttendantRunnerWindow.h"
#include "app/ui/logger/LoggerJobsPage.h"
#include "app/ui/logger/LoggerWindow.h"
#include "app/ui/session/SessionWindow.h"
#include "attendant/JobRunner.h"
#include "attendant/Mail.h"
#include "comm/LUMLOGCom.h"
#include "support/SmtpSink.h"

#include <QFile>
#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::app;
using namespace lumlog::apptest;

namespace {

struct NoLocalMail : LocalMailRoute {
    bool Available() const override { return false; }
    bool Send(const std::string&, const std::vector<std::string>&, const std::string&,
              const std::string&) override {
        return false;
    }
};

// The test network's logger with one job "Daily" that downloads the buffer and mails the network.
KLUMLOGJob* AddJob(SessionNetwork& n, int connectRetry, int retryWaitSeconds, const std::string& smtpServer) {
    n.net.Edit();
    n.net.SMTPSender = "attendant@example.org";
    n.net.SMTPRecipients = "ops@example.org";
    n.net.SMTPServer = smtpServer;
    n.net.Update();
    n.logger->TransferBuffer = false; // the buffer as it is: no supervisor login
    n.logger->Update();
    KLUMLOGJob* job = n.logger->Jobs->Add("Daily");
    job->ConnectRetry = connectRetry;
    job->ConnectRetryWait = retryWaitSeconds;
    job->AutoDownload = true;
    job->AutoDownloadRetry = 1;
    job->EmailNetwork = true;
    job->EmailSubject = "%Y %C";
    job->Update();
    return job;
}

QStringList FileLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.pop_back();
    return lines;
}

} // namespace

TEST(AttendantRunner, TestRunDownloadsWritesTheJobLogAndMails) {
    test::SmtpSink sink;
    ASSERT_TRUE(sink.Start()) << sink.Error();
    SimProcess sim({"--buffer-bytes", "8192", "--baud", "38400"});
    ASSERT_FALSE(sim.Where().isEmpty());
    SessionNetwork n(sim.CommPort());
    KLUMLOGJob* job = AddJob(n, 1, 0, sink.Server());
    SessionDesk desk;
    NoLocalMail noMail;
    TestRunSettings settings{.area = &desk.area,
                             .sessions = &desk.manager,
                             .tickMs = 3,
                             .toolDir = LUMLOG_TOOLS_DIR,
                             .localMail = &noMail};

    // While the desktop holds a session to the logger, the Test Run would fight it for the line.
    ASSERT_TRUE(desk.manager.Connect(n.net, *n.site, *n.logger));
    EXPECT_EQ(StartTestRun(*job, settings, nullptr), nullptr);
    ASSERT_EQ(desk.dialogs().Texts().size(), 1);
    EXPECT_EQ(desk.dialogs().Texts()[0].toStdString(),
              "LUMLOG \"Roof\" has a session window open.  Close it first: the Test Run makes its own "
              "connection.");
    desk.dialogs().AnswerButton(BoxButton::Yes); // "Close ... LUMLOG session?"
    desk.manager.Window(n.LoggerDir())->parentWidget()->close();
    ASSERT_TRUE(WaitFor([&] { return desk.manager.State(n.LoggerDir()) == SessionState::None; }));
    desk.dialogs().Clear();

    QPointer<AttendantRunnerWindow> w = StartTestRun(*job, settings, nullptr);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle().toStdString(), "LUMLOG Attendant - Boulder\\Roof\\Daily");
    // The job runs inside the event loop: what it shows is watched from its own signals.
    bool finished = false;
    QObject::connect(w, &AttendantRunnerWindow::Finished, [&] { finished = !w->Running(); });
    QPointer<SessionWindow> shown;
    bool shownVisible = false, sawDownloadLine = false, stillRunning = false;
    int progressEvents = 0;
    QStringList refusals;
    QObject::connect(w, &AttendantRunnerWindow::SessionShown, [&](SessionWindow* s) {
        shown = s;
        shownVisible = s->isVisible() && s == w->JobSessionWindow();
        QObject::connect(w->JobSession(), &TLUMLOGCom::DownloadProgress, [&] {
            if (progressEvents++ != 1)
                return;
            // Cancel during the transfer is refused and the job goes on.
            sawDownloadLine = w->LogText().contains(QStringLiteral("Download Attempt #1")); // live lines
            w->CancelButton()->click();
            refusals = desk.dialogs().Texts();
            stillRunning = w->Running() && w->CancelButton()->isEnabled();
        });
    });
    ASSERT_TRUE(WaitFor([&] { return finished; }, 60000)) << w->LogText().toStdString();
    EXPECT_TRUE(shown && shownVisible);
    EXPECT_GE(progressEvents, 2);
    EXPECT_TRUE(sawDownloadLine);
    EXPECT_EQ(refusals, QStringList{QStringLiteral("Communication Session is Active.")});
    EXPECT_TRUE(stillRunning);
    const std::string log = w->LogText().toStdString();
    EXPECT_FALSE(w->JobFailed()) << log;
    EXPECT_NE(log.find("Download/Unpack was successful."), std::string::npos) << log;
    EXPECT_NE(log.find("Closing Data Merge Object"), std::string::npos) << log; // the day merge ran
    EXPECT_EQ(w->StatusLabel()->text(), QStringLiteral("Success.\nJob log: ") + w->JobLogFile());
    // The session window went with the session.
    EXPECT_TRUE(WaitFor([&] { return shown.isNull() || !shown->isVisible(); }));

    // The job log file holds what the window shows (the window adds one blank line at the end).
    const QString logFile = QString::fromStdString(n.logger->Directory()) + "jobDaily.log";
    EXPECT_EQ(w->JobLogFile(), logFile);
    QStringList shownLines = w->LogText().split('\n');
    ASSERT_FALSE(shownLines.isEmpty());
    EXPECT_TRUE(shownLines.back().isEmpty());
    shownLines.pop_back();
    EXPECT_EQ(FileLines(logFile), shownLines);
    EXPECT_EQ(shownLines.filter(QStringLiteral("SMTP Mail from 'attendant@example.org'")).size(), 1) << log;

    auto mails = sink.WaitForMails(1);
    ASSERT_EQ(mails.size(), 1u) << log;
    EXPECT_EQ(mails[0].subject, "Roof Success");
    EXPECT_NE(mails[0].body.find("Job Name: Daily"), std::string::npos);

    // The window stays with its log; the button now closes it.
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->CancelButton()->text(), QStringLiteral("&Close"));
    EXPECT_TRUE(desk.dialogs().Texts().size() == 1);
    w->CancelButton()->click();
    EXPECT_TRUE(WaitFor([&] { return w.isNull(); }));
}

// Cancel while the job waits for its next connection attempt ends it there, as a failure with its
// job log; a second Test Run and closing the main window meanwhile are refused.
TEST(AttendantRunner, CancelStopsTheJobBetweenAttempts) {
    SessionNetwork n(QStringLiteral("tcp://127.0.0.1:1")); // nothing listens there
    KLUMLOGJob* job = AddJob(n, 3, 100, "");
    ScriptedDialogsScope scope;
    AppSettings appSettings(QString::fromStdString(n.dir.file("settings.ini")));
    TfrmMain frame(&appSettings);
    frame.show();
    NoLocalMail noMail;
    TestRunSettings settings{
        .area = frame.MdiArea(), .sessions = frame.Sessions(), .tickMs = 3, .localMail = &noMail};
    QPointer<AttendantRunnerWindow> w = StartTestRun(*job, settings, nullptr);
    ASSERT_TRUE(w);
    bool finished = false;
    QObject::connect(w, &AttendantRunnerWindow::Finished, [&] { finished = !w->Running(); });
    QStringList refusals;
    bool stayed = false, usedLogger = false;
    QObject::connect(w, &AttendantRunnerWindow::LineAdded, [&](const QString& line) {
        if (!line.contains(QStringLiteral("Retrying after timeout of 100 seconds")) || !refusals.isEmpty())
            return;
        EXPECT_EQ(StartTestRun(*job, settings, nullptr), nullptr);
        frame.close();
        usedLogger = TestRunUsesLogger(n.LoggerDir()) && !TestRunUsesLogger(n.LoggerDir() + "x");
        refusals = scope.dialogs.Texts();
        w->parentWidget()->close(); // closing while the job runs asks it to stop, as Cancel does
        stayed = w && w->isVisible();
    });
    ASSERT_TRUE(WaitFor([&] { return finished; }, 30000));
    EXPECT_EQ(refusals,
              (QStringList{QStringLiteral("A Test Run is already running.  Wait until it has ended."),
                           QStringLiteral("A Test Run is running.  Wait until it has ended.")}));
    EXPECT_TRUE(frame.isVisible());
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(usedLogger); // the explorer's Connect of the logger is refused meanwhile
    EXPECT_FALSE(TestRunUsesLogger(n.LoggerDir()));
    const QString log = w->LogText();
    EXPECT_TRUE(w->JobFailed());
    EXPECT_EQ(w->LastJobError(), TLUMLOGAttendant::kStoppedText);
    EXPECT_EQ(log.count(QStringLiteral("Connection Attempt #")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Fatal Error: The job was cancelled by the user.")))
        << log.toStdString();
    EXPECT_TRUE(w->StatusLabel()->text().startsWith(QStringLiteral("Failure: The job was cancelled")));
    EXPECT_TRUE(QFile::exists(w->JobLogFile()));
    EXPECT_TRUE(w->isVisible());
}

// "Test Run" on the jobs page of a logger window reaches the main window's runner (here it refuses a
// second run while one runs in the main window's area); the main window takes its runner back when
// it closes.
TEST(AttendantRunner, TheJobsPageTestRunReachesTheMainWindowsRunner) {
    SessionNetwork n(QStringLiteral("tcp://127.0.0.1:1")); // nothing listens there
    KLUMLOGJob* job = AddJob(n, 3, 100, "");
    ScriptedDialogsScope scope;
    {
        AppSettings appSettings(QString::fromStdString(n.dir.file("settings.ini")));
        TfrmMain frame(&appSettings);
        frame.show();
        auto* lw = new LoggerWindow(*n.logger);
        lw->setAttribute(Qt::WA_DeleteOnClose);
        lw->ShowPage(LoggerPage::Jobs);
        lw->show();
        LoggerJobsPage* page = lw->JobsPage();
        page->Refresh(QStringLiteral("Daily"));
        ASSERT_TRUE(page->TestRunAction()->isEnabled());

        NoLocalMail noMail;
        TestRunSettings settings{
            .area = frame.MdiArea(), .sessions = frame.Sessions(), .tickMs = 3, .localMail = &noMail};
        QPointer<AttendantRunnerWindow> w = StartTestRun(*job, settings, nullptr);
        ASSERT_TRUE(w);
        bool finished = false, asked = false;
        QStringList refusals;
        QObject::connect(w, &AttendantRunnerWindow::Finished, [&] { finished = !w->Running(); });
        // The job runs on this thread; its waits deliver the lines, and the page is used meanwhile.
        QObject::connect(w, &AttendantRunnerWindow::LineAdded, [&](const QString& line) {
            if (asked || !line.contains(QStringLiteral("Retrying after timeout")))
                return;
            asked = true;
            page->TestRunAction()->trigger();
            refusals = scope.dialogs.Texts();
            w->CancelButton()->click();
        });
        ASSERT_TRUE(WaitFor([&] { return finished; }, 30000));
        EXPECT_EQ(refusals,
                  QStringList{QStringLiteral("A Test Run is already running.  Wait until it has ended.")});
        lw->close();
    }
    EXPECT_FALSE(Home().TestRun(*job, nullptr)); // the runner was the closed main window's
}
