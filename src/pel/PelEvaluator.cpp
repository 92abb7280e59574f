// RunPEL: executes compiled PEL code for one row of the observation table.
//
// Soft errors (-1..-4) travel with the value: the current error is set, execution goes on and
// the next store or output consumes it (a store keeps it as the variable's status, an output
// writes the replacement text). Every other error stops the row at once.
//
// Choices where the language leaves the outcome open (never a silent wrong number):
// - a result outside the float64 range (+, -, *, /, ^, EXP, MAG overflowing) sets soft error -2;
// - ACOS of a value outside -1..1 sets soft error -2 (values within 1e-8 of the interval, which
//   rounding produces, count as -1 or 1, as ASIN treats its argument);
// - MOD whose right operand rounds to 0 (|right| < 0.5) sets soft error -1, like a zero divisor.
#include "pel/PelRun.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace lumlog {

void PelErrorTexts::SetDefaults() {
    for (int i = 0; i < kPelMaxTexts; ++i) {
        int n = std::snprintf(text[i], sizeof text[i], "*%d", i + 1);
        length[i] = static_cast<uint8_t>(n);
    }
}

namespace pelrun {

double Unary(PelOp op, double x, int& err) {
    double v = 0;
    switch (op) {
    case PelOp::Not: v = x == 0 ? 1.0 : 0.0; break;
    case PelOp::Ln:
    case PelOp::Log:
        if (err)
            v = 1.0;
        else if (x > 0)
            v = op == PelOp::Ln ? std::log(x) : std::log(x) / Ln10();
        else {
            err = kPelDomain;
            v = x;
        }
        break;
    case PelOp::Exp: v = std::exp(x); break;
    case PelOp::Sin: v = std::sin(x); break;
    case PelOp::Cos: v = std::cos(x); break;
    case PelOp::Tan:
        if (err)
            v = 1.0;
        else if (std::cos(x) != 0)
            v = std::sin(x) / std::cos(x);
        else {
            err = kPelTangent;
            v = x;
        }
        break;
    case PelOp::Asin: {
        double k = 1 - x * x;
        if (k < 1e-8)
            v = x > 0 ? Pi() / 2 : -Pi() / 2;
        else
            v = std::atan(x / std::sqrt(k));
        break;
    }
    case PelOp::Acos: {
        double k = 1 - x * x;
        if (x == 0)
            v = Pi() / 2;
        else if (!(k > -1e-8)) {
            err = kPelDomain;
            v = 0;
        } else {
            v = std::atan(std::sqrt(k > 0 ? k : 0) / x);
            if (x < 0)
                v += Pi();
        }
        break;
    }
    case PelOp::Atan: v = std::atan(x); break;
    case PelOp::Abs: v = std::fabs(x); break;
    case PelOp::Rnd: v = std::nearbyint(x); break;
    case PelOp::Trun: v = std::trunc(x); break;
    case PelOp::Sign: v = x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0); break;
    default: break;
    }
    CheckFinite(v, err);
    return v;
}

double Function2(PelOp op, double a, double b, int& err) {
    const double pi = Pi();
    double v = 0;
    switch (op) {
    case PelOp::Max: v = a > b ? a : b; break;
    case PelOp::Min: v = a < b ? a : b; break;
    case PelOp::Circ: // radians, from X = a and Y = b
        if (b == 0)
            v = a < 0 ? pi : 0;
        else if (a >= 0)
            v = std::atan(a / b);
        else if (b > 0)
            v = std::atan(a / b) + pi;
        else
            v = pi - std::atan(a / b);
        break;
    case PelOp::Pole: // degrees
        if (a == 0)
            v = b < 0 ? 270 : 90;
        else if (a < 0)
            v = std::atan(b / a) * 180 / pi + 180;
        else if (b <= 0)
            v = std::atan(b / a) * 180 / pi + 360;
        else
            v = std::atan(b / a) * 180 / pi;
        break;
    case PelOp::Mag: v = std::hypot(a, b); break;
    case PelOp::Heal:
        if (err) {
            v = b;
            err = 0;
        } else
            v = a;
        break;
    default: break;
    }
    CheckFinite(v, err);
    return v;
}

