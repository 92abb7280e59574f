// The local noon table: for every day of a period, the UTC time at which the sun crosses the
// site's meridian.
#pragma once
#include <string>

namespace lumlog {

// Writes the table for the dates first..last (month, day, year) at a site given in degrees
// (latitude north, longitude east positive). Returns 1 on success, 0 on failure (the reason is
// logged). The table runs a few days past the last date: three columns of equal length.
int LocalNoonTable(const std::string& fileName, int firstMonth, int firstDay, int firstYear, int lastMonth,
                   int lastDay, int lastYear, double latitude, double longitudeEast);

// UTC hour of the meridian transit for a day, searched from a starting hour.
double LocalNoonHour(int dayNumber, double startHour, double longitudeEast);

} // namespace lumlog
