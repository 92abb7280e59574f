// The desktop's wait for the processing engine: while an engine operation runs on its worker thread,
// the GUI thread keeps processing its events (windows repaint, can be moved and resized, progress
// and log lines arrive) until the operation has finished.
#pragma once

namespace lumlog::app {

// Installs the wait as the engine's process-wide wait function. tickMs: how often the finished
// state is polled when no event arrives.
void InstallDesktopEngineWait(int tickMs = 10);

} // namespace lumlog::app
