// Facts of the computer and its user that windows show: plain values read when a window opens, so
// that a test gives its own.
#pragma once
#include <string>

namespace lumlog::app {

struct HostFacts {
    int utcOffsetMinutes = 0; // the computer's present offset in minutes east of UTC
    std::string userName;     // this process's user; empty when unknown

    // The facts of this computer now.
    static HostFacts Current();
};

} // namespace lumlog::app
