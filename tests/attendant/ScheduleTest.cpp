// Schedule arithmetic, the job editor's logic, and the scheduler's passes with an injected clock,
// job store and launcher.
#include "attendant/Schedule.h"
#include "attendant/Scheduler.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <sys/stat.h>

using namespace lumlog;
using lumlog::test::TempDir;

namespace {

// 2026-12-12 is day 46368 of the date-time count (30 December 1899 = 0).
constexpr double kDay = 46368;
// A date-time value counts days, with the time of day as the fraction of a day. For example,
// At(13, 45, 30) is 46368 + 49530 / 86400, or about 46368.5733.
double At(int h, int m, int s = 0, double day = kDay) { return day + (h * 3600 + m * 60 + s) / 86400.0; }

} // namespace

TEST(Schedule, DateTimeValuesAndText) {
    // The whole part is the date and the fraction is the clock time. For example, 1.5 is one and a
    // half days after day 0, which gives noon on the next calendar day.
    EXPECT_EQ(DateTimeText(kDay), "2026-12-12 00:00:00");
    EXPECT_EQ(DateTimeText(At(13, 45, 30)), "2026-12-12 13:45:30");
    EXPECT_EQ(DateTimeText(1.5), "1899-12-31 12:00:00");
    EXPECT_EQ(DateTimeText(0), "1899-12-30 00:00:00");
    // The local wall clock of a moment: compare against the C library's broken-down local time.
    std::time_t t = 1797000000;
    // tm is zeroed and localtime_r fills it from the C library's local time zone. The match
    // therefore holds only if DateTimeFromTime converts to local wall-clock time rather than UTC.
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    EXPECT_EQ(DateTimeText(DateTimeFromTime(t)), buf);
}

TEST(Schedule, RepeatIntervalsAndNextRun) {
    // The frequency code and count turn into seconds: 15 minutes is 900, 6 hours is 21600 and 7
    // days is 604800. A zero count, a negative count or the unknown code 3 each give 0, meaning no
    // valid interval.
    EXPECT_EQ(RepeatSeconds(kFreqMinutes, 15), 900);
    EXPECT_EQ(RepeatSeconds(kFreqHours, 6), 21600);
    EXPECT_EQ(RepeatSeconds(kFreqDays, 7), 604800);
    EXPECT_EQ(RepeatSeconds(kFreqDays, 0), 0);
    EXPECT_EQ(RepeatSeconds(kFreqMinutes, -5), 0);
    EXPECT_EQ(RepeatSeconds(3, 5), 0);

    // Each row holds a legend, the stored next run, the current moment, the interval in seconds
    // and the expected text of the advanced run.
    struct {
        const char* legend;
        double next, now;
        int64_t interval;
        const char* expected;
    } cases[] = {
        {"due exactly: one interval later", At(10, 0), At(10, 0), 900, "2026-12-12 10:15:00"},
        {"a little late: next of the series", At(10, 0), At(10, 7), 900, "2026-12-12 10:15:00"},
        {"hours missed: skip to the first future slot", At(1, 0), At(10, 20), 900, "2026-12-12 10:30:00"},
        {"days missed, daily job keeps its hour", At(6, 0, 0, kDay - 5), At(9, 0), 86400,
         "2026-12-13 06:00:00"},
        {"not set: from now", 0, At(10, 7, 12), 3600, "2026-12-12 11:07:12"},
        {"not due: unchanged", At(12, 0), At(10, 0), 900, "2026-12-12 12:00:00"},
    };
    // AdvanceNextRun returns a time strictly after now on the series next + k·interval. In the
    // "hours missed" row the series 01:00, 01:15, … first passes 10:20 at 10:30. A next of 0
    // restarts from now, so 10:07:12 + 3600 gives 11:07:12. A next still in the future comes back
    // unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(DateTimeText(AdvanceNextRun(c.next, c.interval, c.now)), c.expected) << c.legend;

    // Many small steps do not drift: 96 quarter-hour runs land exactly on the next day.
    double next = At(0, 0);
    // 96 × 900 s = 86400 s, exactly one day. Feeding each result back in as both next and now
    // makes every step advance by exactly one interval. An exact text match shows that no
    // floating-point error builds up across the steps.
    for (int i = 0; i < 96; ++i)
        next = AdvanceNextRun(next, 900, next);
    EXPECT_EQ(DateTimeText(next), "2026-12-13 00:00:00");

    // A NextRun of 0 is always due, equality counts as due, and one second later is not due yet.
    EXPECT_TRUE(IsDue(0, At(0, 0)));
    EXPECT_TRUE(IsDue(At(10, 0), At(10, 0)));
    EXPECT_FALSE(IsDue(At(10, 0, 1), At(10, 0)));
}

