#include "model/IniFile.h"

#include "base/FdIO.h"
#include "base/TempOutputs.h"
#include "base/Text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <iterator>
#include <list>
#include <sys/stat.h>
#include <string_view>
#include <system_error>
#include <ctime>
#include <unistd.h>
#include <unordered_map>

namespace lumlog {

namespace ini {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "e+20" -> "E20", "e-05" -> "E-5": the exponent style of the files' other writers.
std::string TidyExponent(std::string s) {
    auto e = s.find('e');
    if (e == std::string::npos)
        return s;
    std::string mantissa = s.substr(0, e);
    std::string exp = s.substr(e + 1);
    bool negative = false;
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
        negative = exp[0] == '-';
        exp.erase(0, 1);
    }
    while (exp.size() > 1 && exp[0] == '0')
        exp.erase(0, 1);
    return mantissa + "E" + (negative ? "-" : "") + exp;
}

std::string FormatGeneral(double value, int digits) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, digits);
    if (r.ec != std::errc())
        return "0";
    return TidyExponent(std::string(buf, r.ptr));
}
} // namespace

bool ParseInteger(const std::string& text, int32_t& value) {
    std::string_view s = Trim(text);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), IsDigit))
        return false;
    int64_t v = 0;
    for (char c : s)
        v = v * 10 + (c - '0');
    if (negative)
        v = -v;
    if (v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

bool ParseFloat(const std::string& text, double& value) {
    std::string_view s = Trim(text);
    if (!s.empty() && s[0] == '+')
        s.remove_prefix(1);
    // Check the syntax first: from_chars would also take "inf", "nan" and hexadecimal forms.
    size_t i = 0;
    if (i < s.size() && s[i] == '-')
        ++i;
    size_t digits = 0;
    while (i < s.size() && IsDigit(s[i]))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        size_t expDigits = 0;
        while (i < s.size() && IsDigit(s[i]))
            ++i, ++expDigits;
        if (expDigits == 0)
            return false;
    }
    if (i != s.size())
        return false;
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

std::string FormatFloat(double value) { return FormatGeneral(value, 15); }

std::string FormatTextFloat(float value) { return FormatGeneral(static_cast<double>(value), 7); }

std::string Excerpt(const std::string& value) {
    size_t characters = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        if ((static_cast<unsigned char>(value[i]) & 0xC0) == 0x80)
            continue; // inside a UTF-8 sequence
        if (characters == kExcerptLength)
            return value.substr(0, i) + "\u2026";
        ++characters;
    }
    return value;
}

} // namespace ini

// ---------------------------------------------------------------------------------------------
// IniDocument
//
// The file is kept as its lines, byte for byte, with their own line ends. Reading indexes the
// sections and keys of those lines; a write changes the one line of its key (or adds lines), so
// every line nobody wrote to is written back exactly as it was read: comments, blanks around "=",
// lines the format ignores, line ends and the text encoding.

namespace {
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsNameBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsNameBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsNameBlank(s.back()))
        s.remove_suffix(1);
    return s;
}
} // namespace

struct IniDocument::Impl {
    struct Line {
        std::string raw; // the bytes of the line, without its end
        std::string end; // "\r\n", "\n", "\r", or "" for a last line without an end
    };
    using LineIt = std::list<Line>::iterator;

    struct Entry {
        std::string key;    // as read (UTF-8)
        std::string value;  // as read (UTF-8), without blanks at either end
        std::string rawKey; // the key's bytes in the file, a changed line is written with them
        LineIt line;
    };
    struct Section {
        std::string name; // as read (UTF-8)
        std::vector<LineIt> headers;
        std::vector<Entry> entries;                         // file order, repeated keys included
        std::unordered_map<std::string, size_t> firstEntry; // lowered key -> its first entry
        bool hasTail = false;
        LineIt tail; // the section's last header or key line: new keys go after it
    };

    std::string prefix; // the byte-order marks the file began with
    std::list<Line> lines;
    std::vector<Section> sections; // file order; the part before the first header is ""
    std::unordered_map<std::string, size_t> sectionIndex; // lowered name -> section
    bool windows1252 = false;     // the file is not UTF-8: what is written is Windows-1252 where it can be
    std::string lineEnd = "\r\n"; // the file's most common line end, used for new lines

