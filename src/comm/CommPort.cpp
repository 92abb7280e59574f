#include "comm/CommPort.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>

namespace lumlog {

namespace {
// "/dev/ttyS<k>" is COM<k+1>; other devices have no COM number of their own.
int ComNumberOf(const QString& device) {
    static const QRegularExpression re(QStringLiteral("/dev/ttyS(\\d+)$"));
    auto m = re.match(device);
    // Only a path ending in ttyS plus digits has a number: "/dev/ttyS3" gives 4, while
    // "/dev/ttyUSB0" gives 0, which callers read as no COM number.
    return m.hasMatch() ? m.captured(1).toInt() + 1 : 0;
}
// The text between the last "(" and the ")" that ends the text, if any.
QString Parenthesised(const QString& text) {
    QString t = text.trimmed();
    if (!t.endsWith(QLatin1Char(')')))
        return {};
    int open = t.lastIndexOf(QLatin1Char('('));
    if (open < 0)
        return {};
    // The closing ")" is the last character, so the length leaves out both parentheses: "Modem
    // (/dev/ttyUSB0)" gives "/dev/ttyUSB0"; with several groups only the text after the last "("
    // counts.
    return t.mid(open + 1, t.size() - open - 2).trimmed();
}
} // namespace

bool IsDirectCommPort(const QString& text) {
    return text.contains(QLatin1String("Direct to COM")) ||
           text.trimmed().startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive);
}

CommPortSpec ParseCommPort(const QString& text) {
    CommPortSpec s;
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive)) {
        s.kind = CommPortSpec::Tcp;
        QString rest = t.mid(6);
        int colon = rest.lastIndexOf(QLatin1Char(':'));
        bool ok = false;
        int port = colon > 0 ? rest.mid(colon + 1).toInt(&ok) : 0;
        if (!ok || port <= 0 || port > 65535) {
            s.Valid = false;
            s.ErrorText =
                QStringLiteral("The communication port \"%1\" needs the form tcp://host:port.").arg(text);
            return s;
        }
        s.Host = rest.left(colon);
        if (s.Host.startsWith(QLatin1Char('[')) && s.Host.endsWith(QLatin1Char(']')))
            s.Host = s.Host.mid(1, s.Host.size() - 2);
        s.TcpPort = static_cast<quint16>(port);
        s.PortNumber = port;
        return s;
    }
    int at = t.indexOf(QLatin1String("Direct to COM"));
    if (at >= 0) {
        s.kind = CommPortSpec::Direct;
        static const QRegularExpression num(QStringLiteral("^(\\d+)"));
        // 13 is the length of "Direct to COM"; the digits right after it are the COM number, 0
        // when none follow.
        auto m = num.match(t.mid(at + 13));
        s.PortNumber = m.hasMatch() ? m.captured(1).toInt() : 0;
        // A device in parentheses wins over the number: "Direct to COM3 (/dev/ttyUSB0)" opens
        // ttyUSB0 but is still reported as port 3, while "Direct to COM3" alone opens /dev/ttyS2.
        QString dev = Parenthesised(t);
        if (!dev.isEmpty())
            s.Device = dev;
        else if (s.PortNumber > 0)
            s.Device = QStringLiteral("/dev/ttyS%1").arg(s.PortNumber - 1);
        else {
            s.Valid = false;
            s.ErrorText = QStringLiteral("The communication port \"%1\" names no port number.").arg(text);
        }
        return s;
    }
    // Any other text is a modem: the device in parentheses if there is one, else the whole trimmed
    // text taken as the path; only an empty text is invalid.
    s.kind = CommPortSpec::Modem;
    QString dev = Parenthesised(t);
    s.Device = dev.isEmpty() ? t : dev;
    s.PortNumber = ComNumberOf(s.Device);
    if (s.Device.isEmpty()) {
        s.Valid = false;
        s.ErrorText = QStringLiteral("No communication port is configured.");
    }
    return s;
}

QString CommPlace(const CommPortSpec& port) {
    if (port.kind == CommPortSpec::Tcp && !port.Host.isEmpty())
        return QStringLiteral("%1 port %2").arg(port.Host).arg(port.TcpPort);
    if (port.Device.isEmpty())
        return QStringLiteral("port %1").arg(port.PortNumber);
    if (port.PortNumber <= 0)
        return port.Device;
    return QStringLiteral("port %1 (%2)").arg(port.PortNumber).arg(port.Device);
}

QString CommPortDisplayText(const QString& commPort) {
    const CommPortSpec parsed = ParseCommPort(commPort);
    // Only a valid direct text that has no device of its own is extended, so "Direct to COM2"
    // shows as "Direct to COM2 (/dev/ttyS1)"; any other text comes back untrimmed, as stored.
    if (parsed.kind == CommPortSpec::Direct && parsed.Valid && Parenthesised(commPort).isEmpty() &&
        !parsed.Device.isEmpty())
        return commPort.trimmed() + QStringLiteral(" (") + parsed.Device + QLatin1Char(')');
    return commPort;
}

