// The scheduler and the web server as systemd user services: the unit files as installed, the
// instance names, and what the desktop asks of a user manager (through a systemctl of the test's
// own) instead of writing an autostart entry.
#include "attendant/Scheduler.h"
#include "attendant/UserServices.h"
#include "attendant/WebServer.h"
#include "model/HostInfo.h"
#include "model/Network.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace lumlog;
using lumlog::test::TempDir;
namespace fs = std::filesystem;

namespace {

std::string RunShell(const std::string& command, int& status) {
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) {
        status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    status = ::pclose(p);
    return out;
}

std::string Quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The unit template as `cmake --install` writes it, with the programs of this build.
std::string InstalledUnit(const std::string& unit) {
    std::string text =
        test::ReadFileText(std::string(LUMLOG_SOURCE_DIR) + "/data/systemd-user/" + unit + ".in");
    const std::string bindir = fs::path(LUMLOGA_PATH).parent_path().string();
    for (auto [key, value] : {std::pair<std::string, std::string>{"@LUMLOG_UNIT_BINDIR@", bindir},
                              {"@LUMLOG_UNIT_DOCDIR@", "/usr/share/doc/LUMLOGM"}})
        for (size_t at; (at = text.find(key)) != std::string::npos;)
            text.replace(at, key.size(), value);
    return text;
}

// A user manager's socket in a runtime folder of the test's own.
void ListenAsUserManager(const std::string& runtimeDir) {
    fs::create_directories(runtimeDir + "/systemd");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = runtimeDir + "/systemd/private";
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd); // the socket file stays, as the manager's does while it runs
}

// A systemctl that records its calls and answers from a table ("is-enabled" -> exit code).
struct FakeSystemctl {
    std::vector<std::string> calls;
    std::map<std::string, int> answers;
    SystemctlRunner Runner() {
        return [this](const std::vector<std::string>& args) {
            std::string call;
            for (const auto& a : args)
                call += (call.empty() ? "" : " ") + a;
            calls.push_back(call);
            auto it = answers.find(args.at(0));
            return it == answers.end() ? 0 : it->second;
        };
    }
};

} // namespace

// The instance names as `systemd-escape --path` makes them (and the program agrees where present).
TEST(UserServices, InstanceNamesEscapeThePathAsSystemdDoes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/home/op/LUMLOG/Front Range/lumlog.net", "home-op-LUMLOG-Front\\x20Range-lumlog.net"},
        {"//srv//net/", "srv-net"},
        {"/", "-"},
        {"/.hidden/a-b/x_y:z", "\\x2ehidden-a\\x2db-x_y:z"},
        {"/data/Mesa\xc3\xbc/lumlog.net", "data-Mesa\\xc3\\xbc-lumlog.net"},
    };
    const bool haveTool =
        ::access("/usr/bin/systemd-escape", X_OK) == 0 || ::access("/bin/systemd-escape", X_OK) == 0;
    for (const auto& [path, escaped] : cases) {
        EXPECT_EQ(SystemdEscapePath(path), escaped) << path;
        if (haveTool) {
            int status = 0;
            std::string out = RunShell("systemd-escape --path " + Quoted(path), status);
            EXPECT_EQ(out, escaped + "\n") << path;
        }
    }
    EXPECT_EQ(UserUnitName("lumloga", "/srv/Net 1/lumlog.net"), "lumloga@srv-Net\\x201-lumlog.net.service");
}

// Both units, as installed, pass `systemd-analyze verify` as instances named by a network file with
// a blank; a unit with a misspelt key does not (the check sees faults of this kind).
TEST(UserServices, UnitFilesPassSystemdAnalyzeVerify) {
    int status = 0;
    RunShell("systemd-analyze --version", status);
    if (status != 0)
        GTEST_SKIP() << "systemd-analyze is not installed (Debian package systemd)";
    TempDir dir;
    const std::string runtime = dir.file("runtime"); // verify needs a runtime folder of the user
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const std::string instance = SystemdEscapePath(dir.file("Front Range/lumlog.net"));
    auto verify = [&](const std::string& program, const std::string& text) {
        const std::string file = dir.file(program + "@" + instance + ".service");
        test::WriteFileText(file, text);
        return RunShell(
            "XDG_RUNTIME_DIR=" + Quoted(runtime) + " systemd-analyze --user verify " + Quoted(file), status);
    };
    for (const std::string program : {"lumloga", "lumlogw"}) {
        const std::string text = InstalledUnit(program + "@.service");
        const std::string out = verify(program, text);
        EXPECT_EQ(status, 0) << program << ": " << out;
        EXPECT_EQ(out, "") << program;
        EXPECT_NE(
            text.find("ExecStart=" + fs::path(LUMLOGA_PATH).parent_path().string() + "/" + program + " %f\n"),
            std::string::npos);

        std::string misspelt = text;
        misspelt.replace(misspelt.find("Restart=on-failure"), 7, "Restrat");
        EXPECT_NE(verify(program, misspelt).find("Unknown key"), std::string::npos) << program;
    }
}

