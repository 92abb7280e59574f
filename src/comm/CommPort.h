// The communication profile's "CommPort" text: which line a session opens.
//   "Direct to COM<n>"              direct serial line on /dev/ttyS<n-1>
//   "Direct to COM<n> (<device>)"   direct serial line on that device (USB adapters, a simulator pty)
//   "tcp://host:port"               direct line over raw TCP to a serial device server
//   "<label> (<device>)" or "<device>"   a Hayes modem on that serial device (dial-up)
#pragma once
#include <QString>
#include <QStringList>

namespace lumlog {

struct CommPortSpec {
    enum Kind { Direct, Tcp, Modem } kind = Direct;
    int PortNumber = 0; // the number shown in messages ("on port %d")
    QString Device;     // serial device path (Direct, Modem)
    QString Host;       // Tcp
    quint16 TcpPort = 0;
    bool Valid = true; // false: a text that names no line (ErrorText says why)
    QString ErrorText;
};

// Whether the text names a direct line (no dialing): it contains "Direct to COM" or is tcp://.
bool IsDirectCommPort(const QString& text);

CommPortSpec ParseCommPort(const QString& text);

// Every serial device of this computer as "Direct to COM<n> (<device path>)".
QStringList AvailableCommPorts();

} // namespace lumlog
