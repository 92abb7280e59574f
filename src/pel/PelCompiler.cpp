// CompilePEL: PRODUCES and SETERRORS sections, declarations and statements to postfix code.
//
// The compiler works on ranges of the source: a statement is found by its ";" and compiled by
// recursive descent over its range. Every fault raises a Fault carrying the text and the source
// offset where compilation stopped; CompilePEL catches it and writes the message.
#include "pel/Pel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace lumlog {

namespace {

// Thrown by Fail and FailText anywhere in the compiler and caught only in CompilePEL, which turns
// it into the message; pos decides whether the offending source line and a caret are added.
struct Fault {
    std::string text;
    int32_t pos; // source offset where compilation stopped; -1: report the text only
};

// Expression functions are accepted only inside operands, and Target functions only left of ":=",
// so both "X := OUT(1,2)" and "SIN(X) := 1" fail with "This function cannot appear here".
enum class Place { Expression, Target };

// args is the number of comma-separated arguments a call must have; for a Target function the
// assigned value is one more pop, so OUT takes three stack values and pushes none.
struct FunctionDef {
    const char* name;
    PelOp op;
    int args;
    Place place;
};

// Looked up by exact match on the uppercased identifier, so function names are case-insensitive in
// source; a DECLARE of any of these names is refused.
const FunctionDef kFunctions[] = {
    {"NOT", PelOp::Not, 1, Place::Expression},   {"LN", PelOp::Ln, 1, Place::Expression},
    {"EXP", PelOp::Exp, 1, Place::Expression},   {"LOG", PelOp::Log, 1, Place::Expression},
    {"SIN", PelOp::Sin, 1, Place::Expression},   {"COS", PelOp::Cos, 1, Place::Expression},
    {"TAN", PelOp::Tan, 1, Place::Expression},   {"ASIN", PelOp::Asin, 1, Place::Expression},
    {"ACOS", PelOp::Acos, 1, Place::Expression}, {"ATAN", PelOp::Atan, 1, Place::Expression},
    {"ABS", PelOp::Abs, 1, Place::Expression},   {"RND", PelOp::Rnd, 1, Place::Expression},
    {"TRUN", PelOp::Trun, 1, Place::Expression}, {"SIGN", PelOp::Sign, 1, Place::Expression},
    {"MAX", PelOp::Max, 2, Place::Expression},   {"MIN", PelOp::Min, 2, Place::Expression},
    {"CIRC", PelOp::Circ, 2, Place::Expression}, {"POLE", PelOp::Pole, 2, Place::Expression},
    {"MAG", PelOp::Mag, 2, Place::Expression},   {"HEAL", PelOp::Heal, 2, Place::Expression},
    {"DATA", PelOp::Data, 2, Place::Expression}, {"IOUT", PelOp::Iout, 1, Place::Target},
    {"OUT", PelOp::Out, 2, Place::Target},
};

// A higher precedence binds tighter; CompileExpression compares these numbers to decide when
// pending operators are emitted.
struct OperatorDef {
    const char* text;
    PelOp op;
    int precedence; // 1 lowest
};

// An operator is found only when the whole run of symbol characters or letters read in
// CompileExpression equals one of these texts.
const OperatorDef kOperators[] = {
    {"AND", PelOp::And, 1}, {"OR", PelOp::Or, 1},   {"EOR", PelOp::Eor, 1},   {"=", PelOp::Eq, 2},
    {"<>", PelOp::Ne, 2},   {">", PelOp::Gt, 2},    {"<", PelOp::Lt, 2},      {"<=", PelOp::Le, 2},
    {">=", PelOp::Ge, 2},   {"+", PelOp::Add, 3},   {"-", PelOp::Sub, 3},     {"*", PelOp::Mul, 4},
    {"/", PelOp::Div, 4},   {"MOD", PelOp::Mod, 4}, {"FMOD", PelOp::FMod, 4}, {"^", PelOp::Pow, 5},
};

// Each bracket, call argument or index list adds one level; CompileExpression fails once nesting
// exceeds this, which bounds the recursion depth.
constexpr int kMaxNesting = 64;    // parentheses, calls and indexes inside one another
// A longer name is cut here and its remaining characters stay unread, so they are parsed as
// whatever follows the name.
constexpr int kMaxIdentifier = 79; // characters read into one identifier
// Checked separately for the whole and the fractional part; exponent digits are not counted.
constexpr int kMaxDigits = 17;     // digits before and after the point of a number
// Largest bound in a DECLARE; keeps each bound within the int16 stored in the entry.
constexpr int kMaxBound = 32766;
constexpr int kMaxSetErrorsTexts = 8;

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
// strchr also matches the string's terminating zero, so byte 0 must be excluded explicitly.
bool IsSymbolOp(uint8_t c) { return std::strchr("*+-/<=>^", c) != nullptr && c != 0; }
bool IsLetterOpStart(uint8_t c) { return c != 0 && std::strchr("ADEFMNOR", c) != nullptr; }
// ASCII only; every byte outside a..z is returned unchanged.
uint8_t Upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

// b must already be uppercase, since only a is folded; "Produces" equals "PRODUCES".
bool EqualsNoCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (Upper(static_cast<uint8_t>(a[i])) != static_cast<uint8_t>(b[i]))
            return false;
    return true;
}

