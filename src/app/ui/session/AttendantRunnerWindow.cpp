#include "app/ui/session/AttendantRunnerWindow.h"

#include "app/kit/AppText.h"
#include "app/kit/EngineWait.h"
#include "app/kit/UserDialogs.h"
#include "app/ui/session/SessionManager.h"
#include "app/ui/session/SessionWindow.h"
#include "app/kit/TerminalView.h"
#include "attendant/JobRunner.h"
#include "attendant/NetworkJobStore.h"
#include "attendant/SessionLink.h"
#include "comm/LUMLOGCom.h"
#include "model/Network.h"

#include <QCloseEvent>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace lumlog::app {

namespace {
const QString kSessionActive = QStringLiteral("Communication Session is Active.");

// One Test Run at a time: a second one would run inside the first one's waits, and both would
// share the engine, which serves one operation at a time.
bool g_testRunning = false;
QString g_testRunLogger; // the directory of its logger, with one trailing '/'

QString DirKey(QString dir) {
    while (dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir + QLatin1Char('/');
}

} // namespace

// The job and what the window knows of it. Shared by the window and the running job, so that
// either may end first (the window can go with the main window while the job is still running).
struct AttendantRunnerWindow::Run {
    TestRunSettings settings;
    TLUMLOGAttendant::JobAddress address;
    QString loggerCaption;
    std::unique_ptr<TLUMLOGAttendant> runner;
    QPointer<TLUMLOGCom> session;
    QPointer<SessionWindow> sessionWindow;
    bool running = false;
    bool stop = false;
};

AttendantRunnerWindow::AttendantRunnerWindow(std::shared_ptr<Run> run, const QString& caption,
                                             QWidget* parent)
    : QWidget(parent), run_(std::move(run)) {
    setObjectName(QStringLiteral("AttendantRunnerWindow"));
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    log_ = new QPlainTextEdit(this);
    log_->setObjectName(QStringLiteral("JobLog"));
    log_->setReadOnly(true);
    log_->setLineWrapMode(QPlainTextEdit::NoWrap);
    log_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(log_, 1);
    auto* row = new QHBoxLayout;
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("JobStatus"));
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_->setWordWrap(true);
    row->addWidget(status_, 1);
    cancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
    cancel_->setObjectName(QStringLiteral("CancelButton"));
    connect(cancel_, &QPushButton::clicked, this, &AttendantRunnerWindow::Cancel);
    row->addWidget(cancel_);
    layout->addLayout(row);
}

AttendantRunnerWindow::~AttendantRunnerWindow() = default;

QSize AttendantRunnerWindow::sizeHint() const {
    // The job log's lines: a time stamp and a row of 74 dashes, about 96 columns; 26 rows.
    const QFontMetrics fm(log_->font());
    return {fm.horizontalAdvance(QString(96, QLatin1Char('-'))) + 60, fm.lineSpacing() * 26 + 70};
}

bool AttendantRunnerWindow::Running() const { return run_->running; }
bool AttendantRunnerWindow::JobFailed() const { return run_->runner && run_->runner->JobFailed; }
QString AttendantRunnerWindow::LastJobError() const {
    return run_->runner ? run_->runner->LastJobError : QString();
}
QString AttendantRunnerWindow::JobLogFile() const {
    return run_->runner ? run_->runner->JobLogFile : QString();
}
QString AttendantRunnerWindow::LogText() const { return log_->toPlainText(); }
SessionWindow* AttendantRunnerWindow::JobSessionWindow() const { return run_->sessionWindow; }
TLUMLOGCom* AttendantRunnerWindow::JobSession() const { return run_->session; }

void AttendantRunnerWindow::AddLine(const QString& line) {
    log_->appendPlainText(line);
    log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
    log_->horizontalScrollBar()->setValue(0);
    emit LineAdded(line);
}

