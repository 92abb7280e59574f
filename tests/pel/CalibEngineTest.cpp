// The engine's calibration operations over a generated data file.
#include "base/BlockIO.h"
#include "engine/Solvane.h"
#include "engine/Synth.h"
#include "pel/SampleCal.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace lumlog::test {
namespace {

// A clear day of 1-minute records, 7 filter channels, no noise.
struct Fixture {
    // The fixture owns the temporary folder, so the generated files live only as long as the test.
    TempDir dir;
    SynthParams params;
    SynthFile file;
    std::string xmd, sol;
    TSolvane engine;
    CaptureSink sink;

    explicit Fixture(int days = 1) {
        params.days = days;
        params.noise = 0;
        // The generated file carries its bytes, its header and the truth the tests compare
        // against.
        file = GenerateSynthetic(params);
        xmd = dir.file("day.xmd");
        WriteFileBytes(xmd, file.bytes);
        // A Solar Info file that leaves the direct readings as they are (type NONE).
        const DataHeader& h = file.header;
        // The head copies the data's unit, head and first day so that it matches the data; each
        // channel line names three column numbers, c, 7 + c and 14 + c.
        std::string s = "MULTIFILTER32 7 21 " + std::to_string(h.UnitId) + " " + std::to_string(h.HeadId) +
                        " " + std::to_string(h.FirstDay) + " LAMBDAS\n";
        for (int c = 0; c < 7; ++c)
            s += "Ch" + std::to_string(c + 1) + " " + std::to_string(c) + " " + std::to_string(7 + c) + " " +
                 std::to_string(14 + c) + " NONE\n";
        s += "END\n";
        sol = dir.file("day.sol");
        WriteFileText(sol, s);
    }
    // Loads the data file, then applies the Solar Info file; the calibration tests call this
    // before running a program.
    void Prepare() {
        ASSERT_EQ(engine.Unpack(&sink, xmd, 5), 0) << engine.LastError();
        bool langley = false;
        ASSERT_EQ(engine.RunSolarInfo(&sink, sol, langley), 0) << engine.LastError();
    }
    std::string Cal(const std::string& name, const std::string& text) {
        std::string path = dir.file(name);
        WriteFileText(path, text);
        return path;
    }
};

// Splits text into lines and tab-separated fields; each CRLF line's trailing '\r' is dropped
// first, so the last field compares cleanly.
std::vector<std::vector<std::string>> Fields(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> f;
        std::istringstream ls(line);
        std::string x;
        while (std::getline(ls, x, '\t'))
            f.push_back(x);
        rows.push_back(f);
    }
    return rows;
}

TEST(CalibEngine, SampleProgramRecoversTheClearSky) {
    Fixture fx;
    fx.Prepare();
    const DataHeader& h = fx.engine.Header();
    // The sample program is built for this header; with IncludeNight off only day rows reach the
    // file.
    std::string cal = fx.Cal("day.cal", SampleCalibInfoNonstandard(h, {}));
    OutputOptions o;
    o.IncludeNight = false;
    std::string out = fx.dir.file("day.txt");
    ASSERT_EQ(fx.engine.RunCalibration(&fx.sink, cal, o, out), 0) << fx.engine.LastError();
    for (const char* line : {"Compiling and Running PEL Program.",
                             "This may take a while depending on file size, CPU speed, etc.",
                             "Calibration completed successfully."})
        EXPECT_TRUE(fx.sink.contains(line)) << line;
    EXPECT_TRUE(fx.sink.contains("Current Calibration Info File: " + cal));
    EXPECT_TRUE(fx.sink.contains("Writing Calibrated Output to: " + out));
    // joined gathers every logged line, so the byte-count line can be matched as a fragment.
    const std::string joined = fx.sink.joined();
    EXPECT_NE(joined.find(" bytes of the calibrated text go to the file now)\n"), std::string::npos)
        << joined;
    EXPECT_NE(joined.find("PEL Return Code : "), std::string::npos) << joined;
    EXPECT_EQ(fx.engine.OutputColumnCount(), 21);
    EXPECT_EQ(fx.engine.OutputColumnName(2), "Direct Normal 415nm");
    EXPECT_EQ(fx.engine.OutputColumnUnit(2), "W/m2/nm");
    // Outputs are numbered from 0, so index 21 is past the last of the 21 and gives an empty name.
    EXPECT_EQ(fx.engine.OutputColumnName(21), "");

    auto rows = Fields(ReadFileText(out));
    ASSERT_GT(rows.size(), 25u);
    EXPECT_EQ(rows[0][0], "PRODUCES");
    EXPECT_EQ(rows[1][0], "Total 415nm , W/m2/nm");
    // Every written row is a day row; its direct-normal values are E0 / r^2 * exp(-tau m)
    // (= K x the model's direct-normal count), within the quantisation of one count.
    const auto& truth = fx.file.truth;
    int checked = 0;
    size_t line = 23;
    for (int32_t r = 0; r < truth.rows; ++r) {
        if (truth.kind[static_cast<size_t>(r)] != SynthTruth::Day)
            continue;
        ASSERT_LT(line, rows.size());
        const auto& f = rows[line++];
        // Each data row holds the time, the cosine and the 21 outputs; the outputs come three per
        // channel, so index 2 + 3c + 2 is channel c's direct normal, matching OutputColumnName(2)
        // for channel 0.
        ASSERT_EQ(f.size(), 2u + 21u);
        EXPECT_NEAR(std::stod(f[1]), truth.sinElevation[static_cast<size_t>(r)], 2e-5);
        for (int c = 0; c < 7; ++c) {
            // k is E0 over the channel's V0, turning the model's count into the expected value;
            // half a count times k is the allowed error.
            double k = NominalFilter(c).e0 / fx.params.V0(c);
            double expected = k * truth.directNormal[static_cast<size_t>(r) * 7 + c];
            EXPECT_NEAR(std::stod(f[2 + 3 * c + 2]), expected, k * 0.5 + 1e-4)
                << "row " << r << " channel " << c;
        }
        ++checked;
    }
    // Ending exactly at the last line means no night row and no extra row was written.
    EXPECT_EQ(line, rows.size());
    EXPECT_GT(checked, 500);
}

