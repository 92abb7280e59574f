// Calibration Info: head, validation against the data, and the calibrated output run.
#include "base/BlockIO.h"
#include "base/DateTime.h"
#include "pel/CalibInfo.h"
#include "solar/SolarPosition.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace lumlog::test {
namespace {

// Compiles text into a state whose work area is workSize zero bytes; message holds the compiler's
// verdict, empty on success, with '\n' as the line end.
struct Calib {
    CalibState state;
    std::string message;
    explicit Calib(const std::string& text, int32_t workSize = CalibState::kWorkAreaSize) {
        state.Code.assign(static_cast<size_t>(workSize), 0);
        message = CompileCalibInfo(text.data(), static_cast<int32_t>(text.size()), '\n', state);
    }
};

// A MULTIFILTER head: no shadowband channels, 2 data columns, unit 123 and valid-from 36000; this
// model's head has no head ID field.
const char* const kHead = "MULTIFILTER 0 2 123 36000\n";

TEST(CalibInfo, HeadMessages) {
    // Each text fails at a different header step: channel and column ranges (0-7, 1-64), unit and
    // head IDs, number forms ($ for hex, integers only), the valid-from day and the case-sensitive
    // STANDARD/NONSTANDARD word; messages are compared character for character.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"   \n", "Header Error: Empty File."},
        {"MULTI 0 2 1 36000",
         "Header Error: Found  \"MULTI\"  ......Expected \"MULTIFILTER32, MULTIFILTER, PHOTOMETER, "
         "or RADIOMETER\"."},
        {"MULTIFILTER 8 2 1 36000", "Header Error: The number of shadowband channels must be 0 - 7"},
        {"MULTIFILTER 0 65 1 36000", "Header Error: The number of data columns must be 0 < #cols < 65"},
        {"MULTIFILTER 0 99999 1 36000", "Header Error: The number of data columns must be 0 < #cols < 65"},
        {"MULTIFILTER 0 2 70000 36000", "Header Error: IIllegal UnitID!"},
        {"MULTIFILTER32 0 2 1 -1 36000", "Header Error: IIllegal HeadID!"},
        {"MULTIFILTER 0 2 7.0 36000", "Header Error: 7.0  .....Must be integer."},
        {"MULTIFILTER 0 2 $1f 36000", "Header Error: $1f contains invalid hexadecimal digit."},
        {"MULTIFILTER 0 2 x 36000", "Header Error: x  .....This is not a valid number . "},
        {"MULTIFILTER 0 2", "Header Error: File ends where valid number expected."},
        {"MULTIFILTER 0 2 1 abc", "Header Error: Valid-from date not legal number expression."},
        {"MULTIFILTER 0 2 1 31999.9", "Header Error: Impossible Valid-from date!"},
        {"MULTIFILTER 0 2 1 36000", "Header Error: File ends before \"STANDARD\" or \"NONSTANDARD\"."},
        {"MULTIFILTER 0 2 1 36000 LAMBDAS", "Header Error: Found  \"LAMBDAS ......Expected \"STANDARD\" or "
                                            "\"NONSTANDARD\". (Wrong Info type?)"},
        {"MULTIFILTER 0 2 1 36000 standard", "Header Error: Found  \"standard ......Expected \"STANDARD\" or "
                                             "\"NONSTANDARD\". (Wrong Info type?)"},
    };
    for (const auto& c : cases) {
        Calib k(c.text);
        EXPECT_EQ(k.message, c.message) << c.text;
        // A failure leaves the state not current.
        EXPECT_FALSE(k.state.Current);
    }
    EXPECT_EQ(Calib("").message, "No File!");
    // The minimal program needs a work area of at least 16000 bytes: 15999 is refused.
    EXPECT_EQ(Calib(std::string(kHead) + "NONSTANDARD PRODUCES END REPEAT", 15999).message,
              "Inadequate code & variable space to compile!");
    EXPECT_EQ(Calib(std::string(kHead) + "NONSTANDARD PRODUCES END REPEAT", 16000).message, "");
}

