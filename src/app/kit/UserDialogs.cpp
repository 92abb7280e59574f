/*
 * Routes every question to the user through one service: Dialogs() returns a test's installed
 * service, or else a static QtUserDialogs. QtUserDialogs maps BoxButton bit flags onto QMessageBox
 * buttons and back. It wraps each modal call in NormalCursor, so a busy override cursor gives way
 * to the arrow while the user answers. ScriptedDialogs records each question in asked_ before
 * taking the next answer from the front of answers_, so answers are used in call order, whatever
 * the kind of question.
 */
#include "app/kit/UserDialogs.h"

#include "app/kit/WindowSizes.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>

namespace lumlog::app {

namespace {
// Used whenever g_dialogs is null. SetDialogs only stores a pointer, so an installed service must
// outlive its use.
QtUserDialogs g_qtDialogs;
UserDialogs* g_dialogs = nullptr;

// Each set BoxButton bit adds the matching QMessageBox button, and other bits are ignored. For
// example, Yes|No = 4|8 = 12 gives QMessageBox::Yes|No, while 0 gives no buttons.
QMessageBox::StandardButtons ToQt(BoxButtons b) {
    QMessageBox::StandardButtons r;
    if (b & int(BoxButton::Ok))
        r |= QMessageBox::Ok;
    if (b & int(BoxButton::Cancel))
        r |= QMessageBox::Cancel;
    if (b & int(BoxButton::Yes))
        r |= QMessageBox::Yes;
    if (b & int(BoxButton::No))
        r |= QMessageBox::No;
    if (b & int(BoxButton::Retry))
        r |= QMessageBox::Retry;
    if (b & int(BoxButton::Abort))
        r |= QMessageBox::Abort;
    if (b & int(BoxButton::Ignore))
        r |= QMessageBox::Ignore;
    return r;
}

// Maps the result of exec() back. Any result that is not one of these buttons falls back to Cancel
// if it was offered, else No, else Ok. For YesNo's offer of 12 that gives No.
BoxButton FromQt(int b, BoxButtons offered) {
    switch (b) {
    case QMessageBox::Ok: return BoxButton::Ok;
    case QMessageBox::Yes: return BoxButton::Yes;
    case QMessageBox::No: return BoxButton::No;
    case QMessageBox::Retry: return BoxButton::Retry;
    case QMessageBox::Abort: return BoxButton::Abort;
    case QMessageBox::Ignore: return BoxButton::Ignore;
    case QMessageBox::Cancel: return BoxButton::Cancel;
    default: break;
    }
    // Closed without a choice.
    if (offered & int(BoxButton::Cancel))
        return BoxButton::Cancel;
    if (offered & int(BoxButton::No))
        return BoxButton::No;
    return BoxButton::Ok;
}
// A question asked while a wait shows the busy cursor gets the normal pointer for its buttons.
struct NormalCursor {
    // Decided before the constructor body runs. The arrow is pushed only when an override cursor
    // is already set, and the destructor pops just that one, leaving the earlier busy cursor in
    // place.
    bool pushed = QApplication::overrideCursor() != nullptr;
    NormalCursor() {
        if (pushed)
            QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    }
    ~NormalCursor() {
        if (pushed)
            QApplication::restoreOverrideCursor();
    }
};
} // namespace

// Re-read on every call, so a service installed by SetDialogs applies to the next question.
UserDialogs& Dialogs() { return g_dialogs ? *g_dialogs : g_qtDialogs; }

// QtUserDialogs does not override this, so real windows' own dialogs also get the normal cursor.
int UserDialogs::Exec(QDialog& dialog) {
    NormalCursor cursor;
    return dialog.exec();
}
void SetDialogs(UserDialogs* d) { g_dialogs = d; }

BoxButton QtUserDialogs::Message(QWidget* parent, BoxKind kind, const QString& caption, const QString& text,
                                 BoxButtons buttons, BoxButton defaultButton) {
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (kind) {
    case BoxKind::Information: icon = QMessageBox::Information; break;
    case BoxKind::Warning: icon = QMessageBox::Warning; break;
    case BoxKind::Error: icon = QMessageBox::Critical; break;
    case BoxKind::Question: icon = QMessageBox::Question; break;
    }
    NormalCursor cursor;
    QMessageBox box(icon, caption, text, ToQt(buttons), parent);
    // The single default button is run through ToQt as a one-bit set and cast back to one
    // StandardButton. For example, Yes (4) becomes QMessageBox::Yes.
    box.setDefaultButton(static_cast<QMessageBox::StandardButton>(int(ToQt(int(defaultButton)))));
    return FromQt(box.exec(), buttons);
}

bool QtUserDialogs::InputText(QWidget* parent, const QString& caption, const QString& prompt,
                              QString* value) {
    NormalCursor cursor;
    QInputDialog dialog(parent);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(*value);
    // The input dialog's layout decides its width: the text box carries the caption's width.
    if (auto* edit = dialog.findChild<QLineEdit*>())
        edit->setMinimumWidth(CaptionWidth(caption) -
                              2 * dialog.style()->pixelMetric(QStyle::PM_LayoutLeftMargin));
    // On cancel, *value keeps its initial text.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *value = dialog.textValue();
    return true;
}

QString QtUserDialogs::OpenFile(QWidget* parent, const QString& caption, const QString& dir,
                                const QString& filter) {
    NormalCursor cursor;
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString QtUserDialogs::SaveFile(QWidget* parent, const QString& caption, const QString& path,
                                const QString& filter) {
    NormalCursor cursor;
    return QFileDialog::getSaveFileName(parent, caption, path, filter);
}

QStringList ScriptedDialogs::Texts() const {
    QStringList r;
    for (const auto& a : asked_)
        r << a.text;
    return r;
}

// An exhausted script answers like AnswerCancel: not accepted, with an empty text. Each caller
// turns this into its own refusal.
ScriptedDialogs::Answer ScriptedDialogs::Next() {
    if (answers_.empty())
        return {BoxButton::Cancel, {}, false};
    Answer a = answers_.front();
    answers_.pop_front();
    return a;
}

BoxButton ScriptedDialogs::Message(QWidget*, BoxKind, const QString& caption, const QString& text,
                                   BoxButtons buttons, BoxButton) {
    asked_.push_back({"message", caption, text});
    const Answer a = Next();
    // An unaccepted answer falls back the same way FromQt does: Cancel, then No, then Ok,
    // according to the buttons offered. An unscripted YesNo therefore returns false.
    if (!a.accepted) {
        if (buttons & int(BoxButton::Cancel))
            return BoxButton::Cancel;
        if (buttons & int(BoxButton::No))
            return BoxButton::No;
        return BoxButton::Ok;
    }
    return a.button;
}

bool ScriptedDialogs::InputText(QWidget*, const QString& caption, const QString& prompt, QString* value) {
    asked_.push_back({"input", caption, prompt});
    const Answer a = Next();
    if (!a.accepted)
        return false;
    *value = a.text;
    return true;
}

// Only the answer's text is used. AnswerText gives the path, while a cancel or a missing answer
// gives an empty path, which means cancelled.
QString ScriptedDialogs::OpenFile(QWidget*, const QString& caption, const QString&, const QString&) {
    asked_.push_back({"open", caption, {}});
    return Next().text;
}

int ScriptedDialogs::Exec(QDialog& dialog) {
    asked_.push_back({"dialog", dialog.windowTitle(), {}});
    const Answer a = Next();
    // A function from AnswerDialog decides the result itself. Otherwise only an accepted Ok or Yes
    // accepts, so AnswerCancel and AnswerButton(No) both reject.
    if (a.dialog)
        return a.dialog(dialog);
    return a.accepted && (a.button == BoxButton::Ok || a.button == BoxButton::Yes) ? QDialog::Accepted
                                                                                   : QDialog::Rejected;
}

QString ScriptedDialogs::SaveFile(QWidget*, const QString& caption, const QString&, const QString&) {
    asked_.push_back({"save", caption, {}});
    return Next().text;
}

} // namespace lumlog::app
