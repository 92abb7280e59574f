#include "base/FileLock.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace lumlog {

namespace {
std::mutex g_hooksMutex;
std::function<void(int)> g_wait;
std::function<void(bool)> g_busy;

void Wait(int ms) {
    std::function<void(int)> w;
    {
        std::lock_guard<std::mutex> lock(g_hooksMutex);
        w = g_wait;
    }
    if (w)
        w(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void Busy(bool on) {
    std::function<void(bool)> b;
    {
        std::lock_guard<std::mutex> lock(g_hooksMutex);
        b = g_busy;
    }
    if (b)
        b(on);
}
} // namespace

void KFileLock::SetWaitFunction(std::function<void(int)> wait) {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    g_wait = std::move(wait);
}

void KFileLock::SetBusyIndicator(std::function<void(bool)> indicator) {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    g_busy = std::move(indicator);
}

bool KFileLock::TryAcquire(const std::string& path) {
    Release();
    unavailable_ = false;
    openError_ = 0;
    // A new lock file is made writable for everybody: every user sharing the directory must be able
    // to open it for writing to take the lock.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0)
        (void)::fchmod(fd, 0666);
    else if (errno == EEXIST)
        fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        // A lock file that cannot be created (missing or read-only directory) cannot be obtained
        // by waiting either.
        openError_ = errno;
        unavailable_ = true;
        return false;
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        int err = errno;
        ::close(fd);
        if (err == EAGAIN || err == EACCES || err == EINTR)
            return false;
        throw std::system_error(err, std::generic_category(), "lock " + path);
    }
    // Holder re-creates the file empty.
    if (::ftruncate(fd, 0) != 0) {
        // An unwritable but lockable file still serves as a lock.
    }
    fd_ = fd;
    return true;
}

bool KFileLock::Acquire(const std::string& path) {
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        Busy(true);
        bool ok = TryAcquire(path);
        if (ok) {
            Busy(false);
            return true;
        }
        if (unavailable_) {
            Busy(false);
            return false;
        }
        Wait(kWaitMs); // the holder gets 7 x 5 s to let go
        Busy(false);
    }
    return false;
}

void KFileLock::Release() {
    if (fd_ >= 0) {
        ::close(fd_); // closing the description drops its lock
        fd_ = -1;
    }
}

} // namespace lumlog
