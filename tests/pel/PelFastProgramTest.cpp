// PelFastProgram against RunPEL: the same texts, values, stopping codes, variables and replacement
// texts, row after row, for hand-written programs around every fused sequence and for generated
// ones; and faulty code is left to RunPEL.
#include "PelTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace lumlog::test {
namespace {

// Three columns, six rows: missing readings, zero, the extremes and ordinary counts.
const std::vector<int16_t> kCells = {40, -32768, 7,      0, 12, -4, 32767, 8191, -32767,
                                     -8, 100,    -32768, 3, 0,  5,  16,    -1,   2};
constexpr int kColumns = 3;

struct Variant {
    bool text;
    bool standard;
    size_t buffer;
};
const Variant kVariants[] = {
    {true, false, 4096}, {false, false, 4096}, {true, true, 4096}, {true, false, 23}, {false, false, 20},
};

// Runs the program both ways in every variant and compares everything a run leaves behind.
// Returns false when the program did not compile.
bool ExpectSameRuns(const std::string& body, int outputs, bool expectFast = true) {
    PelProgram compiled(WithProduces(outputs, body));
    if (!compiled.ok())
        return false;
    for (const Variant& v : kVariants) {
        PelProgram slow = compiled;
        PelProgram fast = compiled;
        fast.fast = true;
        const auto a = slow.Run(kCells, kColumns, v.text, v.standard, ',', v.buffer);
        const auto b = fast.Run(kCells, kColumns, v.text, v.standard, ',', v.buffer);
        const std::string legend = body + " (text " + std::to_string(v.text) + ", standard " +
                                   std::to_string(v.standard) + ", buffer " + std::to_string(v.buffer) + ")";
        if (expectFast) {
            EXPECT_TRUE(fast.ranFast) << legend;
        }
        EXPECT_FALSE(slow.ranFast);
        EXPECT_EQ(a.size(), b.size()) << legend;
        for (size_t r = 0; r < std::min(a.size(), b.size()); ++r) {
            EXPECT_EQ(a[r].code, b[r].code) << legend << " row " << r;
            EXPECT_EQ(a[r].text, b[r].text) << legend << " row " << r;
            EXPECT_EQ(a[r].values.size(), b[r].values.size()) << legend << " row " << r;
            if (a[r].values.size() == b[r].values.size() && !a[r].values.empty()) {
                EXPECT_EQ(0, std::memcmp(a[r].values.data(), b[r].values.data(), a[r].values.size() * 8))
                    << legend << " row " << r;
            }
        }
        EXPECT_TRUE(slow.vars == fast.vars) << legend;
        EXPECT_EQ(0, std::memcmp(&slow.texts, &fast.texts, sizeof slow.texts)) << legend;
    }
    return true;
}

TEST(PelFastProgram, SameAsRunPelAroundEveryFusedStep) {
    const struct {
        int outputs;
        const char* body;
    } cases[] = {
        // The sample program's shape: constant DATA, an element of constant index, constant digits.
        {2, "DECLARE K[2]; K[1] := 2.5; K[2] := 1 / 3; REPEAT OUT(2,4) := DATA(0, 1) * K[1]; "
            "OUT(2,4) := DATA(0, 2) * K[2];"},
        // Every operator with a constant, an element and a scalar on the right, and on the stack.
        {4, "SETERRORS d l t m nil e f g; DECLARE X, A[2]; A[0] := 0; A[1] := 3; X := 0; REPEAT "
            "OUT(1,3) := DATA(0,1) + 2 - A[1] * 0.5 / X; "
            "OUT(1,3) := (DATA(0,2) MOD 3) FMOD A[0] ^ 2 AND X OR 1 EOR A[1]; "
            "OUT(1,3) := (DATA(0,3) = 4) + (DATA(0,3) <> A[1]) + (DATA(1,3) > X) + (DATA(-1,1) < 2) + "
            "(DATA(0,1) <= A[0]) + (DATA(0,1) >= 1); "
            "IOUT(3) := DATA(0,1) / DATA(0,2) + DATA(0,3) - DATA(1,1) * DATA(-1,2);"},
        // Functions, negation, soft errors travelling into stores and HEAL.
        {3, "DECLARE X, Y, B[2,3]; REPEAT X := LN(DATA(0,1)) + LOG(DATA(0,2)); "
            "Y := HEAL(X, -1) + TAN(DATA(0,3)) - ASIN(0.5) + ACOS(DATA(0,1) / 10000); "
            "B[1,2] := Y; B[0,0] := -B[1,2] + EXP(DATA(0,3)) ^ 2; "
            "OUT(3,2) := X; OUT(3,2) := MAX(Y, B[1,2]) + MIN(CIRC(X, Y), POLE(Y, X)) + MAG(3, 4); "
            "IOUT(2) := NOT(SIN(Y)) + COS(X) + ATAN(B[0,0]) + ABS(RND(X)) + TRUN(Y) + SIGN(-Y);"},
        // Indexes computed at run time, in range and outside it, and stores into arrays.
        {1, "DECLARE I, A[3], B[1,1,1]; REPEAT I := I + 1; A[I] := DATA(0,1); B[1,0,1] := A[I - 1]; "
            "OUT(2,1) := A[DATA(0,3)] + B[I MOD 2, 0, 1];"},
        // Constant indexes outside the range, DATA outside the columns and far outside the rows.
        {1, "DECLARE A[2]; REPEAT OUT(1,1) := A[3];"},
        {1, "REPEAT OUT(1,1) := DATA(0, 4);"},
        {1, "REPEAT OUT(1,1) := DATA(-9, 1) + DATA(99, 2);"},
        // Digits from expressions, long and negative digit counts, whole numbers out of range.
        {3, "DECLARE N; N := 2; REPEAT OUT(N, N + 1) := DATA(0,1) / 7; OUT(-2, 35) := 1 / 3; "
            "IOUT(N * 3) := 99999999999999999 ^ 20;"},
        // STANDARD: output k from DATA(0, k), and the store after DATA.
        {3, "DECLARE X; REPEAT OUT(4,4) := DATA(0,1) * 2; OUT(4,4) := DATA(0,2); OUT(4,4) := DATA(0,3) / 4;"},
        {1, "DECLARE X; REPEAT X := DATA(0,1); OUT(4,4) := X;"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(ExpectSameRuns(c.body, c.outputs)) << c.body;
}

// Generated programs: random expressions over constants, readings, scalars and array elements.
class ProgramMaker {
  public:
    explicit ProgramMaker(unsigned seed) : rng_(seed) {}

    std::string Program(int& outputs) {
        std::string s = Pick(3) == 0 ? "SETERRORS a b nil c;\n" : "";
        s += "DECLARE X, Y, A[3], B[2,2];\n";
        for (int i = 0, n = Pick(3); i < n; ++i)
            s += Target() + " := " + Expression(3) + ";\n";
        s += "REPEAT\n";
        outputs = 0;
        for (int i = 0, n = 1 + Pick(5); i < n; ++i) {
            switch (Pick(4)) {
            case 0: s += Target() + " := " + Expression(3) + ";\n"; break;
            case 1:
                s += "IOUT(" + std::to_string(Pick(4)) + ") := " + Expression(3) + ";\n";
                ++outputs;
                break;
            default:
                s += "OUT(" + std::to_string(Pick(3)) + "," + std::to_string(Pick(5)) +
                     ") := " + Expression(3) + ";\n";
                ++outputs;
                break;
            }
        }
        return s;
    }

  private:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    std::string Target() {
        switch (Pick(4)) {
        case 0: return "X";
        case 1: return "Y";
        case 2: return "A[" + Index(3) + "]";
        default: return "B[" + Index(2) + "," + Index(2) + "]";
        }
    }
    std::string Index(int bound) {
        if (Pick(4) == 0)
            return Expression(1);
        return std::to_string(Pick(bound + 2)); // now and then one past the bound
    }
    std::string Constant() {
        static const char* const values[] = {"0",   "1", "2", "3", "0.5", "1.5", "10", "99999999999999999",
                                             "0.1", "4"};
        return values[Pick(10)];
    }
    std::string Expression(int depth) {
        if (depth == 0 || Pick(3) == 0) {
            switch (Pick(6)) {
            case 0: return Constant();
            case 1:
                return "DATA(" + std::to_string(Pick(4) - 1) + ", " + std::to_string(Pick(kColumns + 1) + 1) +
                       ")";
            case 2: return Pick(2) ? "X" : "Y";
            case 3: return "A[" + Index(3) + "]";
            case 4: return "B[" + Index(2) + "," + Index(2) + "]";
            default: return "DATA(0, " + std::to_string(1 + Pick(kColumns)) + ")";
            }
        }
        static const char* const operators[] = {"+",  "-",   "*", "/",  "MOD", "FMOD", "^",  "AND",
                                                "OR", "EOR", "=", "<>", ">",   "<",    "<=", ">="};
        static const char* const unary[] = {"NOT",  "LN",   "EXP",  "LOG", "SIN", "COS",  "TAN",
                                            "ASIN", "ACOS", "ATAN", "ABS", "RND", "TRUN", "SIGN"};
        static const char* const binary[] = {"MAX", "MIN", "CIRC", "POLE", "MAG", "HEAL"};
        switch (Pick(4)) {
        case 0: return std::string(unary[Pick(14)]) + "(" + Expression(depth - 1) + ")";
        case 1:
            return std::string(binary[Pick(6)]) + "(" + Expression(depth - 1) + ", " + Expression(depth - 1) +
                   ")";
        case 2: return "-(" + Expression(depth - 1) + ")";
        default:
            return "(" + Expression(depth - 1) + " " + operators[Pick(16)] + " " + Expression(depth - 1) +
                   ")";
        }
    }

    std::mt19937 rng_;
};

TEST(PelFastProgram, SameAsRunPelOnGeneratedPrograms) {
    ProgramMaker maker(15);
    int compiled = 0;
    for (int i = 0; i < 400; ++i) {
        int outputs = 0;
        const std::string body = maker.Program(outputs);
        compiled += ExpectSameRuns(body, outputs) ? 1 : 0;
    }
    EXPECT_GT(compiled, 300); // the generator writes programs the compiler takes
}

// Code the compiler cannot produce is not decoded: RunPEL runs it and reports the fault.
TEST(PelFastProgram, LeavesFaultyCodeToRunPel) {
    auto op = [](PelOp o) { return static_cast<uint8_t>(o); };
    const std::vector<uint8_t> push1 = {op(PelOp::PushConst), 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    std::vector<uint8_t> leftOver = push1;
    leftOver.push_back(op(PelOp::End));
    std::vector<uint8_t> deep;
    for (int i = 0; i < 21; ++i)
        deep.insert(deep.end(), push1.begin(), push1.end());
    deep.push_back(op(PelOp::End));
    std::vector<uint8_t> eleven = {op(PelOp::SetErrors)};
    for (char ch : std::string("a b c d e f g h i j k;"))
        eleven.push_back(static_cast<uint8_t>(ch));
    eleven.push_back(op(PelOp::End));
    const std::vector<uint8_t> faulty[] = {
        leftOver,
        {200},
        {op(PelOp::Add), op(PelOp::End)},
        {op(PelOp::LoadVar), 60, 0, op(PelOp::End)},
        {op(PelOp::LineMark)},
        deep,
        eleven,
        {op(PelOp::SetErrors), 'a', ' '},
    };
    std::vector<uint8_t> vars(64);
    for (const auto& code : faulty) {
        PelFastProgram p;
        EXPECT_FALSE(p.Decode(code.data(), static_cast<int32_t>(code.size()), 0, vars.data(),
                              static_cast<int32_t>(vars.size())));
        EXPECT_FALSE(p.Ready());
    }

    // A variable whose data lies over an entry's bounds: stores could change what was resolved.
    std::vector<uint8_t> space(64, 0);
    const int16_t bounds[3] = {2, 0, 0};
    std::memcpy(space.data() + 4, bounds, 6);
    const uint16_t data = 0; // element 0 of the array starts at the entry itself
    std::memcpy(space.data() + 12, &data, 2);
    const std::vector<uint8_t> load = {
        op(PelOp::PushConst), 0, 0, 0, 0, 0, 0, 0, 0, op(PelOp::LoadVar),  0, 0, op(PelOp::Negate),
        op(PelOp::PushConst), 0, 0, 0, 0, 0, 0, 0, 0, op(PelOp::StoreVar), 0, 0, op(PelOp::End)};
    PelFastProgram p;
    EXPECT_FALSE(p.Decode(load.data(), static_cast<int32_t>(load.size()), 0, space.data(),
                          static_cast<int32_t>(space.size())));
    // The same program over a sound entry is decoded.
    const uint16_t apart = 32;
    std::memcpy(space.data() + 12, &apart, 2);
    EXPECT_TRUE(p.Decode(load.data(), static_cast<int32_t>(load.size()), 0, space.data(),
                         static_cast<int32_t>(space.size())));
}

} // namespace
} // namespace lumlog::test
