/*
 * Base of the property windows: a tabbed window on one KObject, with OK, Cancel, Apply, Close and
 * an optional Refresh button. Each open window is listed in OpenWindows and linked from its
 * object's PropertyWindow member. Of, BringToFront and the Discard functions use these to find,
 * raise or close an object's window. Edits watched by WatchEdits call MarkChanged unless a
 * LoadingScope is active. Apply collects the fields, checks faults, calls Store and saves the
 * notes; only when all of these succeed does it clear the changed state and emit Stored.
 */
#include "app/kit/PropertyWindow.h"

#include "app/kit/TopWindows.h"
#include "app/kit/UserDialogs.h"
#include "model/Network.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace lumlog::app {

const char* const kUnsavedQuestion = "The changes made in this window are not saved.\r\n\r\n"
                                     "Store them before closing?";

namespace {
// The static list lives inside a function, so it exists before the first window is made. Windows
// join it in the constructor and leave in closeEvent or the destructor.
std::vector<PropertyWindow*>& OpenWindows() {
    static std::vector<PropertyWindow*> windows;
    return windows;
}
} // namespace

PropertyWindow::PropertyWindow(KObject& object, const QString& caption, bool withRefresh, QWidget* parent)
    : QWidget(parent, Qt::Window), object_(&object), caption_(caption), pages_(new QTabWidget(this)),
      ok_(new QPushButton("OK", this)), cancel_(new QPushButton("Cancel", this)),
      apply_(new QPushButton("Apply", this)), close_(new QPushButton("Close", this)) {
    setWindowTitle(caption);
    // With WA_DeleteOnClose the window is deleted some time after closing, which is why closeEvent
    // unlinks it from its object at once.
    setAttribute(Qt::WA_DeleteOnClose);
    // The object points back to its window. Of searches OpenWindows instead, skipping windows that
    // are closing.
    object.PropertyWindow = this;
    OpenWindows().push_back(this);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (withRefresh) {
        refresh_ = new QPushButton("Refresh", this);
        buttons->addWidget(refresh_);
        connect(refresh_, &QPushButton::clicked, this, [this] { RefreshPressed(); });
    }
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    buttons->addWidget(apply_);
    buttons->addWidget(close_);
    // Close replaces the other buttons only through SetCloseOnly.
    close_->hide();
    ok_->setDefault(true);
    // Apply stays disabled until MarkChanged records an edit.
    apply_->setEnabled(false);
    connect(ok_, &QPushButton::clicked, this, &PropertyWindow::Ok);
    connect(cancel_, &QPushButton::clicked, this, &PropertyWindow::Cancel);
    // "Close" on a browsing page: unsaved changes of the other pages are asked about first.
    connect(close_, &QPushButton::clicked, this, [this] { close(); });
    connect(apply_, &QPushButton::clicked, this, &PropertyWindow::Apply);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_, 1);
    layout->addLayout(buttons);
}

PropertyWindow::~PropertyWindow() {
    // Unlinks only if the object still points here, so a newer window on the same object keeps its
    // link; object_ is already null after closeEvent.
    if (object_ && object_->PropertyWindow == this)
        object_->PropertyWindow = nullptr;
    auto& open = OpenWindows();
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
}

PropertyWindow* PropertyWindow::Of(const KObject* object) {
    if (!object)
        return nullptr;
    // A window that is closing but not yet deleted is skipped, so OpenOnce makes a new window
    // rather than raising one on its way out.
    for (PropertyWindow* w : OpenWindows())
        if (w->object_ == object && !w->closing_)
            return w;
    return nullptr;
}

bool PropertyWindow::BringToFront(const KObject* object) {
    PropertyWindow* w = Of(object);
    if (!w)
        return false;
    // showNormal restores a minimized window before it is raised and activated.
    w->showNormal();
    w->raise();
    w->activateWindow();
    return true;
}

void PropertyWindow::Discard(const KObject* object) {
    // Iterates over a copy because close() runs closeEvent, which erases the window from
    // OpenWindows.
    for (PropertyWindow* w : std::vector<PropertyWindow*>(OpenWindows()))
        if (w->object_ == object) {
            // Setting closing_ first makes closeEvent skip the unsaved-changes question, and with
            // object_ null no Revert runs, so the edits are dropped without asking.
            w->closing_ = true;
            w->object_->PropertyWindow = nullptr;
            w->object_ = nullptr; // the object goes: the window must not touch it again
            w->close();
        }
}

void PropertyWindow::DiscardAll() {
    for (PropertyWindow* w : std::vector<PropertyWindow*>(OpenWindows()))
        Discard(w->object_);
}

// going is only asked about windows still linked to an object.
void PropertyWindow::DiscardIf(const std::function<bool(const KObject*)>& going) {
    for (PropertyWindow* w : std::vector<PropertyWindow*>(OpenWindows()))
        if (w->object_ && going(w->object_))
            Discard(w->object_);
}

