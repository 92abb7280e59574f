// The frame every property window shares: one window per object of the network (a second request
// brings the open window to the front, closing it clears the object's window link), the pages in a
// tab widget, the buttons "OK", "Cancel", "Apply" and an optional "Refresh", the loading and
// changed flags, and the notes page kept in the object's "notes.txt".
//
// Flags: while the window fills its controls (loading) their change signals do not count as
// edits; any edit afterwards marks the window changed and enables "Apply". "Apply" asks the window
// to copy its controls into the object, checks the object's value ranges (a value out of range is
// named in an error and its field gets the focus, nothing is stored), stores the object and the
// notes and disables "Apply". "OK" is "Apply" and closing; "Cancel" closes without storing. Closing
// the window any other way with unsaved changes asks whether to store them first. A lock or INI
// failure while storing is shown in an error box and the window stays changed.
//
// Storing writes only the keys the user changed (model/ChangedKeys.h): a window names its object's
// keys (SetStoredKeys) and takes their shown form once its controls show the object
// (TakeBaseline); its Store calls StoreChangedKeys. Other programs' writes to the other keys stay,
// and a key changed here and in the file meanwhile is asked about.
//
// Simple fields are bound to their key rows (Bind, app/kit/KeyBind.h): the window fills and
// collects them itself, the window's own Fill and Collect handle only the composite fields (angles
// with units, time zones, card sizes, the channel grid). FillFields runs the window's Fill and then
// fills the binds; collecting sets the binds first and then runs the window's Collect, which may
// look at the values just collected.
#pragma once
#include "app/kit/ChangedKeyEdit.h"
#include "app/kit/KeyBind.h"
#include "model/KeyTable.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <utility>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace lumlog {
class KObject;
}

namespace lumlog::app {

extern const char* const kUnsavedQuestion; // "... are not saved ... Store them before closing?"

class PropertyWindow : public QWidget {
    Q_OBJECT
  public:
    // The window links itself to object (KObject::PropertyWindow) until it is destroyed.
    PropertyWindow(KObject& object, const QString& caption, bool withRefresh, QWidget* parent = nullptr);
    ~PropertyWindow() override;

    // The open window of an object, or nullptr.
    static PropertyWindow* Of(const KObject* object);
    // Brings the object's open window to the front; false when it has none.
    static bool BringToFront(const KObject* object);
    // Closes the window of an object without storing (the object is going away).
    static void Discard(const KObject* object);
    // Closes every property window without storing (the network is being closed).
    static void DiscardAll();
    // Closes without storing the windows of the objects for which going(object) holds (a deleted
    // directory takes the objects below it along).
    static void DiscardIf(const std::function<bool(const KObject*)>& going);

    bool Loading() const { return loading_ > 0; }
    bool Changed() const { return changed_; }
    // Marks the window changed and enables "Apply" unless it is loading.
    void MarkChanged();

    // The buttons' actions. Apply returns false when nothing was stored (a value out of range or a
    // failure, already shown).
    bool Apply();
    void Ok();
    void Cancel();

    // Shows only "Close" in place of OK, Cancel, Apply and Refresh (a page that only browses).
    void SetCloseOnly(bool on);

