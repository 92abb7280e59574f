/*
 * Provides the three kinds of TLine a session talks through: a serial port, a TCP connection to a
 * device server, and a pair of in-memory lines that feed each other. Each line reports received
 * bytes through DataAvailable, line faults through LineError and loss of the other end through
 * CarrierChanged, and emits DataSent before each write. The serial line keeps a process-wide list
 * of the devices it holds open, so SerialDeviceHeld can tell whether another line already has a
 * device. It also watches its device on a 250 ms poll that runs from a successful Open until Close
 * or loss of the device. Close on both real lines first drains queued output within one time
 * budget and silences the line's signals.
 */
#include "comm/Line.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QSignalBlocker>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>

namespace lumlog {

// ---------------------------------------------------------------- serial

namespace {
// The devices the serial lines of this process hold open, by their real path.
QStringList& HeldDevices() {
    // Holds one entry per open serial line; Close removes exactly one entry, so two lines on one
    // device stay counted until both close.
    static QStringList held;
    return held;
}
// A bare name such as "ttyS0" becomes "/dev/ttyS0"; symbolic links are resolved, so a link and its
// target compare equal. A path that does not exist resolves to empty, and the unresolved path is
// used instead.
QString RealDevicePath(const QString& device) {
    const QString path = device.contains(QLatin1Char('/')) ? device : QStringLiteral("/dev/") + device;
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? path : real;
}
} // namespace

bool SerialDeviceHeld(const QString& device) { return HeldDevices().contains(RealDevicePath(device)); }

TSerialLine::TSerialLine(SerialSettings settings, QObject* parent)
    : TLine(parent), settings_(std::move(settings)), port_(new QSerialPort(this)) {
    connect(port_, &QSerialPort::readyRead, this, &TLine::DataAvailable);
    connect(port_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) { OnError(e); });
    poll_.setInterval(250);
    connect(&poll_, &QTimer::timeout, this, &TSerialLine::Poll);
}

TSerialLine::~TSerialLine() { Close(); }

