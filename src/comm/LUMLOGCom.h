// TLUMLOGCom: one open conversation with a LUMLOG logger over a direct line, a TCP device
// server or a dial-up modem. It runs the logger's command protocol one command at a time,
// recognises the logger's prompts with case-insensitive data triggers, times every exchange out,
// turns every failure into LUMLOGError with a text of the numbered message table, and reports
// every step as a log line (SessionLog) to its owner.
//
// The terminal window, the dial window and the status window are not part of this class: the
// terminal feeds typed text through TerminalInput and shows TerminalOutput; the dial window
// implements TDialMonitor.
#pragma once
#include "comm/CommPort.h"
#include "comm/CommTexts.h"
#include "comm/EchoMask.h"
#include "comm/HayesDialer.h"
#include "comm/Line.h"
#include "comm/RealTime.h"
#include "comm/StatusReply.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

namespace lumlog {

class TLUMLOGCom;

// Keeps a session alive while one of its operations is on the stack (a session closed meanwhile
// is deleted when the outermost operation returns).
struct DepthGuard {
    explicit DepthGuard(TLUMLOGCom* s);
    ~DepthGuard();
    TLUMLOGCom* session;
};

class LUMLOGError : public std::runtime_error {
  public:
    explicit LUMLOGError(const std::string& message, int id = 0) : std::runtime_error(message), id_(id) {}
    explicit LUMLOGError(const QString& message, int id = 0)
        : std::runtime_error(message.toStdString()), id_(id) {}
    // The numbered text (CommErrorId) of a failed session operation; 0 for other failures.
    int Id() const { return id_; }

  private:
    int id_;
};

// The dial progress window as the session sees it.
class TDialMonitor {
  public:
    virtual ~TDialMonitor() = default;
    // A new line: time stamp, blank, text (an empty text adds nothing).
    virtual void AddLine(const QString& text) = 0;
    // Text appended to the last line.
    virtual void AddText(const QString& text) = 0;
    // After the last failed attempt of an interactive session: show the text, offer only Ok and
    // return when it was pressed (events keep being processed meanwhile).
    virtual void WaitAcknowledge(const QString& text) = 0;
    virtual void CloseWindow() {}
};

class TLUMLOGCom : public QObject {
    Q_OBJECT
  public:
    enum class State { Idle = 0, Busy = 1, Replied = 2, Failed = 3 };
    static constexpr int kDefaultTickMs = 55;

    // commPort: the communication profile's CommPort text; serial: speed, parity, data bits, stop
    // bits and flow control of a serial line (the device is taken from commPort).
    TLUMLOGCom(QString commPort, SerialSettings serial, QObject* parent = nullptr);
    ~TLUMLOGCom() override;

    // Length of one tick in milliseconds (55 by default; tests make time run faster).
    void SetTickMs(int ms) { tickMs_ = ms > 0 ? ms : 1; }
    int TickMs() const { return tickMs_; }
    // Uses this line instead of opening the one the CommPort text names (tests, simulator).
    void SetLine(std::unique_ptr<TLine> line);
    // Wraps the line Open creates (direct, TCP or modem) before it is opened: the transcript
    // recorder of "lumlog logger ... --capture" sits here.
    using LineWrapper = std::function<std::unique_ptr<TLine>(std::unique_ptr<TLine>)>;
    void SetLineWrapper(LineWrapper wrap) { lineWrapper_ = std::move(wrap); }
    void SetDialMonitor(TDialMonitor* monitor) { dialMonitor_ = monitor; }
    // Seconds a TCP device server may take to accept the connection (in ticks of 18 per second).
    void SetConnectTimeout(int seconds) { connectTimeoutSeconds_ = seconds > 0 ? seconds : 1; }

