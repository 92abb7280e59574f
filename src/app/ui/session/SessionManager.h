// SessionManager: the desktop's list of open logger sessions. The explorer and the toolbar give
// their logger commands (Connect, Disconnect, Login, Start, Stop) through it; each session is a
// SessionWindow in the main window's MDI area. Loggers are identified by their directory path.
#pragma once
#include "comm/HaltQuery.h"

#include <QHash>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>

class QMdiArea;
class QMdiSubWindow;
class QWidget;

namespace lumlog {
class KNetwork;
class KSite;
class KLUMLOG;
class TLUMLOGCom;
} // namespace lumlog

namespace lumlog::app {

class SessionWindow;
class DownloadStatusWindow;
class StatusWindow;

// Busy: an operation is running. Disconnected: the session's window is still open but its line
// is not (after Disconnect, or after the line dropped); Connect starts a new session in it.
enum class SessionState { None, Connecting, Connected, Busy, Disconnected };

// What a supervisor login dialog answers: the password and whether to store it with the logger.
struct SupervisorAnswer {
    bool accepted = false;
    QString password;
    bool remember = false;
};
// Asks for the supervisor password ("Login as Supervisor"). Replaceable for tests.
using SupervisorPrompt = std::function<SupervisorAnswer(QWidget* parent)>;

// What the desktop does after a connect whose sign-on reported a lost clock. The logger windows
// fill this in later; until then the default says so in the terminal and in the logger's log.
class PowerLossHandler {
  public:
    virtual ~PowerLossHandler() = default;
    virtual void PowerLost(lumlog::TLUMLOGCom& session, lumlog::KLUMLOG& logger, SessionWindow& window) = 0;
};

class SessionManager : public QObject {
    Q_OBJECT
  public:
    // Session windows are added to this MDI area as sub-windows.
    explicit SessionManager(QMdiArea* area, QObject* parent = nullptr);
    ~SessionManager() override;

    // A logger is identified by its directory path (KLUMLOG's directory, absolute).
    SessionState State(const QString& loggerDir) const;
    // The explorer's commands. Each shows its own messages through app::Dialogs() and returns
    // false when it did not happen (refused, failed, cancelled). A wait longer than a second shows
    // the busy cursor and names the operation in the status bar (BusyScope).
    // Connect on a Disconnected logger opens a new session in its window; on a connected one it
    // only raises the window.
    bool Connect(KNetwork& net, KSite& site, KLUMLOG& logger);
    bool Disconnect(const QString& loggerDir);
    // Supervisor login (the dialog when no password is stored). The logger answers a wrong password
    // like a right one, so the login is checked with it afterwards; a refused one leaves the
    // session without the privilege and says so.
    bool Login(const QString& loggerDir);
    bool Start(const QString& loggerDir); // with the confirmation
    bool Stop(const QString& loggerDir);  // with the confirmation
    // Receive Data: downloads into a new file of the logger's default profile (from the memory
    // card when the logger has one, else from the buffer) and reports the file with
    // DataReceived. A "T 1" / "T 2" typed in the terminal runs it too. A logger that had no data
    // leaves no file: that is said in an information box and nothing is reported; so is a download
    // the user cancelled (in the terminal too). A logger whose status reports no memory card
    // although its settings name one is offered the buffer download instead. A transfer that ended
    // before what the status reported had arrived is kept under a partial name and shown as an
    // error; nothing is reported for it.
    bool ReceiveData(const QString& loggerDir);
    // Raw real-time data on or off (the explorer's check item). On reads the status first, so the
    // packet layout follows the logger's present configuration; a halted logger is said in an
    // information box instead. False when it did not happen (the failure is shown).
    bool SetRealTime(const QString& loggerDir, bool on);
    // Activates (raises) the logger's session window; false when it has none.
    bool Activate(const QString& loggerDir);
    // Closing the network: asks every session (busy ones refuse with "Communication Session is
    // Active."); returns false at the first refusal and then keeps everything open; else closes all.
    bool CloseAll();
    // Tests and the simulator: tick length for new sessions (55 ms by default).
    void SetTickMs(int ms);

