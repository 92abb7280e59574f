// The session window's raw real-time chart at its limits: 39 channels (CZA, 6 counters and 32
// channels logged all the time), each series full with 2880 points. One iteration is what a new
// packet costs: its text parsed and stored into the buffer and every series, the chart told, and
// one frame of the chart drawn (reduction to the pixel columns and painting) at 1000 x 600.
#include "app/kit/ChartView.h"
#include "app/ui/session/RealTimePages.h"
#include "comm/RealTime.h"

#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Packet(int64_t i, int points) {
    char head[64];
    std::snprintf(head, sizeof head, "%.5f %.4f", 46000.25 + static_cast<double>(i) * 15.0 / 86400,
                  0.5 + 0.4 * ((i % 200) / 200.0));
    std::string text = head;
    for (int j = 0; j < points; ++j)
        text += (j > 0 && j % 8 == 0 ? "\r\n" : " ") + std::to_string(100 * j + (i * 7 + j * 13) % 97);
    return text + "\r\n";
}

// drawn: true draws one frame per packet; false measures the packet alone (parsing, storing,
// the series, the chart following).
void PacketRun(benchmark::State& state, bool drawn) {
    lumlog::RealTimeLayoutSource layout;
    layout.CounterModes = {1, 1, 1, 1, 1, 1};
    layout.AllTimeMask = {0xFF, 0xFF, 0xFF, 0xFF};
    lumlog::TRealTimeData data;
    if (!data.Start(layout)) {
        state.SkipWithError("buffer not allocated");
        return;
    }
    lumlog::app::RealTimeChartPage page;
    page.resize(1000, 600);
    page.Start(&data, QStringLiteral("Roof (Board ID: $0A12 Head ID: SHD-0042)"));
    for (int i = 0; i < page.Channels()->count(); ++i)
        page.Channels()->item(i)->setCheckState(Qt::Checked);
    const int points = data.Layout().Points;
    int64_t n = 0;
    for (; n < 2881; ++n)
        data.Feed(Packet(n, points));
    page.Stored();
    lumlog::app::ChartView* view = page.View();
    QImage frame(1000, 600, QImage::Format_RGB32);
    for (auto _ : state) {
        data.Feed(Packet(n++, points));
        page.Stored();
        if (!drawn)
            continue;
        QPainter p(&frame);
        view->Render(p, frame.size());
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["series"] = static_cast<double>(view->Series().size());
    state.counters["points"] = static_cast<double>(data.Series(1, 0)->Size());
}
void BM_RealTimePacketArrivesAndIsDrawn(benchmark::State& state) { PacketRun(state, true); }
void BM_RealTimePacketWithoutFrame(benchmark::State& state) { PacketRun(state, false); }
BENCHMARK(BM_RealTimePacketArrivesAndIsDrawn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealTimePacketWithoutFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
