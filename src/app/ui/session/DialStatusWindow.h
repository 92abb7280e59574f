// DialStatusWindow: the "Dial Status" window of a dial-up connection. It shows the call's events
// as time-stamped lines while the session dials, retries and connects; "Cancel" asks the session to
// cancel the call. When every attempt has failed, "Ok" takes Cancel's place and the session waits
// until it is pressed. The window has no close box: it closes when the dial is over. Its parent is
// the main window, so it stays above it.
#pragma once
#include "comm/LUMLOGCom.h"

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;

namespace lumlog::app {

class DialStatusWindow : public QDialog, public lumlog::TDialMonitor {
    Q_OBJECT
  public:
    explicit DialStatusWindow(QWidget* parent = nullptr);

    // TDialMonitor: a new line "hh:mm:ss text" (an empty text adds nothing), text appended to the
    // last line, the acknowledgement after the last failed attempt, the end of the dial.
    void AddLine(const QString& text) override;
    void AddText(const QString& text) override;
    void WaitAcknowledge(const QString& text) override;
    void CloseWindow() override;

    // The log as shown, one line per event.
    QString Text() const;
    QPushButton* CancelButton() const { return cancel_; }
    QPushButton* OkButton() const { return ok_; }
    bool Cancelled() const { return cancelled_; }
    bool Acknowledged() const { return acknowledged_; }
    QSize sizeHint() const override;

  signals:
    // Cancel was pressed (once): the owner cancels the call.
    void CancelRequested();
    // A line was added (with its time stamp); tests and the screenshot tour follow the dial here.
    void LineAdded(const QString& line);

  protected:
    void reject() override; // Esc presses the button that is shown
    void closeEvent(QCloseEvent* e) override;

  private:
    void PressCancel();
    void PressOk();

    QPlainTextEdit* log_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* ok_ = nullptr;
    bool cancelled_ = false;
    bool acknowledged_ = false;
    bool closing_ = false;
};

} // namespace lumlog::app
