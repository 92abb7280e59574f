// The "Wizard Status" window and the run of the creation wizard's answers behind it: the window
// stays on top without a close box and shows each of the five steps (network, site,
// communication profile, logger, first profile) with a bar that advances one step at a time.
// ApplyWizard runs CreationWizardRun with the busy cursor, shows a failed creation (after closing
// the window) and every failed copy, and returns the outcome for the shell: the new logger's
// explorer path and whether to connect to it now.
#pragma once
#include "comm/CreationWizard.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <string>

class QLabel;
class QProgressBar;

namespace lumlog::app {

class WizardStatusWindow : public QDialog {
    Q_OBJECT
  public:
    explicit WizardStatusWindow(QWidget* parent = nullptr);
    // Shows a step's text and moves the bar to the step (1..5).
    void Step(int step, const QString& text);
    QString Text() const;
    int Value() const;
    // Every step shown, as "n text".
    const QStringList& Shown() const { return shown_; }
    // Closes the window at the end of the run (the user cannot).
    void Finish();

  protected:
    void reject() override; // Esc does not close it: the run goes on

  private:
    bool finishing_ = false;
    QLabel* text_;
    QProgressBar* bar_;
    QStringList shown_;
};

// Called after each step is shown, with the window (tests look at it, the screenshot tour takes
// its picture); nullptr for none.
void SetWizardStatusObserver(std::function<void(WizardStatusWindow&)> observer);

// Creates what the answers say. current: the open network (used when no new one is asked for);
// openNetwork: opens the new network's file as the current network (the main window's job).
WizardOutcome ApplyWizard(QWidget* parent, const WizardAnswers& answers, KNetwork* current,
                          std::function<KNetwork*(const std::string& networkFile)> openNetwork);

} // namespace lumlog::app
