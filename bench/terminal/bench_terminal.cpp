// The session terminal under a burst: 1 MB of logger output (real-time data lines and status
// replies) fed in 4 KB chunks as the line delivers them, with the event loop running between
// chunks so that the coalesced repaints happen as they would on screen.
#include "app/kit/TerminalView.h"

#include "OffscreenApp.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>

using lumlog::app::TerminalView;

namespace {

QApplication& App() { return OffscreenApp("lumlog_bench_terminal"); }

QByteArray Burst(qsizetype size) {
    QByteArray out;
    out.reserve(size + 256);
    int n = 0;
    while (out.size() < size) {
        if (n % 40 == 39)
            out +=
                "S 0\r\nID $0A12 SHD-0042 V2.31\r\nShadowband [7] 40.125 -105.250\r\n"
                "Flags $A0 All $00000300 Day $00000400 Counters $000000\r\n15 60 4096 78\r\nErrors=00\r\n>";
        else
            out += QByteArray::number(46367.0 + n / 1440.0, 'f', 5) +
                   " 0.83412  1234  -56  789  1011  1213  1415  "
                   "1617  1819  2021  2223  2425  2627\r\n";
        ++n;
    }
    out.truncate(size);
    return out;
}

void BM_TerminalBurst1MB(benchmark::State& state) {
    App();
    const QByteArray data = Burst(1 << 20);
    const qsizetype chunk = 4096;
    double worstChunkMs = 0;
    int paints = 0;
    for (auto _ : state) {
        TerminalView view;
        view.resize(view.SizeFor(TerminalView::kColumns, TerminalView::kRows)); // every cell painted
        view.show();
        QApplication::processEvents();
        int before = view.PaintCount();
        for (qsizetype at = 0; at < data.size(); at += chunk) {
            QElapsedTimer t;
            t.start();
            view.Feed(data.mid(at, chunk));
            QApplication::processEvents();
            worstChunkMs = std::max(worstChunkMs, t.nsecsElapsed() / 1e6);
        }
        view.FlushRepaint();
        QApplication::processEvents();
        paints += view.PaintCount() - before;
    }
    state.SetBytesProcessed(state.iterations() * data.size());
    state.counters["paints"] = benchmark::Counter(paints, benchmark::Counter::kAvgIterations);
    state.counters["worst_chunk_ms"] = worstChunkMs;
}
BENCHMARK(BM_TerminalBurst1MB)->Unit(benchmark::kMillisecond);

// Every chunk painted at once: what the terminal would cost without the coalesced repaint.
void BM_TerminalBurst1MBPaintEveryChunk(benchmark::State& state) {
    App();
    const QByteArray data = Burst(1 << 20);
    const qsizetype chunk = 4096;
    for (auto _ : state) {
        TerminalView view;
        view.resize(view.SizeFor(TerminalView::kColumns, TerminalView::kRows));
        view.show();
        QApplication::processEvents();
        for (qsizetype at = 0; at < data.size(); at += chunk) {
            view.Feed(data.mid(at, chunk));
            view.FlushRepaint();
            view.viewport()->repaint();
        }
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_TerminalBurst1MBPaintEveryChunk)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