TEST(CalibInfo, CompileFailureLeavesTheWholeReport) {
    Calib k(std::string(kHead) + "NONSTANDARD\nPRODUCES A,u; END\nDECLARE X;\nX := 1 2;\nREPEAT\n");
    EXPECT_EQ(k.message, "Syntax error = Operator required; parenthesis error?");
    EXPECT_FALSE(k.state.Current);
    // On failure the work area holds the whole report as NUL-terminated text: the message, the
    // offending line and a caret line, each ending in '\n'.
    const char* area = reinterpret_cast<const char*>(k.state.Code.data());
    EXPECT_STREQ(area, "Syntax error = Operator required; parenthesis error?\n  X := 1 2;\n--------^\n");
    EXPECT_EQ(k.state.CompileReport, area);
    // The head read before the failure is cleared too.
    EXPECT_EQ(k.state.Head.UnitId, 0); // head values forgotten
}

TEST(CalibInfo, SuccessfulCompile) {
    // MULTIFILTER32 has a head ID field: "$00FF" reads as hex 255, and the valid-from may carry a
    // fraction.
    Calib k("MULTIFILTER32 7 21 123 $00FF 36000.5 STANDARD\nPRODUCES Total_1,W/m2/nm; END\n"
            "REPEAT OUT(5,2) := DATA(0,1);");
    ASSERT_EQ(k.message, "");
    EXPECT_TRUE(k.state.Current);
    EXPECT_TRUE(k.state.Standard);
    EXPECT_EQ(k.state.Head.HeadModel, kMultifilter);
    EXPECT_EQ(k.state.Head.ShadowbandChannels, 7);
    EXPECT_EQ(k.state.Head.DataColumns, 21);
    EXPECT_EQ(k.state.Head.UnitId, 123);
    EXPECT_EQ(k.state.Head.HeadId, 255);
    EXPECT_DOUBLE_EQ(k.state.Head.ValidFrom, 36000.5);
    // An underscore in a PRODUCES name becomes a space.
    EXPECT_EQ(k.state.OutputNames, std::vector<std::string>{"Total 1"});
    EXPECT_EQ(k.state.OutputUnits, std::vector<std::string>{"W/m2/nm"});
}

// Matches kHead: same model, unit 123, head ID equal to the unit, no shadowband channels and two
// columns; the first day 40000 follows the valid-from 36000, starting at noon (43200 s) with
// one-minute records.
DataHeader MatchingHeader() {
    DataHeader h;
    h.HeadModel = kMultifilter;
    h.UnitId = 123;
    h.HeadId = 123;
    h.ShadowbandChannels = 0;
    h.DataColumns = 2;
    h.FirstDay = 40000;
    h.FirstSecond = 43200;
    h.RecordInterval = 60;
    h.Latitude = 40;
    // Longitude counts west as positive, hence the negation wherever solar positions are computed.
    h.Longitude = 105; // west
    return h;
}

