/*
 * Turns a time server setting into a host and port, and fetches the server's four-byte seconds
 * count over TCP. Start drops any earlier connection, resets the state and arms a single-shot
 * timer that covers the whole exchange. OnReadyRead, OnSocketError and the timer all end in
 * Finish, which acts once per Start: it stops the timer, aborts the socket and emits Finished.
 * Callers read Error and Seconds1900 after Finished.
 */
#include "comm/TimeProtocol.h"

#include <QTcpSocket>

namespace lumlog {

const char* NetTimeErrorText(NetTimeError e) {
    switch (e) {
    case NetTimeError::None: return "";
    case NetTimeError::TimedOut: return "Connection timed out";
    case NetTimeError::Refused: return "Connection refused";
    case NetTimeError::HostNotFound: return "Host not found";
    case NetTimeError::Unreachable: return "Network is unreachable";
    case NetTimeError::Reset: return "Connection reset by peer";
    case NetTimeError::Other: return "Not a WinSock error";
    }
    return "Not a WinSock error";
}

// Example: "host:1037" gives host "host" and port 1037. "::1" has more than one colon, ":1037" has
// its colon first, and "host:0" and "host:70000" have ports out of range, so each of these stays
// whole as the host, with port 37.
void SplitTimeServer(const QString& text, QString* host, quint16* port) {
    QString t = text.trimmed();
    *port = 37;
    int colon = t.lastIndexOf(QLatin1Char(':'));
    if (colon > 0 && t.indexOf(QLatin1Char(':')) == colon) { // one colon: host:port (not IPv6)
        bool ok = false;
        uint p = t.mid(colon + 1).toUInt(&ok);
        if (ok && p > 0 && p < 65536) {
            *port = static_cast<quint16>(p);
            t = t.left(colon);
        }
    }
    *host = t;
}

TNetTimeClient::TNetTimeClient(QObject* parent) : QObject(parent), socket_(new QTcpSocket(this)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { Finish(NetTimeError::TimedOut); });
    connect(socket_, &QTcpSocket::readyRead, this, &TNetTimeClient::OnReadyRead);
    connect(socket_, &QTcpSocket::errorOccurred, this, &TNetTimeClient::OnSocketError);
}

TNetTimeClient::~TNetTimeClient() = default;

// The old connection is aborted before the buffer and flags are reset, so bytes from a previous
// exchange cannot mix into this one.
void TNetTimeClient::Start(const QString& host, quint16 port) {
    socket_->abort();
    data_.clear();
    done_ = false;
    error_ = NetTimeError::None;
    seconds_ = 0;
    timer_.start(timeoutMs_);
    socket_->connectToHost(host, port);
}

void TNetTimeClient::OnReadyRead() {
    if (done_)
        return;
    data_.append(socket_->readAll());
    if (data_.size() >= 4) {
        const auto* b = reinterpret_cast<const unsigned char*>(data_.constData());
        // Network byte order: the bytes 01 02 03 04 give 0x01020304. Any bytes past the fourth are
        // ignored.
        seconds_ = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
        Finish(NetTimeError::None);
    }
}

void TNetTimeClient::OnSocketError() {
    if (done_)
        return;
    switch (socket_->error()) {
    case QAbstractSocket::ConnectionRefusedError: Finish(NetTimeError::Refused); break;
    case QAbstractSocket::HostNotFoundError: Finish(NetTimeError::HostNotFound); break;
    case QAbstractSocket::SocketTimeoutError: Finish(NetTimeError::TimedOut); break;
    case QAbstractSocket::NetworkError: Finish(NetTimeError::Unreachable); break;
    case QAbstractSocket::RemoteHostClosedError:
        // The server may send its four bytes and close at once: take what arrived first.
        data_.append(socket_->readAll());
        if (data_.size() >= 4)
            OnReadyRead();
        else
            Finish(NetTimeError::Reset);
        break;
    default: Finish(NetTimeError::Other); break;
    }
}

// done_ is set before the abort, so an error signal that the abort raises returns early in
// OnSocketError, and Finished is emitted only once per exchange.
void TNetTimeClient::Finish(NetTimeError e) {
    if (done_)
        return;
    done_ = true;
    error_ = e;
    timer_.stop();
    socket_->abort();
    emit Finished();
}

} // namespace lumlog