bool TSerialLine::Open() {
    // Reset so that a reopened line drains again on Close and can report a new loss.
    gone_ = false;
    // Only a character device is a serial port: a regular file, a FIFO or a directory would
    // otherwise be opened (or block) and fail later without a useful reason.
    struct stat st {};
    const QString path = settings_.Device.contains(QLatin1Char('/'))
                             ? settings_.Device
                             : QStringLiteral("/dev/") + settings_.Device;
    const QByteArray device = QFile::encodeName(path);
    // A missing device fails here with the system's text, before Qt is asked to open anything.
    if (::stat(device.constData(), &st) != 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!S_ISCHR(st.st_mode)) {
        error_ = S_ISREG(st.st_mode)    ? QStringLiteral("it is a regular file, not a serial device")
                 : S_ISFIFO(st.st_mode) ? QStringLiteral("it is a FIFO, not a serial device")
                 : S_ISDIR(st.st_mode)  ? QStringLiteral("it is a directory, not a serial device")
                                        : QStringLiteral("it is not a serial device");
        return false;
    }
    port_->setPortName(settings_.Device);
    port_->setBaudRate(settings_.Baud);
    // Parity 1 is odd, 2 is even and any other value is none; data bits 7, 6 or 5 are taken as
    // given, anything else is 8; only 2 gives two stop bits.
    port_->setParity(settings_.Parity == 1   ? QSerialPort::OddParity
                     : settings_.Parity == 2 ? QSerialPort::EvenParity
                                             : QSerialPort::NoParity);
    port_->setDataBits(settings_.DataBits == 7   ? QSerialPort::Data7
                       : settings_.DataBits == 6 ? QSerialPort::Data6
                       : settings_.DataBits == 5 ? QSerialPort::Data5
                                                 : QSerialPort::Data8);
    port_->setStopBits(settings_.StopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    // DTR/DSR flow control has no QSerialPort mode: DTR is raised and DSR is not required.
    port_->setFlowControl(settings_.RtsCts ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl);
    // Qt can fail without a usable text, so a fixed reason replaces "No error" or an empty string.
    if (!port_->open(QIODevice::ReadWrite)) {
        error_ = port_->errorString();
        if (port_->error() == QSerialPort::NoError || error_.isEmpty() || error_ == QLatin1String("No error"))
            error_ = QStringLiteral("the device cannot be opened as a serial port");
        return false;
    }
    SetModemLines(true, true);
    // Line status counters and carrier detect: real UARTs have them, pseudo-terminals do not.
    int fd = static_cast<int>(port_->handle());
    serial_icounter_struct ic{};
    // The counters are read once as a baseline, so Poll reports only faults that happen after the
    // open, not the device's history.
    countersSupported_ = ioctl(fd, TIOCGICOUNT, &ic) == 0;
    if (countersSupported_) {
        counters_[0] = ic.buf_overrun;
        counters_[1] = ic.overrun;
        counters_[2] = ic.parity;
        counters_[3] = ic.frame;
        counters_[4] = ic.brk;
    }
    int bits = 0;
    modemStatusSupported_ = ioctl(fd, TIOCMGET, &bits) == 0;
    // Without modem status the carrier counts as present, so a pseudo-terminal never looks
    // dropped.
    carrier_ = modemStatusSupported_ ? (bits & TIOCM_CD) != 0 : true;
    poll_.start();
    // Registered only after every step succeeded, so a failed Open holds no device.
    held_ = RealDevicePath(settings_.Device);
    HeldDevices() << held_;
    return true;
}

// Also called from the destructor; the device is unregistered even when the port never opened.
void TSerialLine::Close() {
    poll_.stop();
    if (!held_.isEmpty()) {
        HeldDevices().removeOne(held_);
        held_.clear();
    }
    if (!port_->isOpen())
        return;
    const QSignalBlocker quiet(this); // the owner hears nothing more from a closing line
    QElapsedTimer t;
    t.start();
    // One budget covers both drain loops: with a budget of 2000 ms of which 1500 ms went to Qt's
    // queue, the driver's queue gets the remaining 500 ms.
    auto left = [&] { return static_cast<int>(std::max<qint64>(0, drainTimeoutMs_ - t.elapsed())); };
    // First the port's own queue, then the device's output queue: closing a tty with output
    // still queued would block for the driver's closing wait, or lose the bytes. A line that
    // went away has nobody to drain to.
    while (!gone_ && port_->bytesToWrite() > 0 && left() > 0)
        if (!port_->waitForBytesWritten(left()))
            break;
    const int fd = static_cast<int>(port_->handle());
    int queued = 0;
    while (!gone_ && ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 && left() > 0)
        QThread::msleep(static_cast<unsigned long>(std::min(left(), 5)));
    tcflush(fd, TCOFLUSH); // what did not leave within the drain time is given up
    port_->close();
}

bool TSerialLine::IsOpen() const { return port_->isOpen(); }

// Returns true only when the whole buffer was queued; DataSent is emitted even when the write then
// falls short.
bool TSerialLine::Send(const QByteArray& bytes) {
    if (!port_->isOpen())
        return false;
    emit DataSent();
    return port_->write(bytes) == bytes.size();
}

QByteArray TSerialLine::ReadAvailable() { return port_->isOpen() ? port_->readAll() : QByteArray(); }

// Clears the buffers in both directions, then reads away whatever Qt still holds.
void TSerialLine::Flush() {
    if (port_->isOpen()) {
        port_->clear(QSerialPort::AllDirections);
        port_->readAll();
    }
}

qint64 TSerialLine::FreeOutputSpace() const {
    return port_->isOpen() ? kOutputQueueSize - port_->bytesToWrite() : 0;
}

bool TSerialLine::CarrierPresent() const { return port_->isOpen() && carrier_; }

// Under hardware flow control the port drives RTS itself, so RTS is set only without it.
void TSerialLine::SetModemLines(bool dtr, bool rts) {
    if (!port_->isOpen())
        return;
    port_->setDataTerminalReady(dtr);
    if (!settings_.RtsCts)
        port_->setRequestToSend(rts);
    // A pseudo-terminal answers "unsupported operation" here; that is not a line failure.
    if (port_->error() == QSerialPort::UnsupportedOperationError)
        port_->clearError();
}

// A lost device is reported only once, as LineError(101), guarded by gone_. Stopping the poll
// prevents further counter or carrier events, and gone_ also skips the drain in Close.
void TSerialLine::OnError(int error) {
    switch (error) {
    case QSerialPort::NoError: // also what clearError() reports
        return;
    case QSerialPort::UnsupportedOperationError: // modem lines of a pseudo-terminal
    case QSerialPort::TimeoutError: port_->clearError(); return;
    case QSerialPort::ResourceError: // device removed, or the other end of a pty closed
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
        if (!gone_) {
            gone_ = true;
            error_ = port_->errorString();
            poll_.stop();
            emit LineError(101);
        }
        return;
    default: return;
    }
}

// lines may be null to merely test whether modem status can be read.
bool TSerialLine::ModemStatus(ModemLines* lines) const {
    if (!modemStatusSupported_ || !port_->isOpen())
        return false;
    int bits = 0;
    if (ioctl(static_cast<int>(port_->handle()), TIOCMGET, &bits) != 0)
        return false;
    if (lines) {
        lines->Cts = (bits & TIOCM_CTS) != 0;
        lines->Dsr = (bits & TIOCM_DSR) != 0;
        lines->Ring = (bits & TIOCM_RI) != 0;
        lines->Dcd = (bits & TIOCM_CD) != 0;
    }
    return true;
}

// Each counter that changed since the last poll emits its own code, in this order: buffer overrun
// 1, overrun 2, parity 3, frame 4, break 101. A break therefore reports the same code as a lost
// device.
void TSerialLine::Poll() {
    if (!port_->isOpen())
        return;
    int fd = static_cast<int>(port_->handle());
    if (countersSupported_) {
        serial_icounter_struct ic{};
        if (ioctl(fd, TIOCGICOUNT, &ic) == 0) {
            const long now[5] = {ic.buf_overrun, ic.overrun, ic.parity, ic.frame, ic.brk};
            static const int codes[5] = {1, 2, 3, 4, 101};
            for (int i = 0; i < 5; ++i) {
                if (now[i] != counters_[i]) {
                    counters_[i] = now[i];
                    emit LineError(codes[i]);
                }
            }
        }
    }
    if (modemStatusSupported_) {
        int bits = 0;
        if (ioctl(fd, TIOCMGET, &bits) == 0) {
            bool cd = (bits & TIOCM_CD) != 0;
            // Only a change is reported, so a steady carrier produces no signal.
            if (cd != carrier_) {
                carrier_ = cd;
                emit CarrierChanged(cd);
            }
        }
    }
}

// ---------------------------------------------------------------- TCP

TTcpLine::TTcpLine(QString host, quint16 port, QObject* parent)
    : TLine(parent), host_(std::move(host)), port_(port), socket_(new QTcpSocket(this)) {
    Wire();
}

// Adopts a socket that is already set up. Reparenting makes this line its owner, and wasConnected_
// mirrors its current state, so a disconnect is reported only for a socket that was connected.
TTcpLine::TTcpLine(QTcpSocket* connected, QObject* parent) : TLine(parent), socket_(connected) {
    socket_->setParent(this);
    host_ = socket_->peerAddress().toString();
    port_ = socket_->peerPort();
    wasConnected_ = socket_->state() == QAbstractSocket::ConnectedState;
    Wire();
}

void TTcpLine::Wire() {
    connect(socket_, &QTcpSocket::readyRead, this, &TLine::DataAvailable);
    // Reported once per connection. Close and the destructor clear wasConnected_ first, so a
    // disconnect this line causes itself is not reported as carrier loss.
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        if (wasConnected_) {
            wasConnected_ = false;
            emit CarrierChanged(false);
        }
    });
    // Disables Nagle's delay, so a short command leaves at once instead of waiting to be merged.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

