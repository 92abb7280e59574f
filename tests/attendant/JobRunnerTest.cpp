// The Attendant job run against a scripted logger link: the sequence, the failures and their
// texts, retries, the job log and the subject. The end-to-end run against the simulator is in
// JobEndToEndTest.cpp.
#include "attendant/JobRunner.h"
#include "attendant/Mail.h"
#include "comm/LUMLOGCom.h"
#include "base/DateTime.h"
#include "engine/Synth.h"
#include "model/Network.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::test;

namespace {

// Shared between the test and every ScriptedLink the fixture builds. The test sets the knobs
// before Run, and the link counts them down and appends to calls. Because the link holds a
// reference, a counter used up in one Run stays used up for the next unless the test resets it.
struct Script {
    int openFailures = 0; // Open throws LUMLOGError this many times
    // Returned as is by Hello. With true the runner takes its power-loss path, and the expected
    // calls then include "Initialise recovery".
    bool timeLost = false;
    // Reported unchanged by SystemFlags and ErrorFlags. The halted test sets 1 and 4 and expects
    // them echoed as "(Flag: 1 Error: 4)".
    int systemFlags = 0, errorFlags = 0;
    bool canDownload = true;
    int badDownloads = 0; // downloads that deliver a damaged file first
    // When true, Login drops the session instead of granting supervisor rights.
    bool loginRefused = false;
    // One entry for each recorded call, in order. "Open " is followed by the port description, and
    // Download adds " card" and " tb" for its two flags, so "Download card tb" means both were
    // set.
    std::vector<std::string> calls;
    // Filled in SetUp with one synthetic day from GenerateSynthetic.
    std::vector<unsigned char> data; // a good download
};

// Plays the logger side of a session with no device behind it. Every answer comes from the Script,
// and supervisor_ and alive_ live in the link, so each link starts not logged in and with a live
// session.
class ScriptedLink : public TAttendantLink {
  public:
    // The log callback comes from the runner. Open uses it only after a successful open.
    ScriptedLink(Script& s, std::function<void(const QString&)> log) : s_(s), log_(std::move(log)) {}
    void Open(const AttendantConnection& c) override {
        s_.calls.push_back("Open " + c.PortDescription.toStdString());
        // The failure is taken off before the throw. With openFailures 2 and ConnectRetry 3,
        // attempts 1 and 2 throw and attempt 3 gets through, which is why the test looks for
        // "Connection Attempt #3".
        if (s_.openFailures > 0) {
            --s_.openFailures;
            throw LUMLOGError(QString("Timeout (20 sec.) during Hello"));
        }
        log_("Session opened");
    }
    // The password argument is ignored; whether time was lost comes only from the script.
    bool Hello(const QString&) override {
        s_.calls.push_back("Hello");
        return s_.timeLost;
    }
    void GetStatus() override { s_.calls.push_back("GetStatus"); }
    int SystemFlags() const override { return s_.systemFlags; }
    int ErrorFlags() const override { return s_.errorFlags; }
    QString ErrorExplanation() const override { return "Halted."; }
    // The flag argument is ignored, so the answer is always the script's canDownload.
    bool CanDownload(bool) const override { return s_.canDownload; }
    // The password is recorded as given, hence "Login super" in the expected call lists. A refused
    // login makes HasSession false from then on; otherwise Supervisor becomes true.
    void Login(const QString& p) override {
        s_.calls.push_back("Login " + p.toStdString());
        if (s_.loginRefused)
            alive_ = false;
        else
            supervisor_ = true;
    }
    bool Supervisor() const override { return supervisor_; }
    bool HasSession() const override { return alive_; }
    void Go(bool start) override { s_.calls.push_back(start ? "Go 1" : "Go 0"); }
    void Disconnect() override { s_.calls.push_back("Disconnect"); }
    void CloseSession() override { s_.calls.push_back("CloseSession"); }
    // The first badDownloads calls write 300 bytes of one repeated value in place of a logger
    // file. The damaged-download test relies on this to get "Unpack was not successful" before a
    // good download arrives.
    void Download(const QString& file, bool card, bool tb) override {
        s_.calls.push_back(std::string("Download") + (card ? " card" : "") + (tb ? " tb" : ""));
        if (s_.badDownloads > 0) {
            --s_.badDownloads;
            WriteFileBytes(file.toStdString(), std::vector<unsigned char>(300, 0x55));
        } else {
            WriteFileBytes(file.toStdString(), s_.data);
        }
    }
    // Only the call is recorded, not its flag, so the expected lists cannot tell card from buffer
    // clears.
    void MemoryClear(bool) override { s_.calls.push_back("MemoryClear"); }
    // The power-loss case expects "PowerLossAction 1" before the recovery and "PowerLossAction 0"
    // after the logger is halted with "Go 0".
    void SetPowerLossAction(int a) override { s_.calls.push_back("PowerLossAction " + std::to_string(a)); }
    // The two names let the tests tell the recovery Initialise from the plain restart Initialise.
    void Initialise(bool recovery, const QString&) override {
        s_.calls.push_back(recovery ? "Initialise recovery" : "Initialise");
    }
    // Pause does nothing, so no wait the runner asks for takes time.
    void Pause(int) override {}

