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

// The line as the texts shown to the user name it: "port <n> (<device>)" for a serial line (the
// number of the stored "COM<n>" with the device path that carries it), the device alone when it
// has no number, "<host> port <n>" for a device server; "port <n>" when nothing more is known.
QString CommPlace(const CommPortSpec& port);
// The CommPort text as the user reads it: "Direct to COM<n>" gains the device it stands for
// ("Direct to COM1 (/dev/ttyS0)"); every other text stays as stored.
QString CommPortDisplayText(const QString& commPort);

// The communication profile that the creation wizard makes for a port text:
// "Communication Profile " + the port's COM number for a direct line ("Direct to COM2 (/dev/ttyS1)"
// gives "Communication Profile 2"), + "<host> port <n>" for a device server, + the device's file
// name for a modem or a direct line without a number ("Communication Profile ttyUSB0"). Characters
// that an object name may not hold become '_'. "Communication Profile" alone for an empty text.
QString CommProfileNameForPort(const QString& portText);

// The serial devices of this computer by their stable names: a USB adapter by its link in
// /dev/serial/by-id (the name stays when it is plugged into another socket), else ttyUSB<n> and
// ttyACM<n>; the built-in ports ttyS<n> that have a device behind them. root: the file system's
// root ("" for the real one; tests give a folder of their own).
QStringList SerialDevices(const QString& root = {});

// Every serial device of this computer as "Direct to COM<n> (<device path>)".
QStringList AvailableCommPorts(const QString& root = {});
// Every serial device of this computer as a modem's port text, "Modem (<device path>)".
QStringList AvailableModemPorts(const QString& root = {});
// The port list of the communication profile and the creation wizard: the direct lines, then the
// modems.
QStringList CommPortChoices(const QString& root = {});

} // namespace lumlog
