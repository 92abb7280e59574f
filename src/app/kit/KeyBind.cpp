/*
 * Binds Qt widgets to keys of a model's key table. Each Bind overload turns its widget into two
 * closures, one showing a KeyValue and one reading it back, and stores them with the key in
 * binds_. Fill passes each key's Get result to its Show closure. Collect runs each Read and calls
 * Set only when a value came back, so a widget showing no value leaves the stored value alone.
 * Values read from text are converted to the kind of the key's default. Find, Shown and FieldOf
 * look keys up with letter case ignored.
 */
#include "app/kit/KeyBind.h"

#include "app/kit/ChangedKeyEdit.h"
#include "model/IniFile.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>
#include <climits>

namespace lumlog::app {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The tool tip of a bound widget without one of its own: the key's default and range.
void ExplainKey(QWidget* field, const BoundKey& key) {
    // A tool tip the widget already has is kept, and a key whose default text and range text are
    // both empty gets none.
    if (!field || !field->toolTip().isEmpty())
        return;
    const std::string def = ValueText(key.Default);
    const std::string range = key.Range.Text();
    if (def.empty() && range.empty())
        return;
    // With only a range the tip is "Range: <range>"; with a default it is "Default: <default>",
    // followed by " (range <range>)" when a range text exists.
    if (def.empty())
        field->setToolTip("Range: " + Q(range));
    else
        field->setToolTip("Default: " + Q(def) + (range.empty() ? QString() : " (range " + Q(range) + ")"));
}

// A value of the key's own kind (the kind of its default) read from a text; nothing when the text
// is not one.
std::optional<KeyValue> ValueOfText(const QString& text, const KeyValue& like) {
    // Text keys take the text as it is, and double keys need a valid number. Bool and integer keys
    // both parse a whole number, so "2" reads as on for a bool key, and "abc" gives nothing for
    // either.
    bool ok = true;
    if (std::holds_alternative<std::string>(like))
        return KeyValue(text.toStdString());
    if (std::holds_alternative<double>(like)) {
        const double v = text.toDouble(&ok);
        return ok ? std::optional<KeyValue>(v) : std::nullopt;
    }
    const qlonglong v = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    if (std::holds_alternative<bool>(like))
        return KeyValue(v != 0);
    return KeyValue(int64_t{v});
}

// Bools reach the last branch through keys::As<int64_t>; ValueText words them as on or off
// instead.
QString TextOfValue(const KeyValue& v) {
    if (std::holds_alternative<std::string>(v))
        return Q(std::get<std::string>(v));
    if (std::holds_alternative<double>(v))
        return Q(ini::FormatFloat(std::get<double>(v)));
    return QString::number(keys::As<int64_t>(v));
}

} // namespace

std::string ValueText(const KeyValue& v) {
    if (std::holds_alternative<bool>(v))
        return std::get<bool>(v) ? "on" : "off";
    return TextOfValue(v).toStdString();
}

void KeyBinds::Add(QWidget* field, BoundKey key, std::function<void(const KeyValue&)> show,
                   std::function<std::optional<KeyValue>()> read) {
    ExplainKey(field, key);
    binds_.push_back({std::move(key), field, std::move(show), std::move(read)});
}

void KeyBinds::Bind(QSpinBox* box, BoundKey key) {
    SetRangeOf(box, key.Range);
    Add(
        box, std::move(key),
        [box](const KeyValue& v) {
            // The 64-bit value is clamped to the int range before it reaches the box, so a stored
            // value past INT_MAX shows as INT_MAX rather than wrapping.
            box->setValue(static_cast<int>(std::clamp<int64_t>(keys::As<int64_t>(v), INT_MIN, INT_MAX)));
        },
        [box] { return std::optional<KeyValue>(int64_t{box->value()}); });
}

void KeyBinds::Bind(QDoubleSpinBox* box, BoundKey key) {
    SetRangeOf(box, key.Range);
    Add(
        box, std::move(key), [box](const KeyValue& v) { box->setValue(keys::As<double>(v)); },
        [box] { return std::optional<KeyValue>(box->value()); });
}

void KeyBinds::Bind(QLineEdit* edit, BoundKey key, TextForm form) {
    // The default is copied before key is moved into Add, so the read closure still knows which
    // kind of value to parse.
    const KeyValue like = key.Default;
    Add(
        edit, std::move(key), [edit](const KeyValue& v) { edit->setText(TextOfValue(v)); },
        [edit, form, like] {
            // Trimmed drops surrounding whitespace before parsing. AsTyped keeps it, which changes
            // the stored value only for text keys.
            return ValueOfText(form == TextForm::Trimmed ? edit->text().trimmed() : edit->text(), like);
        });
}

void KeyBinds::Bind(QCheckBox* box, BoundKey key) {
    Add(
        box, std::move(key), [box](const KeyValue& v) { box->setChecked(keys::As<bool>(v)); },
        [box] { return std::optional<KeyValue>(box->isChecked()); });
}

