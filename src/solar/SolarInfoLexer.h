// Tokens and numbers of the instrument description files (Solar Info and Calibration Info).
//
// Whitespace is every byte 0..32; a token is a maximal run of bytes >= 33 (bytes 128..255 are
// token characters). There are no comments and no line structure.
//
// A number is one token: "$" followed by upper-case hexadecimal digits, or a decimal number with
// an optional sign, digits, an optional "." followed by at least one digit and an optional
// exponent ("e" or "E", optionally signed digits). At most 17 digits are accepted before and 17
// after the decimal point. A number is an integer when it has neither a point nor an exponent.
//
// Header-only so that every reader of these files shares one definition.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace lumlog {

class InfoLexer {
  public:
    InfoLexer(const uint8_t* data, size_t length) : data_(data), length_(length) {}
    InfoLexer(std::string_view text)
        : data_(reinterpret_cast<const uint8_t*>(text.data())), length_(text.size()) {}

    // The next token; false (and an empty token) when only whitespace remains.
    bool Next(std::string_view& token) {
        while (pos_ < length_ && data_[pos_] <= 32)
            ++pos_;
        if (pos_ >= length_) {
            token = {};
            return false;
        }
        size_t start = pos_;
        while (pos_ < length_ && data_[pos_] > 32)
            ++pos_;
        token = std::string_view(reinterpret_cast<const char*>(data_) + start, pos_ - start);
        return true;
    }

    // True when nothing but whitespace is left.
    bool AtEnd() {
        while (pos_ < length_ && data_[pos_] <= 32)
            ++pos_;
        return pos_ >= length_;
    }

    // Byte offset of the next unread byte.
    size_t Position() const { return pos_; }

  private:
    const uint8_t* data_;
    size_t length_;
    size_t pos_ = 0;
};

enum class InfoNumberKind {
    Invalid, // not a number at all
    BadHex,  // "$" followed by something that is not an upper-case hexadecimal digit
    Integer, // decimal digits with optional sign, or a hexadecimal number
    Real,    // with a decimal point or an exponent
};

struct InfoNumber {
    InfoNumberKind kind = InfoNumberKind::Invalid;
    double value = 0;
    bool valid() const { return kind == InfoNumberKind::Integer || kind == InfoNumberKind::Real; }
};

inline constexpr int kInfoMaxDigits = 17;

// Reads a whole token as a number. A "$" without any digit after it is not a valid number.
inline InfoNumber ParseInfoNumber(std::string_view tok) {
    InfoNumber r;
    if (tok.empty())
        return r;
    if (tok[0] == '$') {
        if (tok.size() == 1)
            return r; // Invalid
        double v = 0;
        for (size_t i = 1; i < tok.size(); ++i) {
            char c = tok[i];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else {
                r.kind = InfoNumberKind::BadHex;
                return r;
            }
            v = v * 16 + d;
        }
        r.kind = InfoNumberKind::Integer;
        r.value = v;
        return r;
    }
    size_t i = 0;
    if (tok[i] == '+' || tok[i] == '-')
        ++i;
    size_t intDigits = 0, fracDigits = 0;
    while (i < tok.size() && tok[i] >= '0' && tok[i] <= '9') {
        ++i;
        ++intDigits;
    }
    bool real = false;
    if (i < tok.size() && tok[i] == '.') {
        real = true;
        ++i;
        while (i < tok.size() && tok[i] >= '0' && tok[i] <= '9') {
            ++i;
            ++fracDigits;
        }
        if (fracDigits == 0)
            return r; // "12." : a digit must follow the point
    }
    if (intDigits == 0 && fracDigits == 0)
        return r;
    if (intDigits > kInfoMaxDigits || fracDigits > kInfoMaxDigits)
        return r;
    if (i < tok.size() && (tok[i] == 'e' || tok[i] == 'E')) {
        real = true;
        ++i;
        if (i < tok.size() && (tok[i] == '+' || tok[i] == '-'))
            ++i;
        size_t expDigits = 0;
        while (i < tok.size() && tok[i] >= '0' && tok[i] <= '9') {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return r;
    }
    if (i != tok.size())
        return r;
    // The token is a well-formed number of bounded length: strtod reads it completely
    // (a huge exponent gives +-infinity or 0, which the range checks of the callers refuse).
    std::string copy(tok);
    r.value = std::strtod(copy.c_str(), nullptr);
    r.kind = real ? InfoNumberKind::Real : InfoNumberKind::Integer;
    return r;
}

// Cuts a message to the 255 characters a reader's message may hold.
inline std::string InfoMessage(std::string text) {
    if (text.size() > 255)
        text.resize(255);
    return text;
}

// The message for a token that is not the number required (integer or any number).
// Empty when the number is acceptable.
inline std::string InfoNumberMessage(std::string_view tok, const InfoNumber& n, bool needInteger) {
    switch (n.kind) {
    case InfoNumberKind::BadHex:
        return InfoMessage(std::string(tok) + " contains invalid hexadecimal digit.");
    case InfoNumberKind::Invalid:
        return InfoMessage(std::string(tok) + "  .....This is not a valid number . ");
    case InfoNumberKind::Real:
        if (needInteger)
            return InfoMessage(std::string(tok) + "  .....Must be integer.");
        return {};
    case InfoNumberKind::Integer: return {};
    }
    return {};
}

inline const char* kInfoEndsWhereNumber = "File ends where valid number expected.";

// Saturates a value to +-32767 (counts read from description files).
inline int32_t SaturateInfo16(double v) {
    if (v > 32767)
        return 32767;
    if (v < -32767)
        return -32767;
    return static_cast<int32_t>(v);
}

} // namespace lumlog
