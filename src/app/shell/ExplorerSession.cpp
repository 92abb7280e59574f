// The explorer's session commands: they act on the logger of the selected logger or profile node
// through the SessionManager (connect, login, start, stop, receive, status, raw real-time), open
// the logger's initialisation window and change its default profile.
#include "app/shell/Explorer.h"

#include "app/kit/BusyIndicator.h"
#include "app/kit/TerminalView.h"
#include "app/kit/PropertyWindow.h"
#include "app/kit/UserDialogs.h"
#include "app/shell/ExplorerNodes.h"
#include "app/ui/session/AttendantRunnerWindow.h"
#include "app/ui/session/InitWindow.h"
#include "app/ui/session/SessionManager.h"
#include "app/ui/session/SessionWindow.h"
#include "comm/LUMLOGCom.h"

#include <QPointer>
#include <QTreeWidgetItem>

namespace lumlog::app {

using namespace explorer;

// open holds for any state but None. supervisor and realTime are read from the session only when
// it is open and not Disconnected; otherwise they keep SessionView's defaults.
SessionView TfrmExplorer::SessionOf(KLUMLOG* logger) const {
    SessionView v;
    if (!logger || !sessions_)
        return v;
    const QString dir = Q(logger->Directory());
    const SessionState state = sessions_->State(dir);
    v.open = state != SessionState::None;
    v.disconnected = state == SessionState::Disconnected;
    if (TLUMLOGCom* session = v.open && !v.disconnected ? sessions_->Session(dir) : nullptr) {
        v.supervisor = session->Supervisor();
        v.realTime = session->RealTimeOn();
    }
    return v;
}

// The trailing '/' lets the key match LoggerNode's lookup and AnySessionUnder's prefix test. Every
// state except None counts as an open window, Disconnected included.
void TfrmExplorer::SessionChanged(const QString& loggerDir) {
    const QString key = DirKey(loggerDir);
    if (sessions_ && sessions_->State(key) != SessionState::None)
        openSessions_.insert(key);
    else
        openSessions_.remove(key);
    if (QTreeWidgetItem* node = LoggerNode(key))
        ApplyImage(node);
    emit ActionsChanged();
}

// Stricter than openSessions_: a window left in the Disconnected state does not count.
bool TfrmExplorer::LiveSession(const QString& loggerDir) const {
    if (!sessions_)
        return false;
    const SessionState state = sessions_->State(loggerDir);
    return state != SessionState::None && state != SessionState::Disconnected;
}

// A plain prefix test on the stored keys: "Net/Site/" matches a session at "Net/Site/Log1/".
bool TfrmExplorer::AnySessionUnder(const std::string& directory) const {
    const QString dir = Q(directory);
    for (const QString& s : openSessions_)
        if (s.startsWith(dir))
            return true;
    return false;
}

// Changes the logger's default profile to the selected profile. This needs a live session, a
// status read and a set bit 0 in SystemFlags, followed by a warning that defaults to No.
void TfrmExplorer::SetAsDefault() {
    QTreeWidgetItem* node = Selected();
    if (KindOf(node) != NodeKind::Profile)
        return;
    auto* profile = ObjectOf<KLUMLOGProfile>(node);
    KLUMLOG* logger = profile->Logger();
    if (profile->IsCurrent())
        return;
    const QString dir = Q(logger->Directory());
    // A QPointer, so that the check after GetStatus can tell whether the session was destroyed
    // during the status read.
    QPointer<TLUMLOGCom> session = LiveSession(dir) ? sessions_->Session(dir) : nullptr;
    if (!session)
        return; // the item is enabled only while the logger has a session
    QString caption = session->Caption();
    try {
        // BusyScope shows the text only while the status is read. An exception is reported, and
        // the code still goes on to check the session and its status.
        BusyScope busy("Reading the status of " + caption + " . . .");
        session->GetStatus();
    } catch (const std::exception& e) {
        Dialogs().Error(DialogParent(), kAppTitle, QString::fromLocal8Bit(e.what()));
    }
    if (!session)
        return; // the line dropped meanwhile
    // With bit 0 of SystemFlags clear, the change is refused and the running message is shown.
    if (!(session->Status().SystemFlags & 1)) {
        Dialogs().Info(DialogParent(), kAppTitle,
                       "While the LUMLOG is running, the Default Profile cannot be changed.");
        return;
    }
    if (Dialogs().Message(
            DialogParent(), BoxKind::Warning, kAppTitle,
            "The Default Profile of \"" + caption +
                "\" will be changed!\r\n\r\nAny remaining data should be downloaded PRIOR to changing "
                "the Default Profile.\r\n\r\nAre you sure you want to proceed?",
            int(BoxButton::Yes) | int(BoxButton::No), BoxButton::No) == BoxButton::No)
        return;
    const QString name = node->text(0);
    try {
        // The logger is re-read with Edit, given the new profile name and written back. On failure
        // the tree is left as it was.
        logger->Edit();
        logger->LUMLOGProfile = S(name);
        logger->Update();
    } catch (const std::exception& e) {
        Dialogs().Error(DialogParent(), kAppTitle, QString::fromLocal8Bit(e.what()));
        return;
    }
    // The logger node is rebuilt so that the profile images follow the new default, and the same
    // profile is selected again by its name.
    QTreeWidgetItem* loggerNode = node->parent();
    Select(loggerNode);
    RefreshNode(loggerNode);
    Select(Child(loggerNode, name));
    emit ActionsChanged();
}

// With selectLoggerNode set, a profile node's selection moves to its logger node, so later
// messages and hints read the logger's name.
KLUMLOG* TfrmExplorer::SelectedLogger(bool selectLoggerNode) {
    QTreeWidgetItem* node = Selected();
    KLUMLOG* logger = LoggerOf(node);
    if (logger && selectLoggerNode && KindOf(node) == NodeKind::Profile)
        Select(node->parent());
    return logger;
}

// A live session is just brought forward and counts as success. A logger held by a Test Run is
// refused. Otherwise the logger is re-read and the SessionManager connects it with the network and
// the logger's site.
bool TfrmExplorer::Connect() {
    KLUMLOG* logger = SelectedLogger(true);
    if (!logger || !sessions_)
        return false;
    const QString dir = Q(logger->Directory());
    if (LiveSession(dir)) {
        sessions_->Activate(dir);
        return true;
    }
    if (TestRunUsesLogger(dir)) { // its job holds the logger's line
        Dialogs().Info(DialogParent(), kAppTitle,
                       "LUMLOG \"" + Selected()->text(0) +
                           "\" is in a Test Run.  Connect when it has ended.");
        return false;
    }
    try {
        logger->Edit();
    } catch (const std::exception& e) {
        Dialogs().Error(DialogParent(), kAppTitle, QString::fromLocal8Bit(e.what()));
        return false;
    }
    emit Hint("Connecting to " + Selected()->text(0) + " . . .");
    const bool ok = sessions_->Connect(*network_, *logger->Site(), *logger);
    emit ActionsChanged();
    return ok;
}

// Like the other session commands, this acts on the logger of a logger or profile node and emits
// ActionsChanged even when nothing ran.
void TfrmExplorer::Disconnect() {
    if (KLUMLOG* logger = SelectedLogger(true); logger && sessions_)
        sessions_->Disconnect(Q(logger->Directory()));
    emit ActionsChanged();
}

void TfrmExplorer::Login() {
    if (KLUMLOG* logger = SelectedLogger(true); logger && sessions_)
        sessions_->Login(Q(logger->Directory()));
    emit ActionsChanged();
}

void TfrmExplorer::Start() {
    if (KLUMLOG* logger = SelectedLogger(true); logger && sessions_)
        sessions_->Start(Q(logger->Directory()));
    emit ActionsChanged();
}

void TfrmExplorer::Stop() {
    if (KLUMLOG* logger = SelectedLogger(true); logger && sessions_)
        sessions_->Stop(Q(logger->Directory()));
    emit ActionsChanged();
}

// A logger without a live session is connected first; if that fails, no window opens.
void TfrmExplorer::Initialize() {
    KLUMLOG* logger = SelectedLogger(true);
    if (!logger || !sessions_)
        return;
    const QString dir = Q(logger->Directory());
    if (!LiveSession(dir) && !Connect())
        return;
    OpenInitWindow(dir);
    emit ActionsChanged();
}

// The logger's profiles are requeried, and the profile is looked up by the logger's LUMLOGProfile
// name plus '/' ("Summer" is found as "Summer/"). The site, the logger and the profile are each
// re-read with Edit. Any exception's text becomes the error.
KLUMLOGProfile* TfrmExplorer::ReadForInitialisation(KLUMLOG& logger, QString* error) {
    KLUMLOGProfile* profile = nullptr;
    try {
        logger.Site()->Edit();
        logger.Edit();
        logger.Profiles->Requery();
        profile = logger.Profiles->Find(logger.LUMLOGProfile + "/");
        if (profile)
            profile->Edit();
    } catch (const std::exception& e) {
        *error = QString::fromLocal8Bit(e.what());
        return nullptr;
    }
    if (!profile)
        *error = "Unable to find LUMLOG Profile \"" + Q(logger.LUMLOGProfile) + "\".";
    return profile;
}

// The QPointer turns null once the window is deleted. A window that reports Closed also counts as
// absent, so a new one can be opened meanwhile.
InitWindow* TfrmExplorer::InitWindowOf(const QString& loggerDir) const {
    InitWindow* w = initWindows_.value(DirKey(loggerDir)).data();
    return w && !w->Closed() ? w : nullptr; // a closed window is deleted soon
}

// An open window is brought to the front. Otherwise the data is read and a new window is built
// with hooks back into the explorer.
void TfrmExplorer::OpenInitWindow(const QString& loggerDir) {
    const QString dir = DirKey(loggerDir);
    if (InitWindow* w = InitWindowOf(dir)) {
        w->showNormal();
        w->raise();
        w->activateWindow();
        return;
    }
    QTreeWidgetItem* node = LoggerNode(dir);
    if (!node || !sessions_ || !network_)
        return;
    auto* logger = ObjectOf<KLUMLOG>(node);
    QString error;
    KLUMLOGProfile* profile = ReadForInitialisation(*logger, &error);
    if (!profile) {
        Dialogs().Error(DialogParent(), kAppTitle, error);
        // Only the missing-profile error also selects the logger node and opens its properties.
        if (error.startsWith(QStringLiteral("Unable to find LUMLOG Profile"))) {
            Select(node);
            Properties();
        }
        return;
    }
    TLUMLOGCom* session = LiveSession(dir) ? sessions_->Session(dir) : nullptr;
    // recovery is fixed when the window opens, and each reread passes the same value again.
    const bool recovery = session && session->PowerLossAction() == 1;
    const QString profileName = Q(profile->DisplayName());
    InitWindowHooks hooks;
    // The hooks capture QPointers and the directory instead of the node. They look the logger node
    // up on each call and do nothing once the explorer or the manager is gone.
    QPointer<TfrmExplorer> self(this);
    QPointer<SessionManager> sessions(sessions_);
    hooks.session = [self, sessions, dir]() -> TLUMLOGCom* {
        return self && sessions && self->LiveSession(dir) ? sessions->Session(dir) : nullptr;
    };
    hooks.writeTerminal = [sessions, dir](const QString& text) {
        if (SessionWindow* w = sessions ? sessions->Window(dir) : nullptr)
            w->Terminal()->Write("\r\n" + text + "\r\n");
    };
    // Opens the properties of the logger's parent node (its site) and returns that site's property
    // window.
    hooks.modifyLocation = [self, dir]() -> PropertyWindow* {
        QTreeWidgetItem* n = self ? self->LoggerNode(dir) : nullptr;
        if (!n || !n->parent())
            return nullptr;
        self->Select(n->parent());
        self->Properties();
        return PropertyWindow::Of(self->DirObjectOf(n->parent()));
    };
    hooks.modifyProfile = [self, dir, profileName]() -> PropertyWindow* {
        QTreeWidgetItem* n = self ? self->LoggerNode(dir) : nullptr;
        QTreeWidgetItem* p = n ? self->Child(n, profileName) : nullptr;
        if (!p)
            return nullptr;
        self->Select(p);
        self->Properties();
        return PropertyWindow::Of(self->DirObjectOf(p));
    };
    // Reads the site, the logger and the profile again on each call. When the logger node or the
    // network is gone, or the read fails, it returns false with the reason in why.
    hooks.reread = [self, dir, recovery](InitWindowData* data, QString* why) {
        QTreeWidgetItem* n = self ? self->LoggerNode(dir) : nullptr;
        if (!n || !self->network_) {
            *why = QStringLiteral("The LUMLOG is no longer in the network: nothing was sent.");
            return false;
        }
        auto* l = ObjectOf<KLUMLOG>(n);
        KLUMLOGProfile* p = self->ReadForInitialisation(*l, why);
        if (!p)
            return false;
        *data = InitWindowDataOf(*self->network_, *l->Site(), *l, *p, n->text(0), recovery);
        return true;
    };
    hooks.viewStatus = [self, dir] {
        if (QTreeWidgetItem* n = self ? self->LoggerNode(dir) : nullptr) {
            self->Select(n);
            self->Status();
        }
    };
    // Parented to the explorer's top-level window and stored by the directory key, so the next
    // Initialize finds it.
    auto* w = new InitWindow(
        InitWindowDataOf(*network_, *logger->Site(), *logger, *profile, node->text(0), recovery),
        std::move(hooks), SystemZoneInfo(), window());
    initWindows_.insert(dir, w);
    w->show();
    w->Start();
}
void TfrmExplorer::ReceiveData() {
    if (KLUMLOG* logger = SelectedLogger(true); logger && sessions_)
        sessions_->ReceiveData(Q(logger->Directory()));
    emit ActionsChanged();
}
// A logger without a live session is connected first, and the new session is paused before the
// status window is shown.
void TfrmExplorer::Status() {
    KLUMLOG* logger = SelectedLogger(true);
    if (!logger || !sessions_)
        return;
    const QString dir = Q(logger->Directory());
    if (!LiveSession(dir)) {
        // No session yet: connect first, and give the logger a moment after its sign-on.
        if (!Connect())
            return;
        if (QPointer<TLUMLOGCom> s = sessions_->Session(dir))
            s->Pause(18);
    }
    sessions_->ShowStatus(dir);
    emit ActionsChanged();
}
// Asks for the opposite of the manager's current real-time flag, then emits ActionsChanged so the
// check mark is read again.
void TfrmExplorer::RawRealTime() {
    // The check mark follows the session afterwards: a failure leaves it as it was.
    if (KLUMLOG* logger = SelectedLogger(true); logger && sessions_) {
        const QString dir = Q(logger->Directory());
        sessions_->SetRealTime(dir, !sessions_->RealTime(dir));
    }
    emit ActionsChanged();
}

} // namespace lumlog::app
