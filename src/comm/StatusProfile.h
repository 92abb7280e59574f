// The acquisition record a status reply describes, and the daily amount of data it stores: the
// status window's memory capacity and remaining time are computed from it.
#pragma once
#include "comm/StatusReply.h"
#include "model/ProfileConfig.h"

namespace lumlog {

// Shadowband channels, counter modes, sampling, averaging (whole samples per record) and the
// channels logged all the time (1) or in daytime (2); every other channel 0.
ProfileConfig ProfileFromStatus(const LUMLOGStatus& status);

// Bytes the logger stores per day at daylightHours (0..24) of daylight; 0 when the sampling is
// not known (SampleEvery not positive).
double StatusBytesPerDay(const LUMLOGStatus& status, int daylightHours);

} // namespace lumlog
