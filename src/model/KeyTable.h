// The stored keys of one kind of object, described once: section, key, value type, default, the
// range a value must lie in, and the order in which the keys are written. Loading, storing,
// resetting to the defaults and the range check of the object all run over this description, so
// a new key is one row and can never be loaded but forgotten on store.
//
// A row is built by one of the functions below from the member it mirrors (a pointer to member or
// a function returning a reference to it, e.g. for the fields of a nested record):
//
//     Int("SITE", "DaylightHours", &KSite::DaylightHours, 12, Between(0, 24)),
//
// A null section means the object's own section (the objects kept as sections of a shared file).
// Each row also reads and sets its member as a KeyValue and names its default, so that an editor
// bound to the row takes the key's name, range and default from here.
#pragma once
#include "model/IniFile.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace lumlog {

// One stored value outside its range.
struct ValueFault {
    std::string Key;     // the INI key, e.g. "SampleEvery"
    std::string Value;   // the value as it would be stored
    std::string Range;   // e.g. "1..43200" or "0, 512, 1024 or 2048"
    std::string Message; // a value that is not a number out of range says why in its own words
    // "SampleEvery=0 is outside its range 1..43200", or Message when there is one
    std::string Text() const;
};

// The values a key accepts. A default range accepts everything (texts, flags).
struct KeyRange {
    enum Kind { Any, IntBetween, IntOneOf, RealBetween, TextOneOf } Type = Any;
    int64_t Lo = 0, Hi = 0; // IntBetween (Hi kNoUpperLimit: no upper limit)
    double RealLo = 0, RealHi = 0;
    std::vector<int64_t> Ints;      // IntOneOf
    std::vector<std::string> Texts; // TextOneOf

    static constexpr int64_t kNoUpperLimit = INT32_MAX;
    // The range as a fault names it: "1..43200", "1 or more", "0, 512, 1024 or 2048", "" for Any.
    std::string Text() const;
    // The fault of an integer, number or text outside the range; empty Key when it is inside.
    ValueFault Check(const std::string& key, int64_t value) const;
    ValueFault Check(const std::string& key, double value) const;
    ValueFault Check(const std::string& key, const std::string& value) const;
};

inline KeyRange Between(int64_t lo, int64_t hi) { return {KeyRange::IntBetween, lo, hi, 0, 0, {}, {}}; }
inline KeyRange AtLeast(int64_t lo) { return Between(lo, KeyRange::kNoUpperLimit); }
inline KeyRange OneOf(std::vector<int64_t> values) {
    return {KeyRange::IntOneOf, 0, 0, 0, 0, std::move(values), {}};
}
// Not-a-number and infinities are never within.
inline KeyRange RealBetween(double lo, double hi) { return {KeyRange::RealBetween, 0, 0, lo, hi, {}, {}}; }
inline KeyRange OneOf(std::vector<std::string> texts) {
    return {KeyRange::TextOneOf, 0, 0, 0, 0, {}, std::move(texts)};
}

// The value of one key as an editor sees it: a flag, an integer, a number or a text.
using KeyValue = std::variant<bool, int64_t, double, std::string>;

namespace keys {
// A value as the member's type: numbers convert between the integer and the real alternative.
template <class T>
T As(const KeyValue& v) {
    if constexpr (std::is_same_v<T, std::string>) {
        return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string();
    } else {
        return std::visit(
            [](const auto& x) -> T {
                if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::string>)
                    return T{};
                else
                    return static_cast<T>(x);
            },
            v);
    }
}
} // namespace keys

template <class Obj>
struct KeyRow {
    const char* Section; // nullptr: the object's own section
    std::string Key;
    std::function<void(Obj&, const IniDocument&, const std::string& section)> Load; // missing: unchanged
    std::function<void(const Obj&, IniDocument&, const std::string& section)> Save;
    std::function<void(Obj&)> Reset;             // the default
    std::function<ValueFault(const Obj&)> Check; // empty: no range
    KeyRange Range;                              // what Check accepts; editors take their limits here
    // Whether a stored text reads as the key's value; empty: every text does (texts, lists).
    std::function<bool(const std::string&)> Reads;
    // The member's value and the key's default as an editor sees them (app/kit/KeyBind.h binds a
    // widget to them); empty for a row that mirrors no single member (a list kept as comma text).
    std::function<KeyValue(const Obj&)> Get;
    std::function<void(Obj&, const KeyValue&)> Set;
    KeyValue Default;
};

template <class Obj>
using KeyTable = std::vector<KeyRow<Obj>>;

