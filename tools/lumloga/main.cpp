// lumloga: the LUMLOG Attendant scheduler. One instance per network and computer starts the due
// jobs of the computer's attendant list with "lumlogm -job NETFILE site\logger\job".
#include "attendant/NetworkJobStore.h"
#include "attendant/Schedule.h"
#include "attendant/Scheduler.h"
#include "base/FileLock.h"
#include "base/SharedFolder.h"
#include "model/HostInfo.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

using namespace lumlog;

namespace {

// The signal handler sets this flag and the main loop reads it. It is atomic so a write from the
// handler is seen by the loop.
std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop = true; }

const char* kUsage =
    "usage: lumloga [--host NAME] [--lumlogm PATH] [--poll SECONDS] [--log FILE] [--once] NETWORK-FILE\n"
    "\n"
    "Starts the due Attendant jobs of this computer's attendant list of the network with\n"
    "\"lumlogm -job NETWORK-FILE site\\logger\\job\", advances each job's NextRun by its repeat\n"
    "interval (skipping runs missed while the scheduler was not running) and sets its LastRun.\n"
    "\n"
    "  --host NAME      computer name of the attendant list (default: this computer's name)\n"
    "  --lumlogm PATH   the program that runs a job (default: lumlogm next to lumloga, else on PATH)\n"
    "  --poll SECONDS   longest time between two readings of the list (default 30)\n"
    "  --log FILE       also append the log lines to FILE\n"
    "  --once           one pass: start the due jobs, wait until they have ended, exit\n"
    "\n"
    "Exit codes: 0 stopped by SIGTERM, SIGINT or SIGHUP, or already running; 1 the network file or the\n"
    "lock cannot be used; 2 wrong arguments; 4 the computer name cannot name an attendant list (none,\n"
    "or another computer of the network uses it).\n";

// Reads /proc/self/exe. If that fails, it returns ".", so the lumlogm beside lumloga is looked for
// in the working folder.
std::string ProgramDirectory() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

// Writes each line with the current date and time to standard error. When a log file is open, it
// also appends the line there with a CRLF ending and flushes it, so the file is complete even if
// the process is killed.
class Logger {
  public:
    explicit Logger(const std::string& file) {
        if (!file.empty())
            out_.open(file, std::ios::app | std::ios::binary);
    }
    // True when no log file was asked for, or when the one asked for opened.
    bool Ok(const std::string& file) const { return file.empty() || out_.is_open(); }
    void operator()(const std::string& text) {
        std::string line = DateTimeText(DateTimeFromTime(std::time(nullptr))) + " " + text;
        std::cerr << line << std::endl;
        if (out_.is_open())
            out_ << line << "\r\n" << std::flush;
    }

  private:
    std::ofstream out_;
};

} // namespace

