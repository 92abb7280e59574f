// Outputs are written under hidden temporary names beside the target. A run stopped by a signal
// while it writes removes its temporary file; one killed outright leaves it, and the next run into
// that folder removes it once its writer no longer exists.
#include "support/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumlog::test;
namespace fs = std::filesystem;

namespace {

const std::string kLumlog = std::string(LUMLOG_BINARY_DIR) + "/tools/lumlog";

bool IsTemporary(const std::string& name) {
    return name.size() > 5 && name.front() == '.' && name.substr(name.size() - 4) == ".tmp";
}

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Temporaries(const fs::path& dir) {
    std::vector<std::string> names = Names(dir);
    names.erase(
        std::remove_if(names.begin(), names.end(), [](const std::string& n) { return !IsTemporary(n); }),
        names.end());
    return names;
}

// Starts lumlog with these arguments, its output and errors to a file, at the lowest priority (so
// that the test is never slower to react than the program is to write). fileLimit > 0: the largest
// file it may write, in bytes, with the signal of that limit at its default action.
pid_t Start(const std::vector<std::string>& args, const std::string& log, rlim_t fileLimit = 0) {
    std::vector<std::string> argv{kLumlog};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
        FILE* f = std::fopen(log.c_str(), "w");
        if (f) {
            ::dup2(::fileno(f), 1);
            ::dup2(::fileno(f), 2);
        }
        if (::nice(19) == -1) {
        }
        if (fileLimit > 0) {
            const rlimit limit{fileLimit, fileLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        for (int s : {SIGINT, SIGTERM, SIGXFSZ, SIGPIPE, SIGHUP})
            std::signal(s, SIG_DFL);
        std::vector<char*> raw;
        for (std::string& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    return pid;
}

// Waits for the first write into a temporary file of the watched folder (inotify descriptor fd,
// watching IN_MODIFY) and returns its name.
std::string WaitForTemporary(int fd) {
    alignas(inotify_event) char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 120000) <= 0)
            return {};
        const ssize_t n = ::read(fd, buf, sizeof buf);
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            if (e->len > 0 && IsTemporary(e->name))
                return e->name;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

// One file of 200 days of 1-minute records of seven filter channels: its table takes a while to
// write (about 40 MB).
struct BigFile {
    TempDir dir;
    std::string xmd = dir.file("big.xmd"), out = dir.file("out");
    BigFile() {
        CommandResult r = RunLumlog("synth --out " + xmd + " --days 200 --record 60 --channels 7 --aux 2");
        EXPECT_EQ(r.status, 0) << r.output;
        fs::create_directories(out);
    }
};

} // namespace

// SIGINT and SIGTERM in the middle of writing a table: the program ends by that signal (its exit
// status tells it) and neither the output nor its temporary file is left.
TEST(InterruptedCli, SignalDuringAWriteRemovesTheTemporaryFile) {
    BigFile big;
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, big.out.c_str(), IN_MODIFY), 0);
        const pid_t pid =
            Start({"unpack", "-q", big.xmd, "--ascii", big.out + "/one.txt"}, big.dir.file("log"));
        const std::string temp = WaitForTemporary(watch);
        ::kill(pid, SIGSTOP);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
        ::close(watch);
        ASSERT_FALSE(temp.empty()) << ReadFileText(big.dir.file("log"));
        // Still writing when stopped: otherwise the table was too small for the test.
        ASSERT_TRUE(fs::exists(big.out + "/" + temp)) << "the write ended before the signal";
        ::kill(pid, signal);
        ::kill(pid, SIGCONT);
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(Names(big.out), std::vector<std::string>{});
    }
}

// The file-size limit stops the program by its signal when a write goes beyond it: the temporary
// file goes too.
TEST(InterruptedCli, FileSizeLimitSignalRemovesTheTemporaryFile) {
    TempDir dir;
    const std::string xmd = dir.file("s.xmd");
    ASSERT_EQ(RunLumlog("synth --out " + xmd + " --days 2 --record 300 --channels 3 --aux 2").status, 0);
    fs::create_directories(dir.file("out"));
    const pid_t pid =
        Start({"unpack", "-q", xmd, "--ascii", dir.file("out/one.txt")}, dir.file("log"), 16384);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ)
        << status << ReadFileText(dir.file("log"));
    EXPECT_EQ(Names(dir.file("out")), std::vector<std::string>{});
}