// For any due job the next run lies in the future, on the job's series, less than one interval
// ahead of now.
TEST(Schedule, AdvancedRunIsOnTheSeriesAndWithinOneInterval) {
    // The fixed seed makes each random case, and any failure, repeat from run to run.
    std::mt19937_64 rng(42);
    for (int i = 0; i < 20000; ++i) {
        // Codes 0, 1 and 2 with counts from 1 to 59 must each give a nonzero interval, because the
        // modulo in the last assertion divides by it.
        int64_t interval =
            RepeatSeconds(static_cast<int32_t>(rng() % 3), static_cast<int32_t>(1 + rng() % 59));
        // Seconds keep the arithmetic in whole numbers. base falls up to 400 days before kDay, and
        // now falls 0 to 90 days after base, so the job is always due or overdue.
        int64_t base = DateTimeSeconds(kDay) - static_cast<int64_t>(rng() % (400LL * 86400));
        int64_t now = base + static_cast<int64_t>(rng() % (90LL * 86400));
        int64_t next =
            DateTimeSeconds(AdvanceNextRun(DateTimeFromSeconds(base), interval, DateTimeFromSeconds(now)));
        // These three assertions state the invariant: the result is in the future, at most one
        // interval ahead, and a whole number of intervals from base.
        ASSERT_GT(next, now);
        ASSERT_LE(next - now, interval);
        ASSERT_EQ((next - base) % interval, 0);
    }
}

namespace {
// The editor functions are templates over the job record type. This struct supplies the fields
// they read and write, each with a default value.
struct FakeJob {
    bool Enabled = true;
    double NextRun = 0, LastRun = 0;
    int32_t JobFreq = 0, RepeatInterval = 15;
    std::string TargetHost = "FIELDPC";
    int32_t ConnectRetry = 5, ConnectRetryWait = 20;
    bool AutoRestartPowerloss = true, AutoRestartHalt = false, InitTimeServer = false, AutoDownload = true;
    int32_t AutoDownloadRetry = 5;
    bool AutoDayMerge = true, AutoZap = false, EmailNetwork = false, EmailSite = false;
    std::string EmailSubject = "LUMLOG Attendant: \\%N\\%S\\%Y\\%P\\%J %C %E";
    bool PostDownloadedLangley = false;
    std::string PostDownloadedLangleyFile;
    bool PostDownloadedCalib = false;
    std::string PostDownloadedCalibFile;
    bool PostDayLangley = false;
    std::string PostDayLangleyFile;
    bool PostDayCalib = false;
    std::string PostDayCalibFile;
    bool DeleteOldFiles = false;
    int32_t OldFileAge = 7;
};
} // namespace