TEST(CalibEngine, ToMemory) {
    Fixture fx;
    fx.Prepare();
    std::string cal = fx.Cal("std.cal", SampleCalibInfoStandard(fx.engine.Header(), {}));
    OutputOptions o;
    ASSERT_EQ(fx.engine.RunCalibrationToMemory(&fx.sink, cal, o), 0) << fx.engine.LastError();
    // RecordCount is the number of input records; with night rows included, the run writes one
    // output row for each.
    const int32_t rows = fx.engine.RecordCount();
    EXPECT_TRUE(fx.sink.contains("Writing Calibrated Output to: [memory]"));
    // The allocated block is 23 doubles wide (time, cosine, 21 outputs) with one spare row, 23 ×
    // (rows + 1) × 8 bytes, while the return code below counts only the 23 × rows × 8 bytes
    // filled.
    EXPECT_TRUE(fx.sink.contains("Calibrated output memory: " + std::to_string((21 + 2) * (rows + 1) * 8) +
                                 " bytes"));
    EXPECT_TRUE(fx.sink.contains("PEL number of output rows: " + std::to_string(rows)));
    // The run's result is a byte count and the log says so.
    const std::string bytes = std::to_string((21 + 2) * rows * 8);
    EXPECT_TRUE(fx.sink.contains("PEL Return Code : " + bytes + " (success: " + bytes +
                                 " bytes of calibrated values in memory)"))
        << fx.sink.joined();
    EXPECT_EQ(fx.engine.OutputRows(), rows);
    const double* v = fx.engine.CalibBuffer();
    ASSERT_NE(v, nullptr);
    // The first value is the time value: day number plus the fraction of the day.
    EXPECT_DOUBLE_EQ(v[0], fx.file.header.FirstDay + fx.file.header.FirstSecond / 86400.0);
    // Night rows: the shadowband readings are missing, so every output carries the soft-error value.
    int night = 0;
    // Finds the first night row in the generated truth.
    while (fx.file.truth.kind[static_cast<size_t>(night)] != SynthTruth::Night)
        ++night;
    EXPECT_DOUBLE_EQ(v[static_cast<size_t>(night) * 23 + 2], kPelBinaryError);
    // A day row: the direct-normal output of channel 1 (column 15).
    for (int32_t r = 0; r < rows; ++r)
        if (fx.file.truth.kind[static_cast<size_t>(r)] == SynthTruth::Day) {
            double k = NominalFilter(0).e0 / fx.params.V0(0);
            // Row r starts at r × 23; + 2 skips time and cosine, and + 14 picks the fifteenth
            // output.
            EXPECT_NEAR(v[static_cast<size_t>(r) * 23 + 2 + 14],
                        k * fx.file.truth.directNormal[static_cast<size_t>(r) * 7], k * 0.5 + 1e-9);
            break;
        }
}