TEST(CalibInfo, ValidationInOrder) {
    Calib k(std::string(kHead) + "NONSTANDARD PRODUCES END REPEAT");
    ASSERT_EQ(k.message, "");
    // Each case breaks its own check and also a later one, so the expected message proves the
    // checks run in the listed order and only the first failure is reported.
    const struct {
        const char* legend;
        void (*change)(DataHeader&);
        const char* message;
    } cases[] = {
        {"fits", [](DataHeader&) {}, ""},
        {"model",
         [](DataHeader& h) {
             h.HeadModel = kPhotometer;
             h.UnitId = 1;
         },
         "Model designation doesn't match . "},
        {"unit",
         [](DataHeader& h) {
             h.UnitId = 124;
             h.HeadId = 1;
         },
         "Incorrect Unit  ID Number."},
        // A MULTIFILTER head takes its head ID equal to the unit ID.
        {"head",
         [](DataHeader& h) {
             h.HeadId = 99;
             h.DataColumns = 5;
         },
         "Incorrect Head ID Number."},
        {"channels",
         [](DataHeader& h) {
             h.ShadowbandChannels = 7;
             h.DataColumns = 5;
         },
         "Number of active shadowband channels doesn't match."},
        {"columns",
         [](DataHeader& h) {
             h.DataColumns = 5;
             h.FirstDay = 1;
         },
         "Number of data items (columns) taken doesn't match."},
        {"predates",
         [](DataHeader& h) {
             // Day 35999 at 86399 s is still before day 36000, so the comparison counts the time
             // within the day.
             h.FirstDay = 35999;
             h.FirstSecond = 86399;
         },
         "Data predates calibration date!"},
    };
    for (const auto& c : cases) {
        DataHeader h = MatchingHeader();
        c.change(h);
        std::string m = ValidCalibInfo(k.state, h);
        EXPECT_EQ(m, *c.message ? std::string("Invalid CalibInfo:  ") + c.message : "") << c.legend;
    }
    CalibState none;
    // A state that was never compiled is refused.
    EXPECT_EQ(ValidCalibInfo(none, MatchingHeader()), "No CalibInfo!");
    // A STANDARD program must produce one output per data column.
    Calib s("MULTIFILTER 0 6 123 36000 STANDARD\nPRODUCES A,u; B,u; C,u; D,u; E,u; END\nREPEAT\n"
            "OUT(1,0) := DATA(0,1); OUT(1,0) := DATA(0,2); OUT(1,0) := DATA(0,3); OUT(1,0) := DATA(0,4);"
            "OUT(1,0) := DATA(0,5);");
    ASSERT_EQ(s.message, "");
    DataHeader h = MatchingHeader();
    h.DataColumns = 6;
    // Six data columns against five outputs, so the STANDARD program is refused.
    EXPECT_EQ(ValidCalibInfo(s.state, h), "Invalid CalibInfo:  Isn't STANDARD!");
}

// text() returns the first result bytes after a successful run; message() reads the NUL-terminated
// text a failed run leaves at the start of the buffer.
struct CalRun {
    std::vector<char> buffer;
    int64_t result = 0;
    std::string text() const {
        return std::string(buffer.data(), static_cast<size_t>(std::max<int64_t>(result, 0)));
    }
    std::string message() const { return std::string(buffer.data()); }
};

CalRun RunText(CalibState& state, const DataHeader& h, std::vector<int16_t> cells, bool splitDay = false,
               bool includeNight = true, size_t size = 1 << 16) {
    CalRun r;
    r.buffer.assign(size, 0);
    // The cells are row-major, DataColumns per row, so the row count is their number divided by
    // the columns.
    ObservationTable t{cells.data(), static_cast<int32_t>(cells.size() / h.DataColumns), h.DataColumns};
    CalibOutputRequest q;
    q.splitDay = splitDay;
    q.includeNight = includeNight;
    q.buffer = r.buffer.data();
    q.bufferSize = static_cast<int64_t>(size);
    // Returns the number of bytes written, or a negative code.
    r.result = WriteCalibratedOutput(state, h, t, q);
    return r;
}

std::string Cos5(const DataHeader& h, int32_t second) {
    // Hours of the day from seconds, latitude in radians and the west-positive longitude negated;
    // the printed cosine is the sine of the elevation, to five decimals.
    SolarPos p = SolarPosition(h.FirstDay, second / 3600.0, h.Latitude * 3.14159265 / 180,
                               -h.Longitude * 3.14159265 / 180);
    return FormatFixed(5, std::sin(p.elevation));
}

