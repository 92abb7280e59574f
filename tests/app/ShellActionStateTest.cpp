// The action-state table: which logger commands are enabled, checked or pressed for each kind of
// node and session.
#include "app/shell/ActionState.h"

#include <gtest/gtest.h>

using namespace lumlog::app;

namespace {

// One row: node kind, session (open, supervisor, real time), default profile, then the expected
// states as a string of flags: C connect, D disconnect, L login, I initialize, S start, T stop,
// R receive, U status, W raw real-time, w raw real-time checked, B connect button, P connect
// pressed, G login button, g login pressed, O properties, F set-as-default, f set-as-default checked.
struct Row {
    const char* legend;
    NodeKind kind;
    SessionView session;
    bool defaultProfile;
    const char* expected;
};

std::string Flags(const ActionState& a) {
    std::string s;
    auto put = [&s](bool on, char c) {
        if (on)
            s += c;
    };
    put(a.connect, 'C');
    put(a.disconnect, 'D');
    put(a.login, 'L');
    put(a.initialize, 'I');
    put(a.start, 'S');
    put(a.stop, 'T');
    put(a.receive, 'R');
    put(a.status, 'U');
    put(a.rawRealTime, 'W');
    put(a.rawRealTimeChecked, 'w');
    put(a.connectButton, 'B');
    put(a.connectPressed, 'P');
    put(a.loginButton, 'G');
    put(a.loginPressed, 'g');
    put(a.properties, 'O');
    put(a.setDefault, 'F');
    put(a.setDefaultChecked, 'f');
    return s;
}

const SessionView kNone{};
const SessionView kTerminal{true, false, false};
const SessionView kSupervisor{true, true, false};
const SessionView kRealTime{true, true, true};
// A window whose session was disconnected (or lost its line); the session may still say supervisor.
const SessionView kDisconnected{true, true, false, true};

const Row kRows[] = {
    {"no network: nothing", NodeKind::None, kNone, false, ""},
    {"network: properties only", NodeKind::Network, kNone, false, "O"},
    {"site: properties only", NodeKind::Site, kNone, false, "O"},
    {"phone book: no properties", NodeKind::PhoneBook, kNone, false, ""},
    {"communication profiles: no properties", NodeKind::CommProfiles, kNone, false, ""},
    {"phone entry", NodeKind::PhoneEntry, kNone, false, "O"},
    {"communication profile", NodeKind::CommProfile, kNone, false, "O"},
    {"logger without session: connect and status", NodeKind::Logger, kNone, false, "CUBO"},
    {"logger, terminal, not supervisor", NodeKind::Logger, kTerminal, false, "DLRUWBPGO"},
    {"logger, supervisor: initialize, start, stop; login pressed", NodeKind::Logger, kSupervisor, false,
     "DISTRUWBPGgO"},
    {"logger in real-time mode: only disconnect, status, raw checked", NodeKind::Logger, kRealTime, false,
     "DUWwBPO"},
    {"profile follows its logger (no session), default shown checked", NodeKind::Profile, kNone, true,
     "CUBOf"},
    {"profile with session: set as default enabled", NodeKind::Profile, kTerminal, false, "DLRUWBPGOF"},
    {"default profile with supervisor session", NodeKind::Profile, kSupervisor, true, "DISTRUWBPGgOFf"},
    {"logger after Disconnect: only Connect and Status, as without a session", NodeKind::Logger,
     kDisconnected, false, "CUBO"},
    {"profile after Disconnect: no Set as Default", NodeKind::Profile, kDisconnected, true, "CUBOf"},
};

} // namespace

TEST(ShellActionState, TableOfNodeKindsAndSessions) {
    for (const Row& r : kRows)
        EXPECT_EQ(Flags(ComputeActions(r.kind, r.session, r.defaultProfile)), r.expected) << r.legend;
}

TEST(ShellActionState, ConnectHintFollowsTheSession) {
    EXPECT_EQ(ComputeActions(NodeKind::Logger, kNone).connectHint, "Connect with LUMLOG");
    EXPECT_EQ(ComputeActions(NodeKind::Profile, kTerminal).connectHint, "Disconnect from LUMLOG");
    EXPECT_EQ(ComputeActions(NodeKind::Logger, kDisconnected).connectHint, "Connect with LUMLOG");
    EXPECT_FALSE(ComputeActions(NodeKind::None, kNone).closeNetwork);
    EXPECT_TRUE(ComputeActions(NodeKind::PhoneBook, kNone).closeNetwork);
}

// The pop-up menus read the same state: the items of the node's row that are off or checked.
TEST(ShellActionState, MenuItemsFollowTheState) {
    struct Case {
        NodeKind kind;
        SessionView session;
        bool defaultProfile;
        const char* offAndChecked;
    };
    const Case cases[] = {
        {NodeKind::Logger, kNone, false,
         "Disconnec&t... off|&Login as Supervisor... off|&Initialize... off|St&art Data Collection... off|"
         "St&op Data Collection... off|Recei&ve Data... off|Ra&w Real-Time Data off|"},
        {NodeKind::Logger, kSupervisor, false, "&Connect off|&Login as Supervisor... off|"},
        {NodeKind::Logger, kRealTime, false,
         "&Connect off|&Login as Supervisor... off|&Initialize... off|St&art Data Collection... off|"
         "St&op Data Collection... off|Recei&ve Data... off|Ra&w Real-Time Data checked|"},
        {NodeKind::Profile, kNone, true, "&Set as Default... off checked|"},
        {NodeKind::Profile, kTerminal, false, ""},
        {NodeKind::Site, kNone, false, ""},
    };
    for (const Case& c : cases) {
        const ActionState a = ComputeActions(c.kind, c.session, c.defaultProfile);
        std::string shown;
        for (ExplorerCommand command : KindRow(c.kind).menu) {
            const bool off = !a.Enabled(command), checked = a.Checked(command);
            if (command != ExplorerCommand::Separator && (off || checked))
                shown += std::string(CommandOf(command).text) + (off ? " off" : "") +
                         (checked ? " checked" : "") + "|";
        }
        EXPECT_EQ(shown, c.offAndChecked) << static_cast<int>(c.kind);
    }
}
