#include "app/shell/Explorer.h"

#include "app/kit/BusyIndicator.h"
#include "app/kit/PropertyWindow.h"
#include "app/kit/UserDialogs.h"
#include "app/ui/session/AttendantRunnerWindow.h"
#include "app/ui/logger/LoggerWindow.h"
#include "app/ui/network/NetworkWindow.h"
#include "app/ui/commprofile/CommProfileWindow.h"
#include "app/ui/commprofile/PhoneEntryWindow.h"
#include "app/ui/profile/ProfileWindow.h"
#include "app/ui/session/InitWindow.h"
#include "app/ui/session/PowerLossDialog.h"
#include "app/ui/session/SessionManager.h"
#include "app/ui/session/SessionWindow.h"
#include "app/kit/TerminalView.h"
#include "app/ui/site/SiteWindow.h"
#include "app/ui/wizard/WizardDialog.h"
#include "app/ui/wizard/WizardStatusWindow.h"
#include "comm/LUMLOGCom.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace lumlog::app {

const char* const kAppTitle = "LUMLOG Manager";
const char* const kPlaceholderText = ":";

namespace {

constexpr int kKindRole = Qt::UserRole;
constexpr int kObjectRole = Qt::UserRole + 1;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Logger directories are compared with their trailing '/'.
QString DirKey(QString dir) {
    if (!dir.endsWith('/'))
        dir += '/';
    return dir;
}
std::string S(const QString& s) { return s.toStdString(); }

template <class T>
T* ObjectOf(const QTreeWidgetItem* node) {
    return node ? reinterpret_cast<T*>(node->data(0, kObjectRole).value<quintptr>()) : nullptr;
}

// Display name of a collection item: a directory name without its '/', or a section name.
template <class T>
QString NameOf(const T& item) {
    if constexpr (std::is_base_of_v<KDirObject, T>)
        return Q(item.DisplayName());
    else
        return Q(item.Name);
}

} // namespace

QIcon NodeIcon(NodeKind kind, bool alternate) {
    static const bool registered = (LumlogInitAppResources(), true);
    (void)registered;
    static QHash<QString, QIcon> cache;
    QString name;
    switch (kind) {
    case NodeKind::Network: name = "network"; break;
    case NodeKind::Site: name = "site"; break;
    case NodeKind::Logger: name = alternate ? "logger-connected" : "logger"; break;
    case NodeKind::Profile: name = alternate ? "profile-default" : "profile"; break;
    case NodeKind::PhoneBook: name = "phonebook"; break;
    case NodeKind::PhoneEntry: name = "phone-entry"; break;
    case NodeKind::CommProfiles: name = "comm-profiles"; break;
    case NodeKind::CommProfile: name = "comm-profile"; break;
    case NodeKind::None: return {};
    }
    auto it = cache.find(name);
    if (it == cache.end())
        it = cache.insert(name, QIcon(":/icons/" + name + ".svg"));
    return *it;
}

TfrmExplorer::TfrmExplorer(SessionManager* sessions, QWidget* parent)
    : QWidget(parent), sessions_(sessions), tree_(new QTreeWidget(this)), newProfileAsker_(AskNewProfile) {
    setWindowTitle("LUMLOG Explorer");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tree_);
    tree_->setHeaderHidden(true);
    tree_->setObjectName("ExplorerTree");
    tree_->setToolTip("LUMLOG Network Explorer");
    tree_->setStatusTip("LUMLOG Network Explorer");
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->setUniformRowHeights(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(tree_, &QTreeWidget::itemExpanded, this, &TfrmExplorer::OnExpanded);
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { emit ActionsChanged(); });
    tree_->installEventFilter(this);
    connect(tree_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QTreeWidgetItem* node = tree_->itemAt(pos);
        if (!node || IsPlaceholder(node))
            return;
        Select(node);
        QMenu* menu = PopupMenu(node);
        menu->exec(tree_->viewport()->mapToGlobal(pos));
        menu->deleteLater();
    });
    if (sessions_)
        connect(sessions_, &SessionManager::SessionsChanged, this, &TfrmExplorer::SessionChanged);
    if (sessions_) {
        // A lost clock at sign-on: the power-loss dialog, the supervisor login, Initialize.
        powerLoss_ = std::make_unique<DesktopPowerLoss>(
            [this](const QString& dir) {
                const bool ok = sessions_->Login(dir) && sessions_->Supervisor(dir);
                emit ActionsChanged();
                return ok;
            },
            [this](const QString& dir) { OpenInitWindow(dir); });
        powerLossSessions_ = sessions_;
        sessions_->SetPowerLossHandler(powerLoss_.get());
    }
}

TfrmExplorer::~TfrmExplorer() {
    PropertyWindow::DiscardAll();
    if (powerLossSessions_)
        powerLossSessions_->SetPowerLossHandler(nullptr);
    for (const QPointer<InitWindow>& w : std::as_const(initWindows_))
        delete w.data();
    if (QTreeWidgetItem* root = Root())
        ForgetNode(root);
}

bool TfrmExplorer::Open(const QString& path) {
    auto net = std::make_unique<KNetwork>();
    if (net->Open(S(QFileInfo(path).absoluteFilePath())) != 0)
        return false;
    if (QTreeWidgetItem* root = Root()) {
        ForgetNode(root);
        delete root;
    }
    PropertyWindow::DiscardAll(); // their objects belong to the network that goes
    network_ = std::move(net);
    QTreeWidgetItem* root =
        AddNode(nullptr, NodeKind::Network, network_.get(), Q(network_->DisplayName()), true);
    network_->TreeNode = root;
    ExpandNode(root);
    Select(root);
    return true;
}

