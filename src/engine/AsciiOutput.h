// The raw ASCII conversion of the observation table: one text line per selected row.
#pragma once
#include "base/DataHeader.h"

#include <string>

namespace lumlog {

// Writes the table to outputName. Returns an empty text on success, otherwise
// "Can't open output file.", "File-write error" or "Error at File Closure.".
// text/textCapacity: the staging buffer (the engine's 4096-byte text buffer).
std::string WriteRawAscii(const std::string& outputName, const EngineOptions& options,
                          const DataHeader& header, const ObservationTable& table, char* text,
                          int32_t textCapacity);

// One line of the conversion (without the line end) for row values at time (day, second) with
// cosine column value z. Exposed for tests and the data views.
void AppendAsciiLine(std::string& out, const EngineOptions& options, int32_t day, int32_t second, double z,
                     const int16_t* values, int columns);

} // namespace lumlog
