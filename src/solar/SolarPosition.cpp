#include "solar/SolarPosition.h"

#include <cmath>

namespace lumlog {

namespace {
const double kPi = 4.0 * std::atan(1.0);
const double kTwoPi = 2.0 * kPi;
const double kRad = kPi / 180.0;

double Norm360(double x) {
    double a = std::fabs(x);
    // a is not negative: below 2^53 its truncation is its floor, and the remainder of a whole
    // number is exact either way, so integers give the same values without library calls.
    // The angles of the tables stay far below 2^32 degrees: 32-bit arithmetic is cheaper still.
    if (a < 4.0e9) {
        const uint32_t w = static_cast<uint32_t>(a);
        const double r = static_cast<double>(w % 360u) + (a - static_cast<double>(w));
        return x < 0 ? 360.0 - r : r;
    }
    const bool small = a < 9.0e15;
    const double whole = small ? static_cast<double>(static_cast<int64_t>(a)) : std::floor(a);
    const double rest =
        small ? static_cast<double>(static_cast<int64_t>(whole) % 360) : std::fmod(whole, 360.0);
    double r = rest + (a - whole);
    return x < 0 ? 360.0 - r : r;
}
} // namespace

double GuardedArcSin(double x) {
    if (x > 1.0)
        return kPi / 2;
    if (x < -1.0)
        return -kPi / 2;
    if (1.0 - x * x < 1e-7) {
        double v = kPi / 2 - std::sqrt(2.0 - 2.0 * std::fabs(x));
        return x < 0 ? -v : v;
    }
    return std::atan(x / std::sqrt(1.0 - x * x));
}

namespace {

// The declination, right ascension and Greenwich mean sidereal time of steps 1 to 6, and the sine
// and cosine of the declination that the elevation and the azimuth both use. Each sine and cosine
// is computed once: the values are those of the straightforward formulas, bit for bit.
struct SunAngles {
    double g, dec, sinDec, cosDec, ha;
};

inline SunAngles Angles(int32_t dayNumber, double hour, double lonEast) {
    const double jd = 15019.5 + dayNumber + hour / 24.0;
    const double n = jd - 51545.0;
    const double L = Norm360(280.46 + 0.9856474 * n);
    const double g = Norm360(357.528 + 0.9856003 * n) * kRad;
    const double l = Norm360(L + 1.915 * std::sin(g) + 0.02 * std::sin(2 * g)) * kRad;
    const double eps = (23.439 - 4e-7 * n) * kRad;

    const double sinL = std::sin(l), cosL = std::cos(l);
    const double num = std::cos(eps) * sinL;
    double ra = std::atan(num / cosL);
    if (cosL < 0)
        ra += kPi;
    else if (num < 0)
        ra += kTwoPi;
    SunAngles a;
    a.g = g;
    a.dec = GuardedArcSin(std::sin(eps) * sinL);
    a.sinDec = std::sin(a.dec);
    a.cosDec = std::cos(a.dec);

    double gmst = 6.697375 + 0.0657098242 * n + hour;
    double lmst = gmst + (lonEast / kRad) / 15.0;
    lmst -= 24.0 * std::floor(lmst / 24.0); // whole part of its 24th part
    if (lmst < 0)
        lmst += 24.0;
    lmst *= kTwoPi / 24.0;

    double ha = lmst - ra;
    if (ha < -kPi)
        ha += kTwoPi;
    else if (ha > kPi)
        ha -= kTwoPi;
    a.ha = ha;
    return a;
}

// Elevation without refraction from the angles, and the refraction-corrected elevation.
inline double TrueElevation(const SunAngles& a, double sinLat, double cosLat) {
    return GuardedArcSin(a.sinDec * sinLat + a.cosDec * cosLat * std::cos(a.ha));
}

inline double Refracted(double el) {
    double eDeg = el / kRad;
    double refr = 0;
    if (eDeg >= 19.225) {
        refr = std::cos(el) <= 0 ? 0.0 : 0.0159023996 / std::tan(el);
    } else if (eDeg > -0.762) {
        refr = 3.51823 * (0.1594 + 0.0196 * eDeg + 0.00002 * eDeg * eDeg) /
               (1 + 0.505 * eDeg + 0.0845 * eDeg * eDeg);
    }
    return (eDeg + refr) * kRad;
}

} // namespace

SolarPos SolarPosition(int32_t dayNumber, double hour, double lat, double lonEast) {
    const SunAngles a = Angles(dayNumber, hour, lonEast);
    const double sinLat = std::sin(lat), cosLat = std::cos(lat);
    const double el = TrueElevation(a, sinLat, cosLat);
    const double cosEl = std::cos(el), sinEl = std::sin(el);
    double az = GuardedArcSin(-a.cosDec * std::sin(a.ha) / cosEl);
    if (a.sinDec - sinEl * sinLat < 0)
        az = kPi - az;
    else if (std::sin(az) < 0)
        az += kTwoPi;

    SolarPos p;
    p.elevation = Refracted(el);
    p.azimuth = az;
    p.distance = 1.00014 - 0.01671 * std::cos(a.g) - 0.00014 * std::cos(2 * a.g);
    return p;
}

SiteSun::SiteSun(double latitude, double longitudeEast)
    : lonEast_(longitudeEast), sinLat_(std::sin(latitude)), cosLat_(std::cos(latitude)) {}

double SiteSun::Elevation(int32_t dayNumber, double hour) const {
    return Refracted(TrueElevation(Angles(dayNumber, hour, lonEast_), sinLat_, cosLat_));
}

double SiteSun::CosZenith(int32_t dayNumber, int32_t second) const {
    return std::sin(Elevation(dayNumber, second / 3600.0));
}

double NoonHourAngle(int32_t dayNumber, double hour, double lonEastDeg) {
    const double pi = 3.141592654;
    const double twoPi = 6.283185307;
    const double rad = 6.283185307 / 360.0;
    const double jd = 15019.5 + dayNumber + hour / 24.0;
    const double n = jd - 51545.0;
    const double L = Norm360(280.46 + 0.9856474 * n);
    const double g = Norm360(357.528 + 0.9856003 * n) * rad;
    const double l = Norm360(L + 1.915 * std::sin(g) + 0.02 * std::sin(2 * g)) * rad;
    const double eps = (23.439 - 4e-7 * n) * rad;
    const double num = std::cos(eps) * std::sin(l);
    double ra = std::atan(num / std::cos(l));
    if (std::cos(l) < 0)
        ra += pi;
    else if (num < 0)
        ra += 6.283185308;
    double lmst = 6.697375 + 0.0657098242 * n + hour + lonEastDeg / 15.0;
    lmst -= 24.0 * std::floor(lmst / 24.0);
    if (lmst < 0)
        lmst += 24.0;
    lmst *= twoPi / 24.0;
    double ha = lmst - ra;
    if (ha < -pi)
        ha += twoPi;
    else if (ha > pi)
        ha -= twoPi;
    return ha;
}

double AirMass(double z) {
    double a = 90.0 - z * 57.29577951 + 6.07995;
    if (a <= 0)
        return -1;
    return 1.0 / (std::cos(z) + 0.50572 * std::pow(a, -1.6364));
}

double CosZenithAt(int32_t day, int32_t second, double latDeg, double lonWestDeg) {
    SolarPos p = SolarPosition(day, second / 3600.0, latDeg * kRad, -lonWestDeg * kRad);
    return std::sin(p.elevation);
}

} // namespace lumlog
