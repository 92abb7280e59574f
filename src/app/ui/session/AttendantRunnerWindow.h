// AttendantRunnerWindow: "LUMLOG Attendant - " + site\logger\job, the window of an Attendant job
// run from the desktop (the logger window's Test Run). The job runs on the GUI thread as a
// scheduled run does (its waits process events, the engine runs through the desktop's engine
// wait), writes the same job log file and sends the same mail. Its log lines appear as they are
// added; the job's logger session shows in a session window while it is connected. "&Cancel"
// stops the job at its next safe step, except while a transfer runs, when it is refused with
// "Communication Session is Active."; at the end the window stays open with the whole log and the
// button becomes "&Close".
#pragma once
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QMdiArea;
class QPlainTextEdit;
class QPushButton;

namespace lumlog {
class KCommProfile;
class KLUMLOGJob;
class LocalMailRoute;
class SmtpRoute;
class TLUMLOGAttendant;
class TLUMLOGCom;
} // namespace lumlog

namespace lumlog::app {

class SessionManager;
class SessionWindow;

// What a Test Run takes from the desktop. The defaults are those of a scheduled run.
struct TestRunSettings {
    QMdiArea* area = nullptr;            // the runner and session windows go here (else top-level)
    SessionManager* sessions = nullptr;  // a logger connected here refuses the Test Run
    int tickMs = 55;                     // length of a pause tick of the job and of its session
    std::function<QDateTime()> now;      // the job's clock (default: the computer's)
    QString toolDir;                     // where vbxsplit is (default: next to the program)
    LocalMailRoute* localMail = nullptr; // default: the local sendmail interface
    SmtpRoute* smtp = nullptr;           // default: libcurl
};

class AttendantRunnerWindow : public QWidget {
    Q_OBJECT
  public:
    ~AttendantRunnerWindow() override;

    bool Running() const;
    // After the run: the job's result and its error ("Review the log for details." on success).
    bool JobFailed() const;
    QString LastJobError() const;
    QString JobLogFile() const;
    QString LogText() const; // the lines shown, one per line
    QPlainTextEdit* LogView() const { return log_; }
    QPushButton* CancelButton() const { return cancel_; }
    QLabel* StatusLabel() const { return status_; }
    // The session window of the job's present connection, or nullptr.
    SessionWindow* JobSessionWindow() const;
    // The job's present session, or nullptr.
    TLUMLOGCom* JobSession() const;
    // The button: a stop request while the job runs (refused during a transfer), else closes.
    void Cancel();
    QSize sizeHint() const override;

  signals:
    // The job runs inside the event loop: these tell an observer what happens as it happens.
    void LineAdded(const QString& line);
    void SessionShown(lumlog::app::SessionWindow* window);
    void Finished();

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    friend AttendantRunnerWindow* StartTestRun(KLUMLOGJob& job, const TestRunSettings& settings,
                                               QWidget* parent);
    struct Run;
    AttendantRunnerWindow(std::shared_ptr<Run> run, const QString& caption, QWidget* parent);
    static void Execute(QPointer<AttendantRunnerWindow> window, std::shared_ptr<Run> run);
    void AddLine(const QString& line);
    void ShowSession(TLUMLOGCom& session, const KCommProfile& comm);
    void Ended();

    std::shared_ptr<Run> run_;
    QPlainTextEdit* log_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Test Run of a job: reads the job, opens its runner window and starts the job at once (on the
// next turn of the event loop; the function returns the window). A logger with a session open in
// the desktop, a job that cannot be read and a second Test Run while one runs are refused with a
// message box over parent (nullptr is then returned).
AttendantRunnerWindow* StartTestRun(KLUMLOGJob& job, const TestRunSettings& settings, QWidget* parent);

// True while a Test Run's job runs (the program must not end under it).
bool TestRunActive();
// True while a Test Run's job of this logger (its directory) runs: the desktop must not open a
// second session on the logger's line meanwhile.
bool TestRunUsesLogger(const QString& loggerDir);

} // namespace lumlog::app
