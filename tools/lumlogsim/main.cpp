// lumlogsim: a LUMLOG logger on a pseudo-terminal or a TCP port, optionally behind a Hayes
// modem. See README.md in this folder for the options, the reply layouts and the faults.
#include "SimLogger.h"
#include "SimPty.h"

#include "comm/Line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <limits>
#include <type_traits>
#include <cstdio>
#include <memory>

using namespace lumlog;
using namespace lumlog::sim;

namespace {
// Accepts an optional leading '$' before the hexadecimal digits; false when the rest is not
// hexadecimal.
bool Hex(const QString& text, uint32_t* out) {
    bool ok = false;
    QString t = text.startsWith(QLatin1Char('$')) ? text.mid(1) : text;
    *out = t.toUInt(&ok, 16);
    return ok;
}
void Say(const QString& line) {
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}
[[noreturn]] void Die(const QString& msg) {
    std::fprintf(stderr, "lumlogsim: %s\n", msg.toLocal8Bit().constData());
    std::exit(2);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumlogsim"));
    // Ignored, so writing to a pseudo-terminal or socket whose other end is gone fails with an
    // error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("LUMLOG logger simulator"));
    p.addHelpOption();
    // An empty value name makes a plain switch; any other value name makes an option that takes a
    // value.
    auto opt = [&p](const QString& name, const QString& help, const QString& value = {}) {
        p.addOption(value.isEmpty() ? QCommandLineOption(name, help) : QCommandLineOption(name, help, value));
    };
    opt(QStringLiteral("tcp"),
        QStringLiteral(
            "listen on this TCP port of 127.0.0.1 (0: any free port) instead of a pseudo-terminal"),
        QStringLiteral("port"));
    opt(QStringLiteral("listen"), QStringLiteral("address to listen on with --tcp (default 127.0.0.1)"),
        QStringLiteral("address"));
    opt(QStringLiteral("link"), QStringLiteral("make a symbolic link with this path to the pseudo-terminal"),
        QStringLiteral("path"));
    opt(QStringLiteral("modem"), QStringLiteral("answer through a simulated Hayes modem"));
    opt(QStringLiteral("connect-speed"), QStringLiteral("speed the modem reports in CONNECT (9600)"),
        QStringLiteral("bps"));
    opt(QStringLiteral("password"), QStringLiteral("operator password (lumlog)"), QStringLiteral("text"));
    opt(QStringLiteral("no-password"),
        QStringLiteral("the logger is already at its prompt; no password is asked"));
    opt(QStringLiteral("supervisor"), QStringLiteral("supervisor password (super)"), QStringLiteral("text"));
    opt(QStringLiteral("banner"), QStringLiteral("sign-on banner type,author,date"), QStringLiteral("text"));
    opt(QStringLiteral("board"), QStringLiteral("board id without $ (0A12)"), QStringLiteral("id"));
    opt(QStringLiteral("head"), QStringLiteral("shadowband head id (SHD-0042)"), QStringLiteral("id"));
    opt(QStringLiteral("prom"), QStringLiteral("PROM version (V2.31)"), QStringLiteral("text"));
    opt(QStringLiteral("lat"), QStringLiteral("latitude, degrees north (40.125)"), QStringLiteral("deg"));
    opt(QStringLiteral("lon"),
        QStringLiteral("longitude, degrees east (-105.25); the status reports it west positive"),
        QStringLiteral("deg"));
    opt(QStringLiteral("flags"), QStringLiteral("system flags, hexadecimal (A0)"), QStringLiteral("hex"));
    opt(QStringLiteral("all-mask"), QStringLiteral("channels logged all the time, hexadecimal (00000300)"),
        QStringLiteral("hex"));
    opt(QStringLiteral("day-mask"), QStringLiteral("channels logged in daytime, hexadecimal (00000400)"),
        QStringLiteral("hex"));
    opt(QStringLiteral("counters"), QStringLiteral("six counter modes, comma separated (0,0,0,0,0,0)"),
        QStringLiteral("list"));
    opt(QStringLiteral("shadowband"), QStringLiteral("shadowband channels (7)"), QStringLiteral("n"));
    opt(QStringLiteral("sample"), QStringLiteral("seconds between samples (15)"), QStringLiteral("s"));
    opt(QStringLiteral("average"), QStringLiteral("samples per record (4)"), QStringLiteral("n"));
    opt(QStringLiteral("halted"), QStringLiteral("data collection is halted"));
    opt(QStringLiteral("error-flags"), QStringLiteral("error flag byte, hexadecimal (00)"),
        QStringLiteral("hex"));
    opt(QStringLiteral("buffer-bytes"), QStringLiteral("bytes of data in the 32 KB buffer, 0..32768 (4096)"),
        QStringLiteral("n"));
    opt(QStringLiteral("card-kb"), QStringLiteral("memory card size in KB (0: no card)"),
        QStringLiteral("n"));
    opt(QStringLiteral("card-used"), QStringLiteral("bytes of data on the card"), QStringLiteral("n"));
    opt(QStringLiteral("pattern-data"),
        QStringLiteral("fill buffer and card with exactly the given byte counts of a fixed pattern instead "
                       "of generated records"));
    opt(QStringLiteral("variant"), QStringLiteral("status reply layout 0..3 (0)"), QStringLiteral("n"));
    opt(QStringLiteral("speed"), QStringLiteral("simulated time runs this many times faster (1)"),
        QStringLiteral("factor"));
    opt(QStringLiteral("baud"),
        QStringLiteral("line speed in bits per second: downloads leave at baud / 10 bytes per second, as "
                       "over a serial line (0: as fast as the pseudo-terminal or TCP line takes them)"),
        QStringLiteral("bps"));
    opt(QStringLiteral("fault"),
        QStringLiteral("switch a fault on: name or name=N (repeatable; --list-faults)"),
        QStringLiteral("fault"));
    opt(QStringLiteral("list-faults"), QStringLiteral("print the fault names and exit"));
    opt(QStringLiteral("seed"), QStringLiteral("seed of the garbling (1)"), QStringLiteral("n"));
    p.process(app);

    // Handled before any other option is read, so no other option is checked here.
    if (p.isSet(QStringLiteral("list-faults"))) {
        for (const auto& [f, name] : SimFaultNames())
            Say(QString::fromLatin1(name));
        return 0;
    }

    SimOptions o;
    // Every numeric option is read as a double and then cast to the field's type, so "--shadowband
    // 7.9" stores 7. An option left empty keeps the default.
    auto num = [&p](const char* name, auto* out) {
        QString v = p.value(QString::fromLatin1(name));
        if (v.isEmpty())
            return;
        bool ok = false;
        double d = v.toDouble(&ok);
        if (!ok)
            Die(QStringLiteral("--%1 needs a number, not \"%2\"").arg(QString::fromLatin1(name), v));
        *out = static_cast<std::remove_pointer_t<decltype(out)>>(d);
    };
    if (p.isSet(QStringLiteral("password")))
        o.Password = p.value(QStringLiteral("password"));
    o.PasswordRequired = !p.isSet(QStringLiteral("no-password"));
    if (p.isSet(QStringLiteral("supervisor")))
        o.SupervisorPassword = p.value(QStringLiteral("supervisor"));
    if (p.isSet(QStringLiteral("banner"))) {
        QStringList b = p.value(QStringLiteral("banner")).split(QLatin1Char(','));
        // Missing parts become empty. The date takes everything after the second comma, so
        // "A,B,C,D" gives type A, author B and date "C,D".
        o.BannerType = b.value(0);
        o.BannerAuthor = b.value(1);
        o.BannerDate = b.mid(2).join(QLatin1Char(','));
    }
    if (p.isSet(QStringLiteral("board")))
        o.BoardId = p.value(QStringLiteral("board"));
    if (p.isSet(QStringLiteral("head")))
        o.HeadId = p.value(QStringLiteral("head"));
    if (p.isSet(QStringLiteral("prom")))
        o.PromVersion = p.value(QStringLiteral("prom"));
    num("lat", &o.Latitude);
    // The option is east positive, but the field is west positive. The default -105.25 east comes
    // from 105.25 west, and "--lon 10" stores -10.
    double east = -o.LongitudeWest;
    num("lon", &east);
    o.LongitudeWest = -east;
    uint32_t h = 0;
    if (p.isSet(QStringLiteral("flags"))) {
        if (!Hex(p.value(QStringLiteral("flags")), &h))
            Die(QStringLiteral("--flags needs hexadecimal digits"));
        // The lowest bit is always cleared, so "A1" is stored as A0.
        o.SystemFlags = static_cast<int>(h & 0xFE);
    }
    if (p.isSet(QStringLiteral("all-mask")) && !Hex(p.value(QStringLiteral("all-mask")), &o.AllTimeMask))
        Die(QStringLiteral("--all-mask needs hexadecimal digits"));
    if (p.isSet(QStringLiteral("day-mask")) && !Hex(p.value(QStringLiteral("day-mask")), &o.DaytimeMask))
        Die(QStringLiteral("--day-mask needs hexadecimal digits"));
    if (p.isSet(QStringLiteral("counters"))) {
        QStringList c = p.value(QStringLiteral("counters")).split(QLatin1Char(','));
        if (c.size() != 6)
            Die(QStringLiteral("--counters needs six modes"));
        for (int i = 0; i < 6; ++i)
            o.Counters[i] = std::clamp(c[i].toInt(), 0, 15);
    }
    num("shadowband", &o.ShadowbandChannels);
    // Whole numbers within what a logger accepts; anything else is refused, not wrapped or
    // truncated into another value.
    auto whole = [&p](const char* name, int lo, int hi, int* out) {
        QString v = p.value(QString::fromLatin1(name));
        // Whether the option is set decides, not whether its value is empty, so "--sample ''" is
        // refused rather than ignored.
        if (!p.isSet(QString::fromLatin1(name)))
            return;
        bool ok = false;
        qlonglong n = v.trimmed().toLongLong(&ok);
        if (!ok || n < lo || n > hi)
            Die(QStringLiteral("--%1 needs a whole number from %2 to %3, not \"%4\"")
                    .arg(QString::fromLatin1(name))
                    .arg(lo)
                    .arg(hi)
                    .arg(v));
        *out = static_cast<int>(n);
    };
    whole("sample", 1, 43200, &o.SampleEvery);
    whole("average", 1, 43200, &o.AverageEvery);
    int tcpPort = 0;
    // A port of 0 lets the system pick one; the chosen port is printed once the server listens.
    whole("tcp", 0, 65535, &tcpPort);
    o.Halted = p.isSet(QStringLiteral("halted"));
    if (p.isSet(QStringLiteral("error-flags"))) {
        if (!Hex(p.value(QStringLiteral("error-flags")), &h))
            Die(QStringLiteral("--error-flags needs hexadecimal digits"));
        o.ErrorFlags = static_cast<int>(h & 0xFF);
    }
    whole("buffer-bytes", 0, 32 * 1024, &o.BufferBytes);
    // At most 2097151 KB, whose byte count, 2147482624, still fits in an int.
    whole("card-kb", 0, 2 * 1024 * 1024 - 1, &o.CardSizeKB);
    whole("card-used", 0, std::numeric_limits<int>::max(), &o.CardUsedBytes);
    num("baud", &o.Baud);
    whole("variant", 0, 3, &o.StatusVariant); // the layouts of TSimulator::StatusBody
    num("speed", &o.Speed);
    num("seed", &o.Seed);
    num("connect-speed", &o.ConnectSpeed);
    o.Modem = p.isSet(QStringLiteral("modem"));
    o.SynthData = !p.isSet(QStringLiteral("pattern-data"));
    // The option can be repeated; naming the same fault twice keeps the last N.
    for (const QString& f : p.values(QStringLiteral("fault"))) {
        SimFault fault{};
        int count = 0;
        if (!ParseSimFault(f, &fault, &count))
            Die(QStringLiteral("unknown fault \"%1\" (see --list-faults)").arg(f));
        o.Faults[fault] = count;
    }
    // Checked only after every option is read, so a bad speed is reported after any earlier option
    // error.
    if (o.Speed <= 0)
        Die(QStringLiteral("--speed must be positive"));

    TSimulator sim(o);

    if (p.isSet(QStringLiteral("tcp"))) {
        auto* server = new QTcpServer(&app);
        QHostAddress addr(p.isSet(QStringLiteral("listen")) ? p.value(QStringLiteral("listen"))
                                                            : QStringLiteral("127.0.0.1"));
        if (!server->listen(addr, static_cast<quint16>(tcpPort)))
            Die(QStringLiteral("cannot listen: %1").arg(server->errorString()));
        // A shared slot lets the connection handler and the drop handler see the same current
        // line. The QPointer turns null once that line is deleted.
        auto current = std::make_shared<QPointer<TTcpLine>>();
        QObject::connect(server, &QTcpServer::newConnection, [server, &sim, current] {
            // Each pending connection replaces the previous line, which is deleted later, and is
            // attached to the simulator in turn.
            while (QTcpSocket* s = server->nextPendingConnection()) {
                if (*current)
                    (*current)->deleteLater(); // one caller at a time: the newest wins
                auto* line = new TTcpLine(s);
                *current = line;
                // When the carrier goes, the line deletes itself. The slot then reads null, so the
                // drop handler skips it.
                QObject::connect(line, &TLine::CarrierChanged, line, [line](bool present) {
                    if (!present)
                        line->deleteLater();
                });
                sim.Attach(line);
            }
        });
        // The simulator's own drop closes the current line and deletes it later. The server keeps
        // listening for the next caller.
        QObject::connect(&sim, &TSimulator::LineDropped, [current] {
            if (*current) {
                (*current)->SetDrainTimeout(0); // a dropped line goes at once
                (*current)->Close();
                (*current)->deleteLater();
            }
        });
        // Prints the bound address and port, so with "--tcp 0" the caller learns which port the
        // system picked.
        Say(QStringLiteral("TCP %1:%2").arg(server->serverAddress().toString()).arg(server->serverPort()));
        return app.exec();
    }

    QString link = p.value(QStringLiteral("link"));
    // One slot is shared by the opener and the drop handler. Assigning a new TPtyLine destroys the
    // old one, whose destructor closes it.
    auto pty = std::make_shared<std::unique_ptr<TPtyLine>>();
    // Each call opens a fresh pseudo-terminal, repoints the link to it, attaches it and prints its
    // device path. Failure ends the program.
    auto openPty = [pty, &sim, link] {
        *pty = std::make_unique<TPtyLine>();
        if (!(*pty)->Open())
            Die(QStringLiteral("cannot open a pseudo-terminal: %1").arg((*pty)->ErrorString()));
        if (!link.isEmpty()) {
            // Any file already at the link path is removed first, since QFile::link does not
            // replace an existing file.
            QFile::remove(link);
            if (!QFile::link((*pty)->SlavePath(), link))
                Die(QStringLiteral("cannot make the link %1").arg(link));
        }
        sim.Attach(pty->get());
        Say(QStringLiteral("PTY %1").arg((*pty)->SlavePath()));
    };
    openPty();
    // A dropped line closes this pseudo-terminal (its user sees the device go away) and offers
    // a new one.
    QObject::connect(&sim, &TSimulator::LineDropped, [pty, openPty] {
        // Queued, so the line the simulator is still using when it emits the signal is not closed
        // or destroyed under it; the swap runs once control is back in the event loop.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [pty, openPty] {
                (*pty)->Close();
                openPty();
            },
            Qt::QueuedConnection);
    });
    int rc = app.exec();
    // The link is removed only on a normal exit from the event loop.
    if (!link.isEmpty())
        QFile::remove(link);
    return rc;
}
