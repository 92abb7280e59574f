/*
 * Tests the logger's own log file through its public calls, always calling Update before OpenLog.
 * Each written line is expected as a date and time stamp, a blank and the text, ended by CRLF,
 * with OpenLog and CloseLog adding their own marker lines. Other cases check when LogSize moves an
 * existing log to lumlog.lo~, that the Log switch matters only when the log is opened, and that a
 * failed move leaves the old log in use.
 */
#include "ModelFixture.h"

#include <filesystem>
#include <regex>

using namespace lumlog;
using namespace lumlog::test;
namespace fs = std::filesystem;

namespace {
// Splits on CRLF only, so a lone LF stays inside a line, and a final CRLF adds no empty line.
// Example: "a\r\nb\r\n" gives "a" (start moves to 3) and "b" (start moves to 6, the end). Text
// without a final CRLF keeps its last piece.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}
} // namespace

TEST_F(ModelTest, LogLinesCarryDateTimeAndText) {
    KLUMLOG* logger = MakeLogger("s", "l");
    logger->Update();
    logger->OpenLog();
    ASSERT_TRUE(logger->LogIsOpen());
    logger->WriteLog("Connecting");
    logger->CloseLog();
    EXPECT_FALSE(logger->LogIsOpen());
    logger->WriteLog("after close: dropped");
    logger->CloseLog(); // closing a closed log does nothing
    auto lines = Lines(ReadFileText(logger->LogPath()));
    // The opened marker, "Connecting" and the closed marker: the write after CloseLog and the
    // second CloseLog add nothing.
    ASSERT_EQ(lines.size(), 3u);
    std::regex stamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} (.*))");
    std::smatch m;
    const char* texts[] = {"-- Log File Opened", "Connecting", "-- Log File Closed"};
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(std::regex_match(lines[i], m, stamp)) << lines[i];
        EXPECT_EQ(m[1], texts[i]);
    }
}

TEST_F(ModelTest, LogRotatesOnlyWhenLargerThanLogSize) {
    KLUMLOG* logger = MakeLogger("s", "l");
    std::string log = logger->LogPath();
    std::string previous = logger->Directory() + "lumlog.lo~";
    struct Case {
        int32_t logSize;
        size_t bytes; // existing log; SIZE_MAX = no log
        bool rotated;
    };
    const Case cases[] = {
        {1024, 1048576, false}, // exactly LogSize kilobytes: kept
        {1024, 1048577, true},  // one byte more: rotated, an existing lumlog.lo~ replaced
        {0, 1, true},           // LogSize 0 rotates every non-empty log
        {0, 0, false},
        {0, SIZE_MAX, false}, // no log at all
        {-5, 0, true},        // a negative size rotates even an empty log (and does not crash)
        {2147483647, 5000, false},
    };
    // Each case starts with no log and a fresh lumlog.lo~, so a rotation shows as that file
    // replaced by the old log's bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.logSize) + " / " + std::to_string(c.bytes));
        fs::remove(log);
        WriteFileText(previous, "old generation");
        if (c.bytes != SIZE_MAX)
            WriteFileText(log, std::string(c.bytes, 'x'));
        logger->LogSize = c.logSize;
        logger->Update();
        logger->OpenLog();
        logger->CloseLog();
        if (c.rotated) {
            EXPECT_EQ(fs::file_size(previous), c.bytes);
            EXPECT_EQ(Lines(ReadFileText(log)).size(), 2u);
        } else {
            EXPECT_EQ(ReadFileText(previous), "old generation");
            // SIZE_MAX means no log was written, so no bytes are kept. The two marker lines follow
            // the kept x bytes directly, since those contain no CRLF.
            size_t kept = c.bytes == SIZE_MAX ? 0 : c.bytes;
            std::string text = ReadFileText(log);
            EXPECT_EQ(text.substr(0, kept), std::string(kept, 'x'));
            EXPECT_EQ(Lines(text.substr(kept)).size(), 2u);
        }
    }
}

TEST_F(ModelTest, LogSwitchedOffWritesNothingAndTheOpenFlagAloneDecides) {
    KLUMLOG* logger = MakeLogger("s", "l");
    logger->Log = false;
    logger->Update();
    logger->OpenLog();
    EXPECT_FALSE(logger->LogIsOpen());
    logger->WriteLog("nothing");
    logger->CloseLog();
    EXPECT_FALSE(fs::exists(logger->LogPath()));

    // Switching Log on or off while the log is open changes nothing for it.
    logger->Log = true;
    // Opened with Log on, the log stays open after Log is switched off and updated, so the write
    // and the closed marker still land.
    logger->Update();
    logger->OpenLog();
    logger->Log = false;
    logger->Update();
    logger->WriteLog("still written");
    logger->CloseLog();
    std::string text = ReadFileText(logger->LogPath());
    EXPECT_NE(text.find("still written"), std::string::npos);
    EXPECT_NE(text.find("-- Log File Closed"), std::string::npos);
}

TEST_F(ModelTest, FailedRotationKeepsAppendingToTheOldLog) {
    KLUMLOG* logger = MakeLogger("s", "l");
    WriteFileText(logger->LogPath(), std::string(2048, 'x'));
    // 2048 bytes exceed one kilobyte, so rotation is due, but a non-empty directory under the
    // rotation name blocks it.
    fs::create_directory(logger->Directory() + "lumlog.lo~"); // cannot be deleted or replaced
    WriteFileText(logger->Directory() + "lumlog.lo~/keep", "x");
    logger->LogSize = 1;
    logger->Update();
    logger->OpenLog();
    logger->CloseLog();
    std::string text = ReadFileText(logger->LogPath());
    EXPECT_EQ(text.substr(0, 2048), std::string(2048, 'x'));
    EXPECT_NE(text.find("-- Log File Opened"), std::string::npos);
}