TEST(JobEditor, OpeningShowsTheJobOrNowForANewJob) {
    TempDir dir;
    FakeJob job;
    double now = At(9, 41, 7);
    // With NextRun at 0, both pickers show now. With the bool at false, the caption names the
    // memory buffer and the card note stays hidden. A log file that does not exist leaves both the
    // text and the warning empty.
    auto s = OpenJobEditor(job, "daily", false, dir.file("jobdaily.log"), now);
    EXPECT_EQ(s.Caption, "LUMLOG Attendant Job - daily");
    EXPECT_EQ(s.DatePicker, now);
    EXPECT_EQ(s.TimePicker, now);
    EXPECT_EQ(s.EraseCaption, "Erase Memory Buffer after successful download");
    EXPECT_FALSE(s.ShowMemoryCardNote);
    EXPECT_TRUE(s.LastLog.empty());
    EXPECT_TRUE(s.LastLogWarning.empty());

    // Once NextRun is set, the time picker shows it. The frequency and count fill FreqOption and
    // the count control for that frequency. The log text is read verbatim, CRLF included.
    job.NextRun = At(6, 30);
    job.JobFreq = kFreqDays;
    job.RepeatInterval = 2;
    test::WriteFileText(dir.file("jobdaily.log"), "previous run\r\n");
    s = OpenJobEditor(job, "daily", true, dir.file("jobdaily.log"), now);
    EXPECT_EQ(s.TimePicker, At(6, 30));
    EXPECT_EQ(s.FreqOption, kFreqDays);
    EXPECT_EQ(s.DayCount, 2);
    EXPECT_EQ(s.EraseCaption, "Erase PCMCIA Memory Card Buffer after successful download");
    EXPECT_TRUE(s.ShowMemoryCardNote);
    EXPECT_EQ(s.LastLog, "previous run\r\n");

    // A log that exists but cannot be read: warning, the editor still opens.
    std::filesystem::create_directory(dir.file("jobbad.log"));
    s = OpenJobEditor(job, "bad", false, dir.file("jobbad.log"), now);
    EXPECT_EQ(s.LastLogWarning, "Unable to load \"" + dir.file("jobbad.log") + "\"");
}

TEST(JobEditor, OkStoresTheControls) {
    FakeJob job;
    // An empty log path and a NextRun of 0 leave the pickers at At(9, 0), so accepting the editor
    // stores that as NextRun.
    auto s = OpenJobEditor(job, "j", false, "", At(9, 0));
    s.FreqOption = kFreqHours;
    s.HourCount = 6;
    // Accepting truncates the fractional control value, so 3.9 is stored as 3 rather than rounded
    // to 4.
    s.ConnectRetry = 3.9;
    s.OldFileAge = 3; // the control does not go below 7
    s.ComputerName = "OTHERPC";
    s.EnableJob = false;
    AcceptJobEditor(s, job);
    // The hours option is stored as JobFreq 1.
    EXPECT_EQ(job.JobFreq, 1);
    EXPECT_EQ(job.RepeatInterval, 6);
    EXPECT_EQ(job.ConnectRetry, 3);
    EXPECT_EQ(job.OldFileAge, 7);
    EXPECT_EQ(job.TargetHost, "OTHERPC");
    EXPECT_FALSE(job.Enabled);
    EXPECT_EQ(job.NextRun, At(9, 0));

    // Counts within their controls' limits.
    struct {
        int option;
        double count;
        int32_t stored;
    } limits[] = {{kFreqMinutes, 75, 59},
                  {kFreqMinutes, 0, 1},
                  {kFreqDays, 9, 7},
                  {kFreqHours, 200, 200},
                  {kFreqHours, 0, 1}};
    // Only the count control of the chosen frequency is written, and the conditional expression
    // selects which member receives the assignment.
    for (const auto& l : limits) {
        s.FreqOption = l.option;
        (l.option == kFreqMinutes ? s.MinuteCount
         : l.option == kFreqHours ? s.HourCount
                                  : s.DayCount) = l.count;
        AcceptJobEditor(s, job);
        EXPECT_EQ(job.RepeatInterval, l.stored) << l.option << " " << l.count;
    }
}

