/*
 * Builds the explorer's two tables: one row per node kind, with its image, its menu, its rename
 * texts and the functions that open, list, rename or remove its objects, and one row per pop-up
 * command with its text and the explorer function it runs. KindRow and CommandOf build their table
 * on their first call into a function-local static, then look a row up by kind or by command,
 * falling back to the first row. The rows' function fields cast the KObject they get to the kind's
 * model type, so a row must only be handed objects of its own kind.
 */
#include "app/shell/NodeKinds.h"

#include "app/shell/Explorer.h"
#include "app/shell/ExplorerNodes.h"

#include <algorithm>
#include <type_traits>

namespace lumlog::app {

using namespace explorer;

namespace {

using C = ExplorerCommand;

// Display name of a collection item: a directory name without its '/', or a section name.
template <class T>
QString NameOf(const T& item) {
    // Chosen at compile time: directory objects give their DisplayName(), other items (sections)
    // give their Name field.
    if constexpr (std::is_base_of_v<KDirObject, T>)
        return Q(item.DisplayName());
    else
        return Q(item.Name);
}

// Re-reads a collection and lists its items as children of the given kind.
template <class Collection>
void Collect(Collection& collection, NodeKind kind, std::vector<ChildEntry>& out) {
    // Requery comes first so the list shows the collection as it now stands; the reserve adds to
    // what out already holds, because a caller may append more than one collection to the same
    // vector.
    collection.Requery();
    out.reserve(out.size() + static_cast<size_t>(collection.Count()));
    // Entries keep the collection's order and leave last false, so they are among the children
    // that get sorted; each holds the pointer the collection holds for the item.
    for (const auto& item : collection)
        out.push_back({NameOf(*item), kind, item.get()});
}

// Sites and loggers are both directory objects, so this one cast and rename serves both rows.
int RenameDirectory(KObject& object, const std::string& name) {
    return static_cast<KDirObject&>(object).Rename(name);
}

// The logger's default profile keeps its place: the logger follows the new name.
int RenameProfile(KObject& object, const std::string& name) {
    auto& profile = static_cast<KLUMLOGProfile&>(object);
    KLUMLOG* logger = profile.Logger();
    logger->Edit();
    // wasDefault is read before Rename; only a successful rename (rc 0) of the default profile
    // writes its new display name into the logger's LUMLOGProfile and saves it with Update, so the
    // logger keeps pointing at the same profile. A failed rename, or a profile that was not the
    // default, leaves the logger untouched.
    const bool wasDefault = profile.IsCurrent();
    const int rc = profile.Rename(name);
    if (rc == 0 && wasDefault) {
        logger->Edit();
        logger->LUMLOGProfile = profile.DisplayName();
        logger->Update();
    }
    return rc;
}

} // namespace

// Rows are indexed by the NodeKind value, one slot per enumerator up to CommProfile; the row
// helper also stamps the kind, which leaves slot 0 as the None row with every field at its
// default. A kind declared after CommProfile would fall outside this vector.
std::vector<NodeKindRow> MakeNodeKindRows() {
    std::vector<NodeKindRow> rows(static_cast<size_t>(NodeKind::CommProfile) + 1);
    auto row = [&rows](NodeKind kind) -> NodeKindRow& {
        NodeKindRow& r = rows[static_cast<size_t>(kind)];
        r.kind = kind;
        return r;
    };

    NodeKindRow& network = row(NodeKind::Network);
    network.icon = "network";
    // The network's menu has no Delete and its deleteWhat stays nullptr, so the explorer never
    // deletes a network.
    network.menu = {C::NewSite, C::Rename, C::Refresh, C::Properties};
    network.rename = {"Rename Network", "New Network Name:", "Unable to rename network to \""};
    network.open = &TfrmExplorer::OpenNetworkWindow;
    // A network lists its sites first, then the phone book and the communication profiles with
    // last set, so those two stay below the sites in this order.
    network.children = [](KObject& o, std::vector<ChildEntry>& out) {
        auto& net = static_cast<KNetwork&>(o);
        Collect(*net.Sites, NodeKind::Site, out);
        out.push_back({Q(net.PhoneBook->Caption), NodeKind::PhoneBook, net.PhoneBook.get(), true});
        out.push_back({Q(net.CommProfiles->Caption), NodeKind::CommProfiles, net.CommProfiles.get(), true});
    };
    network.renameTo = [](KObject& o, const std::string& name) {
        return static_cast<KNetwork&>(o).Rename(name);
    };

    NodeKindRow& site = row(NodeKind::Site);
    site.icon = "site";
    site.menu = {C::NewLogger, C::Rename, C::Delete, C::Refresh, C::Properties};
    site.rename = {"Rename Site", "New Site Name:", "Unable to rename site to \""};
    site.deleteWhat = "Site";
    site.open = &TfrmExplorer::OpenSiteWindow;
    site.children = [](KObject& o, std::vector<ChildEntry>& out) {
        Collect(*static_cast<KSite&>(o).LUMLOGs, NodeKind::Logger, out);
    };
    site.renameTo = RenameDirectory;

    NodeKindRow& logger = row(NodeKind::Logger);
    logger.icon = "logger";
    // The connected image is shown while LoggerLive holds for the object.
    logger.alternateIcon = "logger-connected";
    logger.alternate = &TfrmExplorer::LoggerLive;
    logger.menu = {C::NewProfile, C::Delete,      C::Rename,     C::Refresh,   C::Separator, C::Connect,
                   C::Disconnect, C::Login,       C::Initialize, C::Start,     C::Stop,      C::ReceiveData,
                   C::Status,     C::RawRealTime, C::Separator,  C::Properties};
    logger.rename = {"Rename LUMLOG", "New LUMLOG Name:", "Unable to rename LUMLOG to \""};
    logger.deleteWhat = "LUMLOG";
    logger.open = &TfrmExplorer::OpenLoggerWindow;
    logger.children = [](KObject& o, std::vector<ChildEntry>& out) {
        auto& l = static_cast<KLUMLOG&>(o);
        // A failure of Edit is swallowed so that the profiles are still listed.
        try {
            l.Edit(); // the default profile's name decides the profiles' images
        } catch (const std::exception&) {
        }
        Collect(*l.Profiles, NodeKind::Profile, out);
    };
    logger.renameTo = RenameDirectory;
    logger.session = true;

    NodeKindRow& profile = row(NodeKind::Profile);
    profile.icon = "profile";
    profile.alternateIcon = "profile-default";
    profile.alternate = &TfrmExplorer::DefaultProfile;
    profile.menu = {C::DataFiles, C::Delete, C::Rename, C::Refresh, C::SetAsDefault, C::Properties};
    profile.rename = {"Rename LUMLOG Profile",
                      "New LUMLOG Profile Name:", "Unable to rename LUMLOG Profile to \""};
    profile.deleteWhat = "LUMLOG Profile";
    // Profiles have no children function, so they are leaves and Refresh on one re-reads its
    // logger.
    profile.open = &TfrmExplorer::OpenProfileProperties;
    profile.renameTo = RenameProfile;
    profile.session = true;

    NodeKindRow& phoneBook = row(NodeKind::PhoneBook);
    phoneBook.icon = "phonebook";
    phoneBook.menu = {C::NewPhoneEntry, C::Refresh};
    // The phone book object is itself the collection, so it is re-queried and walked directly; its
    // entries are sections, named by their Name.
    phoneBook.children = [](KObject& o, std::vector<ChildEntry>& out) {
        Collect(static_cast<KPhoneBook&>(o), NodeKind::PhoneEntry, out);
    };

    NodeKindRow& phoneEntry = row(NodeKind::PhoneEntry);
    phoneEntry.icon = "phone-entry";
    phoneEntry.menu = {C::Rename, C::Delete, C::Properties};
    phoneEntry.rename = {"Rename Phone Entry", "New Phone Entry:", "Unable to rename Phone Entry to \""};
    phoneEntry.deleteWhat = "Phone Entry";
    phoneEntry.open = &TfrmExplorer::OpenPhoneEntryWindow;
    phoneEntry.renameTo = [](KObject& o, const std::string& name) {
        return static_cast<KPhoneEntry&>(o).Rename(name);
    };
    // Only the two section kinds fill removeEntry; the other deletable kinds (site, logger,
    // profile) leave it null and go through the model's directory deletion.
    phoneEntry.removeEntry = [](KObject& o) { static_cast<KPhoneEntry&>(o).Delete(); };

    NodeKindRow& commProfiles = row(NodeKind::CommProfiles);
    commProfiles.icon = "comm-profiles";
    commProfiles.menu = {C::NewCommProfile, C::Refresh};
    commProfiles.children = [](KObject& o, std::vector<ChildEntry>& out) {
        Collect(static_cast<KCommProfiles&>(o), NodeKind::CommProfile, out);
    };

    NodeKindRow& commProfile = row(NodeKind::CommProfile);
    commProfile.icon = "comm-profile";
    commProfile.menu = {C::Rename, C::Delete, C::Properties};
    commProfile.rename = {"Rename Communication Profile",
                          "New Communication Profile:", "Unable to rename Communication Profile to \""};
    commProfile.deleteWhat = "Communication Profile";
    commProfile.open = &TfrmExplorer::OpenCommProfileWindow;
    commProfile.renameTo = [](KObject& o, const std::string& name) {
        return static_cast<KCommProfile&>(o).Rename(name);
    };
    commProfile.removeEntry = [](KObject& o) { static_cast<KCommProfile&>(o).Delete(); };
    return rows;
}

// One row per ExplorerCommand. The Separator row has no text and no function, and CommandOf also
// returns it for a command not listed. Only SetAsDefault and RawRealTime are checkable, so only
// their items carry a checked state.
std::vector<CommandRow> MakeCommandRows() {
    using E = TfrmExplorer;
    std::vector<CommandRow> rows = {
        {C::Separator, nullptr, nullptr, false},
        {C::NewSite, "&New Site...", &E::NewSite, false},
        {C::NewLogger, "&New LUMLOG...", &E::NewLogger, false},
        {C::NewProfile, "&New LUMLOG Profile...", &E::NewProfile, false},
        {C::NewPhoneEntry, "&New...", &E::NewPhoneEntry, false},
        {C::NewCommProfile, "&New...", &E::NewCommProfile, false},
        {C::Rename, "&Rename...\tF2", &E::Rename, false},
        {C::Delete, "&Delete...\tDel", &E::Delete, false},
        {C::Refresh, "Refres&h", &E::Refresh, false},
        {C::DataFiles, "Data &Files", &E::DataFiles, false},
        {C::SetAsDefault, "&Set as Default...", &E::SetAsDefault, true},
        {C::Connect, "&Connect", &E::ConnectSelected, false},
        {C::Disconnect, "Disconnec&t...", &E::Disconnect, false},
        {C::Login, "&Login as Supervisor...", &E::Login, false},
        {C::Initialize, "&Initialize...", &E::Initialize, false},
        {C::Start, "St&art Data Collection...", &E::Start, false},
        {C::Stop, "St&op Data Collection...", &E::Stop, false},
        {C::ReceiveData, "Recei&ve Data...", &E::ReceiveData, false},
        {C::Status, "&Status", &E::Status, false},
        {C::RawRealTime, "Ra&w Real-Time Data", &E::RawRealTime, true},
        {C::Properties, "&Properties...\tEnter", &E::Properties, false},
    };
    return rows;
}

// A linear search through the kind's menu; Separator counts as allowed in any menu that lists one.
bool NodeKindRow::Allows(ExplorerCommand command) const {
    return std::find(menu.begin(), menu.end(), command) != menu.end();
}

const NodeKindRow& KindRow(NodeKind kind) {
    // Built on the first call (a function-local static, initialised once even across threads) and
    // kept for the program's life. Lookup is by the stored kind, so the None row in slot 0 is both
    // the answer for None and the fallback.
    static const std::vector<NodeKindRow> rows = MakeNodeKindRows();
    auto it = std::find_if(rows.begin(), rows.end(), [kind](const NodeKindRow& r) { return r.kind == kind; });
    return it != rows.end() ? *it : rows.front();
}

const CommandRow& CommandOf(ExplorerCommand command) {
    static const std::vector<CommandRow> rows = MakeCommandRows();
    auto it = std::find_if(rows.begin(), rows.end(),
                           [command](const CommandRow& r) { return r.command == command; });
    // A command missing from the table gets the Separator row, whose text and run are nullptr.
    return it != rows.end() ? *it : rows.front();
}

} // namespace lumlog::app