namespace keys {
// The member a row mirrors, for a pointer to member or a function returning a reference.
template <class Obj, class M>
decltype(auto) Ref(M member, Obj& obj) {
    if constexpr (std::is_member_object_pointer_v<M>)
        return (obj.*member);
    else
        return member(obj);
}
template <class Obj, class M>
decltype(auto) Ref(M member, const Obj& obj) {
    return Ref(member, const_cast<Obj&>(obj));
}
template <class Obj, class M, class T>
std::function<ValueFault(const Obj&)> Checked(const std::string& key, M member, const KeyRange& range) {
    if (range.Type == KeyRange::Any)
        return {};
    return [key, member, range](const Obj& o) { return range.Check(key, static_cast<T>(Ref(member, o))); };
}
// The typed accessors of a row, for a pointer to member or a function returning a reference; T is
// the alternative of KeyValue the member is seen as.
template <class Obj, class M, class T>
std::function<KeyValue(const Obj&)> Getter(M member) {
    return [member](const Obj& o) { return KeyValue(static_cast<T>(Ref(member, o))); };
}
template <class Obj, class M>
std::function<void(Obj&, const KeyValue&)> Setter(M member) {
    return [member](Obj& o, const KeyValue& v) {
        auto& m = Ref(member, o);
        m = As<std::remove_reference_t<decltype(m)>>(v);
    };
}
// Whether a stored text reads as an integer or flag, a number, a number kept as text.
inline bool ReadsInteger(const std::string& text) {
    int32_t v = 0;
    return ini::ParseInteger(text, v);
}
inline bool ReadsNumber(const std::string& text) {
    double v = 0;
    return ini::ParseFloat(text, v);
}
inline bool ReadsTextNumber(const std::string& text) {
    double v = 0;
    return ini::ParseFloat(text, v) && std::fabs(v) <= FLT_MAX;
}
} // namespace keys

template <class Obj, class M>
KeyRow<Obj> Str(const char* section, std::string key, M member, std::string def = {}, KeyRange range = {}) {
    return {section,
            key,
            [key, member](Obj& o, const IniDocument& ini, const std::string& s) {
                auto& v = keys::Ref(member, o);
                v = ini.ReadString(s, key, v);
            },
            [key, member](const Obj& o, IniDocument& ini, const std::string& s) {
                ini.WriteString(s, key, keys::Ref(member, o));
            },
            [member, def](Obj& o) { keys::Ref(member, o) = def; },
            keys::Checked<Obj, M, std::string>(key, member, range),
            range,
            {},
            keys::Getter<Obj, M, std::string>(member),
            keys::Setter<Obj, M>(member),
            KeyValue(def)};
}

template <class Obj, class M>
KeyRow<Obj> Int(const char* section, std::string key, M member, int32_t def, KeyRange range = {}) {
    return {section,
            key,
            [key, member](Obj& o, const IniDocument& ini, const std::string& s) {
                auto& v = keys::Ref(member, o);
                v = ini.ReadInteger(s, key, v);
            },
            [key, member](const Obj& o, IniDocument& ini, const std::string& s) {
                ini.WriteInteger(s, key, keys::Ref(member, o));
            },
            [member, def](Obj& o) { keys::Ref(member, o) = def; },
            keys::Checked<Obj, M, int64_t>(key, member, range),
            range,
            keys::ReadsInteger,
            keys::Getter<Obj, M, int64_t>(member),
            keys::Setter<Obj, M>(member),
            KeyValue(int64_t{def})};
}

template <class Obj, class M>
KeyRow<Obj> Bool(const char* section, std::string key, M member, bool def) {
    return {section,
            key,
            [key, member](Obj& o, const IniDocument& ini, const std::string& s) {
                auto& v = keys::Ref(member, o);
                v = ini.ReadBool(s, key, v);
            },
            [key, member](const Obj& o, IniDocument& ini, const std::string& s) {
                ini.WriteBool(s, key, keys::Ref(member, o));
            },
            [member, def](Obj& o) { keys::Ref(member, o) = def; },
            {},
            {},
            keys::ReadsInteger,
            keys::Getter<Obj, M, bool>(member),
            keys::Setter<Obj, M>(member),
            KeyValue(def)};
}

// A number kept by the float writer (15 significant digits); malformed: unchanged.
template <class Obj, class M>
KeyRow<Obj> Float(const char* section, std::string key, M member, double def, KeyRange range = {}) {
    return {section,
            key,
            [key, member](Obj& o, const IniDocument& ini, const std::string& s) {
                auto& v = keys::Ref(member, o);
                v = static_cast<std::remove_reference_t<decltype(v)>>(ini.ReadFloat(s, key, v));
            },
            [key, member](const Obj& o, IniDocument& ini, const std::string& s) {
                ini.WriteFloat(s, key, keys::Ref(member, o));
            },
            [member, def](Obj& o) {
                auto& v = keys::Ref(member, o);
                v = static_cast<std::remove_reference_t<decltype(v)>>(def);
            },
            keys::Checked<Obj, M, double>(key, member, range),
            range,
            keys::ReadsNumber,
            keys::Getter<Obj, M, double>(member),
            keys::Setter<Obj, M>(member),
            KeyValue(def)};
}