    QTabWidget* Pages() const { return pages_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    QPushButton* ApplyButton() const { return apply_; }
    QPushButton* RefreshButton() const { return refresh_; }
    QPushButton* CloseButton() const { return close_; }
    QPlainTextEdit* NotesEdit() const { return notes_; }
    QString NotesPath() const { return notesPath_; }
    // The window's bound fields.
    const KeyBinds& Binds() const { return binds_; }

  signals:
    // Apply (or OK) has stored the object: windows that show its values read them again.
    void Stored();

  protected:
    // RAII for the loading flag: filling controls inside does not mark the window changed.
    class LoadingScope {
      public:
        explicit LoadingScope(PropertyWindow& w) : w_(w) { ++w_.loading_; }
        ~LoadingScope() { --w_.loading_; }
        LoadingScope(const LoadingScope&) = delete;
        LoadingScope& operator=(const LoadingScope&) = delete;

      private:
        PropertyWindow& w_;
    };

    // Shows the object's composite fields (the bound ones are filled by FillFields).
    virtual void Fill() {}
    // Copies the composite fields into the object, after the bound ones (nothing is stored yet).
    virtual void Collect() {}
    // The values of the object out of their ranges.
    virtual std::vector<ValueFault> Faults() const = 0;
    // Stores the object (its Update); may throw the model's lock and INI failures.
    virtual void Store() = 0;
    // The object as stored, after Cancel or closing without storing (undoes what Collect changed
    // in memory); may throw.
    virtual void Revert() = 0;
    // "Refresh".
    virtual void RefreshPressed() {}

    // The object's keys in the INI file at iniPath: save writes them into a document, load reads
    // them back into the object.
    void SetStoredKeys(std::string iniPath, std::function<void(IniDocument&)> save,
                       std::function<void(const IniDocument&)> load);
    // The controls show the object as loaded: what Collect makes of them is the shown form, and the
    // file's values of the keys are read (the object itself is left as loaded).
    void TakeBaseline();
    // SetStoredKeys for an object's SaveTo and LoadFrom.
    template <class Obj>
    void SetStoredKeysOf(Obj& object, std::string iniPath) {
        keys_.BindTo(object, std::move(iniPath));
    }
    // Writes the keys whose collected value differs from the shown form, asking about conflicts;
    // the object then holds the file's values. Throws the model's lock and INI failures, and
    // StoreCancelled when a question was cancelled.
    void StoreChangedKeys();
    struct StoreCancelled {};

    // The controls show the object as stored again: not changed, "Apply" disabled.
    void ForgetChanges();
    // Connects the usual change signals of the controls below root to MarkChanged.
    void WatchEdits(QWidget* root);
    // The field showing an INI key of a composite field, for the out-of-range message's focus
    // (bound fields are known by their binds).
    void SetFieldOfKey(const std::string& key, QWidget* field);

    // Binds a widget to a key of the window's object (a table of the object's own type): its
    // range, default and name come from the key row; FillFields fills it and collecting sets the
    // key from it. form: TextForm of a line edit, ChoiceForm of a choice list.
    template <class W, class Obj, class... Form>
    W* Bind(W* widget, const KeyTable<Obj>& table, const std::string& key, Form... form) {
        binds_.Bind(widget, KeyOf(table, key, dynamic_cast<Obj&>(*object_)), form...);
        return widget;
    }
    // The window's own Fill, then every bind, inside the loading scope.
    void FillFields();
    // Every bind, then the window's own Collect.
    void CollectFields();
    // Adds the "&Notes" page and loads directory + "notes.txt" (a file that exists but cannot be
    // read gives the warning "Unable to load \"path\"" and an empty page).
    void AddNotesPage(const std::string& directory);

    void closeEvent(QCloseEvent* event) override;
    // Return presses the default button (OK, or Close on a browsing page); Escape closes the
    // window as Cancel does, asking first about unsaved changes.
    void keyPressEvent(QKeyEvent* event) override;
    // The first show places the window in the main window's work area.
    void showEvent(QShowEvent* event) override;

  private:
    bool SaveNotes();
    void ShowFaults(const std::vector<ValueFault>& faults);

    KObject* object_;
    QString caption_;
    int loading_ = 0;
    bool changed_ = false;
    bool closing_ = false; // the close was decided by a button
    bool placed_ = false;
    QTabWidget* pages_;
    QPushButton *ok_, *cancel_, *apply_, *refresh_ = nullptr, *close_;
    QPlainTextEdit* notes_ = nullptr;
    QString notesPath_;
    bool notesExisted_ = false;
    std::map<std::string, QWidget*> fields_;
    KeyBinds binds_;
    ChangedKeyEdit keys_;
};

} // namespace lumlog::app
