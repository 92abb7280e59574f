/*
 * Finds the lumlogw program, tells from per-entry lock files whether a server already runs, and
 * makes sure every entry of this computer is served. EnsureWebServersRunning prefers the systemd
 * user service when a runner is set and the user manager listens. When the service cannot be
 * enabled, or no manager runs, it falls back to an autostart desktop entry and starts the program
 * once per idle entry through StartDetached. SystemWebServerStartup gathers the real options;
 * tests can swap in their own runner and starter.
 */
#include "attendant/WebServer.h"

#include "attendant/Scheduler.h"
#include "base/FileLock.h"
#include "model/HostInfo.h"
#include "model/Network.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace lumlog {

const char* const kWebServerProgramName = "lumlogw";

const char* const kWebAutostartCreatedMessage =
    "An autostart entry has been created in your Autostart folder.\r\n"
    "This entry starts the LUMLOG Web Server(s) for this machine.";

std::string WebServerStartedMessage(const std::string& entryName) {
    return "The system detected that the LUMLOG Web Server '" + entryName +
           "' was not running on this machine at this time.\r\nIt has been started and is ready for service.";
}

std::string WebServerMissingMessage() {
    return std::string("The LUMLOG Web Server program (") + kWebServerProgramName +
           ") is not installed on this computer.\r\n\r\n"
           "No autostart entry was created and no web server was started; the entries are stored and "
           "take effect where the web server is installed.";
}

