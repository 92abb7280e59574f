/*
 * Drives TXmodemReceiver over a file descriptor with poll instead of an event loop. Elapsed
 * steady-clock time becomes Tick calls, and bytes that are read become Feed calls. FdHost writes
 * the receiver's answers to the descriptor and its blocks into a TReceiveFile. That file is
 * committed only when the transfer ends with kXmOk and is discarded otherwise.
 */
#include "comm/XmodemFd.h"

#include "base/FdIO.h"
#include "comm/ReceiveFile.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <unistd.h>

namespace lumlog {

namespace {
class FdHost : public TXmodemHost {
  public:
    FdHost(int fd, TReceiveFile& file, const XmodemFdOptions& options)
        : fd_(fd), file_(file), options_(options) {}
    void SendBytes(const uint8_t* data, size_t n) override {
        // SendBytes has no way to report a failed write, so the failure is only flagged; the loop
        // then ends the transfer as a dropped line.
        if (WriteAll(fd_, data, n) != 0)
            writeFailed_ = true;
    }
    bool StoreBlock(const uint8_t* data, size_t n) override { return file_.Write(data, n); }
    void Progress(XmodemProgress kind) override {
        if (options_.OnProgress && receiver_)
            options_.OnProgress(kind, *receiver_);
    }
    const TXmodemReceiver* receiver_ = nullptr;
    bool writeFailed_ = false;

  private:
    int fd_;
    TReceiveFile& file_;
    const XmodemFdOptions& options_;
};
} // namespace

XmodemFdResult ReceiveXmodemFd(int fd, const std::string& path, const XmodemFdOptions& options) {
    XmodemFdResult result;
    TReceiveFile file;
    std::string error;
    if (!file.Open(path, &error)) {
        result.Code = kXmWriteError;
        result.Text = error;
        return result;
    }
    FdHost host(fd, file, options);
    TXmodemReceiver rx(host, options.Timing);
    // The host is built before the receiver that refers to it, so the pointer is set afterwards,
    // and Progress skips its callback until then.
    host.receiver_ = &rx;
    using Clock = std::chrono::steady_clock;
    // A TickMs of 0 or less becomes 1 ms.
    const auto tick = std::chrono::milliseconds(options.TickMs > 0 ? options.TickMs : 1);
    auto nextTick = Clock::now() + tick;
    rx.Start();
    uint8_t buf[4096];
    while (!rx.Finished()) {
        if (options.Cancel && options.Cancel->load()) {
            rx.Cancel();
            break;
        }
        if (host.writeFailed_) {
            rx.LineDropped();
            break;
        }
        auto now = Clock::now();
        // nextTick moves by whole ticks rather than from now. After a 120 ms stall with 55 ms
        // ticks, two Ticks run at once, so the timeouts keep to wall-clock time.
        while (now >= nextTick && !rx.Finished()) {
            rx.Tick();
            nextTick += tick;
        }
        if (rx.Finished())
            break;
        int waitMs =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - now).count());
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, waitMs < 0 ? 0 : waitMs);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            rx.LineDropped();
            break;
        }
        if (r == 0)
            continue;
        if (p.revents & POLLIN) {
            ssize_t n = ReadOnce(fd, buf, sizeof buf);
            if (n > 0) {
                rx.Feed(buf, static_cast<size_t>(n));
                continue;
            }
            // EAGAIN on a non-blocking descriptor means there is nothing to read yet; any other
            // read error ends the transfer like end of file.
            if (n < 0 && errno == EAGAIN)
                continue;
            rx.LineDropped(); // end of file: the other side closed
            break;
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            rx.LineDropped();
            break;
        }
    }
    result.Code = rx.Code();
    result.Bytes = rx.Bytes();
    result.Blocks = rx.Blocks();
    result.Retries = rx.Retries();
    result.Duplicates = rx.Duplicates();
    result.Text = XmodemText(result.Code);
    if (result.Code == kXmOk) {
        // A failed commit turns a complete transfer into kXmWriteError with the file's own
        // message.
        if (!file.Commit(&error)) {
            result.Code = kXmWriteError;
            result.Text = error;
        }
    } else {
        file.Discard();
    }
    return result;
}

} // namespace lumlog
