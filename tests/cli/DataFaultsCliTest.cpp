// The data-file commands under hostile conditions: FIFOs as inputs, impossible arguments, a full
// disk, damaged and truncated files. Every case must end promptly, non-zero, with a clear message
// and without a partial output file.
#include "engine/DayFiles.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace lumlog;
using namespace lumlog::test;
namespace fs = std::filesystem;

namespace {

const std::string kLumlog = std::string(LUMLOG_BINARY_DIR) + "/tools/lumlog";
const std::string kVbxsplit = std::string(LUMLOG_BINARY_DIR) + "/tools/vbxsplit";

// A hang is a failure of its own: the command is stopped after 30 s (exit status 124).
CommandResult Bounded(const std::string& program, const std::string& args) {
    return RunCommand("timeout 30 " + program + " " + args);
}

// Runs lumlog with files limited to about 2 KiB, as on a disk that fills up: writes beyond the limit
// fail (the signal that would end the process is ignored, so the program sees the write error).
CommandResult OnFullDisk(const std::string& args) {
    return RunCommand("sh -c \"trap '' XFSZ; ulimit -f 2; exec timeout 30 " + kLumlog + " " + args + "\"");
}

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Two days of 5-minute records of three filter channels and two auxiliary channels (576 records),
// with its Solar Info file and a sample calibration program.
struct DataFolder {
    TempDir dir;
    std::string xmd = dir.file("s.xmd"), sol = dir.file("s.sol"), cal = dir.file("s.cal");
    DataFolder(const std::string& extra = "") {
        CommandResult r =
            RunLumlog("synth --out " + xmd +
                      " --lat 40 --lon -105 --start 2024-06-01 --days 2 --record 300 --sample 60 "
                      "--channels 3 --aux 2 --seed 5 " +
                      extra);
        EXPECT_EQ(r.status, 0) << r.output;
        r = RunLumlog("solinfo " + xmd + " --out " + sol);
        EXPECT_EQ(r.status, 0) << r.output;
        r = RunLumlog("pel sample " + xmd + " --out " + cal);
        EXPECT_EQ(r.status, 0) << r.output;
    }
};

} // namespace

TEST(DataFaultsCli, HeaderReportsTheWholeFile) {
    DataFolder d;
    CommandResult ok = RunLumlog("header " + d.xmd);
    EXPECT_EQ(ok.status, 0) << ok.output;
    EXPECT_NE(ok.output.find("First Data Observed at = 45443.00000, Last Data at = 45445.00000"),
              std::string::npos)
        << ok.output;
    EXPECT_NE(ok.output.find("The number of averaged observations reported in the data = 576"),
              std::string::npos);
    EXPECT_EQ(ok.output.find("has errors"), std::string::npos);

    const std::vector<unsigned char> bytes = ReadFileBytes(d.xmd);
    std::vector<unsigned char> noInterval = bytes;
    noInterval[12] = noInterval[13] = 0; // record interval 0
    WriteFileBytes(d.dir.file("zero.xmd"), noInterval);
    std::vector<unsigned char> lateStart = bytes;
    lateStart[16] = 0x01, lateStart[17] = 0x86, lateStart[18] = 0xB4; // first second 100020
    WriteFileBytes(d.dir.file("late.xmd"), lateStart);
    WriteFileBytes(d.dir.file("cut.xmd"), std::vector<unsigned char>(bytes.begin(), bytes.end() - 100));
    DataFolder archived("--archived");
    const std::vector<unsigned char> whole = ReadFileBytes(archived.xmd);
    WriteFileBytes(d.dir.file("cutarchived.xmd"), std::vector<unsigned char>(whole.begin(), whole.end() - 1));
    const struct {
        std::string file, error;
    } damaged[] = {
        {"zero.xmd", "has errors: Bad Averaging Interval (bits 32)"},
        {"late.xmd", "has errors: Bad Time (bits 8)"},
        {"cut.xmd", "has errors: Internal byte count > file length! (bits 1)"},
        {"cutarchived.xmd", "cannot be read"},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.file);
        CommandResult r = RunLumlog("header " + d.dir.file(c.file));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.output.find(c.error), std::string::npos) << r.output;
        // What the records would tell is not guessed from the header.
        EXPECT_NE(r.output.find(", Last Data at = unknown"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("reported in the data = unknown"), std::string::npos) << r.output;
    }
    // The same files are refused by the commands that process them.
    CommandResult u = RunLumlog("unpack " + d.dir.file("zero.xmd"));
    EXPECT_EQ(u.status, 1);
    EXPECT_NE(u.output.find("Header Error(s): Bad Averaging Interval"), std::string::npos) << u.output;
}

