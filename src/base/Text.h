// Small string helpers shared by every layer: ASCII letter case and affixes.
#pragma once
#include <string>
#include <string_view>

namespace lumlog {

// ASCII letters lowered / raised; other bytes (UTF-8 sequences included) unchanged.
std::string Lower(std::string s);
std::string Upper(std::string s);
bool EqualNoCase(std::string_view a, std::string_view b);
// Ordering by the lowered texts.
bool LessNoCase(const std::string& a, const std::string& b);
inline bool Contains(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}
inline bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Text from outside (a logger's reply, line noise, a file's bytes) made fit to be shown in a
// message: every byte that would not show as itself is written as \xHH (lower-case hex) - control
// characters (C0, DEL and the C1 range), and bytes that are not part of a well-formed UTF-8
// sequence. Printable ASCII, tabs, line feeds, CR LF pairs and well-formed UTF-8 stay as they are.
std::string PrintableText(std::string_view text);

// Text encodings of files made by other programs. Files written on the loggers' original desktop
// platform hold Windows-1252 ("M\xfcller"); this program works in UTF-8.
// True when every byte belongs to a well-formed UTF-8 sequence (ASCII included).
bool IsValidUtf8(std::string_view text);
// Windows-1252 bytes as UTF-8. The five bytes the code page leaves unassigned (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) become the control characters of the same number, so that they convert back.
std::string Windows1252ToUtf8(std::string_view text);
// UTF-8 as Windows-1252 into out; false (out unspecified) when text is not well-formed UTF-8 or
// holds a character the code page does not have.
bool Utf8ToWindows1252(std::string_view text, std::string& out);

} // namespace lumlog
