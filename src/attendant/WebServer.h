// The network's web server is a program of its own ("lumlogw"), not part of this product. After its
// entries have been edited the desktop makes sure that, on this computer, it starts at log-in (an
// XDG autostart entry) and runs for every entry that names this computer. Where the program is not
// installed nothing is created and the user is told so: an autostart entry that starts a missing
// program would fail at every log-in.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "attendant/UserServices.h"

namespace lumlog {

class KNetwork;

extern const char* const kWebServerProgramName; // "lumlogw"
extern const char* const kWebAutostartCreatedMessage;
// "The system detected that the LUMLOG Web Server '<entry>' was not running ..."
std::string WebServerStartedMessage(const std::string& entryName);
// Names the program and what was left undone because it is missing.
std::string WebServerMissingMessage();

// The web-server program: `directory` + "/lumlogw" when it is an executable file there (the
// directory of the desktop program), else the first "lumlogw" on PATH; empty when there is none.
std::string FindWebServerProgram(const std::string& directory);

// The lock a running web server holds for one entry: runtime directory + "/LUMLOGW_" + network
// name + "_" + entry name + ".lock" (the same place and rule as the Attendant's lock).
std::string WebServerLockPath(const std::string& networkName, const std::string& entryName,
                              const std::string& runtimeDir);
bool WebServerRunning(const std::string& networkName, const std::string& entryName,
                      const std::string& runtimeDir);

// A desktop entry starting `program` with the network file as its one argument.
std::string WebServerAutostartEntry(const std::string& networkName, const std::string& program,
                                    const std::string& networkFile);

struct WebServerStartupOptions {
    std::string Program; // the installed web-server program; empty: it is not installed
    std::string AutostartDir;
    std::string RuntimeDir;
    std::string HostName; // this computer's host name, as the entries store it
    // Starts a program detached from this process; true when started.
    std::function<bool(const std::string& program, const std::vector<std::string>& args)> StartDetached;
    // The user manager, used when it listens in RuntimeDir (no systemctl: never).
    UserServiceOptions Services;
};
// The options of this computer: the program found beside `programDirectory` or on PATH, the user's
// autostart and runtime directories, this computer's host name and a detached start.
WebServerStartupOptions SystemWebServerStartup(const std::string& programDirectory);

// After the web-server dialog, where the user's service manager runs: when an entry of this
// computer is not served (or the service is not enabled), enables and starts the network's service
// "lumlogw@<network file>.service", which serves every entry of this computer (restarted when it
// runs already, so that it reads the entries anew). Elsewhere, or when systemctl fails: creates the autostart
// entry "<network> Web Server.desktop" when it is missing, then starts the program for every entry of the
// network (requeried and each loaded from the file) whose host name is this computer's and whose server does
// not hold its lock. Returns the messages for the user, in order. Throws the model's lock and INI failures.
std::vector<std::string> EnsureWebServersRunning(KNetwork& network, const WebServerStartupOptions& options);

} // namespace lumlog
