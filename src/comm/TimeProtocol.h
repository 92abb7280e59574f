// Network time over the Time Protocol (RFC 868): connect to a server's TCP port 37, read four
// bytes, an unsigned count of seconds since 1900-01-01 00:00 UTC in network byte order.
#pragma once
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>

class QTcpSocket;

namespace lumlog {

inline constexpr int64_t kUnixEpochFrom1900 = 2208988800LL;

// Socket failures in the words the initialisation shows ("Connection refused" ...).
enum class NetTimeError {
    None,
    TimedOut,     // "Connection timed out"
    Refused,      // "Connection refused"
    HostNotFound, // "Host not found"
    Unreachable,  // "Network is unreachable"
    Reset,        // "Connection reset by peer" (closed before four bytes came)
    Other,        // "Not a WinSock error"
};
const char* NetTimeErrorText(NetTimeError e);

// "host" or "host:port" (the port defaults to 37).
void SplitTimeServer(const QString& text, QString* host, quint16* port);

class TNetTimeClient : public QObject {
    Q_OBJECT
  public:
    explicit TNetTimeClient(QObject* parent = nullptr);
    ~TNetTimeClient() override;

    // The whole exchange (connect and answer) must end within this time.
    void SetTimeoutMs(int ms) { timeoutMs_ = ms; }
    void Start(const QString& host, quint16 port = 37);
    bool Done() const { return done_; }
    NetTimeError Error() const { return error_; }
    QString ErrorText() const { return QString::fromLatin1(NetTimeErrorText(error_)); }
    // The server's count of seconds since 1900 (valid when Done() and Error() is None).
    uint32_t Seconds1900() const { return seconds_; }

  signals:
    void Finished();

  private:
    void Finish(NetTimeError e);
    void OnReadyRead();
    void OnSocketError();

    QTcpSocket* socket_;
    QTimer timer_;
    QByteArray data_;
    int timeoutMs_ = 20000;
    bool done_ = true;
    NetTimeError error_ = NetTimeError::None;
    uint32_t seconds_ = 0;
};

} // namespace lumlog