// A number kept as text (7 significant digits); a present value that is not a number raises
// EConvertError.
template <class Obj, class M>
KeyRow<Obj> TextFloat(const char* section, std::string key, M member, float def, KeyRange range = {}) {
    return {section,
            key,
            [key, member](Obj& o, const IniDocument& ini, const std::string& s) {
                auto& v = keys::Ref(member, o);
                v = ini.ReadTextFloat(s, key, v);
            },
            [key, member](const Obj& o, IniDocument& ini, const std::string& s) {
                ini.WriteTextFloat(s, key, keys::Ref(member, o));
            },
            [member, def](Obj& o) { keys::Ref(member, o) = def; },
            keys::Checked<Obj, M, double>(key, member, range),
            range,
            keys::ReadsTextNumber,
            keys::Getter<Obj, M, double>(member),
            keys::Setter<Obj, M>(member),
            KeyValue(double{def})};
}

// The rows of a nested record, reached through part (e.g. a profile's acquisition record).
template <class Obj, class Part, class M>
void AppendNested(KeyTable<Obj>& table, const KeyTable<Part>& nested, M part) {
    for (const auto& row : nested) {
        KeyRow<Obj> r{row.Section, row.Key, {}, {}, {}, {}, row.Range, row.Reads};
        r.Load = [row, part](Obj& o, const IniDocument& ini, const std::string& s) {
            row.Load(keys::Ref(part, o), ini, s);
        };
        r.Save = [row, part](const Obj& o, IniDocument& ini, const std::string& s) {
            row.Save(keys::Ref(part, o), ini, s);
        };
        r.Reset = [row, part](Obj& o) { row.Reset(keys::Ref(part, o)); };
        if (row.Check)
            r.Check = [row, part](const Obj& o) { return row.Check(keys::Ref(part, o)); };
        if (row.Get)
            r.Get = [row, part](const Obj& o) { return row.Get(keys::Ref(part, o)); };
        if (row.Set)
            r.Set = [row, part](Obj& o, const KeyValue& v) { row.Set(keys::Ref(part, o), v); };
        r.Default = row.Default;
        table.push_back(std::move(r));
    }
}

// `section` is the object's own section for the rows without one. A value that cannot be read
// (EConvertError) leaves its field as it was; every other key is still loaded, and the first such
// error is raised at the end, so the object never holds some keys of the file and not others.
template <class Obj>
void LoadKeys(const KeyTable<Obj>& table, Obj& obj, const IniDocument& ini, const std::string& section = {}) {
    std::string unreadable;
    for (const auto& row : table) {
        try {
            row.Load(obj, ini, row.Section ? std::string(row.Section) : section);
        } catch (const EConvertError& e) {
            if (unreadable.empty())
                unreadable = e.what();
        }
    }
    if (!unreadable.empty())
        throw EConvertError(unreadable);
}

template <class Obj>
void SaveKeys(const KeyTable<Obj>& table, const Obj& obj, IniDocument& ini, const std::string& section = {}) {
    for (const auto& row : table)
        row.Save(obj, ini, row.Section ? std::string(row.Section) : section);
}

template <class Obj>
void ResetKeys(const KeyTable<Obj>& table, Obj& obj) {
    for (const auto& row : table)
        row.Reset(obj);
}

// The row of a key of the table (found without regard to letter case), or nullptr.
template <class Obj>
const KeyRow<Obj>* RowOf(const KeyTable<Obj>& table, const std::string& key) {
    for (const auto& row : table)
        if (row.Key.size() == key.size() &&
            std::equal(key.begin(), key.end(), row.Key.begin(), [](char a, char b) {
                return (a >= 'A' && a <= 'Z' ? a + 32 : a) == (b >= 'A' && b <= 'Z' ? b + 32 : b);
            }))
            return &row;
    return nullptr;
}

// The range of a key of the table; an unknown key accepts everything.
template <class Obj>
KeyRange RangeOf(const KeyTable<Obj>& table, const std::string& key) {
    const KeyRow<Obj>* row = RowOf(table, key);
    return row ? row->Range : KeyRange{};
}

// A stored value that does not read as its key's value: the object keeps its default (or what it
// held) in its place.
struct UnreadableValue {
    std::string Section, Key, Text;
};

// The keys of the table whose stored text does not read as their value ("RepeatInterval=abc", an
// empty number, an integer beyond 32 bits), in the order of the keys.
template <class Obj>
std::vector<UnreadableValue> UnreadableValues(const KeyTable<Obj>& table, const IniDocument& ini,
                                              const std::string& section = {}) {
    std::vector<UnreadableValue> found;
    for (const auto& row : table) {
        const std::string s = row.Section ? std::string(row.Section) : section;
        if (row.Reads && ini.ValueExists(s, row.Key)) {
            std::string text = ini.ReadString(s, row.Key, "");
            if (!row.Reads(text))
                found.push_back({s, row.Key, std::move(text)});
        }
    }
    return found;
}

// Every value outside its range, in the order of the keys.
template <class Obj>
std::vector<ValueFault> CheckKeys(const KeyTable<Obj>& table, const Obj& obj) {
    std::vector<ValueFault> faults;
    for (const auto& row : table)
        if (row.Check) {
            ValueFault f = row.Check(obj);
            if (!f.Key.empty())
                faults.push_back(std::move(f));
        }
    return faults;
}

} // namespace lumlog
