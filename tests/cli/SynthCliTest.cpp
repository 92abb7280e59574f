// lumlog synth from the command line: the file it writes unpacks, and bad options are refused.
#include "base/DateTime.h"
#include "engine/Unpack.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

using namespace lumlog;
using namespace lumlog::test;

namespace {

// Passes the arguments straight to RunLumlog, so each test line reads like the command a user
// types.
CommandResult Lumlog(const std::string& args) { return RunLumlog(args); }

} // namespace

TEST(SynthCommand, WritesAFileThatUnpacks) {
    TempDir dir;
    const std::string out = dir.file("site.xmd");
    const CommandResult r =
        Lumlog("synth --out " + out +
               " --lat -20.5 --lon 30 --start 2023-12-30 --days 2 --record 600 --sample 600"
               " --channels 3 --aux 2 --daytime-aux 1 --counters 1 --v0 2000,2100,2200"
               " --tau 0.2,0.1,0.05 --clouds 0.2 --gaps 1 --seed 5 --archived");
    ASSERT_EQ(r.status, 0) << r.output;
    // Two days of 600 s records give 2 × 86400 / 600 = 288 records.
    EXPECT_NE(r.output.find("288 records"), std::string::npos) << r.output;
    const auto bytes = ReadFileBytes(out);
    std::vector<int16_t> table(100000);
    DataHeader h;
    // The file is read back through the library's own unpacker, and a positive result counts as
    // success.
    ASSERT_GT(UnpackBuffer(h, bytes.data(), static_cast<int32_t>(bytes.size()), table.data(), 200000, false),
              0);
    EXPECT_EQ(h.RecordCount, 288);
    EXPECT_EQ(h.DataColumns, 1 + 2 + 9 + 1);
    EXPECT_TRUE(h.Archived);
    EXPECT_NEAR(h.Latitude, -20.5, 0.01);
    EXPECT_NEAR(h.Longitude, -30, 0.01); // the file keeps west-positive longitudes
    EXPECT_EQ(h.FirstDay, DayNumber(12, 30, 2023));
}

TEST(SynthCommand, RefusesBadOptions) {
    TempDir dir;
    const std::string out = " --out " + dir.file("x.xmd");
    // Each option set is refused for its own reason, for example a date that does not exist, text
    // that is not a date, or a record interval shorter than its sample interval.
    const char* bad[] = {
        "--start 2023-02-30", "--start yesterday",       "--old-layout --counters 2", "--channels 8",
        "--v0 1000,2000",     "--record 10 --sample 20", "--thin-cloud 1.5",
    };
    for (const char* args : bad) {
        const CommandResult r = Lumlog(std::string("synth") + out + " " + args);
        // Every refusal must exit with status 2 and name the command in its message, so the user
        // sees which tool objected.
        EXPECT_EQ(r.status, 2) << args << ": " << r.output;
        EXPECT_NE(r.output.find("lumlog synth: "), std::string::npos) << args;
    }
    // The help text must list --old-layout.
    EXPECT_NE(Lumlog("synth --help").output.find("--old-layout"), std::string::npos);
}
