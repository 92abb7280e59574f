/*
 * Provides ASCII-only letter case helpers, checks and escapes UTF-8, and converts between UTF-8
 * and Windows-1252. Utf8SequenceLength is the single rule for a well-formed multi-byte sequence,
 * so PrintableText, IsValidUtf8 and Utf8ToWindows1252 agree on which bytes are valid. For the
 * conversions, the table covers 0x80..0x9F, and the bytes 0xA0..0xFF equal their own code points.
 */
#include "base/Text.h"

#include <algorithm>
#include <iterator>

namespace lumlog {

namespace {
// Only A..Z change; bytes of 0x80 and above pass through, so UTF-8 sequences are never altered.
char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
} // namespace

std::string Lower(std::string s) {
    for (char& c : s)
        c = LowerChar(c);
    return s;
}

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerChar(a[i]) != LowerChar(b[i]))
            return false;
    return true;
}

// Lowers copies of both strings on every call, so its order agrees with EqualNoCase: strings that
// compare equal there are neither less nor greater here.
bool LessNoCase(const std::string& a, const std::string& b) { return Lower(a) < Lower(b); }

namespace {

// Length of the well-formed UTF-8 sequence of two to four bytes at text[i], 0 when there is none.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    // The lead byte fixes the length and the allowed range of the second byte; the third and
    // fourth bytes must lie in 80..BF. For example, E0 A0 80 gives 3, while E0 9F BF gives 0
    // because it is an overlong form.
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F; // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    // The length is checked before any continuation byte is read, so a sequence cut off at the end
    // of the text gives 0 and nothing past the end is read.
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return length;
}

} // namespace

std::string PrintableText(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    auto escape = [&](unsigned char c) {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    };
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            // A CR is kept only directly before an LF, so "a\rb" becomes "a\x0db", while "a\r\nb"
            // is unchanged.
            const bool lineEnd = c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
            if ((c < 0x20 && c != '\t' && !lineEnd) || c == 0x7F)
                escape(c);
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        const size_t length = Utf8SequenceLength(text, i);
        // U+0080..U+009F (C2 80..C2 9F) are control characters too.
        if (length == 0 || (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
            escape(c);
            ++i;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        // Returns false at the first byte that is neither ASCII nor the start of a well-formed
        // sequence.
        const size_t length = Utf8SequenceLength(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

namespace {
// The characters of the bytes 0x80..0x9F; the unassigned ones stand for themselves.
constexpr char32_t kWindows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Handles at most three bytes because every caller passes a code point from the table or from
// 0xA0..0xFF, all below 0x10000.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
} // namespace

std::string Windows1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80)
            out += ch;
        else if (c < 0xA0)
            AppendUtf8(out, kWindows1252High[c - 0x80]);
        else
            AppendUtf8(out, c);
    }
    return out;
}

bool Utf8ToWindows1252(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += text[i++];
            continue;
        }
        const size_t length = Utf8SequenceLength(text, i);
        // Four-byte sequences encode code points above U+FFFF, and no such character is in the
        // code page.
        if (length == 0 || length == 4)
            return false;
        // Takes the lead byte's payload bits, then six bits from each continuation byte. For
        // example, C3 BC gives (0x03 << 6) | 0x3C = 0xFC, which is written as the byte FC.
        char32_t c = length == 2 ? lead & 0x1F : lead & 0x0F;
        for (size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        if (c >= 0xA0 && c <= 0xFF) {
            out += static_cast<char>(c);
            continue;
        }
        // Any other code point must appear in the table, and its index becomes the byte 0x80 +
        // index. The unassigned bytes map to themselves in the table, so the output of
        // Windows1252ToUtf8 converts back unchanged.
        const char32_t* at = std::find(std::begin(kWindows1252High), std::end(kWindows1252High), c);
        if (at == std::end(kWindows1252High))
            return false;
        out += static_cast<char>(0x80 + (at - std::begin(kWindows1252High)));
    }
    return true;
}

} // namespace lumlog
