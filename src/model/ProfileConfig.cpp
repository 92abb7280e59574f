/*
 * Holds the editor label tables for the counters and counter modes, and two helpers that change a
 * ProfileConfig in place: one sets the shadowband channel count and re-marks the Logging entries,
 * the other applies a head type's sampling defaults.
 */
#include "model/ProfileConfig.h"

#include <algorithm>

namespace lumlog {

const std::array<const char*, kCounterCount> kCounterLabels = {"0", "1", "2", "3", "TB", "WS"};

const std::array<const char*, kCounterModeCount> kCounterModeTexts = {
    "0:   Disabled",
    "1:   Total number of counts",
    "2:   Average counts/sec",
    "3:   2 * (avg counts/sec)",
    "4:   4 * (avg counts/sec)",
    "5:   8 * (avg counts/sec)",
    "6:   Avg counts/15 sec",
    "7:   Avg counts/30 sec",
    "8:   Avg counts/60 sec",
    "9:   2 * (avg counts/min)",
    "10: 4 * (avg counts/min)",
    "11: 8 * (avg counts/min)",
    "12: Avg counts/15 min",
    "13: Avg counts/30 min",
    "14: Avg counts/60 min",
};

void ApplyShadowbandChannels(ProfileConfig& config, int32_t n) {
    n = std::clamp(n, 0, kMaxShadowbandChannels);
    config.ShadowbandChannels = n;
    // The loop runs to channel 8, one above the maximum, so an "S" mark there is cleared as well.
    // For example, with n = 3, channels 1..3 become "S", an "S" on channel 5 becomes not logged,
    // and an "A" on channel 6 stays.
    for (int c = 1; c <= kMaxShadowbandChannels + 1; ++c) {
        if (c <= n)
            config.Logging[c] = kShadowband;
        else if (config.Logging[c] == kShadowband)
            config.Logging[c] = kNotLogged;
    }
}

void ApplyHeadTypeDefaults(ProfileConfig& config, bool uvshd, int32_t& bandOffset) {
    config.UVSHD = uvshd;
    config.SampleEvery = uvshd ? 20 : 15;
    config.AverageEvery = uvshd ? 3 : 4;
    // The band offset is not part of ProfileConfig, so it is returned through the caller's
    // variable.
    bandOffset = uvshd ? -110 : 0;
}

} // namespace lumlog
