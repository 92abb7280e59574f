/*
 * Runs the due jobs of one computer's attendant list as child processes, and makes sure that
 * scheduler runs for a network. On each Poll, Reap first drops runs that have ended. The store's
 * entries then pass, one by one, through checks for existence, enabled, host, interval, due time
 * and busy runs. NextRun and LastRun are written before the launcher starts the job, and its
 * process id is kept in running_. The reported_ set holds "kind|entry" keys so a standing problem
 * is logged once, until clearReports or a success erases the key. The helpers after Poll cover
 * program lookup, the runtime and lock paths, autostart entries and detached starts.
 * EnsureAttendantRunning combines them: it prefers the user service manager, falls back to an
 * autostart entry, and starts the program when no scheduler holds the network lock.
 */
#include "attendant/Scheduler.h"

#include "attendant/Schedule.h"
#include "base/FdIO.h"
#include "base/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

// The process environment, handed unchanged to each spawned job.
extern char** environ;

namespace lumlog {

namespace {

// The pointers point into the strings of args, so args must outlive the result and stay unchanged
// while it is used. The final nullptr is the terminator that the spawn and exec calls require.
std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Escapes of a desktop entry's string values.
std::string DesktopStringValue(const std::string& s) {
    std::string out;
    // Each character is handled once, so the backslashes this adds are never escaped again; for
    // example, a tab becomes the two characters backslash and t.
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

// --- launcher ------------------------------------------------------------------------------------

ProcessJobLauncher::ProcessJobLauncher(std::string lumlogm, std::string networkFile)
    : lumlogm_(std::move(lumlogm)), networkFile_(std::move(networkFile)) {}

pid_t ProcessJobLauncher::Start(const std::string& entry, std::string& error) {
    // The job program gets the network file and the entry, for example "site\logger\job", as
    // separate arguments, so no shell quoting is involved.
    std::vector<std::string> args{lumlogm_, "-job", networkFile_, entry};
    auto argv = Argv(args);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Only the child's descriptor 0 is replaced; stdout and stderr are inherited, so job output
    // goes where the scheduler's goes.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    // A bare program name is looked up on PATH.
    int rc = ::posix_spawnp(&pid, lumlogm_.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        error = lumlogm_ + ": " + std::strerror(rc);
        return -1;
    }
    return pid;
}

bool ProcessJobLauncher::Running(pid_t pid, int& exitCode) {
    int status = 0;
    // WNOHANG makes this a non-blocking check: 0 means the child still runs, and r == pid means it
    // ended and has now been reaped.
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == 0)
        return true;
    if (r == pid)
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    else
        exitCode = -1; // not our child any more
    return false;
}

// --- scheduler -----------------------------------------------------------------------------------

AttendantScheduler::AttendantScheduler(JobStore& store, JobLauncher& launcher, std::string computerName,
                                       LogFunction log)
    : store_(store), launcher_(launcher), computer_(std::move(computerName)), log_(std::move(log)) {}

void AttendantScheduler::LogOnce(const std::string& key, const std::string& text) {
    // Logs only when the key is new; erasing the key from reported_ lets the same problem be
    // logged again.
    if (reported_.insert(key).second)
        log_(text);
}

std::string AttendantScheduler::LoggerOf(const std::string& entry) {
    // Cuts the entry at its second backslash: "site\logger\job" gives "site\logger". An entry with
    // fewer than two backslashes is returned whole.
    size_t first = entry.find('\\');
    size_t second = first == std::string::npos ? std::string::npos : entry.find('\\', first + 1);
    return second == std::string::npos ? entry : entry.substr(0, second);
}

void AttendantScheduler::Reap() {
    for (auto it = running_.begin(); it != running_.end();) {
        int code = 0;
        if (launcher_.Running(it->second, code)) {
            ++it;
            continue;
        }
        log_("Job " + it->first + " ended with exit code " + std::to_string(code));
        // erase returns the next iterator, so the loop stays valid while ended runs are removed.
        it = running_.erase(it);
    }
}

double AttendantScheduler::Poll(double now) {
    // Reaping first frees the entries and loggers of runs that have ended, so the busy checks
    // below see current state.
    Reap();
    std::vector<std::string> entries;
    try {
        entries = store_.Entries();
    } catch (const std::exception& e) {
        LogOnce("list", std::string("Unable to read the attendant list: ") + e.what());
        // Without a list no wait time is known, so 0 is returned.
        return 0;
    }
    // A successful read clears the list problem, so a later failure is logged again.
    reported_.erase("list");
    // The comparison includes order, so a reordered list is logged as a change too.
    if (firstPass_ || entries != lastEntries_) {
        log_("Attendant list of computer " + computer_ + ": " + std::to_string(entries.size()) + " job(s)");
        lastEntries_ = entries;
        firstPass_ = false;
    }

    double earliest = 0;
    // A time of 0 means "none" and is ignored; otherwise the smallest non-zero time is kept.
    auto consider = [&earliest](double t) {
        if (t != 0 && (earliest == 0 || t < earliest))
            earliest = t;
    };
    // Erases every key whose text after its first '|' equals the entry exactly. "busy|a\b\c" goes
    // for entry "a\b\c" but stays for "a\b\cd", and "list" has no bar and is never touched here.
    auto clearReports = [this](const std::string& entry) {
        for (auto it = reported_.begin(); it != reported_.end();) {
            size_t bar = it->find('|');
            if (bar != std::string::npos && it->compare(bar + 1, std::string::npos, entry) == 0)
                it = reported_.erase(it);
            else
                ++it;
        }
    };

    for (const auto& entry : entries) {
        ScheduledJob job;
        bool found = false;
        try {
            found = store_.Read(entry, job);
        } catch (const std::exception& e) {
            LogOnce("read|" + entry, "Unable to read job " + entry + ": " + e.what());
            continue;
        }
        if (!found) {
            bool dropped = false;
            try {
                // A failure to drop is logged under its own key, and the entry then counts as not
                // dropped, so the "missing" message below is also logged once.
                dropped = store_.DropIfMissing(entry);
            } catch (const std::exception& e) {
                LogOnce("drop|" + entry, "Unable to update the attendant list: " + std::string(e.what()));
            }
            if (dropped) {
                // The entry is off the list, so its keys are cleared and this line is logged
                // plainly; it comes only once because the entry is gone from the next pass.
                clearReports(entry);
                log_("Job not found: " + entry + "; its entry was removed from the attendant list");
            } else {
                LogOnce("missing|" + entry, "Job not found: " + entry);
            }
            continue;
        }
        if (!job.Enabled) {
            LogOnce("disabled|" + entry, "Job " + entry + " is not enabled; it is not run");
            continue;
        }
        if (!EqualNoCase(job.TargetHost, computer_)) {
            LogOnce("host|" + entry,
                    "Job " + entry + " is meant for computer " + job.TargetHost + "; it is not run here");
            continue;
        }
        int64_t interval = RepeatSeconds(job.JobFreq, job.RepeatInterval);
        if (interval == 0) {
            LogOnce("interval|" + entry, "Job " + entry + " has no valid repeat interval (JobFreq " +
                                             std::to_string(job.JobFreq) + ", RepeatInterval " +
                                             std::to_string(job.RepeatInterval) + "); it is not run");
            continue;
        }
        // A job that is not yet due has no open problem. Clearing its keys means any problem that
        // comes back later is logged again, and its NextRun counts toward the returned wake-up
        // time.
        if (!IsDue(job.NextRun, now)) {
            clearReports(entry);
            consider(job.NextRun);
            continue;
        }
        if (running_.count(entry)) {
            // Both busy cases share one key, so only the first of the two messages is logged until
            // the job's keys are cleared.
            LogOnce("busy|" + entry, "Job " + entry + " is due but its previous run has not ended; it waits");
            continue;
        }
        std::string logger = LoggerOf(entry);
        // Only one run per logger at a time: any running entry with the same "site\logger" prefix
        // blocks this one.
        bool loggerBusy = std::any_of(running_.begin(), running_.end(),
                                      [&](const auto& r) { return LoggerOf(r.first) == logger; });
        if (loggerBusy) {
            LogOnce("busy|" + entry,
                    "Job " + entry + " is due but another job of its logger is running; it waits");
            continue;
        }

        double next = AdvanceNextRun(job.NextRun, interval, now);
        try {
            // The next run is stored before the start. If the write fails, nothing is started, so
            // a job is not launched without its NextRun having moved on.
            if (!store_.WriteRun(entry, next, now)) {
                LogOnce("missing|" + entry, "Job not found: " + entry);
                continue;
            }
        } catch (const std::exception& e) {
            LogOnce("write|" + entry, "Unable to store the next run of job " + entry + ": " + e.what());
            continue;
        }
        clearReports(entry);
        if (job.NextRun != 0) {
            // After an outage: the runs of the series that passed meanwhile are skipped, the latest
            // one runs now; the log names both (the first few skipped ones by time).
            const int64_t first = DateTimeSeconds(job.NextRun);
            // Example with NextRun 10:00 and an interval of 900 seconds, polled at 10:50: late is
            // 3000, missed is 3, the listed runs are 10:00, 10:15 and 10:30, and ranDue is 10:45.
            // Polled at 10:07 instead, missed is 0 and late is 420, which is over 300, so the run
            // is logged as late and due at 10:00.
            const int64_t late = DateTimeSeconds(now) - first;
            const int64_t missed = late / interval;
            const std::string ranDue = DateTimeText(DateTimeFromSeconds(first + missed * interval));
            constexpr int64_t kLateSeconds = 300; // later than a few polls: the scheduler was not running
            if (missed > 0) {
                std::string which;
                constexpr int64_t kNamed = 5;
                // Names at most five skipped times; the rest are counted as "and N more".
                for (int64_t i = 0; i < std::min(missed, kNamed); ++i)
                    which += (i ? ", " : "") + DateTimeText(DateTimeFromSeconds(first + i * interval));
                if (missed > kNamed)
                    which += " and " + std::to_string(missed - kNamed) + " more";
                log_("Job " + entry + " skips " + std::to_string(missed) + " missed run(s) since " +
                     DateTimeText(job.NextRun) + " (" + which + ") and runs the one due at " + ranDue);
            } else if (late > kLateSeconds) {
                log_("Job " + entry + " runs late: it was due at " + ranDue);
            }
        }
        std::string error;
        pid_t pid = launcher_.Start(entry, error);
        // A failed start is not retried in this pass. NextRun has already moved on, so the job
        // waits for its next time.
        if (pid < 0) {
            log_("Unable to start job " + entry + ": " + error);
        } else {
            running_[entry] = pid;
            log_("Started job " + entry + " (process " + std::to_string(pid) + "); next run " +
                 DateTimeText(next));
        }
        // next counts toward the returned wake-up time whether or not the start succeeded.
        consider(next);
    }
    return earliest;
}

// --- making sure the scheduler runs --------------------------------------------------------------

const char* const kAutostartCreatedMessage =
    "An autostart entry has been created in your Autostart folder.\r\n"
    "This entry starts the LUMLOG Attendant for this machine.";
const char* const kAttendantStartedMessage =
    "The system detected that the LUMLOG Attendant was not running on this machine at this time.\r\n"
    "It has been started and is ready for service.";

std::string FindProgram(const std::string& program, const std::string& searchPath) {
    // A candidate must be a regular file that this process may execute; a directory with the x bit
    // does not count.
    auto runnable = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    if (program.empty())
        return {};
    // A name containing '/' is taken as a path as given, with no search.
    if (program.find('/') != std::string::npos)
        return runnable(program) ? program : std::string();
    // As the shell looks a command up: each folder of the search path in order; an empty entry is
    // the current folder.
    size_t start = 0;
    // Example: "/usr/bin::/opt/x" tries /usr/bin, then the current folder for the empty part, then
    // /opt/x. A trailing ':' or an empty search path also ends in a try of the current folder.
    for (;;) {
        const size_t end = searchPath.find(':', start);
        std::string dir =
            searchPath.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (dir.empty())
            dir = ".";
        const std::string candidate = dir + "/" + program;
        if (runnable(candidate))
            return dir.front() == '/' ? candidate : std::filesystem::absolute(candidate).string();
        if (end == std::string::npos)
            return {};
        start = end + 1;
    }
}

std::string ProgramSearchPath() {
    const char* path = std::getenv("PATH");
    // An unset PATH gets these folders, while a set but empty PATH stays empty, and FindProgram
    // then tries only the current folder.
    return path ? path : "/usr/local/bin:/usr/bin:/bin";
}

namespace {

// A directory of this user that this user can create files in. After "su" the runtime directory
// in the environment often belongs to the other user (or no longer exists).
bool UsableOwnDirectory(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a directory that this user owns and may write to passes.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           ::access(path.c_str(), W_OK | X_OK) == 0;
}

} // namespace

std::string PrivateRuntimeDirectory() {
    // The mkdir result is ignored, because an existing folder is fine; the checks below decide
    // whether it is used.
    std::string dir = "/tmp/lumlog-runtime-" + std::to_string(::geteuid());
    (void)::mkdir(dir.c_str(), 0700);
    // Only a real directory of this user that nobody else may write to: a folder or link that
    // someone else put under this name is not used.
    struct stat st {};
    // lstat does not follow links, so a symbolic link under this name, or a folder of another
    // owner, gives the /tmp fallback.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return "/tmp";
    // Group or other permission bits are removed, and when that fails the folder is not used.
    if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        return "/tmp";
    return dir;
}

std::string RuntimeDirectory() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute path is considered.
    if (xdg && *xdg == '/' && UsableOwnDirectory(xdg))
        return xdg;
    return PrivateRuntimeDirectory();
}

std::string AttendantLockPath(const std::string& networkName, const std::string& runtimeDir) {
    std::string name = networkName;
    // Slashes become underscores so the network name stays a single file name: "plant/a" gives
    // ".../LUMLOGA_plant_a.lock".
    std::replace(name.begin(), name.end(), '/', '_');
    return runtimeDir + "/LUMLOGA_" + name + ".lock";
}

bool AttendantRunning(const std::string& networkName, const std::string& runtimeDir) {
    KFileLock probe;
    try {
        // Getting the lock means nobody held it, so no scheduler runs.
        if (probe.TryAcquire(AttendantLockPath(networkName, runtimeDir)))
            return false;
        // An OpenError of 0 means the file opened but the lock was held by another process.
        if (probe.OpenError() == 0)
            return true;
        // The scheduler could not lock there either and took its private lock directory.
        return !probe.TryAcquire(AttendantLockPath(networkName, PrivateRuntimeDirectory())) &&
               probe.OpenError() == 0;
    } catch (const std::system_error&) {
        // A lock error is reported as "not running", which leads callers to start a scheduler.
        return false;
    }
}

std::string AutostartDirectory() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME counts only when it is absolute, and an unset or empty HOME falls back to
    // /tmp.
    if (xdg && *xdg == '/')
        return std::string(xdg) + "/autostart";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.config/autostart";
}

