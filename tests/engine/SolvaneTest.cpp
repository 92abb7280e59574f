/*
 * Drives TSolvane's Unpack, FileHeaderSummary, DumpASCII and header report against files written
 * into a temporary directory. It checks the error texts, the log lines a CaptureSink records, and
 * the unpacked table. Unpack takes a sink and an unpack factor that sizes the table reservation as
 * (file size + 1024) × factor. A static busy state refuses a second operation while one runs, and
 * the file is read under lockDATA.lock in its directory. InstantLockWaits swaps KFileLock's wait
 * for a no-op during one test, and its destructor passes nullptr back.
 */
#include "engine/Solvane.h"
#include "base/FileLock.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::test;

namespace {
// The engine's damaged-file text, expected in the middle of the full Unpack error.
const std::string kDamaged =
    "Binary XMD input file appears to be damaged, truncated, or is not a binary data file.";

struct InstantLockWaits {
    InstantLockWaits() {
        KFileLock::SetWaitFunction([](int) {});
    }
    ~InstantLockWaits() { KFileLock::SetWaitFunction(nullptr); }
};
} // namespace

// A 300-character name exceeds the 255 limit and fails without any log line. The busy start and
// finish notifications are still each sent once, and the busy state is clear afterwards.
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

// A missing or unreachable file is named with the system's reason: no unpack factor helps there.
TEST(Solvane, MissingFileIsNamedWithTheSystemsReason) {
    TempDir dir;
    CaptureSink sink;
    TSolvane engine;
    std::string name = dir.file("missing.xmd");
    EXPECT_EQ(engine.Unpack(&sink, name, 5), -1);
    EXPECT_EQ(engine.LastError(), "Unable to open file " + name + ": No such file or directory");
    // A missing directory in the path gives the same system reason as a missing file.
    name = dir.file("missing/s.xmd");
    EXPECT_EQ(engine.Unpack(&sink, name, 5), -1);
    EXPECT_EQ(engine.LastError(), "Unable to open file " + name + ": No such file or directory");
}

TEST(Solvane, TenByteFileIsRefusedByTheHeaderDecoder) {
    TempDir dir;
    CaptureSink sink;
    TSolvane engine;
    std::string name = dir.file("short.xmd");
    WriteFileBytes(name, {13, 0, 1, 0, 2, 0, 0, 0, 0, 0});
    EXPECT_EQ(engine.Unpack(&sink, name, 3), -1);
    EXPECT_EQ(engine.InputCapacity(), 65536);
    // With factor 3 the reservation is (10 + 1024) × 3 = 3102 bytes, the figure the log shows;
    // input memory here is 65536 bytes.
    EXPECT_EQ(engine.TableCapacity(), (10 + 1024) * 3);
    EXPECT_EQ(engine.LastError(), "Unpack Error Code: -1\r\n" + kDamaged +
                                      "\r\nSuggestion: Try retrieving the file again.  Use the XMODEM with "
                                      "Checksum download protocol.");
    EXPECT_TRUE(sink.contains("Header Error(s): File too short to contain header!"));
    auto lines = sink.lines();
    // The log order is the sizes and allocations, then the lock, the read and its release, all
    // before the header error is reported.
    std::vector<std::string> head(lines.begin(), lines.begin() + 8);
    EXPECT_EQ(head,
              (std::vector<std::string>{"Unpacking file: " + name, "File size:  10 bytes",
                                        "Allocating input memory:  65,536 bytes",
                                        "Allocating unpack memory:  3,102 bytes (unpack factor: 3)",
                                        "Allocating buffer memory:  4,096 bytes", "Obtaining data lock.",
                                        "Read: 10 bytes", "Releasing data lock."}));
}

TEST(Solvane, DataLockHeldElsewhereMeansNothingIsRead) {
    TempDir dir;
    InstantLockWaits instant;
    std::string name = dir.file("a.xmd");
    WriteFileBytes(name, std::vector<unsigned char>(100, 13));
    KFileLock other;
    // Another holder of lockDATA.lock in the file's directory makes the engine give up, and
    // InstantLockWaits keeps any lock wait instant.
    ASSERT_TRUE(other.Acquire(dir.file("lockDATA.lock")));
    CaptureSink sink;
    TSolvane engine;
    EXPECT_EQ(engine.Unpack(&sink, name, 5), -1);
    EXPECT_EQ(engine.LastError(), "Failed to lock data directory.");
    // rfind at position 0 tests whether a line starts with Read:.
    for (const auto& l : sink.lines())
        EXPECT_EQ(l.rfind("Read:", 0), std::string::npos) << l;
}