const FunctionDef* FindFunction(const std::string& upperName) {
    for (const auto& f : kFunctions)
        if (upperName == f.name)
            return &f;
    return nullptr;
}

const OperatorDef* FindOperator(const std::string& run) {
    for (const auto& o : kOperators)
        if (run == o.text)
            return &o;
    return nullptr;
}

// Single-use compiler: Run is called once, and the emission state (codeLen_, depth_, marked_) and
// the variable table only grow during it.
class Compiler {
  public:
    // varSize is capped at 65535 because entry offsets and data offsets are stored as 16-bit
    // values; variable data is taken downward from dataTop_ while table entries grow upward from
    // 0.
    Compiler(const char* src, int32_t len, uint8_t nl, uint8_t* code, int32_t codeSize, uint8_t* vars,
             int32_t varSize, ProducesList& produces)
        : s_(reinterpret_cast<const uint8_t*>(src)), len_(len), nl_(nl), code_(code), codeSize_(codeSize),
          vars_(vars), varSize_(std::min<int32_t>(varSize, 65535)), dataTop_(varSize_), produces_(produces) {}

    // Returns the code offset recorded at REPEAT.
    int32_t Run();

  private:
    // ---- faults ----
    [[noreturn]] void Fail(std::string text, int32_t pos) { throw Fault{std::move(text), pos}; }
    // Position -1 makes CompilePEL report the text alone, without a source line.
    [[noreturn]] void FailText(std::string text) { throw Fault{std::move(text), -1}; }

    // ---- code emission with stack-depth accounting ----
    void Byte(uint8_t b) {
        // Every byte goes through here, so running out of code space at any point raises the same
        // fault.
        if (codeLen_ >= codeSize_)
            FailText("Token Overflow");
        code_[codeLen_++] = b;
    }
    // depth_ mirrors the evaluation stack at run time: each op's pops and pushes are applied here,
    // so the kPelStackSize limit is checked while compiling rather than while executing.
    void Emit(PelOp op, int pops, int pushes, int32_t pos) {
        Byte(static_cast<uint8_t>(op));
        depth_ += pushes - pops;
        if (depth_ > kPelStackSize)
            Fail("Expression too complex: more than 20 values on the evaluation stack", pos);
    }
    // The opcode is followed by the 8 bytes of the double in host byte order, 9 bytes in all.
    void EmitConst(double v, int32_t pos) {
        Emit(PelOp::PushConst, 0, 1, pos);
        uint8_t b[8];
        std::memcpy(b, &v, 8);
        for (uint8_t x : b)
            Byte(x);
    }
    // The entry offset follows as two bytes, low byte first; it fits because varSize_ is at most
    // 65535.
    void EmitVar(PelOp op, int32_t entry, int pops, int pushes, int32_t pos) {
        Emit(op, pops, pushes, pos);
        Byte(static_cast<uint8_t>(entry & 0xFF));
        Byte(static_cast<uint8_t>(entry >> 8));
    }
    // Emits one LineMark per newline byte between marked_ and p; marked_ only moves forward, so no
    // newline is marked twice, and the marks for a statement's lines follow that statement's code.
    void MarkLinesUpTo(int32_t p) {
        for (; marked_ < p && marked_ < len_; ++marked_)
            if (s_[marked_] == nl_)
                Byte(static_cast<uint8_t>(PelOp::LineMark));
    }