QString TfrmExplorer::NetworkFile() const { return network_ ? Q(network_->FullPath()) : QString(); }

QTreeWidgetItem* TfrmExplorer::Root() const {
    return tree_->topLevelItemCount() ? tree_->topLevelItem(0) : nullptr;
}
QTreeWidgetItem* TfrmExplorer::Selected() const { return tree_->currentItem(); }

void TfrmExplorer::Select(QTreeWidgetItem* node) {
    if (!node)
        return;
    tree_->setCurrentItem(node);
    tree_->scrollToItem(node);
}

NodeKind TfrmExplorer::KindOf(const QTreeWidgetItem* node) {
    return node ? static_cast<NodeKind>(node->data(0, kKindRole).toInt()) : NodeKind::None;
}

bool TfrmExplorer::IsPlaceholder(const QTreeWidgetItem* node) {
    return node && KindOf(node) == NodeKind::None;
}

KLUMLOG* TfrmExplorer::LoggerOf(const QTreeWidgetItem* node) const {
    switch (KindOf(node)) {
    case NodeKind::Logger: return ObjectOf<KLUMLOG>(node);
    case NodeKind::Profile: return ObjectOf<KLUMLOGProfile>(node)->Logger();
    default: return nullptr;
    }
}

KDirObject* TfrmExplorer::DirObjectOf(const QTreeWidgetItem* node) const {
    switch (KindOf(node)) {
    case NodeKind::Site: return ObjectOf<KSite>(node);
    case NodeKind::Logger: return ObjectOf<KLUMLOG>(node);
    case NodeKind::Profile: return ObjectOf<KLUMLOGProfile>(node);
    default: return nullptr;
    }
}

QString TfrmExplorer::PathOf(const QTreeWidgetItem* node) {
    QStringList parts;
    for (; node; node = node->parent())
        parts.prepend(node->text(0));
    return parts.join('\\');
}

