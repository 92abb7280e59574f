// Shows that the desktop is waiting on something: a wait that lasts longer than a second (a logger
// that takes its time to answer, a sign-on, a download) turns the mouse pointer into the busy
// cursor and puts a text naming the operation in the main window's status bar until it ends.
// Shorter waits show nothing, so quick commands do not flicker.
#pragma once
#include <QString>

#include <functional>

class QTimer;

namespace lumlog::app {

class BusyScope {
  public:
    // text names the operation ("Connecting to Roof . . .").
    explicit BusyScope(QString text);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    void Show();
    QString text_;
    QTimer* timer_ = nullptr;
    bool shown_ = false;
};

// Where the text goes (the main window installs its status bar); the empty text ends the wait.
// A nested wait shows its own text and gives the outer one back when it ends.
using BusyReporter = std::function<void(const QString& text)>;
void SetBusyReporter(BusyReporter reporter);
// How long a wait runs before it is shown (1000 ms; tests set 0 to see it at once).
void SetBusyDelayMs(int ms);
// The text of the innermost wait being shown, empty when none is.
QString CurrentBusyText();

} // namespace lumlog::app
