// Sample Calibration Info files for a data file's header: a NONSTANDARD program that turns the
// shadowband readings into calibrated irradiance, and a STANDARD column-for-column example.
#pragma once
#include "base/DataHeader.h"
#include "base/NominalHead.h"

#include <string>
#include <vector>

namespace lumlog {

// Nominal centre wavelength (nm), extraterrestrial spectral irradiance at 1 AU (W/m2/nm) and V0 of
// the seven filter channels of the multifilter head.
using FilterChannel = NominalFilterChannel;
const FilterChannel& NominalFilter(int channel); // channel 0..6

// NONSTANDARD: for each filter channel c, total-horizontal, diffuse-horizontal and direct-normal
// irradiance in W/m2/nm = reading (counts) x E0[c] / V0[c], V0 being the channel's direct-normal
// reading at 1 AU outside the atmosphere (one value per channel, or one for all; none: the values
// of the synthetic data generator).
std::string SampleCalibInfoNonstandard(const DataHeader& header, const std::vector<double>& v0);

// STANDARD: one output per data column, each computed from its own reading only: filter
// channels as above, counters as counts, auxiliary channels in volts (5 V = 4096 counts).
std::string SampleCalibInfoStandard(const DataHeader& header, const std::vector<double>& v0);

} // namespace lumlog