TEST(JobEditor, DatePickerKeepsTheTimeOfDayAndDayOptionsCheckMerge) {
    FakeJob job;
    job.NextRun = At(14, 25, 10);
    auto s = OpenJobEditor(job, "j", false, "", At(9, 0));
    // DatePickerChanged keeps only the whole day, kDay + 3, from the new value. It takes the time
    // of day, 14:25:10, from TimePicker and drops the date picker's own 0.9.
    DatePickerChanged(s, kDay + 3 + 0.9); // another day, whatever time the date picker carries
    EXPECT_EQ(DateTimeText(s.TimePicker), "2026-12-15 14:25:10");
    AcceptJobEditor(s, job);
    EXPECT_EQ(DateTimeText(job.NextRun), "2026-12-15 14:25:10");

    s.AutoDayMerge = false;
    s.PostDayCalib = true;
    // Checking a post-day option forces AutoDayMerge back on.
    PostDayOptionChanged(s);
    EXPECT_TRUE(s.AutoDayMerge);
}

// --- the scheduler -----------------------------------------------------------------------------

namespace {

// Entries gives the job names in list order. Read fails for any name absent from jobs, and
// WriteRun records each stored run so that writes can be checked.
class FakeStore : public JobStore {
  public:
    std::vector<std::string> entries;
    std::map<std::string, ScheduledJob> jobs;
    std::vector<std::string> writes;
    std::vector<std::string> Entries() override { return entries; }
    bool Read(const std::string& e, ScheduledJob& j) override {
        auto it = jobs.find(e);
        if (it == jobs.end())
            return false;
        j = it->second;
        return true;
    }
    bool WriteRun(const std::string& e, double next, double last) override {
        auto it = jobs.find(e);
        if (it == jobs.end())
            return false;
        it->second.NextRun = next;
        it->second.LastRun = last;
        writes.push_back(e);
        return true;
    }
};

// Process ids start at 100 and increase. Start fails with "cannot run" while fail is set. Running
// reports exit code 0 and looks the pid up in alive. EndAll marks every started process as ended.
class FakeLauncher : public JobLauncher {
  public:
    std::vector<std::string> started;
    std::map<pid_t, bool> alive;
    pid_t nextPid = 100;
    bool fail = false;
    pid_t Start(const std::string& entry, std::string& error) override {
        if (fail) {
            error = "cannot run";
            return -1;
        }
        started.push_back(entry);
        alive[nextPid] = true;
        return nextPid++;
    }
    bool Running(pid_t pid, int& code) override {
        code = 0;
        // operator[] inserts false for an unknown pid, so an unseen pid counts as ended.
        return alive[pid];
    }
    void EndAll() {
        for (auto& a : alive)
            a.second = false;
    }
};

// By default this builds a 15-minute job meant for FIELDPC.
ScheduledJob Job(double next, int freq = kFreqMinutes, int interval = 15, std::string host = "FIELDPC") {
    ScheduledJob j;
    j.NextRun = next;
    j.JobFreq = freq;
    j.RepeatInterval = interval;
    j.TargetHost = std::move(host);
    return j;
}

} // namespace

