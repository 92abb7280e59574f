#include "engine/Solvane.h"
#include "model/FileLock.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::test;

namespace {
const std::string kDamaged = "Binary XMD input file appears to be damaged, truncated, or is not a binary data file.";

struct InstantLockWaits {
    InstantLockWaits() { KFileLock::SetWaitFunction([](int) {}); }
    ~InstantLockWaits() { KFileLock::SetWaitFunction(nullptr); }
};
} // namespace

TEST(Solvane, LongNameFailsBeforeAnyFileAccess) {
    CaptureSink sink;
    TSolvane engine;
    std::string name(300, 'a');
    EXPECT_EQ(engine.Unpack(&sink, name, 5), -1);
    EXPECT_EQ(engine.LastError(), "File " + name + " longer than 255 characters.");
    EXPECT_TRUE(sink.lines().empty());
    EXPECT_EQ(sink.busyStarted, 1);
    EXPECT_EQ(sink.busyFinished, 1);
    EXPECT_FALSE(TSolvane::Busy());
}

TEST(Solvane, MissingFileGivesTheUnpackFactorSuggestion) {
    TempDir dir;
    CaptureSink sink;
    TSolvane engine;
    std::string name = dir.file("missing.xmd");
    EXPECT_EQ(engine.Unpack(&sink, name, 5), -1);
    EXPECT_EQ(engine.LastError(), "1. Unable to open/read file " + name +
                                      "\r\n\r\n2. suggestion: increase the unpack factor if you suspect the "
                                      "unpacked memory allocation is too low.");
}

TEST(Solvane, TenByteFileIsRefusedByTheHeaderDecoder) {
    TempDir dir;
    CaptureSink sink;
    TSolvane engine;
    std::string name = dir.file("short.xmd");
    WriteFileBytes(name, {13, 0, 1, 0, 2, 0, 0, 0, 0, 0});
    EXPECT_EQ(engine.Unpack(&sink, name, 3), -1);
    EXPECT_EQ(engine.InputCapacity(), 65536);
    EXPECT_EQ(engine.TableCapacity(), (10 + 1024) * 3);
    EXPECT_EQ(engine.LastError(), "Unpack Error Code: -1\r\n" + kDamaged +
                                      "\r\nSuggestion: Try retrieving the file again.  Use the XMODEM with "
                                      "Checksum download protocol.");
    EXPECT_TRUE(sink.contains("Header Error(s): File too short to contain header!"));
    auto lines = sink.lines();
    std::vector<std::string> head(lines.begin(), lines.begin() + 8);
    EXPECT_EQ(head, (std::vector<std::string>{
                        "Unpacking file: " + name, "File size:  10 bytes", "Allocating input memory:  65,536 bytes",
                        "Allocating unpack memory:  3,102 bytes (unpack factor: 3)",
                        "Allocating buffer memory:  4,096 bytes", "Obtaining data lock.", "Read: 10 bytes",
                        "Releasing data lock."}));
}

TEST(Solvane, DataLockHeldElsewhereMeansNothingIsRead) {
    TempDir dir;
    InstantLockWaits instant;
    std::string name = dir.file("a.xmd");
    WriteFileBytes(name, std::vector<unsigned char>(100, 13));
    KFileLock other;
    ASSERT_TRUE(other.Acquire(dir.file("lockDATA.lock")));
    CaptureSink sink;
    TSolvane engine;
    EXPECT_EQ(engine.Unpack(&sink, name, 5), -1);
    EXPECT_EQ(engine.LastError(), "Failed to lock data directory.");
    for (const auto& l : sink.lines())
        EXPECT_EQ(l.rfind("Read:", 0), std::string::npos) << l;
}

TEST(Solvane, SecondOperationWhileOneRunsIsRefused) {
    TempDir dir;
    std::string name = dir.file("x.xmd");
    WriteFileBytes(name, {13, 0, 1});
    TSolvane first, second;
    int refused = 0;
    TSolvane::SetWaitFunction([&](const std::function<bool()>& finished) {
        try {
            second.Unpack(nullptr, name, 5);
        } catch (const ESolvaneCallReentrance&) {
            ++refused;
        }
        while (!finished()) {
        }
    });
    CaptureSink sink;
    EXPECT_EQ(first.Unpack(&sink, name, 5), -1);
    TSolvane::SetWaitFunction(nullptr);
    EXPECT_EQ(refused, 1);
    EXPECT_TRUE(sink.contains("Header Error(s): File too short to contain header!")); // ran to its end
    EXPECT_FALSE(TSolvane::Busy());
}

TEST(Solvane, FileHeaderSummaryOfShortOrMissingFile) {
    TempDir dir;
    TSolvane engine;
    std::string text;
    WriteFileBytes(dir.file("s.xmd"), std::vector<unsigned char>(127, 13));
    EXPECT_EQ(engine.FileHeaderSummary(dir.file("s.xmd"), text), -1);
    EXPECT_EQ(engine.LastError(), "Unable to open file " + dir.file("s.xmd"));
    EXPECT_EQ(engine.FileHeaderSummary(dir.file("none.xmd"), text), -1);
}