    // ---- scanning helpers ----
    bool Blank(uint8_t c) const { return (c >= 1 && c <= 32) || c == nl_; }
    int32_t SkipBlanks(int32_t p, int32_t e) const {
        while (p < e && Blank(s_[p]))
            ++p;
        return p;
    }
    int32_t SkipComment(int32_t p, int32_t e) const {
        while (p < e && s_[p] != nl_)
            ++p;
        return p;
    }
    // Alternates blank runs and "#" comments, which run to the newline byte, until neither is at p
    // or e is reached.
    int32_t Skip(int32_t p, int32_t e) const {
        for (;;) {
            p = SkipBlanks(p, e);
            if (p < e && s_[p] == '#')
                p = SkipComment(p, e);
            else
                return p;
        }
    }
    // Index of the bracket that closes the one at p (same kind only), or -1.
    int32_t FindClose(int32_t p, int32_t e, uint8_t open, uint8_t close) const {
        // s_[p] must be the opening bracket, which lifts depth to 1; e.g. for "(A*(B))" the result
        // is its last character. Brackets inside comments are not counted.
        int depth = 0;
        for (int32_t i = p; i < e; ++i) {
            uint8_t c = s_[i];
            if (c == '#') {
                i = SkipComment(i, e);
                if (i >= e)
                    break;
                continue;
            }
            if (c == open)
                ++depth;
            else if (c == close && --depth == 0)
                return i;
        }
        return -1;
    }
    // ";" that ends the statement or declaration starting at p (outside brackets), or -1.
    int32_t FindTerminator(int32_t p, bool nestingCounts) const {
        // With nestingCounts false the first ";" wins even inside brackets, as DECLARE needs; with
        // true a ";" inside () or [] is passed over, and stray closers never push depth below
        // zero. The scan always runs to the end of the source.
        int depth = 0;
        for (int32_t i = p; i < len_; ++i) {
            uint8_t c = s_[i];
            if (c == '#') {
                i = SkipComment(i, len_);
                if (i >= len_)
                    break;
                continue;
            }
            if (!nestingCounts) {
                if (c == ';')
                    return i;
                continue;
            }
            if (c == '(' || c == '[')
                ++depth;
            else if ((c == ')' || c == ']') && depth > 0)
                --depth;
            else if (c == ';' && depth == 0)
                return i;
        }
        return -1;
    }
    // Splits (b, e) at commas outside brackets into pieces; false when the brackets inside do
    // not balance.
    bool SplitList(int32_t b, int32_t e, std::vector<std::pair<int32_t, int32_t>>& parts) const {
        // e.g. "A, MAX(B,C)" splits into "A" and " MAX(B,C)"; an empty range still yields one
        // empty piece, which CompileExpression then rejects.
        parts.clear();
        int paren = 0, bracket = 0;
        int32_t start = b;
        for (int32_t i = b; i < e; ++i) {
            uint8_t c = s_[i];
            if (c == '#') {
                i = SkipComment(i, e);
                continue;
            }
            if (c == '(')
                ++paren;
            else if (c == ')') {
                if (--paren < 0)
                    return false;
            } else if (c == '[')
                ++bracket;
            else if (c == ']') {
                if (--bracket < 0)
                    return false;
            } else if (c == ',' && paren == 0 && bracket == 0) {
                parts.emplace_back(start, i);
                start = i + 1;
            }
        }
        if (paren != 0 || bracket != 0)
            return false;
        parts.emplace_back(start, e);
        return true;
    }
    int32_t ReadIdentifier(int32_t p, int32_t e, std::string& name) const {
        name.clear();
        // Names are stored uppercased, so every later lookup needs only an exact comparison.
        while (p < e && (IsLetter(s_[p]) || IsDigit(s_[p])) && name.size() < kMaxIdentifier)
            name += static_cast<char>(Upper(s_[p++]));
        return p;
    }
    // Keyword recognised by its letters alone; the one character after it is skipped.
    bool Keyword(int32_t& p, const char* word) const {
        int32_t n = static_cast<int32_t>(std::strlen(word));
        if (p + n > len_)
            return false;
        for (int32_t i = 0; i < n; ++i)
            if (Upper(s_[p + i]) != static_cast<uint8_t>(word[i]))
                return false;
        // Skips the letters plus one following character, never past len_; because that character
        // is not examined, any text starting with these letters is taken as the keyword.
        p = std::min(p + n + 1, len_);
        return true;
    }

    // ---- variables ----
    int32_t FindVariable(const std::string& name) const {
        // Only the first four characters identify a variable, zero-padded, so "RATE1" and "RATE2"
        // give the same key and the second is refused as already used.
        char key[4] = {0, 0, 0, 0};
        for (size_t i = 0; i < 4 && i < name.size(); ++i)
            key[i] = name[i];
        for (int32_t o = 0; o < tableEnd_; o += kPelEntrySize)
            if (std::memcmp(vars_ + o, key, 4) == 0)
                return o;
        return -1;
    }
    // Counts the positive int16 bounds stored at bytes 4..9 of the entry; a scalar has all three
    // zero.
    int Dimensions(int32_t entry) const {
        int n = 0;
        for (int i = 0; i < 3; ++i) {
            int16_t b;
            std::memcpy(&b, vars_ + entry + 4 + 2 * i, 2);
            if (b > 0)
                ++n;
        }
        return n;
    }
    void CreateVariable(const std::string& name, const int bounds[3], int count, int32_t pos);

    // ---- sections ----
    void ReadProduces();
    int32_t ReadSetErrors(int32_t p);
    int32_t ReadDeclare(int32_t p);
    void CompileStatement(int32_t b, int32_t e);
    void CompileExpression(int32_t b, int32_t e, int nesting);
    int32_t CompileOperand(int32_t p, int32_t e, int nesting);
    void CompileIndexes(int32_t entry, int32_t b, int32_t e, int nesting, int32_t pos);
    void CompileArguments(const FunctionDef& f, int32_t open, int32_t close, int nesting);

    const uint8_t* s_;
    int32_t len_;
    uint8_t nl_;
    uint8_t* code_;
    int32_t codeSize_;
    int32_t codeLen_ = 0;
    uint8_t* vars_;
    int32_t varSize_;
    // Byte end of the entry table; entries lie kPelEntrySize apart from offset 0.
    int32_t tableEnd_ = 0;
    // Lowest byte of variable data handed out so far; starts at varSize_ and moves down.
    int32_t dataTop_;
    ProducesList& produces_;
    // Simulated evaluation-stack depth, reset to 0 for each statement.
    int depth_ = 0;
    // Source offset up to which newlines have been turned into LineMark bytes.
    int32_t marked_ = 0;
    int32_t pos_ = 0; // reading position of the sections
    // Number of OUT and IOUT statements compiled; Run compares it with the PRODUCES count.
    int outputs_ = 0;
    std::string setErrors_;
    bool hasSetErrors_ = false;
};

