// The acquisition record of a profile: what the logger measures, how often, and what it stores.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace lumlog {

// How a channel is logged (CHANNEL / Logging0..Logging31).
enum ChannelKind : int32_t {
    kNotLogged = 0,   // (blank)
    kAllTime = 1,     // "A": stored in every record, day and night
    kDaytimeOnly = 2, // "D": stored only in daytime records
    kShadowband = 3,  // "S": one of the head's filter channels (channels 1..ShadowbandChannels)
};

constexpr int kChannelCount = 32;
constexpr int kCounterCount = 6;
constexpr int kMaxShadowbandChannels = 7;
constexpr int kCounterModeCount = 15; // modes 0..14

// Editor labels of the six counters.
extern const std::array<const char*, kCounterCount> kCounterLabels;
// "0:   Disabled" .. "14: Avg counts/60 min", one per counter mode.
extern const std::array<const char*, kCounterModeCount> kCounterModeTexts;

// The record, field order fixed: it is copied as a whole between the profile, its editors, the
// calibration program editor, the memory estimate and the logger initialisation.
struct ProfileConfig {
    int32_t ShadowbandChannels = 7;      // 0..7
    bool UVSHD = false;                  // ultraviolet / high-latitude shadowband head
    int32_t Counter[kCounterCount] = {}; // Counter0..Counter5: modes 0..14, active when > 0
    int32_t SampleEvery = 15;            // seconds between samples, 1..43200
    int32_t AverageEvery = 4;            // samples per stored record, 1..43200
    bool DisplayAveragedData = false;
    bool VoltageWatchdog = false;
    bool CreateTestData = false;
    bool ShadowbandInstrument = true; // a shadowband head is attached
    bool LowPowerShadowbandMode = false;
    bool RawRealTimeData = true; // the logger sends raw real-time data for display
    int32_t Logging[kChannelCount] = {0, 3, 3, 3, 3, 3, 3, 3}; // ChannelKind of channels 0..31

    // Seconds between stored records.
    int64_t StorageInterval() const { return int64_t{SampleEvery} * AverageEvery; }
    bool operator==(const ProfileConfig&) const = default;
};

// Ranges of the numeric fields (the editors refuse values outside them).
constexpr int32_t kMinInterval = 1, kMaxInterval = 43200;
constexpr int32_t kMinBandOffset = -800, kMaxBandOffset = 20;
constexpr int32_t kMinUnpackFactor = 1, kMaxUnpackFactor = 50;

// Sets ShadowbandChannels to n (clamped to 0..7): channels 1..n become shadowband channels, a
// shadowband channel above n becomes not logged, "A" and "D" channels above n stay as they are.
void ApplyShadowbandChannels(ProfileConfig& config, int32_t n);

// The head type's sampling defaults: UV / high-latitude head 20 s x 3 and band offset -110,
// standard head 15 s x 4 and 0.
void ApplyHeadTypeDefaults(ProfileConfig& config, bool uvshd, int32_t& bandOffset);

} // namespace lumlog