  private:
    // A reference to the fixture's script, which outlives every runner a test creates.
    Script& s_;
    std::function<void(const QString&)> log_;
    bool supervisor_ = false, alive_ = true;
};

// Reports no local mail route and refuses every send, so no test mails anything unless it installs
// its own route.
struct NoMail : LocalMailRoute {
    bool Available() const override { return false; }
    bool Send(const std::string&, const std::vector<std::string>&, const std::string&,
              const std::string&) override {
        return false;
    }
};

// Each test gets a fresh temporary network with site Boulder, logger L1, profile Default, comm
// profile Default and job daily. Tests change only what they need through SetJob and SetLogger.
class JobRunnerTest : public ::testing::Test {
  protected:
    TempDir dir;
    Script script;
    std::string netFile;
    NoMail noMail;

    void SetUp() override {
        SynthParams p;
        p.startDay = DayNumber(6, 1, 2024);
        p.days = 1;
        p.recordInterval = 300;
        p.sampleInterval = 60;
        p.shadowbandChannels = 2;
        p.seed = 3;
        // These bytes are what a good Download writes, so unpacking them succeeds.
        script.data = GenerateSynthetic(p).bytes;

        KNetwork net;
        std::string d = dir.path().string() + "/net/";
        // New creates the network in d, and Open then opens the lumlog.net it made. A failing
        // ASSERT here only returns from SetUp.
        ASSERT_EQ(net.New(d), 0);
        ASSERT_EQ(net.Open(d + "lumlog.net"), 0);
        netFile = d + "lumlog.net";
        KSite* site = net.Sites->Add("Boulder");
        ASSERT_NE(site, nullptr);
        KLUMLOG* logger = site->LUMLOGs->Add("L1");
        ASSERT_NE(logger, nullptr);
        // The runner logs in with this password, hence "Login super" in the call lists; the
        // missing-password test clears it.
        logger->SupervisorPassword = "super";
        logger->Update();
        ASSERT_NE(logger->Profiles->Add("Default"), nullptr);
        ASSERT_NE(net.CommProfiles->Add("Default"), nullptr);
        KLUMLOGJob* job = logger->Jobs->Add("daily");
        ASSERT_NE(job, nullptr);
        // With no wait between connection retries, the log reads "Retrying after timeout of 0
        // seconds".
        job->ConnectRetryWait = 0;
        // Off so the ordinary runs call no merge tool; DayMergeAndPostProcessingFailures turns it
        // on.
        job->AutoDayMerge = false;
        // The expected subjects give a worked example: "L1 Success " with a trailing space when
        // there is no error, and "L1 Failure " followed by the last error when the job fails.
        job->EmailSubject = "%Y %C %E";
        job->Update();
    }

    // Requery comes before each Find on a freshly opened network. Sites and loggers are found by
    // name with a trailing slash, while jobs and the job name are looked up without one.
    static KLUMLOG* FindLogger(KNetwork& net) {
        net.Sites->Requery();
        KSite* site = net.Sites->Find("Boulder/");
        site->LUMLOGs->Requery();
        return site->LUMLOGs->Find("L1/");
    }
    // Opens its own KNetwork and brackets the change with Edit and Update, so the change is in the
    // network file before Run opens it again.
    void SetJob(const std::function<void(KLUMLOGJob&)>& change) {
        KNetwork net;
        ASSERT_EQ(net.Open(netFile), 0);
        KLUMLOG* logger = FindLogger(net);
        logger->Jobs->Requery();
        KLUMLOGJob* job = logger->Jobs->Find("daily");
        job->Edit();
        change(*job);
        job->Update();
    }
    // Same pattern as SetJob, applied to the logger record.
    void SetLogger(const std::function<void(KLUMLOG&)>& change) {
        KNetwork net;
        ASSERT_EQ(net.Open(netFile), 0);
        KLUMLOG* logger = FindLogger(net);
        logger->Edit();
        change(*logger);
        logger->Update();
    }

