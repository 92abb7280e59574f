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
#include "base/DateTime.h"
#include "pel/Pel.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace lumlog {

void PelErrorTexts::SetDefaults() {
    for (int i = 0; i < kPelMaxTexts; ++i) {
        int n = std::snprintf(text[i], sizeof text[i], "*%d", i + 1);
        length[i] = static_cast<uint8_t>(n);
    }
}

namespace {

constexpr int16_t kMissingReading = -32768;

// FMOD: |left| - trunc(|left| / |right|) * |right|, negated when left * right < 0, computed in
// exactly that order. The rounded quotient is what calibration programs were written against:
// 1 FMOD 0.1 and 5.5 FMOD 1.1 are 0 (an exact remainder would give 0.0999... and 1.0999...).
// The product is stored before the subtraction so that no fused multiply-add changes the result.
double FloatRemainder(double l, double r) {
    const double a = std::fabs(l);
    const double b = std::fabs(r);
    const double q = std::trunc(a / b);
    volatile double qb = q * b;
    double v = a - qb;
    if ((l < 0) != (r < 0) && l != 0)
        v = -v;
    return v;
}

// Nearest whole number (halves to even), clamped far outside every meaningful range so that
// the conversion to an integer is always defined. NaN becomes a value no range accepts.
inline int64_t WholeNumber(double x) {
    if (!(x > -1e15 && x < 1e15))
        return x > 0 ? int64_t{1} << 50 : -(int64_t{1} << 50);
    const auto whole = static_cast<int64_t>(x);
    if (static_cast<double>(whole) == x) // constants and indexes usually are whole already
        return whole;
    return static_cast<int64_t>(std::nearbyint(x));
}

inline bool Finite(double x) { return std::isfinite(x); }

struct Entry {
    int16_t bounds[3];
    int dims;
    int32_t data;   // offset of element 0
    int32_t offset; // offset of the entry
};

} // namespace

