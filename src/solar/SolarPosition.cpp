#include "solar/SolarPosition.h"

#include <cmath>

namespace lumlog {

namespace {
const double kPi = 4.0 * std::atan(1.0);
const double kTwoPi = 2.0 * kPi;
const double kRad = kPi / 180.0;

double Norm360(double x) {
    double a = std::fabs(x);
    double whole = std::floor(a);
    double r = std::fmod(whole, 360.0) + (a - whole);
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

SolarPos SolarPosition(int32_t dayNumber, double hour, double lat, double lonEast) {
    const double jd = 15019.5 + dayNumber + hour / 24.0;
    const double n = jd - 51545.0;
    const double L = Norm360(280.46 + 0.9856474 * n);
    const double g = Norm360(357.528 + 0.9856003 * n) * kRad;
    const double l = Norm360(L + 1.915 * std::sin(g) + 0.02 * std::sin(2 * g)) * kRad;
    const double eps = (23.439 - 4e-7 * n) * kRad;

    const double num = std::cos(eps) * std::sin(l);
    double ra = std::atan(num / std::cos(l));
    if (std::cos(l) < 0)
        ra += kPi;
    else if (num < 0)
        ra += kTwoPi;
    const double dec = GuardedArcSin(std::sin(eps) * std::sin(l));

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

    const double sinEl = std::sin(dec) * std::sin(lat) + std::cos(dec) * std::cos(lat) * std::cos(ha);
    double el = GuardedArcSin(sinEl);
    double az = GuardedArcSin(-std::cos(dec) * std::sin(ha) / std::cos(el));
    if (std::sin(dec) - std::sin(el) * std::sin(lat) < 0)
        az = kPi - az;
    else if (std::sin(az) < 0)
        az += kTwoPi;

    double eDeg = el / kRad;
    double refr = 0;
    if (eDeg >= 19.225) {
        refr = std::cos(el) <= 0 ? 0.0 : 0.0159023996 / std::tan(el);
    } else if (eDeg > -0.762) {
        refr = 3.51823 * (0.1594 + 0.0196 * eDeg + 0.00002 * eDeg * eDeg) /
               (1 + 0.505 * eDeg + 0.0845 * eDeg * eDeg);
    }
    SolarPos p;
    p.elevation = (eDeg + refr) * kRad;
    p.azimuth = az;
    p.distance = 1.00014 - 0.01671 * std::cos(g) - 0.00014 * std::cos(2 * g);
    return p;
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
