/*
 * Shows the opened network as a tree whose items carry their kind and a pointer to the model
 * object, while each object points back to its item through TreeNode. Per-kind behaviour (icon,
 * children, context menu, properties command) comes from the KindRow table. Expandable nodes start
 * with a placeholder child and are filled from disk on first expansion or on refresh, which first
 * clears the old items' back links. Property windows are discarded when their objects go away, on
 * reopening, on requery or on destruction. With a session manager, the explorer also handles the
 * power-loss case at sign-on.
 */
#include "app/shell/Explorer.h"

#include "app/kit/PropertyWindow.h"
#include "app/shell/ExplorerNodes.h"
#include "app/ui/commprofile/CommProfileWindow.h"
#include "app/ui/commprofile/PhoneEntryWindow.h"
#include "app/ui/logger/LoggerWindow.h"
#include "app/ui/network/NetworkWindow.h"
#include "app/ui/profile/ProfileWindow.h"
#include "app/ui/session/InitWindow.h"
#include "app/ui/session/PowerLossDialog.h"
#include "app/ui/session/SessionManager.h"
#include "app/ui/site/SiteWindow.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace lumlog::app {

const char* const kAppTitle = "LUMLOG Manager";
// Text of the placeholder child that marks a node as not yet populated.
const char* const kPlaceholderText = ":";

using namespace explorer;

QIcon NodeIcon(NodeKind kind, bool alternate) {
    // The static initialiser registers the icon resources once, on the first call.
    static const bool registered = (LumlogInitAppResources(), true);
    (void)registered;
    static QHash<QString, QIcon> cache;
    const NodeKindRow& row = KindRow(kind);
    if (!row.icon)
        return {};
    // The alternate icon is used only when requested and when the kind has one; otherwise the
    // normal icon is used.
    const QString name = alternate && row.alternateIcon ? row.alternateIcon : row.icon;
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
    // The login callback signs on and then as supervisor, stopping at the first failure; actions
    // are refreshed either way because the sessions may have changed.
    if (sessions_) {
        // A lost clock at sign-on: the power-loss dialog, the supervisor login, Initialize.
        powerLoss_ = std::make_unique<DesktopPowerLoss>(
            [this](const QString& dir) {
                const bool ok = sessions_->Login(dir) && sessions_->Supervisor(dir);
                emit ActionsChanged();
                return ok;
            },
            [this](const QString& dir) { OpenInitWindow(dir); });
        // Kept so the destructor can remove the handler from the same manager it was set on.
        powerLossSessions_ = sessions_;
        sessions_->SetPowerLossHandler(powerLoss_.get());
    }
}

TfrmExplorer::~TfrmExplorer() {
    // Property windows go first, because their objects belong to the network destroyed with the
    // explorer.
    PropertyWindow::DiscardAll();
    if (powerLossSessions_)
        powerLossSessions_->SetPowerLossHandler(nullptr);
    for (const QPointer<InitWindow>& w : std::as_const(initWindows_))
        delete w.data();
    // Back links are cleared before the tree items are destroyed, so no object is left pointing to
    // a deleted item.
    if (QTreeWidgetItem* root = Root())
        ForgetNode(root);
}

bool TfrmExplorer::Open(const QString& path) {
    // The new network is opened before anything is torn down, so when opening fails the current
    // network and tree stay as they are.
    auto net = std::make_unique<KNetwork>();
    if (net->Open(S(QFileInfo(path).absoluteFilePath())) != 0)
        return false;
    if (QTreeWidgetItem* root = Root()) {
        ForgetNode(root);
        delete root;
    }
    // Done before network_ is replaced, because replacing it destroys the old network's objects.
    PropertyWindow::DiscardAll(); // their objects belong to the network that goes
    network_ = std::move(net);
    QTreeWidgetItem* root = AddNode(nullptr, NodeKind::Network, network_.get(), Q(network_->DisplayName()));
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
    // Null gives None; items without kind data, such as the placeholder, read as kind 0.
    return node ? static_cast<NodeKind>(node->data(0, kKindRole).toInt()) : NodeKind::None;
}

bool TfrmExplorer::IsPlaceholder(const QTreeWidgetItem* node) {
    return node && KindOf(node) == NodeKind::None;
}

// A logger node gives its logger and a profile node the logger of its profile; any other node
// gives null.
KLUMLOG* TfrmExplorer::LoggerOf(const QTreeWidgetItem* node) const {
    if (KindOf(node) == NodeKind::None)
        return nullptr;
    KObject* object = ObjectOf<KObject>(node);
    if (auto* logger = dynamic_cast<KLUMLOG*>(object))
        return logger;
    auto* profile = dynamic_cast<KLUMLOGProfile*>(object);
    return profile ? profile->Logger() : nullptr;
}