    // A name or value read from the file: UTF-8 as it is, anything else as Windows-1252.
    static std::string Decode(std::string_view bytes) {
        return IsValidUtf8(bytes) ? std::string(bytes) : Windows1252ToUtf8(bytes);
    }
    // A name or value to be written, in the file's encoding. A Windows-1252 file gets UTF-8 only
    // for characters its code page lacks, and for texts whose Windows-1252 bytes would happen to
    // read as UTF-8 (they would not read back as written).
    std::string Encode(const std::string& text) const {
        if (!windows1252 || std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; }))
            return text;
        std::string bytes;
        if (Utf8ToWindows1252(text, bytes) && !IsValidUtf8(bytes))
            return bytes;
        return text;
    }

    // Names given by the caller are taken as they would read from a file: bytes that are not
    // UTF-8 as Windows-1252.
    Section* Find(const std::string& section) {
        auto at = sectionIndex.find(Lower(Decode(section)));
        return at == sectionIndex.end() ? nullptr : &sections[at->second];
    }
    const Section* Find(const std::string& section) const {
        auto at = sectionIndex.find(Lower(Decode(section)));
        return at == sectionIndex.end() ? nullptr : &sections[at->second];
    }
    const Entry* Find(const std::string& section, const std::string& key) const {
        const Section* s = Find(section);
        if (!s)
            return nullptr;
        auto at = s->firstEntry.find(Lower(Decode(key)));
        return at == s->firstEntry.end() ? nullptr : &s->entries[at->second];
    }

    Section& SectionNamed(const std::string& name) {
        auto [at, added] = sectionIndex.emplace(Lower(name), sections.size());
        if (added) {
            sections.emplace_back();
            sections.back().name = name;
        }
        return sections[at->second];
    }

    static void AddEntry(Section& s, std::string key, std::string value, std::string rawKey, LineIt line) {
        s.firstEntry.emplace(Lower(key), s.entries.size());
        s.entries.push_back({std::move(key), std::move(value), std::move(rawKey), line});
        s.tail = line;
        s.hasTail = true;
    }

    // Indexes the lines. A section line is "[" name "]" after optional blanks (what follows "]"
    // is ignored, a "[" line without "]" is no section line); a key line is key "=" value with
    // blanks around both taken off; lines beginning with ";" or "#", lines without "=" and lines
    // with an empty key are ignored. A NUL byte reads as a blank.
    void Index() {
        sections.clear();
        sectionIndex.clear();
        Section* current = &SectionNamed("");
        for (auto it = lines.begin(); it != lines.end(); ++it) {
            std::string text = it->raw;
            std::replace(text.begin(), text.end(), '\0', ' ');
            std::string_view s = text;
            while (!s.empty() && IsNameBlank(s.front()))
                s.remove_prefix(1);
            if (s.empty() || s.front() == ';' || s.front() == '#')
                continue;
            if (s.front() == '[') {
                const size_t close = s.find(']');
                if (close == std::string_view::npos)
                    continue;
                current = &SectionNamed(Decode(TrimBlanks(s.substr(1, close - 1))));
                current->headers.push_back(it);
                current->tail = it;
                current->hasTail = true;
                continue;
            }
            const size_t equals = s.find('=');
            if (equals == std::string_view::npos || equals == 0)
                continue;
            const std::string_view rawKey = TrimBlanks(s.substr(0, equals));
            // The raw key with its NUL bytes, as the line holds it.
            const size_t keyStart = static_cast<size_t>(rawKey.data() - text.data());
            AddEntry(*current, Decode(rawKey), Decode(TrimBlanks(s.substr(equals + 1))),
                     it->raw.substr(keyStart, rawKey.size()), it);
        }
    }
};

IniDocument::IniDocument() : impl_(std::make_unique<Impl>()) { impl_->Index(); }
IniDocument::~IniDocument() = default;

namespace {
// A name as quoted in a message: control bytes spelled out ("SITE<CR>"), long names cut.
std::string ShownName(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (c == '\r')
            out += "<CR>";
        else if (c == '\n')
            out += "<LF>";
        else if (c == '\0')
            out += "<NUL>";
        else if (c == '\t')
            out += "<TAB>";
        else if (c < 0x20 || c == 0x7f) {
            static const char kHex[] = "0123456789ABCDEF";
            out += "<0x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
            out += '>';
        } else
            out += static_cast<char>(c);
    }
    return ini::Excerpt(out);
}

