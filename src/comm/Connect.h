// Choosing a logger's line from its communication profile and phone-book entry, and opening a
// session on it. The network model hands over the few fields needed through these records, so
// that the connection logic does not depend on how the model stores them.
#pragma once
#include "comm/LUMLOGCom.h"

#include <optional>

namespace lumlog {

struct CommProfileInfo {
    QString Name;
    QString CommPort;
    int Baud = 9600;
    int Parity = 0; // 0 None, 1 Odd, 2 Even
    int DataBits = 8;
    int StopBits = 1;
    bool RtsCts = false, DtrDsr = false;
    ModemSettings Modem; // dial-up
};

struct PhoneEntryInfo {
    QString Name;
    QString Number;
    int Retries = 5;     // attempts
    int RetryPause = 10; // seconds between attempts
};

// Where and how a session connects.
struct LineChoice {
    QString CommPort;
    SerialSettings Serial;
    bool Dial = false;
    QString Number;
    int Retries = 5, RetryPause = 10;
    ModemSettings Modem;
};

// The line of a logger. interactive selects the wording of the failures (the explorer's or the
// Attendant's); a missing profile or phone-book entry throws LUMLOGError with that text.
LineChoice ChooseLine(const QString& profileName, const std::optional<CommProfileInfo>& profile,
                      const QString& phoneEntryName, const std::optional<PhoneEntryInfo>& phone,
                      bool interactive);

// Creates a session for the line and opens it (dialing when needed). The session is returned
// open; the caller then says Hello. Throws LUMLOGError (the session is deleted then).
TLUMLOGCom* OpenSession(const LineChoice& line, bool interactive, int tickMs = TLUMLOGCom::kDefaultTickMs,
                        const std::function<void(TLUMLOGCom*)>& beforeOpen = {});

} // namespace lumlog