void PropertyWindow::MarkChanged() {
    // Signals raised while fields are being filled (Loading) or after the object is gone do not
    // count as changes.
    if (Loading() || !object_)
        return;
    changed_ = true;
    apply_->setEnabled(true);
}

void PropertyWindow::ForgetChanges() {
    changed_ = false;
    apply_->setEnabled(false);
}

void PropertyWindow::SetCloseOnly(bool on) {
    for (QPushButton* b : {ok_, cancel_, apply_})
        b->setVisible(!on);
    if (refresh_)
        refresh_->setVisible(!on);
    close_->setVisible(on);
    close_->setDefault(on);
    ok_->setDefault(!on);
}

bool PropertyWindow::Apply() {
    if (!object_)
        return false;
    CollectFields();
    // Only the faults that keys_.OfChangedKeys returns from Faults() are shown. Any of them stops
    // Apply before Store.
    const std::vector<ValueFault> faults = keys_.OfChangedKeys(Faults());
    if (!faults.empty()) {
        ShowFaults(faults);
        return false;
    }
    // StoreCancelled, thrown by StoreChangedKeys, ends Apply with no error box. Any other
    // exception is shown with its what() text. In both cases the window stays changed.
    try {
        Store();
    } catch (const StoreCancelled&) {
        return false;
    } catch (const std::exception& e) {
        Dialogs().Error(this, caption_, QString::fromLocal8Bit(e.what()));
        return false;
    }
    // Notes are saved after Store, and a failure there also leaves the changes pending and Apply
    // enabled.
    if (!SaveNotes())
        return false;
    changed_ = false;
    apply_->setEnabled(false);
    emit Stored();
    return true;
}

void PropertyWindow::Ok() {
    // Without changes OK just closes. With changes it closes only if Apply succeeds.
    if (changed_ && !Apply())
        return;
    // closing_ stops closeEvent from asking about the changes a second time.
    closing_ = true;
    close();
}

void PropertyWindow::Cancel() {
    // Revert runs only when there are changes and the object still exists. Its exceptions are
    // swallowed so that the window still closes.
    if (changed_ && object_) {
        try {
            Revert();
        } catch (const std::exception&) {
            // The object keeps the edited values in memory; nothing was stored.
        }
    }
    closing_ = true;
    close();
}

void PropertyWindow::closeEvent(QCloseEvent* event) {
    // Windows closed by OK, Cancel or Discard have closing_ set and skip the question. Other
    // closes, such as from the title bar or keyPressEvent, reach it.
    if (!closing_ && changed_ && object_) {
        const BoxButton b = Dialogs().Message(
            this, BoxKind::Question, caption_, kUnsavedQuestion,
            int(BoxButton::Yes) | int(BoxButton::No) | int(BoxButton::Cancel), BoxButton::Yes);
        // Cancel, or Yes followed by a failing Apply, keeps the window open.
        if (b == BoxButton::Cancel || (b == BoxButton::Yes && !Apply())) {
            event->ignore();
            return;
        }
        if (b == BoxButton::No) {
            try {
                Revert();
            } catch (const std::exception&) {
            }
        }
    }
    // From here on, Of no longer returns this window.
    closing_ = true;
    // A closed window is deleted later: from now on it neither links to its object nor counts as
    // open (the object may go before the deletion).
    if (object_ && object_->PropertyWindow == this)
        object_->PropertyWindow = nullptr;
    object_ = nullptr;
    auto& open = OpenWindows();
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
    event->accept();
}

void PropertyWindow::keyPressEvent(QKeyEvent* event) {
    // The close() that HandleDialogKeys may call goes through closeEvent, so unsaved changes are
    // still asked about.
    if (!HandleDialogKeys(*this, *event, [this] { close(); }))
        QWidget::keyPressEvent(event);
}

void PropertyWindow::showEvent(QShowEvent* event) {
    // Placement happens on the first show only, so a window the user moved is not put back when it
    // is shown again.
    if (!placed_) {
        placed_ = true;
        PlaceInWorkArea(*this);
    }
    QWidget::showEvent(event);
}

void PropertyWindow::SetStoredKeys(std::string iniPath, std::function<void(IniDocument&)> save,
                                   std::function<void(const IniDocument&)> load) {
    keys_.Bind(std::move(iniPath), std::move(save), std::move(load));
}

void PropertyWindow::TakeBaseline() {
    if (!object_)
        return;
    // The baseline is taken after the widgets' values are copied into the object inside a
    // LoadingScope, so the copy does not mark the window changed.
    keys_.TakeBaseline([this] {
        LoadingScope loading(*this);
        CollectFields();
    });
}

void PropertyWindow::StoreChangedKeys() {
    // A false return from keys_.Store becomes StoreCancelled, which Apply catches to stop without
    // an error box.
    if (!keys_.Store(this, caption_))
        throw StoreCancelled{};
}