int RunPEL(PelRunContext& c) {
    const uint8_t* const code = c.code;
    const int32_t codeSize = c.codeSize;
    uint8_t* const vars = c.variables;
    const int32_t varSize = c.variableSize;
    int32_t pc = c.start;
    double st[kPelStackSize];
    int sp = 0;
    int err = 0;
    bool written = false;
    bool dataUsed = false;
    int outColumn = 1;
    const double pi = 4.0 * std::atan(1.0);
    const double ln10 = std::log(10.0);
    const char separator = (c.separator >= 1 && c.separator <= 126) ? static_cast<char>(c.separator) : ' ';

    if (c.firstRow && c.texts)
        c.texts->SetDefaults();

#define NEED(n)                                                                                              \
    if (sp < (n))                                                                                            \
    return kPelDamagedCode
#define ROOM()                                                                                               \
    if (sp >= kPelStackSize)                                                                                 \
    return kPelDamagedCode

    // Reads the entry reference after a LoadVar/StoreVar and validates it against the space.
    auto readEntry = [&](Entry& e) -> bool {
        if (pc + 2 > codeSize)
            return false;
        e.offset = code[pc] | (code[pc + 1] << 8);
        pc += 2;
        if (e.offset % kPelEntrySize != 0 || e.offset + kPelEntrySize > varSize)
            return false;
        std::memcpy(e.bounds, vars + e.offset + 4, 6);
        uint16_t d;
        std::memcpy(&d, vars + e.offset + 12, 2);
        e.data = d;
        e.dims = 0;
        int64_t elements = 1;
        for (int i = 0; i < 3; ++i)
            if (e.bounds[i] > 0) {
                ++e.dims;
                elements *= e.bounds[i] + 1;
            }
        return e.data + elements * 8 <= varSize;
    };
    // Pops the indexes of an array entry and returns the element offset, or a stopping code.
    auto elementOffset = [&](const Entry& e, int32_t& where) -> int {
        if (sp < e.dims)
            return kPelDamagedCode;
        int64_t linear = 0;
        int base = sp - e.dims;
        for (int i = 0; i < e.dims; ++i) {
            int64_t k = WholeNumber(st[base + i]);
            if (k < 0 || k > e.bounds[i])
                return kPelIndex;
            linear = linear * (e.bounds[i] + 1) + k;
        }
        sp = base;
        where = e.data + static_cast<int32_t>(linear) * 8;
        return 0;
    };
    auto write = [&](const char* text, int64_t n) {
        int64_t room = c.end - c.cursor;
        if (n > room)
            n = room;
        if (n > 0) {
            std::memcpy(c.cursor, text, static_cast<size_t>(n));
            c.cursor += n;
        }
    };
    auto pad = [&](int64_t n) {
        int64_t room = c.end - c.cursor;
        if (n > room)
            n = room;
        if (n > 0) {
            std::memset(c.cursor, ' ', static_cast<size_t>(n));
            c.cursor += n;
        }
    };
    // OUT and IOUT: the value is below the arguments on the stack.
    auto output = [&](double value, bool whole, int64_t left, int64_t right) -> int {
        if (c.standard) {
            if (!dataUsed)
                return kPelStandardData;
            dataUsed = false;
        }
        ++outColumn;
        if (!err && !Finite(value))
            err = kPelDomain;
        if (!c.textMode) {
            if (c.end - c.cursor < 8)
                return kPelBufferFull;
            double v = err ? kPelBinaryError : (whole ? std::nearbyint(value) : value);
            std::memcpy(c.cursor, &v, 8);
            c.cursor += 8;
        } else {
            if (written) {
                if (c.cursor >= c.end)
                    return kPelBufferFull;
                *c.cursor++ = separator;
            }
            written = true;
            char local[400];
            const char* text = local;
            int64_t n = 0;
            std::string longText;
            if (err) {
                int i = -err - 1;
                if (c.texts && i >= 0 && i < kPelMaxTexts) {
                    text = c.texts->text[i];
                    n = c.texts->length[i];
                } else {
                    n = std::snprintf(local, sizeof local, "*%d", -err);
                }
            } else if (whole) {
                double r = std::nearbyint(value);
                if (std::fabs(r) < 9e18)
                    n = std::snprintf(local, sizeof local, "%lld", static_cast<long long>(r));
                else
                    n = std::snprintf(local, sizeof local, "%.0f", r);
            } else if (right <= 30) {
                n = FormatFixedTo(local, right < 0 ? 0 : static_cast<int>(right), value);
            } else if (right > c.end - c.cursor) {
                pad(c.end - c.cursor); // cannot fit: fill the buffer, which stops the run
                return kPelBufferFull;
            } else {
                longText = FormatFixed(static_cast<int>(right), value);
                text = longText.data();
                n = static_cast<int64_t>(longText.size());
            }
            int64_t width = whole ? left : left + (right < 0 ? 0 : right) + 1;
            if (width > n)
                pad(width - n);
            write(text, n);
        }
        if (c.cursor >= c.end)
            return kPelBufferFull;
        err = 0;
        return 0;
    };

    for (;;) {
        if (pc < 0 || pc >= codeSize)
            return kPelDamagedCode;
        const uint8_t op = code[pc++];
        switch (static_cast<PelOp>(op)) {
        case PelOp::End: return sp == 0 ? 0 : kPelStackLeft;
        case PelOp::PushConst: {
            ROOM();
            if (pc + 8 > codeSize)
                return kPelDamagedCode;
            std::memcpy(&st[sp++], code + pc, 8);
            pc += 8;
            break;
        }
        case PelOp::LoadVar: {
            Entry e;
            if (!readEntry(e))
                return kPelDamagedCode;
            if (e.dims == 0) {
                ROOM();
                int16_t status;
                std::memcpy(&status, vars + e.offset + 10, 2);
                if (!err)
                    err = status;
                double v = 1.0;
                if (!err)
                    std::memcpy(&v, vars + e.data, 8);
                st[sp++] = v;
            } else {
                int32_t where = 0;
                if (int r = elementOffset(e, where))
                    return r;
                std::memcpy(&st[sp++], vars + where, 8);
            }
            break;
        }
        case PelOp::StoreVar: {
            Entry e;
            if (!readEntry(e))
                return kPelDamagedCode;
            if (c.standard && dataUsed)
                return kPelStandardStore;
            if (e.dims == 0) {
                NEED(1);
                double v = st[--sp];
                int16_t status = static_cast<int16_t>(err);
                std::memcpy(vars + e.offset + 10, &status, 2);
                std::memcpy(vars + e.data, &v, 8);
                err = 0;
            } else {
                NEED(e.dims + 1);
                if (err)
                    return kPelArrayStore;
                int32_t where = 0;
                if (int r = elementOffset(e, where))
                    return r;
                double v = st[--sp];
                std::memcpy(vars + where, &v, 8);
            }
            break;
        }
        case PelOp::Negate:
            NEED(1);
            st[sp - 1] = -st[sp - 1];
            break;
        case PelOp::LineMark: break;
        case PelOp::SetErrors: {
            int count = 0;
            for (;;) {
                while (pc < codeSize && code[pc] <= 32)
                    ++pc;
                if (pc >= codeSize)
                    return kPelDamagedCode;
                if (code[pc] == ';') {
                    ++pc;
                    break;
                }
                int32_t b = pc;
                while (pc < codeSize && code[pc] > 32 && code[pc] != ';')
                    ++pc;
                if (++count > kPelMaxTexts)
                    return kPelTooManyTexts;
                int32_t n = pc - b;
                bool nil =
                    n == 3 && (code[b] | 32) == 'n' && (code[b + 1] | 32) == 'i' && (code[b + 2] | 32) == 'l';
                if (nil)
                    n = 0;
                if (n > kPelTextMax)
                    n = kPelTextMax;
                if (c.texts) {
                    std::memcpy(c.texts->text[count - 1], code + b, static_cast<size_t>(n));
                    c.texts->text[count - 1][n] = 0;
                    c.texts->length[count - 1] = static_cast<uint8_t>(n);
                }
            }
            break;
        }
        // ---- binary operators ----
        case PelOp::And:
        case PelOp::Or:
        case PelOp::Eor:
        case PelOp::Eq:
        case PelOp::Ne:
        case PelOp::Gt:
        case PelOp::Lt:
        case PelOp::Le:
        case PelOp::Ge:
        case PelOp::Add:
        case PelOp::Sub:
        case PelOp::Mul:
        case PelOp::Div:
        case PelOp::Mod:
        case PelOp::FMod:
        case PelOp::Pow: {
            NEED(2);
            const double r = st[--sp];
            const double l = st[sp - 1];
            double v = 0;
            switch (static_cast<PelOp>(op)) {
            case PelOp::And: v = (l != 0 && r != 0) ? 1.0 : 0.0; break;
            case PelOp::Or: v = (l != 0 || r != 0) ? 1.0 : 0.0; break;
            case PelOp::Eor: v = ((l != 0) != (r != 0)) ? 1.0 : 0.0; break;
            case PelOp::Eq: v = l == r ? 1.0 : 0.0; break;
            case PelOp::Ne: v = l != r ? 1.0 : 0.0; break;
            case PelOp::Gt: v = l > r ? 1.0 : 0.0; break;
            case PelOp::Lt: v = l < r ? 1.0 : 0.0; break;
            case PelOp::Le: v = l <= r ? 1.0 : 0.0; break;
            case PelOp::Ge: v = l >= r ? 1.0 : 0.0; break;
            case PelOp::Add: v = l + r; break;
            case PelOp::Sub: v = l - r; break;
            case PelOp::Mul: v = l * r; break;
            case PelOp::Div:
                if (err == kPelMissing)
                    v = 1.0;
                else if (r == 0) {
                    err = kPelDivideByZero;
                    v = l;
                } else
                    v = l / r;
                break;
            case PelOp::Mod:
                if (err)
                    v = 1.0;
                else {
                    double b = std::nearbyint(std::fabs(r));
                    if (b == 0) {
                        err = kPelDivideByZero;
                        v = l;
                    } else
                        v = std::fmod(std::nearbyint(std::fabs(l)), b);
                }
                break;
            case PelOp::FMod:
                if (err)
                    v = 1.0;
                else if (r == 0) {
                    err = kPelDivideByZero;
                    v = l;
                } else
                    v = FloatRemainder(l, r);
                break;
            case PelOp::Pow:
                if (l > 0)
                    v = std::pow(l, r); // exp(r ln l) would make 2^3 7.999999999999998
                else if (l < 0) {
                    if (r == std::trunc(r)) {
                        v = std::pow(-l, r);
                        if (std::fmod(r, 2.0) != 0)
                            v = -v;
                    } else {
                        err = kPelDomain;
                        v = l;
                    }
                } else
                    v = 0;
                break;
            default: break;
            }
            if (!err && !Finite(v))
                err = kPelDomain;
            st[sp - 1] = v;
            break;
        }
        // ---- one-argument functions ----
        case PelOp::Not:
        case PelOp::Ln:
        case PelOp::Exp:
        case PelOp::Log:
        case PelOp::Sin:
        case PelOp::Cos:
        case PelOp::Tan:
        case PelOp::Asin:
        case PelOp::Acos:
        case PelOp::Atan:
        case PelOp::Abs:
        case PelOp::Rnd:
        case PelOp::Trun:
        case PelOp::Sign: {
            NEED(1);
            const double x = st[sp - 1];
            double v = 0;
            switch (static_cast<PelOp>(op)) {
            case PelOp::Not: v = x == 0 ? 1.0 : 0.0; break;
            case PelOp::Ln:
            case PelOp::Log:
                if (err)
                    v = 1.0;
                else if (x > 0)
                    v = static_cast<PelOp>(op) == PelOp::Ln ? std::log(x) : std::log(x) / ln10;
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
                    v = x > 0 ? pi / 2 : -pi / 2;
                else
                    v = std::atan(x / std::sqrt(k));
                break;
            }
            case PelOp::Acos: {
                double k = 1 - x * x;
                if (x == 0)
                    v = pi / 2;
                else if (!(k > -1e-8)) {
                    err = kPelDomain;
                    v = 0;
                } else {
                    v = std::atan(std::sqrt(k > 0 ? k : 0) / x);
                    if (x < 0)
                        v += pi;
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
            if (!err && !Finite(v))
                err = kPelDomain;
            st[sp - 1] = v;
            break;
        }
        // ---- two-argument functions ----
        case PelOp::Max:
        case PelOp::Min:
        case PelOp::Circ:
        case PelOp::Pole:
        case PelOp::Mag:
        case PelOp::Heal: {
            NEED(2);
            const double b = st[--sp];
            const double a = st[sp - 1];
            double v = 0;
            switch (static_cast<PelOp>(op)) {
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
            if (!err && !Finite(v))
                err = kPelDomain;
            st[sp - 1] = v;
            break;
        }
        case PelOp::Data: {
            NEED(2);
            int64_t column = WholeNumber(st[--sp]);
            int64_t offset = WholeNumber(st[sp - 1]);
            dataUsed = true;
            if (column < 1 || column > c.columns)
                return kPelColumn;
            if (c.standard && (offset != 0 || column != outColumn))
                return kPelStandardData;
            int64_t row = c.row + offset;
            double v = 0.0;
            if (row >= 0 && row < c.rows) {
                int16_t reading = c.cells[row * c.columns + (column - 1)];
                if (reading == kMissingReading)
                    err = kPelMissing;
                else
                    v = reading / c.divisor;
            }
            st[sp - 1] = v;
            break;
        }
        case PelOp::Iout: {
            NEED(2);
            int64_t digits = WholeNumber(st[sp - 1]);
            double value = st[sp - 2];
            sp -= 2;
            if (int r = output(value, true, digits, 0))
                return r;
            break;
        }
        case PelOp::Out: {
            NEED(3);
            int64_t right = WholeNumber(st[sp - 1]);
            int64_t left = WholeNumber(st[sp - 2]);
            double value = st[sp - 3];
            sp -= 3;
            if (left > 1000000)
                left = 1000000;
            if (right > 1000000)
                right = 1000000;
            if (int r = output(value, false, left, right))
                return r;
            break;
        }
        default: return op;
        }
    }
#undef NEED
#undef ROOM
}

} // namespace lumlog