namespace {

bool IsExecutableFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

// The program beside `directory` wins. Otherwise PATH is split on ":", empty and relative entries
// are skipped, and the first executable hit is returned. An unset PATH gives an empty list, so the
// result is empty.
std::string FindWebServerProgram(const std::string& directory) {
    if (!directory.empty()) {
        const std::string beside = directory + "/" + kWebServerProgramName;
        if (IsExecutableFile(beside))
            return beside;
    }
    const char* path = std::getenv("PATH");
    std::string list = path ? path : "";
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string dir = list.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') { // a relative PATH entry would depend on the working directory
            const std::string candidate = dir + "/" + kWebServerProgramName;
            if (IsExecutableFile(candidate))
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

std::string WebServerLockPath(const std::string& networkName, const std::string& entryName,
                              const std::string& runtimeDir) {
    // The names are joined without escaping; for example, network "Lab" and entry "Main" in
    // "/run/user/1000" give "/run/user/1000/LUMLOGW_Lab_Main.lock".
    return runtimeDir + "/LUMLOGW_" + networkName + "_" + entryName + ".lock";
}

bool WebServerRunning(const std::string& networkName, const std::string& entryName,
                      const std::string& runtimeDir) {
    // Getting the lock means no server holds it. Failing with OpenError 0 means the file opened
    // but is locked, so a server runs. Failing to open the file leads to a second probe with the
    // same rule in the private runtime directory. A system_error from either probe counts as not
    // running.
    KFileLock probe;
    try {
        if (probe.TryAcquire(WebServerLockPath(networkName, entryName, runtimeDir)))
            return false;
        if (probe.OpenError() == 0)
            return true;
        // The server could not lock there either and took its private lock directory.
        return !probe.TryAcquire(WebServerLockPath(networkName, entryName, PrivateRuntimeDirectory())) &&
               probe.OpenError() == 0;
    } catch (const std::system_error&) {
        return false;
    }
}

std::string WebServerAutostartEntry(const std::string& networkName, const std::string& program,
                                    const std::string& networkFile) {
    return AutostartEntryText(networkName + " Web Server",
                              "Starts the LUMLOG Web Server(s) of the network " + networkName, program,
                              networkFile);
}

WebServerStartupOptions SystemWebServerStartup(const std::string& programDirectory) {
    WebServerStartupOptions o;
    o.Program = FindWebServerProgram(programDirectory);
    o.AutostartDir = AutostartDirectory();
    o.RuntimeDir = RuntimeDirectory();
    o.HostName = CurrentHost().HostName();
    o.StartDetached = StartDetachedProcess;
    o.Services = SystemUserServices();
    return o;
}

std::vector<std::string> EnsureWebServersRunning(KNetwork& network, const WebServerStartupOptions& options) {
    std::vector<std::string> messages;
    if (options.Program.empty()) {
        messages.push_back(WebServerMissingMessage());
        return messages;
    }
    const std::string networkName = network.DisplayName();
    const std::string networkFile = network.FullPath();
    // The service path is taken only when a runner is set and the manager's socket exists in
    // RuntimeDir; otherwise control goes straight to the autostart path.
    if (options.Services.Systemctl && UserManagerRunning(options.RuntimeDir)) {
        // The entries are requeried, and each is loaded with Edit before its HostName is compared
        // with this computer's.
        network.Webs->Requery();
        std::vector<std::string> ours, idle;
        for (const auto& web : *network.Webs) {
            web->Edit();
            if (web->HostName != options.HostName)
                continue;
            ours.push_back(web->Name);
            if (!WebServerRunning(networkName, web->Name, options.RuntimeDir))
                idle.push_back(web->Name);
        }
        const std::string unit = UserUnitName(kWebServerProgramName, networkFile);
        // When no entry names this computer, nothing is enabled, written or started.
        if (ours.empty())
            return messages; // no entry of this computer: nothing to serve here
        const bool enabled = UserServiceEnabled(unit, options.Services);
        // If the unit is already enabled and every entry of this computer holds its lock, there is
        // nothing to do.
        if (enabled && idle.empty())
            return messages;
        std::string message;
        // restartIfActive is true, so a running service is restarted and reads the entries anew. A
        // first enabling gives its single message; otherwise each idle entry gets a started
        // message.
        if (EnableUserService(unit, "The LUMLOG Web Server of this network", enabled, true, options.Services,
                              message)) {
            if (!message.empty())
                messages.push_back(message);
            else
                for (const auto& name : idle)
                    messages.push_back(WebServerStartedMessage(name));
            return messages;
        }
        // Enabling failed: the notice is added only when no desktop entry exists yet, and control
        // falls through to the autostart path.
        std::error_code exists;
        if (!std::filesystem::exists(options.AutostartDir + "/" + networkName + " Web Server.desktop",
                                     exists))
            messages.push_back(
                "The systemd user service " + unit +
                " could not be enabled; an autostart entry starts the LUMLOG Web Server instead.");
    }
    const std::string entryPath = options.AutostartDir + "/" + networkName + " Web Server.desktop";
    std::error_code ec;
    // An existing entry is never rewritten. A failed write removes the file, so a later call tries
    // again.
    if (!std::filesystem::exists(entryPath, ec)) {
        std::filesystem::create_directories(options.AutostartDir, ec);
        std::ofstream out(entryPath, std::ios::binary | std::ios::trunc);
        out << WebServerAutostartEntry(networkName, options.Program, networkFile);
        out.close();
        if (out) {
            messages.push_back(kWebAutostartCreatedMessage);
        } else {
            std::filesystem::remove(entryPath, ec); // never leave half an entry behind
            messages.push_back("Unable to create the autostart entry " + entryPath);
        }
    }
    // The entries are requeried again. Each entry of this computer whose lock is free gets its own
    // process, started with the network file and the entry name.
    network.Webs->Requery();
    for (const auto& web : *network.Webs) {
        web->Edit();
        if (web->HostName != options.HostName || WebServerRunning(networkName, web->Name, options.RuntimeDir))
            continue;
        // An empty StartDetached falls back to StartDetachedProcess.
        const auto start = options.StartDetached ? options.StartDetached : StartDetachedProcess;
        if (start(options.Program, {networkFile, web->Name}))
            messages.push_back(WebServerStartedMessage(web->Name));
        else
            messages.push_back("Unable to start " + options.Program);
    }
    return messages;
}

} // namespace lumlog
