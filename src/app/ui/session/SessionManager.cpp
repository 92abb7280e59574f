/*
 * Keeps one Entry per open logger session in entries_, keyed by the directory as Key() normalises
 * it, and turns the explorer's commands and the sessions' signals into changes of those entries
 * and their windows. Connect re-reads the logger from disk, opens its log, creates the entry and
 * its window, opens the session and signs on; Wire and WireWindow then route the session's and the
 * window's signals through lambdas. The lambdas capture the directory, not the entry, and look the
 * entry up again, because Drop, Retire or the destructor may have deleted it by then. A session
 * ends in one of two ways: KeepWindow leaves the window with its text and no session (state
 * Disconnected), and Drop removes the entry outright.
 */
#include "app/ui/session/SessionManager.h"

#include "app/kit/BusyIndicator.h"
#include "app/kit/UserDialogs.h"
#include "app/ui/session/SessionEntry.h"
#include "app/ui/session/DialStatusWindow.h"
#include "app/ui/session/DownloadStatusWindow.h"
#include "app/ui/session/SessionWindow.h"
#include "app/ui/session/StatusWindow.h"
#include "app/ui/session/SupervisorLoginDialog.h"
#include "app/kit/TerminalView.h"
#include "comm/Connect.h"
#include "comm/Download.h"
#include "comm/LUMLOGCom.h"
#include "comm/ModelLine.h"
#include "model/Network.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <memory>
#include <optional>

namespace lumlog::app {

using namespace sessionmgr;

namespace {
// Without the explorer's power-loss dialog (a manager of its own), a lost clock is reported in the
// terminal and in the log, with what sets the clock again.
class ReportPowerLoss : public PowerLossHandler {
  public:
    // Writes the two sentences to the terminal on lines of their own, each ending in CR LF. It
    // writes them to the session log as one line joined by a space.
    void PowerLost(TLUMLOGCom& session, KLUMLOG&, SessionWindow& window) override {
        const QString lost = QStringLiteral("The LUMLOG has lost its time setting due to a power failure.");
        const QString next = QStringLiteral("Initialize the LUMLOG to set its clock.");
        window.Terminal()->Write(QStringLiteral("\r\n") + lost + QStringLiteral("\r\n") + next +
                                 QStringLiteral("\r\n"));
        session.LogMessage(lost + QLatin1Char(' ') + next);
    }
};
// One stateless instance serves every session; Connect uses it whenever powerLoss_ is nullptr.
ReportPowerLoss g_reportPowerLoss;
} // namespace

// The halt query hands out a session only through Connected(). A logger that is still connecting,
// closed or has lost its line therefore gets nullptr, which the query treats as no connection.
SessionManager::SessionManager(QMdiArea* area, QObject* parent)
    : QObject(parent), area_(area), haltQuery_([this](KLUMLOG& logger) -> TLUMLOGCom* {
          Entry* e = Connected(Q(logger.Directory()));
          return e ? e->session.data() : nullptr;
      }) {
    // Without an MDI area no sub-windows exist, and Connect shows session windows as top-level
    // windows instead.
    if (area_) {
        // Activating a session window selects its logger in the explorer.
        connect(area_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
            if (!sub)
                return;
            // This is a linear search by sub-window. Entries still connecting are skipped, so a
            // half-opened window selects nothing. The emitted key is the normalised form, with its
            // trailing '/'.
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                if (it.value()->sub == sub && !it.value()->connecting) {
                    emit SessionActivated(it.key());
                    return;
                }
            }
        });
    }
}