// With a user manager the job editor enables and starts the scheduler's service, once, and tells
// the user about linger the first time; a service that is enabled and running is left alone; when
// systemctl fails the autostart entry does the work as before.
TEST(UserServices, AttendantRunsAsAUserServiceWhereAManagerRuns) {
    TempDir dir;
    EnsureAttendantOptions opt;
    opt.AutostartDir = dir.file("autostart");
    opt.RuntimeDir = dir.file("runtime");
    ListenAsUserManager(opt.RuntimeDir);
    const std::string bin = dir.file("bin");
    fs::create_directories(bin);
    test::WriteFileText(bin + "/lumloga", "#!/bin/sh\n");
    fs::permissions(bin + "/lumloga", fs::perms::owner_all);
    opt.SearchPath = bin;
    std::vector<std::string> starts;
    opt.StartDetached = [&](const std::string& program, const std::vector<std::string>& args) {
        starts.push_back(program + " " + args.at(0));
        return true;
    };
    FakeSystemctl systemctl;
    opt.Services.Systemctl = systemctl.Runner();
    opt.Services.User = "op";
    opt.Services.LingerDir = dir.file("linger");
    const std::string net = "/data/Net 1/lumlog.net";
    const std::string unit = "lumloga@data-Net\\x201-lumlog.net.service";

    // First time: not enabled -> enable --now; one message naming the unit and linger.
    systemctl.answers["is-enabled"] = 1;
    auto msgs = EnsureAttendantRunning("Net 1", net, "lumloga", opt);
    EXPECT_EQ(systemctl.calls,
              (std::vector<std::string>{"is-enabled --quiet " + unit, "enable --now " + unit}));
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_NE(msgs[0].find(unit), std::string::npos) << msgs[0];
    EXPECT_NE(msgs[0].find("run \"loginctl enable-linger op\" once."), std::string::npos) << msgs[0];
    EXPECT_FALSE(fs::exists(opt.AutostartDir));
    EXPECT_TRUE(starts.empty());

    // Enabled and running (the scheduler holds its lock): asked, nothing done, nothing said.
    systemctl.calls.clear();
    systemctl.answers["is-enabled"] = 0;
    {
        KFileLock scheduler;
        ASSERT_TRUE(scheduler.TryAcquire(AttendantLockPath("Net 1", opt.RuntimeDir)));
        EXPECT_TRUE(EnsureAttendantRunning("Net 1", net, "lumloga", opt).empty());
        EXPECT_EQ(systemctl.calls, (std::vector<std::string>{"is-enabled --quiet " + unit}));
    }

    // Enabled but not running (stopped by hand): started again, told as the autostart check tells it.
    systemctl.calls.clear();
    msgs = EnsureAttendantRunning("Net 1", net, "lumloga", opt);
    EXPECT_EQ(msgs, (std::vector<std::string>{kAttendantStartedMessage}));
    EXPECT_EQ(systemctl.calls,
              (std::vector<std::string>{"is-enabled --quiet " + unit, "enable --now " + unit}));

    // systemctl fails (the unit is not installed): the autostart entry and a detached start.
    systemctl.answers["is-enabled"] = 1;
    systemctl.answers["enable"] = 5;
    msgs = EnsureAttendantRunning("Net 1", net, "lumloga", opt);
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[0], "The systemd user service " + unit +
                           " could not be enabled; an autostart entry starts the LUMLOG Attendant instead.");
    EXPECT_EQ(msgs[1], kAutostartCreatedMessage);
    EXPECT_EQ(msgs[2], kAttendantStartedMessage);
    EXPECT_TRUE(fs::exists(opt.AutostartDir + "/Net 1 Attendant.desktop"));
    EXPECT_EQ(starts, (std::vector<std::string>{bin + "/lumloga " + net}));
    // The next time the entry is there: the failure is not told again.
    msgs = EnsureAttendantRunning("Net 1", net, "lumloga", opt);
    EXPECT_EQ(msgs, (std::vector<std::string>{kAttendantStartedMessage}));

    // No manager's socket in the runtime folder: systemctl is never asked.
    systemctl.calls.clear();
    fs::remove(opt.RuntimeDir + "/systemd/private");
    EnsureAttendantRunning("Net 1", net, "lumloga", opt);
    EXPECT_TRUE(systemctl.calls.empty());
}

