// Aerosol optical depth from the angle-corrected direct-normal readings of a multifilter head.
//
// Per day row and channel: the total optical depth tau = ln(V0 / (V r^2)) / m (V the direct-normal
// reading, V0 the reading at 1 AU outside the atmosphere, r the earth-sun distance in AU, m the
// relative air mass of Kasten and Young 1989), less the Rayleigh optical depth of Bodhaine et al.
// (1999) scaled by the station pressure over 1013.25 hPa, less an optional ozone part (Dobson units
// / 1000 times the channel's absorption coefficient), with its standard uncertainty from the spread
// of V0 and the reading's noise. Cloud screening flags rows, it never drops them (after Smirnov et
// al. 2000): a triplet-variability test, a smoothness test against the running median of the hour
// around the row, the diurnal stability check, short clear spells between clouds, the smoothness of
// ln tau over time and a three-sigma test over the daylight period, the last three iterated.
#pragma once
#include "base/DataHeader.h"
#include "engine/LangleyHistory.h"
#include "solar/SolarInfo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumlog {

// Rayleigh optical depth at sea-level pressure (1013.25 hPa) of Bodhaine et al. (1999), eq. 30;
// wavelength in micrometres.
double RayleighOpticalDepth(double micrometres);

// Station pressure in hPa at an altitude in metres from the standard atmosphere (1013.25 hPa at sea
// level, 288.15 K, a lapse rate of 6.5 K/km).
double StandardAtmospherePressure(double altitudeMetres);

// Ozone absorption coefficient in (atm-cm)^-1 from the short default table (415, 500, 615, 673 and
// 870 nm within 10 nm; 0 from 1 to 4 um); NaN for wavelengths it does not hold.
double DefaultOzoneCoefficient(double micrometres);

// Wavelength in micrometres named in a channel name ("415nm", "Direct 500 nm"); NaN when none.
double WavelengthFromName(const std::string& name);

// Where the V0 of a channel comes from: a fixed value at 1 AU, or the running medians of the
// Langley history (time in day numbers with the half day's fraction, median of V0 r^2).
struct ChannelV0 {
    double fixed = 0;       // > 0: this value
    double fixedSpread = 0; // its relative standard deviation (0: none known)
    std::vector<std::pair<double, double>> medians;
    // Per median: the spread of V0 r^2 in its running window, 1.4826 x the median absolute
    // deviation (empty or NaN: none known).
    std::vector<double> spreads;
    // V0 at 1 AU for a time: the fixed value, else the latest median at or before the time (the
    // first one before the history begins); NaN when there is none.
    double At(double time) const;
    // The relative spread of V0 (spread / median) at the same time; 0 when none is known.
    double RelativeSpreadAt(double time) const;
};

// The medians of each channel of a Langley history and their spreads (window half days; from the
// fifth half day on, as the trend draws them), keyed by the history's channel number.
std::vector<std::pair<int, ChannelV0>> V0FromHistory(const std::vector<LangleyPoint>& history, int window);

struct AodChannel {
    int channel = 0;  // Solar Info channel, 1-based
    int history = 0;  // the Langley history's channel number of it
    std::string name; // as printed
    int directColumn = -1;
    double micrometres = 0;
    double ozoneCoefficient = 0; // (atm-cm)^-1
    ChannelV0 v0;
};

enum class AodFlag : uint8_t { Clear = 0, Triplet, Smoothness, ThreeSigma, Missing };
const char* AodFlagName(AodFlag f);

struct AodOptions {
    double pressure = 1013.25; // hPa
    double ozoneDU = 0;        // 0: no ozone correction
    double maxAirMass = 7;     // rows at a lower sun are left out
    double tripletAbsolute = 0.02, tripletRelative = 0.03;
    double smoothMinutes = 30;    // half width of the smoothness test's running median
    double stableSigma = 0.015;   // a day whose steady depths spread less is clear as it stands
    double minClearMinutes = 20;  // a shorter clear spell between cloudy rows is flagged
    double curvatureMinutes = 10; // step of the second derivative of ln tau over time
    double curvatureLog = 0.05, curvatureAbsolute = 0.015; // its limits in ln tau and in tau
    int angstrom1 = -1, angstrom2 = -1;                    // indexes into the channels; -1: no exponent
};

struct AodRow {
    int32_t row = 0;             // table row
    int32_t day = 0;             // UTC day number of the record
    int32_t second = 0;          // second of the day of the record
    double sunTime = 0;          // the sun's time as a day number with fraction
    double airMass = 0;          // relative air mass
    double distance = 0;         // earth-sun distance, AU
    std::vector<double> aerosol; // per channel (NaN without a reading)
    // Per channel: the standard uncertainty of the depth, sqrt((dV0/V0 / m)^2 + s^2), dV0/V0 the
    // relative spread of V0 at the row's time and s the standard deviation of the channel's depth
    // over the three consecutive records around the row (the reading's noise); NaN with the depth.
    std::vector<double> uncertainty;
    AodFlag flag = AodFlag::Clear;
    double angstrom = 0; // NaN when it cannot be formed
};

struct AodResult {
    std::vector<AodChannel> channels;
    std::vector<AodRow> rows;
    int lowSun = 0; // day rows beyond the air-mass limit, left out
    AodOptions options;
    int Count(AodFlag f) const;
};

// Optical depths of every day row of an angle-corrected table (readings scaled by 4, as the Solar
// Info leaves them) whose air mass lies within 1..maxAirMass, cloud screening and the Angstrom
// exponent included.
AodResult ComputeAod(const ObservationTable& table, const DataHeader& header,
                     std::vector<AodChannel> channels, const AodOptions& options);

// The cloud screening of the rows' aerosol optical depths (ComputeAod calls it, with the channel
// nearest 500 nm as the reference of the tests over time): flags rows that are Clear; rows flagged
// Missing stay so.
void ScreenClouds(std::vector<AodRow>& rows, int channels, int reference, const AodOptions& options);

// The aerosol optical depth of a data file as the desktop shows it for a profile: the Solar Info's
// angle correction, V0 from the running median (window half days) of the profile's Langley history
// (rebuilt from its reports when missing), the wavelengths from the channel names, the station
// pressure of the standard atmosphere at the altitude, no ozone part, and the Angstrom exponent
// between the channels nearest 500 and 870 nm when both are there. error, in the user's words,
// when there is nothing to show; notes tell which channels are left out and why.
struct ProfileAod {
    AodResult result;
    std::vector<std::string> notes;
    std::string error;
};
ProfileAod ProfileAerosolDepth(const std::string& profileDir, const std::string& dataFile,
                               const std::string& solFile, double altitudeMetres, int window = 15);

// Angstrom exponent -ln(tau1 / tau2) / ln(lambda1 / lambda2); NaN unless both depths are positive.
double AngstromExponent(double tau1, double tau2, double micrometres1, double micrometres2);

// The output file: comment lines, a heading line and one tab-separated line per row.
std::string AodText(const AodResult& result, const std::string& source);

// A summary per channel (median aerosol optical depth of the clear rows) and the counts of flags.
std::string AodSummary(const AodResult& result);

// The chart: aerosol optical depth per channel against time, clear rows as filled dots, flagged
// rows hollow (over long periods every n-th row, about 3000 per channel).
std::string AodSvg(const AodResult& result, const std::string& title);

} // namespace lumlog