void PropertyWindow::WatchEdits(QWidget* root) {
    // Line edits inside spin boxes are skipped, because the spin box's own valueChanged already
    // reports their edits.
    for (auto* e : root->findChildren<QLineEdit*>())
        if (!qobject_cast<QAbstractSpinBox*>(e->parentWidget()))
            connect(e, &QLineEdit::textEdited, this, &PropertyWindow::MarkChanged);
    for (auto* s : root->findChildren<QSpinBox*>())
        connect(s, &QSpinBox::valueChanged, this, &PropertyWindow::MarkChanged);
    for (auto* s : root->findChildren<QDoubleSpinBox*>())
        connect(s, &QDoubleSpinBox::valueChanged, this, &PropertyWindow::MarkChanged);
    for (auto* c : root->findChildren<QComboBox*>())
        connect(c, &QComboBox::currentIndexChanged, this, &PropertyWindow::MarkChanged);
    // Only checkable buttons are watched; plain push buttons never mark a change.
    for (auto* b : root->findChildren<QAbstractButton*>())
        if (b->isCheckable())
            connect(b, &QAbstractButton::toggled, this, &PropertyWindow::MarkChanged);
    for (auto* l : root->findChildren<QListWidget*>())
        connect(l, &QListWidget::itemChanged, this, &PropertyWindow::MarkChanged);
    // Read-only text views are not watched.
    for (auto* t : root->findChildren<QPlainTextEdit*>())
        if (!t->isReadOnly())
            connect(t, &QPlainTextEdit::textChanged, this, &PropertyWindow::MarkChanged);
}

void PropertyWindow::SetFieldOfKey(const std::string& key, QWidget* field) { fields_[key] = field; }

void PropertyWindow::FillFields() {
    // Signals raised while the widgets are filled do not mark the window changed. The subclass's
    // Fill runs first, then the bound widgets are filled.
    LoadingScope loading(*this);
    Fill();
    binds_.Fill();
}

void PropertyWindow::CollectFields() {
    // Collecting runs in the reverse order: bound keys first, then the subclass's own fields.
    binds_.Collect();
    Collect();
}

void PropertyWindow::ShowFaults(const std::vector<ValueFault>& faults) {
    QStringList lines;
    for (const ValueFault& f : faults)
        lines << QString::fromStdString(f.Text());
    // The first field out of range is shown: its page comes forward and it takes the focus.
    QWidget* field = nullptr;
    // For each fault, a bound widget is preferred, then a field registered with SetFieldOfKey. The
    // first fault that has either one decides the focus.
    for (const ValueFault& f : faults) {
        if (QWidget* bound = binds_.FieldOf(f.Key)) {
            field = bound;
            break;
        }
        if (auto it = fields_.find(f.Key); it != fields_.end()) {
            field = it->second;
            break;
        }
    }
    if (field) {
        // The tab holding the field is made current, so the field is visible when it takes the
        // focus.
        for (int i = 0; i < pages_->count(); ++i)
            if (pages_->widget(i)->isAncestorOf(field))
                pages_->setCurrentIndex(i);
        field->setFocus();
    }
    Dialogs().Error(this, caption_, lines.join("\r\n"));
    // Focus is set again after the modal error box, which holds the focus while it is open.
    if (field)
        field->setFocus();
}

void PropertyWindow::AddNotesPage(const std::string& directory) {
    // directory is joined without adding a separator, so it must end with one: "dir/" gives
    // "dir/notes.txt".
    notesPath_ = QString::fromStdString(directory + "notes.txt");
    notes_ = new QPlainTextEdit;
    notes_->setObjectName("notes");
    pages_->addTab(notes_, "&Notes");
    LoadingScope loading(*this);
    QFile f(notesPath_);
    notesExisted_ = f.exists();
    if (notesExisted_) {
        if (f.open(QIODevice::ReadOnly))
            notes_->setPlainText(QString::fromLocal8Bit(f.readAll()));
        else
            Dialogs().Message(this, BoxKind::Warning, caption_, "Unable to load \"" + notesPath_ + "\"");
    }
    // The connection is made after the text is loaded, so loading the notes never counts as a
    // change.
    connect(notes_, &QPlainTextEdit::textChanged, this, &PropertyWindow::MarkChanged);
}

bool PropertyWindow::SaveNotes() {
    // Empty notes are still written when a notes file already existed, so clearing the notes
    // empties the file.
    if (!notes_ || (!notesExisted_ && notes_->toPlainText().isEmpty()))
        return true; // no notes file is made for empty notes
    // QSaveFile replaces the notes file only on commit, so a failed write leaves the old notes in
    // place.
    QSaveFile f(notesPath_);
    if (!f.open(QIODevice::WriteOnly) || f.write(notes_->toPlainText().toLocal8Bit()) < 0 || !f.commit()) {
        Dialogs().Error(this, caption_, "Unable to save \"" + notesPath_ + "\"");
        return false;
    }
    // Once a file has been written, later empty notes are saved to it too.
    notesExisted_ = true;
    return true;
}

} // namespace lumlog::app