// PRODUCES name , unit ; ... END  (tokens separated by bytes 0..32; names and units also end at
// "," and ";").
void Compiler::ReadProduces() {
    // This section has its own scanning: any byte up to 32 is a blank and "#" comments are not
    // skipped, so a comment here is read as a name.
    auto ws = [&](int32_t p) {
        while (p < len_ && s_[p] <= 32)
            ++p;
        return p;
    };
    // With stopAtPunct false the token runs to the next blank, so "PRODUCES," is read whole and
    // rejected.
    auto token = [&](int32_t& p, bool stopAtPunct) {
        std::string t;
        while (p < len_ && s_[p] > 32 && !(stopAtPunct && (s_[p] == ',' || s_[p] == ';')))
            t += static_cast<char>(s_[p++]);
        return t;
    };
    int32_t p = ws(0);
    if (p >= len_)
        FailText("File Terminates before \"PRODUCES\".");
    std::string t = token(p, false);
    if (!EqualsNoCase(t, "PRODUCES"))
        FailText("Found \"" + t + "\"  ....expecting \"PRODUCES\".");
    p = ws(p);
    if (p >= len_)
        FailText("Missing names/units after \"PRODUCES\".");
    for (;;) {
        p = ws(p);
        if (p >= len_)
            FailText("File ends where name or END required.");
        std::string name = token(p, true);
        // END in any case ends the list, so no output name can be spelled END.
        if (EqualsNoCase(name, "END"))
            break;
        if (name.empty())
            FailText("Zero-length Name.");
        if (name.size() > kPelNameMax)
            FailText("Name is too long.");
        if (produces_.size() >= kPelMaxOutputs)
            FailText("Too many names (output columns).");
        // 1-based number of the name being read, used only in messages.
        std::string n = std::to_string(produces_.size() + 1);
        p = ws(p);
        if (p >= len_ || s_[p] != ',')
            FailText("Missing \",\" after name " + n);
        p = ws(p + 1);
        if (p >= len_)
            FailText("Missing UNIT declaration after name " + n);
        std::string unit = token(p, true);
        if (unit.size() > kPelNameMax)
            FailText("Unit string is too long.");
        p = ws(p);
        if (p >= len_ || s_[p] != ';')
            FailText("Missing \";\" after unit.");
        ++p;
        // Underscores stand for blanks in names and units, e.g. "Max_Temp" is stored as "Max
        // Temp".
        std::replace(name.begin(), name.end(), '_', ' ');
        std::replace(unit.begin(), unit.end(), '_', ' ');
        produces_.push_back({name, unit});
    }
    // Something must follow END, since statements and REPEAT are still required.
    p = ws(p);
    if (p >= len_)
        FailText("File cannot terminate here.");
    // pos_ is where Run continues: the first non-blank after END.
    pos_ = p;
}

// SETERRORS text ... ;  Up to eight texts of at most 25 characters; kept for the SETERRORS
// instruction with blank runs reduced to one blank.
int32_t Compiler::ReadSetErrors(int32_t p) {
    int count = 0;
    std::string texts;
    for (;;) {
        while (p < len_ && s_[p] <= 32)
            ++p;
        if (p >= len_)
            FailText("SETERRORS ends without \";\".");
        if (s_[p] == ';') {
            ++p;
            break;
        }
        int32_t b = p;
        // A text ends at a blank or ";", so "NaN;" ends the whole section right after that text.
        while (p < len_ && s_[p] > 32 && s_[p] != ';')
            ++p;
        if (++count > kMaxSetErrorsTexts)
            FailText("Too many error substitutes.");
        if (p - b > kPelTextMax)
            FailText("Error substitution has too many chars\".");
        // Texts are joined by one blank and closed by ";"; e.g. "SETERRORS  NaN   bad ;" emits
        // SetErrors followed by the bytes "NaN bad;".
        if (!texts.empty())
            texts += ' ';
        texts.append(reinterpret_cast<const char*>(s_ + b), static_cast<size_t>(p - b));
    }
    texts += ';';
    // Space is checked before writing, so the instruction is written whole or not at all.
    if (codeLen_ + 1 + static_cast<int32_t>(texts.size()) > codeSize_)
        FailText("insufficient code space for SETERRORS!");
    Byte(static_cast<uint8_t>(PelOp::SetErrors));
    for (char c : texts)
        Byte(static_cast<uint8_t>(c));
    return p;
}