// Why a section name would read back as another section (or none): empty when it is safe. The
// empty name is the part of the file before the first section.
std::string SectionNameFault(const std::string& name) {
    if (name.find_first_of("\r\n") != std::string::npos)
        return "it contains a line break";
    if (name.find('\0') != std::string::npos)
        return "it contains a NUL byte";
    if (name.find(']') != std::string::npos)
        return "it contains ']'";
    if (!name.empty() && (IsNameBlank(name.front()) || IsNameBlank(name.back())))
        return "it begins or ends with a blank";
    return {};
}

// Why a key name would read back as another key, a comment or a section line: empty when safe.
std::string KeyNameFault(const std::string& name) {
    if (name.empty())
        return "it is empty";
    if (name.find_first_of("\r\n") != std::string::npos)
        return "it contains a line break";
    if (name.find('\0') != std::string::npos)
        return "it contains a NUL byte";
    if (name.find('=') != std::string::npos)
        return "it contains '='";
    if (name.front() == ';' || name.front() == '#')
        return "it begins with a comment character";
    if (name.front() == '[')
        return "it begins with '['";
    if (IsNameBlank(name.front()) || IsNameBlank(name.back()))
        return "it begins or ends with a blank";
    return {};
}

bool IsBlankLine(const std::string& raw) {
    return std::all_of(raw.begin(), raw.end(), [](char c) { return IsNameBlank(c); });
}
} // namespace

void IniDocument::LoadFromText(const std::string& text) {
    Impl& d = *impl_;
    d.lines.clear();
    d.prefix.clear();
    std::string_view body = text;
    // Byte-order marks are not part of the first line; they are written back as they were.
    while (body.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        d.prefix += kByteOrderMark;
        body.remove_prefix(kByteOrderMark.size());
    }
    d.windows1252 = !IsValidUtf8(body);
    size_t crlf = 0, lf = 0, cr = 0;
    // A line ends at CR LF, at a lone LF and at a lone CR (files edited or converted on other
    // platforms carry all three).
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find_first_of("\r\n", start);
        Impl::Line line;
        if (end == std::string_view::npos) {
            line.raw = body.substr(start);
            start = body.size();
        } else {
            line.raw = body.substr(start, end - start);
            const size_t length = body[end] == '\r' && end + 1 < body.size() && body[end + 1] == '\n' ? 2 : 1;
            line.end = body.substr(end, length);
            ++(length == 2 ? crlf : body[end] == '\n' ? lf : cr);
            start = end + length;
        }
        d.lines.push_back(std::move(line));
    }
    // New lines get the line end most lines have (CR LF when none has one).
    d.lineEnd = lf > crlf && lf >= cr ? "\n" : cr > crlf && cr > lf ? "\r" : "\r\n";
    d.Index();
    modified_ = false;
}

std::string IniDocument::SaveToText() const {
    const Impl& d = *impl_;
    std::string out = d.prefix;
    for (auto it = d.lines.begin(); it != d.lines.end(); ++it) {
        out += it->raw;
        // A last line without an end that has lines after it now needs one.
        out += it->end.empty() && std::next(it) != d.lines.end() ? d.lineEnd : it->end;
    }
    // A first key whose name begins with the bytes of a byte-order mark would lose them as a mark
    // when read: an empty line keeps them in the key.
    if (d.prefix.empty() && out.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0)
        out.insert(0, d.lineEnd);
    return out;
}

bool IniDocument::Windows1252() const { return impl_->windows1252; }

bool IniDocument::SectionExists(const std::string& section) const {
    const Impl::Section* s = impl_->Find(section);
    return s && (!s->headers.empty() || !s->entries.empty());
}

bool IniDocument::ValueExists(const std::string& section, const std::string& key) const {
    return impl_->Find(section, key) != nullptr;
}

std::vector<std::string> IniDocument::ReadSections() const {
    std::vector<std::string> out;
    for (const auto& s : impl_->sections)
        if (!s.name.empty() && !s.headers.empty()) // keys before the first section belong to no section
            out.push_back(s.name);
    return out;
}

