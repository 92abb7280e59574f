// Receiving a file with XMODEM-checksum over a plain file descriptor (a serial device or a
// pseudo-terminal opened by the caller), without an event loop: the tools and the tests use it.
#pragma once
#include "comm/Xmodem.h"

#include <atomic>
#include <functional>
#include <string>

namespace lumlog {

struct XmodemFdOptions {
    XmodemTiming Timing;
    int TickMs = 55;
    // Called at each progress event with the receiver (bytes, blocks, status code).
    std::function<void(XmodemProgress, const TXmodemReceiver&)> OnProgress;
    // Set from elsewhere to cancel.
    const std::atomic<bool>* Cancel = nullptr;
};

struct XmodemFdResult {
    int Code = kXmOk; // 0 or the XmodemCode that ended the transfer
    std::string Text; // XmodemText(Code), or the file error
    int64_t Bytes = 0, Blocks = 0;
    int Retries = 0, Duplicates = 0;
};

// Receives into path (committed only when complete, see TReceiveFile).
XmodemFdResult ReceiveXmodemFd(int fd, const std::string& path, const XmodemFdOptions& options = {});

} // namespace lumlog
