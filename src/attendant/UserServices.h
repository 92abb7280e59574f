// The scheduler and the web server as systemd user services. Where a systemd user manager runs for
// this user, the desktop enables and starts the network's service ("lumloga@<network file>.service",
// "lumlogw@<network file>.service", the instance name escaped as `systemd-escape --path` does) instead
// of writing an autostart entry: the service restarts after a failure, logs to the journal and, with
// the user's linger on, starts when the computer starts, without anyone logging in.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace lumlog {

// A path as `systemd-escape --path` writes it: redundant and outer slashes dropped, "/" -> "-", every
// byte other than ASCII letters, digits, ":", "_" and "." (and a leading ".") as "\xNN"; "/" -> "-".
std::string SystemdEscapePath(const std::string& path);
// `program` + "@" + the escaped network file + ".service".
std::string UserUnitName(const std::string& program, const std::string& networkFile);

// True when this user's service manager listens in the runtime directory (systemd/private).
bool UserManagerRunning(const std::string& runtimeDir);
// True when the user's linger is on: the manager starts at boot (the file lingerDir/user exists).
bool LingerEnabled(const std::string& user, const std::string& lingerDir = "/var/lib/systemd/linger");
// The name of this process's user; empty when unknown.
std::string CurrentUserName();

// One sentence: how the station starts its services without anyone logging in.
std::string LingerSentence(bool lingering, const std::string& user);

// Runs `systemctl --user` with these arguments; its exit code (-1 when it could not run).
using SystemctlRunner = std::function<int(const std::vector<std::string>& args)>;
int RunUserSystemctl(const std::vector<std::string>& args);

struct UserServiceOptions {
    SystemctlRunner Systemctl; // empty: never use the user manager
    std::string User;
    std::string LingerDir = "/var/lib/systemd/linger";
};
// This user's: RunUserSystemctl and the user name.
UserServiceOptions SystemUserServices();

// True when `unit` is enabled ("is-enabled").
bool UserServiceEnabled(const std::string& unit, const UserServiceOptions& options);
// Enables and starts `unit` ("enable --now"); when `restartIfActive` and it is already active, it is
// restarted instead (a service that must read its entries anew). `what` names the program for the
// user. Returns false when systemctl failed. When the unit was not enabled before (`wasEnabled`),
// `message` says that it now is, with LingerSentence; else it stays empty.
bool EnableUserService(const std::string& unit, const std::string& what, bool wasEnabled,
                       bool restartIfActive, const UserServiceOptions& options, std::string& message);

} // namespace lumlog
