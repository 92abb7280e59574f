// Description of a shadowband head: channels, their data columns, key channel, correction tables.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace lumlog {

struct DataHeader;

enum SolarChannelType : int16_t {
    kChanNone = 0,
    kChanNoLang = 1,
    kChanLicor = 2,
    kChanSirad = 3,
    kChanTable = 4,
    kChanTableNL = 5,
    kChanVoid = 6,
};

struct SolarChannel {
    int16_t TotalColumn = -1;   // 0-based data column; negative = absent
    int16_t DiffuseColumn = -1; // 0-based
    int16_t DirectColumn = -1;  // 0-based
    int16_t Type = kChanNone;
    std::string Name; // at most 32 characters
};

constexpr int kTableEntries = 181; // angles -90..+90 degrees
// One correction block: SN table (181 values) then WE table (181 values), 1.0 stored as 32768.
using CorrectionBlock = std::array<uint16_t, 2 * kTableEntries>;

struct SolarInfo {
    bool IsDefault = false;
    int32_t UnitId = -1;
    int32_t HeadId = -1;
    int16_t ShadowbandChannels = 0;
    int16_t DataColumns = 0;
    uint8_t HeadModel = 0;
    double ValidFrom = 0;
    int16_t KeyChannel = -1; // 1-based, -1 none
    int16_t ChannelCount = 0;
    std::array<SolarChannel, 65> Channels{}; // index 1..64 used
    std::vector<CorrectionBlock> Tables;     // one per TABLE/TABLENL channel, ascending channel order
};

} // namespace lumlog