    // --- operations (each raises LUMLOGError on failure) ---
    // How a session is opened: directly on the line of the CommPort text, or by dialing.
    struct OpenParams {
        bool Interactive = true;  // a user's session: SessionOpen is set, a failed dial asks to acknowledge
        bool LogReceived = false; // received text goes to the session log too
        bool Dial = false;        // dial-up through a Hayes modem on Device
        QString PhoneNumber;      // dial-up: the number
        QString Device;           // dial-up: the modem's CommPort text
        int MaxAttempts = 1;      // dial-up: attempts
        int RedialWait = 0;       // dial-up: seconds between attempts
        ModemSettings Modem;      // dial-up: the modem's initialisation, prefix, method, carrier wait
    };
    void Open(const OpenParams& params);
    struct Banner {
        QString Type, Author, Date;
        bool TimeLost = false;
    };
    Banner Hello(const QString& password);
    // The bytes a password goes to the logger as (the sign-on and the supervisor login): Latin-1,
    // the logger's character set.
    static QByteArray PasswordBytes(const QString& password) { return password.toLatin1(); }
    void Login(const QString& password);
    // After Login and its pause: whether the logger took the login. The logger answers a wrong
    // supervisor password like a right one, but only a supervisor gets the memory-card query
    // answered, so that query decides (and refreshes the card part of Status()). A refused login
    // clears Supervisor() and is logged; a failed query clears it too and raises.
    bool ConfirmSupervisor();
    void Disconnect();
    void GetStatus();
    void Go(bool start);
    void SetTime(int adjust, int year, int month, int day, int hour, int minute, int second);
    void Locate(float bandOffset, float motorAngle, float longitude, float latitude);
    void SendProfile();
    void MemoryRecover();
    void MemoryClear(bool card);
    bool CanDownload(bool fromCard) const;
    // Receives the buffer ("T 1") or the card ("T 2") into file with XMODEM-checksum; the file
    // gets its name only when complete (Download.cpp). A logger that sends no data at all leaves
    // no file: the operation fails with kErrNoData.
    void Download(const QString& file, bool fromCard, bool transferBuffer);
    // The progress window's Cancel button.
    void CancelDownload();
    bool Downloading() const { return downloading_; }
    // What the status read by the last Download said its source holds: the buffer's bytes, or the
    // card's used size when the card's use was known; -1 when it was not read (a typed "T 1" or
    // "T 2") or not known (a card without supervisor login).
    qint64 DownloadExpectedBytes() const { return downloadExpected_; }
    // The last Download ended because the user cancelled it (CancelDownload).
    bool DownloadCancelled() const { return downloadCancelled_; }
    // Raw real-time data on ("S -1") or off ("S -4"), and its pause around the status query
    // (RealTimeSession.cpp).
    void RawRealTime(bool on);
    void PauseRealTime(bool pause);
    bool RealTimeOn() const { return realTime_.Active(); }
    const TRealTimeData& RealTimeData() const { return realTime_; }
    TRealTimeData& RealTimeData() { return realTime_; }
    QString ErrorExplanation() const;
    // Ends the session: clears SessionOpen, closes the line and deletes the session later.
    void CloseSession();
    // The dial window's Cancel button: cancels the call being set up.
    void CancelDial();

    // What closing the session window should do now.
    enum class CloseAnswer { Close, Ask, Refuse };
    CloseAnswer CloseQuery(QString* text) const;
    void SetCaption(const QString& caption) { caption_ = caption; }
    QString Caption() const { return caption_; }

    // --- the terminal ---
    // Text the user typed; sent to the logger as it is (the logger echoes it).
    void TerminalInput(const QByteArray& typed);
    // The owner cannot serve a typed "S 0", "T 1" or "T 2" (no default profile, say): the
    // command is erased on the logger's line, so the next operation does not complete it.
    void AbandonUserCommand();

    // --- building blocks (public because the download, initialisation and real-time code
    //     build their own operations from them) ---
    // flush false: what the line has received is kept (a reply that came before the operation).
    void BeginOperation(const QString& name, bool flush = true);
    void EndOperation();
    void SetTimeout(int seconds);
    void StopTimeout();
    // secretSize > 0: bytes [secretFrom, secretFrom + secretSize) of text are a password, which
    // a recording line masks (TLine::SendSecret).
    void SendText(const QByteArray& text, qsizetype secretFrom = 0, qsizetype secretSize = 0);
    void Command(const QString& name, const QByteArray& text, bool checkRejection);
    QString FormatError(const QString& name);
    void LogMessage(const QString& text);
    // Sets State = Failed with the given id (an operation's own failure).
    void Fail(int errorId);
    // Processes events for a number of ticks.
    void Pause(int ticks);
    // After Disconnect: waits until the logger has echoed the sign-off, at most this many ticks
    // (a busy machine or a slow line can take longer than a fixed pause). False when no echo came.
    bool AwaitSignOffEcho(int ticks);

