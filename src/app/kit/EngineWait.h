// The engine in the desktop: while a worker runs, the GUI thread keeps processing its events (so
// windows repaint and can be moved and resized, progress and log lines arrive). GuiThreadSink.h
// hands the worker's notifications to the GUI thread.
#pragma once
#include <functional>

namespace lumlog::app {

// Processes the GUI thread's events until finished() returns true; finished() is polled after
// every event and every tickMs.
void WaitProcessingEvents(const std::function<bool()>& finished, int tickMs);

// Installs that wait as the engine's process-wide wait function.
void InstallDesktopEngineWait(int tickMs = 10);

} // namespace lumlog::app