void AttendantRunnerWindow::Cancel() {
    if (!run_->running) {
        // In the MDI area the sub-window is what closes (it asks this window first).
        if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
            sub->close();
        else
            close();
        return;
    }
    // A transfer cannot be broken off half-way: the file would be lost and the logger's memory
    // left in doubt.
    if (run_->session && run_->session->Downloading()) {
        Dialogs().Message(this, BoxKind::Warning, kAppCaption, kSessionActive);
        return;
    }
    if (run_->stop)
        return;
    run_->stop = true;
    cancel_->setEnabled(false);
    status_->setText(QStringLiteral("Cancelling: the job stops at its next step . . ."));
}

void AttendantRunnerWindow::closeEvent(QCloseEvent* e) {
    if (run_->running) {
        // The job is on its way: closing asks it to stop, as Cancel does; the window stays for its
        // end.
        e->ignore();
        Cancel();
        return;
    }
    e->accept();
}

// The job's session in a session window: created with the session, shown once its line is open,
// closed when the session ends.
void AttendantRunnerWindow::ShowSession(TLUMLOGCom& session, const KCommProfile& comm) {
    auto* window = new SessionWindow;
    window->setWindowTitle(run_->loggerCaption);
    window->Terminal()->SetTerminalFont(comm.Font, comm.TerminalBackground);
    window->Attach(&session);
    session.SetCaption(run_->loggerCaption);
    QMdiSubWindow* sub = nullptr;
    if (run_->settings.area) {
        sub = run_->settings.area->addSubWindow(window);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->resize(window->PreferredSize() + QSize(8, 30));
        sub->hide();
    } else {
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->resize(window->PreferredSize());
    }
    run_->session = &session;
    run_->sessionWindow = window;
    QPointer<QMdiSubWindow> subGuard(sub);
    QPointer<SessionWindow> windowGuard(window);
    QPointer<AttendantRunnerWindow> self(this);
    connect(&session, &TLUMLOGCom::SessionOpened, window, [window, subGuard, self](TLUMLOGCom*) {
        window->LineOpened();
        window->Terminal()->Write(QStringLiteral("Connecting to LUMLOG . . .\r\n"));
        if (subGuard) {
            subGuard->show();
            // Inside the area where it fits: the runner window's log stays readable beside it.
            if (QMdiArea* area = subGuard->mdiArea()) {
                const QSize room = area->viewport()->size();
                const QRect g = subGuard->geometry();
                subGuard->move(std::clamp(g.x(), 0, std::max(0, room.width() - g.width())),
                               std::clamp(g.y(), 0, std::max(0, room.height() - g.height())));
            }
        } else {
            window->show();
        }
        if (self)
            emit self->SessionShown(window);
    });
    connect(&session, &TLUMLOGCom::SessionClosing, window, [windowGuard, subGuard](TLUMLOGCom*) {
        if (!windowGuard)
            return;
        // The session is ending: the window closes without asking.
        windowGuard->Detach();
        if (subGuard)
            subGuard->close();
        else
            windowGuard->close();
    });
}

void AttendantRunnerWindow::Execute(QPointer<AttendantRunnerWindow> window, std::shared_ptr<Run> run) {
    if (!window) { // closed before the job began
        g_testRunning = false;
        g_testRunLogger.clear();
        return;
    }
    const TestRunSettings& s = run->settings;
    QPointer<AttendantRunnerWindow> w = window;
    run->runner = std::make_unique<TLUMLOGAttendant>(
        SessionLinkFactory(s.tickMs, [w](TLUMLOGCom& session, const KCommProfile& comm) {
            if (w)
                w->ShowSession(session, comm);
        }));
    TLUMLOGAttendant& r = *run->runner;
    r.TickMs = s.tickMs;
    if (s.now)
        r.Now = s.now;
    r.ToolDir = s.toolDir.isEmpty() ? QCoreApplication::applicationDirPath() : s.toolDir;
    r.LocalMail = s.localMail;
    r.Smtp = s.smtp;
    r.OnLine = [w](const QString& line) {
        if (w)
            w->AddLine(line);
    };
    // The run owns the runner that holds this check: a plain pointer, or the two would keep each
    // other alive forever.
    r.StopRequested = [stop = &run->stop] { return *stop; };
    run->running = true;
    g_testRunning = true;
    try {
        r.RunJob(run->address);
    } catch (const std::exception& e) {
        // The mail step can raise what a scheduled run ends with; the desktop says it and goes on.
        if (w)
            w->AddLine(QStringLiteral("General Fatal Error: ") + QString::fromLocal8Bit(e.what()));
        r.JobFailed = true;
        r.LastJobError = QString::fromLocal8Bit(e.what());
    }
    run->running = false;
    g_testRunning = false;
    g_testRunLogger.clear();
    if (w)
        w->Ended();
}

