// The "Datafile Header Information" report of a decoded data-file header.
#pragma once
#include "base/DataHeader.h"

#include <cstdint>
#include <string>

namespace lumlog {

// The "Datafile Header Information" text, lines ended by the marker character (1..127, else CR).
// Returns the characters written, -1 when nothing was written (capacity below 250).
int32_t HeaderReport(const DataHeader& header, char* out, int32_t capacity, char eolMarker);

// Convenience: the report as a string with CR LF line ends (as the engine shows it).
std::string HeaderReportText(const DataHeader& header);

} // namespace lumlog