int main(int argc, char** argv) {
    std::string host, lumlogm, logFile, networkFile;
    int poll = 30;
    bool once = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument as the option's value. If none is left, it prints the usage and
        // exits with code 2.
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "lumloga: " << name << " needs a value\n" << kUsage;
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--host")
            host = value("--host");
        else if (a == "--lumlogm")
            lumlogm = value("--lumlogm");
        else if (a == "--log")
            logFile = value("--log");
        else if (a == "--poll") {
            std::string v = value("--poll");
            char* end = nullptr;
            long p = std::strtol(v.c_str(), &end, 10);
            // Rejects an empty value, trailing characters (*end is set for "30s") and anything
            // outside 1 to 3600. For example, "0" fails the range check and "45" gives poll = 45.
            if (v.empty() || *end || p < 1 || p > 3600) {
                std::cerr << "lumloga: --poll takes 1 to 3600 seconds\n";
                return 2;
            }
            poll = static_cast<int>(p);
        } else if (a == "--once")
            once = true;
        else if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::cerr << "lumloga: unknown option " << a << "\n" << kUsage;
            return 2;
        } else if (networkFile.empty())
            networkFile = a;
        else {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (networkFile.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    std::error_code ec;
    std::filesystem::path netPath = std::filesystem::absolute(networkFile, ec).lexically_normal();
    // is_regular_file follows symbolic links, so a link to a network file passes this check.
    if (ec || !std::filesystem::is_regular_file(netPath, ec)) {
        std::cerr << "lumloga: Unable to open file: " << networkFile << "\n";
        return 1;
    }
    if (std::filesystem::is_symlink(netPath, ec)) // the network lives where the link leads
        netPath = std::filesystem::canonical(netPath, ec);
    if (ec) {
        std::cerr << "lumloga: Unable to open file: " << networkFile << "\n";
        return 1;
    }
    networkFile = netPath.string();
    // Ends with '/', so file names can be appended directly.
    std::string networkDir = netPath.parent_path().string() + "/";
    std::string networkName = NetworkNameOf(networkFile);
    if (host.empty())
        host = CurrentHost().ComputerName();
    if (lumlogm.empty()) {
        // Next to lumloga (the build tree, an installation), else from PATH.
        lumlogm = ProgramDirectory() + "/lumlogm";
        // If no executable lumlogm sits beside lumloga, the bare name is used, which the usage
        // text says is found on PATH.
        if (::access(lumlogm.c_str(), X_OK) != 0)
            lumlogm = "lumlogm";
    }

    Logger log(logFile);
    if (!log.Ok(logFile)) {
        std::cerr << "lumloga: cannot open the log file " << logFile << "\n";
        return 1;
    }

    // One scheduler per network and computer (and user). A lock file that cannot be created in the
    // runtime directory is reported with its reason and taken from the private lock directory.
    KFileLock instance;
    std::string lockPath = AttendantLockPath(networkName);
    bool locked = false;
    try {
        // TryAcquire returning false with OpenError() 0 means another instance holds the lock. A
        // nonzero OpenError means the lock file could not be opened. Only in that second case is
        // the private runtime folder tried, and only when it gives a different path.
        locked = instance.TryAcquire(lockPath);
        if (!locked && instance.OpenError() != 0) {
            const std::string reason = std::strerror(instance.OpenError());
            const std::string fallback = AttendantLockPath(networkName, PrivateRuntimeDirectory());
            std::string message = "Cannot create the lock file " + lockPath + ": " + reason;
            if (fallback != lockPath) {
                message += "; using " + fallback;
                lockPath = fallback;
                locked = instance.TryAcquire(lockPath);
            }
            // The first failure is logged even when the fallback lock succeeds.
            log(message);
            if (!locked && instance.OpenError() != 0) {
                const std::string failed =
                    "Cannot create the lock file " + lockPath + ": " + std::strerror(instance.OpenError());
                log(failed);
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "lumloga: cannot use the lock " << lockPath << ": " << e.what() << "\n";
        return 1;
    }
    // Reached when another instance holds the lock. The usage text lists this as exit code 0.
    if (!locked) {
        log("The LUMLOG Attendant of network " + networkName + " is already running on this computer.");
        return 0;
    }

    // The computer name names the attendant list: a computer without one, or with the name another
    // computer of the network uses, must not run a list (the other computer's jobs would run twice).
    constexpr int kExitComputerName = 4;
    // Each problem is logged, but only an empty computer name stops the scheduler. Other problems
    // are warnings.
    if (const std::string problem = HostNameProblem(host); !problem.empty()) {
        log(problem);
        if (host.empty())
            return kExitComputerName;
    }
    // A non-empty result means another computer of the network already uses this name, so the
    // scheduler exits with code 4.
    if (const std::string taken = ClaimComputerName(networkDir, host, CurrentHost().HostName(), MachineId());
        !taken.empty()) {
        log(taken);
        return kExitComputerName;
    }
    // Locks that other computers cannot see: said once, at the start.
    if (const std::string warning = SharedLocksWarning(netPath.parent_path().string()); !warning.empty())
        log(warning);

    // The handlers are installed only after the lock and the name claim. Before this, these
    // signals keep their default action.
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGHUP, OnSignal);

    NetworkJobStore store(networkDir, host);
    ProcessJobLauncher launcher(lumlogm, networkFile);
    AttendantScheduler scheduler(store, launcher, host, [&](const std::string& l) { log(l); });
    log("LUMLOG Attendant started for network " + networkName + " (" + networkFile + ") on computer " + host +
        "; attendant list " + store.ListPath());

    for (;;) {
        double now = DateTimeFromTime(std::time(nullptr));
        // Poll starts the due jobs and returns the next due time. When the result is 0, the wait
        // below stays at the full poll interval.
        double next = scheduler.Poll(now);
        if (once) {
            // With --once, ended jobs are reaped every 50 ms until none run or a stop signal
            // arrives.
            while (scheduler.RunningCount() > 0 && !g_stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                scheduler.Reap();
            }
            break;
        }
        // Sleep until the next due time, at most one poll interval, waking each second for signals.
        int64_t wait = poll;
        if (next != 0) {
            int64_t until = DateTimeSeconds(next) - DateTimeSeconds(now);
            // For example, with poll 30: a job due in 7 s gives a wait of 7, an overdue job gives
            // 1, and one due in 100 s gives 30.
            wait = std::clamp<int64_t>(until, 1, poll);
        }
        // Sleeping in one-second steps lets a signal end the wait within about a second.
        for (int64_t s = 0; s < wait && !g_stop; ++s)
            std::this_thread::sleep_for(std::chrono::seconds(1));
        if (g_stop)
            break;
    }
    // Jobs still running are not waited for when stopping normally. Only their count is logged.
    log("LUMLOG Attendant of network " + networkName + " stopped" +
        (scheduler.RunningCount() ? "; " + std::to_string(scheduler.RunningCount()) + " job(s) still running"
                                  : ""));
    return 0;
}
