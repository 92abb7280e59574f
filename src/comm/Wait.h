// Waiting without blocking: every wait of the communication code processes the thread's events
// until the awaited condition holds, so that port data, timers and user input keep arriving.
#pragma once
#include <functional>

namespace lumlog {

// Processes events until done() is true.
void WaitUntil(const std::function<bool()>& done);
// Processes events for ms milliseconds (or until stop() is true).
void PauseMs(int ms, const std::function<bool()>& stop = {});

} // namespace lumlog