KDirObject* TfrmExplorer::DirObjectOf(const QTreeWidgetItem* node) const {
    return KindOf(node) == NodeKind::None ? nullptr : dynamic_cast<KDirObject*>(ObjectOf<KObject>(node));
}

// Joins the texts from the root down with '\\', e.g. "Net\\Site\\Logger"; SelectByPath splits on
// the same separator.
QString TfrmExplorer::PathOf(const QTreeWidgetItem* node) {
    QStringList parts;
    for (; node; node = node->parent())
        parts.prepend(node->text(0));
    return parts.join('\\');
}

// A node of the kind's row holding its object; an expandable kind gets the placeholder child.
static QTreeWidgetItem* MakeNode(NodeKind kind, KObject* object, const QString& text) {
    auto* node = new QTreeWidgetItem(QStringList{text});
    node->setData(0, kKindRole, static_cast<int>(kind));
    // The object pointer is stored as an integer; ObjectOf turns it back, and the object must
    // outlive the item.
    node->setData(0, kObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
    if (KindRow(kind).Expandable())
        node->addChild(new QTreeWidgetItem(QStringList{kPlaceholderText}));
    return node;
}

QTreeWidgetItem* TfrmExplorer::AddNode(QTreeWidgetItem* parent, NodeKind kind, KObject* object,
                                       const QString& text) {
    QTreeWidgetItem* node = MakeNode(kind, object, text);
    if (parent)
        parent->addChild(node);
    else
        tree_->addTopLevelItem(node);
    ApplyImage(node);
    return node;
}

void TfrmExplorer::ApplyImage(QTreeWidgetItem* node) {
    const NodeKindRow& row = KindRow(KindOf(node));
    KObject* object = ObjectOf<KObject>(node);
    // row.alternate is a member predicate such as LoggerLive or DefaultProfile; without one, or
    // without an object, the normal icon is shown.
    node->setIcon(0, NodeIcon(row.kind, row.alternate && object && (this->*row.alternate)(*object)));
}

bool TfrmExplorer::LoggerLive(const KObject& object) const {
    // The object must be a KLUMLOG: the cast is unchecked.
    return LiveSession(Q(static_cast<const KLUMLOG&>(object).Directory()));
}

bool TfrmExplorer::DefaultProfile(const KObject& object) const {
    return static_cast<const KLUMLOGProfile&>(object).IsCurrent();
}

// Unlinks the model objects of a node and its descendants from their tree nodes.
void TfrmExplorer::ForgetNode(QTreeWidgetItem* node) {
    for (int i = 0; i < node->childCount(); ++i)
        ForgetNode(node->child(i));
    if (KindOf(node) == NodeKind::None)
        return;
    // Cleared only when the object still points to this item, so a link to a newer item for the
    // same object stays.
    if (auto* o = ObjectOf<KObject>(node); o && o->TreeNode == node)
        o->TreeNode = nullptr;
}

void TfrmExplorer::ClearChildren(QTreeWidgetItem* node) {
    for (int i = 0; i < node->childCount(); ++i)
        ForgetNode(node->child(i));
    qDeleteAll(node->takeChildren());
}

void TfrmExplorer::OnExpanded(QTreeWidgetItem* node) {
    // populating_ is set while the code expands a node itself, which has already populated it; a
    // single placeholder child means the node was never filled.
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
    // Old children are unlinked and deleted before the requery, so no back link survives into the
    // new objects.
    ClearChildren(node);
    const NodeKindRow& row = KindRow(KindOf(node));
    if (!row.children)
        return;
    // Windows of folders that no longer exist are discarded now, because the requery destroys
    // those objects.
    DiscardWindowsOfVanished(); // the requery destroys the objects of vanished folders
    std::vector<ChildEntry> entries;
    row.children(*ObjectOf<KObject>(node), entries);
    // The network's phone book and communication profiles stay last, in their order.
    std::stable_sort(entries.begin(), entries.end(), [](const ChildEntry& a, const ChildEntry& b) {
        // An entry marked last sorts after every unmarked one; two marked entries compare equal,
        // so the stable sort keeps their order, and the others sort by name ignoring case.
        if (a.last != b.last)
            return b.last;
        return !a.last && QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
    });
    QList<QTreeWidgetItem*> children;
    children.reserve(static_cast<qsizetype>(entries.size()));
    for (const ChildEntry& e : entries) {
        children.push_back(MakeNode(e.kind, e.object, e.name));
        // Each new object points back to its new item, which ApplyImage and the Stored handler
        // rely on.
        e.object->TreeNode = children.back();
    }
    node->addChildren(children);
    for (auto* child : children)
        ApplyImage(child);
}

void TfrmExplorer::RefreshNode(QTreeWidgetItem* node) {
    if (!node)
        return;
    bool wasSelectedBelow = false;
    // Checks whether the selection lies anywhere below node; those items are about to be deleted,
    // so node itself becomes the selection first.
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
    // Populates the node if needed, then matches the text exactly, case included.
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
    // Each part is searched from the current item onwards among its siblings: the first part must
    // match the root, and after a match the search moves to that match's children. A match without
    // children stays current, so the next part is searched among its own siblings. The walk stops
    // silently at the first part without a match.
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
    // Looks only at sites directly under the root and at their already populated children; nothing
    // is read from disk here.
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

ActionState TfrmExplorer::Actions() const {
    // Without a network every action is computed as for no node.
    if (!network_)
        return ComputeActions(NodeKind::None, {});
    QTreeWidgetItem* node = Selected();
    NodeKind kind = KindOf(node);
    if (kind == NodeKind::None) // nothing selected: as on the root
        kind = NodeKind::Network;
    // Only a profile node can be the default; for other kinds isDefault stays false.
    bool isDefault = kind == NodeKind::Profile && ObjectOf<KLUMLOGProfile>(node)->IsCurrent();
    return ComputeActions(kind, SessionOf(LoggerOf(node)), isDefault);
}

QMenu* TfrmExplorer::PopupMenu(QTreeWidgetItem* node) {
    auto* menu = new QMenu(this);
    // Enabled and checked states come from the current selection, so callers select the node
    // before building its menu.
    const ActionState a = Actions();
    for (ExplorerCommand command : KindRow(KindOf(node)).menu) {
        const CommandRow& c = CommandOf(command);
        // A command without a run function stands for a separator in the kind's menu list.
        if (!c.run) {
            menu->addSeparator();
            continue;
        }
        QAction* act = menu->addAction(c.text, this, c.run);
        act->setEnabled(a.Enabled(command));
        if (c.checkable) {
            act->setCheckable(true);
            act->setChecked(a.Checked(command));
        }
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
    // Opens below the node's row, indented by one row height from its left edge.
    menu->exec(tree_->viewport()->mapToGlobal(QPoint(rect.left() + rect.height(), rect.bottom())));
    menu->deleteLater();
}

bool TfrmExplorer::TreeKey(int key, Qt::KeyboardModifiers modifiers) {
    // The keypad flag is dropped so the keypad's Enter counts like Return.
    const Qt::KeyboardModifiers mods = modifiers & ~Qt::KeypadModifier;
    QTreeWidgetItem* node = Selected();
    if (!node || IsPlaceholder(node))
        return false;
    // The Menu key or Shift+F10 opens the menu; the other keys act only without modifiers.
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
            // Handled keys are consumed so the tree does not also act on them.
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

// Dialogs get the top-level window as parent rather than the explorer widget.
QWidget* TfrmExplorer::DialogParent() { return window(); }

void TfrmExplorer::DataFiles() { OpenProfileWindow(true); }

// Only a profile node opens a window; with a session manager, the profile window gets its halt
// query.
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
    // The Stored connection is made only for a newly opened window, so showing an existing window
    // again does not add a second connection.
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
    // The logger node is refreshed so that a profile created on disk since the last read can be
    // found; false when no child has that name.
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
    // Finds the list of the given kind directly under the root; without a network or such a list
    // nothing happens.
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
        // A window is discarded when its object has a folder and that folder no longer exists.
        return d && !QFileInfo::exists(Q(d->Directory()));
    });
}

void TfrmExplorer::DiscardWindowsUnder(const std::string& directory) {
    PropertyWindow::DiscardIf([&directory](const KObject* o) {
        auto* d = dynamic_cast<const KDirObject*>(o);
        // Prefix match on the directory string: objects whose folder path starts with directory
        // lose their windows.
        return d && d->Directory().rfind(directory, 0) == 0;
    });
}

void TfrmExplorer::Properties() {
    // Kinds without an open command in their row do nothing.
    if (auto open = KindRow(KindOf(Selected())).open)
        (this->*open)();
}

// Requires an opened network: network_ is dereferenced without a check.
void TfrmExplorer::OpenNetworkWindow() { NetworkWindow::Open(*network_, DialogParent()); }
void TfrmExplorer::OpenSiteWindow() { SiteWindow::Open(*ObjectOf<KSite>(Selected()), DialogParent()); }
void TfrmExplorer::OpenProfileProperties() { OpenProfileWindow(false); }
void TfrmExplorer::OpenPhoneEntryWindow() {
    PhoneEntryWindow::Open(*ObjectOf<KPhoneEntry>(Selected()), DialogParent());
}
void TfrmExplorer::OpenCommProfileWindow() {
    CommProfileWindow::Open(*ObjectOf<KCommProfile>(Selected()), DialogParent());
}

} // namespace lumlog::app

// The icons live in the static app library: their resource is registered explicitly.
void LumlogInitAppResources() { Q_INIT_RESOURCE(icons); }