// The hash is copied and cleared before anything is deleted. Any SessionClosing or Closing handler
// that fires during the teardown then gets nullptr from Find and returns, instead of dropping an
// entry that this loop is deleting.
SessionManager::~SessionManager() {
    // The program ends: sessions close without questions.
    auto entries = entries_;
    entries_.clear();
    for (Entry* e : entries) {
        if (e->session) {
            // The manager and the window stop hearing from the session. SessionLog is re-routed
            // straight to the logger, with the session as context object, so the connection dies
            // with it. Exceptions are swallowed because this runs inside a destructor.
            disconnect(e->session, nullptr, this, nullptr);
            if (e->window)
                disconnect(e->session, nullptr, e->window, nullptr);
            if (e->logger)
                connect(e->session, &TLUMLOGCom::SessionLog, e->session, [logger = e->logger](TLUMLOGCom* s) {
                    try {
                        logger->WriteLog(s->LogText().toStdString());
                    } catch (const std::exception&) {
                    }
                });
            // The session is deleted before CloseLog below, so any log text it emits while being
            // deleted goes into a log that is still open.
            delete e->session.data();
        }
        if (e->logger) {
            try {
                e->logger->CloseLog();
            } catch (const std::exception&) {
            }
        }
        // Deleting the sub-window also deletes the session window, which addSubWindow made its
        // child.
        if (e->sub)
            delete e->sub.data();
        delete e;
    }
}

// Key() makes "dir" and "dir/" find the same entry; an unknown directory gives nullptr.
SessionManager::Entry* SessionManager::Find(const QString& loggerDir) const {
    return entries_.value(Key(loggerDir), nullptr);
}

SessionManager::Entry* SessionManager::Connected(const QString& loggerDir) const {
    Entry* e = Find(loggerDir);
    return e && !e->connecting && e->session && e->session->SessionOpen() && !e->session->LineLost()
               ? e
               : nullptr;
}

// The checks run in a fixed order of precedence. An entry with a running confirmation (operations
// 1) whose line was lost reports Busy, not Disconnected, and a connecting entry always reports
// Connecting.
SessionState SessionManager::State(const QString& loggerDir) const {
    Entry* e = Find(loggerDir);
    if (!e)
        return SessionState::None;
    if (e->connecting)
        return SessionState::Connecting;
    // The operations count is raised and lowered by SessionManager::Operation for the lifetime of
    // a question or a login pause.
    if (e->operations > 0 ||
        (e->session && (e->session->GetState() == TLUMLOGCom::State::Busy || e->session->Downloading())))
        return SessionState::Busy;
    if (!e->session || !e->session->SessionOpen() || e->session->LineLost())
        return SessionState::Disconnected;
    return SessionState::Connected;
}

bool SessionManager::Supervisor(const QString& loggerDir) const {
    Entry* e = Find(loggerDir);
    return e && e->session && e->session->Supervisor();
}

bool SessionManager::RealTime(const QString& loggerDir) const {
    Entry* e = Find(loggerDir);
    return e && e->session && e->session->RealTimeOn();
}

TLUMLOGCom* SessionManager::Session(const QString& loggerDir) const {
    Entry* e = Find(loggerDir);
    return e ? e->session.data() : nullptr;
}

SessionWindow* SessionManager::Window(const QString& loggerDir) const {
    Entry* e = Find(loggerDir);
    return e ? e->window.data() : nullptr;
}

QStringList SessionManager::LoggerDirs() const { return entries_.keys(); }

// Values of zero or below are clamped to 1 ms, so a new session never gets a non-positive tick.
void SessionManager::SetTickMs(int ms) { tickMs_ = ms > 0 ? ms : 1; }
void SessionManager::SetSupervisorPrompt(SupervisorPrompt prompt) { prompt_ = std::move(prompt); }
void SessionManager::SetPowerLossHandler(PowerLossHandler* handler) { powerLoss_ = handler; }

// The session window parents its own dialogs. Otherwise the main window holding the MDI area does,
// and with no area the parent is nullptr.
QWidget* SessionManager::DialogParent(Entry* e) const {
    if (e && e->window)
        return e->window;
    return area_ ? area_->window() : nullptr;
}

// A failed log write does not stop the caller; its text only goes out as a Hint.
void SessionManager::WriteLog(Entry* e, const QString& text) {
    if (!e->logger)
        return;
    try {
        e->logger->WriteLog(text.toStdString());
    } catch (const std::exception& ex) {
        emit Hint(QString::fromLocal8Bit(ex.what()));
    }
}

