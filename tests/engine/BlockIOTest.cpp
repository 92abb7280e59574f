/*
 * Checks the block file layer: ReadBlockFile loads a whole file into a caller's buffer,
 * WriteBlockFile writes one buffer out, and BlockWriter takes a file through Open, repeated
 * FlushIfDue calls and Finish or Abandon. The tests pin down sizes, return codes and the messages
 * a CaptureSink collects. They also check what is left on disk after failures: a regular file is
 * written under a temporary name and replaces the target only when finished, while devices and
 * symbolic links are written through in place and modes are kept.
 */
#include "base/BlockIO.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace lumlog;
using namespace lumlog::test;

TEST(ReadBlockFile, CapacityEmptyAndMissing) {
    TempDir dir;
    std::vector<unsigned char> bytes(70000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7);
    WriteFileBytes(dir.file("a.bin"), bytes);
    std::vector<unsigned char> buf(80000);
    EXPECT_EQ(ReadBlockFile(dir.file("a.bin"), buf.data(), 70000), 70000);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buf.begin()));
    // A capacity one byte short of the 70000-byte file gives 0 rather than a cut-off read; empty,
    // missing and directory paths also give 0.
    EXPECT_EQ(ReadBlockFile(dir.file("a.bin"), buf.data(), 69999), 0);
    WriteFileBytes(dir.file("empty"), {});
    EXPECT_EQ(ReadBlockFile(dir.file("empty"), buf.data(), 100), 0);
    EXPECT_EQ(ReadBlockFile(dir.file("missing"), buf.data(), 100), 0);
    EXPECT_EQ(ReadBlockFile(dir.path().string(), buf.data(), 100), 0); // a directory
}

TEST(WriteBlockFile, WritesAndReplaces) {
    TempDir dir;
    std::string text(10000, 'x');
    EXPECT_EQ(WriteBlockFile(dir.file("o.txt"), text.data(), static_cast<int32_t>(text.size())), 0);
    // The 3-byte write replaces the 10000-byte file whole, leaving none of the old contents behind
    // it.
    EXPECT_EQ(WriteBlockFile(dir.file("o.txt"), "abc", 3), 0);
    EXPECT_EQ(ReadFileText(dir.file("o.txt")), "abc");
    EXPECT_NE(WriteBlockFile(dir.file("no/such/dir/o.txt"), "abc", 3), 0);
    CaptureSink sink;
    // A negative length is refused with a nonzero result and logs Internal Error 3455.
    EXPECT_NE(WriteBlockFile(dir.file("neg.txt"), "abc", -1), 0);
    EXPECT_TRUE(sink.contains("Internal Error 3455: Incremental write pointer out of range in Blkwrite."));
}

TEST(BlockWriter, FlushThresholdAndFinish) {
    TempDir dir;
    BlockWriter w;
    ASSERT_EQ(w.Open(dir.file("b.txt")), "");
    std::vector<char> buffer(4096, 'a');
    // FlushIfDue writes once the cursor is at least the threshold past the buffer start: 3595
    // bytes stay put, 3596 are written and the cursor returns to the start, and Finish adds the
    // last 10 for 3606 bytes.
    char* cursor = buffer.data() + 3595;
    EXPECT_EQ(w.FlushIfDue(buffer.data(), cursor, 3596), 0);
    EXPECT_EQ(cursor, buffer.data() + 3595); // not due
    ++cursor;
    EXPECT_EQ(w.FlushIfDue(buffer.data(), cursor, 3596), 0);
    EXPECT_EQ(cursor, buffer.data());
    cursor += 10;
    EXPECT_EQ(w.Finish(buffer.data(), cursor, false), "");
    EXPECT_EQ(ReadFileText(dir.file("b.txt")).size(), 3606u);
    EXPECT_EQ(w.Open(dir.file("missing/b.txt")), "Can't open output file.");
}

TEST(BlockWriter, ShortWriteOnFullDiskLogsAndFails) {
    TempDir dir;
    CaptureSink sink;
    BlockWriter w;
    ASSERT_EQ(w.Open(dir.file("full.txt")), "");
    // The limit lets only 5000 of the 8000 bytes be written, so the flush returns -1 and logs the
    // error and the full-disk hint.
    w.SetWriteLimitForTest(5000);
    std::vector<char> buffer(8000, 'z');
    char* cursor = buffer.data() + 8000;
    EXPECT_EQ(w.FlushIfDue(buffer.data(), cursor, 3596), -1);
    EXPECT_TRUE(sink.contains("Error 201: Output file write error. Unable to finish write operation."));
    EXPECT_TRUE(sink.contains("Hint: The output disk may be full or nearly full."));
    cursor = buffer.data() + 10;
    // Once a flush has failed, Finish reports "File-write error" although its own 10 bytes would
    // fit.
    EXPECT_EQ(w.Finish(buffer.data(), cursor, false), "File-write error");
}

