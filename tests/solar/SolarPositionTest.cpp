/*
 * Checks the solar position, guarded arcsine and air-mass functions against known seasonal values
 * and against a local step-by-step copy of the same formula. MaxElevationDeg scans a whole day
 * minute by minute to find the noon peak. ReferencePosition repeats each step of the computation,
 * and the last test requires SolarPosition and SiteSun to match it exactly, bit for bit, over many
 * sites, days and times.
 */
#include "base/DateTime.h"
#include "solar/SolarPosition.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace lumlog;

namespace {
// Multiplying by kDeg turns degrees into radians, and dividing by it turns radians back into
// degrees.
const double kDeg = M_PI / 180.0;

// Samples all 1440 minutes of the UTC day (hour = m / 60) and keeps the highest elevation in
// degrees, so the peak it finds can differ slightly from the true noon peak.
double MaxElevationDeg(int32_t day, double latDeg, double lonEastDeg) {
    double best = -90;
    for (int m = 0; m < 24 * 60; ++m) {
        SolarPos p = SolarPosition(day, m / 60.0, latDeg * kDeg, lonEastDeg * kDeg);
        best = std::max(best, p.elevation / kDeg);
    }
    return best;
}
} // namespace

TEST(SolarPosition, NoonElevationFollowsTheSeasons) {
    // Noon elevation = 90 - |latitude - declination| (plus a few hundredths of refraction).
    struct Case {
        int month, day;
        double declination;
    } cases[] = {{6, 21, 23.44}, {12, 21, -23.44}, {3, 20, 0.0}, {9, 22, 0.0}};
    for (const auto& c : cases) {
        int32_t dn = DayNumber(c.month, c.day, 2000);
        // At 40 N on the June solstice the expected value is 90 - |40 - 23.44| = 73.44 degrees,
        // and at an equinox it is 50. The 0.35 margin covers refraction and the one-minute
        // sampling.
        double expected = 90.0 - std::fabs(40.0 - c.declination);
        EXPECT_NEAR(MaxElevationDeg(dn, 40.0, -105.0), expected, 0.35) << c.month << "/" << c.day;
    }
}

TEST(SolarPosition, AzimuthAndDistance) {
    int32_t dn = DayNumber(6, 21, 2000);
    // Local solar noon at 105 W is near 19:00 UTC: the sun stands due south at 40 N.
    SolarPos noon = SolarPosition(dn, 19.0, 40 * kDeg, -105 * kDeg);
    EXPECT_NEAR(noon.azimuth / kDeg, 180.0, 3.0);
    // At 14:00 UTC it is about 07:00 local solar time at 105 W, so the June sun is in the
    // east-northeast, between 45 and 120 degrees. At 24:00 UTC (about 17:00 local) it has moved
    // into the west.
    SolarPos morning = SolarPosition(dn, 14.0, 40 * kDeg, -105 * kDeg);
    EXPECT_GT(morning.azimuth / kDeg, 45.0);
    EXPECT_LT(morning.azimuth / kDeg, 120.0);
    SolarPos evening = SolarPosition(dn, 24.0, 40 * kDeg, -105 * kDeg);
    EXPECT_GT(evening.azimuth / kDeg, 240.0);
    // Perihelion in early January, aphelion in early July.
    EXPECT_NEAR(SolarPosition(DayNumber(1, 3, 2000), 12, 0, 0).distance, 0.9833, 0.0005);
    EXPECT_NEAR(SolarPosition(DayNumber(7, 4, 2000), 12, 0, 0).distance, 1.0167, 0.0005);
}

// Arguments beyond ±1 clamp to ±π/2 instead of giving NaN. Near 1 the result must still be the
// true arcsine: for 1 - 1e-9 it is π/2 - sqrt(2e-9), about π/2 - 4.47e-5, so the clamp must not
// start early.
TEST(SolarPosition, GuardedArcSin) {
    EXPECT_DOUBLE_EQ(GuardedArcSin(2.0), M_PI / 2);
    EXPECT_DOUBLE_EQ(GuardedArcSin(-2.0), -M_PI / 2);
    EXPECT_NEAR(GuardedArcSin(0.5), std::asin(0.5), 1e-15);
    EXPECT_NEAR(GuardedArcSin(1.0 - 1e-9), M_PI / 2 - std::sqrt(2e-9), 1e-12);
    EXPECT_NEAR(GuardedArcSin(-(1.0 - 1e-9)), -(M_PI / 2 - std::sqrt(2e-9)), 1e-12);
}

TEST(AirMass, FormulaAndLowSun) {
    // The argument is the zenith angle in radians: 0 gives just under 1, 60 degrees gives about
    // 1/cos 60 = 2, and past 96.07995 degrees the result is -1.
    EXPECT_DOUBLE_EQ(AirMass(0.0), 1.0 / (1.0 + 0.50572 * std::pow(96.07995, -1.6364)));
    EXPECT_NEAR(AirMass(60 * kDeg), 1.99, 0.01);
    EXPECT_EQ(AirMass(96.081 / 57.29577951), -1);
    EXPECT_EQ(AirMass(100 * kDeg), -1);
    EXPECT_GT(AirMass(90 * kDeg), 30);
}