// A data file beyond what the unpacker can hold (its sizes are 32-bit counts): the header is still
// decoded from the file's first bytes and checked against its length, and the records are refused
// with the reason, without reading the file (a sparse file stands for the 3 GB of a real one).
TEST(DataFaultsCli, AFileTooLargeToUnpackIsNamedSo) {
    DataFolder d;
    const std::string big = d.dir.file("big.xmd");
    fs::copy_file(d.xmd, big);
    fs::resize_file(big, 3000000000);
    CommandResult h = RunLumlog("header " + big);
    EXPECT_EQ(h.status, 1);
    EXPECT_NE(h.output.find("Revision Number = 13, Multi-Filter"), std::string::npos) << h.output;
    EXPECT_NE(h.output.find(", Last Data at = unknown"), std::string::npos) << h.output;
    EXPECT_NE(h.output.find("the records of " + big + " cannot be read: Unable to unpack file " + big +
                            ": File too large (3,000,000,000 bytes; data files of up to 2,147,482,623 "
                            "bytes can be unpacked)"),
              std::string::npos)
        << h.output;
    CommandResult u = RunLumlog("unpack " + big);
    EXPECT_EQ(u.status, 1);
    EXPECT_NE(u.output.find("File too large (3,000,000,000 bytes"), std::string::npos) << u.output;
}

// The header's record count comes from walking the records without keeping them: a small file
// whose gap records stand for millions of rows (a table of hundreds of megabytes when unpacked) is
// reported in a few megabytes of memory.
TEST(DataFaultsCli, HeaderCountsTheRecordsInBoundedMemory) {
    TempDir dir;
    const std::string xmd = dir.file("g.xmd");
    CommandResult r = RunLumlog("synth --out " + xmd +
                                " --start 2024-06-01 --days 1 --record 300 --sample 60 --channels 7 --aux 4");
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<unsigned char> bytes = ReadFileBytes(xmd);
    ASSERT_GT(bytes.size(), 35u);
    uint32_t count = (uint32_t{bytes[31]} << 16) | (uint32_t{bytes[32]} << 8) | bytes[33];
    ASSERT_EQ(count + 35, bytes.size()); // the stream's byte count, as the logger writes it
    const int gaps = 100;                // of 50,000 rows each
    for (int i = 0; i < gaps; ++i)
        bytes.insert(bytes.end(), {254, 0, 0, 0xC3, 0x50});
    count += 5 * gaps;
    bytes[31] = static_cast<unsigned char>(count >> 16);
    bytes[32] = static_cast<unsigned char>(count >> 8);
    bytes[33] = static_cast<unsigned char>(count);
    WriteFileBytes(xmd, bytes);

    r = RunCommand("/usr/bin/time -f 'peak %M KB' " + kLumlog + " header " + xmd);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("The number of averaged observations reported in the data = " +
                            std::to_string(288 + 50000 * gaps)),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("Data has internal gaps"), std::string::npos) << r.output;
    const size_t at = r.output.rfind("peak ");
    ASSERT_NE(at, std::string::npos) << r.output;
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's shadow memory and quarantine make the peak no measure of the program.
#else
    EXPECT_LT(std::stol(r.output.substr(at + 5)), 60000) << r.output;