QTreeWidgetItem* TfrmExplorer::AddNode(QTreeWidgetItem* parent, NodeKind kind, void* object,
                                       const QString& text, bool expandable) {
    auto* node = new QTreeWidgetItem(QStringList{text});
    node->setData(0, kKindRole, static_cast<int>(kind));
    node->setData(0, kObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
    if (expandable)
        node->addChild(new QTreeWidgetItem(QStringList{kPlaceholderText}));
    if (parent)
        parent->addChild(node);
    else
        tree_->addTopLevelItem(node);
    ApplyImage(node);
    return node;
}

void TfrmExplorer::ApplyImage(QTreeWidgetItem* node) {
    NodeKind kind = KindOf(node);
    bool alternate = false;
    if (kind == NodeKind::Logger)
        alternate = LiveSession(Q(ObjectOf<KLUMLOG>(node)->Directory()));
    else if (kind == NodeKind::Profile)
        alternate = ObjectOf<KLUMLOGProfile>(node)->IsCurrent();
    node->setIcon(0, NodeIcon(kind, alternate));
}

// Unlinks the model objects of a node and its descendants from their tree nodes.
void TfrmExplorer::ForgetNode(QTreeWidgetItem* node) {
    for (int i = 0; i < node->childCount(); ++i)
        ForgetNode(node->child(i));
    if (KindOf(node) == NodeKind::None)
        return;
    if (auto* o = ObjectOf<KObject>(node); o && o->TreeNode == node)
        o->TreeNode = nullptr;
}

void TfrmExplorer::ClearChildren(QTreeWidgetItem* node) {
    for (int i = 0; i < node->childCount(); ++i)
        ForgetNode(node->child(i));
    qDeleteAll(node->takeChildren());
}

void TfrmExplorer::OnExpanded(QTreeWidgetItem* node) {
    if (!populating_ && node->childCount() == 1 && IsPlaceholder(node->child(0)))
        Populate(node);
}

void TfrmExplorer::ExpandNode(QTreeWidgetItem* node) {
    if (!node)
        return;
    if (node->childCount() == 1 && IsPlaceholder(node->child(0)))
        Populate(node);
    populating_ = true;
    node->setExpanded(true);
    populating_ = false;
}

// Re-reads the node's collection from disk and adds one child per item, sorted by name.
void TfrmExplorer::Populate(QTreeWidgetItem* node) {
    ClearChildren(node);
    struct Entry {
        QString name;
        NodeKind kind;
        KObject* object;
        bool expandable;
    };
    std::vector<Entry> entries;
    auto collect = [&entries](auto& collection, NodeKind kind, bool expandable) {
        DiscardWindowsOfVanished(); // the requery destroys the objects of vanished folders
        collection.Requery();
        entries.reserve(static_cast<size_t>(collection.Count()));
        for (const auto& item : collection)
            entries.push_back({NameOf(*item), kind, item.get(), expandable});
    };
    switch (KindOf(node)) {
    case NodeKind::Network: collect(*network_->Sites, NodeKind::Site, true); break;
    case NodeKind::Site: collect(*ObjectOf<KSite>(node)->LUMLOGs, NodeKind::Logger, true); break;
    case NodeKind::Logger: {
        KLUMLOG* logger = ObjectOf<KLUMLOG>(node);
        try {
            logger->Edit(); // the default profile's name decides the profiles' images
        } catch (const std::exception&) {
        }
        collect(*logger->Profiles, NodeKind::Profile, false);
        break;
    }
    case NodeKind::PhoneBook: collect(*network_->PhoneBook, NodeKind::PhoneEntry, false); break;
    case NodeKind::CommProfiles: collect(*network_->CommProfiles, NodeKind::CommProfile, false); break;
    default: return;
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
    });
    QList<QTreeWidgetItem*> children;
    children.reserve(static_cast<qsizetype>(entries.size()) + 2);
    auto make = [&](NodeKind kind, KObject* object, const QString& text, bool expandable) {
        auto* child = new QTreeWidgetItem(QStringList{text});
        child->setData(0, kKindRole, static_cast<int>(kind));
        child->setData(0, kObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
        if (expandable)
            child->addChild(new QTreeWidgetItem(QStringList{kPlaceholderText}));
        object->TreeNode = child;
        children.push_back(child);
    };
    for (const auto& e : entries)
        make(e.kind, e.object, e.name, e.expandable);
    if (KindOf(node) == NodeKind::Network) {
        make(NodeKind::PhoneBook, network_->PhoneBook.get(), Q(network_->PhoneBook->Caption), true);
        make(NodeKind::CommProfiles, network_->CommProfiles.get(), Q(network_->CommProfiles->Caption), true);
    }
    node->addChildren(children);
    for (auto* child : children)
        ApplyImage(child);
}

void TfrmExplorer::RefreshNode(QTreeWidgetItem* node) {
    if (!node)
        return;
    bool wasSelectedBelow = false;
    for (QTreeWidgetItem* s = Selected(); s; s = s->parent())
        if (s->parent() == node)
            wasSelectedBelow = true;
    if (wasSelectedBelow)
        Select(node);
    ClearChildren(node);
    Populate(node);
    populating_ = true;
    node->setExpanded(true);
    populating_ = false;
}

QTreeWidgetItem* TfrmExplorer::Child(QTreeWidgetItem* node, const QString& text) {
    if (!node)
        return nullptr;
    ExpandNode(node);
    for (int i = 0; i < node->childCount(); ++i)
        if (node->child(i)->text(0) == text)
            return node->child(i);
    return nullptr;
}

void TfrmExplorer::SelectByPath(const QString& path) {
    QTreeWidgetItem* root = Root();
    if (!root)
        return;
    Select(root);
    QTreeWidgetItem* current = root;
    for (const QString& part : path.split('\\')) {
        QTreeWidgetItem* match = nullptr;
        QTreeWidgetItem* parent = current->parent();
        int first = parent ? parent->indexOfChild(current) : tree_->indexOfTopLevelItem(current);
        int count = parent ? parent->childCount() : tree_->topLevelItemCount();
        for (int i = first; i < count && !match; ++i) {
            QTreeWidgetItem* candidate = parent ? parent->child(i) : tree_->topLevelItem(i);
            if (candidate->text(0) == part && !IsPlaceholder(candidate))
                match = candidate;
        }
        if (!match)
            return;
        Select(match);
        ExpandNode(match);
        if (match->childCount() > 0)
            current = match->child(0);
        else
            current = match;
    }
}

QTreeWidgetItem* TfrmExplorer::LoggerNode(const QString& loggerDir) const {
    QTreeWidgetItem* root = Root();
    if (!root)
        return nullptr;
    for (int s = 0; s < root->childCount(); ++s) {
        QTreeWidgetItem* site = root->child(s);
        if (KindOf(site) != NodeKind::Site)
            continue;
        for (int l = 0; l < site->childCount(); ++l) {
            QTreeWidgetItem* node = site->child(l);
            if (KindOf(node) == NodeKind::Logger &&
                Q(ObjectOf<KLUMLOG>(node)->Directory()) == DirKey(loggerDir))
                return node;
        }
    }
    return nullptr;
}

// --- state -------------------------------------------------------------------------------------------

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

ActionState TfrmExplorer::Actions() const {
    if (!network_)
        return ComputeActions(NodeKind::None, {});
    QTreeWidgetItem* node = Selected();
    NodeKind kind = KindOf(node);
    if (kind == NodeKind::None) // nothing selected: as on the root
        kind = NodeKind::Network;
    bool isDefault = kind == NodeKind::Profile && ObjectOf<KLUMLOGProfile>(node)->IsCurrent();
    return ComputeActions(kind, SessionOf(LoggerOf(node)), isDefault);
}

QMenu* TfrmExplorer::PopupMenu(QTreeWidgetItem* node) {
    auto* menu = new QMenu(this);
    const ActionState a = Actions();
    auto add = [&](const QString& text, void (TfrmExplorer::*cmd)(), bool enabled = true) {
        QAction* act = menu->addAction(text, this, cmd);
        act->setEnabled(enabled);
        return act;
    };
    switch (KindOf(node)) {
    case NodeKind::Network:
        add("&New Site...", &TfrmExplorer::NewSite);
        add("&Rename...\tF2", &TfrmExplorer::Rename);
        add("Refres&h", &TfrmExplorer::Refresh);
        add("&Properties...\tEnter", &TfrmExplorer::Properties);
        break;
    case NodeKind::Site:
        add("&New LUMLOG...", &TfrmExplorer::NewLogger);
        add("&Rename...\tF2", &TfrmExplorer::Rename);
        add("&Delete...\tDel", &TfrmExplorer::Delete);
        add("Refres&h", &TfrmExplorer::Refresh);
        add("&Properties...\tEnter", &TfrmExplorer::Properties);
        break;
    case NodeKind::Logger: {
        add("&New LUMLOG Profile...", &TfrmExplorer::NewProfile);
        add("&Delete...\tDel", &TfrmExplorer::Delete);
        add("&Rename...\tF2", &TfrmExplorer::Rename);
        add("Refres&h", &TfrmExplorer::Refresh);
        menu->addSeparator();
        menu->addAction("&Connect", this, [this] { Connect(); })->setEnabled(a.connect);
        add("Disconnec&t...", &TfrmExplorer::Disconnect, a.disconnect);
        add("&Login as Supervisor...", &TfrmExplorer::Login, a.login);
        add("&Initialize...", &TfrmExplorer::Initialize, a.initialize);
        add("St&art Data Collection...", &TfrmExplorer::Start, a.start);
        add("St&op Data Collection...", &TfrmExplorer::Stop, a.stop);
        add("Recei&ve Data...", &TfrmExplorer::ReceiveData, a.receive);
        add("&Status", &TfrmExplorer::Status, a.status);
        QAction* raw = add("Ra&w Real-Time Data", &TfrmExplorer::RawRealTime, a.rawRealTime);
        raw->setCheckable(true);
        raw->setChecked(a.rawRealTimeChecked);
        menu->addSeparator();
        add("&Properties...\tEnter", &TfrmExplorer::Properties);
        break;
    }
    case NodeKind::Profile: {
        add("Data &Files", &TfrmExplorer::DataFiles);
        add("&Delete...\tDel", &TfrmExplorer::Delete);
        add("&Rename...\tF2", &TfrmExplorer::Rename);
        add("Refres&h", &TfrmExplorer::Refresh);
        QAction* def = add("&Set as Default...", &TfrmExplorer::SetAsDefault, a.setDefault);
        def->setCheckable(true);
        def->setChecked(a.setDefaultChecked);
        add("&Properties...\tEnter", &TfrmExplorer::Properties);
        break;
    }
    case NodeKind::PhoneBook:
        add("&New...", &TfrmExplorer::NewPhoneEntry);
        add("Refres&h", &TfrmExplorer::Refresh);
        break;
    case NodeKind::CommProfiles:
        add("&New...", &TfrmExplorer::NewCommProfile);
        add("Refres&h", &TfrmExplorer::Refresh);
        break;
    case NodeKind::PhoneEntry:
    case NodeKind::CommProfile:
        add("&Rename...\tF2", &TfrmExplorer::Rename);
        add("&Delete...\tDel", &TfrmExplorer::Delete);
        add("&Properties...\tEnter", &TfrmExplorer::Properties);
        break;
    case NodeKind::None: break;
    }
    return menu;
}

void TfrmExplorer::ShowPopupMenuOfSelected() {
    QTreeWidgetItem* node = Selected();
    if (!node || IsPlaceholder(node))
        return;
    tree_->scrollToItem(node);
    const QRect rect = tree_->visualItemRect(node);
    QMenu* menu = PopupMenu(node);
    menu->exec(tree_->viewport()->mapToGlobal(QPoint(rect.left() + rect.height(), rect.bottom())));
    menu->deleteLater();
}

bool TfrmExplorer::TreeKey(int key, Qt::KeyboardModifiers modifiers) {
    const Qt::KeyboardModifiers mods = modifiers & ~Qt::KeypadModifier;
    QTreeWidgetItem* node = Selected();
    if (!node || IsPlaceholder(node))
        return false;
    if ((key == Qt::Key_Menu && mods == Qt::NoModifier) ||
        (key == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
        ShowPopupMenuOfSelected();
        return true;
    }
    if (mods != Qt::NoModifier)
        return false;
    switch (key) {
    case Qt::Key_F2: Rename(); return true;
    case Qt::Key_Delete: Delete(); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: Properties(); return true;
    default: return false;
    }
}

bool TfrmExplorer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tree_) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (TreeKey(key->key(), key->modifiers()))
                return true;
        } else if (event->type() == QEvent::ContextMenu &&
                   static_cast<QContextMenuEvent*>(event)->reason() != QContextMenuEvent::Mouse) {
            // The Menu key as the platform reports it: the menu opens at the selected node, not
            // wherever the mouse pointer happens to be.
            ShowPopupMenuOfSelected();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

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

bool TfrmExplorer::LiveSession(const QString& loggerDir) const {
    if (!sessions_)
        return false;
    const SessionState state = sessions_->State(loggerDir);
    return state != SessionState::None && state != SessionState::Disconnected;
}

bool TfrmExplorer::AnySessionUnder(const std::string& directory) const {
    const QString dir = Q(directory);
    for (const QString& s : openSessions_)
        if (s.startsWith(dir))
            return true;
    return false;
}

QWidget* TfrmExplorer::DialogParent() { return window(); }

// --- commands ------------------------------------------------------------------------------------

void TfrmExplorer::Refresh() {
    QTreeWidgetItem* node = Selected();
    if (!node || !network_)
        return;
    switch (KindOf(node)) {
    case NodeKind::Network:
    case NodeKind::Site:
    case NodeKind::Logger:
    case NodeKind::PhoneBook:
    case NodeKind::CommProfiles: RefreshNode(node); break;
    default: RefreshNode(node->parent()); break; // leaves: their collection is re-read
    }
    emit ActionsChanged();
}

namespace {
struct RenameTexts {
    const char* caption;
    const char* prompt;
    const char* failure;
};
RenameTexts RenameTextsOf(NodeKind kind) {
    switch (kind) {
    case NodeKind::Network: return {"Rename Network", "New Network Name:", "Unable to rename network to \""};
    case NodeKind::Site: return {"Rename Site", "New Site Name:", "Unable to rename site to \""};
    case NodeKind::Logger: return {"Rename LUMLOG", "New LUMLOG Name:", "Unable to rename LUMLOG to \""};
    case NodeKind::Profile:
        return {"Rename LUMLOG Profile", "New LUMLOG Profile Name:", "Unable to rename LUMLOG Profile to \""};
    case NodeKind::PhoneEntry:
        return {"Rename Phone Entry", "New Phone Entry:", "Unable to rename Phone Entry to \""};
    case NodeKind::CommProfile:
        return {"Rename Communication Profile",
                "New Communication Profile:", "Unable to rename Communication Profile to \""};
    default: return {nullptr, nullptr, nullptr};
    }
}
// A session window keeps the logger's log open, connected or not.
const char* const kCloseSessionsFirst = "Close the LUMLOG session windows below \"%1\" first.";
} // namespace

void TfrmExplorer::Rename() {
    QTreeWidgetItem* node = Selected();
    const NodeKind kind = KindOf(node);
    const RenameTexts t = RenameTextsOf(kind);
    if (!t.caption)
        return;
    if (kind == NodeKind::Network) {
        if (QDir::current() == QDir(Q(network_->Directory))) {
            Dialogs().Error(
                DialogParent(), kAppTitle,
                "Cannot rename current working directory.  Close Application and open file from most "
                "recently used file list.");
            return;
        }
    }
    // A logger's session and its open log follow the logger's directory: rename only without one.
    std::string dirOf = kind == NodeKind::Network ? network_->Directory
                        : DirObjectOf(node)       ? DirObjectOf(node)->Directory()
                                                  : std::string();
    if (!dirOf.empty() && kind != NodeKind::Profile && AnySessionUnder(dirOf)) {
        Dialogs().Error(DialogParent(), kAppTitle, QString(kCloseSessionsFirst).arg(node->text(0)));
        return;
    }
    const QString oldFile = NetworkFile();
    QString name = node->text(0);
    for (;;) {
        if (!Dialogs().InputText(DialogParent(), t.caption, t.prompt, &name))
            return;
        // The sites' folder holds the web cache too, and the model passes it over: a site of that
        // name would vanish from the network.
        if (kind == NodeKind::Site && network_->Sites->IsReservedName(S(name))) {
            Dialogs().Error(DialogParent(), kAppTitle,
                            t.failure + name + "\": the name is reserved for the network's web cache.");
            continue;
        }
        int rc = -1;
        try {
            switch (kind) {
            case NodeKind::Network: rc = network_->Rename(S(name)); break;
            case NodeKind::Site:
            case NodeKind::Logger: rc = DirObjectOf(node)->Rename(S(name)); break;
            case NodeKind::Profile: {
                auto* profile = ObjectOf<KLUMLOGProfile>(node);
                KLUMLOG* logger = profile->Logger();
                logger->Edit();
                const bool wasDefault = profile->IsCurrent();
                rc = profile->Rename(S(name));
                if (rc == 0 && wasDefault) {
                    logger->Edit();
                    logger->LUMLOGProfile = profile->DisplayName();
                    logger->Update();
                }
                break;
            }
            case NodeKind::PhoneEntry: rc = ObjectOf<KPhoneEntry>(node)->Rename(S(name)); break;
            case NodeKind::CommProfile: rc = ObjectOf<KCommProfile>(node)->Rename(S(name)); break;
            default: break;
            }
        } catch (const std::exception&) {
            rc = -1;
        }
        if (rc == 0)
            break;
        Dialogs().Error(DialogParent(), kAppTitle,
                        t.failure + Q(ShownObjectName(S(name))) + "\"." + Q(ObjectNameRefusalText(S(name))));
    }
    node->setText(0, kind == NodeKind::Network ? Q(network_->DisplayName()) : name);
    ApplyImage(node);
    if (kind == NodeKind::Network)
        emit NetworkRenamed(oldFile, NetworkFile());
    emit ActionsChanged();
}

void TfrmExplorer::Delete() {
    QTreeWidgetItem* node = Selected();
    const NodeKind kind = KindOf(node);
    QTreeWidgetItem* parent = node ? node->parent() : nullptr;
    if (!parent)
        return;
    auto confirm = [this](const QString& what, const std::string& dir) {
        return Dialogs().YesNo(DialogParent(), kAppTitle,
                               "Are you sure you want to DELETE this " + what +
                                   "? \r\n\r\nThis will DELETE the "
                                   "directory \"" +
                                   Q(dir) +
                                   "\"\r\n\r\nWarning: This action is permanent and NOT "
                                   "reversible!");
    };
    auto removeDir = [&](KDirObject* object) {
        const std::string dir = object->Directory();
        DiscardWindowsUnder(dir);
        ForgetNode(node);
        delete node;
        Select(parent);
        int rc = -1;
        try {
            rc = object->Delete(); // destroys the object when the directory is gone
        } catch (const std::exception&) {
        }
        if (rc != 0)
            Dialogs().Error(DialogParent(), kAppTitle, "Unable to delete the directory \"" + Q(dir) + "\".");
        RefreshNode(parent);
        emit ActionsChanged();
    };
    switch (kind) {
    case NodeKind::Site: {
        RefreshNode(node); // counts what is on disk now
        const int n = node->childCount();
        if (n > 0) {
            Dialogs().Error(
                DialogParent(), kAppTitle,
                QString("Unable to delete this Site due to %1 existing LUMLOG(es).\r\n\r\nRemove all "
                        "existing LUMLOG(es) first, before removing a Site.")
                    .arg(n));
            return;
        }
        auto* site = ObjectOf<KSite>(node);
        if (confirm("Site", site->Directory()))
            removeDir(site);
        return;
    }
    case NodeKind::Logger: {
        auto* logger = ObjectOf<KLUMLOG>(node);
        if (AnySessionUnder(logger->Directory())) {
            Dialogs().Error(DialogParent(), kAppTitle, QString(kCloseSessionsFirst).arg(node->text(0)));
            return;
        }
        RefreshNode(node);
        const int n = node->childCount();
        if (n > 0) {
            Dialogs().Error(
                DialogParent(), kAppTitle,
                QString("Unable to delete this LUMLOG due to %1 existing LUMLOG Profile(s).\r\n\r\nRemove "
                        "all existing LUMLOG Profiles first, before removing a LUMLOG.")
                    .arg(n));
            return;
        }
        if (confirm("LUMLOG", logger->Directory()))
            removeDir(logger);
        return;
    }
    case NodeKind::Profile: {
        auto* profile = ObjectOf<KLUMLOGProfile>(node);
        const QStringList data = QDir(Q(profile->Directory())).entryList({"*.xmd", "*.mtm"}, QDir::Files);
        if (!data.isEmpty()) {
            Dialogs().Error(DialogParent(), kAppTitle,
                            "Unable to delete this LUMLOG Profile due to existing data files.");
            return;
        }
        std::string refusal;
        try {
            refusal = profile->DeleteRefusal();
        } catch (const std::exception& e) {
            refusal = e.what();
        }
        if (!refusal.empty()) {
            Dialogs().Error(DialogParent(), kAppTitle, QString::fromStdString(refusal));
            return;
        }
        if (confirm("LUMLOG Profile", profile->Directory()))
            removeDir(profile);
        return;
    }
    case NodeKind::PhoneEntry:
    case NodeKind::CommProfile: {
        const bool phone = kind == NodeKind::PhoneEntry;
        const QString what = phone ? "Phone Entry" : "Communication Profile";
        if (!Dialogs().YesNo(DialogParent(), kAppTitle,
                             "Are you sure you want to DELETE this " + what + " \"" + node->text(0) +
                                 "\"? \r\n\r\nLUMLOGs using this " + what +
                                 " will fail to connect.\r\n\r\nWarning: This action is permanent and NOT "
                                 "reversible!"))
            return;
        try {
            if (phone)
                ObjectOf<KPhoneEntry>(node)->Delete();
            else
                ObjectOf<KCommProfile>(node)->Delete();
        } catch (const std::exception& e) {
            Dialogs().Error(DialogParent(), kAppTitle, QString::fromLocal8Bit(e.what()));
        }
        Select(parent);
        RefreshNode(parent);
        emit ActionsChanged();
        return;
    }
    default: return;
    }
}

namespace {
// Asks for a name until the creation succeeds or the user cancels; returns the created name.
template <class Create>
QString AskAndCreate(QWidget* parent, const QString& caption, const QString& prompt, const QString& failure,
                     Create create, QString name = {}) {
    for (;;) {
        if (!Dialogs().InputText(parent, caption, prompt, &name))
            return {};
        bool ok = false;
        try {
            ok = create(S(name));
        } catch (const std::exception&) {
            ok = false;
        }
        if (ok)
            return name;
        Dialogs().Error(parent, kAppTitle,
                        failure + Q(ShownObjectName(S(name))) + "\"." + Q(ObjectNameRefusalText(S(name))));
    }
}
} // namespace

void TfrmExplorer::NewSite() {
    if (Root())
        RunWizard(WizardStart::Site);
}

void TfrmExplorer::NewLogger() {
    QTreeWidgetItem* node = Selected();
    if (KindOf(node) == NodeKind::Site)
        RunWizard(WizardStart::Logger, node->text(0));
}

bool TfrmExplorer::RunWizard(WizardStart start, const QString& siteName) {
    if (!network_)
        return false;
    WizardDialog wizard(start, network_.get(), siteName, DialogParent());
    if (Dialogs().Exec(wizard) != QDialog::Accepted)
        return false;
    const WizardOutcome outcome = ApplyWizard(DialogParent(), wizard.Answers(), network_.get(), {});
    FinishWizard(outcome);
    return outcome.Completed;
}

void TfrmExplorer::FinishWizard(const WizardOutcome& outcome) {
    if (!Root())
        return;
    // What was created shows, also when a later step failed.
    Select(Root());
    RefreshNode(Root());
    if (outcome.Completed)
        SelectByPath(Q(outcome.ExplorerPath));
    emit ActionsChanged();
    if (outcome.Completed && outcome.Connect && KindOf(Selected()) == NodeKind::Logger)
        Connect();
}

void TfrmExplorer::NewProfile() {
    QTreeWidgetItem* node = Selected();
    if (KindOf(node) != NodeKind::Logger)
        return;
    auto* logger = ObjectOf<KLUMLOG>(node);
    QStringList styles;
    DiscardWindowsOfVanished();
    for (const auto& s : ProfileTemplates(*logger)) // requeries the profiles: the node follows
        styles << Q(s);
    // The template first, then the profiles as the tree shows them.
    std::sort(styles.begin() + 1, styles.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    RefreshNode(node);
    NewProfileAnswer answer;
    KLUMLOGProfile* profile = nullptr;
    for (;;) {
        if (!newProfileAsker_(DialogParent(), styles, &answer))
            return;
        try {
            logger->Edit();
            profile = logger->Profiles->Add(S(answer.name));
        } catch (const std::exception&) {
            profile = nullptr;
        }
        if (profile)
            break;
        Dialogs().Error(DialogParent(), kAppTitle,
                        "Unable to create LUMLOG Profile \"" + Q(ShownObjectName(S(answer.name))) + "\"." +
                            Q(ObjectNameRefusalText(S(answer.name))));
    }
    const bool fromBase = answer.style.startsWith('<');
    for (const auto& m : SeedProfile(*profile, fromBase ? kBaseFilesTemplate : S(answer.style)))
        Dialogs().Error(DialogParent(), kAppTitle, Q(m));
    if (fromBase) {
        try {
            profile->Update(); // a profile seeded from the base files starts with the default settings
        } catch (const std::exception& e) {
            Dialogs().Error(DialogParent(), kAppTitle, QString::fromLocal8Bit(e.what()));
        }
    }
    RefreshNode(node);
    Select(Child(node, answer.name));
    emit ActionsChanged();
    OpenProfileWindow(false);
}

void TfrmExplorer::NewPhoneEntry() { NewPhoneEntryNamed({}); }

void TfrmExplorer::NewPhoneEntryNamed(const QString& typed) {
    QTreeWidgetItem* node = Selected();
    if (KindOf(node) != NodeKind::PhoneBook)
        return;
    const QString name = AskAndCreate(
        DialogParent(), "New Phone Entry", "Enter New Phone Entry Name:", "Unable to create Phone Entry \"",
        [this](const std::string& n) {
            network_->PhoneBook->Requery();
            return network_->PhoneBook->Add(n) != nullptr;
        },
        typed);
    RefreshNode(node);
    if (!name.isEmpty())
        Select(Child(node, name));
    emit ActionsChanged();
}

void TfrmExplorer::NewCommProfile() { NewCommProfileNamed({}); }

void TfrmExplorer::NewCommProfileNamed(const QString& typed) {
    QTreeWidgetItem* node = Selected();
    if (KindOf(node) != NodeKind::CommProfiles)
        return;
    const QString name = AskAndCreate(
        DialogParent(), "New Communication Profile",
        "Enter New Communication Profile Name:", "Unable to create Communication Profile \"",
        [this](const std::string& n) {
            network_->CommProfiles->Requery();
            return network_->CommProfiles->Add(n) != nullptr;
        },
        typed);
    RefreshNode(node);
    if (!name.isEmpty())
        Select(Child(node, name));
    emit ActionsChanged();
}

void TfrmExplorer::SetAsDefault() {
    QTreeWidgetItem* node = Selected();
    if (KindOf(node) != NodeKind::Profile)
        return;
    auto* profile = ObjectOf<KLUMLOGProfile>(node);
    KLUMLOG* logger = profile->Logger();
    if (profile->IsCurrent())
        return;
    const QString dir = Q(logger->Directory());
    QPointer<TLUMLOGCom> session = LiveSession(dir) ? sessions_->Session(dir) : nullptr;
    if (!session)
        return; // the item is enabled only while the logger has a session
    QString caption = session->Caption();
    try {
        BusyScope busy("Reading the status of " + caption + " . . .");
        session->GetStatus();
    } catch (const std::exception& e) {
        Dialogs().Error(DialogParent(), kAppTitle, QString::fromLocal8Bit(e.what()));
    }
    if (!session)
        return; // the line dropped meanwhile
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
        logger->Edit();
        logger->LUMLOGProfile = S(name);
        logger->Update();
    } catch (const std::exception& e) {
        Dialogs().Error(DialogParent(), kAppTitle, QString::fromLocal8Bit(e.what()));
        return;
    }
    QTreeWidgetItem* loggerNode = node->parent();
    Select(loggerNode);
    RefreshNode(loggerNode);
    Select(Child(loggerNode, name));
    emit ActionsChanged();
}

KLUMLOG* TfrmExplorer::SelectedLogger(bool selectLoggerNode) {
    QTreeWidgetItem* node = Selected();
    KLUMLOG* logger = LoggerOf(node);
    if (logger && selectLoggerNode && KindOf(node) == NodeKind::Profile)
        Select(node->parent());
    return logger;
}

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

InitWindow* TfrmExplorer::InitWindowOf(const QString& loggerDir) const {
    InitWindow* w = initWindows_.value(DirKey(loggerDir)).data();
    return w && !w->Closed() ? w : nullptr; // a closed window is deleted soon
}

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
        if (error.startsWith(QStringLiteral("Unable to find LUMLOG Profile"))) {
            Select(node);
            Properties();
        }
        return;
    }
    TLUMLOGCom* session = LiveSession(dir) ? sessions_->Session(dir) : nullptr;
    const bool recovery = session && session->PowerLossAction() == 1;
    const QString profileName = Q(profile->DisplayName());
    InitWindowHooks hooks;
    QPointer<TfrmExplorer> self(this);
    QPointer<SessionManager> sessions(sessions_);
    hooks.session = [self, sessions, dir]() -> TLUMLOGCom* {
        return self && sessions && self->LiveSession(dir) ? sessions->Session(dir) : nullptr;
    };
    hooks.writeTerminal = [sessions, dir](const QString& text) {
        if (SessionWindow* w = sessions ? sessions->Window(dir) : nullptr)
            w->Terminal()->Write("\r\n" + text + "\r\n");
    };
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
void TfrmExplorer::RawRealTime() {
    // The check mark follows the session afterwards: a failure leaves it as it was.
    if (KLUMLOG* logger = SelectedLogger(true); logger && sessions_) {
        const QString dir = Q(logger->Directory());
        sessions_->SetRealTime(dir, !sessions_->RealTime(dir));
    }
    emit ActionsChanged();
}
void TfrmExplorer::DataFiles() { OpenProfileWindow(true); }