    // --- state ---
    State GetState() const { return state_; }
    int ErrorId() const { return errorId_; }
    QString OperationName() const { return operationName_; }
    QString LastCommand() const { return lastCommand_; }
    QByteArray Received() const { return received_; }
    QString LogText() const { return logText_; }
    bool SessionOpen() const { return sessionOpen_; }
    bool Supervisor() const { return supervisor_; }
    bool TimeLost() const { return timeLost_; }
    bool UserCommandPending() const { return userCommandPending_; }
    bool UserDownloadFromCard() const { return userDownloadFromCard_; }
    // The line went away while the session was open: the carrier dropped (the session then
    // closes itself) or the serial device vanished. Set once; LineDropped reports it.
    bool LineLost() const { return lineLost_; }
    // An operation of this session is running (on the stack of nested waits).
    bool InOperation() const { return depth_ > 0; }
    bool Dialed() const { return dialed_; }
    bool Connected() const { return connected_; }
    bool Interactive() const { return interactive_; }
    void SetInteractive(bool on) { interactive_ = on; }
    bool FromCard() const { return fromCard_; }
    void SetFromCard(bool card) { fromCard_ = card; }
    int TimeoutSeconds() const { return timeoutSeconds_; }
    int PortNumber() const { return spec_.PortNumber; }
    // The line as the session's messages name it ("port 1 (/dev/ttyS0)", CommPlace).
    QString Place() const { return CommPlace(spec_); }
    const LUMLOGStatus& Status() const { return status_; }
    const ProfileMirror& Mirror() const { return mirror_; }
    void SetMirror(const ProfileMirror& m) { mirror_ = m; }
    int PowerLossAction() const { return powerLossAction_; }
    void SetPowerLossAction(int a) { powerLossAction_ = a; }
    QString FirmwareType() const { return firmwareType_; }
    QString FirmwareAuthor() const { return firmwareAuthor_; }
    QString FirmwareDate() const { return firmwareDate_; }
    TLine* Line() const { return line_.get(); }
    // The most text kept of one reply; older text is dropped when a line floods the session.
    static constexpr int kMaxReceived = 64 * 1024;
    // The most text of one read that goes to the terminal: a flood shows its last lines (as
    // many as the terminal's page and scrollback hold) after a note of what was left out.
    static constexpr int kMaxTerminalChunk = 256 * 1024;
    // The most of a status reply the session's log shows.
    static constexpr int kMaxLoggedReply = 4096;
    static QByteArray TerminalShare(const QByteArray& shown);

  signals:
    void SessionOpened(lumlog::TLUMLOGCom* session);
    void SessionClosing(lumlog::TLUMLOGCom* session);
    void SessionActivated(lumlog::TLUMLOGCom* session);
    void SessionLog(lumlog::TLUMLOGCom* session);
    void UserStatusRequest(lumlog::TLUMLOGCom* session);
    void UserDownloadRequest(lumlog::TLUMLOGCom* session);
    void SessionContextMenu(lumlog::TLUMLOGCom* session);
    // Everything the terminal shows: received text and the session's own terminal lines.
    void TerminalOutput(const QByteArray& text);
    // Download progress: kind 0 first, 1 normal, 2 last; bytes and blocks so far; status text.
    void DownloadProgress(int kind, qint64 bytes, qint64 blocks, const QString& status);
    // The terminal is deactivated while a transfer runs and reactivated after it.
    void TerminalActive(bool active);
    void RealTimeChanged(bool on);
    // The line went away while the session was open (see LineLost).
    void LineDropped(lumlog::TLUMLOGCom* session);
    // A real-time packet was stored.
    void RealTimeStored(lumlog::TLUMLOGCom* session);
    // Status() was read again (a status window shows the new one).
    void StatusRead(lumlog::TLUMLOGCom* session);