// The entry is taken out of the hash first. The window's Closing handler, fired by close() below,
// then finds no entry and cannot call Drop a second time.
void SessionManager::Drop(const QString& loggerDir) {
    Entry* e = entries_.take(Key(loggerDir));
    if (!e)
        return;
    CloseStatusWindow(e);
    if (e->logger) {
        try {
            e->logger->CloseLog();
        } catch (const std::exception& ex) {
            emit Hint(QString::fromLocal8Bit(ex.what()));
        }
    }
    if (e->window) {
        // The session is gone: the window closes without a question.
        SessionWindow* w = e->window;
        e->window = nullptr;
        // The window is detached before it closes, so it no longer refers to a session the entry
        // is letting go.
        w->Detach();
        if (e->sub)
            e->sub->close();
        else
            w->close();
    }
    delete e;
    // Listeners receive the normalised key, whichever form the caller passed.
    emit SessionsChanged(Key(loggerDir));
}

// Each handler compares x->session with the emitting session. A session that Retire, KeepWindow or
// a failed Connect has let go may still emit, and its signals must not touch the entry that now
// holds the directory.
void SessionManager::Wire(Entry* e, TLUMLOGCom* s) {
    const QString dir = e->dir;
    e->session = s;
    e->window->Attach(s);
    connect(s, &TLUMLOGCom::SessionLog, this, [this, dir](TLUMLOGCom* c) {
        if (Entry* x = Find(dir))
            WriteLog(x, c->LogText());
    });
    // Connect keeps the sub-window hidden unless it dials, so the window first appears here,
    // titled and focused on its terminal.
    connect(s, &TLUMLOGCom::SessionOpened, this, [this, dir](TLUMLOGCom* c) {
        Entry* x = Find(dir);
        if (!x)
            return;
        c->SetCaption(x->caption);
        x->window->setWindowTitle(x->caption);
        x->window->LineOpened();
        if (x->sub) {
            x->sub->show();
            if (area_)
                area_->setActiveSubWindow(x->sub);
        } else {
            x->window->show();
        }
        x->window->Terminal()->setFocus();
        emit SessionsChanged(dir);
    });
    // While connecting, only a flag is set: Connect checks it after Hello and drops the entry
    // itself. A lost line whose window the user is not closing keeps the window (Disconnected).
    // Every other case ends the entry.
    connect(s, &TLUMLOGCom::SessionClosing, this, [this, dir](TLUMLOGCom* c) {
        Entry* x = Find(dir);
        if (!x || x->session.data() != c)
            return; // a session that this entry has already let go
        if (x->connecting) {
            x->sessionGone = true; // Connect ends the entry after logging its failure
            return;
        }
        if (c->LineLost() && x->window && !x->closing) {
            KeepWindow(x);
            return;
        }
        Drop(dir);
    });
    // The window shows that the session ended, and CloseSession is requested. The entry's final
    // fate is decided by the SessionClosing handler above.
    connect(s, &TLUMLOGCom::LineDropped, this, [this, dir](TLUMLOGCom* c) {
        Entry* x = Find(dir);
        if (!x || x->connecting || x->session.data() != c)
            return;
        MarkEnded(x, QStringLiteral("The line to %1 dropped: this session has ended.").arg(x->caption));
        emit Hint(QStringLiteral("The line to %1 dropped.").arg(x->caption));
        // The session ends (at once, or when its failing operation has returned); its window stays.
        c->CloseSession();
        emit SessionsChanged(dir);
    });
    connect(s, &TLUMLOGCom::SessionActivated, this, [this, dir](TLUMLOGCom*) { emit SessionActivated(dir); });
    // The guard tells whether the session was deleted while GetStatus ran. A failure shows its box
    // and emits nothing more, and a missing session skips the window and StatusRequested.
    connect(s, &TLUMLOGCom::UserStatusRequest, this, [this, dir](TLUMLOGCom* c) {
        // The typed "S 0" is completed by the status operation, which sends only the carriage
        // return; the logger's reply shows in the terminal, the decoded status in Status().
        QPointer<TLUMLOGCom> guard(c);
        try {
            BusyScope busy(QStringLiteral("Reading the status of %1 . . .").arg(c->Caption()));
            c->GetStatus();
        } catch (const LUMLOGError& err) {
            if (Entry* x = Find(dir))
                Dialogs().Error(DialogParent(x), kAppCaption, Q(err.what()));
            return;
        }
        if (!guard)
            return;
        if (Entry* x = Connected(dir))
            OpenStatusWindow(x);
        emit StatusRequested(dir);
    });
    // With typed set, Receive does not send the download command again; UserDownloadFromCard says
    // which kind was typed.
    connect(s, &TLUMLOGCom::UserDownloadRequest, this, [this, dir](TLUMLOGCom* c) {
        // The logger already has the typed command; the download completes its line.
        Receive(dir, true, c->UserDownloadFromCard());
    });
    // The session itself is captured as well as the directory, so DownloadProgress can ignore
    // events from a session the entry no longer holds.
    connect(s, &TLUMLOGCom::DownloadProgress, this,
            [this, dir, s](int kind, qint64 bytes, qint64 blocks, const QString& text) {
                DownloadProgress(dir, s, kind, bytes, blocks, text);
            });
    connect(s, &TLUMLOGCom::RealTimeChanged, this, [this, dir](bool) { emit SessionsChanged(dir); });
    // An open status window follows every status read (after an initialisation, a download).
    connect(s, &TLUMLOGCom::StatusRead, this, [this, dir](TLUMLOGCom* c) {
        Entry* x = Find(dir);
        if (x && x->session.data() == c && x->status)
            x->status->ShowStatus();
    });
}

