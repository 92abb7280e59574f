// The engine in the desktop: while a worker runs, the GUI thread keeps processing its events (so
// windows repaint and can be moved and resized, progress and log lines arrive), and the worker's
// notifications reach the receiving window on the GUI thread.
#pragma once
#include "base/Notify.h"

#include <QObject>

#include <functional>

namespace lumlog::app {

// Processes the GUI thread's events until finished() returns true; finished() is polled after
// every event and every tickMs.
void WaitProcessingEvents(const std::function<bool()>& finished, int tickMs);

// Installs that wait as the engine's process-wide wait function.
void InstallDesktopEngineWait(int tickMs = 10);

// Forwards the notifications of a worker thread to a sink that lives on the GUI thread. Each call
// blocks the worker until the target returned (the engine's notifications are synchronous); calls
// made on the GUI thread itself go straight through.
class GuiThreadSink : public NotificationSink {
public:
    explicit GuiThreadSink(NotificationSink* target);
    ~GuiThreadSink() override;
    void LogLine(const std::string& text) override;
    void BusyStarted() override;
    void BusyFinished() override;
    void Progress(int32_t position, int32_t maximum) override;

private:
    template <class F>
    void Deliver(F&& f);
    NotificationSink* target_;
    QObject* receiver_; // lives on the GUI thread
};

} // namespace lumlog::app