namespace {

// Copies text into the output buffer, cut at its end.
void Put(PelRunContext& c, const char* text, int64_t n) {
    const int64_t room = c.end - c.cursor;
    if (n > room)
        n = room;
    if (n > 0) {
        std::memcpy(c.cursor, text, static_cast<size_t>(n));
        c.cursor += n;
    }
}

// Blanks into the output buffer, cut at its end.
void Pad(PelRunContext& c, int64_t n) {
    const int64_t room = c.end - c.cursor;
    if (n > room)
        n = room;
    if (n > 0) {
        std::memset(c.cursor, ' ', static_cast<size_t>(n));
        c.cursor += n;
    }
}

// The text form of one output: separator, blanks to the field width, then the text. Returns 0 or
// the code that stops the row.
int WriteOutputText(PelRunContext& c, RowState& s, double value, bool whole, int64_t left, int64_t right) {
    if (s.written) {
        if (c.cursor >= c.end)
            return kPelBufferFull;
        *c.cursor++ = s.separator;
    }
    s.written = true;
    const int64_t width = whole ? left : left + (right < 0 ? 0 : right) + 1;
    char local[400];
    const char* text = local;
    int64_t n = 0;
    std::string longText;
    if (s.err) {
        const int i = -s.err - 1;
        if (c.texts && i >= 0 && i < kPelMaxTexts) {
            text = c.texts->text[i];
            n = c.texts->length[i];
        } else {
            n = std::snprintf(local, sizeof local, "*%d", -s.err);
        }
    } else if (whole) {
        const double r = std::nearbyint(value);
        if (std::fabs(r) < 9e18)
            n = std::snprintf(local, sizeof local, "%lld", static_cast<long long>(r));
        else
            n = std::snprintf(local, sizeof local, "%.0f", r);
    } else if (right <= 30) {
        const int digits = right < 0 ? 0 : static_cast<int>(right);
        // The usual case, a short field with room to spare: the digits go straight to the buffer.
        if (width <= 64 && c.end - c.cursor > 64 + 32 + digits) {
            char* at = c.cursor;
            n = FormatFixedTo(at, digits, value);
            if (width > n) {
                std::memmove(at + (width - n), at, static_cast<size_t>(n));
                std::memset(at, ' ', static_cast<size_t>(width - n));
                n = width;
            }
            c.cursor += n;
            return 0;
        }
        n = FormatFixedTo(local, digits, value);
    } else if (right > c.end - c.cursor) {
        Pad(c, c.end - c.cursor); // cannot fit: fill the buffer, which stops the run
        return kPelBufferFull;
    } else {
        longText = FormatFixed(static_cast<int>(right), value);
        text = longText.data();
        n = static_cast<int64_t>(longText.size());
    }
    if (width > n)
        Pad(c, width - n);
    Put(c, text, n);
    return 0;
}

} // namespace

int WriteOutput(PelRunContext& c, RowState& s, double value, bool whole, int64_t left, int64_t right) {
    if (c.standard) {
        if (!s.dataUsed)
            return kPelStandardData;
        s.dataUsed = false;
    }
    if (c.textMode)
        KeepOutputValue(c, s.outColumn, s.err, value, whole, right);
    ++s.outColumn;
    if (!s.err && !std::isfinite(value))
        s.err = kPelDomain;
    if (!c.textMode) {
        if (c.end - c.cursor < 8)
            return kPelBufferFull;
        const double v = s.err ? kPelBinaryError : (whole ? std::nearbyint(value) : value);
        std::memcpy(c.cursor, &v, 8);
        c.cursor += 8;
    } else if (int r = WriteOutputText(c, s, value, whole, left, right)) {
        return r;
    }
    if (c.cursor >= c.end)
        return kPelBufferFull;
    s.err = 0;
    return 0;
}

} // namespace pelrun

namespace {

using namespace pelrun;

// A variable entry as read from the variable space.
struct Entry {
    int16_t bounds[3];
    int dims;
    int32_t data;   // offset of element 0
    int32_t offset; // offset of the entry
};

// The straightforward evaluator: reads every instruction and its operands from the code as it
// goes, checking each against the code and variable spaces.
class Interpreter {
  public:
    explicit Interpreter(PelRunContext& c) : c_(c), code_(c.code), codeSize_(c.codeSize), vars_(c.variables) {
        s_.separator = SeparatorOf(c);
    }

    int Run() {
        if (c_.firstRow && c_.texts)
            c_.texts->SetDefaults();
        pc_ = c_.start;
        for (;;) {
            if (pc_ < 0 || pc_ >= codeSize_)
                return kPelDamagedCode;
            const uint8_t op = code_[pc_++];
            const auto o = static_cast<PelOp>(op);
            int r = 0;
            switch (o) {
            case PelOp::End: return sp_ == 0 ? 0 : kPelStackLeft;
            case PelOp::PushConst: r = PushConst(); break;
            case PelOp::LoadVar: r = LoadVar(); break;
            case PelOp::StoreVar: r = StoreVar(); break;
            case PelOp::Negate:
                if (sp_ < 1)
                    return kPelDamagedCode;
                st_[sp_ - 1] = -st_[sp_ - 1];
                break;
            case PelOp::LineMark: break;
            case PelOp::SetErrors: r = SetErrors(); break;
            case PelOp::Data: r = Data(); break;
            case PelOp::Iout: r = Iout(); break;
            case PelOp::Out: r = Out(); break;
            default:
                if (IsBinary(o) || IsFunction2(o)) {
                    if (sp_ < 2)
                        return kPelDamagedCode;
                    const double right = st_[--sp_];
                    const double left = st_[sp_ - 1];
                    st_[sp_ - 1] =
                        IsBinary(o) ? Binary(o, left, right, s_.err) : Function2(o, left, right, s_.err);
                } else if (IsUnary(o)) {
                    if (sp_ < 1)
                        return kPelDamagedCode;
                    st_[sp_ - 1] = Unary(o, st_[sp_ - 1], s_.err);
                } else {
                    return op;
                }
                break;
            }
            if (r)
                return r;
        }
    }

