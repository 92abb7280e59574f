// The Attendant scheduler (the program lumloga): one instance per network and computer starts the
// due jobs of the computer's attendant list with "lumlogm -job NETFILE site\logger\job", and the
// helpers the desktop uses to make sure it runs (autostart entry, single-instance lock).
#pragma once
#include "attendant/UserServices.h"
#include "base/FileLock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lumlog {

// The schedule fields of one job, as the scheduler reads them.
struct ScheduledJob {
    bool Enabled = true;
    double NextRun = 0;
    double LastRun = 0;
    int32_t JobFreq = 0;
    int32_t RepeatInterval = 15;
    std::string TargetHost;
};

// Where the scheduler finds its jobs (the network directory in the program).
class JobStore {
  public:
    virtual ~JobStore() = default;
    // The entries of this computer's attendant list, in list order.
    virtual std::vector<std::string> Entries() = 0;
    // False when the entry names no existing job. Throws on lock or read failures.
    virtual bool Read(const std::string& entry, ScheduledJob& job) = 0;
    // Stores NextRun and LastRun of the job and nothing else; false when the job no longer exists.
    virtual bool WriteRun(const std::string& entry, double nextRun, double lastRun) = 0;
    // Takes an entry that Read did not find off the list when its job certainly does not exist
    // (not for a read or lock failure); true when it was taken off. Throws on list failures.
    virtual bool DropIfMissing(const std::string& entry) {
        (void)entry;
        return false;
    }
};

// Starts job processes and tells when they have ended.
class JobLauncher {
  public:
    virtual ~JobLauncher() = default;
    // The process id, or -1 with the reason in error.
    virtual pid_t Start(const std::string& entry, std::string& error) = 0;
    // True while the process runs; when it has ended, false and its exit code (-1 for a signal).
    virtual bool Running(pid_t pid, int& exitCode) = 0;
};

// "lumlogm -job NETFILE ENTRY", standard input from /dev/null, output to the scheduler's.
class ProcessJobLauncher : public JobLauncher {
  public:
    ProcessJobLauncher(std::string lumlogm, std::string networkFile);
    pid_t Start(const std::string& entry, std::string& error) override;
    bool Running(pid_t pid, int& exitCode) override;

  private:
    std::string lumlogm_, networkFile_;
};

class AttendantScheduler {
  public:
    using LogFunction = std::function<void(const std::string& line)>;
    AttendantScheduler(JobStore& store, JobLauncher& launcher, std::string computerName, LogFunction log);

    // One pass at local date-time `now`: notes ended runs, then starts every due job (NextRun and
    // LastRun are stored before the start, so a job is never started twice for one time). A job
    // whose previous run, or a run of another job of the same logger, is still going waits for the
    // next pass. Returns the earliest NextRun of the jobs that wait (0 when none).
    double Poll(double now);

    // Notes the runs that have ended (also done by Poll).
    void Reap();
    size_t RunningCount() const { return running_.size(); }

  private:
    void LogOnce(const std::string& key, const std::string& text);
    static std::string LoggerOf(const std::string& entry);

    JobStore& store_;
    JobLauncher& launcher_;
    std::string computer_;
    LogFunction log_;
    std::map<std::string, pid_t> running_; // entry -> process
    std::set<std::string> reported_;       // problems already logged (until they go away)
    std::vector<std::string> lastEntries_;
    bool firstPass_ = true;
};

// --- making sure the scheduler runs --------------------------------------------------------------

// The user's runtime directory: $XDG_RUNTIME_DIR when it is a directory of this user that this
// user can write to, else PrivateRuntimeDirectory().
std::string RuntimeDirectory();
// /tmp/lumlog-runtime-<uid>, created with mode 0700 when missing; used only when it is a directory
// of this user (else /tmp).
std::string PrivateRuntimeDirectory();
// The lock that marks the running scheduler of a network: runtime directory + "/LUMLOGA_" +
// network name + ".lock".
std::string AttendantLockPath(const std::string& networkName,
                              const std::string& runtimeDir = RuntimeDirectory());
// True when a scheduler holds the network's lock.
bool AttendantRunning(const std::string& networkName, const std::string& runtimeDir = RuntimeDirectory());

// The user's autostart folder ($XDG_CONFIG_HOME/autostart or ~/.config/autostart).
std::string AutostartDirectory();
// A desktop entry starting `program` with the network file as its one argument.
std::string AttendantAutostartEntry(const std::string& networkName, const std::string& program,
                                    const std::string& networkFile);
// One argument of a desktop entry's Exec key, quoted and escaped.
std::string DesktopExecArgument(const std::string& arg);
// An autostart desktop entry named `name` that starts `program` with the network file as its one
// argument (the Attendant's and the web server's).
std::string AutostartEntryText(const std::string& name, const std::string& comment,
                               const std::string& program, const std::string& networkFile);

// The program as the shell would run it: a name with a "/" when it is an executable file, a bare
// name through the folders of searchPath (":"-separated); empty when there is none.
std::string FindProgram(const std::string& program, const std::string& searchPath);
// $PATH, or the usual folders when it is not set.
std::string ProgramSearchPath();

struct EnsureAttendantOptions {
    std::string AutostartDir = AutostartDirectory();
    std::string SearchPath = ProgramSearchPath();
    std::string RuntimeDir = RuntimeDirectory();
    // Starts a program detached from this process; true when started.
    std::function<bool(const std::string& program, const std::vector<std::string>& args)> StartDetached;
    // The user manager, used when it listens in RuntimeDir.
    UserServiceOptions Services = SystemUserServices();
};

extern const char* const kAutostartCreatedMessage;
extern const char* const kAttendantStartedMessage;

// After every use of the job editor: creates the autostart entry "<network> Attendant.desktop" when
// missing, and starts `program` (lumloga) with the network file when no scheduler holds the
// network's lock. A bare program name is looked up in the search path; when the program is not
// found, nothing is written or started and the one message says it is not installed. Returns the
// messages to show the user, in order.
std::vector<std::string> EnsureAttendantRunning(const std::string& networkName,
                                                const std::string& networkFile, const std::string& program,
                                                const EnsureAttendantOptions& options = {});

// Starts a program in its own session, not as a child that must be waited for.
bool StartDetachedProcess(const std::string& program, const std::vector<std::string>& args);

} // namespace lumlog
