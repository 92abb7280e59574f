/*
 * Estimates this computer's clock offset from a time server's 32-bit seconds-since-1900 reply, and
 * reads the state of the local time synchronisation service. ReadTimeSync runs commands through a
 * CommandRunner, which SystemCommandRunner builds from QProcess. It tries chronyc first and then
 * timedatectl, and the Parse functions turn each command's text into a TimeSyncState. ClockAdvice
 * then combines the per-server offsets with that state into lines of advice for the user.
 */
#include "comm/ClockCheck.h"

#include "comm/TimeProtocol.h"

#include <QProcess>
#include <QRegularExpression>

#include <cmath>
#include <cstdlib>

namespace lumlog {

int64_t ClockOffsetSeconds(uint32_t seconds1900, int64_t sentMs, int64_t receivedMs) {
    // The server's stamp is compared with the midpoint of the send and receive times. For example,
    // sent 1000 ms and received 3000 ms give a midpoint of 2000 ms.
    const int64_t middleMs = sentMs + (receivedMs - sentMs) / 2;
    constexpr int64_t kTurn = int64_t(1) << 32;
    int64_t server = int64_t(seconds1900) - kUnixEpochFrom1900;
    const int64_t local = middleMs / 1000;
    // The turn of the 32-bit count nearest this computer's time.
    const int64_t shift = local - server + kTurn / 2;
    // The negative branch rounds toward minus infinity, so shift / kTurn always acts as a floor
    // division.
    server += (shift >= 0 ? shift / kTurn : -((-shift + kTurn - 1) / kTurn)) * kTurn;
    const int64_t diffMs = server * 1000 - middleMs;
    // Rounds half away from zero, so 3000 ms gives 3 and -1500 ms gives -2. A positive result
    // means the server is ahead, which OffsetText reports as this computer being behind.
    return diffMs >= 0 ? (diffMs + 500) / 1000 : -((-diffMs + 500) / 1000);
}

QString OffsetText(int64_t seconds) {
    if (seconds == 0)
        return QStringLiteral("0 s");
    return seconds > 0 ? QStringLiteral("+%1 s (this computer is behind)").arg(seconds)
                       : QStringLiteral("%1 s (this computer is ahead)").arg(seconds);
}

namespace {

// "Key : value" (chronyc) or "Key=value" (timedatectl) lines.
QString Field(const QString& text, const QString& key, QChar separator) {
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // The line is split at the first separator, so a value that contains the separator, such
        // as a time, stays whole. Because at must be greater than 0, a line that starts with the
        // separator is skipped. When a key appears more than once, its first occurrence wins.
        const int at = line.indexOf(separator);
        if (at > 0 && line.left(at).trimmed() == key)
            return line.mid(at + 1).trimmed();
    }
    return {};
}

std::optional<bool> YesNo(const QString& value) {
    if (value == QLatin1String("yes"))
        return true;
    if (value == QLatin1String("no"))
        return false;
    return std::nullopt;
}

QString SecondsText(double s) {
    const double a = std::fabs(s);
    // Below 1 ms the value is shown as milliseconds with three decimals (0.000123456 gives "0.123
    // ms"). Below 1 s it gets one decimal (0.0456 gives "45.6 ms"). Larger values are shown in
    // seconds.
    if (a < 0.001)
        return QStringLiteral("%1 ms").arg(s * 1000, 0, 'f', 3);
    if (a < 1)
        return QStringLiteral("%1 ms").arg(s * 1000, 0, 'f', 1);
    return QStringLiteral("%1 s").arg(s, 0, 'f', 1);
}

} // namespace