// Kind 0 opens the download window, but only when none is open and the session window is visible.
// Every kind passes its progress to an open window, and kind 2 then closes it.
void SessionManager::DownloadProgress(const QString& dir, TLUMLOGCom* s, int kind, qint64 bytes,
                                      qint64 blocks, const QString& text) {
    Entry* e = Find(dir);
    if (!e || e->session.data() != s)
        return;
    if (kind == 0 && !e->download && e->window && e->window->isVisible()) {
        e->download = new DownloadStatusWindow(s, e->downloadFile, DialogParent(e));
        e->download->show();
        emit DownloadWindowOpened(dir);
    }
    if (e->download)
        e->download->Progress(bytes, blocks, text);
    if (kind == 2)
        CloseDownloadWindow(e);
}

// The pointer is cleared before Finish, so any call made while the window closes finds no download
// window.
void SessionManager::CloseDownloadWindow(Entry* e) {
    if (!e || !e->download)
        return;
    DownloadStatusWindow* w = e->download;
    e->download = nullptr;
    w->Finish(); // closes and deletes itself
}

// An open status window is only raised and is not read again. Otherwise the status is read, and
// the entry is looked up again afterwards, because the command may have ended the session and
// deleted e.
bool SessionManager::ShowStatus(const QString& loggerDir) {
    Entry* e = Connected(loggerDir);
    if (!e)
        return false;
    if (e->status) {
        e->status->show();
        e->status->raise();
        e->status->activateWindow();
        return true;
    }
    const QString dir = e->dir;
    QPointer<TLUMLOGCom> s = e->session;
    if (!RunSessionCommand(
            dir, [&] { s->GetStatus(); }, QStringLiteral("Reading the status of %1 . . .").arg(e->caption)))
        return false;
    e = Connected(dir);
    if (!e)
        return false;
    OpenStatusWindow(e);
    return true;
}

// Without a site, or when its Edit throws, daylightHours stays at 12; the exception becomes a Hint
// and the window still opens.
void SessionManager::OpenStatusWindow(Entry* e) {
    if (!e->status) {
        // The site's hours of daylight give the daily amount of data of daytime channels.
        int daylightHours = 12;
        try {
            if (KSite* site = e->logger ? e->logger->Site() : nullptr) {
                site->Edit();
                daylightHours = site->DaylightHours;
            }
        } catch (const std::exception& ex) {
            emit Hint(QString::fromLocal8Bit(ex.what()));
        }
        e->status = new StatusWindow(e->session, daylightHours, DialogParent(e));
    } else {
        e->status->ShowStatus();
    }
    e->status->show();
    e->status->raise();
    e->status->activateWindow();
}

// As with the download window, the pointer is cleared before close so a re-entrant call sees no
// window.
void SessionManager::CloseStatusWindow(Entry* e) {
    if (!e || !e->status)
        return;
    StatusWindow* w = e->status;
    e->status = nullptr;
    w->close(); // and deleted
}

