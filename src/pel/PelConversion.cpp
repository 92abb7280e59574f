// Opening a .sol/.cal pair into the integrated form, and writing it back.
#include "pel/PelConversion.h"

#include "base/BlockIO.h"
#include "base/Text.h"
#include "model/Network.h"
#include "pel/CalibInfo.h"
#include "solar/SolarInfoLexer.h"
#include "solar/SolarInfoParse.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>

namespace lumlog {

namespace fs = std::filesystem;

namespace {

// ReadWhole tests this limit after each 64 KiB chunk against the text read so far, so a file of
// exactly 16 MiB still passes.
constexpr size_t kMaxFileBytes = 16 * 1024 * 1024; // larger files are no description files
// Checked against each raw name token when the LAMBDAS section is read, and through Unwritable
// against every name, heading and unit before anything is written back.
constexpr int kNameMax = 32;                       // characters of a channel name, heading or unit

// These are ASCII-only tests, so bytes above 127 never count as letters or digits and never depend
// on the locale.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Takes the string by value and returns the changed copy. The file form uses '_' for a blank and
// the in-memory form uses ' ', so the two directions are Replace(x,'_',' ') and Replace(x,'
// ','_').
std::string Replace(std::string s, char from, char to) {
    std::replace(s.begin(), s.end(), from, to);
    return s;
}

int LineOf(const std::string& text, size_t pos) {
    return 1 +
           static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
}

// On failure it fills why and returns false, and text may hold a partial read. The first file that
// fails decides the message.
bool ReadWhole(const std::string& path, std::string& text, std::string& why) {
    std::string reason;
    std::FILE* f = OpenRegularInput(path, &reason);
    if (!f) {
        why = "Unable to read \"" + path + "\": " + reason;
        return false;
    }
    text.clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
        if (text.size() > kMaxFileBytes) {
            std::fclose(f);
            why = "\"" + path + "\" is too large for a Sol or Cal file.";
            return false;
        }
    }
    const bool failed = std::ferror(f) != 0;
    // errno is saved before fclose, which could otherwise overwrite the code left by the failed
    // fread.
    const int err = errno;
    std::fclose(f);
    if (failed) {
        why = "Unable to read \"" + path + "\": " + std::strerror(err);
        return false;
    }
    return true;
}

// A final line without '\n' still counts: "a\nb" gives 2, "a\n" gives 1 and "" gives 0. Convert
// needs at least 2 lines in each file.
int CountLines(const std::string& text) {
    int n = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    if (!text.empty() && text.back() != '\n')
        ++n;
    return n;
}

// Only the first line decides the line-ending style used when a file is written back. A file with
// no '\n' at all counts as LF.
bool FirstLineEndsWithCrLf(const std::string& text) {
    size_t nl = text.find('\n');
    return nl != std::string::npos && nl > 0 && text[nl - 1] == '\r';
}

// ---- the heads ----------------------------------------------------------------------------------

struct HeadFault {
    // The reason thrown out of ReadInteger or ReadHead. Convert catches it and puts the name of
    // the file it came from in front.
    std::string text;
};

// Reads the next token as a number and throws if it is missing or if InfoNumberMessage reports a
// problem. The value is clamped to the int range so the cast stays defined, and the cast drops the
// fraction toward zero (3.7 gives 3). Range checks are left to the caller.
int ReadInteger(InfoLexer& r) {
    std::string_view t;
    if (!r.Next(t))
        throw HeadFault{kInfoEndsWhereNumber};
    InfoNumber n = ParseInfoNumber(t);
    std::string m = InfoNumberMessage(t, n, true);
    if (!m.empty())
        throw HeadFault{m};
    return static_cast<int>(std::clamp(n.value, -2147483647.0, 2147483647.0));
}

// The six head items with the ranges of the Solar Info head.
PelHead ReadHead(InfoLexer& r) {
    PelHead h;
    std::string_view t;
    if (!r.Next(t))
        throw HeadFault{"Empty File."};
    // The label is kept exactly as written, and its case must match one of the four labels.
    h.Label = std::string(t);
    // Only MULTIFILTER32 reads a separate head ID. For the other labels HeadId copies BoardId, so
    // Convert can still compare HeadId between the Sol and Cal heads.
    const bool separateHead = t == "MULTIFILTER32";
    if (!separateHead && t != "MULTIFILTER" && t != "PHOTOMETER" && t != "RADIOMETER")
        throw HeadFault{"Found  \"" + std::string(t) +
                        "\"  ......Expected \"MULTIFILTER32, MULTIFILTER, PHOTOMETER, or RADIOMETER\"."};
    h.ShadowbandChannels = ReadInteger(r);
    if (h.ShadowbandChannels < 0 || h.ShadowbandChannels > 7)
        throw HeadFault{"The number of shadowband channels must be 0 - 7"};
    h.OutputColumns = ReadInteger(r);
    if (h.OutputColumns < 1 || h.OutputColumns > 64)
        throw HeadFault{"The number of data columns must be 0 < #cols < 65"};
    h.BoardId = ReadInteger(r);
    if (h.BoardId < 0 || h.BoardId > 65535)
        throw HeadFault{"IIllegal UnitID!"};
    h.HeadId = h.BoardId;
    if (separateHead) {
        h.HeadId = ReadInteger(r);
        if (h.HeadId < 0 || h.HeadId > 65535)
            throw HeadFault{"IIllegal HeadID!"};
    }
    if (!r.Next(t))
        throw HeadFault{kInfoEndsWhereNumber};
    // The date goes through ParseInfoNumber directly rather than ReadInteger, so its fraction is
    // kept. Only validity and the 32000-64000 range are checked.
    InfoNumber date = ParseInfoNumber(t);
    if (!date.valid())
        throw HeadFault{"Valid-from date not legal number expression."};
    if (!(date.value >= 32000 && date.value <= 64000))
        throw HeadFault{"Impossible Valid-from date!"};
    h.ValidFrom = date.value;
    return h;
}

// The valid-from date with five decimals, or with as many more as it needs to read back the
// same (a date given to the second needs more than five).
std::string DateText(double v) {
    // Tries 5 to 12 decimals and returns the first text that strtod reads back as exactly v. For
    // example, 40000.5 already round-trips as "40000.50000". "%.17g" is the fallback, which
    // reproduces any IEEE double.
    char buf[64];
    for (int decimals = 5; decimals <= 12; ++decimals) {
        std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
        if (std::strtod(buf, nullptr) == v)
            return buf;
    }
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// The column count is a parameter rather than h.OutputColumns, so BuildFiles can write a new
// count. validFrom is a parameter too, so the Cal head keeps its own date while every other item
// comes from the Sol head.
std::string HeadLine(const PelHead& h, int columns, double validFrom) {
    std::string s = h.Label + " " + std::to_string(h.ShadowbandChannels) + " " + std::to_string(columns) +
                    "  " + std::to_string(h.BoardId);
    // Only MULTIFILTER32 carries a head ID: after the other labels it would be read as the date.
    if (h.Label == "MULTIFILTER32")
        s += "  " + std::to_string(h.HeadId);
    return s + "   " + DateText(validFrom);
}

// ---- the profile walk ---------------------------------------------------------------------------

// A logged profile channel and the output column it starts at.
struct WalkItem {
    // Counter for an entry of ProfileConfig::Counter, Channel for an entry of
    // ProfileConfig::Logging.
    PelChannelSource source;
    // The position in Counter or Logging that this item was found at.
    int index;
    // For a shadowband item this is the total column; its diffuse and direct columns are derived
    // from it by the callers.
    int column;
    bool shadowband;
    std::string text; // the log line
};

// Enabled counters, all-the-time channels, shadowband channels, daytime-only channels, given
// consecutive columns from 0; a shadowband channel's diffuse and direct columns follow all the
// shadowband totals.
std::vector<WalkItem> WalkProfile(const ProfileConfig& c, int& columns) {
    // Example: counters 0 and 1 enabled, one all-time channel, two shadowband channels and one
    // daytime channel. The counters take columns 0 and 1, the all-time channel 2, the shadowband
    // totals 3 and 4. col then jumps from 5 to 9, the daytime channel takes 9, and columns ends as
    // 10.
    std::vector<WalkItem> items;
    int col = 0;
    for (int i = 0; i < kCounterCount; ++i)
        if (c.Counter[i] > 0) {
            items.push_back({PelChannelSource::Counter, i, col, false,
                             "Counter[" + std::to_string(i) + "]=" + std::to_string(c.Counter[i]) +
                                 " (OutputColumn=" + std::to_string(col) + ")"});
            ++col;
        }
    for (int i = 0; i < kChannelCount; ++i)
        if (c.Logging[i] == kAllTime) {
            items.push_back(
                {PelChannelSource::Channel, i, col, false,
                 "All-the-Time Ch[" + std::to_string(i) + "] (OutputColumn=" + std::to_string(col) + ")"});
            ++col;
        }
    int shadowband = 0;
    for (int i = 0; i < kChannelCount; ++i)
        if (c.Logging[i] == kShadowband) {
            items.push_back(
                {PelChannelSource::Channel, i, col, true,
                 "Shadowband Channel[" + std::to_string(i) + "] (OutputColumn=" + std::to_string(col) + ")"});
            ++col;
            ++shadowband;
        }
    // Reserves the diffuse and direct columns of every shadowband channel: 2*n columns that no
    // walk item starts at.
    col += 2 * shadowband;
    for (int i = 0; i < kChannelCount; ++i)
        if (c.Logging[i] == kDaytimeOnly) {
            items.push_back(
                {PelChannelSource::Channel, i, col, false,
                 "Daytime-Only Ch[" + std::to_string(i) + "] (OutputColumn=" + std::to_string(col) + ")"});
            ++col;
        }
    columns = col;
    return items;
}

// n, the stride between a shadowband channel's total, diffuse and direct columns.
int CountShadowband(const ProfileConfig& c) {
    return static_cast<int>(std::count(std::begin(c.Logging), std::end(c.Logging), kShadowband));
}

// A negative column means unused, so this counts the non-negative columns, from 0 to 3.
int UsedColumns(const PelChannel& e) { return (e.Total >= 0) + (e.Diffuse >= 0) + (e.Direct >= 0); }

std::string ProfileChannelText(PelChannelSource source, int index) {
    return (source == PelChannelSource::Counter ? "Counter[" : "Ch[") + std::to_string(index) + "]";
}

// Gives every channel the columns of its profile channel under config. "" or why it cannot.
std::string AssignColumns(const ProfileConfig& config, std::vector<PelChannel>& channels, int& columns) {
    // columns is set by the walk even when the function returns an error text.
    const std::vector<WalkItem> walk = WalkProfile(config, columns);
    const int n = CountShadowband(config);
    std::vector<bool> placed(channels.size(), false);
    // Each walk item takes the first channel with its source and index. A shadowband item sets all
    // three columns at total, total+n and total+2n. Any other item keeps a lone diffuse or lone
    // direct column in that role and otherwise writes the total. It returns at the first item
    // without a channel, and at the first channel claimed twice.
    for (const WalkItem& w : walk) {
        size_t j = 0;
        while (j < channels.size() && !(channels[j].Source == w.source && channels[j].Index == w.index))
            ++j;
        if (j == channels.size())
            return "The LUMLOG Profile logs " + ProfileChannelText(w.source, w.index) +
                   " but no channel of the Sol file belongs to it.  Give it a name.";
        PelChannel& e = channels[j];
        if (placed[j])
            return "Two channels of the Sol file belong to " + ProfileChannelText(w.source, w.index) + ".";
        placed[j] = true;
        if (w.shadowband) {
            e.Total = w.column;
            e.Diffuse = w.column + n;
            e.Direct = w.column + 2 * n;
        } else if (e.Diffuse >= 0 && e.Total < 0 && e.Direct < 0) {
            e.Diffuse = w.column;
        } else if (e.Direct >= 0 && e.Total < 0 && e.Diffuse < 0) {
            e.Direct = w.column;
        } else {
            e.Total = w.column;
        }
    }
    // A channel that matched no walk item, such as one left after its profile entry was switched
    // off, stops the assignment.
    for (size_t j = 0; j < channels.size(); ++j)
        if (!placed[j])
            return "The channel \"" + channels[j].Name +
                   "\" belongs to no channel that the LUMLOG Profile logs.";
    return {};
}

// Builds "Name!Total", "Name!Diffuse" and "Name!Direct" at each used column index. The vector
// grows when a channel's column lies past columns, so every used column gets an entry.
std::vector<std::string> ColumnNames(const std::vector<PelChannel>& channels, int columns) {
    std::vector<std::string> names(static_cast<size_t>(std::max(columns, 0)));
    std::map<std::string, int> uses;
    auto set = [&](int col, const std::string& name) {
        if (col < 0)
            return;
        if (static_cast<size_t>(col) >= names.size())
            names.resize(static_cast<size_t>(col) + 1);
        names[static_cast<size_t>(col)] = name;
        ++uses[name];
    };
    for (const PelChannel& e : channels) {
        set(e.Total, e.Name + "!Total");
        set(e.Diffuse, e.Name + "!Diffuse");
        set(e.Direct, e.Name + "!Direct");
    }
    // A name two columns share, or one that a quoted text cannot hold, names no column.
    for (std::string& s : names)
        if (!s.empty() &&
            (uses[s] > 1 || s.find('"') != std::string::npos || s.find('\n') != std::string::npos))
            s.clear();
    return names;
}

// ---- scanning PEL text --------------------------------------------------------------------------

enum class TokKind { Word, Quote, Char };
struct Tok {
    TokKind kind;
    // Byte offsets into the scanned text, end exclusive. ApplyEdits and line reporting rely on
    // them.
    size_t begin, end; // bytes of the token (a quote with its quotation marks)
    std::string text;  // a word in upper case, a quote's contents, the character
};

// Words (letters and digits), quoted texts and single characters outside comments and blanks.
// False, with the position in badPos, at a quote that its line does not close.
// The replacement texts of a SETERRORS section at the start are taken as they are, as the
// compiler takes them (up to the first ";").
bool Scan(const std::string& s, std::vector<Tok>& toks, size_t& badPos) {
    // Finds the first run of non-blank, non-';' bytes and compares it to SETERRORS without regard
    // to case. If it matches, scanning resumes after the next ';', or at the end when there is
    // none, so quotes or '#' inside that section never become tokens.
    toks.clear();
    size_t i = 0;
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= 32)
        ++i;
    size_t q = i;
    while (q < s.size() && static_cast<unsigned char>(s[q]) > 32 && s[q] != ';')
        ++q;
    if (EqualNoCase(std::string_view(s).substr(i, q - i), "SETERRORS")) {
        const size_t semi = s.find(';', q);
        i = semi == std::string::npos ? s.size() : semi + 1;
    }
    while (i < s.size()) {
        const char c = s[i];
        // Bytes above 127 compare as greater than 32 here, so they fall through to single Char
        // tokens.
        if (static_cast<unsigned char>(c) <= 32) {
            ++i;
        } else if (c == '#') {
            while (i < s.size() && s[i] != '\n')
                ++i;
        } else if (c == '"') {
            // A quote must close on its own line. In "\"ab\ncd\"" the scan stops at the first '"'
            // and reports its offset.
            size_t e = i + 1;
            while (e < s.size() && s[e] != '"' && s[e] != '\n')
                ++e;
            if (e >= s.size() || s[e] != '"') {
                badPos = i;
                return false;
            }
            toks.push_back({TokKind::Quote, i, e + 1, s.substr(i + 1, e - i - 1)});
            i = e + 1;
        } else if (IsLetter(c) || IsDigit(c)) {
            size_t b = i;
            while (i < s.size() && (IsLetter(s[i]) || IsDigit(s[i])))
                ++i;
            toks.push_back({TokKind::Word, b, i, Upper(s.substr(b, i - b))});
        } else {
            toks.push_back({TokKind::Char, i, i + 1, std::string(1, c)});
            ++i;
        }
    }
    return true;
}

bool IsChar(const std::vector<Tok>& t, size_t k, char c) {
    // The bounds check lets callers look past the last token without testing the size first.
    return k < t.size() && t[k].kind == TokKind::Char && t[k].text[0] == c;
}
bool IsOutputWord(const Tok& t) {
    // Matches OUT or IOUT as a whole word in any letter case, since Scan upper-cases words.
    return t.kind == TokKind::Word && (t.text == "OUT" || t.text == "IOUT") && IsLetter(t.text[0]);
}
bool AllDigits(const std::string& s) {
    // An empty string counts as not all digits.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return IsDigit(c); });
}

// DATA's second argument: the token range between its top-level "," and its ")", for the call
// whose "(" is token open. False when the call does not close or has no second argument.
bool DataColumnArgument(const std::vector<Tok>& t, size_t open, size_t& first, size_t& last) {
    // open is the index of the "(", so the first bracket brings depth to 1. Only commas at depth 1
    // separate arguments. "[" and "]" share the counter with "(" and ")". For DATA(X, 3) with "("
    // at token 1, the comma is token 3 and ")" token 5, giving first 4 and last 5 (exclusive).
    int depth = 0;
    size_t comma = 0;
    for (size_t k = open; k < t.size(); ++k) {
        if (t[k].kind != TokKind::Char)
            continue;
        const char c = t[k].text[0];
        if (c == '(' || c == '[')
            ++depth;
        else if (c == ')' || c == ']') {
            if (--depth == 0) {
                if (comma == 0)
                    return false;
                first = comma + 1;
                last = k;
                return true;
            }
        } else if (c == ',' && depth == 1) {
            // Two top-level commas mean more than two arguments, which is not the form this code
            // rewrites.
            if (comma != 0)
                return false; // a third argument
            comma = k;
        } else if (c == ';') {
            return false;
        }
    }
    return false;
}

struct Edit {
    // Replaces bytes [begin, end) with text. begin == end inserts.
    size_t begin, end;
    std::string text;
};

std::string ApplyEdits(std::string s, std::vector<Edit> edits) {
    // Sorting by descending begin applies later edits first, so the offsets of earlier edits stay
    // valid. Edits must not overlap.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
    for (const Edit& e : edits)
        s.replace(e.begin, e.end - e.begin, e.text);
    return s;
}

// No escaping is done. Callers keep '"' out: ColumnNames clears such names and Convert rejects
// PRODUCES entries that contain one.
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Why a heading, unit or channel name cannot be written so that it reads back the same, or "".
enum class Field { Heading, Unit, ChannelName };
std::string Unwritable(const std::string& text, Field field) {
    // A unit may be empty because "name,;" reads back as an empty unit. An empty heading or name
    // could not be read back as a token.
    if (text.empty() && field != Field::Unit)
        return "is empty";
    if (text.size() > kNameMax)
        return "has more than 32 characters";
    for (char c : text) {
        // Writing turns ' ' into '_' and reading turns '_' back into ' ', so a literal '_' would
        // come back as a blank.
        if (c == '_')
            return "holds \"_\", which the file reads as a blank";
        if (static_cast<unsigned char>(c) < 32)
            return "holds a control character";
        // Headings and units end at "," and ";" in the PRODUCES section.
        if (field != Field::ChannelName && (c == ',' || c == ';'))
            return "holds \",\" or \";\", which end it in the PRODUCES section";
    }
    // A heading END (in any letter case) ends the PRODUCES section, a channel name END (in
    // capitals) the LAMBDAS section; a unit may read END.
    if (field == Field::Heading ? EqualNoCase(text, "END") : field == Field::ChannelName && text == "END")
        return "reads as the keyword END";
    return {};
}

// A program in integrated form taken apart for writing: the heading and unit of every output
// statement (for the PRODUCES section), the edits that leave them out of the statements and give
// DATA its column numbers, and the first thing, in program order, that cannot be written back.
struct ProgramFault {
    // Used for the "Line n" that BuildFiles reports.
    size_t statement; // where the statement (or the quoted text) at fault begins
    // Used for the line and column that CheckProgram reports.
    size_t at;        // where the fault itself stands
    std::string why;  // begins in lower case: "Line n: " may stand before it
};
struct IntegratedProgram {
    // One entry per output statement, in program order. This is what the PRODUCES section is
    // written from.
    ProducesList produces;
    // They cut out each OUT heading and unit and turn each quoted DATA column into its 1-based
    // number. They are only meaningful when fault is empty.
    std::vector<Edit> edits;
    std::optional<ProgramFault> fault;
};

IntegratedProgram TakeApart(const std::string& program, const std::vector<std::string>& names) {
    IntegratedProgram r;
    // Keeps only the first fault, but scanning goes on, so produces still lists every output
    // statement for CheckProgram.
    auto fail = [&](size_t statement, size_t at, std::string why) {
        if (!r.fault)
            r.fault = ProgramFault{statement, at, std::move(why)};
    };
    std::vector<Tok> toks;
    size_t bad = 0;
    if (!Scan(program, toks, bad)) {
        fail(bad, bad, "a quoted text does not end on its line.");
        return r;
    }
    std::vector<bool> used(toks.size(), false);
    for (size_t k = 0; k < toks.size(); ++k) {
        // OUT("Temp", "C", x) must tokenise as OUT ( Q , Q , with the two quotes in fixed
        // positions. Any other shape is a fault and leaves the statement unchanged.
        if (IsOutputWord(toks[k]) && IsChar(toks, k + 1, '(')) {
            // OUT("heading", "unit", ...: heading and unit go to PRODUCES, the rest stays.
            if (!(k + 5 < toks.size() && toks[k + 2].kind == TokKind::Quote && IsChar(toks, k + 3, ',') &&
                  toks[k + 4].kind == TokKind::Quote && IsChar(toks, k + 5, ','))) {
                fail(toks[k].begin, toks[k].begin,
                     "the output statement needs its quoted column heading and unit: " + toks[k].text +
                         "(\"heading\", \"unit\", ...");
                continue;
            }
            const std::string& heading = toks[k + 2].text;
            const std::string& unit = toks[k + 4].text;
            r.produces.push_back({heading, unit});
            if (std::string why = Unwritable(heading, Field::Heading); !why.empty())
                fail(toks[k].begin, toks[k + 2].begin, "the column heading \"" + heading + "\" " + why + ".");
            if (std::string why = Unwritable(unit, Field::Unit); !why.empty())
                fail(toks[k].begin, toks[k + 4].begin, "the unit \"" + unit + "\" " + why + ".");
            // Removes the bytes from just after "(" through the second ",", so OUT("Temp", "C", x)
            // becomes OUT( x).
            r.edits.push_back({toks[k + 1].end, toks[k + 5].end, ""});
            used[k + 2] = used[k + 4] = true;
        }
        size_t first = 0, last = 0;
        // Only DATA whose second argument is one quoted token is rewritten: DATA(a, "Probe!Total")
        // becomes DATA(a, 3) when that name is at index 2 of names.
        if (toks[k].kind == TokKind::Word && toks[k].text == "DATA" && IsChar(toks, k + 1, '(') &&
            DataColumnArgument(toks, k + 1, first, last) && last == first + 1 &&
            toks[first].kind == TokKind::Quote) {
            const std::string& name = toks[first].text;
            auto it = std::find(names.begin(), names.end(), name);
            if (name.empty() || it == names.end())
                fail(toks[k].begin, toks[first].begin, "\"" + name + "\" is not the name of a data column.");
            r.edits.push_back({toks[first].begin, toks[first].end, std::to_string(it - names.begin() + 1)});
            used[first] = true;
        }
    }
    // Runs only when nothing failed before. It reports the first quote that neither loop consumed,
    // because the integrated form keeps quotes only for headings, units and column names.
    for (size_t k = 0; k < toks.size() && !r.fault; ++k)
        if (toks[k].kind == TokKind::Quote && !used[k])
            fail(toks[k].begin, toks[k].begin,
                 "the quoted text \"" + toks[k].text +
                     "\" stands neither as an output statement's heading or unit nor as DATA's column.");
    return r;
}

// The entries of the PRODUCES section, one a line (blanks written as "_").
std::string ProducesSection(const ProducesList& produces, const std::string& nl) {
    // Each entry becomes name,unit; on its own line with blanks as '_'. {"Air temp","deg C"} gives
    // "Air_temp,deg_C;".
    std::string text;
    for (const ProducesEntry& e : produces)
        text += Replace(e.Name, ' ', '_') + "," + Replace(e.Unit, ' ', '_') + ";" + nl;
    return text;
}

bool ParsesAsSolarInfo(const std::string& text, std::string& message) {
    // Success is a non-null result from ParseSolarInfo. message holds the reader's text when it
    // refuses.
    return ParseSolarInfo(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()),
                          message) != nullptr;
}

