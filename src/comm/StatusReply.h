// The logger's status record and the decoders of its "S 0" (status) and "M 0" (memory card)
// replies, the error-flag explanation and the figures the status window shows.
//
// Plain C++ without Qt: the decoders run on untrusted text from the line and are fuzzed.
#pragma once
#include "base/Text.h"

#include <array>
#include <cstdint>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumlog {

struct LUMLOGStatus {
    std::string BoardId;
    std::string HeadId;
    std::string PromVersion;
    int32_t ShadowbandChannels = 0;
    float Latitude = 0;
    float Longitude = 0;
    std::string Time;
    std::string Date;
    std::string SpreadsheetTime;
    int32_t TimeAdjust = 0;
    uint8_t SystemFlags = 0;
    // byte 0: channels 24-31, byte 1: 16-23, byte 2: 8-15, byte 3: 0-7; bit k = channel 8 x group + k
    std::array<uint8_t, 4> AllTimeMask{};
    std::array<uint8_t, 4> DaytimeMask{};
    std::array<uint8_t, 6> CounterModes{};
    int32_t SampleEvery = 0;
    int32_t AveragingInterval = 0;
    int32_t BufferBytes = 0;
    int32_t BufferRecords = 0;
    int32_t ErrorFlags = 0;
    bool CardStatusKnown = false;
    float CardUsedKB = 0;
    int32_t CardSizeKB = 0;
    int32_t CardUsedDecimals = 0; // the decimals the card's used kilobytes were given with
};

// System flag bits of LUMLOGStatus::SystemFlags.
enum SystemFlagBits : uint8_t {
    kFlagHalted = 0x01,
    kFlagDisplayAveraged = 0x02,
    kFlagVoltageWatchdog = 0x04,
    kFlagCreateTestData = 0x08,
    kFlagShadowband = 0x20,
    kFlagLowPowerShadowband = 0x40,
    kFlagRawRealTime = 0x80,
};

// Whether channel 0..31 is set in a mask laid out as in LUMLOGStatus.
bool MaskHasChannel(const std::array<uint8_t, 4>& mask, int channel);

// A status reply the decoder cannot read: an item is missing (the board ID, the bracketed
// channel count, the clock, the time adjustment, the four hexadecimal fields after '$', the
// sampling and buffer figures) or the channel count is not a whole number.
// The message quotes the logger's bytes; those that would not show are escaped (PrintableText).
class StatusFormatError : public std::runtime_error {
  public:
    explicit StatusFormatError(const std::string& what) : std::runtime_error(PrintableText(what)) {}
};

// Decodes the reply to "S 0" (echo included; CR and LF may still be in it) into the identity,
// clock, configuration and memory fields of status. Text between the items is ignored, and so is
// a missing error part (older firmware). Throws StatusFormatError naming the first missing item
// when a reply lacks one, or when the channel count between "[" and "]" is not a whole number;
// status then holds what could be read. A reply longer than kMaxStatusReplyBytes is refused
// before anything is read.
void DecodeStatusReply(std::string_view reply, LUMLOGStatus& status);
inline constexpr size_t kMaxStatusReplyBytes = 4096;

// Decodes the reply to "M 0" into the card fields: "??" (no supervisor privileges) leaves the
// card unknown, "NO CARD" gives size and use 0, otherwise "... = <size>k, <used>k ...".
void DecodeCardReply(std::string_view reply, LUMLOGStatus& status);

// The explanation of the error flags, one block per set flag group ("" when none applies).
std::string ErrorExplanation(int32_t errorFlags);

// Number reading shared with the session: as far as the text's start forms a number, else 0.
int32_t LeadingInt(std::string_view text);
double LeadingReal(std::string_view text);

// What the status window shows, computed from the record (no window needed).
struct StatusFigures {
    // System status
    std::string SystemStatus; // "LUMLOG is halted" / "LUMLOG is running" [+ " (Err #n)"]
    bool ShowExplain = false;
    std::array<std::string, 6> FlagTexts; // "Yes"/"No": averaged, watchdog, test data, shadowband,
                                          // low-power shadowband, raw real-time
    // Sampling
    std::string SampleEvery, AverageEvery, AveragingInterval;
    // Channels grid: row "A" and row "D" marks for channels 0..31 ("A", "D", "S" or empty)
    std::array<std::string, 32> RowA, RowD;
    std::array<int, 6> CounterModes{};
    // Buffer
    std::string BufferSize = "32.0", BufferUsed, BufferPercent;
    int BufferBar = 0;
    int32_t BufferRecords = 0;
    // Card
    bool CardLoginRequired = true;
    std::string CardSize, CardUsed, CardPercent, CardRecords;
    int CardBar = 0;
    // Capacity
    std::string CapacityUnit, RemainingUnit; // "days"/"days left" or "hours"/"hours left"
    std::string Capacity, Remaining;         // "-" when the bytes per day are not positive
    int RemainingBar = 0;
};

// bytesPerDay: the daily amount the logger's configuration stores (the acquisition profile's
// estimate for the record's channels, counters and sampling at the site's daylight hours).
StatusFigures ComputeStatusFigures(const LUMLOGStatus& status, double bytesPerDay);

// "1,234.57": a number with thousands separators and a fixed number of decimals (rounded).
std::string FormatThousands(double value, int decimals);

} // namespace lumlog
