// The explorer's object commands: refresh, rename, delete and the creation of sites, loggers,
// profiles, phone entries and communication profiles, with the "New LUMLOG Profile" dialog.
#include "app/shell/Explorer.h"

#include "app/kit/PropertyWindow.h"
#include "app/kit/UserDialogs.h"
#include "app/shell/ExplorerNodes.h"
#include "app/ui/wizard/WizardDialog.h"
#include "app/ui/wizard/WizardStatusWindow.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLineEdit>

#include <algorithm>

namespace lumlog::app {

using namespace explorer;

// Does nothing without a selection or an open network. After the refresh, ActionsChanged lets the
// menus and the toolbar recompute their state from the node's new children.
void TfrmExplorer::Refresh() {
    QTreeWidgetItem* node = Selected();
    if (!node || !network_)
        return;
    // A leaf's collection is its parent's.
    RefreshNode(KindRow(KindOf(node)).Expandable() ? node : node->parent());
    emit ActionsChanged();
}

namespace {
// A session window keeps the logger's log open, connected or not.
const char* const kCloseSessionsFirst = "Close the LUMLOG session windows below \"%1\" first.";
} // namespace

// Renames the selected node's object through its kind's renameTo, where 0 means success. Kinds
// whose row lacks a rename caption or a renameTo are left alone. The input loop keeps the typed
// name between rounds, so a refused name comes back for correction until a rename succeeds or the
// user cancels.
void TfrmExplorer::Rename() {
    QTreeWidgetItem* node = Selected();
    const NodeKind kind = KindOf(node);
    const NodeKindRow& row = KindRow(kind);
    const RenameTexts& t = row.rename;
    if (!t.caption || !row.renameTo)
        return;
    if (kind == NodeKind::Network) {
        // A network whose folder is the process's current directory is refused before any input
        // box appears.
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
    // Profile nodes skip this check. For other kinds, any session key that starts with dirOf
    // blocks the rename: renaming "Net/SiteA/" is refused while a session is open at
    // "Net/SiteA/Log1/".
    if (!dirOf.empty() && kind != NodeKind::Profile && AnySessionUnder(dirOf)) {
        Dialogs().Error(DialogParent(), kAppTitle, QString(kCloseSessionsFirst).arg(node->text(0)));
        return;
    }
    // Taken before the rename so that NetworkRenamed can carry both the old and the new file of a
    // renamed network.
    const QString oldFile = NetworkFile();
    QString name = node->text(0);
    for (;;) {
        if (!Dialogs().InputText(DialogParent(), t.caption, t.prompt, &name))
            return;
        // The sites' folder holds the web cache too, and the model passes it over: a site of that
        // name would vanish from the network.
        if (KDirObject* d = DirObjectOf(node); d && d->IsReservedName(S(name))) {
            Dialogs().Error(DialogParent(), kAppTitle,
                            t.failure + name + "\": the name is reserved for the network's web cache.");
            continue;
        }
        // An exception from renameTo is treated like a nonzero code, so the refusal is shown and
        // the name is asked for again.
        int rc = -1;
        try {
            rc = row.renameTo(*ObjectOf<KObject>(node), S(name));
        } catch (const std::exception&) {
            rc = -1;
        }
        if (rc == 0)
            break;
        Dialogs().Error(DialogParent(), kAppTitle,
                        t.failure + Q(ShownObjectName(S(name))) + "\"." + Q(ObjectNameRefusalText(S(name))));
    }
    // A network node shows the model's display name after the rename rather than the typed text;
    // other nodes show the typed name unchanged.
    node->setText(0, kind == NodeKind::Network ? Q(network_->DisplayName()) : name);
    // Applied again because a node's image depends on its object (a live session for a logger, the
    // default mark for a profile).
    ApplyImage(node);
    if (kind == NodeKind::Network)
        emit NetworkRenamed(oldFile, NetworkFile());
    emit ActionsChanged();
}

// The root has no parent and is never deleted, and neither is a kind whose row has no deleteWhat.
// A node without a directory object is an entry in a section and goes through the row's
// removeEntry. A directory object is removed together with its folder on disk.
void TfrmExplorer::Delete() {
    QTreeWidgetItem* node = Selected();
    const NodeKindRow& row = KindRow(KindOf(node));
    QTreeWidgetItem* parent = node ? node->parent() : nullptr;
    if (!parent || !row.deleteWhat)
        return;
    const QString what = row.deleteWhat;
    KDirObject* object = DirObjectOf(node);
    if (!object) { // a section entry: its connections break
        if (!Dialogs().YesNo(DialogParent(), kAppTitle,
                             "Are you sure you want to DELETE this " + what + " \"" + node->text(0) +
                                 "\"? \r\n\r\nLUMLOGs using this " + what +
                                 " will fail to connect.\r\n\r\nWarning: This action is permanent and NOT "
                                 "reversible!"))
            return;
        try {
            // A failure is reported, but the parent is still selected and refreshed, so the tree
            // shows whatever the section holds afterwards.
            row.removeEntry(*ObjectOf<KObject>(node));
        } catch (const std::exception& e) {
            Dialogs().Error(DialogParent(), kAppTitle, QString::fromLocal8Bit(e.what()));
        }
        // The selection moves to the parent before the parent's children are read again.
        Select(parent);
        RefreshNode(parent);
        emit ActionsChanged();
        return;
    }
    // A logger's session keeps its log open in the directory.
    if (KindOf(node) == NodeKind::Logger && AnySessionUnder(object->Directory())) {
        Dialogs().Error(DialogParent(), kAppTitle, QString(kCloseSessionsFirst).arg(node->text(0)));
        return;
    }
    if (row.Expandable())
        RefreshNode(node); // shows what is on disk now, as the refusal counts it
    // A non-empty refusal text blocks the delete; an exception's text is shown as the refusal.
    std::string refusal;
    try {
        refusal = object->DeleteRefusal();
    } catch (const std::exception& e) {
        refusal = e.what();
    }
    if (!refusal.empty()) {
        Dialogs().Error(DialogParent(), kAppTitle, QString::fromStdString(refusal));
        return;
    }
    const std::string dir = object->Directory();
    if (!Dialogs().YesNo(DialogParent(), kAppTitle,
                         "Are you sure you want to DELETE this " + what +
                             "? \r\n\r\nThis will DELETE the directory \"" + Q(dir) +
                             "\"\r\n\r\nWarning: This action is permanent and NOT reversible!"))
        return;
    // Order matters here. Windows below the directory are closed without storing, and the node is
    // forgotten and deleted, all before object->Delete(). That call destroys the object once its
    // folder is gone, and the node stores a raw pointer to it.
    DiscardWindowsUnder(dir);
    ForgetNode(node);
    delete node;
    Select(parent);
    // rc stays -1 when Delete throws, so an exception shows the same error as a failed delete.
    int rc = -1;
    try {
        rc = object->Delete(); // destroys the object when the directory is gone
    } catch (const std::exception&) {
    }
    if (rc != 0)
        Dialogs().Error(DialogParent(), kAppTitle, "Unable to delete the directory \"" + Q(dir) + "\".");
    // The parent is refreshed whether or not the delete worked, so the tree shows what is left on
    // disk.
    RefreshNode(parent);
    emit ActionsChanged();
}

namespace {
// Asks for a name until the creation succeeds or the user cancels; returns the created name.
template <class Create>
QString AskAndCreate(QWidget* parent, const QString& caption, const QString& prompt, const QString& failure,
                     Create create, QString name = {}) {
    // The last typed name is kept between rounds and shown again after a refusal. An empty string
    // is returned on cancel, and callers take that as nothing created.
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

// The wizard starts at the site step only while the tree has a root.
void TfrmExplorer::NewSite() {
    if (Root())
        RunWizard(WizardStart::Site);
}

// Starts only from a site node, and passes the node's text as the site the new logger goes into.
void TfrmExplorer::NewLogger() {
    QTreeWidgetItem* node = Selected();
    if (KindOf(node) == NodeKind::Site)
        RunWizard(WizardStart::Logger, node->text(0));
}

// Cancelling the wizard creates nothing and returns false. Otherwise ApplyWizard carries out the
// answers in the open network, and FinishWizard shows the result, even a partial one.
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
    // The whole tree is refreshed from the root so that new sites and loggers appear; SelectByPath
    // then expands down along ExplorerPath.
    RefreshNode(Root());
    if (outcome.Completed)
        SelectByPath(Q(outcome.ExplorerPath));
    emit ActionsChanged();
    // Connect runs only when the path reached a logger node. SelectByPath stops at the first part
    // it cannot match, and if that leaves a site selected, no connection is attempted.
    if (outcome.Completed && outcome.Connect && KindOf(Selected()) == NodeKind::Logger)
        Connect();
}

// Creates a profile under the selected logger node. Names are asked for until Profiles->Add
// returns a profile or the user cancels. The new profile is then seeded from the chosen style, and
// its window opens on its first page.
void TfrmExplorer::NewProfile() {
    QTreeWidgetItem* node = Selected();
    if (KindOf(node) != NodeKind::Logger)
        return;
    auto* logger = ObjectOf<KLUMLOG>(node);
    QStringList styles;
    // Windows of profiles whose folders vanished are closed before ProfileTemplates requeries the
    // profiles and destroys those objects.
    DiscardWindowsOfVanished();
    for (const auto& s : ProfileTemplates(*logger)) // requeries the profiles: the node follows
        styles << Q(s);
    // The template first, then the profiles as the tree shows them.
    std::sort(styles.begin() + 1, styles.end(), [](const QString& a, const QString& b) {
        // begin()+1 keeps the first entry, the template, in place: ["<KVS Cal/Sol>", "beta",
        // "Alpha"] becomes ["<KVS Cal/Sol>", "Alpha", "beta"].
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    // The logger node is rebuilt so that its children follow the requeried profiles before the
    // dialog opens.
    RefreshNode(node);
    NewProfileAnswer answer;
    KLUMLOGProfile* profile = nullptr;
    for (;;) {
        // answer keeps the last name and style between rounds, so a refused name is offered again.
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
    // A style that starts with '<' is the base-files entry and is seeded from kBaseFilesTemplate.
    // Any other style is seeded from the existing profile of that name.
    const bool fromBase = answer.style.startsWith('<');
    // Each message that SeedProfile returns is shown in its own error box; the profile stays
    // created either way.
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
    // Child expands the logger node if needed before it looks for the new name.
    Select(Child(node, answer.name));
    emit ActionsChanged();
    OpenProfileWindow(false);
}

void TfrmExplorer::NewPhoneEntry() { NewPhoneEntryNamed({}); }

// typed fills the input box at the start; it is empty when the command comes from the menu.
void TfrmExplorer::NewPhoneEntryNamed(const QString& typed) {
    QTreeWidgetItem* node = Selected();
    if (KindOf(node) != NodeKind::PhoneBook)
        return;
    const QString name = AskAndCreate(
        DialogParent(), "New Phone Entry", "Enter New Phone Entry Name:", "Unable to create Phone Entry \"",
        [this](const std::string& n) {
            // The phone book is requeried before each Add so the collection matches what is on
            // disk.
            network_->PhoneBook->Requery();
            return network_->PhoneBook->Add(n) != nullptr;
        },
        typed);
    // The node is refreshed even after a cancel; a child is selected only when a name came back.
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
            // Requeried before each attempt, as the phone book is.
            network_->CommProfiles->Requery();
            return network_->CommProfiles->Add(n) != nullptr;
        },
        typed);
    RefreshNode(node);
    if (!name.isEmpty())
        Select(Child(node, name));
    emit ActionsChanged();
}

// --- the "New LUMLOG Profile" dialog ---------------------------------------------------------------

bool AskNewProfile(QWidget* parent, const QStringList& styles, NewProfileAnswer* answer) {
    // A modal dialog with a name field filled from answer->name and a combo box of the styles in
    // the order given, which shows the first style at the start. answer is written only on OK, so
    // a cancel leaves it unchanged.
    QDialog dialog(parent);
    dialog.setWindowTitle("New LUMLOG Profile");
    // Every widget is parented to the dialog on the stack, so they are all freed when the function
    // returns.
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
