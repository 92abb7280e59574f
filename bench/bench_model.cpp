// The network model's INI round trips: what one Edit, Update or Requery costs, lock included.
#include "base/FileLock.h"
#include "model/Network.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <unistd.h>

using namespace lumlog;
namespace fs = std::filesystem;

namespace {
// Builds a fresh network in a temporary directory named after the process id, so parallel runs
// keep apart. Any leftover directory is removed first.
struct BenchNetwork {
    std::string dir;
    std::unique_ptr<KNetwork> net;
    KLUMLOG* logger = nullptr;
    KLUMLOGProfile* profile = nullptr;
    explicit BenchNetwork(int sites) {
        dir = (fs::temp_directory_path() / ("lumlog-bench-net-" + std::to_string(::getpid()))).string() + "/";
        fs::remove_all(dir);
        net = std::make_unique<KNetwork>();
        net->New(dir);
        net->Open(dir + "lumlog.net");
        // All sites are added, but the logger and its Default profile go only under site 0.
        for (int i = 0; i < sites; ++i)
            net->Sites->Add("site" + std::to_string(i));
        logger = net->Sites->Items(0)->LUMLOGs->Add("logger");
        logger->Update();
        profile = logger->Profiles->Add("Default");
        profile->Update();
    }
    // The network is released before its directory is deleted.
    ~BenchNetwork() {
        net.reset();
        fs::remove_all(dir);
    }
};
} // namespace

// Times Edit alone, repeated on the same profile.
static void BM_ProfileEdit(benchmark::State& state) {
    BenchNetwork b(1);
    for (auto _ : state)
        b.profile->Edit();
}
BENCHMARK(BM_ProfileEdit)->Unit(benchmark::kMicrosecond);

// Writes the file (temporary file, fsync, rename) and rewrites the web-publish lists.
static void BM_ProfileUpdate(benchmark::State& state) {
    BenchNetwork b(1);
    int i = 0;
    for (auto _ : state) {
        // SampleEvery cycles through 1 to 100, so consecutive Updates store a different value. For
        // example, i = 99 gives 100 and i = 100 gives 1.
        b.profile->Config.SampleEvery = 1 + (i++ % 100);
        b.profile->Update();
    }
}
BENCHMARK(BM_ProfileUpdate)->Unit(benchmark::kMicrosecond);

// Requeries state.range(0) sites, registered as 100; items are counted per site.
static void BM_SitesRequery(benchmark::State& state) {
    BenchNetwork b(static_cast<int>(state.range(0)));
    for (auto _ : state)
        b.net->Sites->Requery();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SitesRequery)->Arg(100)->Unit(benchmark::kMicrosecond);
