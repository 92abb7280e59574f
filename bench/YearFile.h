// The benchmarks' one-year data file: 2024 in 1-minute records of 15-second samples, 7 shadowband
// and 4 all-the-time auxiliary channels, clear sky (527,040 rows).
#pragma once
#include "base/DateTime.h"
#include "engine/Synth.h"

namespace lumlog::bench {

inline SynthParams YearParams() {
    SynthParams p;
    p.startDay = DayNumber(1, 1, 2024);
    p.days = 366;
    p.recordInterval = 60;
    p.sampleInterval = 15;
    p.shadowbandChannels = 7;
    p.allTimeAux = 4;
    p.seed = 2024;
    p.keepTruth = false;
    return p;
}

} // namespace lumlog::bench