namespace {

// The textbook form of the position, every sine and cosine written where the formula uses it:
// the computed position must keep these numbers bit for bit.
double ReferenceNorm360(double x) {
    // Splits |x| into whole and fractional parts so fmod works on an integer. Negative inputs are
    // reflected: x = -10.5 gives r = 10.5 and returns 349.5.
    double a = std::fabs(x);
    double whole = std::floor(a);
    double r = std::fmod(whole, 360.0) + (a - whole);
    return x < 0 ? 360.0 - r : r;
}

SolarPos ReferencePosition(int32_t dayNumber, double hour, double lat, double lonEast) {
    const double kPi = 4.0 * std::atan(1.0), kTwoPi = 2.0 * kPi, kRad = kPi / 180.0;
    // n counts days from the point where jd equals 51545, so it is negative for the 1990 dates and
    // positive for 2024 and 2049.
    const double jd = 15019.5 + dayNumber + hour / 24.0;
    const double n = jd - 51545.0;
    const double L = ReferenceNorm360(280.46 + 0.9856474 * n);
    const double g = ReferenceNorm360(357.528 + 0.9856003 * n) * kRad;
    const double l = ReferenceNorm360(L + 1.915 * std::sin(g) + 0.02 * std::sin(2 * g)) * kRad;
    const double eps = (23.439 - 4e-7 * n) * kRad;
    const double num = std::cos(eps) * std::sin(l);
    // atan only returns values in (-π/2, π/2), so the two branches put the right ascension in the
    // correct quadrant, within [0, 2π).
    double ra = std::atan(num / std::cos(l));
    if (std::cos(l) < 0)
        ra += kPi;
    else if (num < 0)
        ra += kTwoPi;
    const double dec = GuardedArcSin(std::sin(eps) * std::sin(l));
    // Local mean sidereal time in hours, using the east longitude divided by 15. It is folded into
    // [0, 24), with the extra check catching floor rounding, and then turned into radians.
    double lmst = 6.697375 + 0.0657098242 * n + hour + (lonEast / kRad) / 15.0;
    lmst -= 24.0 * std::floor(lmst / 24.0);
    if (lmst < 0)
        lmst += 24.0;
    lmst *= kTwoPi / 24.0;
    // The hour angle is wrapped into [-π, π] so the sign of sin(ha) tells morning from afternoon
    // in the azimuth step.
    double ha = lmst - ra;
    if (ha < -kPi)
        ha += kTwoPi;
    else if (ha > kPi)
        ha -= kTwoPi;
    const double el =
        GuardedArcSin(std::sin(dec) * std::sin(lat) + std::cos(dec) * std::cos(lat) * std::cos(ha));
    // The arcsine alone gives only a half circle. The declination test moves the result to the far
    // side (π - az), and a negative sine adds 2π, so south comes out at π.
    double az = GuardedArcSin(-std::cos(dec) * std::sin(ha) / std::cos(el));
    if (std::sin(dec) - std::sin(el) * std::sin(lat) < 0)
        az = kPi - az;
    else if (std::sin(az) < 0)
        az += kTwoPi;
    // Refraction is added in degrees. Above 19.225 degrees a cotangent term is used, between
    // -0.762 and 19.225 a rational fit, and below that nothing is added.
    double eDeg = el / kRad, refr = 0;
    if (eDeg >= 19.225)
        refr = std::cos(el) <= 0 ? 0.0 : 0.0159023996 / std::tan(el);
    else if (eDeg > -0.762)
        refr = 3.51823 * (0.1594 + 0.0196 * eDeg + 0.00002 * eDeg * eDeg) /
               (1 + 0.505 * eDeg + 0.0845 * eDeg * eDeg);
    SolarPos p;
    p.elevation = (eDeg + refr) * kRad;
    p.azimuth = az;
    p.distance = 1.00014 - 0.01671 * std::cos(g) - 0.00014 * std::cos(2 * g);
    return p;
}

} // namespace

TEST(SolarPosition, SameBitsAsTheTextbookFormAndTheSiteElevation) {
    // Sites on both hemispheres and the poles, every 7 minutes plus a few seconds over years
    // before and after 2000 (negative and positive day offsets).
    const double sites[][2] = {{40, -105}, {-33.9, 18.4}, {89.9, 0}, {-90, 180}, {0, -179.99}, {64.8, 147.7}};
    for (const auto& s : sites) {
        const double lat = s[0] * kDeg, lon = s[1] * kDeg;
        SiteSun sun(lat, lon);
        for (int32_t day :
             {DayNumber(1, 1, 1990), DayNumber(6, 21, 2000), DayNumber(12, 31, 2024), DayNumber(3, 1, 2049)})
            for (int32_t second = 3; second < 86400 * 3; second += 7 * 60 + 3) {
                // second runs across three days in steps of 423 s. For example, second = 90000
                // gives d = day + 1 and sec = 3600.
                const int32_t d = day + second / 86400, sec = second % 86400;
                const SolarPos ref = ReferencePosition(d, sec / 3600.0, lat, lon);
                const SolarPos got = SolarPosition(d, sec / 3600.0, lat, lon);
                ASSERT_EQ(ref.elevation, got.elevation) << s[0] << " " << d << " " << sec;
                ASSERT_EQ(ref.azimuth, got.azimuth) << s[0] << " " << d << " " << sec;
                ASSERT_EQ(ref.distance, got.distance);
                // SiteSun, built once per site, must give the same elevation as the free function.
                // Its CosZenith takes whole seconds and must equal the sine of the refracted
                // elevation exactly.
                ASSERT_EQ(ref.elevation, sun.Elevation(d, sec / 3600.0));
                ASSERT_EQ(std::sin(ref.elevation), sun.CosZenith(d, sec));
            }
    }
}
