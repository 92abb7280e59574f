// TfrmExplorer: the "LUMLOG Explorer" — one tree over the open network. Nodes are built lazily:
// an expandable node that was never expanded holds one placeholder child ":"; the first expansion
// re-reads its collection from disk and adds the children sorted by name without regard to case.
// What a node shows and allows comes from its kind's row (NodeKinds.h). The explorer runs the
// commands of the nodes' pop-up menus (the main window's toolbar runs the same commands): the tree
// and the windows in Explorer.cpp, the object commands (new, rename, delete, refresh) in
// ExplorerObjects.cpp, the session commands, handed to the SessionManager, in ExplorerSession.cpp.
// Keys on the tree: Shift+F10 and the Menu key open the selected node's pop-up menu, F2 renames,
// Delete deletes, Enter opens the node's properties.
#pragma once
#include "app/shell/ActionState.h"
#include "comm/LUMLOGCom.h"
#include "model/Network.h"

#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

// Registers the desktop's icons (the resource is part of a static library).
void LumlogInitAppResources();

namespace lumlog {
struct WizardOutcome;
}

namespace lumlog::app {

enum class WizardStart;
class SessionManager;
class InitWindow;
class PowerLossHandler;

extern const char* const kAppTitle;        // "LUMLOG Manager": the caption of message boxes
extern const char* const kPlaceholderText; // ":"

// The answers of the "New LUMLOG Profile" dialog.
struct NewProfileAnswer {
    QString name;
    QString style; // "<KVS Cal/Sol>" or the display name of an existing profile
};
// Asks for a new profile's name and template; false when cancelled. Tests install their own.
using NewProfileAsker =
    std::function<bool(QWidget* parent, const QStringList& styles, NewProfileAnswer* answer)>;

class TfrmExplorer : public QWidget {
    Q_OBJECT
  public:
    explicit TfrmExplorer(SessionManager* sessions, QWidget* parent = nullptr);
    ~TfrmExplorer() override;

    // Opens the network file (absolute path taken); false when it cannot be opened (nothing shown:
    // the main window says so). The root node is added, expanded and selected.
    bool Open(const QString& path);
    QString NetworkFile() const;
    KNetwork* Network() const { return network_.get(); }
    QTreeWidget* Tree() const { return tree_; }

    // --- nodes ---
    QTreeWidgetItem* Root() const;
    QTreeWidgetItem* Selected() const;
    void Select(QTreeWidgetItem* node);
    static NodeKind KindOf(const QTreeWidgetItem* node);
    static bool IsPlaceholder(const QTreeWidgetItem* node);
    // The logger of a logger or profile node, else nullptr.
    KLUMLOG* LoggerOf(const QTreeWidgetItem* node) const;
    KDirObject* DirObjectOf(const QTreeWidgetItem* node) const;
    // Node texts from the root down, joined with "\".
    static QString PathOf(const QTreeWidgetItem* node);
    // Selects along a "\"-joined path of node texts, expanding on the way; stops at the first
    // part that matches no node, leaving the last match selected.
    void SelectByPath(const QString& path);
    // Builds the children of a node that holds the placeholder, then expands it.
    void ExpandNode(QTreeWidgetItem* node);
    // Finds the child of node (expanding it first) whose text is text.
    QTreeWidgetItem* Child(QTreeWidgetItem* node, const QString& text);
    // The logger node of a logger directory, if it is in the tree.
    QTreeWidgetItem* LoggerNode(const QString& loggerDir) const;

    // --- state ---
    ActionState Actions() const;
    SessionView SessionOf(KLUMLOG* logger) const;
    // The pop-up menu of a node's kind, with the current action state applied (owned by the caller).
    QMenu* PopupMenu(QTreeWidgetItem* node);
    // Opens the selected node's pop-up menu below it (the keyboard's way to the menu).
    void ShowPopupMenuOfSelected();

    // --- commands on the selected node ---
    void Refresh();
    void Rename();
    void Delete();
    void NewSite();
    void NewLogger();
    void NewProfile();
    void NewPhoneEntry();
    void NewCommProfile();
    void SetAsDefault();
    bool Connect();
    void Disconnect();
    void Login();
    void Start();
    void Stop();
    void Initialize();
    void ReceiveData();
    void Status();
    void RawRealTime();
    void Properties();
    void DataFiles();

    // The creation wizard into the open network: from the root ("File, New" with a network open),
    // a network's "New Site..." or a site's "New LUMLOG..." (siteName). true when it created a
    // logger. FinishWizard shows the outcome: the tree refreshed, the new logger selected and,
    // when the wizard asked for it, connected.
    bool RunWizard(WizardStart start, const QString& siteName = {});
    void FinishWizard(const WizardOutcome& outcome);