// A run over several files killed outright (SIGKILL of the program): the files' own processes are
// stopped with it and remove what they were writing.
TEST(InterruptedCli, KilledBatchLeavesNoTemporaryFiles) {
    BigFile big;
    fs::copy_file(big.xmd, big.dir.file("big2.xmd"));
    // The files' processes become this test's children when their parent is gone, so that their
    // end can be waited for.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, big.out.c_str(), IN_MODIFY), 0);
    const pid_t pid =
        Start({"unpack", "-q", "-j", "2", big.xmd, big.dir.file("big2.xmd"), "--ascii", big.out},
              big.dir.file("log"));
    const std::string temp = WaitForTemporary(watch);
    ::close(watch);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(-1, &status, 0) > 0) {
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_FALSE(temp.empty());
    EXPECT_EQ(Temporaries(big.out), std::vector<std::string>{});
}

// The next run into a folder removes the temporary files of writers that no longer exist: only
// regular files named exactly as temporary files are, only when no process has that ID, and only
// when nobody has written to them for ten minutes (the writer may be another machine's).
TEST(InterruptedCli, NextRunRemovesTheTemporariesOfEndedWriters) {
    TempDir dir;
    const std::string xmd = dir.file("s.xmd"), out = dir.file("out");
    ASSERT_EQ(RunLumlog("synth --out " + xmd + " --days 1 --record 300 --channels 3").status, 0);
    fs::create_directories(out);
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string dead = std::to_string(ended), alive = std::to_string(::getpid());
    const struct {
        std::string name;
        bool removed;
    } cases[] = {
        {".one.txt." + dead + "-0.tmp", true},
        {".day 2.txt." + dead + "-17.tmp", true},
        {".one.txt." + alive + "-0.tmp", false},  // its writer is still running
        {".fresh.txt." + dead + "-0.tmp", false}, // written to a minute ago
        {".one.txt." + dead + "-0.tmp.keep", false},
        {"one.txt." + dead + "-0.tmp", false},   // not hidden
        {".one.txt." + dead + "-x.tmp", false},  // no counter
        {".one.txt.0" + dead + "-0.tmp", false}, // no process ID of ours starts with 0
        {"." + dead + "-0.tmp", false},          // no output name
    };
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& c : cases) {
        WriteFileText(out + "/" + c.name, "partial");
        fs::last_write_time(out + "/" + c.name, hourAgo);
    }
    fs::last_write_time(out + "/.fresh.txt." + dead + "-0.tmp",
                        fs::file_time_type::clock::now() - std::chrono::minutes(1));
    // A folder and a link of the same form are not touched, nor is the file the link names.
    fs::create_directory(out + "/.dir.txt." + dead + "-0.tmp");
    WriteFileText(dir.file("target"), "kept");
    fs::create_symlink(dir.file("target"), out + "/.link.txt." + dead + "-0.tmp");
    fs::last_write_time(out + "/.dir.txt." + dead + "-0.tmp", hourAgo);
    const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(
        ::utimensat(AT_FDCWD, (out + "/.link.txt." + dead + "-0.tmp").c_str(), old, AT_SYMLINK_NOFOLLOW), 0);

    CommandResult r = RunLumlog("unpack -q " + xmd + " --ascii " + out + "/one.txt");
    ASSERT_EQ(r.status, 0) << r.output;
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(out + "/" + c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(out + "/.dir.txt." + dead + "-0.tmp"));
    EXPECT_TRUE(fs::is_symlink(out + "/.link.txt." + dead + "-0.tmp"));
    EXPECT_EQ(ReadFileText(dir.file("target")), "kept");
    EXPECT_TRUE(fs::exists(out + "/one.txt"));
}