std::vector<std::string> IniDocument::ReadSection(const std::string& section) const {
    std::vector<std::string> out;
    if (const Impl::Section* s = impl_->Find(section))
        for (size_t i = 0; i < s->entries.size(); ++i)
            if (s->firstEntry.at(Lower(s->entries[i].key)) == i)
                out.push_back(s->entries[i].key);
    return out;
}

std::string IniDocument::ReadString(const std::string& section, const std::string& key,
                                    const std::string& def) const {
    const Impl::Entry* e = impl_->Find(section, key);
    return e ? e->value : def;
}

void IniDocument::WriteString(const std::string& sectionIn, const std::string& keyIn,
                              const std::string& value) {
    if (std::string fault = SectionNameFault(sectionIn); !fault.empty())
        throw EIniName("The section name '" + ShownName(sectionIn) +
                       "' cannot be stored in an INI file: " + fault);
    if (std::string fault = KeyNameFault(keyIn); !fault.empty())
        throw EIniName("The key name '" + ShownName(keyIn) + "' cannot be stored in an INI file: " + fault);
    // Line breaks would start new lines, and blanks at the ends are not read back. Bytes that are
    // not UTF-8 are Windows-1252 text, as they would read from a file.
    const std::string section = Impl::Decode(sectionIn), key = Impl::Decode(keyIn);
    std::string clean = Impl::Decode(value);
    for (char& c : clean)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    clean = std::string(TrimBlanks(clean));
    Impl& d = *impl_;
    Impl::Section* s = d.Find(section);
    if (s) {
        auto at = s->firstEntry.find(Lower(key));
        if (at != s->firstEntry.end()) {
            Impl::Entry& e = s->entries[at->second];
            if (e.value == clean)
                return; // the line stays as it is, byte for byte
            // An existing key keeps its spelling (and its bytes).
            e.line->raw = e.rawKey + "=" + d.Encode(clean);
            e.value = std::move(clean);
            modified_ = true;
            return;
        }
    }
    if (!s || (!s->hasTail && !section.empty())) {
        // A new section at the end of the file, after one blank line.
        if (!d.lines.empty() && !IsBlankLine(d.lines.back().raw))
            d.lines.push_back(Impl::Line{"", d.lineEnd});
        auto header = d.lines.insert(d.lines.end(), Impl::Line{"[" + d.Encode(section) + "]", d.lineEnd});
        s = &d.SectionNamed(section);
        s->headers.push_back(header);
        s->tail = header;
        s->hasTail = true;
    }
    const std::string rawKey = d.Encode(key);
    // The keys before the first section begin the file.
    auto where = s->hasTail ? std::next(s->tail) : d.lines.begin();
    auto line = d.lines.insert(where, Impl::Line{rawKey + "=" + d.Encode(clean), d.lineEnd});
    Impl::AddEntry(*s, key, std::move(clean), rawKey, line);
    modified_ = true;
}

int32_t IniDocument::ReadInteger(const std::string& section, const std::string& key, int32_t def) const {
    const Impl::Entry* e = impl_->Find(section, key);
    int32_t out = def;
    if (e && ini::ParseInteger(e->value, out))
        return out;
    return def;
}

// The typed writers leave a key alone whose text already reads as the value ("+5", "1.50",
// "-1" for true): a key nobody changed keeps its bytes.

void IniDocument::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    const Impl::Entry* e = impl_->Find(section, key);
    int32_t stored = 0;
    if (e && ini::ParseInteger(e->value, stored) && stored == value)
        return;
    WriteString(section, key, std::to_string(value));
}

