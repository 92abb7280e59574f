// The decoded data-file header, the observation table and the output option records.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace lumlog {

constexpr int16_t kMissing = -32768;
constexpr int kMaxColumns = 64;

enum HeadModel : uint8_t { kPhotometer = 0, kRadiometer = 1, kMultifilter = 3, kUnknownHead = 4 };

struct DataHeader {
    uint8_t HeadModel = 0;
    int16_t Revision = 0;
    int32_t UnitId = 0;
    int32_t HeadId = 0;
    double Latitude = 0;  // degrees, positive north
    double Longitude = 0; // degrees, positive west
    int32_t FirstSecond = 0;
    int32_t FirstDay = 0;
    int32_t CurrentSecond = 0;
    int32_t CurrentDay = 0;
    int32_t SampleInterval = 0;
    int32_t RecordInterval = 0;
    int16_t ControlByte = 0;
    int32_t AllTimeMask = 0;
    int32_t DaytimeMask = 0; // in older files: the bipolar mask
    int32_t CounterControl = 0;
    int16_t ShadowbandChannels = 0;
    int16_t DataColumns = 0;
    int32_t RecordCount = 0;
    int32_t ByteCount = 0;
    int16_t ErrorFlags = 0;
    int16_t FirstShadowbandColumn = -1;
    bool HasShadowband = false;
    bool StandardMet = false;
    bool Archived = false;
    bool HasGaps = false;
    bool DummyData = false;
    std::array<std::string, kMaxColumns> Labels1{};
    std::array<std::string, kMaxColumns> Labels2{};
    bool AngleCorrected = false;
};

// Rows x columns of signed 16-bit readings, row after row, no time column.
// Column c (1-based) of row r (0-based) is cells[r * columns + c - 1]. -32768 = missing.
// A view: the engine object owns the storage.
struct ObservationTable {
    int16_t* cells = nullptr;
    int32_t rows = 0;
    int32_t columns = 0;

    int16_t& at(int32_t row, int column) { return cells[static_cast<size_t>(row) * columns + column - 1]; }
    int16_t at(int32_t row, int column) const {
        return cells[static_cast<size_t>(row) * columns + column - 1];
    }
    const int16_t* row(int32_t r) const { return cells + static_cast<size_t>(r) * columns; }
    int16_t* row(int32_t r) { return cells + static_cast<size_t>(r) * columns; }
};

// The user's formatting and Langley choices; kept in a profile's SolvaneOptions section.
struct OutputOptions {
    char Delimiter = '\t';
    bool SplitDay = false;
    bool PreserveColumns = false;
    bool CRLF = true;
    bool IncludeNight = true;
    bool IncludeCZA = true;
    double AirMassMin = 2.0;
    double AirMassMax = 6.0;
    double FractionPts = 0.3;
    double SigmaLimit = 0.006;
};

// The engine's copy of the six output fields of OutputOptions.
struct EngineOptions {
    bool IncludeCZA = true;
    bool IncludeNight = true;
    bool PreserveColumns = false;
    bool SplitDay = false;
    bool CRLF = true;
    char Delimiter = '\t';
};

inline EngineOptions EngineOptionsFrom(const OutputOptions& o) {
    EngineOptions e;
    e.IncludeCZA = o.IncludeCZA;
    e.IncludeNight = o.IncludeNight;
    e.PreserveColumns = o.PreserveColumns;
    e.SplitDay = o.SplitDay;
    e.CRLF = o.CRLF;
    e.Delimiter = o.Delimiter;
    return e;
}

} // namespace lumlog