TEST(CalibInfo, TextOutput) {
    Calib k(std::string(kHead) + "NONSTANDARD\nPRODUCES Total_W,W/m2; Ratio,; END\nREPEAT\n"
                                 "OUT(3,1) := DATA(0,1); OUT(1,2) := DATA(0,2) / DATA(0,1);\n");
    ASSERT_EQ(k.message, "");
    DataHeader h = MatchingHeader();
    CaptureSink sink;
    // DATA gives the count divided by 4: 40 gives 10.0 and 20/40 gives 0.50; row 2 is 43260/86400
    // of day 40000 (.50069), reads 41 as 10.25, printed "10.2", and its missing second cell puts a
    // marker in the ratio field.
    CalRun r = RunText(k.state, h, {40, 20, 41, -32768});
    ASSERT_GT(r.result, 0) << r.message();
    EXPECT_EQ(r.text(), "PRODUCES\r\nTotal W , W/m2\r\nRatio , \r\n\r\n"
                        "40000.50000\t" +
                            Cos5(h, 43200) +
                            "\t 10.0\t0.50\r\n"
                            "40000.50069\t" +
                            Cos5(h, 43260) + "\t 10.2\t  *4\r\n");
    EXPECT_GT(sink.progressCalls, 0);
    // SplitDay: the whole day number and the fraction of the day as two fields.
    CalRun s = RunText(k.state, h, {40, 20}, true);
    EXPECT_NE(s.text().find("\r\n\r\n40000\t0.50000\t" + Cos5(h, 43200) + "\t 10.0\t0.50\r\n"),
              std::string::npos);
}

TEST(CalibInfo, TimeWrapsIntoTheNextDay) {
    Calib k(std::string(kHead) + "NONSTANDARD PRODUCES END REPEAT");
    DataHeader h = MatchingHeader();
    // 86340 s is one minute before midnight, so the second record lands at second 0 of day 40001.
    h.FirstSecond = 86340;
    std::vector<int16_t> cells(4, 0);
    CalRun r = RunText(k.state, h, cells, true);
    EXPECT_NE(r.text().find("40000\t0.99930\t"), std::string::npos);
    EXPECT_NE(r.text().find("40001\t0.00000\t"), std::string::npos);
}

TEST(CalibInfo, NightRowsAreSkipped) {
    Calib k(std::string(kHead) + "NONSTANDARD\nPRODUCES N,; END\nDECLARE N; N := 100;\nREPEAT\n"
                                 "N := N + 1; OUT(2,0) := N;\n");
    ASSERT_EQ(k.message, "");
    DataHeader h = MatchingHeader();
    h.HasShadowband = true;
    h.FirstShadowbandColumn = 1;
    // With the shadowband in column 1, a negative first cell marks a night row: rows 0 and 2 are
    // night, rows 1 and 3 day.
    std::vector<int16_t> cells = {-32768, 0, 5, 0, -4, 0, 7, 0};
    // Night rows are left out, so N counts only the two written rows.
    CalRun night = RunText(k.state, h, cells, false, false);
    std::string t = night.text();
    // Two lines: the first processed row still ran the statements before REPEAT.
    EXPECT_NE(t.find("\t101\r\n"), std::string::npos);
    EXPECT_NE(t.find("\t102\r\n"), std::string::npos);
    EXPECT_EQ(t.find("103"), std::string::npos);
    EXPECT_EQ(t.find("40000.50000"), std::string::npos); // the first row is night
    // With IncludeNight every row is written.
    Calib again(std::string(kHead) + "NONSTANDARD\nPRODUCES N,; END\nDECLARE N; N := 100;\nREPEAT\n"
                                     "N := N + 1; OUT(2,0) := N;\n");
    // With every row written, the fourth row prints 104.
    EXPECT_NE(RunText(again.state, h, cells, false, true).text().find("\t104\r\n"), std::string::npos);
}

TEST(CalibInfo, RunTimeErrorReport) {
    Calib k(std::string(kHead) + "NONSTANDARD\nPRODUCES V,; END\nDECLARE A[1];\nREPEAT\n"
                                 "OUT(2,0) := A[DATA(0,1)];\n");
    ASSERT_EQ(k.message, "");
    // DATA(0,1) gives 1, 1, 2 for the cells 4, 4, 8: rows 0 and 1 index A[1], row 2 indexes past
    // it, so the failure is reported at row 2.
    CalRun r = RunText(k.state, MatchingHeader(), {4, 0, 4, 0, 8, 0, 4, 0});
    EXPECT_EQ(r.result, kCalibRunTimeError);
    EXPECT_EQ(r.message(), "Run-time error = -5\nOccured at input row = 2");
}

