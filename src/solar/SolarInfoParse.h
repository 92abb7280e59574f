// Reading Solar Info files, the default description built from a data header, and the channel
// queries the correction and the Langley analysis use.
#pragma once
#include "solar/SolarInfo.h"

#include <cstdint>
#include <memory>
#include <string>

namespace lumlog {

struct DataHeader;

// Parses a complete Solar Info file held in memory. On success: a new record and an empty
// message. On failure: no record and one message of at most 255 characters.
std::unique_ptr<SolarInfo> ParseSolarInfo(const uint8_t* data, int32_t length, std::string& message);

// The default description of the data of a header (IsDefault set, no key channel).
void DefaultSolarInfo(const DataHeader& header, SolarInfo& out);
SolarInfo DefaultSolarInfo(const DataHeader& header);

// The channel's direct column when it is present and the channel type permits a Langley
// regression (not NOLANG, SIRAD or TABLENL); otherwise -1. Channel numbers are 1-based.
int16_t LangleyDirectColumn(const SolarInfo& info, int channel);

// The correction block of a TABLE or TABLENL channel; nullptr for any other channel.
const CorrectionBlock* ChannelTable(const SolarInfo& info, int channel);

} // namespace lumlog