TEST(UserServices, LingerSentenceFollowsTheUsersLinger) {
    TempDir dir;
    EXPECT_FALSE(LingerEnabled("op", dir.path().string()));
    EXPECT_FALSE(LingerEnabled("", dir.path().string()));
    test::WriteFileText(dir.file("op"), "");
    EXPECT_TRUE(LingerEnabled("op", dir.path().string()));
    EXPECT_EQ(LingerSentence(true, "op"),
              "Your services start when this computer starts, without anyone logging in.");
    EXPECT_EQ(LingerSentence(false, "op"),
              "It starts when you log in; to have it start when this computer starts, without anyone logging "
              "in, run \"loginctl enable-linger op\" once.");
}

// The web-server check with a user manager: one service serves every entry of this computer; it is
// enabled and started when an entry of this computer is not served, restarted when it runs already
// (so that it reads a new entry), and left alone when every entry is served.
TEST(UserServices, WebServerRunsAsAUserServiceWhereAManagerRuns) {
    TempDir dir;
    const std::string netDir = dir.file("Front Range");
    KNetwork net;
    net.New(netDir);
    net.Open(netDir + "/lumlog.net");
    const std::string host = CurrentHost().HostName();
    WebServerStartupOptions opt;
    opt.Program = "/usr/bin/lumlogw";
    opt.AutostartDir = dir.file("autostart");
    opt.RuntimeDir = dir.file("runtime");
    opt.HostName = host;
    std::vector<std::string> detached; // starts outside the service manager
    opt.StartDetached = [&](const std::string& program, const std::vector<std::string>& args) {
        detached.push_back(program + " " + args.at(1));
        return true;
    };
    ListenAsUserManager(opt.RuntimeDir);
    FakeSystemctl systemctl;
    opt.Services.Systemctl = systemctl.Runner();
    opt.Services.User = "op";
    opt.Services.LingerDir = dir.file("linger");
    fs::create_directories(dir.file("linger"));
    test::WriteFileText(dir.file("linger/op"), "");
    const std::string unit = UserUnitName("lumlogw", net.FullPath());

    // Only an entry of another computer: nothing to serve here, nothing asked.
    KWeb* other = net.Webs->Add("Elsewhere");
    other->HostName = "another-host";
    other->Update();
    EXPECT_TRUE(EnsureWebServersRunning(net, opt).empty());
    EXPECT_TRUE(systemctl.calls.empty());

    net.Webs->Add("Roof Web")->Update();
    systemctl.answers["is-enabled"] = 1;
    systemctl.answers["is-active"] = 3;
    auto msgs = EnsureWebServersRunning(net, opt);
    EXPECT_EQ(systemctl.calls,
              (std::vector<std::string>{"is-enabled --quiet " + unit, "is-active --quiet " + unit,
                                        "enable --now " + unit}));
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_NE(
        msgs[0].find("The LUMLOG Web Server of this network now runs as the systemd user service " + unit),
        std::string::npos)
        << msgs[0];
    EXPECT_NE(msgs[0].find(LingerSentence(true, "op")), std::string::npos) << msgs[0];
    EXPECT_FALSE(fs::exists(opt.AutostartDir));

    // Enabled and active, the entry not served (a new entry): restarted, the entry named.
    systemctl.calls.clear();
    systemctl.answers["is-enabled"] = 0;
    systemctl.answers["is-active"] = 0;
    msgs = EnsureWebServersRunning(net, opt);
    EXPECT_EQ(systemctl.calls, (std::vector<std::string>{"is-enabled --quiet " + unit,
                                                         "is-active --quiet " + unit, "restart " + unit}));
    EXPECT_EQ(msgs, (std::vector<std::string>{WebServerStartedMessage("Roof Web")}));

    // Every entry of this computer served: asked, nothing done.
    systemctl.calls.clear();
    KFileLock server;
    ASSERT_TRUE(server.TryAcquire(WebServerLockPath(net.DisplayName(), "Roof Web", opt.RuntimeDir)));
    EXPECT_TRUE(EnsureWebServersRunning(net, opt).empty());
    EXPECT_EQ(systemctl.calls, (std::vector<std::string>{"is-enabled --quiet " + unit}));
    EXPECT_TRUE(detached.empty());

    // systemctl fails: the autostart entry and a detached start, as without a manager.
    server.Release();
    systemctl.answers["is-enabled"] = 1;
    systemctl.answers["is-active"] = 3;
    systemctl.answers["enable"] = 1;
    msgs = EnsureWebServersRunning(net, opt);
    EXPECT_EQ(msgs,
              (std::vector<std::string>{"The systemd user service " + unit +
                                            " could not be enabled; an autostart entry starts the LUMLOG "
                                            "Web Server instead.",
                                        kWebAutostartCreatedMessage, WebServerStartedMessage("Roof Web")}));
    EXPECT_EQ(detached, (std::vector<std::string>{"/usr/bin/lumlogw Roof Web"}));
}
