/*
 * Builds the "Wizard Status" window and runs the wizard's answers behind it. ApplyWizard shows the
 * window and wires the events of CreationWizardRun to it. A step sets the text and bar, lets the
 * window repaint, then calls the observer that SetWizardStatusObserver stored. An error closes the
 * window and lifts the busy cursor before its box, while a warning lifts the cursor only while its
 * box is open. The window deletes itself on close, so ApplyWizard holds it through a QPointer and
 * checks it before each use.
 */
#include "app/ui/wizard/WizardStatusWindow.h"

#include "app/kit/AppText.h"
#include "app/kit/UserDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace lumlog::app {

namespace {

// The bar runs from 0 to kSteps, so the format "Step %v of %m" reads, for example, "Step 3 of 5".
constexpr int kSteps = 5;

// A function-local static keeps the one observer. SetWizardStatusObserver replaces it, and an
// empty function means none is called.
std::function<void(WizardStatusWindow&)>& Observer() {
    static std::function<void(WizardStatusWindow&)> observer;
    return observer;
}

// The busy cursor of the run, taken away while a box is shown.
class BusyCursor {
  public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { Release(); }
    // on_ records whether this object has a wait cursor pushed, so pushes and restores stay
    // paired. A warning's Release then Again leaves exactly one push, which the destructor
    // restores.
    void Release() {
        if (on_)
            QApplication::restoreOverrideCursor();
        on_ = false;
    }
    void Again() {
        if (!on_)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        on_ = true;
    }

  private:
    bool on_ = true;
};

} // namespace

void SetWizardStatusObserver(std::function<void(WizardStatusWindow&)> observer) {
    Observer() = std::move(observer);
}

WizardStatusWindow::WizardStatusWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    setObjectName("WizardStatusWindow");
    setWindowTitle(tr("Wizard Status"));
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(this);
    text_->setObjectName("stepText");
    // The label is at least as wide as 64 'x' glyphs in the window's font, so a long step text
    // wraps instead of widening the window at each step.
    text_->setMinimumWidth(fontMetrics().horizontalAdvance(QString(64, 'x')));
    text_->setWordWrap(true);
    bar_ = new QProgressBar(this);
    bar_->setObjectName("stepBar");
    bar_->setRange(0, kSteps);
    bar_->setValue(0);
    bar_->setFormat(tr("Step %v of %m"));
    layout->addWidget(text_);
    layout->addWidget(bar_);
}

void WizardStatusWindow::Step(int step, const QString& text) {
    text_->setText(text);
    bar_->setValue(step);
    shown_ << QString::number(step) + " " + text;
}

QString WizardStatusWindow::Text() const { return text_->text(); }
int WizardStatusWindow::Value() const { return bar_->value(); }

void WizardStatusWindow::Finish() {
    finishing_ = true;
    close();
}

// Closing a dialog goes through reject(), so Finish sets finishing_ before close(). Until then,
// Esc is ignored and the window stays up.
void WizardStatusWindow::reject() {
    if (finishing_)
        QDialog::reject();
}

WizardOutcome ApplyWizard(QWidget* parent, const WizardAnswers& answers, KNetwork* current,
                          std::function<KNetwork*(const std::string& networkFile)> openNetwork) {
    BusyCursor busy;
    QPointer<WizardStatusWindow> window = new WizardStatusWindow(parent);
    // The window deletes itself once Finish closes it. The QPointer then reads null, so a later
    // Step or Error skips it.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    WizardRunEvents events;
    events.Step = [&](int n, const std::string& text) {
        if (!window)
            return;
        window->Step(n, QString::fromStdString(text));
        // This repaints the window while the run blocks the event loop, without letting clicks or
        // keys reach the application.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (Observer())
            Observer()(*window);
    };
    events.Error = [&](const std::string& text) {
        if (window)
            window->Finish();
        busy.Release();
        // The window is already closed and the cursor is normal when the error box appears. The
        // cursor is not taken again here.
        Dialogs().Error(parent, kAppCaption, QString::fromStdString(text));
    };
    events.Warning = [&](const std::string& text) {
        busy.Release();
        Dialogs().Message(parent, BoxKind::Warning, kAppCaption, QString::fromStdString(text));
        busy.Again();
    };
    events.OpenNetwork = std::move(openNetwork);
    CreationWizardRun run(answers, events);
    WizardOutcome outcome = run.Run(current);
    // The window may already be gone after an Error. Otherwise it closes here, when the run
    // returns.
    if (window)
        window->Finish();
    return outcome;
}

} // namespace lumlog::app
