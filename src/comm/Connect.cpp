/*
 * Turns a communication profile and a phone book entry into a LineChoice, then opens a session on
 * it. ChooseLine comes first and decides from the CommPort text whether the line is dialled.
 * OpenSession takes that result, builds a TLUMLOGCom, lets the caller adjust it through
 * beforeOpen, and then opens it.
 */
#include "comm/Connect.h"

namespace lumlog {

LineChoice ChooseLine(const QString& profileName, const std::optional<CommProfileInfo>& profile,
                      const QString& phoneEntryName, const std::optional<PhoneEntryInfo>& phone,
                      bool interactive) {
    if (!profile) {
        // Interactive and non-interactive callers get differently worded messages for the same
        // missing profile.
        throw LUMLOGError(
            interactive ? QStringLiteral("Unable to find Communication Profile \"%1\".").arg(profileName)
                        : QStringLiteral("Unable to find LUMLOG Communication Profile: ") + profileName);
    }
    LineChoice c;
    c.CommPort = profile->CommPort;
    c.Dial = !IsDirectCommPort(profile->CommPort);
    if (c.Dial) {
        if (!phone) {
            throw LUMLOGError(
                interactive ? QStringLiteral("Unable to find Phone Book Entry \"%1\".").arg(phoneEntryName)
                            : QStringLiteral("Unable to find Phone Book Entry: ") + phoneEntryName);
        }
        c.Number = phone->Number;
        c.Retries = phone->Retries;
        c.RetryPause = phone->RetryPause;
        c.Modem = profile->Modem;
        c.Serial.Baud = profile->Baud; // the modem's own line keeps the port defaults otherwise
        return c;
    }
    // A direct line takes every serial setting of the profile; the phone entry is not read even
    // when one was given.
    c.Serial.Baud = profile->Baud;
    c.Serial.Parity = profile->Parity;
    c.Serial.DataBits = profile->DataBits;
    c.Serial.StopBits = profile->StopBits;
    c.Serial.RtsCts = profile->RtsCts;
    c.Serial.DtrDsr = profile->DtrDsr;
    return c;
}

TLUMLOGCom* OpenSession(const LineChoice& line, bool interactive, int tickMs,
                        const std::function<void(TLUMLOGCom*)>& beforeOpen) {
    auto* s = new TLUMLOGCom(line.CommPort, line.Serial);
    s->SetTickMs(tickMs);
    s->SetInteractive(interactive);
    if (beforeOpen)
        beforeOpen(s);
    try {
        s->Open({.Interactive = true,
                 .Dial = line.Dial,
                 .PhoneNumber = line.Number,
                 .Device = line.CommPort,
                 .MaxAttempts = line.Retries,
                 .RedialWait = line.RetryPause,
                 .Modem = line.Modem});
    } catch (...) {
        // On a failed open the session is deleted before the exception goes on; on success the
        // caller owns the returned pointer.
        delete s;
        throw;
    }
    return s;
}

} // namespace lumlog