void KeyBinds::Bind(QComboBox* box, BoundKey key, ChoiceForm form) {
    // Range and default are copied out because key is moved into Add, while the closures below
    // still need them.
    const KeyRange range = key.Range;
    const KeyValue like = key.Default;
    if (form == ChoiceForm::ByText) {
        Add(
            box, std::move(key),
            [box](const KeyValue& v) {
                // An editable list only suggests: its text is the value, whatever the items.
                const QString text = TextOfValue(v);
                // On a fixed list, findText returns -1 for a value no item carries, which clears
                // the selection.
                if (box->isEditable())
                    box->setEditText(text);
                else
                    box->setCurrentIndex(box->findText(text));
            },
            [box, like]() -> std::optional<KeyValue> {
                // A fixed list with no selection yields no value, so Collect keeps the stored one.
                // An editable list always offers its trimmed text.
                if (!box->isEditable() && box->currentIndex() < 0)
                    return std::nullopt;
                return ValueOfText(box->currentText().trimmed(), like);
            });
        return;
    }
    // The list is filled only when it is empty, so items the caller added stay, and the index
    // mapping below applies to them as they are.
    if (range.Type == KeyRange::TextOneOf && box->count() == 0)
        for (const std::string& t : range.Texts)
            box->addItem(Q(t));
    // The value of the n-th item, and the item of a value (-1: the list lacks it).
    auto valueAt = [range, like](int i) -> std::optional<KeyValue> {
        if (i < 0)
            return std::nullopt;
        // IntOneOf and TextOneOf map index i to the i-th listed value, and an index past the list
        // gives nothing. IntBetween maps i to Lo + i, so with Lo 10, item 2 is 12. Any other range
        // uses the index itself, or index != 0 for a bool key.
        switch (range.Type) {
        case KeyRange::IntOneOf:
            return size_t(i) < range.Ints.size() ? std::optional<KeyValue>(range.Ints[size_t(i)])
                                                 : std::nullopt;
        case KeyRange::TextOneOf:
            return size_t(i) < range.Texts.size() ? std::optional<KeyValue>(range.Texts[size_t(i)])
                                                  : std::nullopt;
        case KeyRange::IntBetween: return KeyValue(int64_t{range.Lo + i});
        default: return std::holds_alternative<bool>(like) ? KeyValue(i != 0) : KeyValue(int64_t{i});
        }
    };
    // This is the reverse of valueAt. A value missing from a OneOf list, or outside Lo..Hi, gives
    // -1: with Lo 10 and Hi 20, 25 gives -1 and 12 gives 2. Other ranges use the value as the
    // index, clamped to -1..INT_MAX.
    auto indexOf = [range](const KeyValue& v) -> int {
        switch (range.Type) {
        case KeyRange::IntOneOf: {
            auto at = std::find(range.Ints.begin(), range.Ints.end(), keys::As<int64_t>(v));
            return at == range.Ints.end() ? -1 : int(at - range.Ints.begin());
        }
        case KeyRange::TextOneOf: {
            auto at = std::find(range.Texts.begin(), range.Texts.end(), keys::As<std::string>(v));
            return at == range.Texts.end() ? -1 : int(at - range.Texts.begin());
        }
        case KeyRange::IntBetween: {
            const int64_t i = keys::As<int64_t>(v) - range.Lo;
            return i >= 0 && i <= range.Hi - range.Lo ? int(std::min<int64_t>(i, INT_MAX)) : -1;
        }
        default: return static_cast<int>(std::clamp<int64_t>(keys::As<int64_t>(v), -1, INT_MAX));
        }
    };
    Add(
        box, std::move(key),
        [box, indexOf](const KeyValue& v) {
            const int i = indexOf(v);
            // An index at or past the list's end selects nothing, so the widget then shows no
            // value and Collect leaves the key unchanged.
            box->setCurrentIndex(i < box->count() ? i : -1);
        },
        [box, valueAt] { return valueAt(box->currentIndex()); });
}

void KeyBinds::Bind(QButtonGroup* group, BoundKey key) {
    // The first button serves as the group's field for the tool tip and for FieldOf. A group
    // without buttons gives nullptr, which ExplainKey skips.
    QWidget* first = group->buttons().isEmpty() ? nullptr : group->buttons().first();
    Add(
        first, std::move(key),
        [group](const KeyValue& v) {
            if (QAbstractButton* b = group->button(static_cast<int>(keys::As<int64_t>(v)))) {
                b->setChecked(true);
                return;
            }
            // A value without a button checks none.
            const bool exclusive = group->exclusive();
            group->setExclusive(false);
            for (QAbstractButton* b : group->buttons())
                b->setChecked(false);
            group->setExclusive(exclusive);
        },
        [group]() -> std::optional<KeyValue> {
            // checkedId is -1 when no button is checked, which reads as no value.
            if (group->checkedId() == -1)
                return std::nullopt;
            return KeyValue(int64_t{group->checkedId()});
        });
}

void KeyBinds::Fill() const {
    for (const Bound& b : binds_)
        b.Show(b.Key.Get());
}

void KeyBinds::Collect() const {
    for (const Bound& b : binds_)
        if (std::optional<KeyValue> v = b.Read())
            b.Key.Set(*v);
}

// Compares as QStrings with letter case ignored. If a key was bound twice, the first bind wins.
const KeyBinds::Bound* KeyBinds::Find(const std::string& key) const {
    for (const Bound& b : binds_)
        if (QString::compare(Q(b.Key.Key), Q(key), Qt::CaseInsensitive) == 0)
            return &b;
    return nullptr;
}

// Runs only the widget's Read closure; the object's Set is not called.
std::optional<KeyValue> KeyBinds::Shown(const std::string& key) const {
    const Bound* b = Find(key);
    return b ? b->Read() : std::nullopt;
}

std::vector<BoundKey> KeyBinds::Keys() const {
    std::vector<BoundKey> keys;
    for (const Bound& b : binds_)
        keys.push_back(b.Key);
    return keys;
}

QWidget* KeyBinds::FieldOf(const std::string& key) const {
    const Bound* b = Find(key);
    return b ? b->Field : nullptr;
}

} // namespace lumlog::app