void AttendantRunnerWindow::Ended() {
    const TLUMLOGAttendant& r = *run_->runner;
    QString status = r.JobFailed ? QStringLiteral("Failure: ") + r.LastJobError : QStringLiteral("Success.");
    if (!r.JobLogFile.isEmpty() && r.JobLogError.isEmpty())
        status += QStringLiteral("\nJob log: ") + r.JobLogFile;
    status_->setText(status);
    cancel_->setText(QStringLiteral("&Close"));
    cancel_->setEnabled(true);
    AddLine(QString()); // the last line stays clear of the window's edge
    log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
    emit Finished();
    if (!r.JobLogError.isEmpty())
        Dialogs().Error(this, kAppCaption, r.JobLogError);
}

AttendantRunnerWindow* StartTestRun(KLUMLOGJob& job, const TestRunSettings& settings, QWidget* parent) {
    if (g_testRunning) {
        Dialogs().Info(parent, kAppCaption,
                       QStringLiteral("A Test Run is already running.  Wait until it has ended."));
        return nullptr;
    }
    auto run = std::make_shared<AttendantRunnerWindow::Run>();
    run->settings = settings;
    try {
        const JobRunTarget target = TestRunTarget(job); // reads the job as it is stored
        run->address = {Q(target.NetworkFile), Q(target.Site), Q(target.Logger), Q(target.Job)};
        run->loggerCaption = Q(job.Logger()->DisplayName());
        if (settings.sessions) {
            const SessionState state = settings.sessions->State(Q(job.Logger()->Directory()));
            // Even a disconnected session window may still hold the line.
            if (state != SessionState::None) {
                Dialogs().Info(parent, kAppCaption,
                               QStringLiteral("LUMLOG \"%1\" has a session window open.  Close it first: the "
                                              "Test Run makes its own connection.")
                                   .arg(run->loggerCaption));
                return nullptr;
            }
        }
    } catch (const std::exception& e) { // a lock not obtained, an unreadable jobs.ini
        Dialogs().Error(parent, kAppCaption, QString::fromLocal8Bit(e.what()));
        return nullptr;
    }
    InstallDesktopEngineWait();
    const QString caption = QStringLiteral("LUMLOG Attendant - ") + run->address.Site + QLatin1Char('\\') +
                            run->address.Logger + QLatin1Char('\\') + run->address.Job;
    auto* window = new AttendantRunnerWindow(run, caption, nullptr);
    window->status_->setText(QStringLiteral("Running . . ."));
    if (settings.area) {
        QMdiSubWindow* sub = settings.area->addSubWindow(window);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->resize(window->sizeHint() + QSize(8, 30));
        sub->show();
    } else {
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->resize(window->sizeHint());
        window->show();
    }
    // Started from the event loop, not from inside the caller's button: the job's waits process
    // events, and the window that asked may be closed meanwhile.
    g_testRunning = true;
    g_testRunLogger = DirKey(Q(job.Logger()->Directory()));
    QPointer<AttendantRunnerWindow> guard(window);
    QTimer::singleShot(0, qApp, [guard, run] { AttendantRunnerWindow::Execute(guard, run); });
    return window;
}

bool TestRunActive() { return g_testRunning; }

bool TestRunUsesLogger(const QString& loggerDir) {
    return g_testRunning && !g_testRunLogger.isEmpty() && DirKey(loggerDir) == g_testRunLogger;
}

} // namespace lumlog::app