// The correction tables after channels moved or were deleted: the channel number of each table
// head (SNn, WEn) becomes the channel's new number, and the tables of a deleted channel are left
// out (up to their END and the line end after it). Everything else stays byte for byte; the
// tables end where something that is not a table head stands.
std::string RenumberTables(const std::string& tables, const std::map<int, int>& newNumber) {
    // Edits are collected while walking and applied in one pass at the end, so the offsets always
    // refer to the original tables text.
    std::vector<Edit> edits;
    size_t p = 0;
    // Whitespace-delimited token reader over tables. b receives the token's start offset and p is
    // left just after the token.
    auto token = [&](size_t& b) {
        while (p < tables.size() && static_cast<unsigned char>(tables[p]) <= 32)
            ++p;
        b = p;
        while (p < tables.size() && static_cast<unsigned char>(tables[p]) > 32)
            ++p;
        return std::string_view(tables).substr(b, p - b);
    };
    for (;;) {
        size_t b = 0, e = 0;
        const std::string_view head = token(b);
        // A table head is SN or WE followed by 1 to 5 digits, which std::stoi below cannot
        // overflow. The first token of any other form ends the tables.
        if (head.size() < 3 || head.size() > 7 || !(head.substr(0, 2) == "SN" || head.substr(0, 2) == "WE") ||
            !AllDigits(std::string(head.substr(2))))
            break;
        std::string_view t;
        // Skips the table body up to END. When the text ends first, the loop stops and that last
        // table is left unchanged.
        do
            t = token(e);
        while (!t.empty() && t != "END");
        if (t.empty())
            break;
        const auto it = newNumber.find(std::stoi(std::string(head.substr(2))));
        // A channel number outside the map is left as it stands.
        if (it == newNumber.end())
            continue;
        if (it->second == 0) {
            // A deleted channel's table is removed from its head through END plus one following
            // CRLF or LF. The blanks before the head stay.
            size_t end = p;
            if (end < tables.size() && tables[end] == '\r')
                ++end;
            if (end < tables.size() && tables[end] == '\n')
                ++end;
            edits.push_back({b, end, ""});
        } else {
            // Only the digits after SN or WE are replaced: SN3 with new number 2 becomes SN2.
            edits.push_back({b + 2, b + head.size(), std::to_string(it->second)});
        }
    }
    return ApplyEdits(tables, edits);
}

} // namespace

