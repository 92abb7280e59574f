// Angle correction and the automated Langley analysis of a generated one-year file (1-minute
// records, 7 shadowband channels, 4 all-the-time auxiliary channels), and the engine's whole
// Solar Info step.
#include "base/DateTime.h"
#include "engine/Solvane.h"
#include "engine/Synth.h"
#include "engine/Unpack.h"
#include "solar/AngleCorrection.h"
#include "solar/Langley.h"
#include "solar/SolarInfoParse.h"
#include "solar/SolarInfoWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace {

// Owns the parsed Solar Info through a unique_ptr, plus the paths of the data file and Solar Info
// file written to disk.
struct Year {
    lumlog::DataHeader header;
    std::vector<int16_t> cells;
    std::unique_ptr<lumlog::SolarInfo> info;
    std::string xmd, sol;
};

const Year& TheYear() {
    // Unlike YearParams, these parameters add a cloud fraction of 0.3 and set archived, so the sky
    // is not clear.
    static const Year y = [] {
        lumlog::SynthParams p;
        p.startDay = lumlog::DayNumber(1, 1, 2024);
        p.days = 366;
        p.recordInterval = 60;
        p.sampleInterval = 15;
        p.shadowbandChannels = 7;
        p.allTimeAux = 4;
        p.cloudFraction = 0.3;
        p.seed = 2024;
        p.archived = true;
        p.keepTruth = false;
        lumlog::SynthFile f = lumlog::GenerateSynthetic(p);
        Year r;
        const int32_t length = static_cast<int32_t>(f.bytes.size());
        r.cells.resize(static_cast<size_t>(length + 1024) * 5 / 2);
        if (lumlog::UnpackBuffer(r.header, f.bytes.data(), length, r.cells.data(),
                                 static_cast<int32_t>(r.cells.size() * 2), false) <= 0)
            throw std::runtime_error("unpack failed");
        // Solar Info text is built from the header and parsed. A null result throws with the
        // parser's message.
        const std::string text = lumlog::SolarInfoForHeader(r.header);
        std::string m;
        r.info = lumlog::ParseSolarInfo(reinterpret_cast<const uint8_t*>(text.data()),
                                        static_cast<int32_t>(text.size()), m);
        if (!r.info)
            throw std::runtime_error("Solar Info: " + m);
        const auto dir = std::filesystem::temp_directory_path();
        r.xmd = (dir / "lumlog-bench-solar.xmd").string();
        r.sol = (dir / "lumlog-bench-solar.sol").string();
        // Both files are written so that BM_RunSolarInfoYear can read them through the engine, as
        // it would read real files.
        std::ofstream(r.xmd, std::ios::binary).write(reinterpret_cast<const char*>(f.bytes.data()), length);
        std::ofstream(r.sol, std::ios::binary) << text;
        return r;
    }();
    return y;
}

void BM_ApplySolarInfoYear(benchmark::State& state) {
    const Year& y = TheYear();
    std::vector<int16_t> cells;
    for (auto _ : state) {
        // ApplySolarInfo changes the table and header in place. A fresh copy is restored before
        // every pass, untimed, so no pass corrects values that are already corrected.
        state.PauseTiming();
        // Only the RecordCount × DataColumns cells in use are copied, not the whole oversized
        // unpack buffer.
        cells.assign(y.cells.begin(),
                     y.cells.begin() + static_cast<ptrdiff_t>(y.header.RecordCount) * y.header.DataColumns);
        lumlog::DataHeader h = y.header;
        state.ResumeTiming();
        lumlog::ObservationTable t{cells.data(), h.RecordCount, h.DataColumns};
        int status = lumlog::ApplySolarInfo(t, h, *y.info);
        benchmark::DoNotOptimize(status);
    }
    state.SetItemsProcessed(state.iterations() * y.header.RecordCount);
    state.counters["rows"] = y.header.RecordCount;
}
BENCHMARK(BM_ApplySolarInfoYear)->Unit(benchmark::kMillisecond);

// The engine's whole step: read and parse the file, check it, correct the table.
void BM_RunSolarInfoYear(benchmark::State& state) {
    const Year& y = TheYear();
    for (auto _ : state) {
        state.PauseTiming();
        // A new engine unpacks the data file in every pass, outside the timing, so only the Solar
        // Info step is measured.
        lumlog::TSolvane engine;
        if (engine.Unpack(nullptr, y.xmd, 5) != 0)
            throw std::runtime_error(engine.LastError());
        state.ResumeTiming();
        bool langley = false;
        // The langley flag is passed by reference for the engine to set.
        if (engine.RunSolarInfo(nullptr, y.sol, langley) != 0)
            throw std::runtime_error(engine.LastError());
    }
    state.SetItemsProcessed(state.iterations() * y.header.RecordCount);
}
BENCHMARK(BM_RunSolarInfoYear)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime(); // the work runs on the engine's worker thread

void LangleyYear(benchmark::State& state, bool withKey) {
    const Year& y = TheYear();
    // A private copy is corrected once before the loop; each pass then runs the analysis on the
    // same corrected table.
    std::vector<int16_t> cells(y.cells.begin(),
                               y.cells.begin() +
                                   static_cast<ptrdiff_t>(y.header.RecordCount) * y.header.DataColumns);
    lumlog::DataHeader h = y.header;
    lumlog::ObservationTable t{cells.data(), h.RecordCount, h.DataColumns};
    lumlog::ApplySolarInfo(t, h, *y.info);
    lumlog::SolarInfo info = *y.info;
    // A key channel of -1 gives the variant without a key channel.
    if (!withKey)
        info.KeyChannel = -1;
    // The work area is allocated once and reused by every pass.
    lumlog::LangleyWork work;
    work.Allocate();
    lumlog::SolarInfo store;
    std::string report;
    size_t lines = 0;
    for (auto _ : state) {
        // Each pass starts with current pointing at info, and store and report are passed
        // alongside.
        const lumlog::SolarInfo* current = &info;
        std::string m = lumlog::AutoLangley(t, h, current, store, {}, {}, work, 65536, report);
        if (!m.empty())
            throw std::runtime_error(m);
        // Counts '\r' characters in the last pass's report.
        lines = static_cast<size_t>(std::count(report.begin(), report.end(), '\r'));
    }
    state.counters["report_lines"] = static_cast<double>(lines);
    state.SetItemsProcessed(state.iterations() * h.RecordCount);
}
void BM_AutoLangleyYearKey(benchmark::State& state) { LangleyYear(state, true); }
void BM_AutoLangleyYearNoKey(benchmark::State& state) { LangleyYear(state, false); }
BENCHMARK(BM_AutoLangleyYearKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoLangleyYearNoKey)->Unit(benchmark::kMillisecond);

} // namespace
