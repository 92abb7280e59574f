/*
 * Tests KFileLock against another handle in the same process, against another process that is
 * killed while holding it, and on unrelated or impossible paths. InstantWaits swaps the wait
 * between attempts for a counter, so a refused Acquire returns after 7 counted waits instead of
 * blocking, and its destructor restores the default by passing nullptr. A child reports through a
 * pipe once it holds the lock, before the parent tries.
 */
#include "base/FileLock.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumlog;
using namespace lumlog::test;

namespace {
struct InstantWaits {
    int waits = 0;
    InstantWaits() {
        // Every wait asked for must be 5000 ms; counting instead of sleeping keeps a refused
        // Acquire quick.
        KFileLock::SetWaitFunction([this](int ms) {
            EXPECT_EQ(ms, 5000);
            ++waits;
        });
    }
    ~InstantWaits() { KFileLock::SetWaitFunction(nullptr); }
};
} // namespace

TEST(KFileLock, ExcludesOtherHandlesInTheSameProcess) {
    TempDir dir;
    InstantWaits waits;
    std::string path = dir.file("lockINI.lock");
    KFileLock a, b;
    ASSERT_TRUE(a.Acquire(path));
    EXPECT_FALSE(b.Acquire(path));
    EXPECT_EQ(waits.waits, 7); // 7 attempts, each followed by a 5 s wait
    a.Release();
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    waits.waits = 0;
    EXPECT_TRUE(b.Acquire(path));
    EXPECT_EQ(waits.waits, 0);
    a.Release(); // releasing a lock never obtained is a no-op
}

TEST(KFileLock, ExcludesOtherProcessesAndSurvivesAKilledHolder) {
    TempDir dir;
    InstantWaits waits;
    std::string path = dir.file("lockDATA.lock");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        KFileLock held;
        bool ok = held.TryAcquire(path);
        char c = ok ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        pause(); // hold until killed
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    KFileLock mine;
    EXPECT_FALSE(mine.Acquire(path));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(mine.Acquire(path));
    close(ready[0]);
    close(ready[1]);
}

TEST(KFileLock, DifferentFilesAreIndependentAndMissingDirectoryFailsAtOnce) {
    TempDir dir;
    InstantWaits waits;
    KFileLock a, b, c;
    EXPECT_TRUE(a.Acquire(dir.file("one.lock")));
    EXPECT_TRUE(b.Acquire(dir.file("two.lock")));
    // A lock file cannot be created in a missing directory, and that failure costs no waits at
    // all.
    EXPECT_FALSE(c.Acquire(dir.file("missing/three.lock")));
    EXPECT_EQ(waits.waits, 0);
}
