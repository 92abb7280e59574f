// Several processes (not threads) working on one network directory at once.
#include "ModelFixture.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace lumlog;
using namespace lumlog::test;
namespace fs = std::filesystem;

namespace {
// Four workers, thirty rounds each; the final checks in the first test rebuild each worker's last
// values from kRounds - 1, here 29.
constexpr int kProcesses = 4;
constexpr int kRounds = 30;

// Reads an INI file without taking its lock, as a careless reader would, and checks that every
// section written by a worker is complete and consistent. A half-written file fails this.
bool ConsistentWithoutLock(const std::string& path, const char* countKey, std::string& why) {
    IniDocument doc;
    doc.LoadFromText(ReadFileText(path));
    for (const auto& s : doc.ReadSections()) {
        // Only sections of two or more characters starting with P or J are checked, and such a
        // section without its count key counts as torn. J sections need nothing more; a P section
        // read with Retries 7 in section P2 must hold Number P2-7 and RetryPause 7, unless it
        // still has the values a fresh Add leaves.
        if (s.size() < 2 || (s[0] != 'P' && s[0] != 'J'))
            continue;
        int32_t round = doc.ReadInteger(s, countKey, -1);
        if (round < 0) {
            why = path + ": section " + s + " lacks " + countKey;
            return false;
        }
        if (s[0] == 'P') {
            std::string number = doc.ReadString(s, "Number", "");
            bool fresh =
                number.empty() && round == 5 && doc.ReadInteger(s, "RetryPause", -1) == 10; // Add's defaults
            if (!fresh && (number != s + "-" + std::to_string(round) ||
                           doc.ReadInteger(s, "RetryPause", -1) != round)) {
                why = path + ": section " + s + " inconsistent: " + number;
                return false;
            }
        }
    }
    return true;
}

// Runs op until it gets its locks; every lock failure must name the directory's lock file.
template <class Op>
bool WithRetry(Op op, const std::string& lockDir, int& lockFailures, std::string& why) {
    // Loops until op returns without ELockFailure, with no attempt limit; any other exception
    // passes through to the worker's catch.
    for (;;) {
        try {
            op();
            return true;
        } catch (const ELockFailure& e) {
            ++lockFailures;
            std::string msg = e.what();
            // Any message starting with the fixed prefix passes, whatever path follows, so lockDir
            // only matters for the exact form; the next check then demands that lockINI.lock
            // appears in the text.
            if (msg != "Failed to obtain a lock for the file: " + lockDir + "lockINI.lock" &&
                msg.rfind("Failed to obtain a lock for the file: ", 0) != 0) {
                why = "bad lock message: " + msg;
                return false;
            }
            if (msg.find("lockINI.lock") == std::string::npos) {
                why = "lock message does not name the lock file: " + msg;
                return false;
            }
        }
    }
}

// Runs in a forked child: opens the network, adds its own site, then each round rewrites its phone
// entry, its job and its site under lock retries and reads both shared INI files without a lock.
// Returns 0 or 1 after writing a report.
int Worker(int id, const std::string& netFile, const std::string& report) {
    std::string why;
    int lockFailures = 0;
    try {
        // A 10 ms sleep replaces the 5000 ms wait the lock asks for, so contention among the
        // workers costs milliseconds; it is set in the child only.
        KFileLock::SetWaitFunction([](int) { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
        KNetwork net;
        std::string dir = fs::path(netFile).parent_path().string() + "/";
        int opened = -1;
        // Open must both get its locks and return 0; anything else throws with whatever why holds.
        if (!WithRetry([&] { opened = net.Open(netFile); }, dir, lockFailures, why) || opened != 0)
            throw std::runtime_error("open failed " + why);
        net.Sites->Requery();
        // The test created the shared site and its logger L before forking, so each worker only
        // looks them up.
        KSite* shared = net.Sites->Find("shared/");
        if (!shared)
            throw std::runtime_error("no shared site");
        shared->LUMLOGs->Requery();
        KLUMLOG* logger = shared->LUMLOGs->Find("L/");
        std::string me = std::to_string(id);
        KSite* mine = nullptr;
        // Each worker adds its own site a<id>, e.g. a2, which is then renamed between a2 and b2
        // every round.
        if (!WithRetry([&] { mine = net.Sites->Add("a" + me); }, dir, lockFailures, why) || !mine)
            throw std::runtime_error("site add failed " + why);
        KPhoneEntry* entry = nullptr;
        KLUMLOGJob* job = nullptr;
        for (int round = 0; round < kRounds; ++round) {
            bool ok = WithRetry(
                [&] {
                    // The entry is added once and kept across rounds; a retry after a lock failure
                    // finds it set and only rewrites the fields.
                    if (!entry) {
                        entry = net.PhoneBook->Add("P" + me);
                        if (!entry)
                            throw std::runtime_error("phone add failed");
                    }
                    // Number, Retries and RetryPause all carry the round so an unlocked reader can
                    // spot a torn section: round 3 of worker 1 stores P1-3, 3 and 3.
                    entry->Number = "P" + me + "-" + std::to_string(round);
                    entry->Retries = round;
                    entry->RetryPause = round;
                    entry->Update();
                },
                dir, lockFailures, why);
            // Once one WithRetry has failed, && skips the later ones and why keeps the first
            // failure for the throw after the requery.
            ok = ok && WithRetry(
                           [&] {
                               if (!job) {
                                   job = logger->Jobs->Add("J" + me);
                                   if (!job)
                                       throw std::runtime_error("job add failed");
                               }
                               job->Edit();
                               job->JobFreq = round;
                               // Enabled alternates with the round and is true after the last
                               // round (29, odd here), so every job ends enabled.
                               job->Enabled = round % 2 == 1 || round == kRounds - 1;
                               job->Update(true);
                           },
                           logger->Directory(), lockFailures, why);
            // Rename the own site back and forth and store a value in it.
            std::string next = (round % 2 ? "a" : "b") + me;
            if (mine->Rename(next) != 0)
                throw std::runtime_error("rename to " + next + " failed");
            ok = ok && WithRetry(
                           [&] {
                               // Directory() is read after the rename, so the lock taken is the
                               // one in the renamed directory.
                               mine->Latitude = static_cast<float>(round);
                               mine->Update();
                           },
                           mine->Directory(), lockFailures, why);
            ok = ok && WithRetry(
                           [&] {
                               net.PhoneBook->Requery();
                               logger->Jobs->Requery();
                               net.Sites->Requery();
                           },
                           dir, lockFailures, why);
            if (!ok)
                throw std::runtime_error(why);
            // Requery keeps the own objects.
            entry = net.PhoneBook->Find("P" + me);
            job = logger->Jobs->Find("J" + me);
            mine = net.Sites->Find(next + "/");
            if (!entry || !job || !mine)
                throw std::runtime_error("own object lost by Requery in round " + std::to_string(round));
            // Both INI files are read unlocked while other workers may be writing them; a partial
            // section fails the worker.
            if (!ConsistentWithoutLock(dir + "phonebook.ini", "Retries", why) ||
                !ConsistentWithoutLock(logger->Directory() + "jobs.ini", "JobFreq", why))
                throw std::runtime_error(why);
        }
    } catch (const std::exception& e) {
        // The report holds either the failure text or ok with the number of lock failures, and the
        // parent prints it.
        WriteFileText(report, e.what());
        return 1;
    }
    WriteFileText(report, "ok " + std::to_string(lockFailures));
    return 0;
}
} // namespace

TEST_F(ModelTest, SeveralProcessesShareOneNetworkWithoutLosingWrites) {
    KLUMLOG* logger = MakeLogger("shared", "L");
    ASSERT_NE(logger, nullptr);
    logger->Update();
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            _exit(Worker(i, dir + "lumlog.net", tmp.file("report" + std::to_string(i))));
        children.push_back(pid);
    }
    for (int i = 0; i < kProcesses; ++i) {
        int status = 0;
        // Children are reaped in fork order, and a failing worker's report is attached to its
        // expectation.
        ASSERT_EQ(waitpid(children[i], &status, 0), children[i]);
        std::string report = ReadFileText(tmp.file("report" + std::to_string(i)));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker " << i << ": " << report;
        std::printf("worker %d: %s\n", i, report.c_str());
    }
    // Every process's last write is there.
    KINIFile phone(dir + "phonebook.ini");
    KINIFile jobs(logger->Directory() + "jobs.ini");
    std::string attendant = ReadFileText(dir + "attendantTESTPC.txt");
    std::string last = std::to_string(kRounds - 1);
    for (int i = 0; i < kProcesses; ++i) {
        std::string me = std::to_string(i);
        // For worker 2 this means Number P2-29, JobFreq 29, a line shared\L\J2 followed by CR LF
        // in the attendant file, and Latitude 29 in a2/site.ini.
        EXPECT_EQ(phone.ReadString("P" + me, "Number", ""), "P" + me + "-" + last);
        EXPECT_EQ(jobs.ReadInteger("J" + me, "JobFreq", -1), kRounds - 1);
        EXPECT_NE(attendant.find("shared\\L\\J" + me + "\r\n"), std::string::npos) << attendant;
        std::string siteIni = dir + ((kRounds - 1) % 2 ? "a" : "b") + me + "/site.ini";
        KINIFile site(siteIni);
        EXPECT_EQ(site.ReadString("SITE", "Latitude", ""), last) << siteIni;
    }
}

TEST_F(ModelTest, AKilledLockHolderDoesNotBlockOthers) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child opens phonebook.ini, which holds the directory's INI lock, tells the parent
    // through the pipe and sleeps until killed.
    if (child == 0) {
        KINIFile held(dir + "phonebook.ini");
        (void)!write(ready[1], "y", 1);
        pause();
        _exit(0);
    }
    char c = 0;
    // Blocking on the pipe makes the parent try only after the child holds the lock.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    // While it lives, the lock is refused after 7 attempts, naming the lock file.
    try {
        net->PhoneBook->Add("x");
        ADD_FAILURE() << "lock held by another process was obtained";
    } catch (const ELockFailure& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to obtain a lock for the file: " + dir + "lockINI.lock");
    }
    EXPECT_EQ(lockWaits, 7);
    EXPECT_FALSE(fs::exists(dir + "phonebook.ini")); // nothing was written
    // SIGKILL leaves the child no chance to release anything itself; after waitpid the lock must
    // be free at once, with no wait counted.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    lockWaits = 0;
    EXPECT_NE(net->PhoneBook->Add("x"), nullptr);
    EXPECT_EQ(lockWaits, 0);
    close(ready[0]);
    close(ready[1]);
}