  private:
    struct DataTrigger {
        QByteArray Pattern; // lower case
        QByteArray Tail;    // last characters seen, lower case
        bool OperationScoped = true;
    };
    int16_t AddTrigger(const char* pattern, bool operationScoped);
    bool RemoveTrigger(int16_t& handle); // false when it was not registered
    void RemoveOrLog(int16_t& handle, const QString& message);
    void OnData();
    void ProcessChunk(const QByteArray& chunk);
    void Fire(int16_t handle);
    void OnLineError(int code);
    void OnCarrier(bool present);
    void MarkLineLost();
    void OpenPortSteps();
    void WaitWhileBusy();
    void DialEvent(THayesDialer::Event e);
    void ArmUserTriggers();
    void RealTimeChunk(const QByteArray& chunk);
    // Shows what the echo mask still holds (masked) and stops it.
    void EndEchoMask();
    // The status operation of a typed "S 0" whose carriage return the user sent too: the reply
    // kept since the command's echo, completed up to the prompt, without asking again.
    void AwaitTypedStatusReply();
    // The memory-card query ("M 0", operation "Status Memcard") into the card part of `into`; the
    // caller takes it for Status() only when the whole read succeeded.
    void QueryCard(LUMLOGStatus& into);
    // A card download whose last status reported no memory card fails with kErrNoCard.
    void RefuseMissingCard();

    QString commPortText_;
    SerialSettings serial_;
    CommPortSpec spec_;
    std::unique_ptr<TLine> line_;
    LineWrapper lineWrapper_;
    std::unique_ptr<THayesDialer> dialer_;
    TDialMonitor* dialMonitor_ = nullptr;
    QString caption_;

    int tickMs_ = kDefaultTickMs;
    int connectTimeoutSeconds_ = 10;
    bool sessionOpen_ = false;
    bool logReceived_ = false;
    bool portSteps_ = false;
    int timeoutSeconds_ = 0;
    State state_ = State::Idle;
    int errorId_ = 0;
    QString operationName_;
    QString lastCommand_;
    QByteArray received_;
    bool userCommandPending_ = false;
    // A typed "S 0": what the logger sent after its echo is kept for the status operation
    // (between operations received text is dropped), and whether the user's carriage return went
    // to the logger too (pasted, or typed before the operation began: the logger answers it).
    bool capturingTypedStatus_ = false;
    bool typedStatusReturn_ = false;
    QByteArray typedStatusReply_;
    QByteArray typedTail_; // the last bytes typed in the terminal
    bool userDownloadFromCard_ = false;
    bool fromCard_ = false;
    int16_t firedTrigger_ = 0;
    bool dialed_ = false, connected_ = false, interactive_ = true;
    bool dialCancelled_ = false;
    QString logText_;
    bool supervisor_ = false;
    int powerLossAction_ = -1;
    ProfileMirror mirror_ = ProfileMirror::Default();
    LUMLOGStatus status_;
    bool timeLost_ = false;
    QString firmwareType_, firmwareAuthor_, firmwareDate_;
    bool destroying_ = false;
    bool lineLost_ = false;
    // download
    bool downloading_ = false;
    bool downloadCancel_ = false;
    bool downloadCancelled_ = false;
    qint64 downloadExpected_ = -1;
    QString transferText_; // the transfer's error text for message 106
    // raw real-time data
    TRealTimeData realTime_{[this](const std::string& line) { LogMessage(QString::fromStdString(line)); }};
    bool realTimeLineArmed_ = false;
    // Operations running on the stack; a session closed meanwhile is deleted when they end.
    int depth_ = 0;
    bool closePending_ = false;
    friend struct DepthGuard;

    QTimer timeout_;
    // The terminal shows the logger's echo of a password the session sent as stars; what the
    // mask holds back is shown when the line has been quiet for a second.
    EchoMask echoMask_;
    QTimer echoRelease_;
    std::map<int16_t, DataTrigger> triggers_;
    int16_t nextHandle_ = 1;
    int16_t trgPrompt_ = 0, trgSyntaxError_ = 0, trgHelloPrompt_ = 0, trgTimeLost_ = 0, trgTimeValid_ = 0;
    int16_t trgUserInvokedStatus_ = 0, trgUserBuffer_ = 0, trgUserCard_ = 0;
};

inline DepthGuard::DepthGuard(TLUMLOGCom* s) : session(s) { ++s->depth_; }
inline DepthGuard::~DepthGuard() {
    if (--session->depth_ == 0 && session->closePending_)
        session->deleteLater();
}

} // namespace lumlog
