// A widget bound to one key of a model's key table: the key's row gives the widget its limits (the
// range), its tool tip (the default and the range), the key's name for the out-of-range focus, and
// the member it shows. Fill shows the object's value; Collect copies what the widget shows back.
//
//     binds.Bind(daylight_, KeyOf(SiteKeys(), "DaylightHours", site_));
//
// A property window binds through PropertyWindow::Bind, which fills and collects its binds by
// itself; a dialog keeps a KeyBinds of its own. A value the widget cannot show (a choice the list
// lacks) is never changed by Collect: the stored value stays.
#pragma once
#include "model/KeyTable.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;
class QString;
class QWidget;

namespace lumlog::app {

// One key of one object, as a binding sees it.
struct BoundKey {
    std::string Key;
    KeyRange Range;
    KeyValue Default;
    std::function<KeyValue()> Get;
    std::function<void(const KeyValue&)> Set;
};

// The key of the table (found without regard to letter case) on object; throws std::logic_error
// naming the key when the table lacks it or its row mirrors no single member.
template <class Obj>
BoundKey KeyOf(const KeyTable<Obj>& table, const std::string& key, Obj& object) {
    const KeyRow<Obj>* row = RowOf(table, key);
    if (!row || !row->Get || !row->Set)
        throw std::logic_error("no bindable key \"" + key + "\" in the key table");
    Obj* o = &object;
    return {row->Key, row->Range, row->Default, [get = row->Get, o] { return get(*o); },
            [set = row->Set, o](const KeyValue& v) { set(*o, v); }};
}

// A value as a person reads it ("12", "Default", "yes").
std::string ValueText(const KeyValue& value);

// How a line edit hands its text back, and how a choice list shows a value.
enum class TextForm { Trimmed, AsTyped };
enum class ChoiceForm {
    ByIndex, // the n-th item: the n-th value of a OneOf range, or Lo + n of a Between range
    ByText,  // the item's text is the value (a number or a text)
};

class KeyBinds {
  public:
    // Spin boxes take the key's range as their limits.
    void Bind(QSpinBox* box, BoundKey key);
    void Bind(QDoubleSpinBox* box, BoundKey key);
    void Bind(QLineEdit* edit, BoundKey key, TextForm form = TextForm::Trimmed);
    void Bind(QCheckBox* box, BoundKey key);
    // ByIndex on an empty list of a text key fills the list with the range's texts.
    void Bind(QComboBox* box, BoundKey key, ChoiceForm form = ChoiceForm::ByIndex);
    // The buttons' ids are the values (radio buttons of one key).
    void Bind(QButtonGroup* group, BoundKey key);

    // Shows every bound key's value in its widget.
    void Fill() const;
    // Sets every bound key from its widget (those that show a value).
    void Collect() const;
    // What the widget of a bound key shows now, without setting the object; nothing for a key that
    // is not bound or a widget showing no value.
    std::optional<KeyValue> Shown(const std::string& key) const;
    // The widget of a bound key (letter case ignored), or nullptr.
    QWidget* FieldOf(const std::string& key) const;
    // The bound keys, in the order they were bound.
    std::vector<BoundKey> Keys() const;
    bool Empty() const { return binds_.empty(); }

  private:
    struct Bound {
        BoundKey Key;
        QWidget* Field;
        std::function<void(const KeyValue&)> Show;
        std::function<std::optional<KeyValue>()> Read;
    };
    void Add(QWidget* field, BoundKey key, std::function<void(const KeyValue&)> show,
             std::function<std::optional<KeyValue>()> read);
    const Bound* Find(const std::string& key) const;
    std::vector<Bound> binds_;
};

} // namespace lumlog::app