// ---- file choice --------------------------------------------------------------------------------

PelFileChoice FindCalSolFiles(const std::string& directory) {
    // Returns only file names, not paths. The extension is compared in lower case, so "x.SOL"
    // counts. A file named ".sol" has an empty extension in std::filesystem and is skipped.
    PelFileChoice out;
    std::error_code ec;
    // Iteration uses error codes, so an unreadable directory or entry ends the loop and the names
    // collected so far are returned, with no error reported.
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        const std::string name = it->path().filename().string();
        const std::string ext = Lower(it->path().extension().string());
        if (ext == ".cal")
            out.CalFiles.push_back(name);
        else if (ext == ".sol")
            out.SolFiles.push_back(name);
    }
    // Sorted by plain byte comparison of the names.
    std::sort(out.CalFiles.begin(), out.CalFiles.end());
    std::sort(out.SolFiles.begin(), out.SolFiles.end());
    return out;
}

// ---- opening ------------------------------------------------------------------------------------

bool PelConversion::Fail(std::string text) {
    // The error also goes to the log, and returning false lets callers write return Fail(...).
    error_ = std::move(text);
    log_.push_back(error_);
    return false;
}

std::string PelConversion::OpeningFailureText() const {
    return "An error occurred opening and processing the Sol, Cal, and configuration.  Review the log for "
           "details.\r\n\r\n" +
           error_;
}

