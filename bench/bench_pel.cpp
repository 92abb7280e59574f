// PEL: compile time of a 200-line program, the calibration of a generated one-year file of
// 1-minute records (7 filter channels, 21 columns, 21 outputs) to text and to memory, and the
// evaluator alone over that year, reading the code as it goes and decoded once.
#include "base/BlockIO.h"
#include "base/DateTime.h"
#include "YearFile.h"
#include "engine/Synth.h"
#include "engine/Unpack.h"
#include "pel/CalibInfo.h"
#include "pel/SampleCal.h"
#include "solar/AngleCorrection.h"
#include "solar/SolarInfoParse.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace {

using namespace lumlog;

// The header and int16 table of the cached year, already angle corrected.
struct Prepared {
    DataHeader header;
    std::vector<int16_t> cells;
};

// One year of 1-minute records, unpacked and angle corrected (default Solar Info: scaled by 4).
const Prepared& Year() {
    static const Prepared u = [] {
        SynthParams p = bench::YearParams();
        // With no all-the-time auxiliary channels, the columns come from the shadowband channels
        // alone.
        p.allTimeAux = 0; // the shadowband channels alone
        SynthFile f = GenerateSynthetic(p);
        Prepared r;
        const auto length = static_cast<int32_t>(f.bytes.size());
        r.cells.resize(static_cast<size_t>(length + 1024) * 5 / 2);
        if (UnpackBuffer(r.header, f.bytes.data(), length, r.cells.data(),
                         static_cast<int32_t>(r.cells.size() * 2), false) <= 0)
            throw std::runtime_error("unpack failed");
        ObservationTable t{r.cells.data(), r.header.RecordCount, r.header.DataColumns};
        // ApplySolarInfo corrects the table in place, so the cached cells are the corrected ones;
        // a non-zero status throws.
        if (ApplySolarInfo(t, r.header, DefaultSolarInfo(r.header)) != 0)
            throw std::runtime_error("angle correction failed");
        return r;
    }();
    return u;
}

// The work area is zero-filled to kWorkAreaSize before compiling. A non-empty message throws, and
// each call returns a fresh, independent state.
CalibState Compiled(const std::string& text) {
    CalibState s;
    s.Code.assign(CalibState::kWorkAreaSize, 0);
    std::string m = CompileCalibInfo(text.data(), static_cast<int32_t>(text.size()), '\n', s);
    if (!m.empty())
        throw std::runtime_error(m);
    return s;
}

// 21 outputs, 21 constants, and enough further statements and comments for 200 lines.
std::string Program200() {
    // Counts the sample program's newlines, then adds alternating lines until that count plus the
    // added ones reaches 199. An even i gives a statement on S[i % 20], so S[0], S[2] through
    // S[18] are assigned. An odd i gives a comment line. The first line of extra, the DECLARE, is
    // not inserted but merged into the sample's own DECLARE.
    DataHeader h = Year().header;
    std::string s = SampleCalibInfoNonstandard(h, {});
    size_t repeat = s.find("REPEAT\n");
    std::string extra = "DECLARE S[20], T, U;\n";
    int lines = 0;
    for (size_t i = 0; i < s.size(); ++i)
        lines += s[i] == '\n';
    for (int i = 0; lines + 1 < 200; ++i, ++lines)
        extra += i % 2
                     ? "# a comment line between the statements\n"
                     : "S[" + std::to_string(i % 20) + "] := MAX(T * 1.5 + U / 2.0, LN(ABS(U) + 1.0)) ^ 2;\n";
    // Found before the insert. The offset stays correct only while DECLARE comes before
    // "REPEAT\n", where the insert happens. If "REPEAT\n" is missing, insert throws out_of_range.
    size_t declare = s.find("DECLARE");
    s.insert(repeat, extra.substr(extra.find('\n') + 1));
    // Replaces the 7 letters "DECLARE" so that S[20], T and U lead the sample's existing
    // declaration list.
    s.replace(declare, 7, "DECLARE S[20], T, U,");
    return s;
}

void BM_PelCompile200Lines(benchmark::State& state) {
    const std::string text = Program200();
    // A single state, zero-filled once, is recompiled in every pass; only the compile is timed.
    CalibState s;
    s.Code.assign(CalibState::kWorkAreaSize, 0);
    for (auto _ : state) {
        std::string m = CompileCalibInfo(text.data(), static_cast<int32_t>(text.size()), '\n', s);
        if (!m.empty())
            throw std::runtime_error(m);
        benchmark::DoNotOptimize(s.RepeatEntry);
    }
    // The line count reported is the newlines in the final text.
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    state.counters["lines"] = lines;
}
BENCHMARK(BM_PelCompile200Lines)->Unit(benchmark::kMicrosecond);