TEST(Scheduler, StartsDueJobsAdvancesNextRunAndSetsLastRun) {
    FakeStore store;
    FakeLauncher launcher;
    std::vector<std::string> log;
    // The scheduler receives the job store, the launcher, this computer's name and a sink that
    // collects each log line.
    AttendantScheduler sched(store, launcher, "FIELDPC", [&](const std::string& l) { log.push_back(l); });
    store.entries = {"S1\\L1\\daily", "S1\\L2\\hourly", "S2\\L3\\later"};
    // The job was due at 06:00 three days earlier. At 10:00 the runs of the 9th, 10th and 11th are
    // skipped, the one due on the 12th runs, and NextRun moves to 06:00 on the 13th.
    store.jobs["S1\\L1\\daily"] = Job(At(6, 0, 0, kDay - 3), kFreqDays, 1);
    // The job was due at 09:30, so at 10:00 it is half an hour late, and its next slot is 10:30.
    store.jobs["S1\\L2\\hourly"] = Job(At(9, 30), kFreqHours, 1, "fieldpc"); // host compared without case
    store.jobs["S2\\L3\\later"] = Job(At(11, 0));

    // The wake time returned here is the earliest NextRun left: the hourly job's 10:30, which
    // comes before the 11:00 job and the daily job on the 13th.
    double wake = sched.Poll(At(10, 0));
    EXPECT_EQ(launcher.started, (std::vector<std::string>{"S1\\L1\\daily", "S1\\L2\\hourly"}));
    EXPECT_EQ(DateTimeText(store.jobs["S1\\L1\\daily"].NextRun), "2026-12-13 06:00:00");
    EXPECT_EQ(store.jobs["S1\\L1\\daily"].LastRun, At(10, 0));
    EXPECT_EQ(DateTimeText(store.jobs["S1\\L2\\hourly"].NextRun), "2026-12-12 10:30:00");
    // A job that is not due keeps a LastRun of 0, because only started jobs have their runs
    // written.
    EXPECT_EQ(store.jobs["S2\\L3\\later"].LastRun, 0);
    EXPECT_EQ(DateTimeText(wake), "2026-12-12 10:30:00");
    EXPECT_NE(
        std::find(log.begin(), log.end(),
                  "Job S1\\L1\\daily skips 3 missed run(s) since 2026-12-09 06:00:00 (2026-12-09 06:00:00, "
                  "2026-12-10 06:00:00, 2026-12-11 06:00:00) and runs the one due at 2026-12-12 06:00:00"),
        log.end());
    // One run missed by more than a few polls is named as late.
    EXPECT_NE(
        std::find(log.begin(), log.end(), "Job S1\\L2\\hourly runs late: it was due at 2026-12-12 09:30:00"),
        log.end());

    // Nothing more is due a minute later; the ended runs are noted.
    launcher.EndAll();
    // After EndAll, this poll finds both runs finished, logs each exit code and drops them from
    // RunningCount.
    sched.Poll(At(10, 1));
    EXPECT_EQ(launcher.started.size(), 2u);
    EXPECT_EQ(sched.RunningCount(), 0u);
    EXPECT_NE(std::find(log.begin(), log.end(), "Job S1\\L1\\daily ended with exit code 0"), log.end());
}

// After a long outage the log names the first few skipped runs and the run that is made now; a run
// just due (within a few polls) is not called late.
TEST(Scheduler, CatchUpLogNamesSkippedRunsAndTheRunMadeNow) {
    // The 15-minute job was due at 08:00, so the slots from 08:00 to 09:45 give 8 missed runs. The
    // log names the first five and adds "3 more", and the 10:00 run is made. The hourly job is
    // only 2 minutes overdue, which is within a few polls, so it is not called late.
    FakeStore store;
    FakeLauncher launcher;
    std::vector<std::string> log;
    AttendantScheduler sched(store, launcher, "FIELDPC", [&](const std::string& l) { log.push_back(l); });
    store.entries = {"S3\\L4\\often", "S3\\L5\\ontime"};
    store.jobs["S3\\L4\\often"] = Job(At(8, 0), kFreqMinutes, 15);
    store.jobs["S3\\L5\\ontime"] = Job(At(9, 58), kFreqHours, 1);
    sched.Poll(At(10, 0));
    EXPECT_EQ(launcher.started, (std::vector<std::string>{"S3\\L4\\often", "S3\\L5\\ontime"}));
    EXPECT_NE(
        std::find(log.begin(), log.end(),
                  "Job S3\\L4\\often skips 8 missed run(s) since 2026-12-12 08:00:00 (2026-12-12 08:00:00, "
                  "2026-12-12 08:15:00, 2026-12-12 08:30:00, 2026-12-12 08:45:00, 2026-12-12 09:00:00 and 3 "
                  "more) and runs the one due at 2026-12-12 10:00:00"),
        log.end());
    for (const auto& line : log)
        EXPECT_EQ(line.find("S3\\L5\\ontime runs late"), std::string::npos) << line;
}

