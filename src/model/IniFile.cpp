#include "model/IniFile.h"

#include "base/FdIO.h"

// Debian's SimpleIni.h holds the template bodies behind SI_IMPLEMENTATION; this is its only user.
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <string_view>
#include <system_error>
#include <unistd.h>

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

struct IniDocument::Impl {
    // Not UTF-8 aware (bytes are kept as they are), repeated keys kept (the first one counts),
    // no multi-line values.
    CSimpleIniA ini{false, true, false};
    bool byteOrderMark = false; // the file began with a UTF-8 byte-order mark
    Impl() { ini.SetSpaces(false); }
};

IniDocument::IniDocument() : impl_(std::make_unique<Impl>()) {}
IniDocument::~IniDocument() = default;

namespace {
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The text as the parser reads it. A line ends at CR LF, at a lone LF and at a lone CR (files
// edited or converted on other platforms carry all three); every line is passed on ending in one
// LF, so the parser and the writer see the same lines. Two kinds of damage the parser would turn
// into worse damage on the next write are cleared: a NUL byte would end its parse (everything
// after it would be dropped), and a "[" line without "]" would swallow the following lines into a
// section name. NUL bytes become blanks, and an unterminated section line is dropped like any
// other garbage line.
std::string ParsedLines(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 1);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        const size_t line = out.size();
        out.append(text.substr(start, end - start));
        std::replace(out.begin() + static_cast<std::ptrdiff_t>(line), out.end(), '\0', ' ');
        const size_t first = out.find_first_not_of(" \t", line);
        if (first != std::string::npos && out[first] == '[' && out.find(']', first) == std::string::npos)
            out.resize(line);
        out += '\n';
        if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return out;
}

bool IsNameBlank(char c) { return c == ' ' || c == '\t'; }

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
} // namespace

void IniDocument::LoadFromText(const std::string& text) {
    impl_->ini.Reset();
    impl_->ini.SetSpaces(false);
    std::string_view body = text;
    // A UTF-8 byte-order mark is not part of the first line, and it is written back. (The parser
    // would skip one more mark itself: every mark at the start is taken off here.)
    impl_->byteOrderMark = false;
    while (body.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        impl_->byteOrderMark = true;
        body.remove_prefix(kByteOrderMark.size());
    }
    if (!body.empty()) {
        std::string lines = ParsedLines(body);
        SI_Error rc = impl_->ini.LoadData(lines.data(), lines.size());
        if (rc < 0)
            throw std::bad_alloc();
    }
    modified_ = false;
}

std::string IniDocument::SaveToText() const {
    std::string saved;
    impl_->ini.Save(saved);
    // One blank line between sections (the library writes two).
    std::string raw;
    raw.reserve(saved.size());
    for (char c : saved) {
        if (c == '\n' && raw.size() >= 2 && raw[raw.size() - 1] == '\n' && raw[raw.size() - 2] == '\n')
            continue;
        raw += c;
    }
    // CR LF line ends, as the files' other readers and writers use.
    std::string out;
    out.reserve(raw.size() + raw.size() / 16 + kByteOrderMark.size());
    if (impl_->byteOrderMark)
        out += kByteOrderMark;
    // A first key whose name begins with the bytes of a byte-order mark (a damaged file) would
    // lose them as a mark when read: an empty line keeps them in the key.
    if (raw.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0)
        out += "\r\n";
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r'))
            out += '\r';
        out += raw[i];
    }
    return out;
}

bool IniDocument::SectionExists(const std::string& section) const {
    return impl_->ini.GetSectionSize(section.c_str()) >= 0;
}

bool IniDocument::ValueExists(const std::string& section, const std::string& key) const {
    return impl_->ini.GetValue(section.c_str(), key.c_str(), nullptr) != nullptr;
}

std::vector<std::string> IniDocument::ReadSections() const {
    CSimpleIniA::TNamesDepend names;
    impl_->ini.GetAllSections(names);
    names.sort(CSimpleIniA::Entry::LoadOrder());
    std::vector<std::string> out;
    for (const auto& n : names)
        if (n.pItem && *n.pItem) // keys before the first section belong to no section
            out.emplace_back(n.pItem);
    return out;
}

std::vector<std::string> IniDocument::ReadSection(const std::string& section) const {
    CSimpleIniA::TNamesDepend names;
    impl_->ini.GetAllKeys(section.c_str(), names);
    names.sort(CSimpleIniA::Entry::LoadOrder());
    std::vector<std::string> out;
    CSimpleIniA::Entry::KeyOrder less;
    std::vector<const char*> seen;
    for (const auto& n : names) {
        bool dup = std::any_of(seen.begin(), seen.end(), [&](const char* s) {
            return !less(CSimpleIniA::Entry(s), n) && !less(n, CSimpleIniA::Entry(s));
        });
        if (!dup) {
            seen.push_back(n.pItem);
            out.emplace_back(n.pItem);
        }
    }
    return out;
}

