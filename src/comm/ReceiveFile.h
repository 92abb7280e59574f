// The file a download is received into. The data go into an unnamed temporary file in the
// target's folder (or, where the file system has no unnamed files, a hidden ".partial" file)
// and get the target's name only by Commit, after everything arrived and reached the disk.
// A failed, cancelled or killed download therefore never leaves a file under the data name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace lumlog {

class TReceiveFile {
  public:
    TReceiveFile() = default;
    ~TReceiveFile(); // discards what is not committed
    TReceiveFile(const TReceiveFile&) = delete;
    TReceiveFile& operator=(const TReceiveFile&) = delete;

    // Prepares receiving into target; false with error set when the folder is not writable.
    bool Open(const std::string& target, std::string* error);
    bool Write(const uint8_t* data, size_t n);
    // Flushes the data to disk and gives them the target name (replacing an older file).
    bool Commit(std::string* error);
    // Another name in the same folder for Commit to give (a transfer that ended early).
    void SetTarget(const std::string& target) { target_ = target; }
    // Drops the received data; nothing is left behind.
    void Discard();
    bool IsOpen() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
    std::string target_;
    std::string tempPath_; // empty while the temporary file has no name
};

} // namespace lumlog
