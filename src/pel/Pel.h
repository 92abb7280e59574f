// PEL: the small data-processing language of Calibration Info programs.
//
// CompilePEL turns program text into compact postfix code inside a caller-given code space and
// a variable table inside a caller-given variable space; RunPEL executes that code for one row
// of the observation table and appends the row's outputs to an output buffer (text or float64).
//
// Code layout (one byte per instruction, little-endian inline data):
//   PushConst  f64        LoadVar / StoreVar  u16 (offset of the variable entry)
//   SetErrors  texts ';'  everything else: the instruction byte alone.
// Variable entry (14 bytes at its offset in the variable space):
//   name[4] (upper case, zero-filled), bounds int16[3] (0 = no such dimension),
//   status int16 (pending error stored with a scalar), data offset u16 (float64 elements;
//   a scalar has one). Entries grow from the start of the space, element data from its end.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace lumlog {

constexpr int kPelMaxOutputs = 64;
constexpr int kPelNameMax = 32;                  // characters of an output name or unit
constexpr int kPelStackSize = 20;                // evaluation stack, checked when compiling
constexpr int kPelMaxTexts = 10;                 // replacement texts kept by the evaluator
constexpr int kPelTextMax = 25;                  // characters of one replacement text
constexpr int kPelEntrySize = 14;                // bytes of one variable entry
constexpr double kPelBinaryError = -999999999.0; // binary output of a value with a soft error

// The instruction set. Keep PelOpName() in PelListing.cpp in step with this enumeration.
enum class PelOp : uint8_t {
    End = 0,   // end of the program
    PushConst, // push the float64 that follows
    LoadVar,   // push a scalar, or pop the indexes (first deepest) and push the array element
    StoreVar,  // pop the value (arrays: first the indexes) and store it
    Negate,    // top = -top
    LineMark,  // one per newline of the source; no effect on values
    SetErrors, // install the replacement texts that follow (blank-separated, ended by ';')
    // Binary operators: pop right, pop left, push the result.
    And,
    Or,
    Eor,
    Eq,
    Ne,
    Gt,
    Lt,
    Le,
    Ge,
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    FMod,
    Pow,
    // One-argument functions.
    Not,
    Ln,
    Exp,
    Log,
    Sin,
    Cos,
    Tan,
    Asin,
    Acos,
    Atan,
    Abs,
    Rnd,
    Trun,
    Sign,
    // Two-argument functions.
    Max,
    Min,
    Circ,
    Pole,
    Mag,
    Heal,
    Data, // pop column and row offset, push the reading / divisor
    Iout, // pop digits and the value, write the value rounded to a whole number
    Out,  // pop right and left digits and the value, write the value with fixed decimals
    Count_
};

const char* PelOpName(PelOp op);

struct ProducesEntry {
    std::string Name; // 1..32 characters, underscores turned into blanks
    std::string Unit; // 0..32 characters
};
using ProducesList = std::vector<ProducesEntry>;

// Compiles a program. Returns the code offset of the REPEAT point (>= 0), or -1 with the
// message (a syntax report over several lines for faults inside the program text) in message.
// The variable space is zeroed first; at most 65535 bytes of it are used. When faultOffset is
// given it receives the source offset the report's caret points at, or -1 for a fault without
// a place in the source.
int32_t CompilePEL(const char* source, int32_t length, int newline, uint8_t* code, int32_t codeSize,
                   uint8_t* variables, int32_t variableSize, char* message, int32_t messageSize,
                   ProducesList& produces, int32_t* faultOffset = nullptr);

// Run-time error codes. -1..-4 are soft: they travel with the value and are written as the
// replacement text of the output; every other code stops the row.
enum PelRunError : int {
    kPelDivideByZero = -1,   // "/", MOD, FMOD by zero (MOD: divisor rounds to 0)
    kPelDomain = -2,         // LN/LOG of x <= 0, negative base with broken exponent, ACOS outside
                             // -1..1, a result outside the float64 range
    kPelTangent = -3,        // TAN where the cosine is 0
    kPelMissing = -4,        // DATA met a missing reading
    kPelIndex = -5,          // array index outside its declared range
    kPelColumn = -6,         // DATA column outside 1..columns
    kPelArrayStore = -7,     // store into an array element while an error is pending
    kPelStackLeft = -8,      // values left on the stack at the end of the code
    kPelBufferFull = -9,     // output buffer full
    kPelStandardData = -10,  // STANDARD: output without DATA, or DATA other than (0, output column)
    kPelStandardStore = -11, // STANDARD: store after DATA was used
    kPelDamagedCode = -12,   // code that the compiler cannot have produced (stack misuse, bad entry)
    kPelTooManyTexts = -100, // SETERRORS with more than ten texts
};
inline bool PelSoftError(int code) { return code < 0 && code >= -4; }

