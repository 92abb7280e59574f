// Asks a serial device whether a Hayes modem is on it: "AT" and a carriage return, and an "OK"
// back. A device that a session of this program holds is not touched.
#pragma once
#include <QString>

namespace lumlog {

struct ModemProbeResult {
    enum Outcome { Answered, NoAnswer, InUse, CannotOpen } Result = NoAnswer;
    QString Text; // what to tell the user
};

// device: a device path (or a port text of the port list, "Modem (/dev/ttyUSB0)"); baud: the line
// speed; timeoutMs: how long to wait for the OK.
ModemProbeResult ProbeModem(const QString& device, int baud, int timeoutMs = 2000);

} // namespace lumlog
