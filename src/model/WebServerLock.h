// The single-instance lock of a network's web server on this computer: one server per network and
// web entry. The server program holds it while it serves; the desktop's start-up check tests it.
#pragma once
#include <string>

namespace lumlog {

// The lock a running web server holds for one entry: runtime directory + "/LUMLOGW_" + network
// name + "_" + entry name + ".lock" (the same place and rule as the Attendant's lock).
std::string WebServerLockPath(const std::string& networkName, const std::string& entryName,
                              const std::string& runtimeDir);
// True when a server holds the entry's lock in runtimeDir, or in the private lock directory (where
// a server goes when it cannot create its lock file in the runtime directory).
bool WebServerRunning(const std::string& networkName, const std::string& entryName,
                      const std::string& runtimeDir);

} // namespace lumlog
