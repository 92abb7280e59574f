#include "base/BlockIO.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(WriteBlockFile(dir.file("o.txt"), "abc", 3), 0);
    EXPECT_EQ(ReadFileText(dir.file("o.txt")), "abc");
    EXPECT_NE(WriteBlockFile(dir.file("no/such/dir/o.txt"), "abc", 3), 0);
    CaptureSink sink;
    EXPECT_NE(WriteBlockFile(dir.file("neg.txt"), "abc", -1), 0);
    EXPECT_TRUE(sink.contains("Internal Error 3455: Incremental write pointer out of range in Blkwrite."));
}

TEST(BlockWriter, FlushThresholdAndFinish) {
    TempDir dir;
    BlockWriter w;
    ASSERT_EQ(w.Open(dir.file("b.txt")), "");
    std::vector<char> buffer(4096, 'a');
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
    w.SetWriteLimitForTest(5000);
    std::vector<char> buffer(8000, 'z');
    char* cursor = buffer.data() + 8000;
    EXPECT_EQ(w.FlushIfDue(buffer.data(), cursor, 3596), -1);
    EXPECT_TRUE(sink.contains("Error 201: Output file write error. Unable to finish write operation."));
    EXPECT_TRUE(sink.contains("Hint: The output disk may be full or nearly full."));
    cursor = buffer.data() + 10;
    EXPECT_EQ(w.Finish(buffer.data(), cursor, false), "File-write error");
}