// Resets the log and error, records where the files came from (Apply later needs directory_ and
// both names), reads the Sol then the Cal file, and hands both texts to Convert.
bool PelConversion::Open(const std::string& directory, const std::string& solName, const std::string& calName,
                         const ProfileConfig& config) {
    log_.clear();
    error_.clear();
    opened_ = false;
    directory_ = directory;
    solName_ = solName;
    calName_ = calName;
    Config = config;
    log_.push_back("Path to Cal/Sol files:  " + directory);
    log_.push_back("Sol File: " + solName);
    log_.push_back("Cal File: " + calName);
    // A '/' is added unless the directory is empty or already ends in one.
    const std::string dir = directory.empty() || directory.back() == '/' ? directory : directory + "/";
    std::string sol, cal, why;
    if (!ReadWhole(dir + solName, sol, why) || !ReadWhole(dir + calName, cal, why))
        return Fail(why);
    return Convert(sol, cal);
}

// Directory and names are cleared, so Apply will refuse to write after texts opened this way.
// BuildFiles still works.
bool PelConversion::OpenTexts(const std::string& solText, const std::string& calText,
                              const ProfileConfig& config) {
    log_.clear();
    error_.clear();
    directory_.clear();
    solName_.clear();
    calName_.clear();
    Config = config;
    return Convert(solText, calText);
}

