/*
 * Builds systemd user-unit names from a program and a network file, checks whether this user's
 * service manager runs and whether linger is on, and runs `systemctl --user` through a replaceable
 * runner. EnableUserService is the main entry point: it checks whether the unit is active, then
 * restarts or enables it, and only on a first enabling writes a message that ends with
 * LingerSentence. Every systemctl call goes through UserServiceOptions::Systemctl, so an empty
 * runner turns off every service action.
 */
#include "attendant/UserServices.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumlog {

// The path is split on "/" and rejoined without empty components, then each byte is escaped. For
// example, "/home/a b/net.ini" joins to "home/a b/net.ini" and escapes to "home-a\x20b-net.ini".
std::string SystemdEscapePath(const std::string& path) {
    // The path's components without empty ones ("//", a leading or trailing "/").
    std::string joined;
    size_t start = 0;
    // The loop runs while start <= size so that the text after the last slash, or the whole path
    // when it has no slash, is still taken; start = size + 1 ends the loop.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start) {
            if (!joined.empty())
                joined += '/';
            joined.append(path, start, end - start);
        }
        start = end + 1;
    }
    // The joined string is empty only for an empty path or one made of slashes alone.
    if (joined.empty())
        return "-"; // the root
    std::string out;
    for (size_t i = 0; i < joined.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(joined[i]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == ':' || c == '_' || (c == '.' && i > 0);
        if (c == '/') {
            out += '-';
        } else if (plain) {
            out += static_cast<char>(c);
        } else {
            // Five bytes hold the backslash, the "x", two hex digits and the terminator; the
            // unsigned char keeps bytes above 127 to two digits.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

std::string UserUnitName(const std::string& program, const std::string& networkFile) {
    return program + "@" + SystemdEscapePath(networkFile) + ".service";
}

bool UserManagerRunning(const std::string& runtimeDir) {
    struct stat st {};
    // An empty runtime directory gives false without a stat; otherwise systemd/private must exist
    // and be a socket.
    return !runtimeDir.empty() && ::stat((runtimeDir + "/systemd/private").c_str(), &st) == 0 &&
           S_ISSOCK(st.st_mode);
}

bool LingerEnabled(const std::string& user, const std::string& lingerDir) {
    struct stat st {};
    return !user.empty() && ::stat((lingerDir + "/" + user).c_str(), &st) == 0;
}

std::string CurrentUserName() {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // A failed lookup or a missing entry yields an empty name, which LingerSentence shows as
    // "USER" and LingerEnabled treats as not lingering.
    if (::getpwuid_r(::geteuid(), &pw, buffer, sizeof buffer, &found) != 0 || !found)
        return {};
    return found->pw_name;
}

std::string LingerSentence(bool lingering, const std::string& user) {
    if (lingering)
        return "Your services start when this computer starts, without anyone logging in.";
    return "It starts when you log in; to have it start when this computer starts, without anyone "
           "logging in, run \"loginctl enable-linger " +
           (user.empty() ? std::string("USER") : user) + "\" once.";
}

int RunUserSystemctl(const std::vector<std::string>& args) {
    std::vector<std::string> all{"systemctl", "--user"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of `all`, which must stay unchanged until the spawn returns.
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // All three standard streams go to /dev/null, so systemctl prints nothing into the caller's
    // terminal or pipes.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, "systemctl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    // waitpid is retried on EINTR. Any other error, a failed spawn or a child ended by a signal
    // all give -1.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

UserServiceOptions SystemUserServices() {
    UserServiceOptions o;
    o.Systemctl = RunUserSystemctl;
    o.User = CurrentUserName();
    return o;
}

bool UserServiceEnabled(const std::string& unit, const UserServiceOptions& options) {
    return options.Systemctl && options.Systemctl({"is-enabled", "--quiet", unit}) == 0;
}

bool EnableUserService(const std::string& unit, const std::string& what, bool wasEnabled,
                       bool restartIfActive, const UserServiceOptions& options, std::string& message) {
    message.clear();
    if (!options.Systemctl)
        return false;
    int rc = 0;
    // A restart happens only when restartIfActive is set and the unit is active; it is then
    // enabled separately if it was not enabled before. Otherwise "enable --now" does both. The
    // first non-zero exit code returns false and leaves message empty.
    if (restartIfActive && options.Systemctl({"is-active", "--quiet", unit}) == 0) {
        rc = options.Systemctl({"restart", unit});
        if (rc == 0 && !wasEnabled)
            rc = options.Systemctl({"enable", unit});
    } else {
        rc = options.Systemctl({"enable", "--now", unit});
    }
    if (rc != 0)
        return false;
    if (!wasEnabled)
        message = what + " now runs as the systemd user service " + unit +
                  ", which is started again after a failure and logs to the journal.\r\n" +
                  LingerSentence(LingerEnabled(options.User, options.LingerDir), options.User);
    return true;
}

} // namespace lumlog
