// The editing side of model/ChangedKeys.h for a window or dialog that shows one object's keys:
// the shown form taken once the controls show the object, the range faults that refuse a store,
// and the store of the changed keys with the question about values that another program
// changed meanwhile.
#pragma once
#include "model/ChangedKeys.h"
#include "model/KeyTable.h"

#include <QString>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QDoubleSpinBox;
class QSpinBox;
class QWidget;

namespace lumlog::app {

// A spin box for a stored key takes the key's range from the model: its limits, or the whole range
// of the box's type for a key without one, so that it shows every value the model accepts.
void SetRangeOf(QSpinBox* box, const KeyRange& range);
void SetRangeOf(QDoubleSpinBox* box, const KeyRange& range);

// The question about a key changed in the window and in the file: Yes keeps the window's value,
// No the file's, Cancel stores nothing.
KeepValue AskWhichValue(QWidget* parent, const QString& caption, const KeyConflict& conflict);

class ChangedKeyEdit {
  public:
    // The object's keys in the INI file at iniPath: save writes them into a document, load reads
    // them back into the object.
    void Bind(std::string iniPath, std::function<void(IniDocument&)> save,
              std::function<void(const IniDocument&)> load);
    template <class Obj>
    void BindTo(Obj& object, std::string iniPath) {
        Bind(
            std::move(iniPath), [&object](IniDocument& ini) { object.SaveTo(ini); },
            [&object](const IniDocument& ini) { object.LoadFrom(ini); });
    }
    bool Bound() const { return static_cast<bool>(save_); }

    // collect copies the controls into the object; what it makes of them now is the shown form.
    // The object is left as it was, and the file's values of the keys are read.
    void TakeBaseline(const std::function<void()>& collect);
    // The faults that refuse a store: of the keys whose collected value differs from the shown form,
    // and of the others when the file holds the faulty value itself.
    std::vector<ValueFault> OfChangedKeys(std::vector<ValueFault> faults) const;
    // Writes the changed keys (the controls collected into the object), asking about conflicts;
    // the object then holds the file's values. False when a question was cancelled. Throws the
    // model's lock and INI failures.
    bool Store(QWidget* parent, const QString& caption);

  private:
    std::string path_;
    std::function<void(IniDocument&)> save_;
    std::function<void(const IniDocument&)> load_;
    ChangedKeyStore store_;
};

} // namespace lumlog::app
