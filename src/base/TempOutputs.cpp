#include "base/TempOutputs.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace lumlog {

namespace {

// The registry the signal handler reads: fixed slots of plain memory, claimed and released
// through an atomic state, so the handler neither allocates nor locks.
enum SlotState : int { kFree = 0, kFilling = 1, kLive = 2, kTaken = 3 /* by the handler */ };
struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};
constexpr int kSlots = 64;
Slot g_slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free);

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

void RemoveLiveTemporaries() {
    for (Slot& slot : g_slots) {
        int live = kLive;
        // Taken for good: the slot is never filled again while its name is read.
        if (slot.state.compare_exchange_strong(live, kTaken))
            ::unlink(slot.path);
    }
}

extern "C" void OnStopSignal(int signal) {
    const int savedErrno = errno;
    RemoveLiveTemporaries();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    // The signal is blocked while its handler runs: it ends the process, by its default action,
    // as soon as the handler returns.
    ::raise(signal);
    errno = savedErrno;
}

// File systems of this machine's own disks and memory, where a process ID in a name is one of this
// machine's processes (statfs f_type values).
bool LocalFileSystem(const std::string& folder) {
    struct statfs fs {};
    if (::statfs(folder.c_str(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:     // ext2, ext3, ext4
    case 0x58465342UL: // xfs
    case 0x9123683EUL: // btrfs
    case 0x01021994UL: // tmpfs
    case 0x858458F6UL: // ramfs
    case 0xF2F52010UL: // f2fs
    case 0x794C7630UL: // overlay
    case 0x2FC12FC1UL: // zfs
    case 0x3153464AUL: // jfs
    case 0x52654973UL: // reiserfs
    case 0xCA451A4EUL: // bcachefs
    case 0x3434UL:     // nilfs2
    case 0x4D44UL:     // vfat, msdos
    case 0x2011BAB0UL: // exfat
    case 0x5346544EUL: // ntfs
    case 0x7366746EUL: // ntfs3
    case 0x482BUL:     // hfsplus
        return true;
    default: return false;
    }
}

// A temporary file not written to for this long is taken as abandoned.
constexpr time_t kStaleSeconds = 600;

bool AllDigits(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

int RegisterTemporary(const std::string& path) {
    std::error_code ec;
    const std::string absolute = std::filesystem::absolute(path, ec).string();
    if (ec || absolute.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        int free = kFree;
        if (!g_slots[i].state.compare_exchange_strong(free, kFilling))
            continue;
        std::memcpy(g_slots[i].path, absolute.c_str(), absolute.size() + 1);
        g_slots[i].state.store(kLive);
        return i;
    }
    return -1;
}

void ForgetTemporary(int slot) {
    if (slot < 0 || slot >= kSlots)
        return;
    int live = kLive;
    g_slots[slot].state.compare_exchange_strong(live, kFree); // a slot the handler took stays taken
}

void RemoveTemporariesOnSignals() {
    for (int signal : kSignals) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue; // ignored by whoever started us (nohup, a shell's trap): left so
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        // Every one of these signals waits while the handler removes the files: a second signal
        // must not end the process half way through.
        for (int other : kSignals)
            sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

pid_t TemporaryWriter(std::string_view name) {
    // "." + output name + "." + pid + "-" + counter + ".tmp"
    constexpr std::string_view kTail = ".tmp";
    if (name.size() <= kTail.size() + 1 || name.front() != '.' ||
        name.substr(name.size() - kTail.size()) != kTail)
        return -1;
    std::string_view stem = name.substr(1, name.size() - 1 - kTail.size());
    const size_t dot = stem.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return -1; // no output name before the process ID
    const std::string_view ids = stem.substr(dot + 1);
    const size_t dash = ids.find('-');
    if (dash == std::string_view::npos || !AllDigits(ids.substr(0, dash)) || !AllDigits(ids.substr(dash + 1)))
        return -1;
    const std::string_view pid = ids.substr(0, dash);
    if (pid.size() > 9 || pid.front() == '0')
        return -1;
    return static_cast<pid_t>(std::stol(std::string(pid)));
}

int RemoveStaleTemporaries(const std::string& folder) {
    const std::string dir = folder.empty() ? std::string(".") : folder;
    if (!LocalFileSystem(dir))
        return 0;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return 0;
    const int dirFd = ::dirfd(d);
    int removed = 0;
    while (const dirent* e = ::readdir(d)) {
        const pid_t pid = TemporaryWriter(e->d_name);
        if (pid <= 0)
            continue;
        // Only when no process of that ID exists (one of another user's still counts as alive).
        if (::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st {};
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        // A writer adds to its file every few seconds; one written to lately may belong to a process
        // of another machine that shares the folder (its ID means nothing here).
        if (st.st_mtime > ::time(nullptr) - kStaleSeconds)
            continue;
        if (::unlinkat(dirFd, e->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(d);
    return removed;
}

void RemoveStaleTemporariesOnce(const std::string& folder) {
    static std::mutex mutex;
    static std::set<std::string> swept;
    std::error_code ec;
    std::filesystem::path path =
        std::filesystem::absolute(folder.empty() ? "." : folder, ec).lexically_normal();
    if (!path.has_filename())
        path = path.parent_path(); // "a/b/" is "a/b"
    const std::string key = ec ? folder : path.string();
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!swept.insert(key).second)
            return;
    }
    RemoveStaleTemporaries(folder);
}

} // namespace lumlog