void Compiler::CreateVariable(const std::string& name, const int bounds[3], int count, int32_t pos) {
    // Bounds are inclusive upper indexes counted from 0, so each dimension holds bound+1 elements
    // of 8 bytes; [10,5] gives 11*6 = 66 elements, 528 bytes, and a scalar gives one element.
    int64_t elements = 1;
    for (int i = 0; i < count; ++i)
        elements *= bounds[i] + 1;
    // Three bounds of at most 32766 give under 32767^3 elements, so the int64 product cannot
    // overflow.
    if (elements * 8 > 65535)
        Fail("Index usage err", pos);
    int32_t bytes = static_cast<int32_t>(elements * 8);
    // Table and data grow toward each other; e.g. with 1000 bytes and an empty table, the [10,5]
    // array moves dataTop_ from 1000 to 472.
    if (tableEnd_ + kPelEntrySize > dataTop_ - bytes)
        Fail("Out of memory", pos);
    dataTop_ -= bytes;
    uint8_t* e = vars_ + tableEnd_;
    // Entry layout: name in bytes 0..3, three int16 bounds at 4..9, uint16 data offset at 12..13,
    // all other bytes zero.
    std::memset(e, 0, kPelEntrySize);
    for (size_t i = 0; i < 4 && i < name.size(); ++i)
        e[i] = static_cast<uint8_t>(name[i]);
    for (int i = 0; i < 3; ++i) {
        int16_t b = static_cast<int16_t>(i < count ? bounds[i] : 0);
        std::memcpy(e + 4 + 2 * i, &b, 2);
    }
    // dataTop_ never exceeds 65535, so the 16-bit offset holds it.
    uint16_t off = static_cast<uint16_t>(dataTop_);
    std::memcpy(e + 12, &off, 2);
    tableEnd_ += kPelEntrySize;
}

// DECLARE name [ bound , ... ] , ... ;   p is just after the keyword's skipped character.
int32_t Compiler::ReadDeclare(int32_t p) {
    // The first ";" ends the whole declaration even inside brackets; the returned position is just
    // after it.
    int32_t semi = FindTerminator(p, false);
    if (semi < 0)
        Fail("Missing \";\" for DECLARE statement.", p);
    for (;;) {
        // Comments are allowed before each name but are refused after a name and inside its
        // brackets.
        p = Skip(p, semi);
        if (p >= semi)
            Fail("Variable required", p);
        uint8_t c = s_[p];
        if (IsDigit(c))
            Fail("Variable name may not start with a number", p);
        if (!IsLetter(c))
            Fail("Illegal char in variable declaration", p);
        int32_t namePos = p;
        std::string name;
        p = ReadIdentifier(p, semi, name);
        if (FindFunction(name))
            Fail("Name is function name", namePos);
        // Compared by the four-character key, see FindVariable.
        if (FindVariable(name) >= 0)
            Fail("Name is already used", namePos);
        p = SkipBlanks(p, semi);
        if (p < semi && s_[p] == '#')
            Fail("Comment illegal here", p);
        int bounds[3] = {0, 0, 0};
        int count = 0;
        if (p < semi && s_[p] == '[') {
            int32_t close = -1;
            // The bound list is scanned for its "]" first, so nested brackets and comments fail
            // before any bound is read.
            for (int32_t i = p + 1; i < semi; ++i) {
                uint8_t d = s_[i];
                if (d == ']') {
                    close = i;
                    break;
                }
                if (d == '#')
                    Fail("Comment not allowed within index declaration", i);
                if (d == '(' || d == ')' || d == '[')
                    Fail("Parentheses and brackets not allowed within index declaration", i);
            }
            if (close < 0)
                Fail("Missing right bracket ", p);
            int32_t q = p + 1;
            for (;;) {
                q = SkipBlanks(q, close);
                // Checked before reading a bound, so a fourth bound fails while three are
                // accepted.
                if (count == 3)
                    Fail("Too many indexes", q);
                int32_t b = q;
                // Letters are taken here only to be rejected below with the range message, e.g.
                // "[N]".
                while (q < close && (IsLetter(s_[q]) || IsDigit(s_[q])))
                    ++q;
                if (q == b)
                    Fail("Missing/Illegal number in index", b);
                bool digits = true;
                for (int32_t i = b; i < q; ++i)
                    digits = digits && IsDigit(s_[i]);
                long v = 0;
                // The loop stops once v passes kMaxBound, so a long digit string cannot overflow:
                // "999999" stops at 99999 and is rejected as out of range.
                if (digits)
                    for (int32_t i = b; i < q && v <= kMaxBound; ++i)
                        v = v * 10 + (s_[i] - '0');
                if (!digits || v < 1 || v > kMaxBound)
                    Fail("Index range must be a number from 1 to 32766", b);
                bounds[count++] = static_cast<int>(v);
                q = SkipBlanks(q, close);
                if (q >= close)
                    break;
                if (s_[q] != ',')
                    Fail("Index-list error", q);
                ++q;
            }
            p = close + 1;
        }
        CreateVariable(name, bounds, count, namePos);
        p = SkipBlanks(p, semi);
        if (p < semi && s_[p] == '#')
            Fail("Comment illegal here", p);
        // Only blanks remain before the ";", so the declaration is complete.
        if (p >= semi)
            return semi + 1;
        if (s_[p] != ',')
            Fail(" llegal char or missing comma", p);
        ++p;
    }
}

void Compiler::CompileArguments(const FunctionDef& f, int32_t open, int32_t close, int nesting) {
    // Arguments are compiled left to right, so the first one lies deepest on the stack when the
    // function's op runs; each is one nesting level deeper.
    std::vector<std::pair<int32_t, int32_t>> parts;
    if (!SplitList(open + 1, close, parts))
        Fail("Function parameter-list nesting error", open);
    if (static_cast<int>(parts.size()) != f.args)
        Fail("Function parameter-list error", open);
    for (auto& [b, e] : parts)
        CompileExpression(b, e, nesting + 1);
}

