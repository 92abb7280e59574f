// Small harness: compile PEL text and run it over an in-memory table.
#pragma once
#include "pel/Pel.h"

#include <cstring>
#include <string>
#include <vector>

namespace lumlog::test {

// "PRODUCES" with n columns named C1..Cn (unit "u"), then the body.
inline std::string WithProduces(int n, const std::string& body) {
    // Builds the header that the PEL tests compile. For n = 2 the result is
    // "PRODUCES\nC1,u;\nC2,u;\nEND\n" followed by the body, so the program declares two outputs.
    // For n = 0 it is just "PRODUCES\nEND\n" and the body.
    std::string s = "PRODUCES\n";
    for (int i = 1; i <= n; ++i)
        s += "C" + std::to_string(i) + ",u;\n";
    return s + "END\n" + body;
}

// The constructor compiles once into a fixed code buffer and variable space. Every later Run works
// on these same vars and texts, so variable values and SETERRORS texts carry over from row to row
// and from one Run to the next.
struct PelProgram {
    std::vector<uint8_t> code = std::vector<uint8_t>(8000);
    std::vector<uint8_t> vars = std::vector<uint8_t>(57524);
    ProducesList produces;
    std::string message;
    // Stays -1 until CompilePEL returns a non-negative value. Run then uses that value as the code
    // offset where every row after the first starts.
    int32_t repeat = -1;
    PelErrorTexts texts;
    bool fast = false;    // Run decodes the program and runs it with PelFastProgram
    bool ranFast = false; // the last Run used PelFastProgram for every row

    explicit PelProgram(const std::string& src) {
        char msg[800];
        repeat = CompilePEL(src.data(), static_cast<int32_t>(src.size()), '\n', code.data(),
                            static_cast<int32_t>(code.size()), vars.data(), static_cast<int32_t>(vars.size()),
                            msg, sizeof msg, produces);
        message = msg;
    }
    bool ok() const { return repeat >= 0; }
    std::string Listing() const {
        return ListPEL(code.data(), static_cast<int32_t>(code.size()), repeat, vars.data(),
                       static_cast<int32_t>(vars.size()));
    }

    // Runs rows [0, rows) of the table; text of each row's outputs, or the stop code in codes.
    struct RowResult {
        int code = 0;
        std::string text;
        std::vector<double> values;
    };
    std::vector<RowResult> Run(const std::vector<int16_t>& cells, int columns, bool textMode = true,
                               bool standard = false, int separator = ',', size_t bufferSize = 4096) {
        std::vector<RowResult> out;
        // At least one row always runs. With columns 0, or with fewer cells than columns, the
        // program still runs once over an empty table.
        int rows = columns ? static_cast<int>(cells.size()) / columns : 0;
        if (rows == 0)
            rows = 1;
        std::vector<char> buffer(bufferSize);
        // Row 0 starts at offset 0, so the statements before REPEAT run; later rows start at
        // repeat. Each start point therefore needs its own decoded program.
        PelFastProgram fromStart, fromRepeat;
        ranFast = fast;
        if (fast) {
            const auto codeSize = static_cast<int32_t>(code.size());
            const auto varSize = static_cast<int32_t>(vars.size());
            fromStart.Decode(code.data(), codeSize, 0, vars.data(), varSize);
            fromRepeat.Decode(code.data(), codeSize, repeat, vars.data(), varSize);
        }
        for (int r = 0; r < rows; ++r) {
            PelRunContext c;
            c.code = code.data();
            c.codeSize = static_cast<int32_t>(code.size());
            // Only the first row runs the code before REPEAT.
            c.start = r == 0 ? 0 : repeat;
            c.firstRow = r == 0;
            c.separator = separator;
            c.standard = standard;
            c.textMode = textMode;
            // The cursor goes back to the start of the buffer for every row, so the row's output
            // is whatever lies between the buffer start and the cursor the run leaves behind.
            c.cursor = buffer.data();
            c.end = buffer.data() + buffer.size();
            c.row = r;
            c.cells = cells.data();
            // This is the true row count and may be 0, unlike the local rows above, which is
            // raised to at least 1.
            c.rows = columns ? static_cast<int>(cells.size()) / columns : 0;
            c.columns = columns;
            c.variables = vars.data();
            c.variableSize = static_cast<int32_t>(vars.size());
            c.texts = &texts;
            RowResult rr;
            const PelFastProgram& program = r == 0 ? fromStart : fromRepeat;
            // If Decode refused the code, Ready is false; that row falls back to RunPEL and
            // ranFast is cleared.
            if (fast && program.Ready()) {
                rr.code = program.Run(c);
            } else {
                ranFast = false;
                rr.code = RunPEL(c);
            }
            if (textMode) {
                rr.text.assign(buffer.data(), c.cursor);
            } else {
                // Binary output is read as whole 8-byte doubles; a partial value left at the end
                // is dropped.
                for (char* p = buffer.data(); p + 8 <= c.cursor; p += 8) {
                    double v;
                    std::memcpy(&v, p, 8);
                    rr.values.push_back(v);
                }
            }
            out.push_back(rr);
            // Stops at the first non-zero code, so the last RowResult carries the stop code.
            if (rr.code != 0)
                break;
        }
        return out;
    }
    // The first row's text output of a program over a one-row, one-column table holding 40.
    std::string FirstRow() {
        auto r = Run({40}, 1);
        // Reports a stop as "stop " followed by the code, so a test comparing texts fails visibly
        // instead of reading an empty output.
        return r[0].code ? "stop " + std::to_string(r[0].code) : r[0].text;
    }
};

} // namespace lumlog::test