#endif
}

TEST(DataFaultsCli, FifoInputsAreRefusedAtOnce) {
    DataFolder d;
    const std::string fifo = d.dir.file("f.xmd"), fifoSol = d.dir.file("f.sol"),
                      fifoCal = d.dir.file("f.cal");
    for (const auto& f : {fifo, fifoSol, fifoCal})
        ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
    const std::string out = d.dir.file("o.txt");
    const struct {
        std::string args, message;
    } cases[] = {
        {"header " + fifo, fifo + " is not a regular file"},
        {"unpack " + fifo, fifo + " is not a regular file"},
        {"sol " + d.xmd + " " + fifoSol, fifoSol + " is not a regular file"},
        {"langley " + d.xmd + " --sol " + fifoSol + " --out " + out, fifoSol + " is not a regular file"},
        {"plot solar-day " + d.xmd + " --sol " + fifoSol + " --day 2024-06-01 --out " + out,
         fifoSol + " is not a regular file"},
        {"calibrate " + d.xmd + " --cal " + fifoCal + " --out " + out, fifoCal + " is not a regular file"},
        {"pel check " + fifoCal, fifoCal + " is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        CommandResult r = Bounded(kLumlog, c.args);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.status, 124) << "the command waited for a writer";
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(out));
    }
    // The file list of a profile folder names the FIFO and goes on.
    CommandResult files = Bounded(kLumlog, "net files " + d.dir.path().string());
    EXPECT_EQ(files.status, 0) << files.output;
    EXPECT_NE(files.output.find("Unable to open file " + fifo + " (not a regular file)"), std::string::npos)
        << files.output;
    EXPECT_NE(files.output.find("Revision Number = 13"), std::string::npos) << files.output; // s.xmd
}

