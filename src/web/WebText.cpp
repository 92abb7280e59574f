/*
 * Escapes network text for HTML, URL path segments and JSON, and strictly decodes request paths
 * and queries. Html and Json walk the text through EachCharacter, which hands over whole UTF-8
 * characters and turns each bad byte into U+FFFD, so their escaping only has to look at one-byte
 * characters. SplitPath decodes each segment with DecodeSegment; that and ParseQuery share
 * PercentDecode. A piece that is refused makes the whole path or query fail rather than being
 * skipped.
 */
#include "web/WebText.h"

#include "base/Text.h"

namespace lumlog::web {
namespace {

// Appends text as UTF-8, each byte sequence that is not UTF-8 text replaced by U+FFFD; emit gets
// every complete character (1..4 bytes).
template <class Emit>
void EachCharacter(std::string_view text, Emit emit) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 0xE2 masked with 0xF0 is 0xE0, so 3 bytes; a
        // continuation byte (0x80..0xBF) or 0xF8 and above gives 0.
        size_t n = c < 0x80             ? 1
                   : (c & 0xE0) == 0xC0 ? 2
                   : (c & 0xF0) == 0xE0 ? 3
                   : (c & 0xF8) == 0xF0 ? 4
                                        : 0;
        // Only one byte is skipped on failure, so the rest is tried again: "\xE2\x82A" gives
        // U+FFFD for 0xE2, U+FFFD for 0x82, then "A" unchanged.
        if (n == 0 || i + n > text.size() || !IsValidUtf8(text.substr(i, n))) {
            emit(std::string_view("\xEF\xBF\xBD"));
            ++i;
            continue;
        }
        emit(text.substr(i, n));
        i += n;
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decodes raw; false for an invalid escape or a decoded NUL. plus: '+' is a blank.
bool PercentDecode(std::string_view raw, std::string& out, bool plus) {
    out.clear();
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '%') {
            // Both hex digits must fit before the end: for "%4" i+2 is 2, not below the size 2, so
            // it fails; "%41" decodes.
            if (i + 2 >= raw.size())
                return false;
            const int hi = HexValue(raw[i + 1]), lo = HexValue(raw[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            // "%2F" gives 2*16+15 = 47, a '/'; it is kept here, and DecodeSegment refuses it
            // afterwards.
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (plus && c == '+') {
            c = ' ';
        }
        // Checked after decoding, so a literal NUL and "%00" are both refused.
        if (c == '\0')
            return false;
        out += c;
    }
    return true;
}

} // namespace

std::string Html(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    EachCharacter(text, [&](std::string_view ch) {
        // Multi-byte characters, the U+FFFD replacement included, skip the escaping and are copied
        // as they are.
        if (ch.size() == 1) {
            const char c = ch[0];
            switch (c) {
            case '&': out += "&amp;"; return;
            case '<': out += "&lt;"; return;
            case '>': out += "&gt;"; return;
            case '"': out += "&quot;"; return;
            case '\'': out += "&#39;"; return;
            default: break;
            }
            // Other C0 controls and DEL are dropped, not escaped.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n')
                return;
            if (c == 0x7F)
                return;
        }
        out += ch;
    });
    return out;
}

std::string UrlSegment(std::string_view text) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    // Every byte can become three characters.
    out.reserve(text.size() * 3);
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            // A blank (0x20) becomes "%20", the byte 0xC3 "%C3"; the digits are upper case.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string Json(std::string_view text) {
    static const char* const hex = "0123456789abcdef";
    std::string out = "\"";
    EachCharacter(text, [&](std::string_view ch) {
        if (ch.size() == 1) {
            const auto c = static_cast<unsigned char>(ch[0]);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
                return;
            }
            if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7F) {
                if (c == '\n') {
                    out += "\\n";
                    return;
                }
                if (c == '\t') {
                    out += "\\t";
                    return;
                }
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
                return;
            }
        }
        out += ch;
    });
    out += '"';
    return out;
}

bool DecodeSegment(std::string_view raw, std::string& out) {
    // A decoded byte takes at most three raw bytes, so a raw segment longer than 765 cannot decode
    // to 255 or fewer and is refused before decoding.
    if (raw.size() > kMaxSegmentBytes * 3 || !PercentDecode(raw, out, false))
        return false;
    // Checked on the decoded text, so "%2e%2e" is refused just as ".." is.
    if (out.empty() || out == "." || out == ".." || out.size() > kMaxSegmentBytes || !IsValidUtf8(out))
        return false;
    return out.find_first_of("/\\") == std::string::npos;
}

bool SplitPath(std::string_view path, std::vector<std::string>& segments, bool& trailingSlash) {
    segments.clear();
    trailingSlash = false;
    if (path.empty() || path[0] != '/' || path.size() > kMaxPathBytes)
        return false;
    std::string_view rest = path.substr(1);
    // "/" alone gives no segments and a trailing slash.
    if (rest.empty()) {
        trailingSlash = true;
        return true;
    }
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view raw = rest.substr(0, slash);
        std::string decoded;
        // An empty raw segment, as in "//a", fails here.
        if (!DecodeSegment(raw, decoded))
            return false;
        segments.push_back(std::move(decoded));
        if (slash == std::string_view::npos)
            break;
        rest = rest.substr(slash + 1);
        // "/p/" ends with rest empty: one segment "p" and trailingSlash set.
        if (rest.empty())
            trailingSlash = true;
    }
    return true;
}

bool ParseQuery(std::string_view query, std::vector<std::pair<std::string, std::string>>& pairs) {
    pairs.clear();
    if (query.size() > kMaxPathBytes)
        return false;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        // Empty items from "&&" or a trailing '&' are skipped and not counted.
        if (!item.empty()) {
            // Sixteen pairs pass; a seventeenth refuses the whole query.
            if (pairs.size() >= 16)
                return false;
            const size_t eq = item.find('=');
            std::string key, value;
            // Without '=' the whole item is the key and the value stays empty: "a" gives ("a",
            // "").
            if (!PercentDecode(item.substr(0, eq), key, true) ||
                (eq != std::string_view::npos && !PercentDecode(item.substr(eq + 1), value, true)))
                return false;
            pairs.emplace_back(std::move(key), std::move(value));
        }
        if (amp == std::string_view::npos)
            break;
        query = query.substr(amp + 1);
    }
    return true;
}

} // namespace lumlog::web