void Compiler::CompileIndexes(int32_t entry, int32_t open, int32_t close, int nesting, int32_t pos) {
    std::vector<std::pair<int32_t, int32_t>> parts;
    if (!SplitList(open + 1, close, parts))
        Fail("Array index-list nesting error", open);
    // The index count must equal the declared dimensions; a variable declared [3,4] needs exactly
    // two indexes.
    if (static_cast<int>(parts.size()) != Dimensions(entry))
        Fail("Array index-list error", pos);
    for (auto& [b, e] : parts)
        CompileExpression(b, e, nesting + 1);
}

// One operand at p (blanks and comments already skipped); returns the position after it.
int32_t Compiler::CompileOperand(int32_t p, int32_t e, int nesting) {
    // Callers have already skipped blanks and checked that p < e.
    uint8_t c = s_[p];
    if (c == '(') {
        int32_t close = FindClose(p, e, '(', ')');
        if (close < 0)
            Fail("Matching right parenthesis is missing to right", p);
        CompileExpression(p + 1, close, nesting + 1);
        return close + 1;
    }
    if (IsDigit(c)) {
        int32_t b = p;
        int whole = 0, frac = 0;
        while (p < e && IsDigit(s_[p]))
            ++p, ++whole;
        // A fraction is read only when a digit follows the point, and an exponent only after a
        // fraction: "2.5E-3" is one number, while "1E5" ends at "1" and "E5" then fails as an
        // unknown operator.
        if (p + 1 < e && s_[p] == '.' && IsDigit(s_[p + 1])) {
            ++p;
            while (p < e && IsDigit(s_[p]))
                ++p, ++frac;
            if (p < e && (s_[p] == 'E' || s_[p] == 'e')) {
                int32_t q = p + 1;
                if (q < e && s_[q] == '-')
                    ++q;
                if (q < e && IsDigit(s_[q])) {
                    while (q < e && IsDigit(s_[q]))
                        ++q;
                    p = q;
                }
            }
        }
        if (whole > kMaxDigits || frac > kMaxDigits)
            Fail("Bad number expression", b);
        double v = 0;
        // from_chars is locale-independent; it must consume exactly the scanned text and yield a
        // finite value.
        auto r =
            std::from_chars(reinterpret_cast<const char*>(s_ + b), reinterpret_cast<const char*>(s_ + p), v);
        if (r.ec != std::errc() || r.ptr != reinterpret_cast<const char*>(s_ + p) || !std::isfinite(v))
            Fail("Bad number expression", b);
        EmitConst(v, b);
        return p;
    }
    if (!IsLetter(c))
        Fail("Invalid variable/function/number syntax.", p);
    int32_t namePos = p;
    std::string name;
    p = ReadIdentifier(p, e, name);
    // A function name must be followed, after optional blanks and comments, by its parenthesised
    // arguments; its op pops the arguments and pushes one result.
    if (const FunctionDef* f = FindFunction(name)) {
        if (f->place != Place::Expression)
            Fail("This function cannot appear here", namePos);
        p = Skip(p, e);
        if (p >= e || s_[p] != '(')
            Fail("Missing parenthesis after function", namePos);
        int32_t close = FindClose(p, e, '(', ')');
        if (close < 0)
            Fail("Matching right function parenthesis is missing", p);
        CompileArguments(*f, p, close, nesting);
        Emit(f->op, f->args, 1, namePos);
        return close + 1;
    }
    // A scalar loads with no pops; an array must be followed by "[...]" and its load pops one
    // value per index.
    int32_t entry = FindVariable(name);
    if (entry < 0)
        Fail("Undeclared variable: " + name, namePos);
    int dims = Dimensions(entry);
    if (dims == 0) {
        EmitVar(PelOp::LoadVar, entry, 0, 1, namePos);
        return p;
    }
    p = Skip(p, e);
    if (p >= e || s_[p] != '[')
        Fail("Missing \"[\" for array variable", namePos);
    int32_t close = FindClose(p, e, '[', ']');
    if (close < 0)
        Fail("Matching right-bracket missing to right", p);
    CompileIndexes(entry, p, close, nesting, namePos);
    EmitVar(PelOp::LoadVar, entry, dims, 1, namePos);
    return close + 1;
}

