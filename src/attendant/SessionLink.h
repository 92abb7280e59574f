// The Attendant's link to a real logger: a TLUMLOGCom session opened from the logger's
// communication profile, with the initialisation controller for restart and recovery.
#pragma once
#include "attendant/AttendantLink.h"

namespace lumlog {

// The factory the job runner uses in production. tickMs: length of the session's ticks.
AttendantLinkFactory SessionLinkFactory(int tickMs = 55);

} // namespace lumlog
