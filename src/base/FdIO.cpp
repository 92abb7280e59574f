/*
 * Thin wrappers over read and write that repeat a call cut short by a signal. WriteAll and ReadAll
 * loop over WriteOnce and ReadOnce to move a whole buffer or a whole file.
 */
#include "base/FdIO.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace lumlog {

ssize_t ReadOnce(int fd, void* buffer, size_t size) {
    ssize_t n;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

ssize_t WriteOnce(int fd, const void* data, size_t size) {
    ssize_t n;
    do {
        n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

int WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = WriteOnce(fd, p, size);
        if (n < 0) {
            // A non-blocking descriptor with no room gives EAGAIN. The loop waits up to 100 ms for
            // room and then tries again, whatever poll reported.
            if (errno != EAGAIN)
                return errno;
            pollfd wait{fd, POLLOUT, 0};
            ::poll(&wait, 1, 100);
            continue;
        }
        // A short write sends only part of the buffer, so the rest is retried from where it
        // stopped.
        p += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

int ReadAll(int fd, std::string& text) {
    char buf[65536];
    for (;;) {
        ssize_t n = ReadOnce(fd, buf, sizeof buf);
        if (n < 0)
            return errno;
        // A read of 0 bytes is end of file.
        if (n == 0)
            return 0;
        text.append(buf, static_cast<size_t>(n));
    }
}

} // namespace lumlog