TimeSyncState ParseChronyTracking(const QString& text) {
    TimeSyncState s;
    const QString reference = Field(text, QStringLiteral("Reference ID"), QLatin1Char(':'));
    // A text without a Reference ID line counts as no chrony report, and the empty Service makes
    // ReadTimeSync fall back to timedatectl.
    if (reference.isEmpty())
        return s;
    s.Service = QStringLiteral("chrony");
    // "C0A80101 (ntp.example.org)": the name in brackets; an all-zero ID means no source.
    static const QRegularExpression named(QStringLiteral("^([0-9A-Fa-f]+)\\s*\\(([^)]*)\\)"));
    const QRegularExpressionMatch m = named.match(reference);
    // When the Reference ID does not match the pattern, noSource stays false and no Server is set.
    const bool noSource = m.hasMatch() ? m.captured(1).toULongLong(nullptr, 16) == 0 : false;
    if (m.hasMatch() && !noSource)
        s.Server = m.captured(2).trimmed();
    const QString leap = Field(text, QStringLiteral("Leap status"), QLatin1Char(':'));
    // Synchronized stays unset when there is no Leap status line; a zero reference ID forces it to
    // false whatever the leap status says.
    if (!leap.isEmpty())
        s.Synchronized =
            !noSource && leap.compare(QLatin1String("Not synchronised"), Qt::CaseInsensitive) != 0;
    // "0.000123456 seconds slow of NTP time" / "... fast of NTP time".
    const QString system = Field(text, QStringLiteral("System time"), QLatin1Char(':'));
    static const QRegularExpression offset(QStringLiteral("^([0-9.]+) seconds (fast|slow)"));
    if (const QRegularExpressionMatch o = offset.match(system); o.hasMatch()) {
        const double v = o.captured(1).toDouble();
        // A clock that is fast is stored as positive and one that is slow as negative, so a value
        // of 0 or more is reported as "later" below.
        s.SystemOffset = o.captured(2) == QLatin1String("fast") ? v : -v;
    }
    s.Details << QStringLiteral("Time synchronisation: chrony");
    if (s.Synchronized)
        s.Details << (*s.Synchronized ? QStringLiteral("Synchronised: yes")
                                      : QStringLiteral("Synchronised: no"));
    if (!s.Server.isEmpty())
        s.Details << QStringLiteral("Server: ") + s.Server;
    if (s.SystemOffset)
        s.Details << QStringLiteral("This computer's clock is %1 %2 than the server's time")
                         .arg(SecondsText(std::fabs(*s.SystemOffset)),
                              *s.SystemOffset >= 0 ? QStringLiteral("later") : QStringLiteral("earlier"));
    return s;
}

TimeSyncState ParseTimedatectl(const QString& show, const QString& timesync) {
    TimeSyncState s;
    const QString ntp = Field(show, QStringLiteral("NTP"), QLatin1Char('='));
    const QString synced = Field(show, QStringLiteral("NTPSynchronized"), QLatin1Char('='));
    const QString server = Field(timesync, QStringLiteral("ServerName"), QLatin1Char('='));
    const QString address = Field(timesync, QStringLiteral("ServerAddress"), QLatin1Char('='));
    // When none of the four fields is present, the result has an empty Service, which ClockAdvice
    // treats as no readable synchronisation.
    if (ntp.isEmpty() && synced.isEmpty() && server.isEmpty() && address.isEmpty())
        return s;
    s.Service = QStringLiteral("systemd-timesyncd");
    s.Synchronized = YesNo(synced);
    // Gives "name (address)" when both are known, otherwise whichever one is present.
    s.Server = server.isEmpty() ? address : address.isEmpty() ? server : server + " (" + address + ")";
    s.Details << QStringLiteral("Time synchronisation: systemd-timesyncd");
    if (const std::optional<bool> on = YesNo(ntp))
        s.Details << (*on ? QStringLiteral("Network time synchronisation: on")
                          : QStringLiteral("Network time synchronisation: off"));
    if (s.Synchronized)
        s.Details << (*s.Synchronized ? QStringLiteral("Synchronised: yes")
                                      : QStringLiteral("Synchronised: no"));
    if (!s.Server.isEmpty())
        s.Details << QStringLiteral("Server: ") + s.Server;
    return s;
}

CommandRunner SystemCommandRunner(int timeoutMs) {
    return [timeoutMs](const QString& program, const QStringList& args, QString& output) {
        QProcess p;
        p.start(program, args);
        // Every failure to start is reported as "not installed", whatever its cause.
        if (!p.waitForStarted(timeoutMs)) {
            output = QStringLiteral("not installed");
            return false;
        }
        if (!p.waitForFinished(timeoutMs)) {
            // After a timeout the process is killed and given one more second to finish, so
            // QProcess is not destroyed while the child is still running.
            p.kill();
            p.waitForFinished(1000);
            output = QStringLiteral("no answer within %1 s").arg(timeoutMs / 1000.0);
            return false;
        }
        output = QString::fromLocal8Bit(p.readAllStandardOutput());
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            const QString err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
            // On failure the output becomes the first line of stderr, or the exit code when stderr
            // is empty.
            output = err.isEmpty() ? QStringLiteral("failed (exit code %1)").arg(p.exitCode())
                                   : err.section(QLatin1Char('\n'), 0, 0);
            return false;
        }
        return true;
    };
}

