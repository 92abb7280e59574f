/*
 * Wraps the master side of a pseudo-terminal pair as a TLine that Qt's event loop drives. Open
 * creates the pair in raw mode and keeps both ends. Socket notifiers on the non-blocking master
 * pull bytes into in_ until ReadAvailable takes them. Send queues bytes into out_ and writes what
 * the master accepts now; the write notifier is on only while bytes remain queued.
 */
#include "SimPty.h"

#include "base/FdIO.h"

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace lumlog::sim {

TPtyLine::TPtyLine(QObject* parent) : TLine(parent) {}

TPtyLine::~TPtyLine() { Close(); }

bool TPtyLine::Open() {
    char name[256] = {0};
    termios raw{};
    cfmakeraw(&raw);
    cfsetispeed(&raw, B9600);
    cfsetospeed(&raw, B9600);
    // Raw mode passes every byte unchanged, with no echo, line editing or signal characters, which
    // binary downloads need.
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) {
        error_ = QString::fromLocal8Bit(strerror(errno));
        master_ = slave_ = -1;
        return false;
    }
    slavePath_ = QString::fromLocal8Bit(name);
    // Non-blocking, so the read and write loops below end when nothing more can move instead of
    // stalling the event loop.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    readNotifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    connect(readNotifier_.get(), &QSocketNotifier::activated, this, &TPtyLine::OnReadable);
    writeNotifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Write);
    // Stays off while nothing is queued, because an almost always writable master would otherwise
    // fire it without pause.
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, &TPtyLine::OnWritable);
    return true;
}

void TPtyLine::Close() {
    // The notifiers go before the descriptors close, so none is left watching a closed descriptor.
    readNotifier_.reset();
    writeNotifier_.reset();
    if (master_ >= 0)
        ::close(master_);
    if (slave_ >= 0)
        ::close(slave_);
    master_ = slave_ = -1;
}

void TPtyLine::OnReadable() {
    char buf[4096];
    for (;;) {
        ssize_t n = ReadOnce(master_, buf, sizeof buf);
        if (n <= 0)
            break;
        in_.append(buf, static_cast<int>(n));
        // Past 1 MiB of unread input only the newest 64 KiB is kept.
        if (in_.size() > (1 << 20))
            in_ = in_.right(1 << 16);
    }
    if (!in_.isEmpty())
        emit DataAvailable();
}

bool TPtyLine::Send(const QByteArray& bytes) {
    if (master_ < 0)
        return false;
    out_ += bytes;
    OnWritable();
    return true;
}

void TPtyLine::OnWritable() {
    while (!out_.isEmpty()) {
        ssize_t n = WriteOnce(master_, out_.constData(), static_cast<size_t>(out_.size()));
        if (n <= 0)
            break;
        out_.remove(0, static_cast<int>(n));
    }
    if (writeNotifier_)
        writeNotifier_->setEnabled(!out_.isEmpty());
}

QByteArray TPtyLine::ReadAvailable() {
    QByteArray r;
    // Swapping hands the caller everything read and leaves in_ empty in one step.
    r.swap(in_);
    return r;
}

} // namespace lumlog::sim
