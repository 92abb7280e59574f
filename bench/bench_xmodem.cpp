// The XMODEM-checksum receiver's own speed: frames of a 2 MB card image fed as they would arrive.
// It must stay far above any serial line (115200 baud carries 11 520 bytes per second).
#include "comm/Xmodem.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct NullHost : lumlog::TXmodemHost {
    size_t stored = 0, sent = 0;
    void SendBytes(const uint8_t*, size_t n) override { sent += n; }
    bool StoreBlock(const uint8_t*, size_t n) override {
        stored += n;
        return true;
    }
};

void BM_XmodemReceive2MB(benchmark::State& state) {
    using namespace lumlog;
    const int blocks = 2 * 1024 * 1024 / 128;
    std::vector<uint8_t> stream;
    stream.reserve(static_cast<size_t>(blocks) * xmodem::kFrameSize + 2);
    for (int b = 0; b < blocks; ++b) {
        uint8_t n = static_cast<uint8_t>((b + 1) & 0xFF);
        uint8_t frame[xmodem::kFrameSize];
        frame[0] = xmodem::SOH;
        frame[1] = n;
        frame[2] = static_cast<uint8_t>(0xFF - n);
        for (int i = 0; i < 128; ++i)
            frame[3 + i] = static_cast<uint8_t>(b * 31 + i);
        frame[131] = xmodem::Checksum(frame + 3, 128);
        stream.insert(stream.end(), frame, frame + sizeof frame);
    }
    stream.push_back(xmodem::EOT);
    stream.push_back(xmodem::EOT);
    for (auto _ : state) {
        NullHost host;
        TXmodemReceiver rx(host);
        rx.Start();
        // Chunks of 64 bytes, about what a serial driver hands over at a time.
        for (size_t i = 0; i < stream.size(); i += 64)
            rx.Feed(stream.data() + i, std::min<size_t>(64, stream.size() - i));
        if (rx.Code() != kXmOk)
            state.SkipWithError("transfer did not complete");
        benchmark::DoNotOptimize(host.stored);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(blocks) * 128);
}
BENCHMARK(BM_XmodemReceive2MB)->Unit(benchmark::kMillisecond);

} // namespace
