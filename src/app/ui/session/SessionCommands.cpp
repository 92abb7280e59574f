// The session manager's commands on a connected logger: the questions before them, Disconnect,
// the supervisor login, Start and Stop, Receive Data, raw real-time data and typed lines.
#include "app/ui/session/SessionManager.h"

#include "app/kit/BusyIndicator.h"
#include "app/kit/TerminalView.h"
#include "app/kit/UserDialogs.h"
#include "app/ui/session/SessionEntry.h"
#include "app/ui/session/SupervisorLoginDialog.h"
#include "comm/Download.h"

#include <optional>

namespace lumlog::app {

using namespace sessionmgr;

// Asks the question while an Operation is held for the logger's folder, then looks the entry up
// again by that folder, because the entry may be gone once the dialog closes; the result is null
// on "No", on a vanished entry or on an entry without a session.
QPointer<TLUMLOGCom> SessionManager::Confirm(Entry* e, const QString& question) {
    const QString dir = e->dir;
    bool yes;
    {
        Operation op(this, dir);
        yes = Dialogs().YesNo(DialogParent(e), kAppCaption, question);
    }
    // e must not be used before this line is reached: only dir, copied beforehand, survives the
    // dialog.
    e = Find(dir);
    if (!e || !yes || !e->session)
        return nullptr;
    return e->session;
}

// Runs one command on a session and turns a LUMLOGError into an error dialog plus SessionsChanged,
// returning false; any other exception type is not caught here and leaves the method.
bool SessionManager::RunSessionCommand(const QString& dir, const std::function<void()>& command,
                                       const QString& busyText) {
    try {
        // The busy indication ends before a failure is shown.
        std::optional<BusyScope> busy;
        // An empty busyText means the command runs with no busy indication at all.
        if (!busyText.isEmpty())
            busy.emplace(busyText);
        command();
    } catch (const LUMLOGError& err) {
        // The entry is looked up again by dir because the command may have removed it;
        // DialogParent then gets whatever Find returns, null included.
        Dialogs().Error(DialogParent(Find(dir)), kAppCaption, Q(err.what()));
        emit SessionsChanged(dir);
        return false;
    }
    return true;
}

bool SessionManager::Disconnect(const QString& loggerDir) {
    Entry* e = Connected(loggerDir);
    if (!e)
        return false;
    const QString dir = e->dir;
    // The caption is read again after Confirm only because s being non-null means the entry was
    // still there when Confirm returned.
    QPointer<TLUMLOGCom> s =
        Confirm(e, QStringLiteral("Close \"") + e->caption + QStringLiteral("\" LUMLOG session?"));
    if (!s)
        return false;
    const QString caption = e->caption;
    // s is a QPointer, so every use after the first call is guarded: Disconnect may already have
    // destroyed the session.
    if (!RunSessionCommand(
            dir,
            [&] {
                s->Disconnect();
                // The logger's echo of the sign-off is awaited (about a second at most), so that
                // it shows before the note below and a Connect right away does not meet the
                // sign-off on the line.
                if (s)
                    s->AwaitSignOffEcho(18);
            },
            QStringLiteral("Disconnecting from %1 . . .").arg(caption)))
        return false;
    // The window stays (a dial-up line hangs up and closes it); what needs the line waits for
    // the next Connect.
    if (Entry* x = Find(dir))
        MarkEnded(x, QStringLiteral("Disconnected from %1.").arg(caption));
    // Hint and SessionsChanged are emitted even when the entry vanished during the command; only
    // MarkEnded needs it.
    emit Hint(QStringLiteral("Disconnected from %1").arg(caption));
    emit SessionsChanged(dir);
    return true;
}

bool SessionManager::Login(const QString& loggerDir) {
    Entry* e = Connected(loggerDir);
    if (!e)
        return false;
    const QString dir = e->dir;
    try {
        // Edit is called before SupervisorPassword is read; a failure here stops the login before
        // anything is sent to the logger.
        e->logger->Edit();
    } catch (const std::exception& ex) {
        Dialogs().Error(DialogParent(e), kAppCaption, QString::fromLocal8Bit(ex.what()));
        return false;
    }
    QString password = Q(e->logger->SupervisorPassword);
    bool remember = false;
    // A stored password skips the prompt entirely, and remember stays false, so nothing is written
    // back to the logger's record.
    if (password.isEmpty()) {
        // prompt_ replaces the login dialog when set; otherwise SupervisorLoginDialog::Ask is
        // used.
        SupervisorPrompt prompt = prompt_ ? prompt_ : SupervisorPrompt(&SupervisorLoginDialog::Ask);
        SupervisorAnswer answer;
        {
            Operation op(this, dir);
            answer = prompt(DialogParent(e));
        }
        // The prompt is modal, so the entry is found again; a cancelled prompt or an empty
        // password ends the login without contacting the logger.
        e = Find(dir);
        if (!e || !answer.accepted || answer.password.isEmpty())
            return false;
        password = answer.password;
        remember = answer.remember;
    }
    // The session is taken only after the prompt, since it may have ended while the dialog was
    // open.
    QPointer<TLUMLOGCom> s = e->session;
    if (!s)
        return false;
    const bool loggedIn = RunSessionCommand(
        dir,
        [&] {
            Operation op(this, dir);
            s->Login(password);
            if (s)
                s->Pause(18); // the logger needs a moment before the next command
            // The logger answers a wrong password like a right one: ask whether it took.
            if (s)
                s->ConfirmSupervisor();
        },
        QStringLiteral("Logging in to %1 as supervisor . . .").arg(e->caption));
    // A true result here only means no LUMLOGError was thrown; whether the login took is decided
    // below from Supervisor().
    if (!loggedIn)
        return false;
    e = Find(dir);
    // The error is shown even when the entry is gone (DialogParent then gets null), but
    // SessionsChanged is emitted only for an existing entry.
    if (!e || !e->session || !e->session->Supervisor()) {
        if (e)
            emit SessionsChanged(dir);
        Dialogs().Error(DialogParent(e), kAppCaption,
                        QStringLiteral("Login unsuccessful.  Please check your password and retry."));
        return false;
    }
    // The password is saved only after the logger confirmed supervisor mode, so a wrong typed
    // password is never remembered; a failed save is reported but the login still counts as done.
    if (remember) {
        try {
            e->logger->Edit();
            e->logger->SupervisorPassword = password.toStdString();
            e->logger->Update();
        } catch (const std::exception& ex) {
            Dialogs().Error(DialogParent(e), kAppCaption, QString::fromLocal8Bit(ex.what()));
        }
    }
    emit SessionsChanged(dir);
    return true;
}

bool SessionManager::Go(const QString& loggerDir, bool start) {
    Entry* e = Connected(loggerDir);
    if (!e)
        return false;
    const QString dir = e->dir;
    const QString caption = e->caption;
    QString question =
        start ? QStringLiteral(
                    "Are you sure you want to START collecting data? \r\n\r\nExisting data in the '") +
                    e->caption + QStringLiteral("' LUMLOG will be lost!")
              : QStringLiteral(
                    "Are you sure you want to STOP collecting data? \r\n\r\nRemember to download the data "
                    "from '") +
                    e->caption + QStringLiteral("' before restarting data collection.");
    QPointer<TLUMLOGCom> s = Confirm(e, question);
    if (!s)
        return false;
    // SessionsChanged is emitted both before and after the command so listeners see the state
    // while Go runs.
    emit SessionsChanged(dir);
    const QString what = start ? QStringLiteral("Starting data collection on %1 . . .")
                               : QStringLiteral("Stopping data collection on %1 . . .");
    if (!RunSessionCommand(
            dir, [&] { s->Go(start); }, what.arg(caption)))
        return false;
    emit SessionsChanged(dir);
    return true;
}

bool SessionManager::ReceiveData(const QString& loggerDir) { return Receive(loggerDir, false, false); }

// typed marks a download begun by a typed command; on an early failure that command is abandoned
// on the session so it does not stay pending.
bool SessionManager::Receive(const QString& loggerDir, bool typed, bool typedFromCard) {
    Entry* e = Connected(loggerDir);
    if (!e)
        return false;
    const QString dir = e->dir;
    QPointer<TLUMLOGCom> session = e->session;
    auto abandon = [&] {
        if (typed && session)
            session->AbandonUserCommand();
    };
    KLUMLOGProfile* profile = nullptr;
    try {
        e->logger->Edit();
        e->logger->Profiles->Requery();
        // Profiles are looked up by the logger's profile name with a trailing "/" appended;
        // Requery runs first so a profile added meanwhile is found.
        profile = e->logger->Profiles->Find(e->logger->LUMLOGProfile + "/");
        if (profile)
            profile->Edit();
    } catch (const std::exception& ex) {
        abandon();
        Dialogs().Error(DialogParent(e), kAppCaption, QString::fromLocal8Bit(ex.what()));
        return false;
    }
    if (!profile) {
        abandon();
        Dialogs().Error(
            DialogParent(e), kAppCaption,
            QStringLiteral("Unable to find LUMLOG Profile \"%1\".").arg(Q(e->logger->LUMLOGProfile)));
        emit PropertiesRequested(dir);
        return false;
    }
    const QString file =
        DownloadFileName(Q(profile->Directory()), Q(profile->FilePrefix), QDateTime::currentDateTime());
    // For a typed command the caller decides card or buffer; otherwise any card size above zero
    // means the card is read.
    const bool fromCard = typed ? typedFromCard : e->logger->PCMCIASize > 0;
    const bool transferBuffer = e->logger->TransferBuffer;
    QPointer<TLUMLOGCom> s = e->session;
    e->downloadFile = file;
    emit SessionsChanged(dir);
    // A logger without data is no fault of the session: it is said as information, and with no
    // file there is nothing to open.
    QString noData, noCard, cancelled;
    const QString caption = e->caption;
    // Three LUMLOGError ids are turned into messages and swallowed, so RunSessionCommand reports
    // success for them; every other error is rethrown and shown there. The buffer transfer flag
    // only applies when the card is read.
    auto download = [&](bool card) {
        try {
            s->Download(file, card, card && transferBuffer);
        } catch (const LUMLOGError& err) {
            if (err.Id() == kErrNoData)
                noData = Q(err.what());
            else if (err.Id() == kErrNoCard)
                noCard = Q(err.what());
            else if (err.Id() == kErrProtocol && s && s->DownloadCancelled())
                cancelled = QStringLiteral("The download from %1 was cancelled: no data file was written.")
                                .arg(caption);
            else
                throw;
        }
    };
    const QString busyText = QStringLiteral("Receiving data from %1 . . .").arg(caption);
    bool done = RunSessionCommand(
        dir, [&] { download(fromCard); }, busyText);
    // The download window is closed whatever the outcome, and again after a retry from the buffer.
    CloseDownloadWindow(Find(dir));
    if (done && !noCard.isEmpty()) {
        // The logger's settings name a card the logger does not have: the buffer is what it holds.
        const int bufferBytes = s ? s->Status().BufferBytes : 0;
        // Example: a card download fails with the card error and Status reports 4096 bytes, so the
        // user is offered the buffer; with 100 bytes (or no session, counted as 0) the card error
        // is shown instead. Answering "No" with 128 bytes or more shows nothing, and the non-empty
        // noCard makes the method return false.
        if (s && bufferBytes >= 128 &&
            Dialogs().YesNo(DialogParent(Find(dir)), kAppCaption,
                            noCard +
                                QStringLiteral("\r\n\r\nThe LUMLOG's buffer holds %1 bytes.  Download the "
                                               "buffer instead?")
                                    .arg(GroupedCount(bufferBytes)))) {
            // noCard is cleared before the retry so the outcome of the buffer download alone
            // decides the result.
            noCard.clear();
            done = s && RunSessionCommand(
                            dir, [&] { download(false); }, busyText);
            CloseDownloadWindow(Find(dir));
        } else if (bufferBytes < 128) {
            Dialogs().Error(DialogParent(Find(dir)), kAppCaption, noCard);
        }
    }
    if (!done) {
        emit SessionsChanged(dir);
        return false;
    }
    emit SessionsChanged(dir);
    // The checks run in this order: cancelled, then noCard, then noData; each ends with false, and
    // only a clean download emits DataReceived.
    if (!cancelled.isEmpty()) {
        if (Entry* x = Find(dir); x && x->window)
            x->window->Terminal()->Write(QStringLiteral("\r\n") + cancelled + QStringLiteral("\r\n"));
        Dialogs().Info(DialogParent(Find(dir)), kAppCaption, cancelled);
        return false;
    }
    if (!noCard.isEmpty())
        return false;
    if (!noData.isEmpty()) {
        Dialogs().Info(DialogParent(Find(dir)), kAppCaption, noData);
        return false;
    }
    emit Hint(QStringLiteral("Received %1").arg(file));
    emit DataReceived(dir, file);
    return true;
}

bool SessionManager::SetRealTime(const QString& loggerDir, bool on) {
    Entry* e = Connected(loggerDir);
    if (!e || !e->session)
        return false;
    const QString dir = e->dir;
    QPointer<TLUMLOGCom> s = e->session;
    // Asking for the state already in force succeeds without sending anything to the logger.
    if (s->RealTimeOn() == on)
        return true;
    bool halted = false;
    const bool done = RunSessionCommand(
        dir,
        [&] {
            // Switching off sends the request without any status check.
            if (!on) {
                s->RawRealTime(false);
                return;
            }
            // Only switching on reads the status first: a halted logger is left as it is and the
            // user is told, and the method returns false even though no error occurred.
            s->GetStatus();
            halted = s && (s->Status().SystemFlags & kFlagHalted);
            if (s && !halted)
                s->RawRealTime(true);
        },
        on ? QStringLiteral("Starting raw real-time data on %1 . . .").arg(e->caption)
           : QStringLiteral("Stopping raw real-time data on %1 . . .").arg(e->caption));
    if (done && halted)
        Dialogs().Info(DialogParent(Find(dir)), kAppCaption,
                       QStringLiteral("The LUMLOG is halted.  You should login, and check the status/error "
                                      "condition or start the data logger."));
    emit SessionsChanged(dir);
    return done && !halted;
}

bool SessionManager::Start(const QString& loggerDir) { return Go(loggerDir, true); }
bool SessionManager::Stop(const QString& loggerDir) { return Go(loggerDir, false); }

// Unlike the other commands this uses Find, not Connected, and refuses while the entry is still
// connecting or has no window to type into.
bool SessionManager::Type(const QString& loggerDir, const QString& text) {
    Entry* e = Find(loggerDir);
    if (!e || !e->session || !e->window || e->connecting)
        return false;
    QString line = text;
    // Each line feed becomes a carriage return, so "ab\ncd" is typed as "ab\rcd".
    line.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    e->window->Terminal()->TypeText(line);
    return true;
}

} // namespace lumlog::app