    // Each run builds a new runner whose link factory returns a ScriptedLink over the fixture's
    // script. An empty stopRequested leaves StopRequested empty.
    std::unique_ptr<TLUMLOGAttendant> Run(std::function<bool()> stopRequested = {}) {
        auto r =
            std::make_unique<TLUMLOGAttendant>([this](KLUMLOG&, KLUMLOGProfile&, KSite&, const KCommProfile&,
                                                      const std::function<void(const QString&)>& log) {
                return std::make_unique<ScriptedLink>(script, log);
            });
        r->TickMs = 0;
        r->LocalMail = &noMail;
        // The real tool directory. The day-merge test points ToolDir at a folder that does not
        // exist so that vbxsplit.exe fails.
        r->ToolDir = LUMLOG_TOOLS_DIR;
        r->StopRequested = std::move(stopRequested);
        // Takes the network file, site, logger and job names; the Caption check joins the last
        // three with backslashes.
        r->RunJob({QString::fromStdString(netFile), "Boulder", "L1", "daily"});
        return r;
    }
    // Accepts a line that is exactly the text or ends in a space followed by the text, so any
    // prefix before the message is allowed.
    static bool HasLine(const TLUMLOGAttendant& r, const QString& text) {
        for (const QString& l : r.Log())
            if (l.endsWith(" " + text) || l == text)
                return true;
        return false;
    }
};

} // namespace

// No MemoryClear appears, since AutoZap is not set. Disconnect comes before CloseSession.
TEST_F(JobRunnerTest, NormalJobDownloadsUnpacksAndSavesTheLog) {
    auto r = Run();
    EXPECT_FALSE(r->JobFailed) << r->LogText().toStdString();
    EXPECT_EQ(r->Subject, "L1 Success ");
    EXPECT_TRUE(HasLine(*r, "Download/Unpack was successful."));
    EXPECT_TRUE(HasLine(*r, "Closing Log")); // the session closed and the logger's log with it
    EXPECT_TRUE(QFile::exists(r->DownloadedFile));
    EXPECT_EQ(r->Caption, "LUMLOG Attendant - Boulder\\L1\\daily");
    ASSERT_FALSE(r->JobLogFile.isEmpty());
    // The job log on disk must hold exactly what LogText returns.
    EXPECT_EQ(ReadFileText(r->JobLogFile.toStdString()), r->LogText().toStdString());
    EXPECT_EQ(script.calls,
              (std::vector<std::string>{"Open Direct to COM1", "Hello", "GetStatus", "Login super",
                                        "Download tb", "Disconnect", "CloseSession"}));
}

// ConnectRetry 1 with more open failures than attempts: the runner retries once, gives up with the
// open error plus "Giving up after trying 1 times.", and still closes the log once.
TEST_F(JobRunnerTest, ConnectionFailuresExhaustConnectRetry) {
    SetJob([](KLUMLOGJob& j) { j.ConnectRetry = 1; });
    script.openFailures = 5;
    auto r = Run();
    EXPECT_TRUE(r->JobFailed);
    EXPECT_EQ(r->LastJobError, "Timeout (20 sec.) during Hello - Giving up after trying 1 times.");
    EXPECT_EQ(r->Log().filter("Retrying after timeout of 0 seconds").size(), 1);
    EXPECT_EQ(r->Log().filter(QRegularExpression(" Closing Log$")).size(), 1);
    EXPECT_EQ(r->Subject, "L1 Failure Timeout (20 sec.) during Hello - Giving up after trying 1 times.");

    SetJob([](KLUMLOGJob& j) { j.ConnectRetry = 3; });
    // Reset because the first run leaves an unshown number of the five failures.
    script.openFailures = 2;
    script.calls.clear();
    auto second = Run();
    EXPECT_FALSE(second->JobFailed) << second->LogText().toStdString();
    EXPECT_TRUE(HasLine(*second, "Connection Attempt #3"));
}