bool IniDocument::ReadBool(const std::string& section, const std::string& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void IniDocument::WriteBool(const std::string& section, const std::string& key, bool value) {
    const Impl::Entry* e = impl_->Find(section, key);
    int32_t stored = 0;
    if (e && ini::ParseInteger(e->value, stored) && (stored != 0) == value)
        return;
    WriteString(section, key, value ? "1" : "0");
}

double IniDocument::ReadFloat(const std::string& section, const std::string& key, double def) const {
    const Impl::Entry* e = impl_->Find(section, key);
    double out = def;
    if (e && ini::ParseFloat(e->value, out))
        return out;
    return def;
}

void IniDocument::WriteFloat(const std::string& section, const std::string& key, double value) {
    const Impl::Entry* e = impl_->Find(section, key);
    double stored = 0;
    if (e && ini::ParseFloat(e->value, stored) && stored == value)
        return;
    WriteString(section, key, ini::FormatFloat(value));
}

std::string IniDocument::UnreadableValueText(const std::string& section, const std::string& key,
                                             const std::string& kind) const {
    const Impl::Entry* e = impl_->Find(section, key);
    std::string text = "'" + ini::Excerpt(e ? e->value : std::string()) + "' is not a valid " + kind +
                       " value: the key " + ShownName(key) + " in the section [" + ShownName(section) + "]";
    if (!origin_.empty())
        text += " of " + origin_;
    return text;
}

float IniDocument::ReadTextFloat(const std::string& section, const std::string& key, float def) const {
    const Impl::Entry* e = impl_->Find(section, key);
    if (!e)
        return def;
    double out = 0;
    if (!ini::ParseFloat(e->value, out) || std::fabs(out) > FLT_MAX)
        throw EConvertError(UnreadableValueText(section, key, "floating point"));
    return static_cast<float>(out);
}

void IniDocument::WriteTextFloat(const std::string& section, const std::string& key, float value) {
    const Impl::Entry* e = impl_->Find(section, key);
    double stored = 0;
    if (e && ini::ParseFloat(e->value, stored) && std::fabs(stored) <= FLT_MAX &&
        static_cast<float>(stored) == value)
        return;
    WriteString(section, key, ini::FormatTextFloat(value));
}

void IniDocument::EraseSection(const std::string& section) {
    Impl& d = *impl_;
    Impl::Section* s = d.Find(section);
    if (!s || (s->headers.empty() && s->entries.empty()))
        return;
    if (s->headers.empty()) { // the keys before the first section
        for (const auto& e : s->entries)
            d.lines.erase(e.line);
    } else {
        // Every part of the file under one of the section's headers: the header and the lines up
        // to the next header, except the blank lines that part ends with (they go with the next
        // section). The part that ends the file takes the blank lines before it along.
        std::vector<Impl::LineIt> headers = s->headers;
        for (Impl::LineIt header : headers) {
            Impl::LineIt end = std::next(header);
            for (; end != d.lines.end(); ++end) {
                std::string text = end->raw;
                std::replace(text.begin(), text.end(), '\0', ' ');
                std::string_view t = text;
                while (!t.empty() && IsNameBlank(t.front()))
                    t.remove_prefix(1);
                if (!t.empty() && t.front() == '[' && t.find(']') != std::string_view::npos)
                    break;
            }
            Impl::LineIt first = header;
            if (end == d.lines.end()) {
                while (first != d.lines.begin() && IsBlankLine(std::prev(first)->raw))
                    --first;
            } else {
                while (std::prev(end) != header && IsBlankLine(std::prev(end)->raw))
                    --end;
            }
            d.lines.erase(first, end);
        }
    }
    d.Index();
    modified_ = true;
}

// ---------------------------------------------------------------------------------------------
// KINIFile

namespace {
std::string DirectoryPart(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

[[noreturn]] void ThrowErrno(int err, const std::string& what) {
    throw std::system_error(err, std::generic_category(), what);
}
} // namespace

namespace {
std::string BaseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// This computer's name as it may appear in a file name.
const std::string& HostTag() {
    static const std::string tag = [] {
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) != 0 || !name[0])
            return std::string("localhost");
        std::string out;
        for (const char* c = name; *c && out.size() < 64; ++c) {
            const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                               (*c >= '0' && *c <= '9') || *c == '-' || *c == '_';
            out += plain ? *c : '_';
        }
        return out;
    }();
    return tag;
}

// Seconds after which a temporary file of another computer is taken as abandoned: a writer fills
// and renames its file within a moment.
constexpr time_t kAbandonedSeconds = 10 * 60;

// Whether a file in the directory of path is a temporary file of one of its writers that can no
// longer be in use. name is the file name without folder.
bool AbandonedTemporary(const std::string& base, const std::string& name, const struct stat& st) {
    const bool old = st.st_mtime < ::time(nullptr) - kAbandonedSeconds;
    if (name == "." + base + ".tmp")
        return old; // the fixed name of earlier versions
    const std::string head = "." + base + ".";
    constexpr std::string_view kTail = ".tmp";
    if (name.size() < head.size() + kTail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - kTail.size(), kTail.size(), kTail) != 0)
        return false;
    // "." + name + "." + host + "." + process + "-" + counter + ".tmp"
    const std::string middle = name.substr(head.size(), name.size() - head.size() - kTail.size());
    const size_t dot = middle.rfind('.');
    if (dot == std::string::npos)
        return old; // another program's file
    const std::string host = middle.substr(0, dot), ids = middle.substr(dot + 1);
    const size_t dash = ids.find('-');
    const std::string pid = ids.substr(0, dash);
    const bool numeric = dash != std::string::npos && !pid.empty() && pid.size() <= 9 &&
                         std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (host != HostTag() || !numeric)
        return old;
    // A writer of this computer: abandoned once its process is gone.
    const pid_t writer = static_cast<pid_t>(std::stol(pid));
    return writer != ::getpid() && ::kill(writer, 0) != 0 && errno == ESRCH;
}
} // namespace