TimeSyncState ReadTimeSync(const CommandRunner& run) {
    QStringList unreadable;
    QString out;
    // The chrony report is returned as it is, without Unreadable. The reasons chrony failed are
    // kept only when the code falls back to timedatectl.
    if (run(QStringLiteral("chronyc"), {QStringLiteral("tracking")}, out)) {
        TimeSyncState s = ParseChronyTracking(out);
        if (!s.Service.isEmpty())
            return s;
        unreadable << QStringLiteral("chronyc tracking: no tracking report");
    } else {
        unreadable << QStringLiteral("chronyc tracking: ") + out;
    }
    QString show, timesync;
    if (!run(QStringLiteral("timedatectl"), {QStringLiteral("show")}, show)) {
        unreadable << QStringLiteral("timedatectl show: ") + show;
        // The text of a failed command is cleared so that ParseTimedatectl does not read an error
        // message as fields.
        show.clear();
    }
    if (!run(QStringLiteral("timedatectl"), {QStringLiteral("show-timesync")}, timesync)) {
        unreadable << QStringLiteral("timedatectl show-timesync: ") + timesync;
        timesync.clear();
    }
    TimeSyncState s = ParseTimedatectl(show, timesync);
    s.Unreadable = unreadable;
    return s;
}

QStringList ClockAdvice(const std::vector<ServerOffset>& servers, const TimeSyncState& sync) {
    QStringList advice;
    const ServerOffset* answered = nullptr;
    // Picks the answering server whose offset has the largest magnitude; on a tie the earlier
    // server is kept.
    for (const ServerOffset& s : servers)
        if (s.Offset && (!answered || std::llabs(*s.Offset) > std::llabs(*answered->Offset)))
            answered = &s;
    // Offsets of exactly the tolerance still count as agreeing with the server.
    const bool off = answered && std::llabs(*answered->Offset) > kClockToleranceSeconds;
    if (servers.empty())
        advice << QStringLiteral("The network names no time server: enter one on the Network Time Servers "
                                 "page of the network's properties.");
    else if (!answered)
        advice << QStringLiteral(
            "No time server answered: the offset of this computer's clock is not known.");
    else if (!off)
        advice << QStringLiteral("This computer's clock agrees with the time servers within %1 seconds.")
                      .arg(kClockToleranceSeconds);
    else
        advice << QStringLiteral("This computer's clock is %1 seconds %2 %3: a logger initialised from it "
                                 "would stamp its records with that error.")
                      .arg(std::llabs(*answered->Offset))
                      .arg(*answered->Offset > 0 ? QStringLiteral("behind") : QStringLiteral("ahead of"))
                      .arg(answered->Server);

    // When no service could be read, installation is advised only if the clock is off or no server
    // answered.
    if (sync.Service.isEmpty()) {
        if (off || !answered)
            advice << QStringLiteral("No time synchronisation could be read on this computer. Install one "
                                     "(sudo apt install systemd-timesyncd, or chrony) and turn it on with "
                                     "sudo timedatectl set-ntp true.");
    } else if (sync.Synchronized && !*sync.Synchronized) {
        // The chronyc sources hint is added only for chrony; for other services an empty argument
        // is filled in.
        advice << QStringLiteral("%1 is not synchronised. Turn network time on (sudo timedatectl set-ntp "
                                 "true) and check that this computer reaches its servers%2.")
                      .arg(sync.Service, sync.Service == QLatin1String("chrony")
                                             ? QStringLiteral(" (chronyc sources)")
                                             : QString());
    } else if (off) {
        // The service reports the clock as synchronised, yet the servers disagree with it, which
        // suggests the service follows a different time source.
        advice << QStringLiteral("%1 reports the clock as synchronised%2: check that it follows the same "
                                 "time as the network's time server.")
                      .arg(sync.Service, sync.Server.isEmpty() ? QString() : " to " + sync.Server);
    }
    // Net Time needs a server to ask.
    if (!servers.empty() && (off || !answered))
        advice << QStringLiteral("Until the clock is right, use Net Time in the initialisation window: it "
                                 "sets the logger's clock from the time server, not from this computer's "
                                 "clock.");
    return advice;
}

} // namespace lumlog
