// Raw ASCII output of a generated one-year file (1-minute records, 7 shadowband channels,
// 4 all-the-time auxiliary channels) with the default options, through the block writer.
#include "engine/AsciiOutput.h"
#include "YearFile.h"
#include "engine/Unpack.h"
#include "solar/SolarPosition.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace {

// Holds one unpacked year: the header that UnpackBuffer fills and the int16 table it writes into.
// The benchmark reads this shared copy, so the generation and the unpack happen only once.
struct Unpacked {
    lumlog::DataHeader header;
    std::vector<int16_t> cells;
};

// The year is built on the first call and cached. The benchmark calls this before its loop, so
// this cost is never timed. The cell count (length + 1024) * 5 / 2 is passed to UnpackBuffer as a
// byte capacity (size * 2). For example, a 1,000,000-byte file gives 2,502,560 cells, which is
// 5,005,120 bytes. A result of zero or less throws.
const Unpacked& Year() {
    static const Unpacked u = [] {
        lumlog::SynthFile f = lumlog::GenerateSynthetic(lumlog::bench::YearParams());
        Unpacked r;
        const int32_t length = static_cast<int32_t>(f.bytes.size());
        r.cells.resize(static_cast<size_t>(length + 1024) * 5 / 2);
        if (lumlog::UnpackBuffer(r.header, f.bytes.data(), length, r.cells.data(),
                                 static_cast<int32_t>(r.cells.size() * 2), false) <= 0)
            throw std::runtime_error("unpack failed");
        return r;
    }();
    return u;
}

void BM_AsciiDumpYear(benchmark::State& state) {
    const Unpacked& u = Year();
    // Wraps the cached cells in place, without copying, as RecordCount rows of DataColumns
    // columns.
    lumlog::ObservationTable t{const_cast<int16_t*>(u.cells.data()), u.header.RecordCount,
                               u.header.DataColumns};
    const std::string out = (std::filesystem::temp_directory_path() / "lumlog-bench-ascii.txt").string();
    std::vector<char> text(4096);
    lumlog::EngineOptions o;
    for (auto _ : state) {
        // Every pass rewrites the same file from the same table with default options. A non-empty
        // error string aborts the run.
        std::string e = lumlog::WriteRawAscii(out, o, u.header, t, text.data(), 4096);
        if (!e.empty())
            throw std::runtime_error(e);
    }
    // Measured after the loop from the last pass's file, and counted once per iteration as the
    // output size of every pass.
    const auto bytes = static_cast<int64_t>(std::filesystem::file_size(out));
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetItemsProcessed(state.iterations() * u.header.RecordCount);
    state.counters["rows"] = u.header.RecordCount;
    state.counters["output_MB"] = static_cast<double>(bytes) / 1e6;
    // Removed only after its size has been read for the counters.
    std::filesystem::remove(out);
}

void BM_SolarPosition(benchmark::State& state) {
    double hour = 0, sum = 0;
    // The angles are 40 and -105 degrees, converted to radians.
    const double lat = 40 * M_PI / 180, lon = -105 * M_PI / 180;
    for (auto _ : state) {
        // The day number stays fixed at 45000 while the hour steps by 0.01 and wraps to 0 once it
        // passes 24. The elevations are summed so the calls can't be dropped.
        sum += lumlog::SolarPosition(45000, hour, lat, lon).elevation;
        hour += 0.01;
        if (hour > 24)
            hour = 0;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_AsciiDumpYear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolarPosition);