// Expression over [b, e): an optional minus before the first operand, then operands joined by
// binary operators, coded in postfix with precedence and left associativity.
void Compiler::CompileExpression(int32_t b, int32_t e, int nesting) {
    if (nesting > kMaxNesting)
        Fail("Expression nested too deeply", b);
    int32_t p = Skip(b, e);
    if (p >= e)
        Fail("Invalid variable/function/number syntax.", p);
    // Unary minus is allowed only before the first operand and negates that operand alone, so
    // "-A^2" is (-A)^2; a minus after an operator or a second minus fails, so write "2*(-Y)".
    bool negate = false;
    if (s_[p] == '-') {
        negate = true;
        p = Skip(p + 1, e);
        if (p < e && s_[p] == '-')
            Fail("Illegal unary minus", p);
        if (p >= e)
            Fail("Invalid variable/function/number syntax.", p);
    }
    int32_t opPos = p;
    p = CompileOperand(p, e, nesting);
    if (negate)
        Emit(PelOp::Negate, 1, 1, opPos);

    // Pending precedences rise strictly from bottom to top, since equal or higher ones are emitted
    // before each push; with five levels at most five are pending, so eight slots suffice.
    const OperatorDef* pending[8];
    int32_t pendingPos[8];
    int npending = 0;
    for (;;) {
        p = Skip(p, e);
        if (p >= e)
            break;
        uint8_t c = s_[p];
        int32_t runPos = p;
        std::string run;
        if (IsSymbolOp(c)) {
            // Symbol and letter runs are read up to four characters, enough for "FMOD"; a letter
            // run such as "ANDX" fails as an unknown operator.
            while (p < e && IsSymbolOp(s_[p]) && run.size() < 4)
                run += static_cast<char>(s_[p++]);
        } else if (IsLetterOpStart(Upper(c))) {
            while (p < e && IsLetter(s_[p]) && run.size() < 4)
                run += static_cast<char>(Upper(s_[p++]));
        } else {
            Fail("Operator required; parenthesis error?", p);
        }
        const OperatorDef* op = FindOperator(run);
        // The whole run is the operator: "2*-Y" reads "*-", which is no operator.
        if (!op)
            Fail("Unknown operator: " + run, runPos);
        // Emitting equal precedence first gives left associativity: "A+B*C-D" emits A B C * + D -,
        // and "2^3^2" means (2^3)^2.
        while (npending > 0 && pending[npending - 1]->precedence >= op->precedence) {
            --npending;
            Emit(pending[npending]->op, 2, 1, pendingPos[npending]);
        }
        pending[npending] = op;
        pendingPos[npending++] = runPos;
        p = Skip(p, e);
        if (p >= e)
            Fail("Invalid variable/function/number syntax.", p);
        if (s_[p] == '-')
            Fail("Illegal unary minus", p);
        p = CompileOperand(p, e, nesting);
    }
    // The remaining operators are emitted highest precedence first.
    while (npending > 0) {
        --npending;
        Emit(pending[npending]->op, 2, 1, pendingPos[npending]);
    }
}

// target := expression   over [b, e) (e is the ";").
void Compiler::CompileStatement(int32_t b, int32_t e) {
    int32_t p = Skip(b, e);
    if (p >= e)
        Fail("Invalid variable/function/number syntax.", p);
    uint8_t c = s_[p];
    if (c == '(')
        Fail("(assignment statement) not permitted", p);
    if (IsDigit(c))
        Fail("Illegal assignment operand", p);
    if (!IsLetter(c))
        Fail("Invalid variable/function/number syntax.", p);
    int32_t namePos = p;
    std::string name;
    p = ReadIdentifier(p, e, name);
    // The target is located first but compiled last: "X[I,J] := A+1;" emits A 1 + I J, then
    // StoreVar popping three.
    const FunctionDef* f = FindFunction(name);
    int32_t entry = -1, open = -1, close = -1;
    if (f) {
        if (f->place != Place::Target)
            Fail("This function cannot appear here", namePos);
        p = Skip(p, e);
        if (p >= e || s_[p] != '(')
            Fail("Missing parenthesis after function", namePos);
        open = p;
        close = FindClose(p, e, '(', ')');
        if (close < 0)
            Fail("Matching right function parenthesis is missing", p);
        p = close + 1;
    } else {
        entry = FindVariable(name);
        if (entry < 0)
            Fail("Undeclared variable: " + name, namePos);
        if (Dimensions(entry) > 0) {
            p = Skip(p, e);
            if (p >= e || s_[p] != '[')
                Fail("Missing \"[\" for array variable", namePos);
            open = p;
            close = FindClose(p, e, '[', ']');
            if (close < 0)
                Fail("Matching right-bracket missing to right", p);
            p = close + 1;
        }
    }
    p = Skip(p, e);
    // ":" and "=" must be adjacent.
    if (p + 1 >= e || s_[p] != ':' || s_[p + 1] != '=')
        Fail("Missing \":=\" ", p);
    // The stack is empty between statements, so depth accounting restarts here.
    depth_ = 0;
    CompileExpression(p + 2, e, 0);
    if (f) {
        CompileArguments(*f, open, close, 0);
        Emit(f->op, f->args + 1, 0, namePos);
        // Counts OUT and IOUT statements in the source, not their executions.
        ++outputs_;
    } else {
        int dims = Dimensions(entry);
        if (dims > 0)
            CompileIndexes(entry, open, close, 0, namePos);
        EmitVar(PelOp::StoreVar, entry, dims + 1, 0, namePos);
    }
}