void TfrmExplorer::OpenProfileWindow(bool dataFilesPage) {
    QTreeWidgetItem* node = Selected();
    if (KindOf(node) != NodeKind::Profile)
        return;
    ProfileWindow::Open(*ObjectOf<KLUMLOGProfile>(node), sessions_ ? &sessions_->HaltQuery() : nullptr,
                        dataFilesPage, DialogParent());
}

// One window per logger; storing it selects the logger's node and shows it again.
void TfrmExplorer::OpenLoggerWindow() {
    QTreeWidgetItem* node = Selected();
    if (KindOf(node) != NodeKind::Logger)
        return;
    KLUMLOG* logger = ObjectOf<KLUMLOG>(node);
    const bool fresh = PropertyWindow::Of(logger) == nullptr;
    LoggerWindow* w = LoggerWindow::Open(*logger, DialogParent());
    if (!fresh)
        return;
    connect(w, &LoggerWindow::Stored, this, [this](KLUMLOG* stored) {
        if (auto* item = static_cast<QTreeWidgetItem*>(stored->TreeNode)) {
            Select(item);
            RefreshNode(item);
        }
    });
}

bool TfrmExplorer::OpenProfileOf(QTreeWidgetItem* loggerNode, const QString& name) {
    Select(loggerNode);
    DiscardWindowsOfVanished();
    RefreshNode(loggerNode);
    QTreeWidgetItem* child = Child(loggerNode, name);
    if (!child)
        return false;
    Select(child);
    OpenProfileWindow(false);
    return true;
}