// A configured card is what lets the power-loss path recover data from it before restarting.
TEST_F(JobRunnerTest, PowerLossRecoversTheCardRestartsAndFails) {
    SetLogger([](KLUMLOG& l) { l.PCMCIASize = 512; });
    script.timeLost = true;
    auto r = Run();
    EXPECT_TRUE(r->JobFailed);
    EXPECT_EQ(r->LastJobError, "Time was lost due to a power failure. Data was recovered from Memory Card. "
                               "LUMLOG has been restarted.");
    EXPECT_TRUE(HasLine(*r, "Auto Recover of Data has completed successfully."));
    EXPECT_NE(std::find(script.calls.begin(), script.calls.end(), "Initialise recovery"), script.calls.end());
    EXPECT_NE(std::find(script.calls.begin(), script.calls.end(), "Download card tb"), script.calls.end());
    EXPECT_NE(std::find(script.calls.begin(), script.calls.end(), "Initialise"), script.calls.end());

    // timeLost is still true from the first run. With no card and AutoRestartPowerloss off, the
    // error names both and nothing is downloaded.
    SetLogger([](KLUMLOG& l) { l.PCMCIASize = 0; });
    SetJob([](KLUMLOGJob& j) { j.AutoRestartPowerloss = false; });
    script.calls.clear();
    auto second = Run();
    EXPECT_EQ(second->LastJobError, "Time was lost due to a power failure. No Memory Card configured. Auto "
                                    "Restart after Powerloss feature was not enabled.");
    EXPECT_EQ(std::find(script.calls.begin(), script.calls.end(), "Download tb"), script.calls.end());
}