TEST(Scheduler, RunningJobsAndLoggersWaitProblemsAreLoggedOnce) {
    FakeStore store;
    FakeLauncher launcher;
    std::vector<std::string> log;
    AttendantScheduler sched(store, launcher, "FIELDPC", [&](const std::string& l) { log.push_back(l); });
    store.entries = {"S\\L\\a", "S\\L\\b", "S\\L\\gone", "S\\M\\bad", "S\\M\\elsewhere", "S\\M\\off"};
    // Jobs a and b share logger S\L. gone has a list entry but no record. bad uses frequency code
    // 5. elsewhere targets another host, and off is disabled.
    store.jobs["S\\L\\a"] = Job(At(9, 0), kFreqMinutes, 1);
    store.jobs["S\\L\\b"] = Job(At(9, 0));
    store.jobs["S\\M\\bad"] = Job(At(9, 0), 5, 15);
    store.jobs["S\\M\\elsewhere"] = Job(At(9, 0), kFreqMinutes, 15, "OTHERPC");
    store.jobs["S\\M\\off"] = Job(At(9, 0));
    store.jobs["S\\M\\off"].Enabled = false;

    sched.Poll(At(10, 0));
    EXPECT_EQ(launcher.started, (std::vector<std::string>{"S\\L\\a"})); // b waits for its logger
    // Job a's NextRun became 10:01, so it is due at 10:02. Its pid is still alive, so it must
    // wait.
    sched.Poll(At(10, 2));                                              // a is due again but still running
    EXPECT_EQ(launcher.started.size(), 1u);
    size_t lines = log.size();
    // The problems repeat on this poll, but no new lines appear, which shows that each problem is
    // logged only once.
    sched.Poll(At(10, 3));
    EXPECT_EQ(log.size(), lines) << "problems are reported once";
    for (const char* expected :
         {"Job S\\L\\b is due but another job of its logger is running; it waits",
          "Job S\\L\\a is due but its previous run has not ended; it waits", "Job not found: S\\L\\gone",
          "Job S\\M\\bad has no valid repeat interval (JobFreq 5, RepeatInterval 15); it is not run",
          "Job S\\M\\elsewhere is meant for computer OTHERPC; it is not run here",
          "Job S\\M\\off is not enabled; it is not run"})
        EXPECT_NE(std::find(log.begin(), log.end(), expected), log.end()) << expected;

    launcher.EndAll();
    // At 10:04 both a and b are due and their logger is free. a comes first in the list, so it
    // starts, and b waits again while a runs.
    sched.Poll(At(10, 4));
    EXPECT_EQ(launcher.started, (std::vector<std::string>{"S\\L\\a", "S\\L\\a"})); // first in list order
    launcher.EndAll();
    sched.Poll(At(10, 4, 30));
    EXPECT_EQ(launcher.started.back(), "S\\L\\b");

    // A launch failure is logged; NextRun was already advanced, so it is not retried at once.
    launcher.EndAll();
    launcher.fail = true;
    // NextRun is advanced to 10:06 before the launch is tried. A failed start therefore leaves the
    // job scheduled one interval later instead of due on the next poll.
    store.jobs["S\\L\\a"].NextRun = At(10, 5);
    sched.Poll(At(10, 5));
    EXPECT_EQ(log.back(), "Unable to start job S\\L\\a: cannot run");
    EXPECT_EQ(DateTimeText(store.jobs["S\\L\\a"].NextRun), "2026-12-12 10:06:00");
}