bool PelConversion::Convert(const std::string& sol, const std::string& cal) {
    // All state from any earlier opening is reset first, and opened_ becomes true only at the very
    // end, so a failure at any step leaves nothing half-open for BuildFiles.
    solText_ = sol;
    calText_ = cal;
    opened_ = false;
    Channels.clear();
    Program.clear();
    tables_.clear();
    fileChannels_ = 0;
    solReadable_ = false;
    producesCount_ = 0;
    if (CountLines(sol) < 2)
        return Fail("Sol file is too short.");
    if (CountLines(cal) < 2)
        return Fail("Cal file is too short.");
    solCrlf_ = FirstLineEndsWithCrLf(sol);
    calCrlf_ = FirstLineEndsWithCrLf(cal);

    // The heads. Their items are read as tokens, wherever the lines break.
    log_.push_back("Processing Sol file header");
    InfoLexer solReader(sol);
    try {
        solHead_ = ReadHead(solReader);
    } catch (const HeadFault& f) {
        return Fail("Sol file header: " + f.text);
    }
    // Each shadowband channel takes three columns, so a head with 2 shadowband channels needs at
    // least 6 output columns.
    if (solHead_.OutputColumns < 3 * solHead_.ShadowbandChannels)
        return Fail("There are too few output columns defined in the Sol file.");

    log_.push_back("Processing Cal file header");
    InfoLexer calReader(cal);
    PelHead calHead;
    try {
        calHead = ReadHead(calReader);
    } catch (const HeadFault& f) {
        return Fail("Cal file header: " + f.text);
    }
    // Every head item except the date must agree. The Cal date is kept in calValidFrom_ so each
    // file keeps its own date when written back.
    if (calHead.Label != solHead_.Label)
        return Fail("The instrument labels is/are different in the Sol and Cal files.  (" + calHead.Label +
                    ")");
    if (calHead.ShadowbandChannels != solHead_.ShadowbandChannels)
        return Fail("The Number of Shadowband channels is/are different in the Sol and Cal files.");
    if (calHead.OutputColumns != solHead_.OutputColumns)
        return Fail("The Number of Output Columns is/are different in the Sol and Cal files.");
    if (calHead.BoardId != solHead_.BoardId)
        return Fail("The Board ID is/are different in the Sol and Cal files.");
    if (calHead.HeadId != solHead_.HeadId)
        return Fail("The Head ID is/are different in the Sol and Cal files.");
    calValidFrom_ = calHead.ValidFrom;
    std::string_view t;
    // This token follows the Cal head and is compared case-sensitively, unlike LAMBDAS and
    // PRODUCES.
    if (!calReader.Next(t) || (t != "STANDARD" && t != "NONSTANDARD"))
        return Fail("The label STANDARD or NONSTANDARD was not found.");
    standard_ = t == "STANDARD";

    // The LAMBDAS section: name, three columns, optional KEY, type keyword; up to END.
    if (!solReader.Next(t) || !EqualNoCase(t, "LAMBDAS"))
        return Fail("LAMBDAS section not found in Sol file.");
    static const char* const kTypes[] = {"NONE", "NOLANG", "LICOR", "SIRAD", "TABLE", "TABLENL", "VOID"};
    // Each entry is a name, three column numbers, an optional KEY and a type keyword. END is
    // matched case-sensitively here, so a name "end" in lower case reads as a channel.
    for (;;) {
        if (!solReader.Next(t))
            return Fail("Could not find the END clause of the LAMBDAS section");
        if (t == "END")
            break;
        PelChannel e;
        const std::string info = "Offending Info[" + std::to_string(Channels.size() + 1) + "]";
        // The length is checked on the raw token before '_' becomes ' ', which leaves the length
        // unchanged.
        if (t.size() > kNameMax)
            return Fail("Name has too many characters. " + info);
        e.Name = Replace(std::string(t), '_', ' ');
        int* cols[] = {&e.Total, &e.Diffuse, &e.Direct};
        for (int* c : cols) {
            if (!solReader.Next(t))
                return Fail("Could not find the END clause of the LAMBDAS section");
            InfoNumber n = ParseInfoNumber(t);
            if (std::string m = InfoNumberMessage(t, n, true); !m.empty())
                return Fail(m + " " + info);
            // As the Solar Info reader takes them: 32768 or more in magnitude is 0, negative is none.
            *c = std::fabs(n.value) >= 32768 ? 0 : static_cast<int>(n.value);
        }
        if (!solReader.Next(t))
            return Fail("Could not find the END clause of the LAMBDAS section");
        // KEY is stored as the prefix "KEY " of TypeText, so "KEY TABLE" is written back as one
        // text.
        if (t == "KEY") {
            e.TypeText = "KEY ";
            if (!solReader.Next(t))
                return Fail("Could not find the END clause of the LAMBDAS section");
        }
        if (std::none_of(std::begin(kTypes), std::end(kTypes), [&](const char* k) { return t == k; }))
            return Fail("Found  \"" + std::string(t) +
                        "\"  .... Must be  NONE, NOLANG, LICOR, SIRAD, TABLE, TABLENL, or VOID. " + info);
        e.TypeText += std::string(t);
        // Up to 64 channels are accepted. The 65th fails.
        if (Channels.size() >= 64)
            return Fail("Too many channels.");
        // The 1-based position in the Sol file. BuildFiles uses it to renumber the correction
        // tables after moves and deletions.
        e.FileNumber = static_cast<int>(Channels.size()) + 1;
        Channels.push_back(e);
    }
    // Everything after LAMBDAS' END, starting where the lexer stopped, is kept byte for byte,
    // including the line break after END.
    tables_ = sol.substr(solReader.Position());
    fileChannels_ = static_cast<int>(Channels.size());
    std::string solMessage;
    // BuildFiles requires its output to parse only when the input did, so a Sol file the full
    // reader already refuses can still be rewritten.
    solReadable_ = ParsesAsSolarInfo(sol, solMessage);

    // The profile against the channels.
    if (Config.ShadowbandChannels != solHead_.ShadowbandChannels)
        return Fail(
            "The configured Shadowband Channels is/are different in the Sol File and LUMLOG Profile.  Close "
            "this window and configure your LUMLOG Profile properly!");
    log_.push_back("Verifying LUMLOG Profile channels with Solar Information");
    const int n = solHead_.ShadowbandChannels;
    std::vector<bool> claimed(Channels.size(), false);
    // Each walk item claims the first unclaimed channel that uses its column: only the total
    // column for a shadowband item, and any of the three columns otherwise. Walking also fills
    // openedColumns_, which BuildFiles compares with later to keep the head's column count.
    for (const WalkItem& w : WalkProfile(Config, openedColumns_)) {
        log_.push_back(w.text);
        size_t j = 0;
        for (; j < Channels.size(); ++j) {
            const PelChannel& e = Channels[j];
            if (claimed[j])
                continue;
            if (w.shadowband ? e.Total == w.column
                             : (e.Total == w.column || e.Diffuse == w.column || e.Direct == w.column))
                break;
        }
        if (j == Channels.size())
            return Fail("More channels are configured in LUMLOG Profile than in Sol file.");
        PelChannel& e = Channels[j];
        const std::string info = "Offending Info[" + std::to_string(j + 1) + "]";
        if (!w.shadowband && UsedColumns(e) != 1)
            return Fail(std::string("Expected only a single output column for this ") +
                        (w.source == PelChannelSource::Counter ? "counter" : "channel") + ". " + info);
        // The offsets must match the walk layout. With n=2 and Total 3, Diffuse must be 5 and
        // Direct 7.
        if (w.shadowband && e.Diffuse != e.Total + n)
            return Fail("The diffuse offset is not correct OR incorrect number of shadowband channels. " +
                        info);
        if (w.shadowband && e.Direct != e.Diffuse + n)
            return Fail("The direct offset is not correct OR incorrect number of shadowband channels. " +
                        info);
        claimed[j] = true;
        e.Source = w.source;
        e.Index = w.index;
    }
    for (size_t j = 0; j < Channels.size(); ++j)
        if (!claimed[j])
            return Fail(
                "There are unassigned Sol entries which require a channel definition in the LUMLOG Profile. "
                "Offending Info[" +
                std::to_string(j + 1) + "]");

    // The PRODUCES section, read as the compiler reads it: names and units end at "," and ";".
    size_t p = calReader.Position();
    auto ws = [&] {
        while (p < cal.size() && static_cast<unsigned char>(cal[p]) <= 32)
            ++p;
    };
    // With stopAtPunct a token also ends at ',' or ';', so "Air_temp,deg_C;" splits without
    // blanks.
    auto token = [&](bool stopAtPunct) {
        size_t b = p;
        while (p < cal.size() && static_cast<unsigned char>(cal[p]) > 32 &&
               !(stopAtPunct && (cal[p] == ',' || cal[p] == ';')))
            ++p;
        return cal.substr(b, p - b);
    };
    ws();
    if (!EqualNoCase(token(false), "PRODUCES"))
        return Fail("PRODUCES section not found in Cal file.");
    std::vector<std::pair<std::string, std::string>> produces;
    for (;;) {
        ws();
        if (p >= cal.size())
            return Fail("The PRODUCES section of the Cal file has no END.");
        std::string name = token(true);
        // END ends the section in any letter case, which is why Unwritable refuses a heading END
        // in any case.
        if (EqualNoCase(name, "END"))
            break;
        const std::string entry = "PRODUCES entry " + std::to_string(produces.size() + 1);
        ws();
        // Blanks may stand around the ',' and ';'. An empty name is refused, but an empty unit
        // such as "x,;" is accepted.
        if (name.empty() || p >= cal.size() || cal[p] != ',')
            return Fail(entry + " of the Cal file is not written as name, unit;");
        ++p;
        ws();
        std::string unit = token(true);
        ws();
        if (p >= cal.size() || cal[p] != ';')
            return Fail(entry + " of the Cal file is not written as name, unit;");
        ++p;
        // The integrated program writes names and units inside quotes, so a '"' could not be
        // carried there.
        if (name.find('"') != std::string::npos || unit.find('"') != std::string::npos)
            return Fail(entry +
                        " of the Cal file holds a double quote, which an output statement cannot show.");
        produces.emplace_back(Replace(name, '_', ' '), Replace(unit, '_', ' '));
    }
    producesCount_ = static_cast<int>(produces.size());
    log_.push_back("Found " + std::to_string(producesCount_) + " PRODUCES entries");

    // The program: everything after END (from the next line when nothing else stands on END's).
    size_t lineEnd = cal.find('\n', p);
    bool restBlank = true;
    for (size_t i = p; i < (lineEnd == std::string::npos ? cal.size() : lineEnd); ++i)
        restBlank = restBlank && static_cast<unsigned char>(cal[i]) <= 32;
    std::string program =
        restBlank ? (lineEnd == std::string::npos ? "" : cal.substr(lineEnd + 1)) : cal.substr(p);
    // CRLF pairs become LF so Program always uses '\n'. BuildFiles adds a CR before every LF
    // again. A lone CR is kept.
    if (calCrlf_) {
        std::string plain;
        for (size_t i = 0; i < program.size(); ++i)
            if (!(program[i] == '\r' && i + 1 < program.size() && program[i + 1] == '\n'))
                plain += program[i];
        program = plain;
    }

    std::vector<Tok> toks;
    size_t bad = 0;
    // Scan fails only at an unclosed quote. The next loop then refuses any quote at all, since
    // quotes in the integrated form are kept for headings, units and column names.
    if (!Scan(program, toks, bad))
        return Fail(
            "Line " + std::to_string(LineOf(program, bad)) +
            " of the Cal program holds a double quote, which the integrated program keeps for names.");
    std::vector<Edit> edits;
    size_t outputs = 0;
    // Sized by the larger of the walk's column count and the head's count, so DATA numbers valid
    // under either can be named.
    const std::vector<std::string> names =
        ColumnNames(Channels, std::max(openedColumns_, solHead_.OutputColumns));
    for (size_t k = 0; k < toks.size(); ++k) {
        if (toks[k].kind == TokKind::Quote)
            return Fail(
                "Line " + std::to_string(LineOf(program, toks[k].begin)) +
                " of the Cal program holds a double quote, which the integrated program keeps for names.");
        // Every output statement gets its heading and unit, also the second one of a line.
        if (IsOutputWord(toks[k]) && IsChar(toks, k + 1, '(')) {
            if (outputs >= produces.size())
                return Fail(
                    "There are too many OUT/IOUT statments without an associated PRODUCES entry in the Cal "
                    "file.");
            edits.push_back({toks[k + 1].end, toks[k + 1].end,
                             Quoted(produces[outputs].first) + "," + Quoted(produces[outputs].second) + ","});
            ++outputs;
        }
        // DATA names a column by its number: the name of that column instead.
        size_t first = 0, last = 0;
        if (toks[k].kind == TokKind::Word && toks[k].text == "DATA" && IsChar(toks, k + 1, '(') &&
            DataColumnArgument(toks, k + 1, first, last) && last == first + 1 &&
            toks[first].kind == TokKind::Word && AllDigits(toks[first].text)) {
            const std::string& digits = toks[first].text;
            // A number of more than three digits becomes 0, which is never in range, so stoul
            // cannot overflow and such numbers stay as written.
            const size_t column = digits.size() <= 3 ? std::stoul(digits) : 0;
            // A column without a unique name keeps its number, and TakeApart later accepts it as
            // unquoted text.
            if (column >= 1 && column <= names.size() && !names[column - 1].empty())
                edits.push_back({toks[first].begin, toks[first].end, Quoted(names[column - 1])});
        }
    }
    if (outputs < produces.size())
        return Fail("There are more PRODUCES entries than OUT/IOUT statements in the Cal file.");
    Program = ApplyEdits(program, edits);
    opened_ = true;
    return true;
}

