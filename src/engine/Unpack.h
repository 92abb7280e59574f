// The unpacker: binary data-file image -> DataHeader + ObservationTable, and the header report.
#pragma once
#include "engine/DataHeader.h"

#include <cstdint>
#include <string>

namespace lumlog {

// Header error bits.
constexpr int16_t kHeaderShort = 1;     // "File too short to contain header!" / byte count > file length
constexpr int16_t kHeaderRevision = 2;  // "Unknown Revision"
constexpr int16_t kHeaderBadTime = 8;   // ", Bad Time"
constexpr int16_t kHeaderDiodes = 128;  // "Bad Diode Count"

// Decodes the header (layout chosen by the first byte: 13 = current, else older).
// Returns the error bits (0 = valid) and sets message (at most 255 characters).
int16_t DecodeHeader(DataHeader& header, const uint8_t* image, int32_t length, std::string& message);

// Decodes header and records into table (capacity in bytes). Returns the number of table bytes
// written (>= 0), -1 when the header is refused, -2 when the record stream is invalid or the
// table is too small. With log set, failures are also sent as log lines.
int32_t UnpackBuffer(DataHeader& header, const uint8_t* image, int32_t length, int16_t* table,
                     int32_t tableCapacityBytes, bool log);

// The "Datafile Header Information" text, lines ended by the marker character (1..127, else CR).
// Returns the characters written, -1 when nothing was written (capacity below 250).
int32_t HeaderReport(const DataHeader& header, char* out, int32_t capacity, char eolMarker);

// Convenience: the report as a string with CR LF line ends (as the engine shows it).
std::string HeaderReportText(const DataHeader& header);

} // namespace lumlog
