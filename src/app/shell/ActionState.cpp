#include "app/shell/ActionState.h"

namespace lumlog::app {

const char* const kConnectHint = "Connect with LUMLOG";
const char* const kDisconnectHint = "Disconnect from LUMLOG";

ActionState ComputeActions(NodeKind node, const SessionView& session, bool defaultProfile) {
    ActionState a;
    a.connectHint = kConnectHint;
    if (node == NodeKind::None)
        return a; // no network: everything but New and Open is off
    a.closeNetwork = true;
    const NodeKindRow& row = KindRow(node);
    a.properties = row.open != nullptr;
    if (!row.session)
        return a;

    // The logger of a logger or profile node. A session that was disconnected (or lost its line)
    // keeps its window, but counts as none: Connect starts a new one.
    SessionView s = session;
    if (s.disconnected)
        s = SessionView{};
    a.connectButton = true;
    a.connectPressed = s.open;
    a.connectHint = s.open ? kDisconnectHint : kConnectHint;
    a.status = true; // without a session, Status connects first
    a.connect = !s.open;
    a.disconnect = s.open;
    if (s.open && !s.realTime) {
        a.login = !s.supervisor;
        a.loginButton = true;
        a.loginPressed = s.supervisor;
        a.initialize = a.start = a.stop = s.supervisor;
        a.receive = true;
        a.rawRealTime = true;
    } else if (s.open && s.realTime) {
        a.rawRealTime = true;
        a.rawRealTimeChecked = true;
    }
    if (row.Allows(ExplorerCommand::SetAsDefault)) {
        a.setDefaultChecked = defaultProfile;
        a.setDefault = s.open;
    }
    return a;
}

bool ActionState::Enabled(ExplorerCommand command) const {
    switch (command) {
    case ExplorerCommand::Connect: return connect;
    case ExplorerCommand::Disconnect: return disconnect;
    case ExplorerCommand::Login: return login;
    case ExplorerCommand::Initialize: return initialize;
    case ExplorerCommand::Start: return start;
    case ExplorerCommand::Stop: return stop;
    case ExplorerCommand::ReceiveData: return receive;
    case ExplorerCommand::Status: return status;
    case ExplorerCommand::RawRealTime: return rawRealTime;
    case ExplorerCommand::SetAsDefault: return setDefault;
    default: return true;
    }
}

bool ActionState::Checked(ExplorerCommand command) const {
    return (command == ExplorerCommand::RawRealTime && rawRealTimeChecked) ||
           (command == ExplorerCommand::SetAsDefault && setDefaultChecked);
}

} // namespace lumlog::app
