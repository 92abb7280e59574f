// The LUMLOG logger simulator: a logger's command interpreter, clock, acquisition profile,
// 32 KB buffer and optional memory card, optionally behind a simulated Hayes modem, with faults
// that can be switched on one by one. It talks over any TLine (pseudo-terminal, TCP, memory).
#pragma once
#include "comm/Line.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace lumlog::sim {

// What the simulator can be told to do wrong. Each fault has a name (SimFaultNames) and an
// optional count N: "line-drop=3" drops the line at the third command.
enum class SimFault {
    Silence,         // answers nothing at all, not even the echo
    PasswordLoop,    // asks for the password again whatever is typed
    LostClock,       // signs on with "?>": the clock was lost in a power failure
    GarbledReply,    // the status reply has random characters replaced
    PartialReply,    // the status reply stops half way, then the prompt
    PartialNoPrompt, // the status reply stops half way and no prompt follows
    RejectAll,       // every command is answered with "??"
    LineDrop,        // the line drops when command N arrives (default 1), before the reply
    LineDropIdle,    // the line drops right after the reply to command N (default 1)
    ModemBusy,       // the first N dial attempts (default: all) find the number busy
    ModemNoAnswer,   // ... are not answered
    ModemNoDialtone, // ... find no dial tone
    XmodemCorrupt,   // block N (default 1) of a download is first sent with a bad checksum
    XmodemStall,     // the download stops after block N (default 1)
    XmodemDrop,      // block N (default 1) is lost on the line the first time it is sent
    XmodemDuplicate, // the ACK of block N (default 1) is lost, so the block comes twice
    XmodemDelay,     // block N (default 1) comes five seconds late
    XmodemCancel,    // the logger cancels the download (CAN CAN) after block N (default 1)
    XmodemLineDrop,  // the line drops after block N (default 1) of a download
    XmodemShort,     // the download ends properly (EOT) after block N (default 1), data left unsent
    RealTimeSilent,  // "S -1" is accepted, but no real-time packet ever follows
};
const std::vector<std::pair<SimFault, const char*>>& SimFaultNames();
// Parses "name" or "name=N"; false when the name is unknown.
bool ParseSimFault(const QString& text, SimFault* fault, int* count);

struct SimOptions {
    // sign-on
    QString Password = QStringLiteral("lumlog");
    bool PasswordRequired = true;
    QString SupervisorPassword = QStringLiteral("super");
    QString BannerType = QStringLiteral("LUMLOG-2"), BannerAuthor = QStringLiteral("Field Systems"),
            BannerDate = QStringLiteral("1999-03-01");
    // identity and site
    QString BoardId = QStringLiteral("0A12"), HeadId = QStringLiteral("SHD-0042"),
            PromVersion = QStringLiteral("V2.31");
    // Degrees: latitude north positive, longitude west positive, as the logger's "L" command
    // sets them and its status reports them.
    double Latitude = 40.125, LongitudeWest = 105.25;
    // acquisition profile
    int SystemFlags = 0xA0;
    uint32_t AllTimeMask = 0x00000300, DaytimeMask = 0x00000400;
    std::array<int, 6> Counters{};
    int ShadowbandChannels = 7;
    int SampleEvery = 15, AverageEvery = 4;
    int TimeAdjust = 0;
    // state
    bool Halted = false;
    int ErrorFlags = 0;
    int BufferBytes = 4096;
    int CardSizeKB = 0; // 0: no card
    int CardUsedBytes = 0;
    // true: buffer and card hold a data file generated from a clear-sky model at the site (at
    // most the given byte counts); false: exactly the given byte counts of a fixed pattern
    bool SynthData = true;
    // > 0: downloads leave at this line rate (baud / 10 bytes per second), as over a real
    // serial line; a pseudo-terminal or TCP connection has no rate of its own.
    int Baud = 0;
    // 0: the documented layout; 1: one line, no labels; 2: older firmware without the error
    // part; 3: lower-case labels, extra blanks and blank lines
    int StatusVariant = 0;
    // simulated time runs this many times faster than real time; every delay shrinks with it
    double Speed = 1.0;
    bool Modem = false;
    int ConnectSpeed = 9600;
    std::map<SimFault, int> Faults; // fault -> N (0: default)
    quint32 Seed = 1;
};