void TfrmExplorer::OpenOrCreateEntry(NodeKind listKind, const QString& name) {
    QTreeWidgetItem* root = Root();
    QTreeWidgetItem* list = nullptr;
    for (int i = 0; root && i < root->childCount(); ++i)
        if (KindOf(root->child(i)) == listKind)
            list = root->child(i);
    if (!list)
        return;
    Select(list);
    RefreshNode(list);
    if (QTreeWidgetItem* entry = Child(list, name)) {
        Select(entry);
        Properties();
    } else if (listKind == NodeKind::PhoneBook) {
        NewPhoneEntryNamed(name);
    } else {
        NewCommProfileNamed(name);
    }
}

void TfrmExplorer::DiscardWindowsOfVanished() {
    PropertyWindow::DiscardIf([](const KObject* o) {
        auto* d = dynamic_cast<const KDirObject*>(o);
        return d && !QFileInfo::exists(Q(d->Directory()));
    });
}

void TfrmExplorer::DiscardWindowsUnder(const std::string& directory) {
    PropertyWindow::DiscardIf([&directory](const KObject* o) {
        auto* d = dynamic_cast<const KDirObject*>(o);
        return d && d->Directory().rfind(directory, 0) == 0;
    });
}

void TfrmExplorer::Properties() {
    switch (KindOf(Selected())) {
    case NodeKind::Network: NetworkWindow::Open(*network_, DialogParent()); break;
    case NodeKind::Site: SiteWindow::Open(*ObjectOf<KSite>(Selected()), DialogParent()); break;
    case NodeKind::Logger: OpenLoggerWindow(); break;
    case NodeKind::Profile: OpenProfileWindow(false); break;
    case NodeKind::PhoneEntry:
        PhoneEntryWindow::Open(*ObjectOf<KPhoneEntry>(Selected()), DialogParent());
        break;
    case NodeKind::CommProfile:
        CommProfileWindow::Open(*ObjectOf<KCommProfile>(Selected()), DialogParent());
        break;
    default: break;
    }
}

// --- the "New LUMLOG Profile" dialog ---------------------------------------------------------------

bool AskNewProfile(QWidget* parent, const QStringList& styles, NewProfileAnswer* answer) {
    QDialog dialog(parent);
    dialog.setWindowTitle("New LUMLOG Profile");
    auto* form = new QFormLayout(&dialog);
    auto* name = new QLineEdit(answer->name, &dialog);
    auto* style = new QComboBox(&dialog);
    style->addItems(styles);
    form->addRow("Enter New LUMLOG Profile Name:", name);
    form->addRow("Profile Settings based on:", style);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    answer->name = name->text();
    answer->style = style->currentText();
    return true;
}

} // namespace lumlog::app

// The icons live in the static app library: their resource is registered explicitly.
void LumlogInitAppResources() { Q_INIT_RESOURCE(icons); }
