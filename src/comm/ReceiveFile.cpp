/*
 * Receives a download into a file that has no target name until Commit. Open creates an unnamed
 * O_TMPFILE file in the target's folder, or a hidden mkostemp file where that fails. Write appends
 * to it, and Commit fsyncs it, names an unnamed file through /proc/self/fd and renames it over the
 * target. fd_ and tempPath_ are the shared state: Discard, called by Open, by each failure and by
 * the destructor, closes the one and unlinks the other.
 */
#include "comm/ReceiveFile.h"

#include "base/FdIO.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <unistd.h>

namespace lumlog {

namespace {
std::string ErrnoText(const std::string& what, int err) { return what + ": " + std::strerror(err); }
} // namespace

TReceiveFile::~TReceiveFile() { Discard(); }

bool TReceiveFile::Open(const std::string& target, std::string* error) {
    // Discarding first means a second Open drops the uncommitted data of the first.
    Discard();
    target_ = target;
    std::filesystem::path p(target);
    std::string dir = p.has_parent_path() ? p.parent_path().string() : std::string(".");
#ifdef O_TMPFILE
    // The temporary file lies in the target's folder, so the final rename stays within one file
    // system.
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
#endif
    if (fd_ < 0) {
        // No unnamed files here (some network file systems): a hidden name that no data-file
        // pattern matches.
        std::string templ =
            (std::filesystem::path(dir) / ("." + p.filename().string() + ".partial.XXXXXX")).string();
        fd_ = ::mkostemp(templ.data(), O_CLOEXEC);
        if (fd_ < 0) {
            if (error)
                *error = ErrnoText("Cannot create a file in " + dir, errno);
            return false;
        }
        ::fchmod(fd_, 0644);
        tempPath_ = templ;
    }
    return true;
}

bool TReceiveFile::Write(const uint8_t* data, size_t n) {
    if (fd_ < 0)
        return false;
    if (WriteAll(fd_, data, n) != 0)
        return false;
    return true;
}

bool TReceiveFile::Commit(std::string* error) {
    if (fd_ < 0) {
        if (error)
            *error = "No file is being received";
        return false;
    }
    // The data reach the disk before any name is given, so the target never names a partly written
    // file.
    if (::fsync(fd_) != 0) {
        if (error)
            *error = ErrnoText("Cannot write " + target_, errno);
        Discard();
        return false;
    }
    if (tempPath_.empty()) {
        // Give the unnamed file a unique temporary name, then move it over the target atomically.
        std::filesystem::path p(target_);
        std::string dir = p.has_parent_path() ? p.parent_path().string() : std::string(".");
        std::string procPath = "/proc/self/fd/" + std::to_string(fd_);
        // The name is made from the pid and the attempt number. A taken name (EEXIST) tries the
        // next one, and any other error gives up; after 100 taken names tempPath_ stays empty and
        // the check below fails.
        for (int attempt = 0; attempt < 100; ++attempt) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, ".partial.%d.%d", static_cast<int>(::getpid()), attempt);
            std::string name = (std::filesystem::path(dir) / ("." + p.filename().string() + suffix)).string();
            if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                tempPath_ = name;
                break;
            }
            if (errno != EEXIST) {
                if (error)
                    *error = ErrnoText("Cannot name " + target_, errno);
                Discard();
                return false;
            }
        }
    }
    if (tempPath_.empty() || ::rename(tempPath_.c_str(), target_.c_str()) != 0) {
        if (error)
            *error = ErrnoText("Cannot name " + target_, errno);
        Discard();
        return false;
    }
    // Cleared before closing, so a later Discard does not unlink the file that now has the target
    // name.
    tempPath_.clear();
    ::close(fd_);
    fd_ = -1;
    return true;
}

void TReceiveFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

} // namespace lumlog