TEST(CalibEngine, ErrorTexts) {
    Fixture fx;
    fx.Prepare();
    const DataHeader& h = fx.engine.Header();
    OutputOptions o;
    std::string out = fx.dir.file("x.txt");
    // A NONSTANDARD head matching the data; each case below adds a faulty body.
    std::string head = "MULTIFILTER32 7 21 " + std::to_string(h.UnitId) + " " + std::to_string(h.HeadId) +
                       " " + std::to_string(h.FirstDay) + " NONSTANDARD\n";

    // A missing Calibration Info file fails with -1 and its path in the message.
    EXPECT_EQ(fx.engine.RunCalibration(&fx.sink, fx.dir.file("none.cal"), o, out), -1);
    EXPECT_EQ(fx.engine.LastError(),
              "ERROR: Read error on PEL Calibration Info file: " + fx.dir.file("none.cal"));

    std::string bad = fx.Cal("bad.cal", head + "PRODUCES A,u; END\nDECLARE X;\nX := 1 2;\nREPEAT\n");
    EXPECT_EQ(fx.engine.RunCalibration(&fx.sink, bad, o, out), -1);
    // The engine's report uses CRLF and repeats the offending line with a caret row beneath it.
    EXPECT_EQ(fx.engine.LastError(),
              "ERROR: A PEL syntax error was encountered during compilation: \r\n"
              "Syntax error = Operator required; parenthesis error?\r\n  X := 1 2;\r\n--------^\r\n");
    // A failed compile leaves no output columns.
    EXPECT_EQ(fx.engine.OutputColumnCount(), 0);

    std::string longLine = fx.Cal("long.cal", head + "PRODUCES A,u; END\nDECLARE X;\nX := 1 " +
                                                  std::string(300, '+') + ";\nREPEAT\n");
    EXPECT_EQ(fx.engine.RunCalibration(&fx.sink, longLine, o, out), -1);
    // The 300 '+' make a long report, and LastError keeps 255 characters of it.
    EXPECT_EQ(fx.engine.LastError().size(), 255u);

    // Unit 1 does not match the data's unit, so validation refuses the program before it runs.
    std::string wrongUnit = fx.Cal("unit.cal", "MULTIFILTER32 7 21 1 " + std::to_string(h.HeadId) +
                                                   " 36000 NONSTANDARD PRODUCES END REPEAT");
    EXPECT_EQ(fx.engine.RunCalibration(&fx.sink, wrongUnit, o, out), -1);
    EXPECT_EQ(fx.engine.LastError(), "ERROR: Invalid CalibInfo:  Incorrect Unit  ID Number.");

    // A[1] indexed at 3 fails on the first row, reported as code -5 at input row 0.
    std::string runTime =
        fx.Cal("rt.cal", head + "PRODUCES A,u; END\nDECLARE A[1];\nREPEAT\nOUT(1,0) := A[3];\n");
    EXPECT_EQ(fx.engine.RunCalibration(&fx.sink, runTime, o, out), -1);
    EXPECT_EQ(fx.engine.LastError(),
              "ERROR: PEL Runtime error occurred:\r\nRun-time error = -5\r\nOccured at input row = 0");

    // With an output path that cannot be opened, the open failure is reported instead of the index
    // error, so the file is opened before any row runs.
    EXPECT_EQ(fx.engine.RunCalibration(&fx.sink, runTime, o, fx.dir.file("no/such/dir/x.txt")), -1);
    EXPECT_EQ(fx.engine.LastError(), "ERROR: Writing PEL output: Can't open output file.");
}

// The user's stop, asked for from the progress notification (the worker's thread).
TEST(CalibEngine, UserStop) {
    Fixture fx;
    fx.Prepare();
    // The sink asks for the stop from inside Progress, on the thread that reports progress, once
    // the position reaches 100.
    struct StoppingSink : CaptureSink {
        TSolvane* engine = nullptr;
        void Progress(int32_t position, int32_t maximum) override {
            CaptureSink::Progress(position, maximum);
            if (position >= 100)
                engine->RequestStop();
        }
    } sink;
    sink.engine = &fx.engine;
    std::string cal = fx.Cal("day.cal", SampleCalibInfoNonstandard(fx.engine.Header(), {}));
    OutputOptions o;
    // A stop is reported as a run-time error with its own text.
    EXPECT_EQ(fx.engine.RunCalibration(&sink, cal, o, fx.dir.file("stop.txt")), -1);
    EXPECT_EQ(fx.engine.LastError(),
              "ERROR: PEL Runtime error occurred:\r\nCalibration stopped by the user.");
    // The next run starts afresh.
    EXPECT_EQ(fx.engine.RunCalibrationToMemory(&fx.sink, cal, o), 0) << fx.engine.LastError();
}

} // namespace
} // namespace lumlog::test
