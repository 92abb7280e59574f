#include "base/RuntimeDirectory.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace lumlog {

namespace {

// A directory of this user that this user can create files in. After "su" the runtime directory
// in the environment often belongs to the other user (or no longer exists).
bool UsableOwnDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           ::access(path.c_str(), W_OK | X_OK) == 0;
}

} // namespace

std::string PrivateRuntimeDirectory() {
    std::string dir = "/tmp/lumlog-runtime-" + std::to_string(::geteuid());
    (void)::mkdir(dir.c_str(), 0700);
    // Only a real directory of this user that nobody else may write to: a folder or link that
    // someone else put under this name is not used.
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return "/tmp";
    if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        return "/tmp";
    return dir;
}

std::string RuntimeDirectory() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg == '/' && UsableOwnDirectory(xdg))
        return xdg;
    return PrivateRuntimeDirectory();
}

} // namespace lumlog
