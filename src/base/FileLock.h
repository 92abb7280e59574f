// Advisory lock files shared by every program that uses a network directory.
//
// Holding the lock means holding an open-file-description write lock on the (empty) lock file.
// It excludes other processes, on this computer and over NFS, and other handles in this process.
// The file is never deleted; the next holder truncates it.
#pragma once
#include <functional>
#include <string>

namespace lumlog {

class KFileLock {
  public:
    KFileLock() = default;
    KFileLock(const KFileLock&) = delete;
    KFileLock& operator=(const KFileLock&) = delete;
    ~KFileLock() { Release(); }

    // Tries 7 times, 5 s apart. True when the lock is held.
    // Throws std::system_error for failures other than "held by someone else".
    bool Acquire(const std::string& path);
    // One attempt, no waiting.
    bool TryAcquire(const std::string& path);
    void Release();
    bool Held() const { return fd_ >= 0; }
    // After a failed attempt: the error (errno) that kept the lock file from being opened or
    // created, or 0 when the lock is merely held by someone else.
    int OpenError() const { return openError_; }

    static constexpr int kAttempts = 7;
    static constexpr int kWaitMs = 5000;

    // The wait between attempts (default: sleep). Tests make it instant.
    static void SetWaitFunction(std::function<void(int ms)> wait);
    // Called with true before an attempt and false after (the busy mouse cursor in the desktop).
    static void SetBusyIndicator(std::function<void(bool busy)> indicator);

  private:
    int fd_ = -1;
    bool unavailable_ = false;
    int openError_ = 0;
};

} // namespace lumlog