// ---- writing back -------------------------------------------------------------------------------

std::vector<std::string> PelConversion::DataColumnNames() const {
    // Works on a copy so Channels keep their opened columns. The error text is ignored, and the
    // names reflect whatever was assigned before any failure.
    std::vector<PelChannel> channels = Channels;
    int columns = 0;
    AssignColumns(Config, channels, columns);
    return ColumnNames(channels, columns);
}

bool PelConversion::BuildFiles(std::string& solOut, std::string& calOut) {
    error_.clear();
    // Unlike Fail, refusals here set error_ without adding to the log.
    auto refuse = [&](std::string why) {
        error_ = std::move(why);
        return false;
    };
    // Checks run in order: an opened pair, matching shadowband counts, column assignment, writable
    // names, the column count, then the program. The first failure ends the build, with nothing
    // written to solOut or calOut.
    if (!opened_)
        return refuse("No Sol and Cal files are open.");
    if (Config.ShadowbandChannels != solHead_.ShadowbandChannels)
        return refuse("The LUMLOG Profile has " + std::to_string(Config.ShadowbandChannels) +
                      " shadowband channels, the Sol file " + std::to_string(solHead_.ShadowbandChannels) +
                      ".");
    std::vector<PelChannel> channels = Channels;
    int columns = 0;
    if (std::string why = AssignColumns(Config, channels, columns); !why.empty())
        return refuse(why);
    for (const PelChannel& e : channels)
        if (std::string why = Unwritable(e.Name, Field::ChannelName); !why.empty())
            return refuse("The channel name \"" + e.Name + "\" " + why + ".");
    // The head keeps its count of output columns unless the channels now need another.
    const int outputColumns = columns == openedColumns_ ? solHead_.OutputColumns : columns;
    if (outputColumns < 1 || outputColumns > 64)
        return refuse("The channels need " + std::to_string(outputColumns) +
                      " output columns; 1 to 64 are possible.");
    const std::vector<std::string> names = ColumnNames(channels, columns);

    // Program is taken apart against the new column names, so a DATA column that no longer exists
    // fails here.
    IntegratedProgram taken = TakeApart(Program, names);
    if (taken.fault)
        return refuse("Line " + std::to_string(LineOf(Program, taken.fault->statement)) + ": " +
                      taken.fault->why);
    const std::string nl = calCrlf_ ? "\r\n" : "\n";
    const std::string produces = ProducesSection(taken.produces, nl);
    std::string program = ApplyEdits(Program, std::move(taken.edits));
    // A CR goes before every LF, matching the style of the Cal file's first line.
    if (calCrlf_) {
        std::string crlf;
        for (char c : program) {
            if (c == '\n')
                crlf += '\r';
            crlf += c;
        }
        program = crlf;
    }
    // Cal layout: the Sol head with the Cal date and STANDARD or NONSTANDARD, then PRODUCES, one
    // entry per line, END, and the program.
    calOut = HeadLine(solHead_, outputColumns, calValidFrom_) + "  " +
             (standard_ ? "STANDARD" : "NONSTANDARD") + nl + "PRODUCES" + nl + produces + "END" + nl +
             program;

    const std::string snl = solCrlf_ ? "\r\n" : "\n";
    solOut = HeadLine(solHead_, outputColumns, solHead_.ValidFrom) + snl + "LAMBDAS" + snl;
    for (const PelChannel& e : channels) {
        char buf[160];
        // The name is left-aligned in 16 characters and each column takes 2 digits, so -1 marks an
        // unused column as it was read.
        std::snprintf(buf, sizeof buf, "%-16s %2d      %2d      %2d  %s", Replace(e.Name, ' ', '_').c_str(),
                      e.Total, e.Diffuse, e.Direct, e.TypeText.c_str());
        solOut += buf + snl;
    }
    // The correction tables follow END as they were read; they name their channels by number.
    std::map<int, int> newNumber;
    bool moved = false;
    for (int i = 1; i <= fileChannels_; ++i)
        newNumber[i] = 0; // deleted
    for (size_t i = 0; i < channels.size(); ++i)
        if (channels[i].FileNumber > 0 && channels[i].FileNumber <= fileChannels_)
            newNumber[channels[i].FileNumber] = static_cast<int>(i) + 1;
    for (const auto& [from, to] : newNumber)
        moved = moved || from != to;
    // Empty tables still get a line break after END. When no number changed, the tables are copied
    // unchanged instead of renumbered.
    solOut += "END" + (tables_.empty() ? snl : moved ? RenumberTables(tables_, newNumber) : tables_);
    std::string message;
    if (solReadable_ && !ParsesAsSolarInfo(solOut, message))
        return refuse("The Sol file would not read back: " + message);
    return true;
}

