// RunPEL: values, soft errors and their propagation, stopping errors, output formats.
#include "PelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumlog::test {
namespace {

// Output text of one expression written with OUT(0,3) on the first row.
std::string Value(const std::string& expr, const std::string& declare = "") {
    PelProgram p(WithProduces(1, (declare.empty() ? "" : "DECLARE " + declare + ";") +
                                     "REPEAT OUT(0,3) := " + expr + ";"));
    if (!p.ok())
        return "compile: " + p.message;
    std::string t = p.FirstRow();
    return t.substr(t.find_first_not_of(' ')); // OUT(0,3) pads short texts to 4 characters
}

TEST(PelEvaluator, Arithmetic) {
    const struct {
        const char* expr;
        const char* text;
    } cases[] = {
        {"2 + 3 * 4", "14.000"},
        {"10 - 4 - 3", "3.000"},
        {"8 / 4 / 2", "1.000"},
        {"2 ^ 3 ^ 2", "64.000"}, // (2^3)^2, exact for whole powers
        {"-2 ^ 2", "4.000"},     // the minus belongs to the first operand
        {"(-2) ^ 3", "-8.000"},
        {"0 ^ 0", "0.000"},
        {"4 ^ 0.5", "2.000"},
        {"-7 MOD 3", "1.000"},
        {"7.6 MOD 3", "2.000"}, // operands rounded first
        {"-7 FMOD 3", "-1.000"},
        {"7 FMOD (-3)", "-1.000"},
        {"-7 FMOD (-3)", "1.000"},
        {"1 < 2 AND 3 > 2", "1.000"},
        {"0 OR 0", "0.000"},
        {"1 EOR 1", "0.000"},
        {"2 <> 2", "0.000"},
        {"2 <= 2", "1.000"},
        {"NOT(0) + NOT(5)", "1.000"},
        {"SIGN(0)", "0.000"},
        {"SIGN(-3)", "-1.000"},
        {"RND(2.5) + RND(3.5)", "6.000"}, // halves to even
        {"TRUN(-2.7)", "-2.000"},
        {"ABS(-1.5)", "1.500"},
        {"LN(EXP(2))", "2.000"},
        {"LOG(1000)", "2.999"}, // 2.9999999999999996: decimals are cut
        {"ASIN(1)", "1.570"},
        {"ASIN(5)", "1.570"},
        {"ACOS(0)", "1.570"},
        {"ACOS(-1)", "3.141"},
        {"ACOS(0.5)", "1.047"},
        {"ATAN(1)", "0.785"},
        {"SIN(0) + COS(0)", "1.000"},
        {"TAN(0.5)", "0.546"},
        {"MAX(2, 3) + MIN(2, 3)", "5.000"},
        {"MAG(3, 4)", "5.000"},
        {"CIRC(1, 1)", "0.785"},
        {"CIRC(-1, 0)", "3.141"},
        {"CIRC(-1, 1)", "2.356"},
        {"POLE(0, -1)", "270.000"},
        {"POLE(1, 1)", "45.000"},
        {"POLE(1, -1)", "315.000"},
        {"POLE(-1, 1)", "135.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Value(c.expr), c.text) << c.expr;
}

// FMOD follows |l| - trunc(|l| / |r|) * |r| in that order: a quotient that rounds to a whole
// number leaves no remainder, one just below it keeps the divisor's worth; ^ stays exact.
TEST(PelEvaluator, FmodFollowsItsFormulaNearWholeQuotients) {
    const struct {
        const char* expr;
        const char* text;
    } cases[] = {
        {"1 FMOD 0.1", "0.000"},     {"5.5 FMOD 1.1", "0.000"}, {"-5.5 FMOD 1.1", "0.000"},
        {"0.5 FMOD 0.1", "0.000"},   {"0.3 FMOD 0.1", "0.099"}, // 0.3 / 0.1 is 2.9999999999999996
        {"-0.3 FMOD 0.1", "-0.099"}, {"7.5 FMOD 2", "1.500"},   {"2 ^ 3", "8.000"},
        {"10 ^ 3", "1000.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Value(c.expr), c.text) << c.expr;
}

TEST(PelEvaluator, SoftErrorsAndReplacementTexts) {
    const struct {
        const char* expr;
        const char* text;
    } cases[] = {
        {"1 / 0", "*1"},
        {"5 MOD 0", "*1"},
        {"5 FMOD 0", "*1"},
        {"LN(0)", "*2"},
        {"LOG(-1)", "*2"},
        {"(-8) ^ (1/3)", "*2"},
        {"HEAL(1/0, -9)", "-9.000"},
        {"HEAL(2, -9)", "2.000"},
        {"LN(0) + 1 / 0", "*1"}, // a new soft error replaces the pending one
        {"1 / 0 + LN(0)", "*1"}, // LN of a value already in error: 1.0
        // Open points: never a silent wrong number.
        {"ACOS(2)", "*2"},
        {"ACOS(1.000000001)", "0.000"}, // rounding noise counts as 1
        {"5 MOD 0.4", "*1"},            // the divisor rounds to 0
        {"EXP(1000)", "*2"},
        {"1.0E300 * 1.0E300", "*2"},
        {"10 ^ 400", "*2"},
        {"MAG(1.5E308, 1.5E308)", "*2"},
        {"(EXP(800) - EXP(800)) > 0", "*2"},
        {"HEAL(1, EXP(1000))", "*2"}, // the fail value itself is out of range
    };
    for (const auto& c : cases)
        EXPECT_EQ(Value(c.expr), c.text) << c.expr;
}

TEST(PelEvaluator, ErrorsTravelWithVariables) {
    // X keeps the status of 1/0 from the first row; every row writes its replacement.
    PelProgram p(WithProduces(3, "DECLARE X, Y; X := 1/0;\nREPEAT\n"
                                 "Y := X + 1; OUT(5,1) := Y;\n"
                                 "OUT(5,1) := HEAL(X, 5);\n"
                                 "OUT(0,1) := 10 / X;\n")); // X reads as 1.0 while in error
    ASSERT_TRUE(p.ok()) << p.message;
    auto rows = p.Run({1, 2, 3}, 1);
    ASSERT_EQ(rows.size(), 3u);
    for (auto& r : rows) {
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.text, "     *1,    5.0,*1");
    }
    // A good store clears the status.
    PelProgram q(WithProduces(1, "DECLARE X; X := LN(0); X := 2; REPEAT OUT(0,0) := X;"));
    EXPECT_EQ(q.FirstRow(), "2");
}

TEST(PelEvaluator, SetErrorsTexts) {
    PelProgram p("PRODUCES A,u; B,u; C,u; D,u; END\nSETERRORS Div0 LnNeg NIL Missing;\n"
                 "REPEAT OUT(0,0) := 1/0; OUT(0,0) := LN(0); OUT(0,0) := TAN(ACOS(0)) * 0 + 1; "
                 "OUT(3,0) := DATA(0,1);");
    ASSERT_TRUE(p.ok()) << p.message;
    auto rows = p.Run({-32768, 5}, 1);
    ASSERT_EQ(rows.size(), 2u);
    // TAN at 90 degrees: the cosine of pi/2 in float64 is not 0, so the tangent is finite.
    EXPECT_EQ(rows[0].text.substr(0, 10), "Div0,LnNeg");
    EXPECT_EQ(rows[0].text.substr(rows[0].text.size() - 8), ",Missing");
    EXPECT_EQ(rows[1].text.substr(rows[1].text.size() - 5), ",   1"); // 5 / 4
}

TEST(PelEvaluator, DataReadings) {
    // Readings are divided by 4; rows outside the table read 0 without error.
    PelProgram p(WithProduces(4,
                              "REPEAT OUT(0,2) := DATA(0,2); OUT(0,2) := DATA(-1,1); OUT(0,2) := DATA(1,1);"
                              " OUT(6,2) := DATA(0,1);"));
    ASSERT_TRUE(p.ok());
    auto rows = p.Run({10, 2, -32768, 6}, 2);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text, "0.50,0.00, *4,     2.50");
    // Missing reading: "*4" padded to 6 + 2 + 1 = 9 characters.
    EXPECT_EQ(rows[1].text, "1.50,2.50,0.00,       *4");
}

TEST(PelEvaluator, TextFormats) {
    const struct {
        const char* stmt;
        const char* text;
    } cases[] = {
        {"OUT(1,2) := 2.999;", "2.99"},
        {"OUT(1,0) := -12.7;", "-12"},
        {"OUT(5,1) := -9;", "   -9.0"},
        {"IOUT(3) := 2.5;", "  2"},
        {"IOUT(3) := 3.5;", "  4"},
        {"IOUT(1) := -1234.5;", "-1234"},
        {"OUT(2,1) := 3000000000;", "*********.*"},
        {"OUT(1,35) := 0.5;", "0.50000000000000000000000000000000000"},
    };
    for (const auto& c : cases) {
        PelProgram p(WithProduces(1, std::string("REPEAT ") + c.stmt));
        ASSERT_TRUE(p.ok()) << c.stmt;
        EXPECT_EQ(p.FirstRow(), c.text) << c.stmt;
    }
    // The separator stands between outputs only; outside 1..126 it is a blank.
    PelProgram q(WithProduces(2, "REPEAT IOUT(0) := 1; IOUT(0) := 2;"));
    EXPECT_EQ(q.Run({0}, 1, true, false, '\t')[0].text, "1\t2");
    EXPECT_EQ(q.Run({0}, 1, true, false, 200)[0].text, "1 2");
}

TEST(PelEvaluator, BinaryOutput) {
    PelProgram p(WithProduces(3, "REPEAT OUT(5,2) := 2.75; IOUT(3) := 2.5; OUT(5,2) := DATA(0,1);"));
    auto rows = p.Run({-32768}, 1, false);
    ASSERT_EQ(rows[0].code, 0);
    EXPECT_EQ(rows[0].values, (std::vector<double>{2.75, 2.0, kPelBinaryError}));
}

TEST(PelEvaluator, StoppingErrors) {
    const struct {
        const char* legend;
        const char* body;
        int outputs;
        int code;
        size_t buffer;
    } cases[] = {
        {"index above bound", "DECLARE A[3]; REPEAT OUT(1,0) := A[4];", 1, kPelIndex, 4096},
        {"negative index", "DECLARE A[3]; REPEAT A[-1] := 2;", 0, kPelIndex, 4096},
        {"column outside", "REPEAT OUT(1,0) := DATA(0, 3);", 1, kPelColumn, 4096},
        {"column 0", "REPEAT OUT(1,0) := DATA(0, 0);", 1, kPelColumn, 4096},
        {"array store with error", "DECLARE A[3]; REPEAT A[1] := 1/0;", 0, kPelArrayStore, 4096},
        {"buffer full", "REPEAT OUT(10,0) := 1;", 1, kPelBufferFull, 8},
        {"buffer exactly full", "REPEAT OUT(7,0) := 1;", 1, kPelBufferFull, 8},
    };
    for (const auto& c : cases) {
        PelProgram p(WithProduces(c.outputs, c.body));
        ASSERT_TRUE(p.ok()) << c.legend << ": " << p.message;
        auto rows = p.Run({1, 2}, 2, true, false, ',', c.buffer);
        EXPECT_EQ(rows[0].code, c.code) << c.legend;
    }
    // Binary: one value needs 8 bytes, and the buffer may not be left exactly full.
    PelProgram b(WithProduces(1, "REPEAT OUT(1,0) := 1;"));
    EXPECT_EQ(b.Run({1}, 1, false, false, ',', 7)[0].code, kPelBufferFull);
    EXPECT_EQ(b.Run({1}, 1, false, false, ',', 8)[0].code, kPelBufferFull);
    EXPECT_EQ(b.Run({1}, 1, false, false, ',', 9)[0].code, 0);
}

TEST(PelEvaluator, StandardRules) {
    const struct {
        const char* legend;
        const char* body;
        int code;
    } cases[] = {
        {"column for column", "REPEAT OUT(5,2) := DATA(0,1) * 2; OUT(5,2) := 3 + DATA(0,2);", 0},
        {"second column first", "REPEAT OUT(5,2) := DATA(0,2); OUT(5,2) := DATA(0,1);", kPelStandardData},
        {"output without DATA", "REPEAT OUT(5,2) := 1; OUT(5,2) := DATA(0,2);", kPelStandardData},
        {"row offset", "REPEAT OUT(5,2) := DATA(1,1); OUT(5,2) := DATA(0,2);", kPelStandardData},
        {"store after DATA", "DECLARE X; REPEAT X := DATA(0,1); OUT(5,2) := X; OUT(5,2) := DATA(0,2);",
         kPelStandardStore},
    };
    for (const auto& c : cases) {
        PelProgram p(WithProduces(2, c.body));
        ASSERT_TRUE(p.ok()) << c.legend << ": " << p.message;
        EXPECT_EQ(p.Run({4, 8, 12, 16}, 2, true, true)[0].code, c.code) << c.legend;
        // NONSTANDARD programs may do all of it.
        if (c.code != 0) {
            EXPECT_EQ(p.Run({4, 8, 12, 16}, 2, true, false)[0].code, 0) << c.legend;
        }
    }
}

// Code that the compiler cannot produce still never runs the evaluator out of bounds.
TEST(PelEvaluator, DamagedCode) {
    std::vector<uint8_t> vars(64);
    PelErrorTexts texts;
    auto run = [&](std::vector<uint8_t> code) {
        char buf[64];
        PelRunContext c;
        c.code = code.data();
        c.codeSize = static_cast<int32_t>(code.size());
        c.cursor = buf;
        c.end = buf + sizeof buf;
        c.variables = vars.data();
        c.variableSize = static_cast<int32_t>(vars.size());
        c.texts = &texts;
        c.firstRow = true;
        return RunPEL(c);
    };
    auto op = [](PelOp o) { return static_cast<uint8_t>(o); };
    std::vector<uint8_t> push1 = {op(PelOp::PushConst), 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    std::vector<uint8_t> leftOver = push1;
    leftOver.push_back(op(PelOp::End));
    EXPECT_EQ(run(leftOver), kPelStackLeft);
    EXPECT_EQ(run({200}), 200); // unknown instruction
    EXPECT_EQ(run({op(PelOp::Add), op(PelOp::End)}), kPelDamagedCode);
    EXPECT_EQ(run({op(PelOp::LoadVar), 60, 0, op(PelOp::End)}), kPelDamagedCode);
    EXPECT_EQ(run({op(PelOp::LineMark)}), kPelDamagedCode); // runs off the end
    std::vector<uint8_t> deep;
    for (int i = 0; i < 21; ++i)
        deep.insert(deep.end(), push1.begin(), push1.end());
    EXPECT_EQ(run(deep), kPelDamagedCode);
    std::string eleven = "a b c d e f g h i j k;";
    std::vector<uint8_t> set = {op(PelOp::SetErrors)};
    set.insert(set.end(), eleven.begin(), eleven.end());
    set.push_back(op(PelOp::End));
    EXPECT_EQ(run(set), kPelTooManyTexts);
}

} // namespace
} // namespace lumlog::test
