// The line a session talks over: a serial device, a raw TCP connection to a serial device
// server, or an in-memory pair for tests. The session and the modem dialer only see TLine.
#pragma once
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <utility>

class QSerialPort;
class QTcpSocket;

namespace lumlog {

// Settings of a serial port, taken from the communication profile.
struct SerialSettings {
    QString Device; // full device path (a symlink works)
    int Baud = 9600;
    int Parity = 0; // 0 none, 1 odd, 2 even
    int DataBits = 8;
    int StopBits = 1;
    bool RtsCts = false; // use RTS, require CTS
    bool DtrDsr = false; // use DTR, require DSR
};

class TLine : public QObject {
    Q_OBJECT
  public:
    // Bytes the line accepts in its output queue before sending reports "send buffer is full".
    static constexpr qint64 kOutputQueueSize = 8192;

    using QObject::QObject;
    ~TLine() override = default;

    // Opens the line; false with ErrorString() set when it cannot be opened.
    virtual bool Open() = 0;
    // Closes the line after the bytes already written have left it, waiting at most the drain
    // time: the logger must receive the last command of a session (the log-off, the final
    // acknowledgement of a download) before the line goes away.
    virtual void Close() = 0;
    // Longest wait of Close() for queued output, milliseconds.
    void SetDrainTimeout(int ms) { drainTimeoutMs_ = ms > 0 ? ms : 0; }
    virtual bool IsOpen() const = 0;
    // Queues bytes for sending; false when the line is not open.
    virtual bool Send(const QByteArray& bytes) = 0;
    // Sends a command that holds a password in bytes [secretFrom, secretFrom + secretSize). A line
    // that records what passes (RecordingLine) masks exactly those bytes and their echo; every
    // other line sends them as Send does.
    virtual bool SendSecret(const QByteArray& bytes, qsizetype secretFrom, qsizetype secretSize) {
        (void)secretFrom;
        (void)secretSize;
        return Send(bytes);
    }
    // Everything received and not yet read.
    virtual QByteArray ReadAvailable() = 0;
    // Discards received and unsent bytes.
    virtual void Flush() = 0;
    virtual qint64 FreeOutputSpace() const { return kOutputQueueSize; }
    // Carrier detect; a line without a carrier signal has one while it is open.
    virtual bool CarrierPresent() const { return IsOpen(); }
    // Raises or drops DTR and RTS where the line has them. Lines without modem-control signals
    // (pseudo-terminals, TCP) accept the call and do nothing: that is not a line failure.
    virtual void SetModemLines(bool dtr, bool rts) {
        (void)dtr;
        (void)rts;
    }
    virtual QString Description() const = 0;
    virtual int Baud() const { return 0; }
    QString ErrorString() const { return error_; }

    // The modem-status inputs as the device reports them. Lines that have none (TCP, memory,
    // pseudo-terminals and adapters without modem control) answer false: the state is unknown.
    struct ModemLines {
        bool Cts = false, Dsr = false, Ring = false, Dcd = false;
    };
    virtual bool ModemStatus(ModemLines* lines) const {
        (void)lines;
        return false;
    }

  signals:
    void DataAvailable();
    // Bytes were queued for sending.
    void DataSent();
    // A line status event: 1..8 the serial error codes (overrun, parity, framing ...),
    // 101 a break or a line that went away.
    void LineError(int code);
    void CarrierChanged(bool present);

  protected:
    QString error_;
    int drainTimeoutMs_ = 3000;
};

// A serial device through QSerialPort. Line status counters and carrier detect are polled from
// the tty where the device supports it.
class TSerialLine : public TLine {
    Q_OBJECT
  public:
    explicit TSerialLine(SerialSettings settings, QObject* parent = nullptr);
    ~TSerialLine() override;
    bool Open() override;
    void Close() override;
    bool IsOpen() const override;
    bool Send(const QByteArray& bytes) override;
    QByteArray ReadAvailable() override;
    void Flush() override;
    qint64 FreeOutputSpace() const override;
    bool CarrierPresent() const override;
    void SetModemLines(bool dtr, bool rts) override;
    QString Description() const override { return settings_.Device; }
    int Baud() const override { return settings_.Baud; }
    bool ModemStatus(ModemLines* lines) const override;

  private:
    void Poll();
    void OnError(int error);

    SerialSettings settings_;
    QSerialPort* port_;
    QTimer poll_;
    bool modemStatusSupported_ = false;
    bool countersSupported_ = false;
    bool carrier_ = true;
    long counters_[5] = {0, 0, 0, 0, 0}; // buffer overrun, overrun, parity, frame, break
    bool gone_ = false;
    QString held_; // the device's real path while this line holds it open
};

// Whether a serial line of this process holds the device open (a link and the device it points
// to are the same device).
bool SerialDeviceHeld(const QString& device);

// A direct line over raw TCP ("tcp://host:port"): the connection is the carrier.
class TTcpLine : public TLine {
    Q_OBJECT
  public:
    TTcpLine(QString host, quint16 port, QObject* parent = nullptr);
    // Takes over a connected socket (the simulator's accepted connections).
    explicit TTcpLine(QTcpSocket* connected, QObject* parent = nullptr);
    ~TTcpLine() override;
    bool Open() override;
    void Close() override;
    bool IsOpen() const override;
    bool Send(const QByteArray& bytes) override;
    QByteArray ReadAvailable() override;
    void Flush() override;
    qint64 FreeOutputSpace() const override;
    QString Description() const override;
    int Baud() const override { return 115200; }
    // Connect time-out, milliseconds.
    void SetConnectTimeout(int ms) { connectTimeoutMs_ = ms; }

  private:
    void Wire();
    QString host_;
    quint16 port_ = 0;
    QTcpSocket* socket_;
    int connectTimeoutMs_ = 10000;
    bool wasConnected_ = false;
};

// One end of an in-memory line; bytes sent arrive at the other end through the event loop.
class TMemoryLine : public TLine {
    Q_OBJECT
  public:
    static std::pair<std::unique_ptr<TMemoryLine>, std::unique_ptr<TMemoryLine>> CreatePair();
    ~TMemoryLine() override;
    bool Open() override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    bool Send(const QByteArray& bytes) override;
    QByteArray ReadAvailable() override;
    void Flush() override { in_.clear(); }
    qint64 FreeOutputSpace() const override { return freeSpace_; }
    QString Description() const override { return QStringLiteral("memory"); }
    int Baud() const override { return 9600; }

    // Test controls: simulate a line status event, a dropped line or a full output queue.
    void InjectLineError(int code) { emit LineError(code); }
    void DropCarrier();
    void SetFreeOutputSpace(qint64 n) { freeSpace_ = n; }

  private:
    TMemoryLine() = default;
    void Deliver(const QByteArray& bytes);
    QPointer<TMemoryLine> peer_;
    QByteArray in_;
    bool open_ = false;
    qint64 freeSpace_ = kOutputQueueSize;
};

} // namespace lumlog