    // --- additions for the explorer and tests ---
    // True while the logger's session is logged in as supervisor / shows raw real-time data.
    // SessionsChanged is emitted when either changes. Logger directories are passed as
    // KLUMLOG::Directory() gives them (with the trailing '/'; without it works too) and
    // SessionsChanged reports them in that form.
    bool Supervisor(const QString& loggerDir) const;
    bool RealTime(const QString& loggerDir) const;
    // The logger's session and window, or nullptr.
    lumlog::TLUMLOGCom* Session(const QString& loggerDir) const;
    SessionWindow* Window(const QString& loggerDir) const;
    QStringList LoggerDirs() const;
    // Types text into the logger's terminal as the user would ("\n" becomes Enter); for scripted
    // demonstrations and screenshots. False without a session.
    bool Type(const QString& loggerDir, const QString& text);
    // The "Download Status" window of the logger's running download, or nullptr. It opens on the
    // transfer's first progress event (when the session window is shown) and closes at its end;
    // its Cancel cancels the transfer, which then fails with the transfer's text.
    DownloadStatusWindow* DownloadWindow(const QString& loggerDir) const;
    // The explorer's Status: the logger's status window comes to the front when it is open;
    // otherwise the status is read and the window ("<caption> Status") opens on it. A failure is
    // shown in a box (false). One window per logger; it closes when the session ends or
    // disconnects. A "S 0" typed in the terminal opens it too (with the status it read).
    bool ShowStatus(const QString& loggerDir);
    // The logger's status window, or nullptr.
    StatusWindow* StatusWindowOf(const QString& loggerDir) const;
    // Whether a logger is halted, asked through its open session (the profile lock): "no
    // connection" when the logger has no connected session here.
    LoggerHaltQuery& HaltQuery() { return haltQuery_; }
    // Replaces the supervisor password dialog (tests).
    void SetSupervisorPrompt(SupervisorPrompt prompt);
    // Replaces what happens after a power loss (not owned; nullptr restores the default).
    void SetPowerLossHandler(PowerLossHandler* handler);

  signals:
    // A session opened, closed or changed state: the explorer updates images and action states.
    void SessionsChanged(const QString& loggerDir);
    // Status line / log hints (the main window shows them in the status bar or debug window).
    void Hint(const QString& text);
    // The user typed "S 0" in a terminal: the session has read the status (Session()->Status()
    // holds it); the desktop shows the status window.
    void StatusRequested(const QString& loggerDir);
    // A download finished into this file: the desktop opens a processing window on it.
    void DataReceived(const QString& loggerDir, const QString& file);
    // A session window was activated or right-clicked: select its logger. A right-click on the
    // terminal also asks for the logger's pop-up menu at globalPos.
    void SessionActivated(const QString& loggerDir);
    void ContextMenuRequested(const QString& loggerDir, const QPoint& globalPos);
    // A download's status window has just opened (tests and screenshots look at it here).
    void DownloadWindowOpened(const QString& loggerDir);
    // A dial-up connect has just opened its "Dial Status" window (Window(dir)->DialWindow()).
    void DialWindowOpened(const QString& loggerDir);
    // Connect found no communication profile or phone-book entry: the desktop opens the logger's
    // property editor (once it exists).
    void PropertiesRequested(const QString& loggerDir);

  private:
    struct Entry;
    struct Operation;
    Entry* Find(const QString& loggerDir) const;
    // The entry when its session is open and has finished connecting, else nullptr.
    Entry* Connected(const QString& loggerDir) const;
    void Drop(const QString& loggerDir);
    // A Disconnected entry before a new Connect: its old session is ended now (the new one opens
    // the same line), its log closed and the entry removed; its window is handed back for reuse.
    bool Retire(const QString& loggerDir, SessionWindow** window, QPointer<QMdiSubWindow>* sub);
    // The line dropped and the session is gone: the window stays with its text, without a session.
    void KeepWindow(Entry* e);
    // The window's title and terminal line of a session that ended while its window stays.
    void MarkEnded(Entry* e, const QString& terminalText);
    void WireWindow(Entry* e);
    void Wire(Entry* e, lumlog::TLUMLOGCom* s);
    void WriteLog(Entry* e, const QString& text);
    QWidget* DialogParent(Entry* e) const;
    bool Go(const QString& loggerDir, bool start);
    // Asks the question (a manager operation while it is open); the logger's session when the
    // answer is yes and the session still lives, else nullptr.
    QPointer<lumlog::TLUMLOGCom> Confirm(Entry* e, const QString& question);
    // Runs a command of the logger's session; a failure is shown in a box, reported with
    // SessionsChanged and returns false. busyText names the command while it waits (BusyScope).
    bool RunSessionCommand(const QString& dir, const std::function<void()>& command,
                           const QString& busyText = {});
    bool Receive(const QString& loggerDir, bool typed, bool typedFromCard);
    void DownloadProgress(const QString& dir, lumlog::TLUMLOGCom* s, int kind, qint64 bytes, qint64 blocks,
                          const QString& text);
    void CloseDownloadWindow(Entry* e);
    // Shows the session's status in the entry's status window, opening it when there is none.
    void OpenStatusWindow(Entry* e);
    void CloseStatusWindow(Entry* e);

    QPointer<QMdiArea> area_;
    int tickMs_ = 55;
    QHash<QString, Entry*> entries_;
    SupervisorPrompt prompt_;
    PowerLossHandler* powerLoss_ = nullptr;
    SessionHaltQuery haltQuery_;
};

} // namespace lumlog::app
