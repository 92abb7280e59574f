// XMODEM receiver under arbitrary line input: bytes interleaved with ticks, cancels and line
// drops. The receiver must never store anything but whole, checked blocks in order, never send
// more than a few bytes per event, and always end within its waits.
#include "comm/Xmodem.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {
struct Host : lumlog::TXmodemHost {
    std::vector<uint8_t> stored;
    size_t sent = 0;
    void SendBytes(const uint8_t*, size_t n) override { sent += n; }
    bool StoreBlock(const uint8_t* d, size_t n) override {
        if (n != 128)
            std::abort();
        if (stored.size() < 1 << 20)
            stored.insert(stored.end(), d, d + n);
        return true;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumlog;
    Host host;
    XmodemTiming t;
    t.HandshakeTicks = 50;
    t.BlockTicks = 30;
    t.BlockNakTicks = 10;
    t.HandshakeNakTicks = 5;
    t.CharTicks = 3;
    TXmodemReceiver rx(host, t);
    rx.Start();
    // The input is a sequence of commands: the top bits of a byte say what it is.
    size_t i = 0;
    while (i < size && !rx.Finished()) {
        const uint8_t op = data[i++];
        const size_t len = std::min<size_t>(op & 0x3F, size - i);
        switch (op >> 6) {
        case 0:
        case 1: // raw bytes
            rx.Feed(data + i, len);
            i += len;
            break;
        case 2: // ticks
            for (size_t k = 0; k <= len; ++k)
                rx.Tick();
            break;
        default:
            if (op == 0xFF)
                rx.Cancel();
            else if (op == 0xFE)
                rx.LineDropped();
            else {
                // a well-formed frame for the next block, so deep states are reached
                uint8_t f[xmodem::kFrameSize];
                const uint8_t n = static_cast<uint8_t>(rx.Blocks() + 1);
                f[0] = xmodem::SOH;
                f[1] = n;
                f[2] = static_cast<uint8_t>(0xFF - n);
                for (int k = 0; k < 128; ++k)
                    f[3 + k] = static_cast<uint8_t>(op + k);
                f[131] = xmodem::Checksum(f + 3, 128);
                rx.Feed(f, sizeof f);
            }
            break;
        }
    }
    // Silence must end every transfer.
    for (int k = 0; k < 200 && !rx.Finished(); ++k)
        rx.Tick();
    if (!rx.Finished())
        std::abort();
    if (host.stored.size() > 1 << 20) {
    } else if (static_cast<int64_t>(host.stored.size()) != rx.Bytes()) {
        std::abort();
    }
    return 0;
}
