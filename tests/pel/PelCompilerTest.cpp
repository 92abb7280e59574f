// CompilePEL: compile-time messages, the syntax report and the generated code.
#include "PelTestSupport.h"

#include <gtest/gtest.h>

namespace lumlog::test {
namespace {

// Returns the text before the first newline, or all of it when there is none, because find then
// gives npos and substr takes the rest. The program tests use it to drop the echoed source line
// and the caret line that follow a syntax message.
std::string FirstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

// Faults before the program text proper give only their text.
TEST(PelCompiler, SectionMessagesAreTextOnly) {
    // Builds a PRODUCES section of 65 entries, N0,u; through N64,u;, each with a distinct name.
    // Only their number can then draw the "Too many names" message. The END and REPEAT after them
    // keep the rest of the text well formed.
    std::string many = "PRODUCES\n";
    for (int i = 0; i < 65; ++i)
        many += "N" + std::to_string(i) + ",u;\n";
    many += "END\nREPEAT\n";
    // Each case pairs a legend, printed with any failure, with a source text and the exact message
    // expected. The messages are compared character for character, doubled blanks and stray quotes
    // included.
    const struct {
        const char* legend;
        std::string src;
        std::string message;
    } cases[] = {
        {"blank text", "  \n ", "File Terminates before \"PRODUCES\"."},
        {"other word", "PRODUCE A,u; END", "Found \"PRODUCE\"  ....expecting \"PRODUCES\"."},
        {"nothing after", "PRODUCES  \n", "Missing names/units after \"PRODUCES\"."},
        {"no END", "PRODUCES A,u; ", "File ends where name or END required."},
        {"empty name", "PRODUCES ,u; END REPEAT", "Zero-length Name."},
        {"long name", "PRODUCES " + std::string(33, 'N') + ",u; END", "Name is too long."},
        {"65 names", many, "Too many names (output columns)."},
        {"no comma", "PRODUCES A,u; B u; END", "Missing \",\" after name 2"},
        {"ends after comma", "PRODUCES A, ", "Missing UNIT declaration after name 1"},
        {"long unit", "PRODUCES A," + std::string(33, 'u') + "; END", "Unit string is too long."},
        {"no semicolon", "PRODUCES A,u END", "Missing \";\" after unit."},
        {"ends after END", "PRODUCES A,u; END \n", "File cannot terminate here."},
        {"nine texts", "PRODUCES END SETERRORS a b c d e f g h i; REPEAT", "Too many error substitutes."},
        {"long text", "PRODUCES END SETERRORS " + std::string(26, 'x') + "; REPEAT",
         "Error substitution has too many chars\"."},
        {"no ; after texts", "PRODUCES END SETERRORS a b", "SETERRORS ends without \";\"."},
        {"count differs", WithProduces(2, "REPEAT OUT(5,2) := 1;"),
         "Number of PRODUCE names does not equal usage of OUT, IOUT."},
    };
    // EXPECT rather than ASSERT lets a failing case report and the later cases still run.
    for (const auto& c : cases) {
        PelProgram p(c.src);
        EXPECT_FALSE(p.ok()) << c.legend;
        EXPECT_EQ(p.message, c.message) << c.legend;
    }
}

// Faults inside the program text: "Syntax error = " + text, then the line and the caret line.
TEST(PelCompiler, ProgramMessages) {
    // Each body is wrapped by WithProduces(0, ...), so the faults come after an empty PRODUCES
    // section. Note the contrasts among the cases: "2 * -Y" is an illegal unary minus, but "2*-Y"
    // is read as the one unknown operator "*-". TEMP1 and TEMP2 clash because their first four
    // characters match.
    const struct {
        const char* legend;
        const char* body;
        const char* message;
    } cases[] = {
        {"DECLARE without ;", "DECLARE A, B REPEAT", "Missing \";\" for DECLARE statement."},
        {"name missing", "DECLARE A, ;", "Variable required"},
        {"comment after a name", "DECLARE A # note\n, B;", "Comment illegal here"},
        {"comment before [", "DECLARE A #x\n[3];", "Comment illegal here"},
        {"bad char", "DECLARE A, $B;", "Illegal char in variable declaration"},
        {"digit first", "DECLARE 1A;", "Variable name may not start with a number"},
        {"function name", "DECLARE SIN;", "Name is function name"},
        {"four characters", "DECLARE TEMP1, TEMP2;", "Name is already used"},
        {"space exhausted", "DECLARE A[4000], B[4000];", "Out of memory"},
        {"too large an array", "DECLARE A[100,100];", "Index usage err"},
        {"no comma", "DECLARE A B;", " llegal char or missing comma"},
        {"no ]", "DECLARE A[3;", "Missing right bracket "},
        {"# in bounds", "DECLARE A[3 #x\n];", "Comment not allowed within index declaration"},
        {"( in bounds", "DECLARE A[(3)];", "Parentheses and brackets not allowed within index declaration"},
        {"four bounds", "DECLARE A[1,2,3,4];", "Too many indexes"},
        {"blank between bounds", "DECLARE A[3 4];", "Index-list error"},
        {"empty bound", "DECLARE A[3,];", "Missing/Illegal number in index"},
        {"bound 0", "DECLARE A[0];", "Index range must be a number from 1 to 32766"},
        {"bound 32767", "DECLARE A[32767];", "Index range must be a number from 1 to 32766"},
        {"named bound", "DECLARE A[N];", "Index range must be a number from 1 to 32766"},
        {"REPEAT twice", "REPEAT REPEAT", "REPEAT cannot appear twice."},
        {"OUT before REPEAT", "OUT(5,2) := 1; REPEAT", "OUT, IOUT cannot appear before REPEAT."},
        {"no ; after statement", "DECLARE X; REPEAT X := 1", "Missing semi-colon for this statement."},
        {"no REPEAT", "DECLARE X; X := 1;", "Missing REPEAT."},
        {"= for :=", "DECLARE X; X = 1; REPEAT", "Missing \":=\" "},
        {"blank inside :=", "DECLARE X; X : = 1; REPEAT", "Missing \":=\" "},
        {"( target", "DECLARE X; (X) := 1; REPEAT", "(assignment statement) not permitted"},
        {"number target", "DECLARE X; 5 := X; REPEAT", "Illegal assignment operand"},
        {"open (", "DECLARE X; X := (1 + 2]; REPEAT", "Matching right parenthesis is missing to right"},
        {"minus after operator", "DECLARE X, Y; X := 2 * -Y; REPEAT", "Illegal unary minus"},
        {"two minus", "DECLARE X, Y; X := - -Y; REPEAT", "Illegal unary minus"},
        {"glued minus", "DECLARE X, Y; X := 2*-Y; REPEAT", "Unknown operator: *-"},
        {"glued minus after ^", "DECLARE X, Y; X := 2^-Y; REPEAT", "Unknown operator: ^-"},
        {"glued minus after <", "DECLARE X, Y; X := 2<-Y; REPEAT", "Unknown operator: <-"},
        {"leading point", "DECLARE X; X := .5; REPEAT", "Invalid variable/function/number syntax."},
        {"OUT in expression", "DECLARE X; X := OUT(5,2); REPEAT", "This function cannot appear here"},
        {"DATA as target", "DECLARE X; DATA(0,1) := X; REPEAT", "This function cannot appear here"},
        {"call without (", "DECLARE X; X := SIN X; REPEAT", "Missing parenthesis after function"},
        {"call without )", "DECLARE X; X := SIN(1]; REPEAT",
         "Matching right function parenthesis is missing"},
        {"argument count", "DECLARE X; X := MAX(1); REPEAT", "Function parameter-list error"},
        {"argument nesting", "DECLARE X; X := MAX(1, 2]); REPEAT", "Function parameter-list nesting error"},
        {"undeclared", "DECLARE X; X := Y1 + 1; REPEAT", "Undeclared variable: Y1"},
        {"18 digits", "DECLARE X; X := 123456789012345678; REPEAT", "Bad number expression"},
        {"array without [", "DECLARE X, A[3]; X := A; REPEAT", "Missing \"[\" for array variable"},
        {"array without ]", "DECLARE X, A[3]; X := A[1); REPEAT", "Matching right-bracket missing to right"},
        {"index count", "DECLARE X, A[3]; X := A[1,2]; REPEAT", "Array index-list error"},
        {"index nesting", "DECLARE X, A[3]; X := A[1)]; REPEAT", "Array index-list nesting error"},
        {"two operands", "DECLARE X; X := 1 2; REPEAT", "Operator required; parenthesis error?"},
        {"exponent without fraction", "DECLARE X; X := 1E3; REPEAT", "Unknown operator: E"},
        {"unknown operator", "DECLARE X; X := 1 ** 2; REPEAT", "Unknown operator: **"},
        {"word operator", "DECLARE X; X := 1 NAND 2; REPEAT", "Unknown operator: NAND"},
    };
    // Only the first line of the message is compared. The echoed line and the caret line are
    // checked separately in SyntaxReportShowsLineAndCaret.
    for (const auto& c : cases) {
        PelProgram p(WithProduces(0, c.body));
        EXPECT_FALSE(p.ok()) << c.legend;
        EXPECT_EQ(FirstLine(p.message), std::string("Syntax error = ") + c.message) << c.legend;
    }
}

TEST(PelCompiler, SyntaxReportShowsLineAndCaret) {
    // The fault is on the third line of the body, and the report echoes only that line.
    PelProgram p(WithProduces(1, "DECLARE Y;\nREPEAT\nOUT(5,2) := 2 * -Y;\n"));
    ASSERT_FALSE(p.ok());
    // The faulty line is echoed after two blanks. The caret line is dashes up to the caret: 17
    // dashes put the caret under the blank just before "-Y".
    EXPECT_EQ(p.message, "Syntax error = Illegal unary minus\n  OUT(5,2) := 2 * -Y;\n-----------------^\n");
    // A CR LF file: the CR is not echoed.
    PelProgram q(WithProduces(0, "DECLARE X;\r\nX := 1 2;\r\nREPEAT\r\n"));
    // Here 8 dashes put the caret under the blank before the second operand "2". The echoed line
    // ends at the semicolon, with the CR dropped.
    EXPECT_EQ(q.message, "Syntax error = Operator required; parenthesis error?\n  X := 1 2;\n--------^\n");
}

TEST(PelCompiler, CallerErrors) {
    // CompilePEL is called directly, with a 100-byte code area and a 100-byte variable area. Every
    // refusal below returns -1 and leaves its text in msg.
    std::vector<uint8_t> code(100), vars(100);
    char msg[200];
    ProducesList produces;
    std::string src = WithProduces(0, "REPEAT");
    auto n = static_cast<int32_t>(src.size());
    // Newline values 1 and 127 are both refused, while '\n' is accepted in the later calls.
    EXPECT_EQ(CompilePEL(src.data(), n, 1, code.data(), 100, vars.data(), 100, msg, 200, produces), -1);
    EXPECT_STREQ(msg, "CompilePEL called with illegal Newline value.");
    EXPECT_EQ(CompilePEL(src.data(), n, 127, code.data(), 100, vars.data(), 100, msg, 200, produces), -1);
    EXPECT_STREQ(msg, "CompilePEL called with illegal Newline value.");
    EXPECT_EQ(CompilePEL(nullptr, n, '\n', code.data(), 100, vars.data(), 100, msg, 200, produces), -1);
    EXPECT_STREQ(msg, "Illegal to call PEL with nil pointer(s)!");
    // A null code area gives a different text than a null source text.
    EXPECT_EQ(CompilePEL(src.data(), n, '\n', nullptr, 100, vars.data(), 100, msg, 200, produces), -1);
    EXPECT_STREQ(msg, "Initialization error!");
    // Code space too small for the statements, or for the SETERRORS texts.
    std::string big = WithProduces(0, "DECLARE X; X := 1+2+3+4+5+6+7+8+9+10+11+12; REPEAT");
    // Twelve additions do not fit into 40 bytes of code space.
    EXPECT_EQ(CompilePEL(big.data(), static_cast<int32_t>(big.size()), '\n', code.data(), 40, vars.data(),
                         100, msg, 200, produces),
              -1);
    EXPECT_STREQ(msg, "Token Overflow");
    std::string texts = "PRODUCES END SETERRORS aaaaaaaaaaaa bbbbbbbbbbbb cccccccccccc; REPEAT";
    // Three 12-character SETERRORS texts do not fit into 20 bytes of code space.
    EXPECT_EQ(CompilePEL(texts.data(), static_cast<int32_t>(texts.size()), '\n', code.data(), 20, vars.data(),
                         100, msg, 200, produces),
              -1);
    EXPECT_STREQ(msg, "insufficient code space for SETERRORS!");
    // A short message buffer gets a cut, terminated text.
    char small[8];
    // The 8-byte buffer takes the first 7 characters of the Newline message plus a terminating
    // zero, so it holds "Compile".
    EXPECT_EQ(CompilePEL(src.data(), n, 1, code.data(), 100, vars.data(), 100, small, 8, produces), -1);
    EXPECT_STREQ(small, "Compile");
}

TEST(PelCompiler, ProducesListAndLayout) {
    // Underscores read as blanks in names and units (Total_W becomes "Total W", W_m-2 becomes "W
    // m-2"). Blanks around a name or unit are dropped, and an empty unit after the comma ("X,;")
    // is allowed. The three entries match the three output statements OUT, IOUT and OUT.
    PelProgram p("PRODUCES Total_W,W/m2; Diffuse , W_m-2 ;X,; END\n"
                 "REPEAT OUT(5,2) := DATA(0,1); IOUT(3) := 1; OUT(1,0) := 2;");
    ASSERT_TRUE(p.ok()) << p.message;
    ASSERT_EQ(p.produces.size(), 3u);
    EXPECT_EQ(p.produces[0].Name, "Total W");
    EXPECT_EQ(p.produces[0].Unit, "W/m2");
    EXPECT_EQ(p.produces[1].Name, "Diffuse");
    EXPECT_EQ(p.produces[1].Unit, "W m-2");
    EXPECT_EQ(p.produces[2].Unit, "");
    // The smallest program: one output of one reading, no DECLARE.
    EXPECT_TRUE(PelProgram(WithProduces(1, "REPEAT OUT(5,2) := DATA(0,1);")).ok());
}

TEST(PelCompiler, LexicalRules) {
    // Each body is compiled after an empty PRODUCES section, and ok says whether compiling must
    // succeed. The cases show several rules. A unary minus is allowed only first in an expression
    // or after "(". Keywords and functions are read in any case. SINE and RESULT are taken as
    // names, not as SIN or REPEAT. A word operator glued to a number, as in 1.5EOR, is still read.
    // An exponent needs a fraction before it.
    const struct {
        const char* legend;
        const char* body;
        bool ok;
    } cases[] = {
        {"unary minus first", "DECLARE X, Y; X := -Y; REPEAT", true},
        {"minus inside parentheses", "DECLARE X, Y; X := 2 * (-Y); REPEAT", true},
        {"fraction", "DECLARE X; X := 0.5; REPEAT", true},
        {"exponent", "DECLARE X; X := 1.5E-3 + 2.0e4; REPEAT", true},
        {"lower case", "declare x; x := sin(x) + Sin(X); repeat", true},
        {"SINE is a name", "DECLARE SINE; SINE := 1; REPEAT", true},
        {"RESULT is no REPEAT", "DECLARE RESULT; RESULT := 1; REPEAT", true},
        {"comment after comma", "DECLARE A, # first\n B;\nREPEAT # rows\n", true},
        {"; inside brackets", "DECLARE X; X := MAX(1, (2));\nREPEAT", true},
        {"comment with ;", "DECLARE X; X := 1 # set; it\n + 2; REPEAT", true},
        {"two-dimensional", "DECLARE A[2,3]; A[2,3] := 1; REPEAT", true},
        {"REPEAT with ;", "DECLARE X; X := 1; REPEAT; X := 2;", true},
        {"operators",
         "DECLARE X; X := 1 AND 2 OR 3 EOR 4 = 5 <> 6 > 7 < 8 <= 9 >= 1 MOD 2 FMOD 3 ^ 2; REPEAT", true},
        {"glued word operator", "DECLARE X; X := 1.5EOR 2; REPEAT", true},
        {"17 digits", "DECLARE X; X := 12345678901234567.12345678901234567; REPEAT", true},
        {"number overflow", "DECLARE X; X := 1.0E999; REPEAT", false},
    };
    for (const auto& c : cases) {
        PelProgram p(WithProduces(0, c.body));
        // The compiler message is printed with a mismatch, to show why a case was refused.
        EXPECT_EQ(p.ok(), c.ok) << c.legend << ": " << p.message;
    }
}

TEST(PelCompiler, CodeListing) {
    // The listing is postfix: operands first, then the operator. "-2 ^ 2" compiles to PUSH 2 NEG
    // PUSH 2 POW, so the minus applies before the power, and X gets (-2)^2 + 3*4 - 1 = 4 + 12 - 1
    // = 15. An array store computes the value, then pushes the index before STORE A. DATA's two
    // arguments are pushed in order before DATA. OUT's two arguments follow the value. The
    // SETERRORS line is listed with single blanks.
    PelProgram p(WithProduces(1, "SETERRORS  div   ln ;\nDECLARE X, A[2];\n"
                                 "X := -2 ^ 2 + 3 * 4 - 1;\nA[1] := MAX(X, 1);\nREPEAT\n"
                                 "OUT(5,2) := A[1] / DATA(0, 1);\n"));
    ASSERT_TRUE(p.ok()) << p.message;
    EXPECT_EQ(p.Listing(),
              "SETERRORS div ln;\n"
              "LINE\nLINE\nLINE\nLINE\nLINE\n" // the PRODUCES, SETERRORS and DECLARE lines
              "PUSH 2\nNEG\nPUSH 2\nPOW\nPUSH 3\nPUSH 4\nMUL\nADD\nPUSH 1\nSUB\nSTORE X\nLINE\n"
              "LOAD X\nPUSH 1\nMAX\nPUSH 1\nSTORE A\nLINE\n"
              "-- REPEAT --\n"
              "LINE\n" // the newline after REPEAT
              "PUSH 1\nLOAD A\nPUSH 0\nPUSH 1\nDATA\nDIV\nPUSH 5\nPUSH 2\nOUT\nLINE\n"
              "END\n");
    // Left associativity and precedence levels.
    PelProgram q(WithProduces(0, "DECLARE X; X := 1 - 2 - 3 AND 4 ^ 5 ^ 6; REPEAT"));
    // "1 - 2 - 3" lists as (1-2)-3, and "4 ^ 5 ^ 6" as (4^5)^6, so both operators group from the
    // left. AND is applied last, so it binds more loosely than both.
    ASSERT_TRUE(q.ok());
    EXPECT_EQ(q.Listing(),
              "LINE\nLINE\nPUSH 1\nPUSH 2\nSUB\nPUSH 3\nSUB\nPUSH 4\nPUSH 5\nPOW\nPUSH 6\nPOW\nAND\nSTORE X\n"
              "-- REPEAT --\nEND\n");
}

TEST(PelCompiler, EvaluationStackIsCheckedWhenCompiling) {
    // nested(n) builds n ones as 1+(1+(...)). Each level pushes its 1 before the inner sum is
    // computed. nested(2) is "1+(1)" and peaks at two values, so nested(n) peaks at n. The test
    // therefore expects 20 to pass and 21 to exceed the limit.
    auto nested = [](int n) {
        std::string e = "1";
        for (int i = 1; i < n; ++i)
            e = "1+(" + e + ")";
        return WithProduces(0, "DECLARE X; X := " + e + "; REPEAT");
    };
    EXPECT_TRUE(PelProgram(nested(20)).ok());
    PelProgram p(nested(21));
    EXPECT_EQ(FirstLine(p.message),
              "Syntax error = Expression too complex: more than 20 values on the evaluation stack");
    // Deep parentheses that need no stack are bounded too (the compiler recurses on them).
    std::string deep = std::string(200, '(') + "1" + std::string(200, ')');
    PelProgram q(WithProduces(0, "DECLARE X; X := " + deep + "; REPEAT"));
    EXPECT_EQ(FirstLine(q.message), "Syntax error = Expression nested too deeply");
}

TEST(PelCompiler, FourCharacterNamesAndArrays) {
    // TEMP2 and TEMP9 are never declared, yet they compile and share TEMP1's storage, because
    // names are told apart by their first four characters. The first column therefore shows the 7
    // stored through TEMP2. The second column shows 5, the value of A[2,3], so A[0,0] adds nothing
    // to it.
    PelProgram p(WithProduces(2, "DECLARE TEMP1, A[2,3]; TEMP2 := 7; A[2,3] := 5; REPEAT OUT(1,0) := TEMP9;"
                                 " OUT(1,0) := A[2,3] + A[0,0];"));
    ASSERT_TRUE(p.ok()) << p.message;
    EXPECT_EQ(p.FirstRow(), " 7, 5");
}

} // namespace
} // namespace lumlog::test
