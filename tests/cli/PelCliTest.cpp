// lumlog pel check / pel sample / calibrate as a user runs them.
#include "support/TestSupport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace lumlog::test;

namespace {

// Passes the arguments straight to RunLumlog, so each call below reads like the command a user
// types after "lumlog".
CommandResult Lumlog(const std::string& args) { return RunLumlog(args); }

} // namespace

TEST(PelCli, SampleCheckAndCalibrate) {
    TempDir dir;
    const std::string xmd = dir.file("d.xmd"), cal = dir.file("d.cal"), out = dir.file("d.txt");
    // Makes a one-day data file with 300 s records, 60 s samples and 2 channels. Every later
    // command reads it, so a failure here ends the test.
    ASSERT_EQ(Lumlog("synth --out " + xmd + " --days 1 --record 300 --sample 60 --channels 2").status, 0);
    CommandResult s = Lumlog("pel sample " + xmd + " --out " + cal);
    ASSERT_EQ(s.status, 0) << s.output;
    CommandResult c = Lumlog("pel check " + cal);
    EXPECT_EQ(c.status, 0) << c.output;
    // The sampled calibration is checked through the header line that pel check prints: unit 101,
    // head 201 and six data columns.
    EXPECT_NE(c.output.find("NONSTANDARD calibration for unit 101, head 201, 6 data columns"),
              std::string::npos)
        << c.output;
    EXPECT_NE(c.output.find("  6: Direct Normal 500nm , W/m2/nm\n"), std::string::npos) << c.output;
    CommandResult l = Lumlog("pel check --listing " + cal);
    // With --listing the compiled program is printed as well, and the REPEAT marker shows its
    // loop.
    EXPECT_NE(l.output.find("-- REPEAT --\n"), std::string::npos);

    CommandResult k =
        Lumlog("calibrate " + xmd + " --cal " + cal + " --out " + out + " --no-night --delimiter comma -q");
    ASSERT_EQ(k.status, 0) << k.output;
    std::string table = ReadFileText(out);
    // rfind with position 0 tests for a prefix: the table must start with its PRODUCES header, and
    // its lines end in CRLF.
    EXPECT_EQ(table.rfind("PRODUCES\r\nTotal 415nm , W/m2/nm\r\n", 0), 0u);
    // The search starts at size() - 2 to pass over the line end that closes the table. That leaves
    // `last` holding the final data row with its terminator.
    std::string last = table.substr(table.rfind('\n', table.size() - 2) + 1);
    // With comma delimiters n fields carry n - 1 commas, so 8 fields give 7.
    EXPECT_EQ(std::count(last.begin(), last.end(), ','), 2 + 5) << last; // time, cosine, 6 outputs

    // A syntax error: the report with its caret line, exit status 2.
    WriteFileText(
        cal, "MULTIFILTER32 2 6 101 201 45000 NONSTANDARD\nPRODUCES A,u; END\nREPEAT\nOUT(5,2) := 1 2;\n");
    // In the written program, "1 2" puts two operands side by side with nothing between them. pel
    // check exits with status 2 and prints the report below.
    CommandResult bad = Lumlog("pel check " + cal);
    EXPECT_EQ(bad.status, 2);
    // The source line is echoed indented by two spaces, and the dashed line that follows places
    // its caret at the column where the error was found.
    EXPECT_EQ(bad.output,
              "Syntax error = Operator required; parenthesis error?\n  OUT(5,2) := 1 2;\n---------------^\n");
    CommandResult run = Lumlog("calibrate " + xmd + " --cal " + cal + " --out " + out + " -q");
    // calibrate meets the same bad program but exits with 1 rather than pel check's 2, and uses
    // its own ERROR prefix.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("ERROR: A PEL syntax error was encountered during compilation: "),
              std::string::npos);
}