std::string IniDocument::ReadString(const std::string& section, const std::string& key,
                                    const std::string& def) const {
    const char* v = impl_->ini.GetValue(section.c_str(), key.c_str(), nullptr);
    return v ? std::string(v) : def;
}

void IniDocument::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    if (std::string fault = SectionNameFault(section); !fault.empty())
        throw EIniName("The section name '" + ShownName(section) +
                       "' cannot be stored in an INI file: " + fault);
    if (std::string fault = KeyNameFault(key); !fault.empty())
        throw EIniName("The key name '" + ShownName(key) + "' cannot be stored in an INI file: " + fault);
    std::string clean = value;
    for (char& c : clean)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    // An existing key keeps its spelling.
    std::string name = key;
    CSimpleIniA::TNamesDepend keys;
    impl_->ini.GetAllKeys(section.c_str(), keys);
    CSimpleIniA::Entry::KeyOrder less;
    for (const auto& k : keys)
        if (!less(k, CSimpleIniA::Entry(key.c_str())) && !less(CSimpleIniA::Entry(key.c_str()), k)) {
            name = k.pItem;
            break;
        }
    SI_Error rc = impl_->ini.SetValue(section.c_str(), name.c_str(), clean.c_str(), nullptr, true);
    if (rc < 0)
        throw std::bad_alloc();
    modified_ = true;
}

int32_t IniDocument::ReadInteger(const std::string& section, const std::string& key, int32_t def) const {
    const char* v = impl_->ini.GetValue(section.c_str(), key.c_str(), nullptr);
    int32_t out = def;
    if (v && ini::ParseInteger(v, out))
        return out;
    return def;
}

void IniDocument::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

bool IniDocument::ReadBool(const std::string& section, const std::string& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void IniDocument::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

double IniDocument::ReadFloat(const std::string& section, const std::string& key, double def) const {
    const char* v = impl_->ini.GetValue(section.c_str(), key.c_str(), nullptr);
    double out = def;
    if (v && ini::ParseFloat(v, out))
        return out;
    return def;
}

void IniDocument::WriteFloat(const std::string& section, const std::string& key, double value) {
    WriteString(section, key, ini::FormatFloat(value));
}

float IniDocument::ReadTextFloat(const std::string& section, const std::string& key, float def) const {
    const char* v = impl_->ini.GetValue(section.c_str(), key.c_str(), nullptr);
    if (!v)
        return def;
    double out = 0;
    if (!ini::ParseFloat(v, out) || std::fabs(out) > FLT_MAX)
        throw EConvertError("'" + ini::Excerpt(v) + "' is not a valid floating point value");
    return static_cast<float>(out);
}

void IniDocument::WriteTextFloat(const std::string& section, const std::string& key, float value) {
    WriteString(section, key, ini::FormatTextFloat(value));
}

void IniDocument::EraseSection(const std::string& section) {
    if (impl_->ini.Delete(section.c_str(), nullptr))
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
std::string TemporaryPathFor(const std::string& path) {
    auto slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return DirectoryPart(path) + "." + base + ".tmp";
}
} // namespace

void RemoveStaleTemporary(const std::string& path) { (void)::unlink(TemporaryPathFor(path).c_str()); }

void WriteFileAtomically(const std::string& path, const std::string& text) {
    // Writers of a directory's files hold its INI lock, so a fixed name is safe; a leftover of a
    // killed writer is overwritten here and removed by the next reader (RemoveStaleTemporary).
    std::string tmp = TemporaryPathFor(path);

    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        ThrowErrno(errno, "Unable to write " + path);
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
    if (err) {
        ::unlink(tmp.c_str());
        ThrowErrno(err, "Unable to write " + path);
    }
}

std::string KINIFile::LockPathFor(const std::string& iniPath) {
    return DirectoryPart(iniPath) + "lockINI.lock";
}

KINIFile::KINIFile(const std::string& path) : path_(path) {
    std::string lockPath = LockPathFor(path);
    if (!lock_.Acquire(lockPath))
        throw ELockFailure("Failed to obtain a lock for the file: " + lockPath);
    RemoveStaleTemporary(path);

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
    WriteFileAtomically(path_, SaveToText());
    ClearModified();
}

} // namespace lumlog