TEST(Solvane, SecondOperationWhileOneRunsIsRefused) {
    TempDir dir;
    std::string name = dir.file("x.xmd");
    WriteFileBytes(name, {13, 0, 1});
    TSolvane first, second;
    int refused = 0;
    // The wait function runs while the first Unpack is in progress. A nested call through another
    // engine throws ESolvaneCallReentrance, then the loop spins until finished() reports that the
    // first operation is done.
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
    // One refusal shows the wait function ran exactly once during the first Unpack, and that
    // Unpack still ran to its end.
    EXPECT_EQ(refused, 1);
    EXPECT_TRUE(sink.contains("Header Error(s): File too short to contain header!")); // ran to its end
    EXPECT_FALSE(TSolvane::Busy());
}

TEST(Solvane, FileHeaderSummaryOfShortOrMissingFile) {
    TempDir dir;
    TSolvane engine;
    std::string text;
    WriteFileBytes(dir.file("s.xmd"), std::vector<unsigned char>(127, 13));
    // 127 bytes are one too few for FileHeaderSummary, and its error then carries no system
    // reason.
    EXPECT_EQ(engine.FileHeaderSummary(dir.file("s.xmd"), text), -1);
    EXPECT_EQ(engine.LastError(), "Unable to open file " + dir.file("s.xmd"));
    EXPECT_EQ(engine.FileHeaderSummary(dir.file("none.xmd"), text), -1);
}

#include "engine/DataWriter.h"

