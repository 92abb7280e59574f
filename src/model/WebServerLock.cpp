/*
 * Builds a per-entry lock path and probes it. A successful acquire means no server holds the lock;
 * a lock held by another process means a server is running. The private runtime directory is
 * probed as a second place.
 */
#include "model/WebServerLock.h"

#include "base/FileLock.h"
#include "base/RuntimeDirectory.h"

#include <system_error>

namespace lumlog {

std::string WebServerLockPath(const std::string& networkName, const std::string& entryName,
                              const std::string& runtimeDir) {
    return runtimeDir + "/LUMLOGW_" + networkName + "_" + entryName + ".lock";
}

bool WebServerRunning(const std::string& networkName, const std::string& entryName,
                      const std::string& runtimeDir) {
    KFileLock probe;
    try {
        if (probe.TryAcquire(WebServerLockPath(networkName, entryName, runtimeDir)))
            return false;
        // An OpenError of 0 means the file opened but the lock was held by another process.
        if (probe.OpenError() == 0)
            return true;
        // The server could not lock there either and took its private lock directory.
        return !probe.TryAcquire(WebServerLockPath(networkName, entryName, PrivateRuntimeDirectory())) &&
               probe.OpenError() == 0;
    } catch (const std::system_error&) {
        // A system error during probing counts as no server running.
        return false;
    }
}

} // namespace lumlog