int32_t Compiler::Run() {
    // Table and produces list are cleared first, so nothing from an earlier call can match a name.
    std::memset(vars_, 0, static_cast<size_t>(varSize_));
    produces_.clear();
    ReadProduces();
    int32_t p = pos_;
    {
        // The word after END is read up to a blank or ";", so both "SETERRORS NaN;" and
        // "SETERRORS;" are recognised.
        int32_t q = p;
        std::string t;
        while (q < len_ && s_[q] > 32 && s_[q] != ';')
            t += static_cast<char>(s_[q++]);
        if (EqualsNoCase(t, "SETERRORS"))
            p = ReadSetErrors(q);
    }
    // DECLARE is optional, read once, and must precede all statements.
    p = Skip(p, len_);
    if (Keyword(p, "DECLARE"))
        p = ReadDeclare(p);
    // Newlines of the header sections are marked here, after any SETERRORS instruction.
    MarkLinesUpTo(p);

    int32_t repeat = -1;
    for (;;) {
        p = Skip(p, len_);
        MarkLinesUpTo(p);
        if (p >= len_)
            break;
        int32_t k = p;
        // REPEAT emits no code; it records the current code offset, which Run returns, so
        // statements before it lie below that offset and the rest after it.
        if (Keyword(k, "REPEAT")) {
            if (repeat >= 0)
                Fail("REPEAT cannot appear twice.", p);
            if (outputs_ > 0)
                Fail("OUT, IOUT cannot appear before REPEAT.", p);
            repeat = codeLen_;
            p = k;
            continue;
        }
        // Statements use the nesting-aware search, so a ";" inside brackets does not end them.
        int32_t semi = FindTerminator(p, true);
        if (semi < 0)
            Fail("Missing semi-colon for this statement.", p);
        CompileStatement(p, semi);
        p = semi + 1;
    }
    // Reported at len_, so the caret points at the end of the source.
    if (repeat < 0)
        Fail("Missing REPEAT.", len_);
    // Each PRODUCES name needs one OUT or IOUT statement; three names need three such statements.
    if (outputs_ != static_cast<int>(produces_.size()))
        FailText("Number of PRODUCE names does not equal usage of OUT, IOUT.");
    MarkLinesUpTo(len_);
    // End closes the code after the final line marks.
    Byte(static_cast<uint8_t>(PelOp::End));
    return repeat;
}

// Truncates to size-1 bytes and always writes a terminating zero; with size 10 at most 9
// characters are kept.
void CopyMessage(char* message, int32_t size, const std::string& text) {
    if (!message || size <= 0)
        return;
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(message, text.data(), n);
    message[n] = 0;
}

} // namespace

// Returns the REPEAT code offset on success, otherwise -1 with the text in message; faultOffset
// receives the source offset of a positioned fault, and -1 in every other case.
int32_t CompilePEL(const char* source, int32_t length, int newline, uint8_t* code, int32_t codeSize,
                   uint8_t* variables, int32_t variableSize, char* message, int32_t messageSize,
                   ProducesList& produces, int32_t* faultOffset) {
    if (faultOffset)
        *faultOffset = -1;
    // Checked first; CopyMessage itself tolerates a null message, so this is still reported
    // wherever possible.
    if (newline < 2 || newline > 126) {
        CopyMessage(message, messageSize, "CompilePEL called with illegal Newline value.");
        return -1;
    }
    if (!source || !message || messageSize <= 0) {
        CopyMessage(message, messageSize, "Illegal to call PEL with nil pointer(s)!");
        return -1;
    }
    if (!code || codeSize <= 0 || !variables || variableSize <= 0 || length < 0) {
        CopyMessage(message, messageSize, "Initialization error!");
        return -1;
    }
    // Cleared so that a successful compile leaves an empty message.
    message[0] = 0;
    Compiler c(source, length, static_cast<uint8_t>(newline), code, codeSize, variables, variableSize,
               produces);
    try {
        return c.Run();
    } catch (const Fault& f) {
        if (f.pos < 0) {
            CopyMessage(message, messageSize, f.text);
            return -1;
        }
        const uint8_t nl = static_cast<uint8_t>(newline);
        // Positions may equal length, as for "Missing REPEAT.", so clamping keeps the line search
        // inside the source.
        int32_t pos = std::clamp(f.pos, 0, length);
        if (faultOffset)
            *faultOffset = pos;
        // The offending line is found by scanning both ways to the newline byte.
        int32_t lineStart = pos;
        while (lineStart > 0 && static_cast<uint8_t>(source[lineStart - 1]) != nl)
            --lineStart;
        int32_t lineEnd = pos;
        while (lineEnd < length && static_cast<uint8_t>(source[lineEnd]) != nl)
            ++lineEnd;
        std::string line;
        for (int32_t i = lineStart; i < lineEnd; ++i) {
            uint8_t ch = static_cast<uint8_t>(source[i]);
            // Control bytes become blanks so the line prints on one row.
            line += ch < 32 ? ' ' : static_cast<char>(ch);
        }
        if (lineEnd > lineStart && source[lineEnd - 1] == '\r')
            line.pop_back(); // the CR of a CR LF line end
        // Three rows separated by the newline byte: the fault text, the source line indented by
        // two blanks, and a row of dashes ending in "^" whose length grows with pos's column.
        std::string text = "Syntax error = " + f.text;
        text += static_cast<char>(nl);
        text += "  " + line;
        text += static_cast<char>(nl);
        text += std::string(static_cast<size_t>(pos - lineStart + 1), '-');
        text += '^';
        text += static_cast<char>(nl);
        CopyMessage(message, messageSize, text);
        return -1;
    }
}

} // namespace lumlog