// Checks a program in integrated form without changing any state. On failure it reports a message,
// the full report, and the 1-based line and column in program.
PelProgramCheck PelConversion::CheckProgram(const std::string& program,
                                            const std::vector<std::string>& names) {
    PelProgramCheck r;
    auto place = [&](size_t pos) {
        pos = std::min(pos, program.size());
        r.Line = LineOf(program, pos);
        const size_t nl = pos == 0 ? std::string::npos : program.rfind('\n', pos - 1);
        r.Column = static_cast<int>(pos - (nl == std::string::npos ? 0 : nl + 1)) + 1;
    };
    IntegratedProgram taken = TakeApart(program, names);
    r.Produces = std::move(taken.produces);
    if (taken.fault) {
        std::string& why = taken.fault->why;
        // Fault texts begin in lower case so BuildFiles can put "Line n: " in front. Here the
        // first letter is raised for display on its own.
        why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
        r.Message = r.Report = why;
        place(taken.fault->at);
        return r;
    }
    std::vector<Edit>& edits = taken.edits;

    // The text the compiler reads, and for each of its bytes the program offset it came from.
    std::string source = "PRODUCES\n" + ProducesSection(r.Produces, "\n") + "END\n";
    const size_t prefix = source.size();
    std::vector<size_t> origin;
    origin.reserve(program.size() + 1);
    // The edits are walked forward here, so they are sorted ascending, the opposite of ApplyEdits.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    size_t i = 0;
    for (const Edit& e : edits) {
        for (; i < e.begin; ++i) {
            source += program[i];
            origin.push_back(i);
        }
        source += e.text;
        // Every byte of replacement text maps to the start of the edit, so an error inside a
        // substituted column number points at the quoted name.
        origin.insert(origin.end(), e.text.size(), e.begin);
        i = e.end;
    }
    for (; i < program.size(); ++i) {
        source += program[i];
        origin.push_back(i);
    }
    // The extra entry lets a position one past the end of the source map to the end of program.
    origin.push_back(program.size());

    // One buffer of kCompilerShare bytes: the first kCodeSpace bytes go as one area and the rest
    // as the other.
    std::vector<uint8_t> area(CalibState::kCompilerShare, 0);
    char message[CalibState::kMessageSize];
    ProducesList compiled;
    int32_t at = -1;
    const int32_t repeat = CompilePEL(source.data(), static_cast<int32_t>(source.size()), '\n', area.data(),
                                      CalibState::kCodeSpace, area.data() + CalibState::kCodeSpace,
                                      CalibState::kCompilerShare - CalibState::kCodeSpace, message,
                                      sizeof message, compiled, &at);
    // A non-negative return means the program compiled.
    if (repeat >= 0) {
        r.Ok = true;
        return r;
    }
    r.Report = message;
    // Message is the first line of the compiler's report, and Report keeps the whole text.
    r.Message = r.Report.substr(0, r.Report.find('\n'));
    // A position inside the generated PRODUCES prefix gets no line or column. Others are mapped
    // back through origin, clamped to its last entry.
    if (at >= 0 && static_cast<size_t>(at) >= prefix)
        place(origin[std::min(static_cast<size_t>(at) - prefix, origin.size() - 1)]);
    return r;
}