  private:
    int PushConst() {
        if (sp_ >= kPelStackSize || pc_ + 8 > codeSize_)
            return kPelDamagedCode;
        std::memcpy(&st_[sp_++], code_ + pc_, 8);
        pc_ += 8;
        return 0;
    }

    // Reads the entry reference after a LoadVar/StoreVar and validates it against the space.
    bool ReadEntry(Entry& e) {
        if (pc_ + 2 > codeSize_)
            return false;
        e.offset = code_[pc_] | (code_[pc_ + 1] << 8);
        pc_ += 2;
        if (e.offset % kPelEntrySize != 0 || e.offset + kPelEntrySize > c_.variableSize)
            return false;
        std::memcpy(e.bounds, vars_ + e.offset + 4, 6);
        uint16_t d;
        std::memcpy(&d, vars_ + e.offset + 12, 2);
        e.data = d;
        e.dims = 0;
        int64_t elements = 1;
        for (int i = 0; i < 3; ++i)
            if (e.bounds[i] > 0) {
                ++e.dims;
                elements *= e.bounds[i] + 1;
            }
        return e.data + elements * 8 <= c_.variableSize;
    }

    // Pops the indexes of an array entry and returns the element offset, or a stopping code.
    int ElementOffset(const Entry& e, int32_t& where) {
        if (sp_ < e.dims)
            return kPelDamagedCode;
        int64_t linear = 0;
        const int base = sp_ - e.dims;
        for (int i = 0; i < e.dims; ++i) {
            const int64_t k = WholeNumber(st_[base + i]);
            if (k < 0 || k > e.bounds[i])
                return kPelIndex;
            linear = linear * (e.bounds[i] + 1) + k;
        }
        sp_ = base;
        where = e.data + static_cast<int32_t>(linear) * 8;
        return 0;
    }

    int LoadVar() {
        Entry e;
        if (!ReadEntry(e))
            return kPelDamagedCode;
        if (e.dims == 0) {
            if (sp_ >= kPelStackSize)
                return kPelDamagedCode;
            int16_t status;
            std::memcpy(&status, vars_ + e.offset + 10, 2);
            if (!s_.err)
                s_.err = status;
            double v = 1.0;
            if (!s_.err)
                std::memcpy(&v, vars_ + e.data, 8);
            st_[sp_++] = v;
            return 0;
        }
        int32_t where = 0;
        if (int r = ElementOffset(e, where))
            return r;
        std::memcpy(&st_[sp_++], vars_ + where, 8);
        return 0;
    }

    int StoreVar() {
        Entry e;
        if (!ReadEntry(e))
            return kPelDamagedCode;
        if (c_.standard && s_.dataUsed)
            return kPelStandardStore;
        if (e.dims == 0) {
            if (sp_ < 1)
                return kPelDamagedCode;
            const double v = st_[--sp_];
            const auto status = static_cast<int16_t>(s_.err);
            std::memcpy(vars_ + e.offset + 10, &status, 2);
            std::memcpy(vars_ + e.data, &v, 8);
            s_.err = 0;
            return 0;
        }
        if (sp_ < e.dims + 1)
            return kPelDamagedCode;
        if (s_.err)
            return kPelArrayStore;
        int32_t where = 0;
        if (int r = ElementOffset(e, where))
            return r;
        const double v = st_[--sp_];
        std::memcpy(vars_ + where, &v, 8);
        return 0;
    }

    // Installs the replacement texts that follow, blank-separated and ended by ';'; "nil" is an
    // empty text.
    int SetErrors() {
        int count = 0;
        return ReadErrorTexts(code_, codeSize_, pc_, c_.texts, count);
    }

    int Data() {
        if (sp_ < 2)
            return kPelDamagedCode;
        const int64_t column = WholeNumber(st_[--sp_]);
        const int64_t offset = WholeNumber(st_[sp_ - 1]);
        return ReadData(c_, s_, offset, column, st_[sp_ - 1]);
    }

    int Iout() {
        if (sp_ < 2)
            return kPelDamagedCode;
        const int64_t digits = WholeNumber(st_[sp_ - 1]);
        const double value = st_[sp_ - 2];
        sp_ -= 2;
        return WriteOutput(c_, s_, value, true, digits, 0);
    }

    int Out() {
        if (sp_ < 3)
            return kPelDamagedCode;
        int64_t right = WholeNumber(st_[sp_ - 1]);
        int64_t left = WholeNumber(st_[sp_ - 2]);
        const double value = st_[sp_ - 3];
        sp_ -= 3;
        if (left > 1000000)
            left = 1000000;
        if (right > 1000000)
            right = 1000000;
        return WriteOutput(c_, s_, value, false, left, right);
    }

    PelRunContext& c_;
    const uint8_t* const code_;
    const int32_t codeSize_;
    uint8_t* const vars_;
    int32_t pc_ = 0;
    double st_[kPelStackSize];
    int sp_ = 0;
    RowState s_;
};

} // namespace

int RunPEL(PelRunContext& c) { return Interpreter(c).Run(); }

} // namespace lumlog
