// The Attendant's link to a real logger: a TLUMLOGCom session opened from the logger's
// communication profile, with the initialisation controller for restart and recovery.
#pragma once
#include "attendant/AttendantLink.h"

#include <functional>

namespace lumlog {

class TLUMLOGCom;

// Told of every session a connection attempt creates, before it opens its line (the desktop shows
// it in a session window). The session and the profile live while the attempt lasts; the session
// announces its end with SessionClosing.
using SessionCreated = std::function<void(TLUMLOGCom& session, const KCommProfile& comm)>;

// The factory the job runner uses in production. tickMs: length of the session's ticks.
AttendantLinkFactory SessionLinkFactory(int tickMs = 55, SessionCreated created = {});

} // namespace lumlog
