// The engine in the desktop: while a worker runs, the GUI thread keeps processing its events (so
// windows repaint and can be resized), and the worker's notifications reach the receiving window
// on the GUI thread.
#pragma once
#include "engine/Notify.h"

#include <QObject>

namespace lumlog::app {

// Makes every engine wait a QEventLoop on the calling thread that ends once the worker finished.
// pollMs: how often the finished condition is checked.
void InstallEngineWait(int pollMs = 10);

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