TEST(CalibInfo, WriteThroughMatchesOneBuffer) {
    // OUT writes a decimal column and IOUT a whole number; 2000 rows make far more text than the
    // 2048-byte buffer below holds.
    const std::string cal = std::string(kHead) + "NONSTANDARD\nPRODUCES A,u; B,u; END\nREPEAT\n"
                                                 "OUT(8,3) := DATA(0,1) * 1.25; IOUT(6) := DATA(0,2);\n";
    std::vector<int16_t> cells;
    for (int i = 0; i < 2000; ++i) {
        cells.push_back(static_cast<int16_t>(i * 7 % 4000));
        cells.push_back(static_cast<int16_t>(-i));
    }
    DataHeader h = MatchingHeader();
    Calib whole(cal);
    // The reference run keeps the whole text in one 1 MiB buffer.
    CalRun all = RunText(whole.state, h, cells, false, true, 1 << 20);
    ASSERT_GT(all.result, 0);

    TempDir dir;
    Calib k(cal);
    BlockWriter w;
    ASSERT_EQ(w.Open(dir.file("out.txt")), "");
    std::vector<char> buffer(2048);
    ObservationTable t{cells.data(), 2000, 2};
    CalibOutputRequest q;
    q.writeThrough = &w;
    q.buffer = buffer.data();
    q.bufferSize = static_cast<int64_t>(buffer.size());
    // With writeThrough set, full buffers go to the writer during the run, and the return value is
    // the count of bytes still in the buffer, which Finish then writes.
    int64_t rest = WriteCalibratedOutput(k.state, h, t, q);
    ASSERT_GE(rest, 0);
    char* cursor = buffer.data() + rest;
    EXPECT_EQ(w.Finish(buffer.data(), cursor, false), "");
    EXPECT_EQ(ReadFileText(dir.file("out.txt")), all.text());

    // A failing device ends the run with -3 and the message in the buffer.
    Calib f(cal);
    BlockWriter bad;
    ASSERT_EQ(bad.Open(dir.file("bad.txt")), "");
    // The write limit of 100 makes the writer fail during the run.
    bad.SetWriteLimitForTest(100);
    q.writeThrough = &bad;
    EXPECT_EQ(WriteCalibratedOutput(f.state, h, t, q), kCalibWriteError);
    EXPECT_STREQ(buffer.data(), "File-write error");
    bad.Abandon();

    // The user's stop.
    Calib u(cal);
    // The flag is set before the run starts, so the run returns kCalibStopped.
    std::atomic<bool> stop{true};
    q.writeThrough = nullptr;
    q.stop = &stop;
    q.bufferSize = static_cast<int64_t>(buffer.size());
    EXPECT_EQ(WriteCalibratedOutput(u.state, h, t, q), kCalibStopped);
}

