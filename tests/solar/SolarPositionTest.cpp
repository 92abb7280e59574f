#include "base/DateTime.h"
#include "solar/SolarPosition.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace lumlog;

namespace {
const double kDeg = M_PI / 180.0;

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
        double expected = 90.0 - std::fabs(40.0 - c.declination);
        EXPECT_NEAR(MaxElevationDeg(dn, 40.0, -105.0), expected, 0.35) << c.month << "/" << c.day;
    }
}

TEST(SolarPosition, AzimuthAndDistance) {
    int32_t dn = DayNumber(6, 21, 2000);
    // Local solar noon at 105 W is near 19:00 UTC: the sun stands due south at 40 N.
    SolarPos noon = SolarPosition(dn, 19.0, 40 * kDeg, -105 * kDeg);
    EXPECT_NEAR(noon.azimuth / kDeg, 180.0, 3.0);
    SolarPos morning = SolarPosition(dn, 14.0, 40 * kDeg, -105 * kDeg);
    EXPECT_GT(morning.azimuth / kDeg, 45.0);
    EXPECT_LT(morning.azimuth / kDeg, 120.0);
    SolarPos evening = SolarPosition(dn, 24.0, 40 * kDeg, -105 * kDeg);
    EXPECT_GT(evening.azimuth / kDeg, 240.0);
    // Perihelion in early January, aphelion in early July.
    EXPECT_NEAR(SolarPosition(DayNumber(1, 3, 2000), 12, 0, 0).distance, 0.9833, 0.0005);
    EXPECT_NEAR(SolarPosition(DayNumber(7, 4, 2000), 12, 0, 0).distance, 1.0167, 0.0005);
}

TEST(SolarPosition, GuardedArcSin) {
    EXPECT_DOUBLE_EQ(GuardedArcSin(2.0), M_PI / 2);
    EXPECT_DOUBLE_EQ(GuardedArcSin(-2.0), -M_PI / 2);
    EXPECT_NEAR(GuardedArcSin(0.5), std::asin(0.5), 1e-15);
    EXPECT_NEAR(GuardedArcSin(1.0 - 1e-9), M_PI / 2 - std::sqrt(2e-9), 1e-12);
    EXPECT_NEAR(GuardedArcSin(-(1.0 - 1e-9)), -(M_PI / 2 - std::sqrt(2e-9)), 1e-12);
}

TEST(AirMass, FormulaAndLowSun) {
    EXPECT_DOUBLE_EQ(AirMass(0.0), 1.0 / (1.0 + 0.50572 * std::pow(96.07995, -1.6364)));
    EXPECT_NEAR(AirMass(60 * kDeg), 1.99, 0.01);
    EXPECT_EQ(AirMass(96.081 / 57.29577951), -1);
    EXPECT_EQ(AirMass(100 * kDeg), -1);
    EXPECT_GT(AirMass(90 * kDeg), 30);
}