TEST(Solvane, UnpackAndDumpAFile) {
    TempDir dir;
    DataHeader h;
    h.Revision = 13;
    h.UnitId = 1234;
    h.HeadId = 77;
    h.Latitude = 40;
    h.Longitude = 105;
    h.ControlByte = 0x20; // shadowband
    h.SampleInterval = 30;
    h.RecordInterval = 60;
    h.FirstDay = 36525;
    h.FirstSecond = 18 * 3600;
    h.ShadowbandChannels = 1;
    h.AllTimeMask = 1;
    DataWriter w(h);
    ASSERT_EQ(w.Columns(), 4);
    // Written values land one column to the right in the table: day[1] = 800 appears at column 2,
    // and night[0] = 6 at column 1.
    const int16_t day[] = {5, 800, 200, 700};
    const int16_t night[] = {6, 0, 0, 0};
    w.DayRow(day);
    // One day row, a two-row gap and one night row make four records. That is 4 × 4 cells × 2
    // bytes = 32 unpacked bytes, ending 4 × 60 s after 18:00.
    w.Gap(2);
    w.NightRow(night);
    std::string name = dir.file("f.xmd");
    auto bytes = w.Finish();
    WriteFileBytes(name, std::vector<unsigned char>(bytes.begin(), bytes.end()));

    CaptureSink sink;
    TSolvane engine;
    ASSERT_EQ(engine.Unpack(&sink, name, 5), 0) << engine.LastError();
    // a sink that fetches the text on its log-line notification gets the last line, trimmed
    ASSERT_FALSE(sink.lines().empty());
    EXPECT_EQ(engine.LastMessage(), sink.lines().back());
    EXPECT_EQ(engine.RecordCount(), 4);
    EXPECT_EQ(engine.DataColumns(), 4);
    EXPECT_EQ(engine.FirstDay(), 36525);
    EXPECT_EQ(engine.EndSecond(), 18 * 3600 + 4 * 60);
    EXPECT_EQ(engine.UnitId(), 1234);
    EXPECT_TRUE(sink.contains("Unpacked data size: 32 bytes"));
    EXPECT_EQ(engine.KeyChannelText(), " (Using Default solar Info - No Key Channel Avail)");
    ObservationTable t = engine.Table();
    EXPECT_EQ(t.at(0, 2), 800);
    // Row 1 is the first gap row, so its cells are kMissing.
    EXPECT_EQ(t.at(1, 1), kMissing);
    EXPECT_EQ(t.at(3, 1), 6);
    EXPECT_EQ(t.at(3, 2), kMissing); // night row: daytime columns missing

    OutputOptions o;
    ASSERT_EQ(engine.DumpASCII(&sink, dir.file("f.txt"), o), 0) << engine.LastError();
    std::string text = ReadFileText(dir.file("f.txt"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
    // The first field is the day number plus the fraction of the day: 18 h / 24 h = 0.75.
    EXPECT_EQ(text.substr(0, 12), "36525.75000\t");
    EXPECT_TRUE(sink.contains("Dumping ASCII output to file completed."));
    // A directory that does not exist makes DumpASCII fail with the create/write error.
    EXPECT_EQ(engine.DumpASCII(&sink, dir.file("no/such/f.txt"), o), -1);
    EXPECT_EQ(engine.LastError(),
              "Unable to create/write file " + dir.file("no/such/f.txt") + " (Can't open output file.)");

    sink.busyStarted = 0;
    engine.LogHeaderReport();
    EXPECT_NE(sink.lines().back().find("Unit ID = 1234, Head ID = 77"), std::string::npos);
    std::string summary;
    EXPECT_EQ(engine.FileHeaderSummary(name, summary), -1); // shorter than 128 bytes
    // Twenty more day rows make the file long enough for the 128-byte header read; the writer is
    // finished again and the file is rewritten.
    for (int i = 0; i < 20; ++i)
        w.DayRow(day);
    bytes = w.Finish();
    WriteFileBytes(name, std::vector<unsigned char>(bytes.begin(), bytes.end()));
    // The first 128 bytes cannot hold the announced stream; the report is still complete.
    EXPECT_EQ(engine.FileHeaderSummary(name, summary), 1);
    EXPECT_NE(summary.find("Sample interval = 30 (sec), Averaging interval = 60 (sec)\r\n"),
              std::string::npos);
    // The records are not read: the last observation and their number are unknown, not 0 and -1.
    EXPECT_NE(summary.find("The number of averaged observations reported in the data = unknown\r\n"),
              std::string::npos);
    EXPECT_NE(summary.find(", Last Data at = unknown\r\n"), std::string::npos) << summary;
}

#include "base/DateTime.h"
#include "engine/Synth.h"
#include "engine/Unpack.h"

namespace {
bool LogHas(const CaptureSink& sink, const std::string& part) {
    const auto lines = sink.lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}
} // namespace

// A download made at the site's night holds night records only: one kind byte and the
// all-the-time channels each, unpacked to a whole row. They need several times the default
// factor's reservation; the table grows and the file opens with the rows of a large enough table.
TEST(Solvane, FilesOfNightRecordsOnlyUnpackWithTheDefaultFactor) {
    TempDir dir;
    struct Case {
        const char* name;
        int allTimeAux;
        bool olderLayout;
    };
    const Case cases[] = {{"four all-the-time channels (about 6 times the file)", 4, false},
                          {"no all-the-time channel (about 40 times the file)", 0, false},
                          {"older layout", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SynthParams p;
        p.latitude = 80; // polar night
        p.startDay = DayNumber(12, 10, 2024);
        p.days = 2;
        p.allTimeAux = c.allTimeAux;
        p.olderLayout = c.olderLayout;
        const SynthFile f = GenerateSynthetic(p);
        // Every synthetic row must be a night row, or the case would not test night-only files.
        ASSERT_TRUE(std::all_of(f.truth.kind.begin(), f.truth.kind.end(),
                                [](uint8_t k) { return k == SynthTruth::Night; }));
        const std::string name = dir.file("night.xmd");
        WriteFileBytes(name, std::vector<unsigned char>(f.bytes.begin(), f.bytes.end()));

        CaptureSink sink;
        TSolvane engine;
        ASSERT_EQ(engine.Unpack(&sink, name, 5), 0) << engine.LastError();
        // The factor-5 reservation is too small here, so the table must grow and log that it did.
        EXPECT_TRUE(LogHas(sink, "Growing unpack memory to:"));
        EXPECT_EQ(engine.RecordCount(), f.truth.rows);
        const ObservationTable t = engine.Table();
        ASSERT_EQ(t.columns, f.truth.columns);
        // The unpacked cells must match the written truth cell for cell.
        EXPECT_TRUE(std::equal(f.truth.written.begin(), f.truth.written.end(), t.cells));
        // The final table holds more bytes than (size + 1024) × 5, the default reservation, which
        // shows it grew past it.
        EXPECT_GT(static_cast<int64_t>(t.rows) * t.columns * 2,
                  (static_cast<int64_t>(f.bytes.size()) + 1024) * 5);
    }
    // A file the reservation holds is unpacked without growing (the log is as it was).
    SynthParams p;
    // Default synthetic parameters with four all-the-time channels fit the reservation, so nothing
    // grows and TableCapacity stays (size + 1024) × 5.
    p.allTimeAux = 4;
    const SynthFile f = GenerateSynthetic(p);
    const std::string name = dir.file("june.xmd");
    WriteFileBytes(name, std::vector<unsigned char>(f.bytes.begin(), f.bytes.end()));
    CaptureSink sink;
    TSolvane engine;
    ASSERT_EQ(engine.Unpack(&sink, name, 5), 0) << engine.LastError();
    EXPECT_FALSE(LogHas(sink, "Growing unpack memory"));
    EXPECT_EQ(engine.TableCapacity(), (static_cast<int32_t>(f.bytes.size()) + 1024) * 5);
}
