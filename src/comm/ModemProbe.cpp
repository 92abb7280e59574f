/*
 * Opens a serial device for a moment, sends "AT" and a carriage return, and listens for an "OK"
 * line, turning each outcome into a ModemProbeResult with a text for the user. A text starting
 * with a slash is used as the device path; any other text goes through ParseCommPort. A device
 * that a session line of this process holds is refused before anything is opened.
 */
#include "comm/ModemProbe.h"

#include "base/Text.h"
#include "comm/CommPort.h"
#include "comm/Line.h"
#include "comm/Wait.h"

namespace lumlog {

ModemProbeResult ProbeModem(const QString& device, int baud, int timeoutMs) {
    ModemProbeResult r;
    const QString path = device.startsWith(QLatin1Char('/')) ? device : ParseCommPort(device).Device;
    if (path.isEmpty()) {
        r.Result = ModemProbeResult::CannotOpen;
        r.Text = QStringLiteral("\"%1\" names no serial device.").arg(device);
        return r;
    }
    // A session's line is never interrupted by a probe.
    if (SerialDeviceHeld(path)) {
        r.Result = ModemProbeResult::InUse;
        r.Text = QStringLiteral("%1 is in use by a LUMLOG session: disconnect it before probing the port.")
                     .arg(path);
        return r;
    }
    SerialSettings settings;
    settings.Device = path;
    settings.Baud = baud > 0 ? baud : 9600;
    TSerialLine line(settings);
    if (!line.Open()) {
        r.Result = ModemProbeResult::CannotOpen;
        r.Text = QStringLiteral("Unable to open %1: %2").arg(path, line.ErrorString());
        return r;
    }
    QByteArray reply;
    // The stop condition for PauseMs: it takes what has arrived and is true once any
    // carriage-return separated line reads OK after trimming, in any case, or once more than 4096
    // bytes have piled up.
    const auto answered = [&] {
        reply += line.ReadAvailable();
        for (const QByteArray& l : reply.split('\r'))
            if (l.trimmed().toUpper() == "OK")
                return true;
        return reply.size() > 4096; // not a modem's answer: stop listening
    };
    line.Send("AT\r");
    PauseMs(timeoutMs, answered);
    // Only three bytes were sent, so Close needs no more than a short wait instead of the default
    // 3000 ms.
    line.SetDrainTimeout(200);
    line.Close();
    bool ok = false;
    // Checked again on the whole reply, because PauseMs also ends at the time-out or on an
    // oversized reply without an OK.
    for (const QByteArray& l : reply.split('\r'))
        ok = ok || l.trimmed().toUpper() == "OK";
    if (ok) {
        r.Result = ModemProbeResult::Answered;
        r.Text = QStringLiteral("A modem answered OK on %1.").arg(path);
        return r;
    }
    r.Result = ModemProbeResult::NoAnswer;
    // The time-out is shown in seconds, e.g. 2000 gives "2" and 2500 gives "2.5".
    r.Text =
        QStringLiteral("No modem answered on %1: no OK within %2 seconds.").arg(path).arg(timeoutMs / 1000.0);
    const QByteArray shown = reply.trimmed().left(60);
    if (!shown.isEmpty())
        r.Text += QStringLiteral(" The device sent \"%1\".")
                      .arg(QString::fromStdString(PrintableText(shown.toStdString())));
    return r;
}

} // namespace lumlog