bool PelConversion::Apply(KLUMLOGProfile* profile) {
    std::string sol, cal;
    if (!BuildFiles(sol, cal))
        return false;
    // Checked after BuildFiles, so a pair opened from texts gets the build's refusal first when
    // the build fails.
    if (solName_.empty() || calName_.empty()) {
        error_ = "The Sol and Cal files were not opened from a directory.";
        return false;
    }
    const std::string dir = directory_.empty() || directory_.back() == '/' ? directory_ : directory_ + "/";
    auto fail = [&](std::string why) {
        error_ = std::move(why);
        return false;
    };
    // Each current file on disk, Cal first, is copied to name.backup before anything is
    // overwritten. A failure at a later step leaves the earlier writes in place.
    for (const std::string& name : {calName_, solName_}) {
        std::string text, why;
        if (!ReadWhole(dir + name, text, why))
            return fail(why);
        if (WriteBlockFile(dir + name + ".backup", text.data(), static_cast<int32_t>(text.size())) != 0)
            return fail("Unable to write \"" + dir + name + ".backup\": " + std::strerror(errno));
    }
    if (WriteBlockFile(dir + calName_, cal.data(), static_cast<int32_t>(cal.size())) != 0)
        return fail("Unable to write \"" + dir + calName_ + "\": " + std::strerror(errno));
    if (WriteBlockFile(dir + solName_, sol.data(), static_cast<int32_t>(sol.size())) != 0)
        return fail("Unable to write \"" + dir + solName_ + "\": " + std::strerror(errno));
    // The profile is updated only after both files are written, and only its Logging and Counter
    // arrays change, between Edit and Update.
    if (profile) {
        try {
            profile->Edit();
            std::copy(std::begin(Config.Logging), std::end(Config.Logging),
                      std::begin(profile->Config.Logging));
            std::copy(std::begin(Config.Counter), std::end(Config.Counter),
                      std::begin(profile->Config.Counter));
            profile->Update();
        } catch (const std::exception& e) {
            return fail(std::string("Unable to store the LUMLOG Profile: ") + e.what());
        }
    }
    return true;
}

// ---- the channels -------------------------------------------------------------------------------

int PelConversion::FindChannel(PelChannelSource source, int index) const {
    // Index of the first channel logged from this profile entry, or -1 when there is none.
    for (size_t i = 0; i < Channels.size(); ++i)
        if (Channels[i].Source == source && Channels[i].Index == index)
            return static_cast<int>(i);
    return -1;
}

void PelConversion::RenameChannel(size_t channel, const std::string& name) {
    // An out-of-range index changes nothing.
    if (channel >= Channels.size())
        return;
    const std::string old = Channels[channel].Name;
    Channels[channel].Name = name;
    std::vector<Tok> toks;
    size_t bad = 0;
    Scan(Program, toks, bad); // up to a quote that does not end: what follows it is not renamed
    std::vector<Edit> edits;
    // Only quotes that exactly equal the old name plus "!Total", "!Diffuse" or "!Direct" are
    // rewritten, so headings, units and other names stay as they are.
    for (const Tok& t : toks)
        for (const char* part : {"!Total", "!Diffuse", "!Direct"})
            if (t.kind == TokKind::Quote && t.text == old + part)
                edits.push_back({t.begin, t.end, Quoted(name + part)});
    Program = ApplyEdits(Program, edits);
}

size_t PelConversion::AddChannel(PelChannelSource source, int index, const std::string& name) {
    // No columns are set here. BuildFiles and DataColumnNames give the channel its columns through
    // AssignColumns from its source and index.
    PelChannel e;
    e.Name = name;
    e.TypeText = "NOLANG";
    e.Source = source;
    e.Index = index;
    Channels.push_back(e);
    return Channels.size() - 1;
}

void PelConversion::DeleteChannel(size_t channel) {
    // Later channels move down one place. BuildFiles renumbers or drops the correction tables
    // through each channel's FileNumber.
    if (channel < Channels.size())
        Channels.erase(Channels.begin() + static_cast<std::ptrdiff_t>(channel));
}

// ---- the pick lists ------------------------------------------------------------------------------

std::vector<std::string> PelConversion::DeclaredVariables(const std::string& program) {
    // Reads only the first line whose first non-blank characters are DECLARE, compared
    // case-insensitively over seven characters. It returns that line's names, or nothing when no
    // such line exists.
    std::vector<std::string> out;
    size_t b = 0;
    while (b < program.size()) {
        size_t e = program.find('\n', b);
        if (e == std::string::npos)
            e = program.size();
        size_t s = b;
        while (s < e && static_cast<unsigned char>(program[s]) <= 32)
            ++s;
        if (e - s >= 7 && EqualNoCase(std::string_view(program).substr(s, 7), "DECLARE")) {
            size_t semi = program.find(';', s + 7);
            // The list ends at the ';' or at the end of the line, whichever comes first.
            std::string list =
                program.substr(s + 7, (semi == std::string::npos ? e : std::min(semi, e)) - s - 7);
            int bracket = 0;
            std::string name;
            auto flush = [&] {
                if (!name.empty())
                    out.push_back(name);
                name.clear();
            };
            // Letters and digits outside brackets build a name, top-level commas separate names,
            // and '#' ends the list. "DECLARE a, b[3], c2;" gives a, b and c2.
            for (char c : list) {
                if (c == '[')
                    ++bracket;
                else if (c == ']')
                    --bracket;
                else if (c == ',' && bracket <= 0)
                    flush();
                else if (bracket <= 0 && (IsLetter(c) || IsDigit(c)))
                    name += c;
                else if (c == '#')
                    break;
            }
            flush();
            return out;
        }
        b = e + 1;
    }
    return out;
}

const std::vector<std::string>& PelConversion::FunctionNames() {
    // Built once on first call and returned by reference, so callers share one list. NOT is in
    // this list and in OperatorNames.
    static const std::vector<std::string> names = {
        "ABS", "ACOS", "ASIN", "ATAN", "CIRC", "COS",  "DATA", "EXP",  "HEAL", "IOUT", "LN",  "LOG",
        "MAG", "MAX",  "MIN",  "NOT",  "OUT",  "POLE", "RND",  "SIGN", "SIN",  "TAN",  "TRUN"};
    return names;
}

const std::vector<std::string>& PelConversion::OperatorNames() {
    // Built once on first call like FunctionNames, and returned by reference.
    static const std::vector<std::string> names = {"AND",  "OR", "NOT", "^", "MOD",
                                                   "FMOD", "*",  "/",   "+", "-"};
    return names;
}

} // namespace lumlog