TEST(Scheduler, EnsureRunningCreatesAutostartEntryAndStartsOnce) {
    TempDir dir;
    EnsureAttendantOptions opt;
    // The autostart and runtime folders both sit in the temp folder, so the desktop entry and lock
    // stay inside the test.
    opt.AutostartDir = dir.file("autostart");
    opt.RuntimeDir = dir.path().string();
    // lumloga is not beside lumlogm: the bare name is found on the PATH, as the shell would.
    const std::string bin = dir.file("bin with blank");
    std::filesystem::create_directories(bin);
    test::WriteFileText(bin + "/lumloga", "#!/bin/sh\n");
    // The owner execute bit lets the PATH search accept the script.
    std::filesystem::permissions(bin + "/lumloga", std::filesystem::perms::owner_all);
    // The first PATH entry does not exist, so the bare name resolves through the second entry, the
    // one containing a blank.
    opt.SearchPath = dir.file("nothing-here") + ":" + bin;
    std::vector<std::string> starts;
    // StartDetached takes the lock at AttendantLockPath. Holding that lock is what makes
    // AttendantRunning report true until Release.
    KFileLock scheduler; // plays the running scheduler once started
    opt.StartDetached = [&](const std::string& program, const std::vector<std::string>& args) {
        starts.push_back(program + " " + args.at(0));
        return scheduler.TryAcquire(AttendantLockPath("Net 1", dir.path().string()));
    };
    // The first call writes the desktop entry and starts the resolved program with the network
    // file as its one argument. It reports both actions in that order.
    auto msgs = EnsureAttendantRunning("Net 1", "/data/Net 1/lumlog.net", "lumloga", opt);
    EXPECT_EQ(msgs, (std::vector<std::string>{kAutostartCreatedMessage, kAttendantStartedMessage}));
    EXPECT_EQ(starts, (std::vector<std::string>{bin + "/lumloga /data/Net 1/lumlog.net"}));
    std::string entry = test::ReadFileText(dir.file("autostart/Net 1 Attendant.desktop"));
    // In the Exec line, both the program path and the argument are in double quotes, because each
    // contains a blank.
    EXPECT_NE(entry.find("\nExec=\"" + bin + "/lumloga\" \"/data/Net 1/lumlog.net\"\n"), std::string::npos)
        << entry;
    EXPECT_TRUE(AttendantRunning("Net 1", dir.path().string()));

    // Second use of the editor: entry present, scheduler running: nothing to do or say.
    msgs = EnsureAttendantRunning("Net 1", "/data/Net 1/lumlog.net", "lumloga", opt);
    EXPECT_TRUE(msgs.empty());
    EXPECT_EQ(starts.size(), 1u);

    // Releasing the lock is enough for AttendantRunning to report false.
    scheduler.Release();
    EXPECT_FALSE(AttendantRunning("Net 1", dir.path().string()));

    // Not installed anywhere (nor a full path that does not exist): one message says so, and no
    // autostart entry is written that could never start it.
    opt.AutostartDir = dir.file("autostart2");
    for (const std::string& program : {std::string("lumloga"), dir.file("missing/lumloga")}) {
        opt.SearchPath = dir.file("nothing-here");
        msgs = EnsureAttendantRunning("Net 1", "/data/Net 1/lumlog.net", program, opt);
        ASSERT_EQ(msgs.size(), 1u);
        // rfind with position 0 matches only at the start, so this is a prefix check. Below,
        // DesktopExecArgument wraps its input in double quotes, puts a backslash before $, `, "
        // and \, and doubles each %.
        EXPECT_EQ(msgs[0].rfind("The LUMLOG Attendant (" + program + ") is not installed", 0), 0u) << msgs[0];
        EXPECT_FALSE(std::filesystem::exists(opt.AutostartDir));
        EXPECT_EQ(starts.size(), 1u);
    }

    // Exec quoting of awkward paths (desktop entry rules, then string-value escapes).
    EXPECT_EQ(DesktopExecArgument("/a b/$HOME`x`\"q\"\\z 100%"),
              "\"/a b/\\$HOME\\`x\\`\\\"q\\\"\\\\z 100%%\"");
}

// The editor's logic compiles against the network model's job record.
#include "model/Network.h"
// Explicit instantiation compiles every member access against KLUMLOGJob. A field missing from
// that record, or one with an incompatible type, fails the build instead of passing silently.
template JobEditorState lumlog::OpenJobEditor<KLUMLOGJob>(const KLUMLOGJob&, const std::string&, bool,
                                                          const std::string&, double);
template void lumlog::AcceptJobEditor<KLUMLOGJob>(const JobEditorState&, KLUMLOGJob&);
