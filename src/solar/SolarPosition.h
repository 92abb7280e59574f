// Approximate solar position (Michalsky 1988, 1950-2050), relative air mass (Kasten and Young 1989).
#pragma once
#include <cstdint>

namespace lumlog {

struct SolarPos {
    double elevation = 0; // radians, refraction included
    double azimuth = 0;   // radians from north through east, 0..2pi
    double distance = 0;  // earth-sun distance, astronomical units
};

// Day number (1 Jan 1900 = 1), UTC hour, latitude and longitude in radians (longitude east-positive).
SolarPos SolarPosition(int32_t dayNumber, double hour, double latitude, double longitudeEast);

// The sun seen from one site, for the many rows of a table: only the elevation (the same value,
// bit for bit, as SolarPosition(...).elevation) with the site's sine and cosine of the latitude
// computed once.
class SiteSun {
  public:
    SiteSun(double latitude, double longitudeEast); // radians, longitude east-positive
    double Elevation(int32_t dayNumber, double hour) const;
    // Sine of the elevation at a second of the day: the cosine of the zenith angle of the tables.
    double CosZenith(int32_t dayNumber, int32_t second) const;

  private:
    double lonEast_, sinLat_, cosLat_;
};

// Hour angle in radians (-pi..pi) from steps 1 to 6 of SolarPosition, with the constants the local
// noon search uses.
double NoonHourAngle(int32_t dayNumber, double hour, double longitudeEastDegrees);

// Relative air mass for a zenith angle in radians; -1 when the sun is too far below the horizon.
double AirMass(double zenith);

// Arcsine that never fails: +-pi/2 beyond +-1, a series near +-1.
double GuardedArcSin(double x);

// Sine of the solar elevation at a site given in degrees (latitude north, longitude WEST) for a
// day number and second of day.
double CosZenithAt(int32_t day, int32_t second, double latitudeDeg, double longitudeWestDeg);

} // namespace lumlog