class TSimulator : public QObject {
    Q_OBJECT
  public:
    explicit TSimulator(SimOptions options, QObject* parent = nullptr);
    ~TSimulator() override;

    // Talks over line (not owned) until Detach or until the line is dropped.
    void Attach(TLine* line);
    void Detach();

    // The logger's clock now (UTC).
    QDateTime Clock() const;
    const SimOptions& Options() const { return o_; }
    bool Halted() const { return halted_; }
    bool Awake() const { return awake_; }
    bool Supervisor() const { return supervisor_; }
    // Every complete command line the logger executed, in order (tests read it).
    const QStringList& Commands() const { return commands_; }
    int DialAttempts() const { return dialAttempts_; }
    QByteArray Buffer() const { return buffer_; }
    QByteArray Card() const { return card_; }

  signals:
    // The simulator dropped the line (a fault or the modem hung up): transports close it.
    void LineDropped();

  private:
    void OnData();
    void Input(const QByteArray& bytes);
    void ModemInput(char c);
    void ModemCommand(const QByteArray& line);
    void LoggerInput(char c);
    void LoggerLine(const QByteArray& line);
    void Execute(const QByteArray& line);
    QByteArray StatusBody() const;
    QByteArray CardBody() const;
    void Out(const QByteArray& bytes);
    void Reply(const QByteArray& body);
    void Reject();
    void DropLine();
    void HangUpCall();
    int Ms(double seconds) const;
    bool Has(SimFault f) const { return o_.Faults.count(f) > 0; }
    int Count(SimFault f, int dflt) const;
    int RecordBytes() const;
    void StartXmodem(const QByteArray& data);
    void XmodemInput(char c);
    void XmodemSendBlock();
    void RealTimePacket();
    QByteArray MakeData(int bytes, int seed) const;

    SimOptions o_;
    QPointer<TLine> line_;
    QStringList commands_;
    // clock
    QDateTime clockBase_;
    QElapsedTimer clockRun_;
    // logger state
    bool awake_ = false, passwordPrompted_ = false, supervisor_ = false, halted_ = false, timeLost_ = false;
    QByteArray lineBuf_;
    int commandCount_ = 0;
    double latitude_, longitudeWest_; // as the "L" command sets them
    int bandOffset_ = 0;
    long long shaftOffset_ = 16384;
    int flags_;
    uint32_t allMask_, dayMask_;
    std::array<int, 6> counters_;
    int shadowband_, sampleEvery_, averageEvery_, timeAdjust_, errorFlags_;
    QByteArray buffer_, card_;
    quint32 rng_;
    // modem
    enum class ModemState { Command, Dialing, Online, Escaped } modem_ = ModemState::Command;
    QByteArray modemLine_;
    int dialAttempts_ = 0;
    int plusCount_ = 0;
    QTimer dialTimer_;
    // XMODEM sender
    bool xmodem_ = false;
    QByteArray xData_;
    int xBlock_ = 0, xTries_ = 0;
    bool xEot_ = false, xCorrupted_ = false;
    bool xDropped_ = false, xDuplicated_ = false, xDelayed_ = false;
    int xGeneration_ = 0; // stale paced sends of an ended transfer are dropped
    QElapsedTimer lineClock_;
    qint64 lineFreeNs_ = 0;     // when the paced line has sent everything queued
    bool cardRecovered_ = true; // false after a power failure until "M 3"
    void XmodemOut(const QByteArray& bytes, int delayMs = 0);
    QTimer xTimer_;
    // raw real-time data
    QTimer realTime_;
};

} // namespace lumlog::sim
