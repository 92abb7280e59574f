// Raw real-time packets under arbitrary line input. The first bytes choose the packet layout
// (counter modes, channel masks, shadowband channels) and a small circular buffer, the rest is
// received text fed in chunks of varying size, with channels checked and unchecked in between.
// Every stored record must read back with the layout's number of points, the buffer must never
// hold more than its capacity, and every chart series stays within its bound. The chart's work
// for the series is done as the real-time chart does it (the points of a plot 600 pixels wide
// over the series' span, the value and time axes with their ticks and labels): whatever the
// values, it stays within the bounds of a plot that wide.
#include "app/kit/ChartAxes.h"
#include "app/kit/ChartDecimate.h"
#include "base/DateTime.h"
#include "comm/RealTime.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>
#include <algorithm>

namespace {

volatile size_t g_sink; // keeps the labels from being optimised away

// The chart's work for one series, as the real-time chart page and the chart view do it.
void DrawSeries(const lumlog::TPointSeries& s) {
    using namespace lumlog::app;
    if (s.Size() == 0)
        return;
    constexpr int kPixels = 600;
    const double first = s.At(0).Time, last = s.At(s.Size() - 1).Time;
    const double x0 = std::min(first, last), x1 = std::max(last, x0 + 2.0 / 1440);
    std::vector<ChartPoint> points;
    DecimateMinMax(
        0, static_cast<int64_t>(s.Size()), [&](int64_t i) { return s.At(static_cast<size_t>(i)).Time; },
        [&](int64_t i) { return s.At(static_cast<size_t>(i)).Value; }, x0, x1, kPixels, points);
    if (points.size() > static_cast<size_t>(4 * kPixels + 2) && points.size() > s.Size() + 2)
        std::abort();
    double lo = 0, hi = 1;
    if (!points.empty()) {
        lo = hi = points.front().y;
        for (const ChartPoint& p : points) {
            lo = std::min(lo, p.y);
            hi = std::max(hi, p.y);
        }
    }
    double step = 0;
    NiceAxis(lo, hi, step, 20);
    if (AxisTicks(lo, hi, step).size() > static_cast<size_t>(kMaxAxisTicks))
        std::abort();
    const std::vector<double> ticks = AxisTicks(x0, x1, TimeStep(x1 - x0, kPixels / 110));
    if (ticks.size() > static_cast<size_t>(kMaxAxisTicks))
        std::abort();
    for (double t : ticks)
        g_sink = g_sink + lumlog::CalendarText(t).size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumlog;
    if (size < 12)
        return 0;
    RealTimeLayoutSource src;
    for (int i = 0; i < 6; ++i)
        src.CounterModes[i] = (data[0] >> i) & 1;
    for (int i = 0; i < 4; ++i) {
        src.AllTimeMask[i] = data[1 + i];
        src.DaytimeMask[i] = data[5 + i];
    }
    src.ShadowbandChannels = static_cast<int8_t>(data[9]) % 12; // negative counts too
    const size_t records = 2 + data[10] % 16;
    const uint8_t chunking = data[11];
    data += 12;
    size -= 12;

    size_t lines = 0;
    TRealTimeData rt([&lines](const std::string&) { ++lines; });
    if (!rt.Start(src, records))
        std::abort(); // a small buffer is always available
    const int entries = static_cast<int>(rt.Layout().Channels.size());
    if (entries < 1 || entries > kChannelEntries)
        std::abort();
    rt.CheckChannel(0, true);
    size_t i = 0, step = 0;
    while (i < size) {
        const size_t n = std::min<size_t>(size - i, 1 + (chunking + 7 * step) % 40);
        rt.Feed(std::string_view(reinterpret_cast<const char*>(data + i), n));
        i += n;
        ++step;
        if (step % 5 == 0)
            rt.CheckChannel(static_cast<int>(step / 5) % (entries + 1) - 1, step % 2 == 0);
        if (step % 11 == 0)
            rt.ZenithAngleMode = !rt.ZenithAngleMode;
    }
    const auto all = rt.Records();
    if (all.size() > records - 1 || static_cast<int64_t>(all.size()) > rt.Stored())
        std::abort();
    for (const RealTimeRecord& r : all) {
        if (r.Points.size() != static_cast<size_t>(rt.Layout().Points))
            std::abort();
        (void)RealTimeLabel(r.Time);
        (void)RealTimeDateText(r.Time);
    }
    for (int e = 0; e < entries; ++e)
        for (int w = 0; w < 3; ++w)
            if (const TPointSeries* s = rt.Series(e, w); s) {
                if (s->Size() > static_cast<size_t>(kRealTimeRecords))
                    std::abort();
                DrawSeries(*s);
            }
    rt.Stop();
    return 0;
}