StatusWindow* SessionManager::StatusWindowOf(const QString& loggerDir) const {
    Entry* e = Find(loggerDir);
    return e ? e->status.data() : nullptr;
}

DownloadStatusWindow* SessionManager::DownloadWindow(const QString& loggerDir) const {
    Entry* e = Find(loggerDir);
    return e ? e->download.data() : nullptr;
}

// The Closing handler sets closing, so a later SessionClosing drops the entry instead of keeping
// the window.
void SessionManager::WireWindow(Entry* e) {
    const QString dir = e->dir;
    connect(e->window, &SessionWindow::Activated, this, [this, dir] { emit SessionActivated(dir); });
    connect(e->window, &SessionWindow::ContextMenuAt, this,
            [this, dir](const QPoint& pos) { emit ContextMenuRequested(dir, pos); });
    connect(e->window, &SessionWindow::Closing, this, [this, dir] {
        Entry* x = Find(dir);
        if (!x)
            return;
        x->closing = true;
        // After KeepWindow there is no session to raise SessionClosing. The window and sub
        // pointers are cleared so that Drop does not close a window that is closing already.
        if (!x->session) {
            // No session left to report its end (the line dropped earlier): the window is closing
            // already, the entry goes now.
            x->window = nullptr;
            x->sub = nullptr;
            Drop(dir);
        }
    });
}

// Runs for a dropped line; the window keeps its terminal history under a title ending in
// "(disconnected)".
void SessionManager::MarkEnded(Entry* e, const QString& terminalText) {
    CloseStatusWindow(e); // its refresh needs the session
    if (!e->window)
        return;
    e->window->setWindowTitle(e->caption + QStringLiteral(" (disconnected)"));
    // Lines short enough for the window's 60 columns.
    e->window->Terminal()->Write(
        QStringLiteral("\r\n\r\n") + terminalText +
        QStringLiteral("\r\nConnect starts a new session; or close this window.\r\n\r\n"));
}

// The entry stays with a null session, so State reports Disconnected and a later Connect reuses
// this window through Retire.
void SessionManager::KeepWindow(Entry* e) {
    if (e->window)
        e->window->Detach();
    e->session = nullptr;
    emit SessionsChanged(e->dir);
}

// A missing entry counts as success and leaves *window and *sub as the caller set them. A session
// in an operation refuses with a warning, and nothing changes.
bool SessionManager::Retire(const QString& loggerDir, SessionWindow** window, QPointer<QMdiSubWindow>* sub) {
    Entry* e = Find(loggerDir);
    if (!e)
        return true;
    if (e->session && e->session->InOperation()) {
        Dialogs().Message(DialogParent(e), BoxKind::Warning, kAppCaption,
                          QStringLiteral("Communication Session is Active."));
        return false;
    }
    *window = e->window;
    *sub = e->sub;
    // The session is held in a local before e->session is cleared. The SessionClosing emitted by
    // the delete below then fails the handlers' session check.
    QPointer<TLUMLOGCom> old = e->session;
    e->session = nullptr; // its closing no longer concerns the entry
    if (e->window) {
        e->window->Detach();
        // The window's signals are disconnected here because Connect wires the reused window again
        // with WireWindow; otherwise each Closing or Activated would be handled twice.
        disconnect(e->window, nullptr, this, nullptr);
    }
    delete old.data(); // closes its line now ("Ending Communication Session." still reaches the log)
    if (e->logger) {
        try {
            e->logger->CloseLog();
        } catch (const std::exception& ex) {
            emit Hint(QString::fromLocal8Bit(ex.what()));
        }
    }
    entries_.remove(Key(loggerDir));
    delete e;
    return true;
}

