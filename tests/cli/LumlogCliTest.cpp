// The lumlog command line as a user runs it: exit status, messages, outputs.
#include "support/TestSupport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>
#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace lumlog::test;

namespace {

CommandResult Lumlog(const std::string& args) { return RunLumlog(args); }

size_t Count(const std::string& s, char c) { return static_cast<size_t>(std::count(s.begin(), s.end(), c)); }

} // namespace

TEST(LumlogCli, SynthUnpackAsciiRoundTrip) {
    TempDir dir;
    const std::string xmd = dir.file("s.xmd"), txt = dir.file("s.txt");
    CommandResult s = Lumlog("synth --out " + xmd +
                             " --days 2 --record 300 --sample 60 --channels 3 --aux 2 --gaps 2 --seed 5");
    ASSERT_EQ(s.status, 0) << s.output;
    CommandResult u = Lumlog("unpack " + xmd + " --ascii " + txt + " --delimiter comma --split-day");
    ASSERT_EQ(u.status, 0) << u.output;
    EXPECT_NE(u.output.find("The number of averaged observations reported in the data = 576"),
              std::string::npos)
        << u.output;
    std::string table = ReadFileText(txt);
    EXPECT_EQ(Count(table, '\n'), 576u); // 2 days of 5-minute rows, gap rows included
    std::string first = table.substr(0, table.find('\r'));
    EXPECT_EQ(Count(first, ','), 2u + 11u); // day, fraction, cosine, then 2 + 9 columns

    CommandResult h = Lumlog("header " + xmd);
    EXPECT_EQ(h.status, 0) << h.output; // checked against the whole file, not its first 128 bytes
    EXPECT_NE(h.output.find("Revision Number = 13, Multi-Filter with 32 channel Logger"), std::string::npos);
}

TEST(LumlogCli, FailuresExitNonZeroWithTheEnginesMessage) {
    TempDir dir;
    WriteFileBytes(dir.file("bad.xmd"), std::vector<unsigned char>(10, 13));
    CommandResult u = Lumlog("unpack " + dir.file("bad.xmd"));
    EXPECT_EQ(u.status, 1);
    EXPECT_NE(u.output.find("Header Error(s): File too short to contain header!"), std::string::npos);
    EXPECT_NE(u.output.find("lumlog: Unpack Error Code: -1"), std::string::npos);
    // A missing file is named so, in the system's words; no unpack factor can help there.
    for (const std::string command : {"unpack ", "header ", "calibrate --cal x.cal --out x.txt "}) {
        CommandResult m = Lumlog(command + dir.file("missing.xmd"));
        EXPECT_EQ(m.status, 1);
        EXPECT_NE(m.output.find(dir.file("missing.xmd") + ": No such file or directory"), std::string::npos)
            << m.output;
        EXPECT_EQ(m.output.find("unpack factor"), std::string::npos) << m.output;
    }
    EXPECT_NE(Lumlog("unpack").status, 0); // usage error
}

TEST(LumlogCli, NoonTableForAYear) {
    TempDir dir;
    CommandResult n = Lumlog("noon --lat 40 --lon -105 --year 2024 --out " + dir.file("noon.txt"));
    ASSERT_EQ(n.status, 0) << n.output;
    std::string t = ReadFileText(dir.file("noon.txt"));
    EXPECT_EQ(Count(t, '\n'), 3u + 123u);
    EXPECT_EQ(t.substr(0, t.find('\r')),
              "Time of Local Noon in UTC (Greenwich Mean Time) for Longitude = 105.0000 degrees WEST.");
    EXPECT_NE(t.find(" 1-JAN-2024\t19:03:"), std::string::npos); // equation of time: ~3.5 min late
}

// The libraries a command starts with: one build of libcurl at most, and none of the netCDF, HDF5
// and Qt GUI libraries, which only the commands that write netCDF files or PNG pictures load
// (when they write one).
TEST(LumlogCli, StartsWithOneLibcurlAndNoNetcdf) {
    const CommandResult r = RunCommand("ldd " + std::string(LUMLOG_BINARY_DIR) + "/tools/lumlog");
    ASSERT_EQ(r.status, 0) << r.output;
    // Each line of ldd names one library (its soname, then the file it resolves to).
    size_t curls = 0;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);)
        if (line.find("libcurl") != std::string::npos)
            ++curls;
    EXPECT_LE(curls, 1u) << r.output;
    EXPECT_EQ(r.output.find("libnetcdf"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("libhdf5"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("libQt6Gui"), std::string::npos) << r.output;
}
