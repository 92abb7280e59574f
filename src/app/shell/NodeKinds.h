// The explorer's kinds of node, one row each: its image, its pop-up menu (the commands it allows),
// the texts of renaming and deleting it, the window it opens and the collection it lists. The
// explorer, its pop-up menus and the action state read the rows; a new kind of node is a new row.
#pragma once
#include <QString>

#include <string>
#include <vector>

namespace lumlog {
class KObject;
}

namespace lumlog::app {

class TfrmExplorer;

enum class NodeKind {
    None,
    Network,
    Site,
    Logger,
    Profile,
    PhoneBook,
    PhoneEntry,
    CommProfiles,
    CommProfile
};

// The commands of the explorer's pop-up menus. Separator divides a menu.
enum class ExplorerCommand {
    Separator,
    NewSite,
    NewLogger,
    NewProfile,
    NewPhoneEntry,
    NewCommProfile,
    Rename,
    Delete,
    Refresh,
    DataFiles,
    SetAsDefault,
    Connect,
    Disconnect,
    Login,
    Initialize,
    Start,
    Stop,
    ReceiveData,
    Status,
    RawRealTime,
    Properties,
};

// One child of an expanded node.
struct ChildEntry {
    QString name;
    NodeKind kind;
    KObject* object;
    bool last = false; // listed after the sorted children, in the order given
};

struct RenameTexts {
    const char* caption = nullptr; // nullptr: the node is not renamed
    const char* prompt = nullptr;
    const char* failure = nullptr; // followed by the name, a closing quote and the reason
};

struct NodeKindRow {
    NodeKind kind = NodeKind::None;
    const char* icon = nullptr;          // the image below :/icons/ (SVG)
    const char* alternateIcon = nullptr; // while alternate() holds: nullptr for one image only
    // The logger with a live session, the logger's default profile: the node's other image.
    bool (TfrmExplorer::*alternate)(const KObject& object) const = nullptr;
    std::vector<ExplorerCommand> menu; // the pop-up menu, top down
    RenameTexts rename;
    // The object as the delete warning names it ("Site", "Phone Entry"); nullptr: not deleted.
    const char* deleteWhat = nullptr;
    // Its property window (Enter, "Properties..."); nullptr: it has none.
    void (TfrmExplorer::*open)() = nullptr;
    // Re-reads the node's collection from disk and lists its children; nullptr: a leaf. Refresh
    // re-reads a leaf's parent.
    void (*children)(KObject& object, std::vector<ChildEntry>& out) = nullptr;
    // Renames the object: 0, or -1 with the object unchanged. Throws what the model throws.
    int (*renameTo)(KObject& object, const std::string& name) = nullptr;
    // Deletes a section entry (phone entry, communication profile); directories are deleted by
    // the model's Delete after its DeleteRefusal.
    void (*removeEntry)(KObject& object) = nullptr;
    // The toolbar's and the menu's session commands act on the node's logger (logger and profile).
    bool session = false;

    bool Allows(ExplorerCommand command) const;
    bool Expandable() const { return children != nullptr; }
};

// The row of a kind (None: an empty row).
const NodeKindRow& KindRow(NodeKind kind);
// The rows, built once (they name the explorer's own functions).
std::vector<NodeKindRow> MakeNodeKindRows();

// A command of the pop-up menus: its text (mnemonic and shortcut included) and what runs it.
struct CommandRow {
    ExplorerCommand command = ExplorerCommand::Separator;
    const char* text = nullptr;
    void (TfrmExplorer::*run)() = nullptr;
    bool checkable = false;
};
const CommandRow& CommandOf(ExplorerCommand command);
std::vector<CommandRow> MakeCommandRows();

} // namespace lumlog::app