TTcpLine::~TTcpLine() {
    wasConnected_ = false;
    socket_->abort();
}

bool TTcpLine::Open() {
    // An adopted, connected socket needs no connect.
    if (socket_->state() == QAbstractSocket::ConnectedState)
        return true;
    // Waits for the connection while the caller's events keep being processed.
    socket_->connectToHost(host_, port_);
    QElapsedTimer t;
    t.start();
    // Stops on connection, on a failed attempt (back to Unconnected) or when connectTimeoutMs_
    // runs out, processing events for at most 50 ms per round.
    while (socket_->state() != QAbstractSocket::ConnectedState &&
           socket_->state() != QAbstractSocket::UnconnectedState && t.elapsed() < connectTimeoutMs_)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (socket_->state() != QAbstractSocket::ConnectedState) {
        error_ = socket_->state() == QAbstractSocket::UnconnectedState
                     ? socket_->errorString()
                     : QStringLiteral("Connection timed out");
        socket_->abort();
        return false;
    }
    wasConnected_ = true;
    return true;
}

void TTcpLine::Close() {
    wasConnected_ = false;
    if (socket_->state() == QAbstractSocket::ConnectedState) {
        const QSignalBlocker quiet(this); // the owner hears nothing more from a closing line
        QElapsedTimer t;
        t.start();
        auto left = [&] { return static_cast<int>(std::max<qint64>(0, drainTimeoutMs_ - t.elapsed())); };
        while (socket_->bytesToWrite() > 0 && left() > 0)
            if (!socket_->waitForBytesWritten(left()))
                break;
        // Half-close, then wait for the device server's end of the connection, reading away what
        // it still sends: closing with unread input would reset the connection, and a reset can
        // discard our last bytes before the device server has passed them on.
        const qintptr fd = socket_->socketDescriptor();
        // The write side is shut down only when everything was written and the socket still has a
        // descriptor; otherwise the connection is simply aborted.
        if (socket_->bytesToWrite() == 0 && fd >= 0 && ::shutdown(static_cast<int>(fd), SHUT_WR) == 0) {
            // Ends when the device server closes its side or the drain budget is spent.
            while (socket_->state() == QAbstractSocket::ConnectedState && left() > 0) {
                socket_->readAll();
                socket_->waitForReadyRead(left());
            }
        }
    }
    socket_->abort();
}

