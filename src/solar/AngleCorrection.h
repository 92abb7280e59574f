// Checking a Solar Info against the data and correcting the direct readings for the angular
// (cosine) response of the head.
#pragma once
#include "base/DataHeader.h"
#include "solar/SolarInfo.h"

#include <cstdint>
#include <string>

namespace lumlog {

// Empty when the description fits the data of the header; otherwise what does not fit
// (at most 255 characters). "No SC." without a description.
std::string validSC(const SolarInfo* info, const DataHeader& header);

// Status codes of ApplySolarInfo.
constexpr int kApplyDone = 0;
constexpr int kApplyAlreadyCorrected = -1;
constexpr int kApplyWrongUnit = -2;
constexpr int kApplyOverflow = -3;

// Scales every reading by 4 and corrects the direct (and total) readings in place; sets the
// header's AngleCorrected flag. Column numbers outside the table's columns are treated as absent.
int ApplySolarInfo(ObservationTable& table, DataHeader& header, const SolarInfo& info);

// Piecewise-linear cosine-response correction of the LI-COR sensor; zenith angle in radians.
double LicorCosineFactor(double zenith);

// Correction factor from a channel's SN/WE tables for a sun at azimuth and zenith (radians);
// 0 when the angle lies outside the tables (a sun below the horizon).
double TableCorrectionFactor(bool southern, const CorrectionBlock* block, double azimuth, double zenith);

// Reciprocal tabulated response of one table half (181 values, -90..+90 degrees) at an angle in
// degrees, interpolated linearly. ok is cleared when the angle lies outside the table.
double TableLookup(const uint16_t* half, double angleDegrees, bool& ok);

// Rounds to the nearest integer (halves to even); -32768 when |x| >= 32767 or not a number.
int16_t Clip(double x);

} // namespace lumlog
