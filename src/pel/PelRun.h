// The arithmetic, data access and output writing that both PEL evaluators share: RunPEL, which
// reads the code as it goes, and PelFastProgram, which runs a pre-resolved form of it. Keeping one
// definition of every operator is what makes the two produce the same bits and the same errors.
#pragma once
#include "base/DateTime.h"
#include "pel/Pel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace lumlog::pelrun {

constexpr int16_t kMissingReading = -32768;
// The replacement texts of a SETERRORS: blank-separated, ended by ';', "nil" an empty text, each
// cut to kPelTextMax characters; installed into `texts` (when given) as they are read. Returns 0,
// kPelDamagedCode for a list without its ';', kPelTooManyTexts for more than ten texts.
inline int ReadErrorTexts(const uint8_t* code, int32_t codeSize, int32_t& pc, PelErrorTexts* texts,
                          int& count) {
    count = 0;
    for (;;) {
        while (pc < codeSize && code[pc] <= 32)
            ++pc;
        if (pc >= codeSize)
            return kPelDamagedCode;
        if (code[pc] == ';') {
            ++pc;
            return 0;
        }
        const int32_t b = pc;
        while (pc < codeSize && code[pc] > 32 && code[pc] != ';')
            ++pc;
        if (++count > kPelMaxTexts)
            return kPelTooManyTexts;
        int32_t n = pc - b;
        const bool nil =
            n == 3 && (code[b] | 32) == 'n' && (code[b + 1] | 32) == 'i' && (code[b + 2] | 32) == 'l';
        if (nil)
            n = 0;
        if (n > kPelTextMax)
            n = kPelTextMax;
        if (texts) {
            std::memcpy(texts->text[count - 1], code + b, static_cast<size_t>(n));
            texts->text[count - 1][n] = 0;
            texts->length[count - 1] = static_cast<uint8_t>(n);
        }
    }
}

// The same expressions as always (the compiler folds them to the correctly rounded values).
inline double Pi() { return 4.0 * std::atan(1.0); }
inline double Ln10() { return std::log(10.0); }

// FMOD: |left| - trunc(|left| / |right|) * |right|, negated when left * right < 0, computed in
// exactly that order. The rounded quotient is what calibration programs were written against:
// 1 FMOD 0.1 and 5.5 FMOD 1.1 are 0 (an exact remainder would give 0.0999... and 1.0999...).
// The product is stored before the subtraction so that no fused multiply-add changes the result.
inline double FloatRemainder(double l, double r) {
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

// A result that is not a finite number becomes soft error -2 unless an error is pending already.
inline void CheckFinite(double v, int& err) {
    if (!err && !std::isfinite(v))
        err = kPelDomain;
}

// The binary operators (And .. Pow): left op right, with the soft error they may raise.
[[gnu::always_inline]] inline double Binary(PelOp op, double l, double r, int& err) {
    double v = 0;
    switch (op) {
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
    CheckFinite(v, err);
    return v;
}

// The one-argument functions (Not .. Sign).
double Unary(PelOp op, double x, int& err);

// The two-argument functions (Max .. Heal, not Data).
double Function2(PelOp op, double a, double b, int& err);

inline bool IsBinary(PelOp op) { return op >= PelOp::And && op <= PelOp::Pow; }
inline bool IsUnary(PelOp op) { return op >= PelOp::Not && op <= PelOp::Sign; }
inline bool IsFunction2(PelOp op) { return op >= PelOp::Max && op <= PelOp::Heal; }

// What one row's run carries from instruction to instruction besides the stack.
struct RowState {
    int err = 0;           // the pending soft error
    bool written = false;  // a text output was written in this row (the next one gets a separator)
    bool dataUsed = false; // STANDARD: DATA was used since the last output
    int outColumn = 1;     // STANDARD: the column the next output must take its DATA from
    char separator = ' ';
};

inline char SeparatorOf(const PelRunContext& c) {
    return (c.separator >= 1 && c.separator <= 126) ? static_cast<char>(c.separator) : ' ';
}

// DATA(offset, column) after its arguments were rounded: the reading of the row offset rows
// from the current one divided by the divisor, 0 outside the table, soft error -4 for a missing
// reading. Returns 0 or the code that stops the row.
inline int ReadData(const PelRunContext& c, RowState& s, int64_t offset, int64_t column, double& v) {
    s.dataUsed = true;
    if (column < 1 || column > c.columns)
        return kPelColumn;
    if (c.standard && (offset != 0 || column != s.outColumn))
        return kPelStandardData;
    const int64_t row = c.row + offset;
    v = 0.0;
    if (row >= 0 && row < c.rows) {
        const int16_t reading = c.cells[row * c.columns + (column - 1)];
        if (reading == kMissingReading)
            s.err = kPelMissing;
        else
            v = reading / c.divisor;
    }
    return 0;
}

// OUT (whole = false: left and right digits) and IOUT (whole = true: left digits): writes the
// value, or the replacement text of the pending error, and clears the error. Returns 0 or the
// code that stops the row.
int WriteOutput(PelRunContext& c, RowState& s, double value, bool whole, int64_t left, int64_t right);

// Keeps the value of output column `column` (RowState::outColumn, from 1) beside its text, when the
// run asks for it.
// With the value, the decimals its text shows (right digits; 0 for a whole number).
inline void KeepOutputValue(PelRunContext& c, int column, int err, double value, bool whole, int64_t right) {
    if (c.values && column >= 1 && column <= c.valueCount) {
        c.values[column - 1] = err || !std::isfinite(value) ? std::nan("")
                               : whole                      ? std::nearbyint(value)
                                                            : value;
        if (c.decimals)
            c.decimals[column - 1] =
                static_cast<int8_t>(whole || right < 0 ? 0 : std::min<int64_t>(right, 127));
    }
}

// Limits of the fields TryWriteFixedField writes.
constexpr int64_t kFixedFieldLeft = 32;
constexpr int64_t kFixedFieldRight = 16;
constexpr int64_t kFixedFieldRoom = 1 + 64 + 32; // separator, blanks, text

// OUT in text form for the usual fields: NONSTANDARD, 0..32 left and 0..16 right digits, at least
// kFixedFieldRoom bytes left in the buffer (the caller checks these), and a finite value within
// the fixed-point range or a pending error with a replacement text. Writes the same text as
// WriteOutput with fixed-size copies and returns true; false, with nothing changed, otherwise.
[[gnu::always_inline]] inline bool TryWriteFixedField(char*& cursor, RowState& s, const PelErrorTexts* texts,
                                                      double value, int left, int right) {
    char tmp[32];
    const char* text = tmp;
    int n;
    if (s.err) {
        const int i = -s.err - 1;
        if (!texts || i < 0 || i >= kPelMaxTexts)
            return false;
        text = texts->text[i];
        n = texts->length[i];
    } else if (std::fabs(value) <= 2147483647.0) { // not NaN or infinite either
        n = FormatFixedTo(tmp, right, value);
    } else {
        return false;
    }
    ++s.outColumn;
    char* at = cursor;
    if (s.written)
        *at++ = s.separator;
    s.written = true;
    const int width = left + right + 1;
    const int pad = width > n ? width - n : 0;
    std::memset(at, ' ', 64);
    std::memcpy(at + pad, text, 26); // a formatted number or a replacement text and its zero
    if (n > 26)
        std::memcpy(at + pad + 26, tmp + 26, static_cast<size_t>(n - 26));
    cursor = at + pad + n;
    s.err = 0;
    return true;
}

} // namespace lumlog::pelrun