// A stop asked for by the user ends the job at its next safe point: before the download of a
// running logger, but never between halting the logger for a restart and starting it again.
TEST_F(JobRunnerTest, StopEndsTheJobOnlyWhereTheLoggerIsSafe) {
    // The card lets the power-loss case reach its recovery, download and restart.
    SetLogger([](KLUMLOG& l) { l.PCMCIASize = 512; });
    const struct {
        const char* legend;
        bool timeLost;
        std::string stopAfter; // the stop is asked for once the link has seen this call
        std::vector<std::string> calls;
        QString error;
    } cases[] = {
        {"running logger: stopped before its download",
         false,
         "Hello",
         {"Open Direct to COM1", "Hello", "GetStatus", "CloseSession"},
         TLUMLOGAttendant::kStoppedText},
        {"power loss: the restart is finished first",
         true,
         "Go 0",
         {"Open Direct to COM1", "Hello", "Login super", "PowerLossAction 1", "Initialise recovery",
          "Login super", "Download card tb", "Login super", "Go 0", "PowerLossAction 0", "Initialise",
          "Disconnect", "CloseSession"},
         "Time was lost due to a power failure. Data was recovered from Memory Card. LUMLOG has been "
         "restarted."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        // Script is shared across the cases, so calls are cleared and timeLost is set for each
        // one.
        script.calls.clear();
        script.timeLost = c.timeLost;
        const std::string stopAfter = c.stopAfter;
        // The stop turns true once stopAfter has been recorded. In case one, the stop after Hello
        // still allows GetStatus and then only CloseSession. In case two, the stop after "Go 0"
        // still runs PowerLossAction 0, Initialise and Disconnect, and the job ends with the
        // power-loss error rather than kStoppedText.
        auto r = Run([this, stopAfter] {
            return std::find(script.calls.begin(), script.calls.end(), stopAfter) != script.calls.end();
        });
        EXPECT_TRUE(r->JobFailed);
        EXPECT_EQ(r->LastJobError, c.error) << r->LogText().toStdString();
        EXPECT_EQ(script.calls, c.calls);
        EXPECT_TRUE(QFile::exists(r->JobLogFile)); // the job log is written all the same
    }
}

// The halted logger is still downloaded, and the job then fails waiting for user diagnostics.
TEST_F(JobRunnerTest, HaltedLoggerIsDownloadedAndReported) {
    script.systemFlags = 1;
    script.errorFlags = 4;
    auto r = Run();
    EXPECT_TRUE(r->JobFailed);
    EXPECT_TRUE(HasLine(*r, "The LUMLOG appears to be halted due to error (Flag: 1 Error: 4)"));
    EXPECT_EQ(r->LastJobError, "The LUMLOG appears to be halted due to error. Waiting for user diagnostics.");
    EXPECT_NE(std::find(script.calls.begin(), script.calls.end(), "Download tb"), script.calls.end());
}

// AutoDownloadRetry 2 with one damaged file means attempt 2 succeeds. In the second run, five
// damaged files outlast the retries and the job ends with "Giving up!".
TEST_F(JobRunnerTest, DamagedDownloadsAreRetriedThenGivenUp) {
    SetJob([](KLUMLOGJob& j) { j.AutoDownloadRetry = 2; });
    script.badDownloads = 1;
    auto r = Run();
    EXPECT_FALSE(r->JobFailed) << r->LogText().toStdString();
    EXPECT_TRUE(HasLine(*r, "Unpack was not successful.  Retrying download."));
    EXPECT_TRUE(HasLine(*r, "Download Attempt #2"));

    script.badDownloads = 5;
    auto second = Run();
    EXPECT_TRUE(second->JobFailed);
    EXPECT_EQ(second->LastJobError, "Giving up!");
}

TEST_F(JobRunnerTest, MissingSupervisorPasswordAndMissingObjects) {
    SetLogger([](KLUMLOG& l) { l.SupervisorPassword = ""; });
    auto r = Run();
    EXPECT_TRUE(r->JobFailed);
    EXPECT_EQ(r->LastJobError, "The Supervisor password is not present.  Connect to the LUMLOG and login as "
                               "supervisor (check 'Remember Password')");

    // An unknown site ends the job before any logger folder exists, so there is neither a subject
    // nor a job log file.
    TLUMLOGAttendant missing([](KLUMLOG&, KLUMLOGProfile&, KSite&, const KCommProfile&,
                                const std::function<void(const QString&)>&) { return nullptr; });
    missing.LocalMail = &noMail;
    missing.RunJob({QString::fromStdString(netFile), "Nowhere", "L1", "daily"});
    EXPECT_TRUE(missing.JobFailed);
    EXPECT_EQ(missing.LastJobError, "Unable to find site: Nowhere");
    EXPECT_TRUE(missing.Subject.isEmpty());
    EXPECT_TRUE(missing.JobLogFile.isEmpty()); // no logger folder to put it in

    TLUMLOGAttendant noJob([](KLUMLOG&, KLUMLOGProfile&, KSite&, const KCommProfile&,
                              const std::function<void(const QString&)>&) { return nullptr; });
    noJob.LocalMail = &noMail;
    // An unknown job still has a logger folder, so its fatal error is written to a job log there.
    noJob.RunJob({QString::fromStdString(netFile), "Boulder", "L1", "weekly"});
    EXPECT_EQ(noJob.LastJobError, "Unable to find Job Name: weekly");
    ASSERT_FALSE(noJob.JobLogFile.isEmpty());
    EXPECT_NE(
        ReadFileText(noJob.JobLogFile.toStdString()).find("Fatal Error: Unable to find Job Name: weekly"),
        std::string::npos);
}

TEST_F(JobRunnerTest, DayMergeAndPostProcessingFailures) {
    // A day merge whose tool fails marks the job as a failure and the job goes on.
    SetJob([](KLUMLOGJob& j) {
        j.AutoDayMerge = true;
        j.PostDownloadedCalib = true;
    });
    auto r = std::make_unique<TLUMLOGAttendant>([this](KLUMLOG&, KLUMLOGProfile&, KSite&, const KCommProfile&,
                                                       const std::function<void(const QString&)>& log) {
        return std::make_unique<ScriptedLink>(script, log);
    });
    r->TickMs = 0;
    r->LocalMail = &noMail;
    // A folder that does not exist, so running vbxsplit.exe fails.
    r->ToolDir = QString::fromStdString(dir.path().string()) + "/no-tool-here";
    r->RunJob({QString::fromStdString(netFile), "Boulder", "L1", "daily"});
    EXPECT_TRUE(r->JobFailed);
    EXPECT_TRUE(HasLine(*r, "Fatal Error: Executing vbxsplit.exe failed"));
    EXPECT_TRUE(HasLine(*r, "Closing Data Merge Object"));
    // ... and goes on to post-processing, where no calibration file is found.
    EXPECT_EQ(r->LastJobError, "No *.cal file found.");
}

namespace {
// Claims to be available and records each subject, so the test can count mails and check their
// subjects.
struct RecordingMail : LocalMailRoute {
    std::vector<std::string> subjects;
    bool Available() const override { return true; }
    bool Send(const std::string&, const std::vector<std::string>&, const std::string& subject,
              const std::string&) override {
        subjects.push_back(subject);
        return true;
    }
};
} // namespace

// A logger log that cannot be written (a full disk: /dev/full answers every write with ENOSPC)
// is reported once and fails the job; the download still runs and the job reaches its subject,
// job log and mail.
TEST_F(JobRunnerTest, FullDiskUnderTheLoggerLogStillEndsWithSummaryAndMail) {
    {
        KNetwork net;
        ASSERT_EQ(net.Open(netFile), 0);
        net.Sites->Requery();
        KSite* site = net.Sites->Find("Boulder/");
        site->Edit();
        site->Email = "ops@example.org";
        site->Update();
    }
    // EmailSite together with the site address makes the job send its mail through the route set
    // on the runner.
    SetJob([](KLUMLOGJob& j) { j.EmailSite = true; });
    const std::string logPath = dir.path().string() + "/net/Boulder/L1/lumlog.log";
    std::filesystem::remove(logPath);
    // Every write to the logger log now fails with ENOSPC, while the job log beside it stays
    // writable.
    std::filesystem::create_symlink("/dev/full", logPath);

    RecordingMail mail;
    TLUMLOGAttendant r([this](KLUMLOG&, KLUMLOGProfile&, KSite&, const KCommProfile&,
                              const std::function<void(const QString&)>& log) {
        return std::make_unique<ScriptedLink>(script, log);
    });
    r.TickMs = 0;
    r.LocalMail = &mail;
    r.ToolDir = LUMLOG_TOOLS_DIR;
    ASSERT_NO_THROW(r.RunJob({QString::fromStdString(netFile), "Boulder", "L1", "daily"}));

    const QString error = QString::fromStdString("Unable to write " + logPath + ": No space left on device");
    EXPECT_EQ(
        std::count_if(r.Log().begin(), r.Log().end(), [&](const QString& l) { return l.mid(20) == error; }),
        1)
        << r.LogText().toStdString();
    EXPECT_TRUE(HasLine(r, "Download/Unpack was successful."));
    EXPECT_TRUE(r.JobFailed);
    EXPECT_EQ(r.Subject, "L1 Failure " + error);
    EXPECT_EQ(mail.subjects, std::vector<std::string>{r.Subject.toStdString()});
    // Only the logger log failed, so writing the job log reported no error.
    EXPECT_TRUE(r.JobLogError.isEmpty());
    EXPECT_EQ(ReadFileText(r.JobLogFile.toStdString()), r.LogText().toStdString());
}

// A job log file that cannot be written is reported to the caller, which says so and fails.
TEST_F(JobRunnerTest, UnwritableJobLogIsReported) {
    // The job log sits in the logger folder as "job" plus the job name plus ".log".
    const std::string jobLog = dir.path().string() + "/net/Boulder/L1/jobdaily.log";
    const struct {
        const char* name;
        std::function<void()> arrange;
        const char* reason;
    } cases[] = {
        {"job log is a folder", [&] { std::filesystem::create_directory(jobLog); }, "Is a directory"},
        {"disk full", [&] { std::filesystem::create_symlink("/dev/full", jobLog); },
         "No space left on device"},
    };
    for (const auto& c : cases) {
        // Removes whatever the previous case left, a folder or a symlink, before arranging the
        // next one.
        std::filesystem::remove_all(jobLog);
        c.arrange();
        auto r = Run();
        // The reason is the system's text for the failed write: "Is a directory" for a folder, "No
        // space left on device" for /dev/full.
        EXPECT_EQ(r->JobLogError.toStdString(), "Unable to write the job log " + jobLog + ": " + c.reason)
            << c.name;
    }
    std::filesystem::remove_all(jobLog);

    // The program (a job that is not found ends at once, but its log has its place): the reason on
    // standard error and an exit code of its own.
    const std::string weeklyLog = dir.path().string() + "/net/Boulder/L1/jobweekly.log";
    // A folder at the job log's path makes the program's log write fail.
    std::filesystem::create_directory(weeklyLog);
    // The single quotes keep the backslashes in the job path away from the shell.
    CommandResult run = RunCommand(std::string(LUMLOGM_PATH) + " -job " + netFile + " 'Boulder\\L1\\weekly'");
    // Exit code 3 is what this test expects when the job log cannot be written.
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_NE(run.output.find("lumlogm: Unable to write the job log " + weeklyLog + ": Is a directory"),
              std::string::npos)
        << run.output;
}

int main(int argc, char** argv) {
    // A QCoreApplication exists for the whole run and is built before gtest reads its own flags.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
