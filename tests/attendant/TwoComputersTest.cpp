// Two computers on one network folder, played by two sets of processes in their own UTS namespaces
// (each with its own host name, runtime folder and scheduler): each runs only the jobs of its own
// attendant list, once; the command line writes from both at once; writers killed with SIGKILL on
// one side never make the other side's writes fail (a lock of a dead process goes with it, so no
// write waits longer than the lock wait) and lose nothing that was written.
#include "attendant/Schedule.h"
#include "model/IniFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumlog;
using lumlog::test::TempDir;
namespace fs = std::filesystem;

namespace {

std::string Q(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// "unshare -u" as root, else inside a user namespace of its own ("unshare -ru"); empty when
// neither may make a UTS namespace here.
std::string UnshareCommand() {
    for (const char* cmd : {"unshare -u", "unshare -ru"})
        if (std::system((std::string(cmd) + " sh -c 'hostname ns-probe' >/dev/null 2>&1").c_str()) == 0)
            return cmd;
    return {};
}

// Runs `script` as a computer named `host` (sh in a new UTS namespace, in a process group of its
// own); its standard output comes through the returned pipe.
struct Computer {
    pid_t pid = -1;
    int out = -1;
    Computer(const std::string& unshare, const std::string& host, const std::string& script) {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
            const std::string cmd = unshare + " sh -c " + Q("hostname " + host + " && " + script);
            ::execl("/bin/sh", "sh", "-c", cmd.c_str(), nullptr);
            ::_exit(127);
        }
        ::setpgid(pid, pid);
        ::close(fds[1]);
        out = fds[0];
    }
    // Reads until `lines` more lines have come (or the output ends); the lines read.
    int ReadLines(int lines) {
        int seen = 0;
        char c;
        while (seen < lines && ::read(out, &c, 1) == 1)
            seen += c == '\n';
        return seen;
    }
    int Wait() {
        char buf[256];
        while (::read(out, buf, sizeof buf) > 0) {
        }
        ::close(out);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void KillAll() { ::kill(-pid, SIGKILL); }
};

std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty())
            lines.insert(l);
    return lines;
}

} // namespace

TEST(TwoComputers, EachRunsItsOwnJobsAndKilledWritersBlockNobody) {
    const std::string unshare = UnshareCommand();
    if (unshare.empty())
        GTEST_SKIP() << "this system lets no process make a UTS namespace (unshare -u, unshare -ru)";
    TempDir dir;
    const std::string net = dir.file("Shared Net");
    const std::string netFile = net + "/lumlog.net";
    const std::string lumlog = fs::path(LUMLOGA_PATH).parent_path().string() + "/lumlog";
    fs::create_directories(net);
    test::WriteFileText(netFile, "[LUMLOGNET]\r\n");
    // Three due jobs of each computer, each in a logger of its own.
    const double due = DateTimeFromTime(std::time(nullptr)) - 0.01;
    for (const std::string host : {"hut-a", "hut-b"}) {
        std::string list;
        for (int i = 1; i <= 3; ++i) {
            const std::string logger = "L" + host.substr(4) + std::to_string(i);
            fs::create_directories(net + "/S/" + logger);
            test::WriteFileText(net + "/S/" + logger + "/jobs.ini",
                                "[job]\r\nEnabled=1\r\nNextRun=" + ini::FormatFloat(due) +
                                    "\r\nJobFreq=2\r\nRepeatInterval=1\r\nTargetHost=" + host + "\r\n");
            list += "S\\" + logger + "\\job\r\n";
        }
        test::WriteFileText(net + "/attendant" + host + ".txt", list);
        fs::create_directories(dir.file("run-" + host));
        fs::permissions(dir.file("run-" + host), fs::perms::owner_all);
    }
    // The job program: which computer ran which job.
    const std::string job = dir.file("lumlogm");
    test::WriteFileText(job, "#!/bin/sh\necho \"$(hostname) $3\" >> " + Q(dir.file("runs")) + "\n");
    ::chmod(job.c_str(), 0755);

    // Each computer: its scheduler (one pass) beside 40 phone-book entries written from the command
    // line into the network's one phone book, every failure noted.
    auto side = [&](const std::string& host) {
        return "XDG_RUNTIME_DIR=" + Q(dir.file("run-" + host)) + " " + Q(LUMLOGA_PATH) +
               " --once --lumlogm " + Q(job) + " " + Q(netFile) + " 2>" +
               Q(dir.file("lumloga-" + host + ".log")) + " & " + "i=0; while [ $i -lt 40 ]; do i=$((i+1)); " +
               Q(lumlog) + " net add phone " + Q(netFile) + " " + host + "-$i >/dev/null 2>>" +
               Q(dir.file("failed-" + host)) + " || echo " + host + "-$i >> " +
               Q(dir.file("failed-" + host)) + "; done; wait";
    };
    Computer b(unshare, "hut-b", side("hut-b"));
    Computer a(unshare, "hut-a", side("hut-a"));
    // Meanwhile hut-a's writers are killed (SIGKILL) again and again, wherever they are: inside the
    // phone book's lock or not.
    for (int round = 0; round < 5; ++round) {
        Computer killed(unshare, "hut-a",
                        "i=0; while :; do i=$((i+1)); " + Q(lumlog) + " net add phone " + Q(netFile) +
                            " hut-a-k" + std::to_string(round) + "-$i >/dev/null 2>&1 && echo hut-a-k" +
                            std::to_string(round) + "-$i >> " + Q(dir.file("written-killed")) +
                            "; echo; done");
        killed.ReadLines(3 + round);
        killed.KillAll();
        killed.Wait();
    }
    EXPECT_EQ(a.Wait(), 0);
    EXPECT_EQ(b.Wait(), 0);

    // No write of either side failed: none waited out the lock wait.
    for (const std::string host : {"hut-a", "hut-b"})
        EXPECT_EQ(test::ReadFileText(dir.file("failed-" + host)), "") << host;
    // Nothing written is lost: every entry of both sides and every entry a killed writer finished.
    const std::string shown = [&] {
        std::string out;
        FILE* p = ::popen((Q(lumlog) + " net show " + Q(netFile)).c_str(), "r");
        char buf[4096];
        for (size_t n; p && (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        if (p)
            ::pclose(p);
        return out;
    }();
    std::set<std::string> wanted = Lines(test::ReadFileText(dir.file("written-killed")));
    EXPECT_FALSE(wanted.empty()) << "no killed writer finished a write before it was killed";
    for (const std::string host : {"hut-a", "hut-b"})
        for (int i = 1; i <= 40; ++i)
            wanted.insert(host + "-" + std::to_string(i));
    for (const auto& name : wanted)
        EXPECT_NE(shown.find("\n    " + name + " "), std::string::npos) << name;

    // Each computer ran each of its own jobs once, and none of the other's.
    const std::string runs = test::ReadFileText(dir.file("runs"));
    EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 6) << runs;
    EXPECT_EQ(Lines(runs),
              (std::set<std::string>{"hut-a S\\La1\\job", "hut-a S\\La2\\job", "hut-a S\\La3\\job",
                                     "hut-b S\\Lb1\\job", "hut-b S\\Lb2\\job", "hut-b S\\Lb3\\job"}));
    for (const std::string host : {"hut-a", "hut-b"}) {
        const std::string log = test::ReadFileText(dir.file("lumloga-" + host + ".log"));
        EXPECT_NE(log.find("on computer " + host + "; attendant list " + net + "/attendant" + host + ".txt"),
                  std::string::npos)
            << log;
    }
}
