/*
 * Turns a decoded status into the acquisition profile and estimates from it the data stored per
 * day.
 */
#include "comm/StatusProfile.h"

#include "model/AcquisitionProfile.h"

#include <algorithm>

namespace lumlog {

ProfileConfig ProfileFromStatus(const LUMLOGStatus& st) {
    ProfileConfig p;
    p.ShadowbandChannels = std::clamp(st.ShadowbandChannels, 0, 7);
    for (int i = 0; i < kCounterCount; ++i)
        p.Counter[i] = st.CounterModes[static_cast<size_t>(i)];
    p.SampleEvery = st.SampleEvery;
    // Whole samples per record by integer division: averaging 60 over sampling 15 gives 4, and 50
    // over 15 gives 3.
    p.AverageEvery = st.SampleEvery > 0 ? st.AveragingInterval / st.SampleEvery : 0;
    // A channel set in both masks counts as all-time.
    for (int ch = 0; ch < kChannelCount; ++ch)
        p.Logging[ch] = MaskHasChannel(st.AllTimeMask, ch)   ? kAllTime
                        : MaskHasChannel(st.DaytimeMask, ch) ? kDaytimeOnly
                                                             : kNotLogged;
    return p;
}

double StatusBytesPerDay(const LUMLOGStatus& st, int daylightHours) {
    ProfileConfig p = ProfileFromStatus(st);
    if (p.SampleEvery <= 0 || p.AverageEvery <= 0)
        return 0;
    return EstimateDailyBytes(p, std::clamp(daylightHours, 0, 24)).BytesPerDay;
}

} // namespace lumlog