namespace {
// Names in the folder, so that a left-over temporary file shows up.
std::vector<std::string> Names(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST(ReadBlockFile, RefusesWhatIsNotARegularFileAtOnce) {
    TempDir dir;
    // No writer: opening it plainly would wait forever.
    ASSERT_EQ(::mkfifo(dir.file("f.sol").c_str(), 0600), 0);
    std::vector<char> buf(100);
    // Each path must fail with its reason in why, and OpenRegularInput must return null for it;
    // the fifo would hang the test if either opened it before checking its type.
    const struct {
        std::string name, reason;
    } cases[] = {
        {dir.file("f.sol"), dir.file("f.sol") + " is not a regular file"},
        {dir.path().string(), dir.path().string() + " is not a regular file"},
        {dir.file("missing"), "cannot open " + dir.file("missing") + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_EQ(ReadBlockFile(c.name, buf.data(), 100, &why), 0);
        EXPECT_EQ(why, c.reason);
        EXPECT_EQ(OpenRegularInput(c.name), nullptr);
    }
}

TEST(WriteBlockFile, FailedWritesLeaveNoPartialFile) {
    TempDir dir;
    CaptureSink sink;
    const std::string name = dir.file("out.txt");
    std::vector<char> buffer(8000, 'z');

    // A new file that cannot be completed is not there afterwards, nor is its temporary file.
    BlockWriter w;
    ASSERT_EQ(w.Open(name), "");
    w.SetWriteLimitForTest(5000);
    char* cursor = buffer.data() + 8000;
    EXPECT_EQ(w.FlushIfDue(buffer.data(), cursor, 3596), -1);
    // After the failed flush, finishing leaves the folder empty: neither out.txt nor a temporary
    // file remains.
    EXPECT_EQ(w.Finish(buffer.data(), cursor, true), "File-write error");
    EXPECT_TRUE(Names(dir.path()).empty());

    // An existing file keeps its contents when its replacement fails; a finished one replaces it.
    WriteFileText(name, "previous");
    ASSERT_EQ(w.Open(name), "");
    EXPECT_EQ(ReadFileText(name), "previous"); // nothing is visible while the file is written
    w.SetWriteLimitForTest(100);
    cursor = buffer.data() + 8000;
    // With a threshold of 0 the 8000 bytes are due at once and meet the 100-byte limit.
    EXPECT_EQ(w.FlushIfDue(buffer.data(), cursor, 0), -1);
    w.Abandon();
    EXPECT_EQ(ReadFileText(name), "previous");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.txt"});
    {
        BlockWriter dropped; // destroyed unfinished
        ASSERT_EQ(dropped.Open(name), "");
        cursor = buffer.data() + 10;
        // The 10-byte flush succeeds, yet destroying the writer without Finish still leaves the
        // old contents.
        EXPECT_EQ(dropped.FlushIfDue(buffer.data(), cursor, 0), 0);
    }
    EXPECT_EQ(ReadFileText(name), "previous");
    BlockWriter fresh;
    ASSERT_EQ(fresh.Open(name), "");
    cursor = buffer.data() + 3;
    // A finished writer replaces the contents with its 3 bytes and leaves only out.txt.
    EXPECT_EQ(fresh.Finish(buffer.data(), cursor, false), "");
    EXPECT_EQ(ReadFileText(name), "zzz");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(WriteBlockFile, DevicesAreWrittenInPlaceAndModesKept) {
    TempDir dir;
    // A device is never replaced by a renamed file: a null device stays a device, a full one fails.
    // Private device nodes (made as root) keep a fault from touching the system's own.
    struct stat st {};
    const std::string null = dir.file("null"), full = dir.file("full");
    // mknod needs privileges; without them the device checks are skipped and only the mode and
    // link checks run.
    if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
        ::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
        EXPECT_EQ(WriteBlockFile(null, "abc", 3), 0);
        ASSERT_EQ(::stat(null.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_NE(WriteBlockFile(full, "abc", 3), 0);
        ASSERT_EQ(::stat(full.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
    const std::string name = dir.file("kept.txt");
    WriteFileText(name, "old");
    ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
    // The replacement must keep the old file's permission bits 0640.
    ASSERT_EQ(WriteBlockFile(name, "new", 3), 0);
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // A symbolic link keeps pointing at the file it names, which gets the new contents.
    std::filesystem::create_symlink(name, dir.file("link.txt"));
    ASSERT_EQ(WriteBlockFile(dir.file("link.txt"), "via link", 8), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.txt")));
    EXPECT_EQ(ReadFileText(name), "via link");
}
