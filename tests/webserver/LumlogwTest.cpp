// lumlogw as a program on a generated network on loopback, fetched with curl: which entries it
// serves, its single-instance lock, the HTTP refusals and limits, and a clean stop on SIGTERM.
#include "model/WebServerLock.h"
#include "support/TestSupport.h"
#include "webserver/WebServerSupport.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace lumlog;
using namespace lumlog::test;

namespace {

// A network "Range" with four web entries: Main (this computer, loopback, a free port), Side (this
// computer, every interface, another free port), Off (disabled) and Elsewhere (another computer's).
struct WebNetwork {
    WebNetwork() {
        dir = tmp.path().string() + "/Range";
        file = dir + "/lumlog.net";
        runtime = tmp.path().string() + "/runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        port = FreePort();
        sidePort = FreePort();
        const std::string n = ShellQuote(file);
        for (const std::string& step :
             {"net new " + ShellQuote(dir), "net add site " + n + " Boulder",
              "net add logger " + n + " Boulder/Roof", "net add profile " + n + " Boulder/Roof/Summer",
              "net add web " + n + " Main Address=127.0.0.1 Port=" + std::to_string(port),
              "net add web " + n + " Side Port=" + std::to_string(sidePort),
              "net add web " + n + " Off Enabled=0 Address=127.0.0.1 Port=" + std::to_string(FreePort()),
              "net add web " + n + " Elsewhere HostName=station-far-away Address=127.0.0.1 Port=" +
                  std::to_string(FreePort())}) {
            CommandResult r = RunLumlog(step);
            EXPECT_EQ(r.status, 0) << step << "\n" << r.output;
        }
    }
    // lumlogw with these arguments run to its end, with the network's runtime directory.
    CommandResult Run(const std::string& args) const {
        return RunCommand("XDG_RUNTIME_DIR=" + ShellQuote(runtime) + " " LUMLOGW_PATH " " + args);
    }
    TempDir tmp;
    std::string dir, file, runtime;
    uint16_t port = 0, sidePort = 0;
};

// lumlogw started in the background; its standard error goes to a file.
class Server {
  public:
    Server(const WebNetwork& net, std::vector<std::string> args)
        : log_(net.tmp.path().string() + "/lumlogw.log") {
        std::vector<std::string> argv = {LUMLOGW_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0)
                env.push_back(*e);
        env.push_back("XDG_RUNTIME_DIR=" + net.runtime);
        std::vector<char*> cenv;
        for (auto& e : env)
            cenv.push_back(e.data());
        cenv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        EXPECT_EQ(posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, cargv.data(), cenv.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Server() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Waits until the log holds `text` (or the program has ended, or two minutes have passed).
    bool WaitForLog(const std::string& text) {
        for (int i = 0; i < 1200; ++i) {
            if (Log().find(text) != std::string::npos)
                return true;
            if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
                pid_ = -1;
                return Log().find(text) != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // Sends the signal and returns the exit status.
    int Stop(int signal) {
        if (pid_ <= 0) // it has ended already
            return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
        ::kill(pid_, signal);
        ::waitpid(pid_, &status_, 0);
        pid_ = -1;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    std::string Log() const { return ReadFileText(log_); }

  private:
    std::string log_;
    pid_t pid_ = -1;
    int status_ = 0;
};

} // namespace

// Entries that are not served here: each message names the entry and the computer.
TEST(Lumlogw, EntriesNotServedOnThisComputer) {
    WebNetwork net;
    CommandResult off = net.Run(ShellQuote(net.file) + " Off");
    EXPECT_EQ(off.status, 3) << off.output;
    EXPECT_NE(off.output.find("The web entry 'Off' of network Range is disabled; it is not served on "),
              std::string::npos)
        << off.output;
    CommandResult elsewhere = net.Run(ShellQuote(net.file) + " Elsewhere");
    EXPECT_EQ(elsewhere.status, 3) << elsewhere.output;
    EXPECT_NE(elsewhere.output.find("'Elsewhere' of network Range names the computer 'station-far-away'"),
              std::string::npos)
        << elsewhere.output;
    CommandResult missing = net.Run(ShellQuote(net.file) + " Nowhere");
    EXPECT_EQ(missing.status, 1) << missing.output;
    EXPECT_NE(missing.output.find("no web entry 'Nowhere'"), std::string::npos) << missing.output;
    CommandResult noNetwork = net.Run(ShellQuote(net.tmp.file("none.net")));
    EXPECT_EQ(noNetwork.status, 1) << noNetwork.output;
    // Pretending to be another computer: no entry of the network names it.
    CommandResult other = net.Run("--host other-station " + ShellQuote(net.file));
    EXPECT_EQ(other.status, 3) << other.output;
    EXPECT_NE(other.output.find("No enabled web entry of network Range names this computer (other-station)"),
              std::string::npos)
        << other.output;
    EXPECT_EQ(net.Run("").status, 2);
    EXPECT_EQ(net.Run("--idle-timeout 0 " + ShellQuote(net.file)).status, 2);
    CommandResult help = net.Run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("Exit codes:"), std::string::npos);
}

// The start-up form serves this computer's enabled entries; a second start finds them running; HTTP
// refusals and limits hold on the real program; SIGTERM stops it and frees the locks.
TEST(Lumlogw, ServesTheEntriesOfThisComputerOnce) {
    WebNetwork net;
    Server server(net, {net.file, "--idle-timeout", "1"});
    ASSERT_TRUE(server.WaitForLog("serves on 127.0.0.1 port " + std::to_string(net.port))) << server.Log();
    ASSERT_TRUE(server.WaitForLog("serves on every interface port " + std::to_string(net.sidePort)))
        << server.Log();
    EXPECT_NE(Curl(net.sidePort, "/").Status, 0); // every interface holds the loopback one
    EXPECT_TRUE(WebServerRunning("Range", "Side", net.runtime));
    const std::string log = server.Log();
    EXPECT_NE(log.find("The LUMLOG Web Server 'Main' of network Range"), std::string::npos) << log;
    EXPECT_NE(log.find("The web entry 'Off' of network Range is disabled"), std::string::npos) << log;
    EXPECT_EQ(log.find("Elsewhere"), std::string::npos) << log;
    EXPECT_TRUE(WebServerRunning("Range", "Main", net.runtime));
    EXPECT_FALSE(WebServerRunning("Range", "Off", net.runtime));

    // The second start, of the entry or of the whole network, says that it runs and exits 0.
    for (const std::string& args : {ShellQuote(net.file) + " Main", ShellQuote(net.file)}) {
        CommandResult again = net.Run(args);
        EXPECT_EQ(again.status, 0) << args << "\n" << again.output;
        EXPECT_NE(again.output.find(
                      "The LUMLOG Web Server 'Main' of network Range is already running on this computer."),
                  std::string::npos)
            << again.output;
    }
    CommandResult all = net.Run(ShellQuote(net.file));
    EXPECT_NE(all.output.find("'Side' of network Range is already running"), std::string::npos) << all.output;

    // GET and HEAD reach the site (whatever it answers), everything else is refused.
    HttpAnswer get = Curl(net.port, "/");
    EXPECT_NE(get.Status, 0);
    EXPECT_NE(get.Status, 405);
    HttpAnswer head = Curl(net.port, "/", "-I");
    EXPECT_EQ(head.Status, get.Status);
    HttpAnswer post = Curl(net.port, "/", "-X POST -d a=b");
    EXPECT_EQ(post.Status, 405);
    EXPECT_EQ(post.Header("allow"), "GET, HEAD");
    EXPECT_EQ(Curl(net.port, "/" + std::string(5000, 'x')).Status, 414);
    const std::string bigHeader = RawExchange(
        net.port, "GET / HTTP/1.1\r\nHost: x\r\nCookie: " + std::string(100 * 1024, 'c') + "\r\n\r\n");
    EXPECT_EQ(bigHeader.rfind("HTTP/1.1 431", 0), 0u) << bigHeader.substr(0, 200);
    EXPECT_TRUE(ClosedWhenIdle(net.port, "GET / HTTP/1.1\r\nHo"));

    EXPECT_EQ(server.Stop(SIGTERM), 0);
    EXPECT_NE(server.Log().find("The LUMLOG Web Server 'Main' of network Range stopped"), std::string::npos)
        << server.Log();
    EXPECT_NE(server.Log().find("The LUMLOG Web Server 'Side' of network Range stopped"), std::string::npos)
        << server.Log();
    EXPECT_FALSE(WebServerRunning("Range", "Main", net.runtime));
    EXPECT_FALSE(WebServerRunning("Range", "Side", net.runtime));
    EXPECT_EQ(Curl(net.port, "/").Status, 0); // nothing listens any more
}

// A port that another program holds: the failure names the address and the reason, exit 1, and
// the lock is not kept.
TEST(Lumlogw, PortInUse) {
    WebNetwork net;
    Server first(net, {net.file, "Main"});
    ASSERT_TRUE(first.WaitForLog("serves on")) << first.Log();
    // A second network on the same port.
    WebNetwork other;
    RunLumlog("net set " + ShellQuote(other.file) + " web:Main Port=" + std::to_string(net.port));
    Server second(other, {other.file, "Main"});
    EXPECT_TRUE(second.WaitForLog("cannot listen on 127.0.0.1 port " + std::to_string(net.port)))
        << second.Log();
    EXPECT_EQ(second.Stop(0), 1) << second.Log();
    EXPECT_FALSE(WebServerRunning("Range", "Main", other.runtime));
    EXPECT_EQ(first.Stop(SIGINT), 0);
}

// A published data file downloaded through the site as it is on disk: whole, a byte range, HEAD and
// a 304 for a current copy; the same name in a profile the entry does not publish is not found.
// (Needs the site's pages: with the bare skeleton, which answers 404 to everything, it is skipped.)
TEST(Lumlogw, PublishedFileThroughTheSite) {
    WebNetwork net;
    const std::string n = ShellQuote(net.file);
    ASSERT_EQ(RunLumlog("net add profile " + n + " Boulder/Roof/Published 'Servers={Main}'").status, 0);
    const std::string published = net.dir + "/Boulder/Roof/Published/day.xmd";
    ASSERT_EQ(RunLumlog("synth --out " + ShellQuote(published) + " --days 1").status, 0);
    std::filesystem::copy_file(published, net.dir + "/Boulder/Roof/Summer/day.xmd");
    const std::string bytes = ReadFileText(published);
    Server server(net, {net.file, "Main"});
    ASSERT_TRUE(server.WaitForLog("serves on")) << server.Log();
    if (Curl(net.port, "/").Status == 404)
        GTEST_SKIP() << "the site answers no pages";

    const std::string url = "/p/Boulder/Roof/Published/files/day.xmd";
    HttpAnswer whole = Curl(net.port, url);
    ASSERT_EQ(whole.Status, 200);
    EXPECT_EQ(whole.Body, bytes);
    EXPECT_EQ(whole.Header("content-length"), std::to_string(bytes.size()));
    EXPECT_EQ(whole.Header("accept-ranges"), "bytes");
    HttpAnswer part = Curl(net.port, url, "-H 'Range: bytes=100-199'");
    EXPECT_EQ(part.Status, 206);
    EXPECT_EQ(part.Body, bytes.substr(100, 100));
    HttpAnswer head = Curl(net.port, url, "-I");
    EXPECT_EQ(head.Header("content-length"), std::to_string(bytes.size()));
    EXPECT_EQ(Curl(net.port, url, "-H " + ShellQuote("If-None-Match: " + whole.Header("etag"))).Status, 304);
    EXPECT_EQ(
        Curl(net.port, url, "-H " + ShellQuote("If-Modified-Since: " + whole.Header("last-modified"))).Status,
        304);
    EXPECT_EQ(Curl(net.port, "/p/Boulder/Roof/Summer/files/day.xmd").Status, 404);
    EXPECT_EQ(server.Stop(SIGTERM), 0);
}