bool SessionManager::Connect(KNetwork& net, KSite& site, KLUMLOG& logger) {
    // Only a Disconnected entry is reconnected. Connecting, Connected and Busy entries just have
    // their window raised through Activate.
    const QString dir = Key(Q(logger.Directory()));
    const bool reconnect = Find(dir) && State(dir) == SessionState::Disconnected;
    if (Find(dir) && !reconnect)
        return Activate(dir);
    QWidget* parent = DialogParent(nullptr);

    // Re-read the logger from disk into the manager's own network objects.
    auto own = std::make_unique<KNetwork>(CurrentApiTraceSink());
    KLUMLOG* l = nullptr;
    KCommProfile* comm = nullptr;
    std::optional<CommProfileInfo> commInfo;
    std::optional<PhoneEntryInfo> phoneInfo;
    try {
        if (own->Open(net.FullPath()) == 0) {
            own->Sites->Requery();
            if (KSite* s = own->Sites->Find(site.Name)) {
                s->LUMLOGs->Requery();
                l = s->LUMLOGs->Find(logger.Name);
            }
        }
        if (!l) {
            Dialogs().Error(
                parent, kAppCaption,
                QStringLiteral("Unable to find the LUMLOG \"%1\" on disk.").arg(Q(logger.DisplayName())));
            return false;
        }
        l->Edit();
        comm = own->CommProfiles->Find(l->CommProfile);
        if (comm) {
            comm->Edit();
            commInfo = CommProfileInfoOf(*comm);
        }
        if (KPhoneEntry* pe = own->PhoneBook->Find(l->PhoneEntry)) {
            pe->Edit();
            phoneInfo = PhoneEntryInfoOf(*pe);
        }
    } catch (const std::exception& ex) { // a lock not obtained, an unreadable file
        Dialogs().Error(parent, kAppCaption, QString::fromLocal8Bit(ex.what()));
        return false;
    }
    // A line that cannot be chosen shows its error and emits PropertiesRequested, so the desktop
    // can open the logger's properties.
    LineChoice line;
    try {
        line = ChooseLine(Q(l->CommProfile), commInfo, Q(l->PhoneEntry), phoneInfo, true);
    } catch (const LUMLOGError& err) {
        Dialogs().Error(parent, kAppCaption, Q(err.what()));
        emit PropertiesRequested(dir);
        return false;
    }

    // A new session in the window of the ended one: the old session lets go of the line and the
    // log first.
    SessionWindow* reuse = nullptr;
    QPointer<QMdiSubWindow> reuseSub;
    // The old session is retired before OpenLog, because its log would still be open and OpenLog
    // would fail with the "in use" message.
    if (reconnect && !Retire(dir, &reuse, &reuseSub))
        return false;
    // Once Retire has removed the old entry, nothing else owns the reused window, so every failure
    // after this point must close it.
    auto closeReused = [&] {
        if (reuseSub)
            reuseSub->close();
        else if (reuse)
            reuse->close();
    };

    try {
        l->OpenLog();
    } catch (const std::exception&) {
        closeReused();
        emit SessionsChanged(dir);
        Dialogs().Error(parent, kAppCaption,
                        QStringLiteral("LUMLOG appears to be in use due to open log file."));
        return false;
    }

    // The new entry starts with connecting set. Until Hello succeeds, State reports Connecting and
    // sub-window activation ignores it.
    auto* e = new Entry;
    e->dir = dir;
    e->caption = Q(l->DisplayName());
    e->net = std::move(own);
    e->logger = l;
    entries_.insert(dir, e);

    SessionWindow* window = reuse ? reuse : new SessionWindow;
    window->setWindowTitle(e->caption);
    window->Terminal()->SetTerminalFont(comm->Font, comm->TerminalBackground);
    window->SetPictureFolder(Q(l->Directory()) + Q(l->LUMLOGProfile));
    e->window = window;
    if (reuse) {
        e->sub = reuseSub;
    } else if (area_) {
        e->sub = area_->addSubWindow(window);
        e->sub->setAttribute(Qt::WA_DeleteOnClose);
        e->sub->resize(window->PreferredSize() + QSize(8, 30));
        // The sub-window stays hidden until SessionOpened; a dial-up call below shows it at once
        // instead.
        e->sub->hide();
    } else {
        window->resize(window->PreferredSize());
    }
    WireWindow(e);
    emit SessionsChanged(dir);
    emit Hint(QStringLiteral("Connecting to %1").arg(e->caption));
    // The BusyScope is held in an optional so that it ends as soon as Hello returns or fails,
    // before any box is shown.
    std::optional<BusyScope> busy;
    busy.emplace(QStringLiteral("Connecting to %1 . . .").arg(e->caption));

    if (line.Dial) {
        // The call takes a while: the window shows its progress meanwhile.
        if (e->sub) {
            e->sub->show();
            area_->setActiveSubWindow(e->sub);
        } else {
            window->show();
        }
        window->Terminal()->Write(QStringLiteral("Dialing %1 (Esc cancels the call)").arg(line.Number));
        // The dial window over the main window; the session window hands it the call's events.
        auto* dial = new DialStatusWindow(DialogParent(nullptr));
        window->SetDialWindow(dial);
        dial->show();
        emit DialWindowOpened(dir);
    }
    QString password = Q(l->UserPassword);
    try {
        // The callback wires the new session into the entry and makes the window its dial monitor.
        TLUMLOGCom* s = OpenSession(line, true, tickMs_, [this, e](TLUMLOGCom* c) {
            Wire(e, c);
            c->SetDialMonitor(e->window);
        });
        e->session = s;
        if (e->window)
            e->window->Terminal()->Write(QStringLiteral("Connecting to LUMLOG . . .\r\n"));
        TLUMLOGCom::Banner banner = s->Hello(password);
        // e->session is a QPointer, so it is null when the session was deleted during Hello.
        // sessionGone means the SessionClosing handler saw the session close while connecting.
        if (!e->session || e->sessionGone)
            throw LUMLOGError(QStringLiteral("The session was closed."));
        e->connecting = false;
        busy.reset();
        emit SessionsChanged(dir);
        emit Hint(QStringLiteral("Connected to %1").arg(e->caption));
        if (banner.TimeLost && e->window) {
            PowerLossHandler* h = powerLoss_ ? powerLoss_ : &g_reportPowerLoss;
            h->PowerLost(*s, *e->logger, *e->window);
        }
        return true;
    } catch (const LUMLOGError& err) {
        busy.reset();
        QString message = Q(err.what());
        WriteLog(e, message);
        e->connecting = false;
        // A session that is still held is detached and closed, and then forgotten, so its later
        // SessionClosing fails the session check. Drop then closes the window and the log.
        if (e->session && !e->sessionGone) {
            // The session ends (deleted later); the entry is dropped here.
            if (e->window)
                e->window->Detach();
            e->session->CloseSession();
            e->session = nullptr;
        }
        Drop(dir);
        Dialogs().Error(parent, kAppCaption, message);
        return false;
    }
}