QString CommProfileNameForPort(const QString& portText) {
    const QString prefix = QStringLiteral("Communication Profile");
    if (portText.trimmed().isEmpty())
        return prefix;
    const CommPortSpec port = ParseCommPort(portText);
    QString id;
    if (port.kind == CommPortSpec::Direct && port.PortNumber > 0)
        id = QString::number(port.PortNumber);
    else if (port.kind == CommPortSpec::Tcp && port.Valid)
        id = QStringLiteral("%1 port %2").arg(port.Host).arg(port.TcpPort);
    else
        id = port.Device.mid(port.Device.lastIndexOf(QLatin1Char('/')) + 1);
    if (id.trimmed().isEmpty())
        id = portText;
    for (QChar& c : id)
        if (c.unicode() < 32 || c.unicode() == 127 || QStringLiteral("\\/:*?\"<>[]").contains(c))
            c = QLatin1Char('_');
    id = id.trimmed();
    return id.isEmpty() ? prefix : prefix + QLatin1Char(' ') + id;
}

QStringList SerialDevices(const QString& root) {
    const QString dev = root + QStringLiteral("/dev");
    QStringList devices;
    QStringList linked; // the devices a stable name stands for
    const QDir byId(dev + QStringLiteral("/serial/by-id"));
    for (const QFileInfo& link :
         byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        // canonicalFilePath resolves the by-id link to the real tty, and is empty when the target
        // no longer exists.
        const QString target = link.canonicalFilePath();
        if (target.isEmpty())
            continue; // a link to nothing: the adapter was unplugged
        devices << link.absoluteFilePath();
        linked << target;
    }
    const QDir devDir(dev);
    // QDir::System is what lists device nodes; Files alone would not return the ttys.
    const QFileInfoList ttys =
        devDir.entryInfoList({QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*"), QStringLiteral("ttyS*")},
                             QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    QStringList plain;
    for (const QFileInfo& f : ttys) {
        // A tty already reached through a by-id link is left out, so each USB adapter appears
        // once, under its stable name.
        if (linked.contains(f.canonicalFilePath()))
            continue;
        // The kernel makes ttyS0..ttyS31 whether or not a port is there: only those with a device.
        if (f.fileName().startsWith(QLatin1String("ttyS")) &&
            !QFileInfo::exists(root + QStringLiteral("/sys/class/tty/") + f.fileName() +
                               QStringLiteral("/device")))
            continue;
        plain << f.absoluteFilePath();
    }
    // ttyS2 before ttyS10: by kind, then by number.
    std::sort(plain.begin(), plain.end(), [](const QString& a, const QString& b) {
        // The lazy prefix leaves all trailing digits to the number, so "/dev/ttyS10" splits into
        // "/dev/ttyS" and 10. Paths of different kinds, or without a number, fall back to plain
        // text order.
        static const QRegularExpression tail(QStringLiteral("^(.*?)(\\d+)$"));
        const auto ma = tail.match(a), mb = tail.match(b);
        if (ma.hasMatch() && mb.hasMatch() && ma.captured(1) == mb.captured(1))
            return ma.captured(2).toInt() < mb.captured(2).toInt();
        return a < b;
    });
    devices << plain;
    // Devices the serial port library knows that none of the names above covers.
    if (root.isEmpty())
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
            const QString d = info.systemLocation();
            const QString real = QFileInfo(d).canonicalFilePath();
            // A port is skipped when its path is already listed, or when it resolves to a by-id
            // target or to a plain tty already listed.
            if (!devices.contains(d) && !linked.contains(real) && !plain.contains(real))
                devices << d;
        }
    return devices;
}

QStringList AvailableCommPorts(const QString& root) {
    const QStringList devices = SerialDevices(root);
    // Devices without a COM number get numbers above the highest ttyS one, so the two never
    // collide: with /dev/ttyS0 and one by-id link, ttyS0 stays COM1 and the link becomes COM2.
    int next = 1;
    for (const QString& d : devices)
        next = std::max(next, ComNumberOf(d) + 1);
    QStringList out;
    for (const QString& d : devices) {
        int n = ComNumberOf(d);
        if (n == 0)
            n = next++;
        out << QStringLiteral("Direct to COM%1 (%2)").arg(n).arg(d);
    }
    return out;
}

QStringList AvailableModemPorts(const QString& root) {
    QStringList out;
    for (const QString& d : SerialDevices(root))
        out << QStringLiteral("Modem (%1)").arg(d);
    return out;
}

QStringList CommPortChoices(const QString& root) {
    return AvailableCommPorts(root) + AvailableModemPorts(root);
}

} // namespace lumlog
