// How far this computer's clock is from the network's time servers, and what the computer's own
// time synchronisation says about it. A logger is initialised from this computer's clock unless
// Net Time is used, so a clock that is off puts wrong times into every record.
#pragma once
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace lumlog {

// Offsets up to this many seconds are within what the Time Protocol (whole seconds) can tell.
inline constexpr int kClockToleranceSeconds = 2;

// The server's time minus this computer's at the middle of the exchange, in whole seconds:
// positive when this computer's clock is behind. seconds1900 is the server's answer; sentMs and
// receivedMs are this computer's UTC milliseconds since 1970 when the exchange began and ended.
// The answer's 32-bit count wraps every 136 years: the turn nearest this computer's time is taken.
int64_t ClockOffsetSeconds(uint32_t seconds1900, int64_t sentMs, int64_t receivedMs);

// One time server asked.
struct ServerOffset {
    QString Server;                // as the network names it ("host" or "host:port")
    std::optional<int64_t> Offset; // the server's time minus this computer's, seconds
    QString Error;                 // why there is no offset
};

// "+3 s (this computer is behind)", "0 s", "-75 s (this computer is ahead)".
QString OffsetText(int64_t seconds);

// The computer's own time synchronisation as far as it can be read.
struct TimeSyncState {
    QString Service;                    // "chrony", "systemd-timesyncd"; empty when none could be read
    std::optional<bool> Synchronized;   // what the service says; unknown when it does not say
    QString Server;                     // the server it follows, when it says
    std::optional<double> SystemOffset; // this computer's clock minus the service's time, seconds
    QStringList Details;                // the lines shown to the user
    QStringList Unreadable;             // per command tried: why it said nothing useful
};

// The output of `chronyc tracking`; Service stays empty when it is not a tracking report.
TimeSyncState ParseChronyTracking(const QString& text);
// The outputs of `timedatectl show` and `timedatectl show-timesync` (either may be empty).
TimeSyncState ParseTimedatectl(const QString& show, const QString& timesync);

// Runs a program with arguments and hands back its standard output; false (output: the reason)
// when it cannot be started, does not end in time or fails.
using CommandRunner = std::function<bool(const QString& program, const QStringList& args, QString& output)>;
// The runner that starts real programs, each given timeoutMs to finish.
CommandRunner SystemCommandRunner(int timeoutMs = 3000);

// chrony first (`chronyc tracking`), then systemd-timesyncd (`timedatectl show`, `show-timesync`).
TimeSyncState ReadTimeSync(const CommandRunner& run);

// What the user should do, from the servers' answers and the synchronisation state: one paragraph
// per line.
QStringList ClockAdvice(const std::vector<ServerOffset>& servers, const TimeSyncState& sync);

} // namespace lumlog
