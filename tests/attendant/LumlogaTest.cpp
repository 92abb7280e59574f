// The scheduler program against a network directory: it starts the due job with the job command
// line, stores the advanced NextRun and the LastRun, and refuses to run twice for one network.
#include "attendant/NetworkJobStore.h"
#include "attendant/Schedule.h"
#include "attendant/Scheduler.h"
#include "base/FileLock.h"
#include "base/SharedFolder.h"
#include "model/IniFile.h"
#include "model/Network.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

using namespace lumlog;
using lumlog::test::TempDir;

namespace {

std::string Quote(const std::string& s) { return "'" + s + "'"; }

int RunLumloga(const std::string& runtime, const std::string& args, const std::string& log) {
    std::string cmd =
        "XDG_RUNTIME_DIR=" + Quote(runtime) + " " + Quote(LUMLOGA_PATH) + " " + args + " 2>" + Quote(log);
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(Lumloga, StartsDueJobsAndStoresTheNextRun) {
    TempDir dir;
    std::string net = dir.file("Net 1");
    std::filesystem::create_directories(net + "/S1/L1");
    std::filesystem::create_directories(dir.file("run"));
    test::WriteFileText(net + "/lumlog.net", "[LUMLOGNET]\r\n");
    test::WriteFileText(net + "/attendantFIELDPC.txt",
                        "S1\\L1\\daily\r\nS1\\L1\\later\r\n..\\..\\evil\r\nS1\\L1\\ghost\r\n");
    double now = DateTimeFromTime(std::time(nullptr));
    test::WriteFileText(net + "/S1/L1/jobs.ini",
                        "[daily]\r\nEnabled=1\r\nNextRun=" + ini::FormatFloat(now - 1.0 + 0.01) +
                            "\r\nJobFreq=1\r\nRepeatInterval=6\r\nTargetHost=FIELDPC\r\nConnectRetry=3\r\n"
                            "[later]\r\nEnabled=1\r\nNextRun=" +
                            ini::FormatFloat(now + 1.0) +
                            "\r\nJobFreq=2\r\nRepeatInterval=1\r\nTargetHost=FIELDPC\r\n");
    std::string script = dir.file("lumlogm");
    test::WriteFileText(script, "#!/bin/sh\nprintf '%s|' \"$@\" >> " + Quote(dir.file("runs")) +
                                    "\necho >> " + Quote(dir.file("runs")) + "\n");
    ::chmod(script.c_str(), 0755);

    std::string args = "--once --host FIELDPC --lumlogm " + Quote(script) + " " + Quote(net + "/lumlog.net");
    ASSERT_EQ(RunLumloga(dir.file("run"), args, dir.file("log1")), 0) << test::ReadFileText(dir.file("log1"));
    EXPECT_EQ(test::ReadFileText(dir.file("runs")), "-job|" + net + "/lumlog.net|S1\\L1\\daily|\n");
    std::string log = test::ReadFileText(dir.file("log1"));
    EXPECT_NE(log.find("Started job S1\\L1\\daily"), std::string::npos) << log;
    EXPECT_NE(log.find("skips 3 missed run(s)"), std::string::npos) << log;
    // Entries without a job (one that names none, one whose logger has no such job) leave the list.
    for (const char* gone : {"..\\..\\evil", "S1\\L1\\ghost"})
        EXPECT_NE(log.find(std::string("Job not found: ") + gone +
                           "; its entry was removed from the attendant list"),
                  std::string::npos)
            << log;
    EXPECT_EQ(test::ReadFileText(net + "/attendantFIELDPC.txt"), "S1\\L1\\daily\r\nS1\\L1\\later\r\n");

    {
        KINIFile jobs(net + "/S1/L1/jobs.ini");
        double next = jobs.ReadFloat("daily", "NextRun", 0), last = jobs.ReadFloat("daily", "LastRun", 0);
        EXPECT_GT(next, now);
        EXPECT_LE(next, now + 0.25 + 1e-6);
        EXPECT_NEAR(last, now, 5.0 / 86400 + 120.0 / 86400);
        EXPECT_EQ(jobs.ReadInteger("daily", "ConnectRetry", 0), 3); // other keys untouched
        EXPECT_EQ(jobs.ReadFloat("later", "LastRun", -1), -1);      // not due: not written
    }

    // A second instance for the same network refuses to run.
    KFileLock running;
    ASSERT_TRUE(running.TryAcquire(AttendantLockPath("Net 1", dir.file("run"))));
    EXPECT_EQ(RunLumloga(dir.file("run"), args, dir.file("log2")), 0);
    EXPECT_NE(test::ReadFileText(dir.file("log2")).find("already running"), std::string::npos);
    EXPECT_EQ(test::ReadFileText(dir.file("runs")), "-job|" + net + "/lumlog.net|S1\\L1\\daily|\n");

    EXPECT_EQ(RunLumloga(dir.file("run"), Quote(dir.file("missing.net")), dir.file("log3")), 1);
    EXPECT_EQ(RunLumloga(dir.file("run"), "--bogus", dir.file("log4")), 2);
}

// A runtime directory where the lock cannot be created is no "already running": the scheduler
// says why and runs with its lock in the private lock directory. A runtime directory of another
// user (left in the environment by "su") is not used at all.
TEST(Lumloga, UnusableRuntimeDirectoryFallsBackToThePrivateLockDirectory) {
    TempDir dir;
    const std::string name = "Lock net " + std::to_string(::getpid());
    const std::string net = dir.file(name);
    std::filesystem::create_directories(net);
    test::WriteFileText(net + "/lumlog.net", "[LUMLOGNET]\r\n");
    const std::string args = "--once --host FIELDPC --lumlogm /bin/true " + Quote(net + "/lumlog.net");
    const std::string privateLock = AttendantLockPath(name, PrivateRuntimeDirectory());

    const std::string blocked = dir.file("blocked");
    std::filesystem::create_directories(AttendantLockPath(name, blocked)); // the lock's name is a folder
    const std::string foreign = dir.file("foreign");
    std::filesystem::create_directories(foreign);
    ASSERT_EQ(::chown(foreign.c_str(), 54321, 54321), 0);
    ::chmod(foreign.c_str(), 0700);

    const struct {
        const char* runtime;
        std::string expected; // in the log
    } cases[] = {
        {"blocked", "Cannot create the lock file " + AttendantLockPath(name, blocked) +
                        ": Is a directory; using " + privateLock},
        {"foreign", "LUMLOG Attendant started for network " + name},
    };
    for (const auto& c : cases) {
        const std::string runtime = dir.file(c.runtime), log = dir.file(std::string(c.runtime) + ".log");
        EXPECT_EQ(RunLumloga(runtime, args, log), 0) << c.runtime;
        const std::string text = test::ReadFileText(log);
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.runtime << ": " << text;
        EXPECT_NE(text.find("LUMLOG Attendant started"), std::string::npos) << c.runtime << ": " << text;
        EXPECT_EQ(text.find("already running"), std::string::npos) << c.runtime << ": " << text;
    }
    ::setenv("XDG_RUNTIME_DIR", foreign.c_str(), 1);
    EXPECT_EQ(RuntimeDirectory(), PrivateRuntimeDirectory());

    // While it runs, a scheduler holding the private lock is seen as running.
    KFileLock running;
    ASSERT_TRUE(running.TryAcquire(privateLock));
    EXPECT_TRUE(AttendantRunning(name, blocked));
    EXPECT_EQ(RunLumloga(blocked, args, dir.file("held.log")), 0);
    EXPECT_NE(test::ReadFileText(dir.file("held.log")).find("already running"), std::string::npos);
    running.Release();
    std::filesystem::remove(privateLock);
}

TEST(TestRun, TargetNamesTheNetworkSiteLoggerAndJob) {
    TempDir dir;
    KNetwork net;
    std::string d = dir.path().string() + "/Net/";
    ASSERT_EQ(net.New(d), 0);
    ASSERT_EQ(net.Open(d + "lumlog.net"), 0);
    KSite* site = net.Sites->Add("Boulder");
    ASSERT_NE(site, nullptr);
    KLUMLOG* logger = site->LUMLOGs->Add("L1");
    ASSERT_NE(logger, nullptr);
    KLUMLOGJob* job = logger->Jobs->Add("daily");
    ASSERT_NE(job, nullptr);
    JobRunTarget t = TestRunTarget(*job);
    EXPECT_EQ(t.NetworkFile, d + "lumlog.net");
    EXPECT_EQ(t.Entry(), "Boulder\\L1\\daily");
    EXPECT_EQ(NetworkNameOf(t.NetworkFile), "Net");
}

// A computer name that another computer of the network uses (its claim on the attendant list names
// another machine) stops the scheduler before it runs a job of that list: exit 4, and the log says
// why. A claim of this computer is kept.
TEST(Lumloga, ComputerNameOfAnotherComputerRunsNoJob) {
    if (MachineId().empty())
        GTEST_SKIP() << "no /etc/machine-id: this computer cannot claim an attendant list";
    TempDir dir;
    const std::string net = dir.file("Net 1");
    std::filesystem::create_directories(net + "/S1/L1");
    std::filesystem::create_directories(dir.file("run"));
    test::WriteFileText(net + "/lumlog.net", "[LUMLOGNET]\r\n");
    test::WriteFileText(net + "/attendantFIELDPC.txt", "S1\\L1\\daily\r\n");
    test::WriteFileText(
        net + "/S1/L1/jobs.ini",
        "[daily]\r\nEnabled=1\r\nNextRun=" + ini::FormatFloat(DateTimeFromTime(std::time(nullptr)) - 0.01) +
            "\r\nJobFreq=1\r\nRepeatInterval=6\r\nTargetHost=FIELDPC\r\n");
    test::WriteFileText(net + "/attendantFIELDPC.owner", "0123456789abcdef\r\nfieldpc.elsewhere.org\r\n");
    const std::string script = dir.file("lumlogm");
    test::WriteFileText(script, "#!/bin/sh\necho ran >> " + Quote(dir.file("runs")) + "\n");
    ::chmod(script.c_str(), 0755);
    const std::string args =
        "--once --host FIELDPC --lumlogm " + Quote(script) + " " + Quote(net + "/lumlog.net");

    EXPECT_EQ(RunLumloga(dir.file("run"), args, dir.file("log1")), 4);
    const std::string log = test::ReadFileText(dir.file("log1"));
    EXPECT_NE(log.find("The computer name FIELDPC is already used in this network by another computer "
                       "(fieldpc.elsewhere.org)"),
              std::string::npos)
        << log;
    EXPECT_FALSE(std::filesystem::exists(dir.file("runs")));

    // The claim removed (the other computer was renamed): this computer claims the list and runs it.
    std::filesystem::remove(net + "/attendantFIELDPC.owner");
    EXPECT_EQ(RunLumloga(dir.file("run"), args, dir.file("log2")), 0) << test::ReadFileText(dir.file("log2"));
    EXPECT_EQ(test::ReadFileText(dir.file("runs")), "ran\n");
    EXPECT_EQ(test::ReadFileText(net + "/attendantFIELDPC.owner").rfind(MachineId() + "\r\n", 0), 0u);
}