void BM_PelCalibrateYearToText(benchmark::State& state) {
    const Prepared& u = Year();
    ObservationTable t{const_cast<int16_t*>(u.cells.data()), u.header.RecordCount, u.header.DataColumns};
    const std::string text = SampleCalibInfoNonstandard(u.header, {});
    const std::string out = (std::filesystem::temp_directory_path() / "lumlog-bench-pel.txt").string();
    std::vector<char> buffer(65536);
    for (auto _ : state) {
        // The compile is inside the timed loop, so each pass costs compile plus output.
        CalibState s = Compiled(text);
        BlockWriter w;
        // Open signals success with an empty string. Reopening each pass writes the file anew.
        if (!w.Open(out).empty())
            throw std::runtime_error("cannot open " + out);
        CalibOutputRequest q;
        q.writeThrough = &w;
        q.buffer = buffer.data();
        q.bufferSize = static_cast<int64_t>(buffer.size());
        // Argument 1 includes the night rows and argument 0 leaves them out.
        q.includeNight = state.range(0) != 0;
        int64_t n = WriteCalibratedOutput(s, u.header, t, q);
        if (n < 0)
            throw std::runtime_error("run failed");
        // The return value is taken as the count of bytes still held in the buffer, which Finish
        // writes out from buffer to cursor.
        char* cursor = buffer.data() + n;
        if (!w.Finish(buffer.data(), cursor, false).empty())
            throw std::runtime_error("write failed");
    }
    // Uses the size of the last pass's file for every iteration.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(out)));
    state.counters["rows"] = u.header.RecordCount;
}
// Iterations(3) fixes the pass count, since each pass processes the whole year.
BENCHMARK(BM_PelCalibrateYearToText)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PelCalibrateYearToMemory(benchmark::State& state) {
    const Prepared& u = Year();
    ObservationTable t{const_cast<int16_t*>(u.cells.data()), u.header.RecordCount, u.header.DataColumns};
    const std::string text = SampleCalibInfoNonstandard(u.header, {});
    // Room for 21 + 2 doubles per row over RecordCount + 1 rows. For 527,040 rows that is
    // 12,121,943 doubles, or 96,975,544 bytes.
    std::vector<double> block(static_cast<size_t>(21 + 2) * static_cast<size_t>(u.header.RecordCount + 1));
    for (auto _ : state) {
        CalibState s = Compiled(text);
        CalibOutputRequest q;
        q.textMode = false;
        q.buffer = reinterpret_cast<char*>(block.data());
        // The buffer size is given in bytes, 8 per double.
        q.bufferSize = static_cast<int64_t>(block.size() * 8);
        if (WriteCalibratedOutput(s, u.header, t, q) < 0)
            throw std::runtime_error("run failed");
    }
    state.counters["rows"] = u.header.RecordCount;
}
BENCHMARK(BM_PelCalibrateYearToMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

// The evaluator alone: the sample program over every row of the year into float64 values, by
// RunPEL (argument 0) and by the decoded program (argument 1).
void BM_PelEvaluatorYear(benchmark::State& state) {
    const Prepared& u = Year();
    const std::string text = SampleCalibInfoNonstandard(u.header, {});
    std::vector<double> block(22); // 21 outputs; a run stops when its output fills the buffer
    const bool fast = state.range(0) != 0;
    for (auto _ : state) {
        CalibState s = Compiled(text);
        // The run context points at the compiled code, variables and texts, and at the whole
        // corrected table as float64 output.
        PelRunContext c;
        c.code = s.CodeStart();
        c.codeSize = CalibState::kCodeSpace;
        c.textMode = false;
        c.cells = u.cells.data();
        c.rows = u.header.RecordCount;
        c.columns = u.header.DataColumns;
        c.variables = s.Variables();
        c.variableSize = s.VariableSize();
        c.texts = &s.Texts;
        // Decoded twice inside the timed loop: from offset 0 for the first row and from
        // RepeatEntry for all later rows.
        PelFastProgram fromStart, fromRepeat;
        fromStart.Decode(c.code, c.codeSize, 0, c.variables, c.variableSize);
        fromRepeat.Decode(c.code, c.codeSize, s.RepeatEntry, c.variables, c.variableSize);
        // Row 0 runs from the start with firstRow set. Later rows run from RepeatEntry. The cursor
        // goes back to the start of the block each row, so every row's output overwrites the same
        // 22 doubles.
        for (int32_t row = 0; row < c.rows; ++row) {
            c.start = row == 0 ? 0 : s.RepeatEntry;
            c.firstRow = row == 0;
            c.row = row;
            c.cursor = reinterpret_cast<char*>(block.data());
            c.end = c.cursor + block.size() * 8;
            const int r = fast ? (row == 0 ? fromStart : fromRepeat).Run(c) : RunPEL(c);
            if (r != 0)
                throw std::runtime_error("run failed");
        }
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["rows"] = u.header.RecordCount;
}
BENCHMARK(BM_PelEvaluatorYear)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