TEST(CalibInfo, LongTableCosinesComputedAheadKeepEveryBit) {
    // 50,000 rows (more than the rows computed ahead on the second thread, so the ring of values
    // wraps several times), night rows left out, and a program that carries a count from row to
    // row: every cosine must be the one the row's own solar position gives, bit for bit.
    Calib k(std::string(kHead) + "NONSTANDARD\nPRODUCES N,; END\nDECLARE N; N := 0;\nREPEAT\n"
                                 "N := N + 1; OUT(2,0) := N;\n");
    ASSERT_EQ(k.message, "");
    DataHeader h = MatchingHeader();
    h.HasShadowband = true;
    h.FirstShadowbandColumn = 1;
    const int32_t rows = 50000;
    // Every cell is 5; night rows get -3 in the shadowband column, in alternating runs of 700
    // rows.
    std::vector<int16_t> cells(static_cast<size_t>(rows) * 2, 5);
    for (int32_t r = 0; r < rows; ++r)
        if ((r / 700) % 2) // runs of night rows
            cells[static_cast<size_t>(r) * 2] = -3;
    ObservationTable t{cells.data(), rows, 2};
    // Three doubles per output row (time, cosine, N), with one spare row as the engine allocates.
    std::vector<double> block(static_cast<size_t>(3 * (rows + 1)));
    CalibOutputRequest q;
    q.textMode = false;
    q.includeNight = false;
    q.buffer = reinterpret_cast<char*>(block.data());
    q.bufferSize = static_cast<int64_t>(block.size() * 8);
    const int64_t n = WriteCalibratedOutput(k.state, h, t, q);
    ASSERT_GT(n, 0);
    int32_t day = h.FirstDay, second = h.FirstSecond;
    size_t at = 0;
    double count = 0;
    // Time advances for every input row, night included, while at moves only over written rows.
    for (int32_t r = 0; r < rows; ++r, AdvanceTime(day, second, h.RecordInterval)) {
        if (cells[static_cast<size_t>(r) * 2] < 0)
            continue;
        const SolarPos p = SolarPosition(day, second / 3600.0, h.Latitude * 3.14159265 / 180.0,
                                         -h.Longitude * 3.14159265 / 180.0);
        ASSERT_EQ(block[at], TimeValue(day, second)) << r;
        // Exact equality: the cosines computed ahead must equal a direct computation for the same
        // row.
        ASSERT_EQ(block[at + 1], std::sin(p.elevation)) << r;
        ASSERT_EQ(block[at + 2], ++count) << r;
        at += 3;
    }
    // The return value counts only the bytes of the rows written.
    EXPECT_EQ(static_cast<int64_t>(at * 8), n);
}

TEST(CalibInfo, NoProgramNoRun) {
    CalibState none;
    CalRun r = RunText(none, MatchingHeader(), {1, 2});
    // With no compiled program the run fails with the run-time code and "No CalibInfo!".
    EXPECT_EQ(r.result, kCalibRunTimeError);
    EXPECT_EQ(r.message(), "No CalibInfo!");
}

TEST(CalibInfo, BinaryOutput) {
    Calib k(std::string(kHead) + "NONSTANDARD\nPRODUCES A,u; B,u; END\nREPEAT\n"
                                 "OUT(5,2) := DATA(0,1); IOUT(3) := DATA(0,2) / 4;\n");
    ASSERT_EQ(k.message, "");
    DataHeader h = MatchingHeader();
    std::vector<int16_t> cells = {40, 10, -32768, 18};
    const int rows = 2, outputs = 2;
    // The block the engine allocates: (outputs + 2) x (rows + 1) values.
    std::vector<double> block(static_cast<size_t>((outputs + 2) * (rows + 1)));
    ObservationTable t{cells.data(), rows, 2};
    CalibOutputRequest q;
    q.textMode = false;
    q.buffer = reinterpret_cast<char*>(block.data());
    q.bufferSize = static_cast<int64_t>(block.size() * 8);
    int64_t n = WriteCalibratedOutput(k.state, h, t, q);
    // Only the two written rows count, 4 doubles each.
    ASSERT_EQ(n, (outputs + 2) * rows * 8);
    EXPECT_DOUBLE_EQ(block[0], 40000.5);
    EXPECT_NEAR(block[1], std::stod(Cos5(h, 43200)), 1e-5);
    // Row 0 holds time, cosine, A = 40/4 = 10 and B at index 3; row 1 starts at index 4, one
    // minute later.
    EXPECT_DOUBLE_EQ(block[2], 10.0);
    EXPECT_DOUBLE_EQ(block[3], 1.0); // 10/4/4 = 0.625 rounds to 1
    EXPECT_DOUBLE_EQ(block[4], 40000.5 + 60 / 86400.0);
    // Row 1's first cell is missing, so A carries the engine's error value.
    EXPECT_DOUBLE_EQ(block[6], kPelBinaryError);
    EXPECT_DOUBLE_EQ(block[7], 1.0); // 18/4/4 = 1.125
}

} // namespace
} // namespace lumlog::test
