// The solar day plot: one day of a channel's direct, diffuse and total readings against local
// (meridional standard) time.
#pragma once
#include "base/DataHeader.h"
#include "solar/Canvas.h"

#include <cstdint>

namespace lumlog {

// Columns are 0-based, -1 when the channel has none; hours are local hours. Draws inside the
// rectangle (left, top, width, height).
void SolarDayPlot(Canvas& canvas, const ObservationTable& table, const DataHeader& header, int32_t day,
                  int directColumn, int diffuseColumn, int totalColumn, double fromHour, double toHour,
                  int left, int top, int width, int height);

// Largest scale value and its major divisions for the largest reading of a day plot.
void SolarDayScale(int largest, int& ymax, int& divisions);

// Whole hours between UTC and the site's standard time (longitude in degrees west).
int TimeZoneHours(double longitudeWest);

} // namespace lumlog