    void SetNewProfileAsker(NewProfileAsker asker) { newProfileAsker_ = std::move(asker); }

    // A session opened, closed or changed state: images and actions follow.
    void SessionChanged(const QString& loggerDir);

    // The logger's initialisation window, or nullptr. Initialize opens it (connecting first when
    // the logger has no session), in recovery mode when the session chose to recover the memory
    // card after a power loss; a second Initialize brings it to front.
    InitWindow* InitWindowOf(const QString& loggerDir) const;
    void OpenInitWindow(const QString& loggerDir);
    // The logger's site, the logger and its active profile read again for the initialisation
    // window; nullptr with the reason ("Unable to find LUMLOG Profile ...") when it cannot be.
    KLUMLOGProfile* ReadForInitialisation(KLUMLOG& logger, QString* error);

  signals:
    void ActionsChanged();
    void Hint(const QString& text);
    // The network's folder was renamed: its file is now newFile.
    void NetworkRenamed(const QString& oldFile, const QString& newFile);

  public:
    // The logger window's "..." of its current profile (the window home asks): the logger's node
    // expanded with its profiles read again, the profile's node selected and its window opened;
    // false when the logger has no such profile.
    bool OpenProfileOf(QTreeWidgetItem* loggerNode, const QString& name);
    // The logger window's "..." of its communication profile or phone entry: selects the list's
    // node, opens the entry's window, or starts the entry's creation with the name already typed.
    void OpenOrCreateEntry(NodeKind listKind, const QString& name);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend std::vector<NodeKindRow> MakeNodeKindRows();
    friend std::vector<CommandRow> MakeCommandRows();

    // The explorer's keys on the tree; true when the key was one of them.
    bool TreeKey(int key, Qt::KeyboardModifiers modifiers);
    QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, NodeKind kind, KObject* object, const QString& text);
    void Populate(QTreeWidgetItem* node);
    void ClearChildren(QTreeWidgetItem* node);
    void ForgetNode(QTreeWidgetItem* node);
    void ApplyImage(QTreeWidgetItem* node);
    // The nodes' other images: a logger with a live session, the logger's default profile.
    bool LoggerLive(const KObject& logger) const;
    bool DefaultProfile(const KObject& profile) const;
    void OnExpanded(QTreeWidgetItem* node);
    QWidget* DialogParent();
    // Selects the logger node of a profile node (the toolbar's logger commands do that first).
    KLUMLOG* SelectedLogger(bool selectLoggerNode);
    // A session window is open below the directory (connected or not).
    bool AnySessionUnder(const std::string& directory) const;
    // The logger's session is open (connecting, connected or busy), not merely its window.
    bool LiveSession(const QString& loggerDir) const;
    void ConnectSelected() { Connect(); }
    // The property windows of the selected node, by kind.
    void OpenNetworkWindow();
    void OpenSiteWindow();
    void OpenLoggerWindow();
    void OpenProfileProperties();
    void OpenPhoneEntryWindow();
    void OpenCommProfileWindow();
    void NewPhoneEntryNamed(const QString& typed);
    void NewCommProfileNamed(const QString& typed);
    void RefreshNode(QTreeWidgetItem* node);
    // The profile window of the selected profile node (on its Data Files page).
    void OpenProfileWindow(bool dataFilesPage);
    // Closes, without storing, the property windows of the objects in or below a directory.
    void DiscardWindowsUnder(const std::string& directory);
    // Closes the property windows of objects whose folder has gone (removed outside the program)
    // before a requery destroys those objects.
    static void DiscardWindowsOfVanished();

    SessionManager* sessions_;
    std::unique_ptr<KNetwork> network_;
    QTreeWidget* tree_;
    QSet<QString> openSessions_; // logger directories with a session window
    NewProfileAsker newProfileAsker_;
    bool populating_ = false;
    QHash<QString, QPointer<InitWindow>> initWindows_; // by logger directory
    // The power-loss flow of the sessions (the dialog, the login, the initialisation window).
    std::unique_ptr<PowerLossHandler> powerLoss_;
    QPointer<SessionManager> powerLossSessions_;
};

// The default "New LUMLOG Profile" dialog.
bool AskNewProfile(QWidget* parent, const QStringList& styles, NewProfileAnswer* answer);

// Node images (SVG, crisp at any device pixel ratio).
QIcon NodeIcon(NodeKind kind, bool alternate);

} // namespace lumlog::app
