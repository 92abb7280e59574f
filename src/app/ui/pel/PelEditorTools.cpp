// The PEL program editor's live check (the program compiled a moment after the last keystroke,
// its faults marked in the text) and its tools: inserted text, the wizard, Find and the pick lists
// of variables, functions and data columns.
#include "app/ui/pel/PelEditorWindow.h"

#include "app/kit/AppText.h"
#include "app/kit/UserDialogs.h"
#include "app/ui/pel/PelDialogs.h"
#include "app/ui/pel/PelHighlighter.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QStatusBar>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>

namespace lumlog::app {

// ---- the live check -----------------------------------------------------------------------------

void PelEditorWindow::ScheduleCheck() {
    // No check runs while the text is being filled by code or while the window is read-only.
    if (filling_ || readOnly_)
        return;
    ++generation_; // a check under way now is out of date
    // The single-shot timer restarts on every edit, so StartCheck runs only after a pause of
    // kCheckPauseMs with no typing.
    checkTimer_->start();
}

void PelEditorWindow::StartCheck() {
    // Takes a new generation for this run. Any later edit or CheckNow bumps generation_ again, and
    // this run's result is then discarded.
    const quint64 generation = ++generation_;
    // Copies the text and the column names on the GUI thread into shared pointers. The worker
    // reads only these copies and never the widgets.
    auto program = std::make_shared<std::string>(editor_->toPlainText().toStdString());
    auto names = std::make_shared<std::vector<std::string>>(conv_.DataColumnNames());
    pool_.start([this, program, names, generation] {
        PelProgramCheck check = PelConversion::CheckProgram(*program, *names);
        // Posts the result back as a queued call, so ShowCheck runs on the GUI thread. The pool
        // has one thread, so checks run one after another.
        QMetaObject::invokeMethod(
            this, [this, check = std::move(check), generation] { ShowCheck(check, generation); },
            Qt::QueuedConnection);
    });
}

// Runs the check synchronously. Stopping the timer drops a pending deferred check, and the new
// generation makes any result still in flight stale.
void PelEditorWindow::CheckNow() {
    checkTimer_->stop();
    const quint64 generation = ++generation_;
    ShowCheck(PelConversion::CheckProgram(editor_->toPlainText().toStdString(), conv_.DataColumnNames()),
              generation);
}

void PelEditorWindow::ShowCheck(const PelProgramCheck& check, quint64 generation) {
    // Only the result of the most recent request is shown, so an older compile can never overwrite
    // a newer one.
    if (generation != generation_)
        return; // typed on since: the next check follows
    check_ = check;
    QList<QTextEdit::ExtraSelection> marks;
    if (check.Ok) {
        checkLabel_->setText(tr("The program compiles."));
        checkLabel_->setStyleSheet(QString());
        editor_->SetFaultToolTip(-1, 0, {});
    } else {
        checkLabel_->setText(Q(check.Message));
        checkLabel_->setStyleSheet(QStringLiteral("QLabel { color: #a00000; }"));
        // Line is 1-based, and 0 means the message has no position. Such a fault gets the status
        // text but no marks.
        if (check.Line > 0) {
            const QTextBlock block = editor_->document()->findBlockByNumber(check.Line - 1);
            const QByteArray bytes = block.text().toUtf8();
            // Column counts 1-based UTF-8 bytes, while the editor counts UTF-16 characters.
            // Example: for "a é b" with Column 5, the first 4 bytes "a é" are 3 characters, so
            // column is 3.
            const int column =
                static_cast<int>(QString::fromUtf8(bytes.left(std::max(0, check.Column - 1))).size());
            const QString text = block.text();
            int length = 1;
            // Extends the mark over the whole word that starts at the fault. Example: in "x := ABC
            // + 1" with column 5, 'A', 'B' and 'C' are all alphanumeric, so length becomes 3. A
            // fault on a symbol keeps length 1.
            while (column + length < text.size() && text[column].isLetterOrNumber() &&
                   text[column + length].isLetterOrNumber())
                ++length;
            QTextEdit::ExtraSelection mark;
            mark.cursor = QTextCursor(block);
            // Both ends are clamped to the line's length, so a column past the end of the line
            // stays inside the block.
            mark.cursor.setPosition(block.position() + std::min(column, static_cast<int>(text.size())));
            mark.cursor.setPosition(block.position() +
                                        std::min(column + length, static_cast<int>(text.size())),
                                    QTextCursor::KeepAnchor);
            if (!mark.cursor.hasSelection()) {
                // The fault stands at the end of its line: mark the character before it.
                mark.cursor.setPosition(block.position() + std::max(0, static_cast<int>(text.size()) - 1));
                mark.cursor.setPosition(block.position() + static_cast<int>(text.size()),
                                        QTextCursor::KeepAnchor);
            }
            mark.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
            mark.format.setUnderlineColor(Qt::red);
            mark.format.setToolTip(Q(check.Message));
            marks << mark;
            // The whole line tinted, so that the fault is seen from afar.
            QTextEdit::ExtraSelection line;
            line.cursor = QTextCursor(block);
            line.format.setBackground(QColor(255, 228, 228));
            line.format.setProperty(QTextFormat::FullWidthSelection, true);
            marks << line;
            // Hands the editor the marked range and the full report, which viewportEvent shows
            // when the pointer rests on that range.
            editor_->SetFaultToolTip(mark.cursor.selectionStart(),
                                     mark.cursor.selectionEnd() - mark.cursor.selectionStart(),
                                     Q(check.Report).trimmed());
        } else {
            editor_->SetFaultToolTip(-1, 0, {});
        }
    }
    // Replaces all earlier marks, so an Ok result clears the previous fault's underline and tint.
    editor_->setExtraSelections(marks);
    produces_->clear();
    // Each produced output is listed as "name, unit".
    for (const ProducesEntry& p : check.Produces)
        produces_->addItem(QStringLiteral("%1, %2").arg(Q(p.Name), Q(p.Unit)));
    variablesBox_->clear();
    // The variable list is rebuilt from the current text on every shown check, so new DECLAREs
    // appear after the next pause.
    for (const std::string& n : PelConversion::DeclaredVariables(editor_->toPlainText().toStdString()))
        variablesBox_->addItem(Q(n));
    // Leaves the box with no selection, so its placeholder shows and choosing any item fires
    // activated.
    variablesBox_->setCurrentIndex(-1);
    emit Checked();
}

// ---- the tools ----------------------------------------------------------------------------------

void PelEditorWindow::InsertText(const QString& text) {
    if (readOnly_)
        return;
    // Inserts at the caret. If text is selected, the insertion replaces the selection.
    editor_->textCursor().insertText(text);
    editor_->setFocus();
}

void PelEditorWindow::OpenWizard() {
    if (readOnly_)
        return;
    PelOutputWizard wizard(this);
    // The statement is inserted only when the wizard is accepted. Cancel leaves the text
    // untouched.
    if (Dialogs().Exec(wizard) == QDialog::Accepted)
        InsertText(wizard.Statement());
}

void PelEditorWindow::AskFind() {
    // The current selection fills the prompt in advance. Cancelling or clearing the field searches
    // nothing.
    QString text = editor_->textCursor().selectedText();
    if (!Dialogs().InputText(this, tr("Find Text"), tr("Find:"), &text) || text.isEmpty())
        return;
    FindText(text);
}

void PelEditorWindow::FindText(const QString& text) {
    found_->clear();
    found_->show();
    int count = 0;
    int number = 1;
    // Line numbers start at 1. Each number is stored with its item, and activating the item jumps
    // to that line.
    for (QTextBlock b = editor_->document()->begin(); b.isValid(); b = b.next(), ++number) {
        // The match is case-insensitive, and a line with several matches is listed once, so count
        // is the number of matching lines.
        if (!b.text().contains(text, Qt::CaseInsensitive))
            continue;
        auto* item = new QListWidgetItem(tr("Line %1: %2").arg(number).arg(b.text()));
        item->setData(Qt::UserRole, number);
        found_->addItem(item);
        ++count;
    }
    Log(tr("Found %1 matches searching for '%2'").arg(count).arg(text));
}

// kind 0 lists declared variables, 1 lists functions, and any other value lists data columns.
// kTitles is indexed by kind, so only 0 to 2 may be passed.
void PelEditorWindow::ShowPickList(int kind) {
    if (readOnly_)
        return;
    pickKind_ = kind;
    pick_->clear();
    QStringList items;
    if (kind == 0) {
        for (const std::string& n : PelConversion::DeclaredVariables(editor_->toPlainText().toStdString()))
            items << Q(n);
    } else if (kind == 1) {
        for (const std::string& n : PelConversion::FunctionNames())
            items << Q(n);
    } else {
        for (const std::string& n : conv_.DataColumnNames())
            if (!n.empty())
                items << Q(n);
    }
    static const char* const kTitles[] = {"«Variables»", "«Functions»", "«Data Columns»"};
    auto* title = new QListWidgetItem(QString::fromUtf8(kTitles[kind]));
    // The title row has no flags, so it cannot be selected, and PickCurrent ignores it.
    title->setFlags(Qt::NoItemFlags);
    pick_->addItem(title);
    pick_->addItems(items);
    // Preselects the first real entry when there is one.
    if (pick_->count() > 1)
        pick_->setCurrentRow(1);
    // Shows at most 12 rows, and the list is at least 160 pixels wide.
    const int rows = std::min(pick_->count(), 12);
    const int width = std::max(pick_->sizeHintForColumn(0) + 2 * pick_->frameWidth() + 24, 160);
    pick_->resize(width, rows * pick_->sizeHintForRow(0) + 2 * pick_->frameWidth());
    const QRect r = editor_->cursorRect();
    // Keeps the list inside the viewport horizontally. Example: with a viewport 600 wide, a list
    // 200 wide and the caret at x 500, x becomes 400.
    int x = std::min(r.left(), std::max(0, editor_->viewport()->width() - pick_->width()));
    int y = r.bottom() + 2;
    // Opens below the caret, or above it when it would run past the bottom edge.
    if (y + pick_->height() > editor_->viewport()->height())
        y = std::max(0, r.top() - pick_->height() - 2);
    pick_->move(x, y);
    pick_->show();
    pick_->raise();
    pick_->setFocus();
}

void PelEditorWindow::PickCurrent() {
    QListWidgetItem* item = pick_->currentItem();
    // The list is hidden before the item is checked, so Return on the title row still closes it.
    pick_->hide();
    editor_->setFocus();
    if (!item || !(item->flags() & Qt::ItemIsEnabled))
        return;
    const QString name = item->text();
    // A data column is inserted as DATA(0,"name"). Variables and functions are inserted as bare
    // names.
    if (pickKind_ == 2)
        InsertText(QStringLiteral("DATA(0,\"%1\")").arg(name));
    else
        InsertText(name);
}

bool PelEditorWindow::eventFilter(QObject* watched, QEvent* event) {
    // Only the pick list is filtered. Escape and Return are consumed here, and losing focus closes
    // the list.
    if (watched == pick_) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape) {
                pick_->hide();
                editor_->setFocus();
                return true;
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                PickCurrent();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            pick_->hide();
        }
    }
    // Every other event goes on to the base class filter.
    return QDialog::eventFilter(watched, event);
}

} // namespace lumlog::app
