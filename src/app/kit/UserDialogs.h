// UserDialogs: every question the desktop asks the user — message boxes, yes/no questions, input
// boxes and file dialogs — goes through this one interface. The desktop installs
// QtUserDialogs; tests install ScriptedDialogs, which answers from a script and records every text
// it was shown, so that a window's flow can be driven and its messages checked without a screen.
#pragma once
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

class QDialog;
class QWidget;

namespace lumlog::app {

enum class BoxKind { Information, Warning, Error, Question };

// The buttons a box offers and the one that was pressed.
enum class BoxButton { Ok = 1, Cancel = 2, Yes = 4, No = 8, Retry = 16, Abort = 32, Ignore = 64 };
using BoxButtons = int; // or-ed BoxButton values

class UserDialogs {
  public:
    virtual ~UserDialogs() = default;

    // A message box with a caption, a text and buttons; returns the button pressed
    // (Cancel, or No where there is no Cancel, when the box was closed without a choice).
    virtual BoxButton Message(QWidget* parent, BoxKind kind, const QString& caption, const QString& text,
                              BoxButtons buttons = int(BoxButton::Ok),
                              BoxButton defaultButton = BoxButton::Ok) = 0;
    // An input box: returns false when cancelled; *value holds the initial text and the answer.
    virtual bool InputText(QWidget* parent, const QString& caption, const QString& prompt,
                           QString* value) = 0;
    // File dialogs: an empty result means cancelled. filter is in Qt's "Text (*.txt);;All (*)" form.
    virtual QString OpenFile(QWidget* parent, const QString& caption, const QString& dir,
                             const QString& filter) = 0;
    virtual QString SaveFile(QWidget* parent, const QString& caption, const QString& path,
                             const QString& filter) = 0;
    // A window's own modal dialog (a confirmation with check boxes, a choice of options): runs it
    // and returns QDialog::Accepted or Rejected.
    virtual int Exec(QDialog& dialog);

    // Shorthands.
    void Info(QWidget* parent, const QString& caption, const QString& text) {
        Message(parent, BoxKind::Information, caption, text);
    }
    void Error(QWidget* parent, const QString& caption, const QString& text) {
        Message(parent, BoxKind::Error, caption, text);
    }
    bool YesNo(QWidget* parent, const QString& caption, const QString& text) {
        return Message(parent, BoxKind::Question, caption, text, int(BoxButton::Yes) | int(BoxButton::No),
                       BoxButton::Yes) == BoxButton::Yes;
    }
};

// The process-wide dialog service (QtUserDialogs unless a test installed another).
UserDialogs& Dialogs();
// Installs d (not owned) as the service; nullptr restores the Qt dialogs.
void SetDialogs(UserDialogs* d);

// Shows real Qt dialogs.
class QtUserDialogs : public UserDialogs {
  public:
    BoxButton Message(QWidget* parent, BoxKind kind, const QString& caption, const QString& text,
                      BoxButtons buttons, BoxButton defaultButton) override;
    bool InputText(QWidget* parent, const QString& caption, const QString& prompt, QString* value) override;
    QString OpenFile(QWidget* parent, const QString& caption, const QString& dir,
                     const QString& filter) override;
    QString SaveFile(QWidget* parent, const QString& caption, const QString& path,
                     const QString& filter) override;
};

// Answers from a script and records what was asked. An unscripted question is answered with
// Cancel / No / an empty text and recorded all the same, so a test sees the surprise.
class ScriptedDialogs : public UserDialogs {
  public:
    struct Asked {
        QString kind; // "message", "input", "open", "save"
        QString caption;
        QString text;
    };
    // Answers are taken in order, one per question of any kind.
    void AnswerButton(BoxButton b) { answers_.push_back({b, {}, true}); }
    void AnswerText(const QString& text) { answers_.push_back({BoxButton::Ok, text, true}); }
    void AnswerCancel() { answers_.push_back({BoxButton::Cancel, {}, false}); }
    // The answer to a window's own dialog: the function gets the real dialog (to look at it, set
    // its boxes, press its buttons) and returns QDialog::Accepted or Rejected. A button answer
    // given to such a dialog accepts it on Ok or Yes and rejects it otherwise.
    void AnswerDialog(std::function<int(QDialog&)> answer) {
        answers_.push_back({BoxButton::Ok, {}, true, std::move(answer)});
    }

    const std::vector<Asked>& AskedList() const { return asked_; }
    QStringList Texts() const;
    void Clear() {
        asked_.clear();
        answers_.clear();
    }

    BoxButton Message(QWidget* parent, BoxKind kind, const QString& caption, const QString& text,
                      BoxButtons buttons, BoxButton defaultButton) override;
    bool InputText(QWidget* parent, const QString& caption, const QString& prompt, QString* value) override;
    QString OpenFile(QWidget* parent, const QString& caption, const QString& dir,
                     const QString& filter) override;
    QString SaveFile(QWidget* parent, const QString& caption, const QString& path,
                     const QString& filter) override;
    int Exec(QDialog& dialog) override; // recorded as "dialog" with the dialog's title

  private:
    struct Answer {
        BoxButton button;
        QString text;
        bool accepted;
        std::function<int(QDialog&)> dialog = {};
    };
    Answer Next();
    std::deque<Answer> answers_;
    std::vector<Asked> asked_;
};

} // namespace lumlog::app
