// Engine notifications in the desktop: the engine's worker thread reports log lines, busy start
// and end and progress; a window's sink lives on the GUI thread. GuiThreadSink forwards each call
// there and blocks the worker until the window returned (the engine's notifications are
// synchronous). It needs the desktop's engine wait (EngineWait.h), which keeps the GUI thread
// processing events while the worker runs.
#pragma once
#include "base/Notify.h"

class QObject;

namespace lumlog::app {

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