bool SessionManager::Activate(const QString& loggerDir) {
    Entry* e = Find(loggerDir);
    if (!e || !e->window)
        return false;
    if (e->sub) {
        e->sub->show();
        if (area_)
            area_->setActiveSubWindow(e->sub);
    } else {
        e->window->show();
        e->window->raise();
        e->window->activateWindow();
    }
    return true;
}

// A connecting session refuses at once, and so does an entry without a window. A window that
// answers no to QueryClose stops the loop before any window has closed.
bool SessionManager::CloseAll() {
    // Every session is asked first; the first refusal keeps everything open.
    const QStringList dirs = entries_.keys();
    for (const QString& dir : dirs) {
        Entry* e = Find(dir);
        if (!e)
            continue;
        if (e->connecting) {
            Dialogs().Message(DialogParent(e), BoxKind::Warning, kAppCaption,
                              QStringLiteral("Communication Session is Active."));
            return false;
        }
        if (!e->window || !e->window->QueryClose())
            return false;
    }
    for (const QString& dir : dirs) {
        Entry* e = Find(dir);
        if (!e)
            continue;
        if (e->sub)
            e->sub->close(); // asks nothing more: the answer is remembered
        else if (e->window)
            e->window->close();
    }
    // Wait until every session has reported that it is closing.
    QElapsedTimer t;
    t.start();
    // This waits up to 10 s while sessions report closing and Drop their entries. Deferred deletes
    // are sent explicitly, as processEvents alone may not carry them out here.
    while (!entries_.isEmpty() && t.elapsed() < 10000) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // Entries whose sessions did not report in time are dropped without further waiting.
    for (const QString& dir : entries_.keys())
        Drop(dir);
    return true;
}

} // namespace lumlog::app
