#include "app/kit/ChangedKeyEdit.h"

#include "app/kit/UserDialogs.h"
#include "base/Text.h"

#include <QDoubleSpinBox>
#include <QSpinBox>

#include <algorithm>
#include <climits>
#include <limits>

namespace lumlog::app {

namespace {
QString Quoted(const std::string& value) { return "\"" + QString::fromStdString(ini::Excerpt(value)) + "\""; }
} // namespace

void SetRangeOf(QSpinBox* box, const KeyRange& range) {
    if (range.Type == KeyRange::IntBetween)
        box->setRange(static_cast<int>(std::clamp<int64_t>(range.Lo, INT32_MIN, INT32_MAX)),
                      static_cast<int>(std::clamp<int64_t>(range.Hi, INT32_MIN, INT32_MAX)));
    else
        box->setRange(INT32_MIN, INT32_MAX);
}

void SetRangeOf(QDoubleSpinBox* box, const KeyRange& range) {
    if (range.Type == KeyRange::RealBetween)
        box->setRange(range.RealLo, range.RealHi);
    else
        box->setRange(-std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
}

KeepValue AskWhichValue(QWidget* parent, const QString& caption, const KeyConflict& c) {
    const QString theirs = c.TheirsPresent ? Quoted(c.Theirs) : QString("(removed)");
    const QString text = "\"" + QString::fromStdString(c.Key) +
                         "\" was changed by another program while this window was open.\r\n\r\n" +
                         "In the file now: " + theirs + "\r\nIn this window: " + Quoted(c.Mine) +
                         "\r\n\r\nKeep the value of this window?";
    const BoxButton b =
        Dialogs().Message(parent, BoxKind::Question, caption, text,
                          int(BoxButton::Yes) | int(BoxButton::No) | int(BoxButton::Cancel), BoxButton::Yes);
    return b == BoxButton::Yes ? KeepValue::Mine : b == BoxButton::No ? KeepValue::Theirs : KeepValue::Cancel;
}

void ChangedKeyEdit::Bind(std::string iniPath, std::function<void(IniDocument&)> save,
                          std::function<void(const IniDocument&)> load) {
    path_ = std::move(iniPath);
    save_ = std::move(save);
    load_ = std::move(load);
}

void ChangedKeyEdit::TakeBaseline(const std::function<void()>& collect) {
    if (!Bound())
        return;
    IniDocument loaded;
    save_(loaded);
    collect();
    StoredValues shown = StoredForm(save_);
    try {
        load_(loaded);
    } catch (const std::exception&) {
        // What the object wrote reads back.
    }
    try {
        store_.Begin(path_, std::move(shown));
    } catch (const std::exception&) {
        // The file's values are not known: the shown ones are taken for them.
    }
}

std::vector<ValueFault> ChangedKeyEdit::OfChangedKeys(std::vector<ValueFault> faults) const {
    if (!Bound())
        return faults;
    // A key the user did not change is stored as the file holds it: its fault counts only when the
    // file holds the faulty value itself (not when a control could not show the file's value).
    const StoredValues now = StoredForm(save_);
    const std::vector<std::string> changed = store_.ChangedKeys(now);
    auto fileHolds = [&](const std::string& key) {
        for (const StoredValue& n : now)
            if (EqualNoCase(n.Key, key))
                for (const StoredValue& d : store_.OnDisk())
                    if (d.Section == n.Section && d.Key == n.Key)
                        return d.Present && d.Value == n.Value;
        return false;
    };
    std::erase_if(faults, [&](const ValueFault& f) {
        return !fileHolds(f.Key) && std::none_of(changed.begin(), changed.end(),
                                                 [&](const std::string& k) { return EqualNoCase(k, f.Key); });
    });
    return faults;
}

bool ChangedKeyEdit::Store(QWidget* parent, const QString& caption) {
    const StoredValues now = StoredForm(save_);
    if (!store_.Store(now, [&](const KeyConflict& c) { return AskWhichValue(parent, caption, c); }))
        return false;
    // The object holds what the file holds now: other programs' values and the kept ones.
    IniDocument doc;
    LoadStoredValues(doc, now);
    LoadStoredValues(doc, store_.OnDisk());
    try {
        load_(doc);
    } catch (const std::exception&) {
        // A value the file holds unreadable stays as the window had it.
    }
    return true;
}

} // namespace lumlog::app
