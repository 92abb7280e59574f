// The nominal multi-filter head: centre wavelength, extraterrestrial spectral irradiance at 1 AU and
// typical direct-normal reading at 1 AU (V0, counts) and optical depth of each of its seven filter
// channels. The synthetic-data generator makes its clear-sky data from these values and the sample
// calibration programs convert counts back to irradiance with them, so both read them from here.
#pragma once

namespace lumlog {

constexpr int kMaxFilterChannels = 7;

struct NominalFilterChannel {
    int wavelength; // nm
    double e0;      // W/m2/nm at 1 AU
    double v0;      // counts at 1 AU outside the atmosphere
    double tau;     // a typical clear-sky optical depth
};

inline constexpr NominalFilterChannel kNominalFilters[kMaxFilterChannels] = {
    {415, 1.7300, 2800, 0.35}, {500, 1.9500, 3000, 0.22}, {615, 1.6800, 3200, 0.15},
    {673, 1.5100, 3100, 0.10}, {870, 0.9600, 2900, 0.07}, {940, 0.8200, 2600, 0.05},
    {1625, 0.2400, 2400, 0.04}};

} // namespace lumlog
