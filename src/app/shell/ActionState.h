// Which commands of the explorer's pop-up menus and of the toolbar are enabled, checked or pressed
// for the selected tree node. A pure function of the node's kind and its logger's session, so that
// the whole table is checked by a test without any window.
#pragma once
#include "app/shell/NodeKinds.h"

#include <QString>

namespace lumlog::app {

// What the explorer knows about the session of the node's logger (logger and profile nodes).
struct SessionView {
    bool open = false;       // the logger has a session (connecting, connected or busy)
    bool supervisor = false; // logged in as supervisor
    bool realTime = false;   // raw real-time mode: the terminal is inactive
    // The session's window is still open but its line is not (after Disconnect, or after the line
    // dropped): nothing that needs the line is offered until the next Connect.
    bool disconnected = false;
};

struct ActionState {
    // Logger pop-up items (and the toolbar buttons of the same name).
    bool connect = false, disconnect = false, login = false, initialize = false, start = false, stop = false,
         receive = false, status = false, rawRealTime = false, rawRealTimeChecked = false;
    // Toolbar: the Connect button is a toggle pressed while a session is open; Login is pressed
    // while logged in as supervisor.
    bool connectButton = false, connectPressed = false, loginButton = false, loginPressed = false;
    QString connectHint;
    bool properties = false;
    // Profile pop-up: "&Set as Default..." (checked on the logger's default profile).
    bool setDefault = false, setDefaultChecked = false;
    // Network open: New, Open are always enabled; Close only with a network.
    bool closeNetwork = false;

    // A pop-up menu command: the session's commands and Set as Default as above; the others are
    // always enabled (a menu lists only what its node allows).
    bool Enabled(ExplorerCommand command) const;
    bool Checked(ExplorerCommand command) const;
};

// node: the selected node's kind (None when no network is open); session: the session of the
// logger of a logger or profile node; defaultProfile: a profile node shows its logger's default.
ActionState ComputeActions(NodeKind node, const SessionView& session, bool defaultProfile = false);

extern const char* const kConnectHint;    // "Connect with LUMLOG"
extern const char* const kDisconnectHint; // "Disconnect from LUMLOG"

} // namespace lumlog::app