TEST(DataFaultsCli, ImpossibleArgumentsAreRefused) {
    DataFolder d;
    const std::string out = d.dir.file("o.out");
    const std::string plot = "plot solar-day " + d.xmd + " --sol " + d.sol + " --out " + out;
    const std::string langley = "langley " + d.xmd + " --sol " + d.sol + " --out " + out;
    const struct {
        std::string program, args, message;
    } cases[] = {
        {kLumlog, "noon --lat nan --lon -105 --year 2024 --out " + out,
         "--lat and --lon take finite numbers"},
        {kLumlog, "noon --lat 40 --lon nan --year 2024 --out " + out, "--lat and --lon take finite numbers"},
        {kLumlog, "noon --lat inf --lon -105 --year 2024 --out " + out, "--lat"},
        {kLumlog, plot + " --day 2024-06-01 --channel 99", "--channel 99: the Solar Info of"},
        {kLumlog, plot + " --day 2024-06-01 --channel 0", "--channel 0: the Solar Info of"},
        {kLumlog, plot + " --day 99999",
         "--day 99999: " + d.xmd +
             " holds the local days 45442 (31-MAY-2024) to "
             "45444 (2-JUN-2024)"},
        {kLumlog, plot + " --day 2024-05-30", "--day 2024-05-30: "},
        {kLumlog, "plot langley-am " + d.xmd + " --sol " + d.sol + " --out " + out + " --day 2024-06-05",
         "--day 2024-06-05: "},
        {"cd " + d.dir.path().string() + " && " + kVbxsplit, "-z nan -g 60 -f Day '*.xmd'",
         "-z takes a number of hours from -14 to 14"},
        // Not a number and infinity pass every range check: refused as such.
        {kLumlog, plot + " --day 2024-06-01 --hours nan,inf",
         "--hours and --airmass take two finite numbers"},
        {kLumlog, plot + " --day 2024-06-01 --hours 4,inf", "--hours and --airmass take two finite numbers"},
        {kLumlog,
         "plot langley-am " + d.xmd + " --sol " + d.sol + " --out " + out +
             " --day 2024-06-01 --airmass 2,nan",
         "--hours and --airmass take two finite numbers"},
        {kLumlog, langley + " --fraction nan", "--fraction and --sigma take finite numbers"},
        {kLumlog, langley + " --sigma nan", "--fraction and --sigma take finite numbers"},
        {kLumlog, langley + " --airmass -inf,6", "--airmass takes two finite numbers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        CommandResult r = RunCommand(c.program + " " + c.args);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(out));
    }
    EXPECT_FALSE(fs::exists(d.dir.file("Day19000101.mtm")));
    // The days the file holds are drawn.
    CommandResult ok = RunLumlog(plot + " --day 2024-06-02 --channel 3");
    EXPECT_EQ(ok.status, 0) << ok.output;
    EXPECT_TRUE(fs::exists(out));
}

TEST(DataFaultsCli, FullDiskLeavesNoPartialOutput) {
    DataFolder d;
    const std::vector<std::string> inputs = Names(d.dir.path());
    const std::string out = d.dir.file("o.out");
    const std::string cases[] = {
        "synth --out " + out + " --days 2 --record 300 --channels 3",
        "unpack -q " + d.xmd + " --ascii " + out,
        "sol -q " + d.xmd + " " + d.sol + " --ascii " + out,
        "calibrate -q " + d.xmd + " --sol " + d.sol + " --cal " + d.cal + " --out " + out,
        "plot solar-day " + d.xmd + " --sol " + d.sol + " --day 2024-06-01 --out " + out,
        "noon --lat 40 --lon -105 --year 2024 --out " + out,
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args);
        CommandResult r = OnFullDisk(args);
        EXPECT_NE(r.status, 0) << r.output;
        EXPECT_NE(r.status, 124);
        // Neither the output nor its temporary file is left (the data lock file may be new).
        std::vector<std::string> left = Names(d.dir.path());
        left.erase(std::remove(left.begin(), left.end(), "lockDATA.lock"), left.end());
        std::vector<std::string> expected = inputs;
        expected.erase(std::remove(expected.begin(), expected.end(), "lockDATA.lock"), expected.end());
        EXPECT_EQ(left, expected);
        // Without the limit the same command completes.
        ASSERT_EQ(RunLumlog(args).status, 0) << args;
        ASSERT_TRUE(fs::exists(out));
        fs::remove(out);
    }
    // A file that was there keeps its contents when its replacement fails.
    WriteFileText(out, "previous table");
    EXPECT_NE(OnFullDisk(cases[5]).status, 0);
    EXPECT_EQ(ReadFileText(out), "previous table");
}

TEST(DataFaultsCli, VbxsplitRefusesATruncatedArchivedFile) {
    DataFolder d("--archived");
    const std::vector<unsigned char> whole = ReadFileBytes(d.xmd);
    ScannedFile scanned;
    ASSERT_EQ(ScanDataFile("s.xmd", std::vector<uint8_t>(whole.begin(), whole.end()), scanned), "");
    ASSERT_GT(scanned.records.size(), 300u);
    // Cut after the 300th record: a record boundary, so every record left is whole.
    size_t cut = 35;
    for (size_t i = 0; i < 300; ++i)
        cut += scanned.records[i].bytes.size();
    TempDir work;
    WriteFileBytes(work.file("A.xmd"),
                   std::vector<unsigned char>(whole.begin(), whole.begin() + static_cast<long>(cut)));
    CommandResult r =
        RunCommand("cd " + work.path().string() + " && " + kVbxsplit + " -z -7 -g 60 -f Day '*.xmd'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("A.xmd isn't VBX data: archived file without its end marker (truncated)"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(Names(work.path()), std::vector<std::string>{"A.xmd"});
    CommandResult u = RunLumlog("unpack -q " + work.file("A.xmd"));
    EXPECT_EQ(u.status, 1); // the unpacker refuses the same file
}