// Replacement texts of errors -1..-10, kept from row to row.
struct PelErrorTexts {
    char text[kPelMaxTexts][kPelTextMax + 1] = {};
    uint8_t length[kPelMaxTexts] = {};
    void SetDefaults();
};

struct PelRunContext {
    const uint8_t* code = nullptr; // start of the code space
    int32_t codeSize = 0;
    int32_t start = 0;              // offset to start from (0 or the REPEAT point)
    bool firstRow = false;          // sets the default replacement texts first
    double divisor = 4.0;           // applied to DATA readings
    int separator = ' ';            // 1..126; other values mean a blank
    bool standard = false;          // STANDARD calibration rules
    bool textMode = true;           // text output, else float64 values
    char* cursor = nullptr;         // advanced over everything written
    char* end = nullptr;            // end of the output buffer
    int32_t row = 0;                // index of the current row
    const int16_t* cells = nullptr; // the observation table, row after row
    int32_t rows = 0;
    int32_t columns = 0;
    uint8_t* variables = nullptr; // the variable space the program was compiled with
    int32_t variableSize = 0;
    PelErrorTexts* texts = nullptr;
    // Text form: when set, every output's value is kept here too (NaN for an error), by column.
    double* values = nullptr;
    int32_t valueCount = 0;
    // With values: the decimals each kept value is printed with (0 for IOUT), by column.
    int8_t* decimals = nullptr;
};

// Runs the code for one row. 0 when the end was reached with an empty stack, else the error
// code that stopped the run (a positive code is an unknown instruction).
int RunPEL(PelRunContext& ctx);

// One step of a decoded program (see PelFastProgram): an instruction with its operands resolved,
// or a common sequence of instructions fused into one.
struct PelStep {
    uint8_t op = 0;    // what the step does (an internal code of the fast evaluator)
    uint8_t pel = 0;   // the PelOp of an operator or function step
    uint8_t dims = 0;  // array steps: number of indexes
    int16_t depth = 0; // values on the stack before the step
    int16_t bounds[3] = {};
    int32_t texts = -1;        // SETERRORS: which decoded set of replacement texts
    int64_t a = 0;             // DATA: row offset; OUT: left digits; IOUT: digits
    int64_t b = 0;             // DATA: column; OUT: right digits
    uint8_t* data = nullptr;   // variable data: a scalar, element 0 of an array, or one element
    uint8_t* status = nullptr; // a scalar's pending-error field
    double k = 0;              // a constant operand
};

// A program decoded once for a whole run: variable references resolved to their place in the
// variable space, constants inline, the stack depth of every step known (so no step checks it),
// line marks dropped and the sequences a compiled program is made of fused into single steps
// (constant DATA arguments, constant OUT digits, an operator with a constant or an element of
// constant index as its right operand). Run gives the same outputs, variable values and
// stopping codes as RunPEL on the same context.
class PelFastProgram {
  public:
    // Decodes the code from start to its End. False (and nothing decoded) when the code is not in
    // the form the compiler produces: a stack misuse, a damaged entry or text list, an unknown
    // instruction, values left at the end, variable data over an entry, or a variable space that
    // overlaps the code. RunPEL then runs it and reports the fault as always.
    bool Decode(const uint8_t* code, int32_t codeSize, int32_t start, uint8_t* variables,
                int32_t variableSize);
    bool Ready() const { return !steps_.empty(); }
    // Runs one row. ctx.code, start, codeSize and variables are not read: the decoded ones count.
    int Run(PelRunContext& ctx) const;
    size_t Steps() const { return steps_.size(); }

  private:
    std::vector<PelStep> steps_;
    std::vector<PelErrorTexts> texts_; // the texts of each SETERRORS
    std::vector<int> textCounts_;      // how many texts each installs
};

// Human-readable listing of compiled code, one instruction per line; "-- REPEAT --" marks the
// REPEAT point. Used by tests and by "lumlog pel check --listing".
std::string ListPEL(const uint8_t* code, int32_t codeSize, int32_t repeatEntry, const uint8_t* variables,
                    int32_t variableSize);

} // namespace lumlog