// Quotes the argument for the Exec key's own rules: '"', '`', '$' and '\' get a backslash, and '%'
// is doubled so it is not read as a field code. For example, 50%$ becomes "50%%\$".
std::string DesktopExecArgument(const std::string& arg) {
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        if (c == '%')
            out += '%';
        out += c;
    }
    out += '"';
    return out;
}

std::string AutostartEntryText(const std::string& name, const std::string& comment,
                               const std::string& program, const std::string& networkFile) {
    // The quoted Exec line goes through DesktopStringValue as well, so one backslash in a path
    // appears as four in the file.
    const std::string exec = DesktopExecArgument(program) + " " + DesktopExecArgument(networkFile);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           DesktopStringValue(name) +
           "\n"
           "Comment=" +
           DesktopStringValue(comment) +
           "\n"
           "Exec=" +
           DesktopStringValue(exec) +
           "\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::string AttendantAutostartEntry(const std::string& networkName, const std::string& program,
                                    const std::string& networkFile) {
    // "<network> Attendant" is also the file name that EnsureAttendantRunning checks and writes.
    return AutostartEntryText(networkName + " Attendant",
                              "Starts the LUMLOG Attendant of the network " + networkName, program,
                              networkFile);
}

bool StartDetachedProcess(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    // argv is built before fork, so the grandchild only opens, duplicates and execs.
    auto argv = Argv(all);
    int fds[2];
    // O_CLOEXEC closes the write end on a successful execv. The parent then reads end of file,
    // while a failed exec writes its errno into the pipe.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (child == 0) {
        ::close(fds[0]);
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild == 0) {
            // When /dev/null cannot be opened, the inherited standard input stays.
            int devnull = ::open("/dev/null", O_RDONLY);
            if (devnull >= 0)
                ::dup2(devnull, 0);
            ::execv(program.c_str(), argv.data());
            int err = errno;
            (void)!::write(fds[1], &err, sizeof err);
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    ::close(fds[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    int err = 0;
    const ssize_t n = ReadOnce(fds[0], &err, sizeof err);
    ::close(fds[0]);
    // Success needs both a zero exit from the intermediate child (the grandchild was forked) and
    // an empty pipe (the exec did not fail).
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

std::vector<std::string> EnsureAttendantRunning(const std::string& networkName,
                                                const std::string& networkFile, const std::string& program,
                                                const EnsureAttendantOptions& options) {
    std::vector<std::string> messages;
    // The entry and the start name the program by its full path; a bare name is looked up as the
    // shell would. A program that cannot be found gets no entry that could never start it.
    const std::string found = FindProgram(program, options.SearchPath);
    // Nothing is written or started, and this is the only message returned.
    if (found.empty()) {
        messages.push_back("The LUMLOG Attendant (" + program +
                           ") is not installed: it is neither beside this program nor on the PATH. "
                           "Scheduled jobs run only while it runs; install it and open the job again.");
        return messages;
    }
    // Where the user's service manager runs, it runs the scheduler: enabled once, started again
    // whenever it is not running. Without it (or when systemctl fails) the autostart entry does.
    if (options.Services.Systemctl && UserManagerRunning(options.RuntimeDir)) {
        // The unit name is derived from the network file.
        const std::string unit = UserUnitName("lumloga", networkFile);
        const bool enabled = UserServiceEnabled(unit, options.Services);
        // An enabled unit with its lock held needs nothing, so no messages are returned.
        if (enabled && AttendantRunning(networkName, options.RuntimeDir))
            return messages;
        std::string message;
        if (EnableUserService(unit, "The LUMLOG Attendant of this network", enabled, false, options.Services,
                              message)) {
            // For a unit that was already enabled, the outcome is a start, so the start message is
            // shown instead of the one EnableUserService returned.
            messages.push_back(enabled ? std::string(kAttendantStartedMessage) : message);
            return messages;
        }
        // Said once: when the autostart entry is written.
        std::error_code exists;
        // The fallback is announced only while the entry does not exist yet; the entry is written
        // just below, so later calls stay quiet.
        if (!std::filesystem::exists(options.AutostartDir + "/" + networkName + " Attendant.desktop", exists))
            messages.push_back(
                "The systemd user service " + unit +
                " could not be enabled; an autostart entry starts the LUMLOG Attendant instead.");
    }
    std::string entryPath = options.AutostartDir + "/" + networkName + " Attendant.desktop";
    std::error_code ec;
    // An existing entry is never rewritten.
    if (!std::filesystem::exists(entryPath, ec)) {
        // Errors here go into ec. A missing folder then shows up as a failed stream, which leads
        // to the "Unable to create" message.
        std::filesystem::create_directories(options.AutostartDir, ec);
        std::ofstream out(entryPath, std::ios::binary | std::ios::trunc);
        out << AttendantAutostartEntry(networkName, found, networkFile);
        out.close();
        // Tested after close, so a failed write or flush also counts as failure.
        if (out)
            messages.push_back(kAutostartCreatedMessage);
        else
            messages.push_back("Unable to create the autostart entry " + entryPath);
    }
    if (!AttendantRunning(networkName, options.RuntimeDir)) {
        // Calls StartDetachedProcess unless the options supply their own starter.
        auto start = options.StartDetached ? options.StartDetached : StartDetachedProcess;
        if (start(found, {networkFile}))
            messages.push_back(kAttendantStartedMessage);
        else
            messages.push_back("Unable to start " + found);
    }
    return messages;
}

} // namespace lumlog
