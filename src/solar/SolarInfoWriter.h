// Writes a Solar Info file that describes the head of a multifilter data file, for generated
// data, demonstrations and tests.
#pragma once
#include "base/DataHeader.h"

#include <string>

namespace lumlog {

// A Solar Info text for the head of a multifilter data header (columns as the default
// description lays them out): channel 1 broadband (NOLANG), channel 2 the key channel (NONE),
// channel 3 corrected by its SN/WE tables (TABLE), channel 4 by the LI-COR curve (LICOR), the
// others NONE. The tables describe a head whose response falls slowly toward the horizon (2 %
// at 90 degrees, with a slight north-south asymmetry). Empty for other heads or a header without
// shadowband channels.
std::string SolarInfoForHeader(const DataHeader& header);

// Relative response of the example head's tables at an angle in degrees (-90..90).
double ExampleTableResponse(bool southNorth, double angleDegrees);

} // namespace lumlog