bool TTcpLine::IsOpen() const { return socket_->state() == QAbstractSocket::ConnectedState; }

bool TTcpLine::Send(const QByteArray& bytes) {
    if (!IsOpen())
        return false;
    emit DataSent();
    return socket_->write(bytes) == bytes.size();
}

QByteArray TTcpLine::ReadAvailable() { return socket_->readAll(); }

// Flushing discards only input that is already received; queued output is kept.
void TTcpLine::Flush() { socket_->readAll(); }

qint64 TTcpLine::FreeOutputSpace() const { return IsOpen() ? kOutputQueueSize - socket_->bytesToWrite() : 0; }

QString TTcpLine::Description() const { return QStringLiteral("tcp://%1:%2").arg(host_).arg(port_); }

// ---------------------------------------------------------------- memory

std::pair<std::unique_ptr<TMemoryLine>, std::unique_ptr<TMemoryLine>> TMemoryLine::CreatePair() {
    // Both ends start open and refer to each other by plain pointers, which the destructor
    // unlinks.
    std::unique_ptr<TMemoryLine> a(new TMemoryLine), b(new TMemoryLine);
    a->peer_ = b.get();
    b->peer_ = a.get();
    a->open_ = b->open_ = true;
    return {std::move(a), std::move(b)};
}

// Unlinks the peer, so the peer's later Send and Open fail instead of reaching a deleted line.
TMemoryLine::~TMemoryLine() {
    if (peer_)
        peer_->peer_ = nullptr;
}

// Reopening works only while the peer still exists; the assignment inside the expression marks the
// line open.
bool TMemoryLine::Open() { return peer_ != nullptr && (open_ = true); }

void TMemoryLine::Close() { open_ = false; }

bool TMemoryLine::Send(const QByteArray& bytes) {
    if (!open_ || !peer_)
        return false;
    emit DataSent();
    // Delivery happens later from the event loop, never inside Send. The QPointer drops the bytes
    // if the peer is deleted before then, and Deliver drops them if the peer was closed meanwhile.
    QPointer<TMemoryLine> to = peer_;
    QMetaObject::invokeMethod(
        to,
        [to, bytes] {
            if (to)
                to->Deliver(bytes);
        },
        Qt::QueuedConnection);
    return true;
}

void TMemoryLine::Deliver(const QByteArray& bytes) {
    if (!open_)
        return;
    in_ += bytes;
    emit DataAvailable();
}

// Swapping hands over everything received so far and leaves the buffer empty.
QByteArray TMemoryLine::ReadAvailable() {
    QByteArray r;
    r.swap(in_);
    return r;
}

// Closes both ends, and each emits CarrierChanged(false), as a hung-up modem line would. The peer
// is guarded in case a handler of the first signal deletes it.
void TMemoryLine::DropCarrier() {
    QPointer<TMemoryLine> other = peer_;
    open_ = false;
    emit CarrierChanged(false);
    if (other) {
        other->open_ = false;
        emit other->CarrierChanged(false);
    }
}

} // namespace lumlog
