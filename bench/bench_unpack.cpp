// Unpack throughput on a generated one-year file: 1-minute records, 7 shadowband channels and
// 4 all-the-time auxiliary channels (the engine's table sized with the default unpack factor).
#include "base/DateTime.h"
#include "engine/Synth.h"
#include "engine/Unpack.h"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <vector>

namespace {

// Both statics are initialized in order on the first call, so the first call generates both files
// whichever variant it asks for. A sample interval of 15 gives four samples per 60-second record;
// 60 gives one.
const lumlog::SynthFile& YearFile(bool averaging) {
    auto make = [](bool avg) {
        lumlog::SynthParams p;
        p.startDay = lumlog::DayNumber(1, 1, 2024);
        p.days = 366;
        p.recordInterval = 60;
        p.sampleInterval = avg ? 15 : 60;
        p.shadowbandChannels = 7;
        p.allTimeAux = 4;
        p.seed = 2024;
        p.keepTruth = false;
        return lumlog::GenerateSynthetic(p);
    };
    static const lumlog::SynthFile averaged = make(true);
    static const lumlog::SynthFile horizontal = make(false);
    return averaging ? averaged : horizontal;
}

void Unpack(benchmark::State& state, bool averaging) {
    const lumlog::SynthFile& file = YearFile(averaging);
    const int32_t length = static_cast<int32_t>(file.bytes.size());
    // The capacity is in bytes and the table holds half as many int16 cells. For example, a
    // 1,000,000-byte file gives 5,005,120 bytes, or 2,502,560 cells.
    const int32_t capacity = (length + 1024) * 5;
    std::vector<int16_t> table(static_cast<size_t>(capacity) / 2);
    lumlog::DataHeader header;
    for (auto _ : state) {
        const int32_t written =
            lumlog::UnpackBuffer(header, file.bytes.data(), length, table.data(), capacity, false);
        if (written <= 0)
            throw std::runtime_error("unpack failed");
        // These keep the writes into the table from being optimized away.
        benchmark::DoNotOptimize(table.data());
        benchmark::ClobberMemory();
    }
    // Throughput is counted over the input file's bytes and the records of the last header.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(length));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(header.RecordCount));
    state.counters["rows"] = header.RecordCount;
    state.counters["file_MB"] = length / 1e6;
}

void BM_UnpackYearAveraged(benchmark::State& state) { Unpack(state, true); }
void BM_UnpackYearNoAveraging(benchmark::State& state) { Unpack(state, false); }

} // namespace

BENCHMARK(BM_UnpackYearAveraged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackYearNoAveraging)->Unit(benchmark::kMillisecond);