namespace {
std::function<int(const std::string&)> g_writeFault;
} // namespace

void SetWriteFaultForTests(std::function<int(const std::string& path)> fault) {
    g_writeFault = std::move(fault);
}

std::string TemporaryPathFor(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return DirectoryPart(path) + "." + BaseName(path) + "." + HostTag() + "." + std::to_string(::getpid()) +
           "-" + std::to_string(counter++) + ".tmp";
}

void RemoveStaleTemporary(const std::string& path) {
    const std::string dir = DirectoryPart(path);
    const std::string base = BaseName(path);
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return;
    const int dirFd = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.')
            continue;
        struct stat st {};
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (AbandonedTemporary(base, e->d_name, st))
            (void)::unlinkat(dirFd, e->d_name, 0);
    }
    ::closedir(d);
}

void WriteFileAtomically(const std::string& path, const std::string& text) {
    // The temporary file's name is this writer's own (computer, process, counter): on a folder
    // shared by computers whose locks do not reach each other, no writer truncates, renames or
    // removes another one's file.
    if (g_writeFault)
        if (const int err = g_writeFault(path); err != 0)
            ThrowErrno(err, "Unable to write " + path);
    std::string tmp;
    int slot = -1, fd = -1;
    // A file of this name can only be a leftover of an earlier process that had this ID: the
    // next name is taken.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        ForgetTemporary(slot);
        tmp = TemporaryPathFor(path);
        slot = RegisterTemporary(tmp); // removed should a signal stop the process
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int err = errno;
        ForgetTemporary(slot);
        ThrowErrno(err, "Unable to write " + path);
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        (void)::fchmod(fd, st.st_mode & 07777);
    int err = WriteAll(fd, text.data(), text.size());
    if (!err && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && !err)
        err = errno;
    if (!err && ::rename(tmp.c_str(), path.c_str()) != 0)
        err = errno;
    if (err)
        ::unlink(tmp.c_str());
    ForgetTemporary(slot);
    if (err)
        ThrowErrno(err, "Unable to write " + path);
}

std::string KINIFile::LockPathFor(const std::string& iniPath) {
    return DirectoryPart(iniPath) + "lockINI.lock";
}

KINIFile::KINIFile(const std::string& path) : path_(path) {
    std::string lockPath = LockPathFor(path);
    if (!lock_.Acquire(lockPath))
        throw ELockFailure("Failed to obtain a lock for the file: " + lockPath);
    SetOrigin(path);

    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return; // a missing file reads as empty
        ThrowErrno(errno, "Unable to read " + path);
    }
    std::string text;
    int err = ReadAll(fd, text);
    ::close(fd);
    if (err)
        ThrowErrno(err, "Unable to read " + path);
    LoadFromText(text);
}

KINIFile::~KINIFile() { Close(); }

void KINIFile::Close() { lock_.Release(); }

void KINIFile::UpdateFile() {
    if (!Modified())
        return;
    if (!lock_.Held())
        throw std::logic_error("INI file written after its lock was released: " + path_);
    RemoveStaleTemporary(path_);
    WriteFileAtomically(path_, SaveToText());
    ClearModified();
}

} // namespace lumlog
