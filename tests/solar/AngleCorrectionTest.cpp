/*
 * Tests the Solar Info check, its application to observation tables, the angle-correction factor
 * functions and Clip rounding. ThreeColumnHeader and OneChannel build a one-channel photometer
 * header and a matching Solar Info record; tests change single fields from there. ZenithOfRow
 * gives the solar zenith the correction is expected to use for a row, so expected corrected values
 * can be derived. validSC returns "" when the record fits the data and otherwise a list of
 * mismatch tags; ApplySolarInfo scales cells by 4, corrects direct and total columns, and returns
 * a status code.
 */
#include "base/DateTime.h"
#include "solar/AngleCorrection.h"
#include "solar/SolarInfoParse.h"
#include "solar/SolarPosition.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace lumlog;

namespace {

// Starts at 17:00 at 105 degrees west, which is 10:00 local (17 - 105/15), so row 0 is in
// daylight.
DataHeader ThreeColumnHeader() {
    DataHeader h;
    h.HeadModel = kPhotometer;
    h.UnitId = 77;
    h.HeadId = 77;
    h.HasShadowband = true;
    h.ShadowbandChannels = 1;
    h.DataColumns = 3;
    h.FirstShadowbandColumn = 1;
    h.FirstDay = DayNumber(6, 21, 2020);
    h.FirstSecond = 17 * 3600;
    h.SampleInterval = 60;
    h.RecordInterval = 60;
    h.Latitude = 40;
    h.Longitude = 105; // west
    return h;
}

// One channel: direct column 0, diffuse 1, total 2.
SolarInfo OneChannel(int type, uint16_t tableValue = 32768) {
    SolarInfo s;
    s.UnitId = 77;
    s.HeadId = 77;
    s.HeadModel = kPhotometer;
    s.ShadowbandChannels = 1;
    s.DataColumns = 3;
    s.ValidFrom = 32000;
    s.ChannelCount = 1;
    s.Channels[1] = SolarChannel{2, 1, 0, static_cast<int16_t>(type), "A"};
    // Table types get one block with every entry equal. 32768 gives a factor of 1.0, since factors
    // come out as 32768 divided by the entry.
    if (type == kChanTable || type == kChanTableNL) {
        CorrectionBlock b;
        b.fill(tableValue);
        s.Tables.push_back(b);
    }
    return s;
}

double ZenithOfRow(const DataHeader& h, int row) {
    const double d2r = M_PI / 180;
    // Uses the start second plus 7 plus 60 seconds per row. The longitude is negated because the
    // header stores west as positive.
    SolarPos p = SolarPosition(h.FirstDay, (h.FirstSecond + 7 + 60.0 * row) / 3600.0, h.Latitude * d2r,
                               -h.Longitude * d2r);
    return M_PI / 2 - p.elevation;
}

} // namespace

TEST(ValidSC, Messages) {
    DataHeader h = ThreeColumnHeader();
    EXPECT_EQ(validSC(nullptr, h), "No SC.");
    SolarInfo s = OneChannel(kChanNone);
    EXPECT_EQ(validSC(&s, h), "");
    // Five mismatches at once yield five tags in a fixed order.
    s.ShadowbandChannels = 2;
    s.HeadModel = kMultifilter;
    s.ValidFrom = h.FirstDay + 0.75;
    s.DataColumns = 4;
    s.UnitId = 1;
    s.HeadId = 2;
    EXPECT_EQ(
        validSC(&s, h),
        "Bad Solar Info! : # diodes,  model,  Data predates Solarinfo date, # columns, Unit ID, Head ID, ");

    h.FirstShadowbandColumn = 3; // channel 1 total column 2
    SolarInfo d = DefaultSolarInfo(h);
    EXPECT_EQ(validSC(&d, h), "");
    h.DataColumns = 2;
    h.FirstShadowbandColumn = 2;
    d.UnitId = 5;
    d.ChannelCount = 2;
    d.Channels[1].Type = kChanTable;
    d.Channels[2].Type = kChanTableNL;
    // Two table-type channels in a default record give two "Illegal Tables" tags.
    EXPECT_EQ(validSC(&d, h),
              "Bad DEFAULT Solar Info! : # columns,  default ID,  # auxiliary channels, Illegal "
              "Tables,  Illegal Tables, ");
    // A photometer default (channel 1 total column 2) against data whose shadowband starts at column 1.
    DataHeader p = ThreeColumnHeader();
    SolarInfo pd = DefaultSolarInfo(p);
    p.FirstShadowbandColumn = 1;
    EXPECT_EQ(validSC(&pd, p), "Bad DEFAULT Solar Info! :  # auxiliary channels,");
}

TEST(ApplySolarInfo, ScalingAndStatusCodes) {
    DataHeader h = ThreeColumnHeader();
    SolarInfo none = OneChannel(kChanNone);
    // After scaling by 4, 8191 gives 32764. 8192 and -8192 reach plus or minus 32768 and become
    // kMissing, and the status is kApplyOverflow. kMissing cells stay missing.
    std::vector<int16_t> cells = {8191, -8191, kMissing, 8192, 0, -8192, 100, 200, 300};
    ObservationTable t{cells.data(), 3, 3};
    EXPECT_EQ(ApplySolarInfo(t, h, none), kApplyOverflow);
    EXPECT_EQ(cells, (std::vector<int16_t>{32764, -32764, kMissing, kMissing, 0, kMissing, 400, 800, 1200}));
    EXPECT_TRUE(h.AngleCorrected);
    auto before = cells;
    // The header flag set by the first call blocks a second scaling.
    EXPECT_EQ(ApplySolarInfo(t, h, none), kApplyAlreadyCorrected);
    EXPECT_EQ(cells, before);

    DataHeader h2 = ThreeColumnHeader();
    SolarInfo other = OneChannel(kChanLicor);
    other.UnitId = 78;
    std::vector<int16_t> c2 = {1, 2, 3};
    ObservationTable t2{c2.data(), 1, 3};
    // A wrong unit changes neither the cells nor the header flag.
    EXPECT_EQ(ApplySolarInfo(t2, h2, other), kApplyWrongUnit);
    EXPECT_FALSE(h2.AngleCorrected);
    EXPECT_EQ(c2, (std::vector<int16_t>{1, 2, 3}));
    // A default record applies to any unit.
    SolarInfo def = DefaultSolarInfo(h2);
    EXPECT_EQ(ApplySolarInfo(t2, h2, def), kApplyDone);
}

TEST(ApplySolarInfo, CorrectsDirectAndTotal) {
    DataHeader h = ThreeColumnHeader();
    const int rows = 3;
    // Row 0 has direct 1000, diffuse 300 and total 999. Scaled by 4 and with factor 1.0, direct
    // becomes 4000 and total becomes 1200 + 4000 cos z.
    std::vector<int16_t> cells = {1000, 300, 999, 0, 300, 999, 1000, kMissing, 999};
    ObservationTable t{cells.data(), rows, 3};
    SolarInfo s = OneChannel(kChanTable); // response 1.0 at every angle
    ASSERT_EQ(ApplySolarInfo(t, h, s), kApplyDone);
    double z0 = ZenithOfRow(h, 0);
    EXPECT_EQ(cells[0], 4000);
    EXPECT_EQ(cells[2], Clip(1200 + 4000 * std::cos(z0)));
    EXPECT_EQ(cells[3], 0);    // a zero direct reading is left alone
    // 999 * 4 = 3996: only scaled, not recomputed.
    EXPECT_EQ(cells[5], 3996); // ... and so is the total
    EXPECT_EQ(cells[7], kMissing);
    EXPECT_EQ(cells[8], kMissing); // no diffuse: no total

    DataHeader hl = ThreeColumnHeader();
    std::vector<int16_t> lc = {1000, 300, 999};
    ObservationTable tl{lc.data(), 1, 3};
    SolarInfo licor = OneChannel(kChanLicor);
    ASSERT_EQ(ApplySolarInfo(tl, hl, licor), kApplyDone);
    double v = 4000 * LicorCosineFactor(z0);
    EXPECT_EQ(lc[0], Clip(v));
    EXPECT_EQ(lc[2], Clip(1200 + v * std::cos(z0)));

    // At night the table lookup falls outside -90..90 degrees: the factor is 0.
    DataHeader hn = ThreeColumnHeader();
    // 7 * 3600 minus the 7 hour offset is local midnight. The factor 0 gives direct 0 and a total
    // of only the diffuse 300 * 4.
    hn.FirstSecond = 7 * 3600; // 00:00 local
    std::vector<int16_t> nc = {1000, 300, 999};
    ObservationTable tn{nc.data(), 1, 3};
    ASSERT_EQ(ApplySolarInfo(tn, hn, s), kApplyDone);
    EXPECT_EQ(nc[0], 0);
    EXPECT_EQ(nc[2], 1200);

    // Columns at or beyond the row are never addressed: the channel is left alone.
    DataHeader hb = ThreeColumnHeader();
    SolarInfo beyond = OneChannel(kChanLicor);
    beyond.Channels[1].DirectColumn = 3;
    beyond.Channels[1].TotalColumn = 30000;
    std::vector<int16_t> bc = {10, 20, 30, 99};
    ObservationTable tb{bc.data(), 1, 3};
    ASSERT_EQ(ApplySolarInfo(tb, hb, beyond), kApplyDone);
    // All three cells are scaled to 40, 80 and 120, but the channel's out-of-range columns are not
    // corrected, and the cell after the table (99) is untouched.
    EXPECT_EQ(bc, (std::vector<int16_t>{40, 80, 120, 99}));
}

TEST(AngleCorrection, Factors) {
    const double d = M_PI / 180;
    struct {
        double deg, f;
    } licor[] = {{0, 1.0},    {55, 0.99},  {60, 0.995}, {65, 1.004},
                 {70, 1.015}, {75, 1.022}, {80, 1.015}, {82, 1.0025}};
    for (auto c : licor)
        EXPECT_NEAR(LicorCosineFactor(c.deg * d), c.f, 1e-6) << c.deg;

    // SN half: response 0.5 at negative angles, 1.0 at positive; WE half: 0.25 / ~2.0.
    CorrectionBlock b;
    // The first kTableEntries entries are the SN half and the next are the WE half. Entries below
    // 90 stand for negative angles.
    for (int k = 0; k < kTableEntries; ++k) {
        b[k] = k < 90 ? 16384 : 32768;
        b[kTableEntries + k] = k < 90 ? 8192 : 65535;
    }
    const double z = 30 * d;
    const double weEast = 32768.0 / 65535;
    // Azimuth pi is south, pi/2 east, 0 north and 3pi/2 west. South reads SN at -z: 32768/16384 =
    // 2.0. West reads WE at -z: 32768/8192 = 4.0.
    EXPECT_NEAR(TableCorrectionFactor(false, &b, M_PI, z), 2.0, 1e-8);        // due south: SN at -z
    EXPECT_NEAR(TableCorrectionFactor(false, &b, M_PI / 2, z), weEast, 1e-8); // due east: WE at +z
    EXPECT_NEAR(TableCorrectionFactor(false, &b, 0, z), 1.0, 1e-8);           // due north: SN at +z
    EXPECT_NEAR(TableCorrectionFactor(false, &b, 1.5 * M_PI, z), 4.0, 1e-8);  // due west: WE at -z
    EXPECT_NEAR(TableCorrectionFactor(true, &b, M_PI, z), 1.0, 1e-8);         // southern: mirrored
    // Northeast lies halfway between north (SN at +z, 1.0) and east (WE at +z). The factor is
    // their mean.
    EXPECT_NEAR(TableCorrectionFactor(false, &b, M_PI / 4, z), 1.0 + 0.5 * (weEast - 1.0), 1e-9);
    // A zenith beyond 90 degrees, or no table, gives 0.
    EXPECT_EQ(TableCorrectionFactor(false, &b, M_PI, 95 * d), 0.0);
    EXPECT_EQ(TableCorrectionFactor(false, nullptr, M_PI, z), 0.0);

    bool ok = true;
    uint16_t half[kTableEntries];
    for (int k = 0; k < kTableEntries; ++k)
        half[k] = static_cast<uint16_t>(k == 91 ? 16384 : (k == 0 ? 0 : 32768));
    // The expected 1.25 is a quarter of the way from factor 1.0 (32768) to factor 2.0 (16384).
    // That matches interpolating the factors, not the raw entries, which would give about 1.14.
    EXPECT_NEAR(TableLookup(half, 0.25, ok), 1.25, 1e-12);
    EXPECT_TRUE(ok);
    EXPECT_NEAR(TableLookup(half, -90, ok), 0.5, 1e-12); // 0 is read as 65536
    EXPECT_TRUE(ok);
    TableLookup(half, 90, ok); // T(91) does not exist
    EXPECT_FALSE(ok);
    // Reset because only failure is checked to clear ok.
    ok = true;
    TableLookup(half, NAN, ok);
    EXPECT_FALSE(ok);
}

// Halves round to even (2.5 to 2, 3.5 to 4, -2.5 to -2). Magnitudes of 32767 or more, and NaN,
// become kMissing.
TEST(AngleCorrection, Clip) {
    struct {
        double x;
        int16_t v;
    } cases[] = {{2.5, 2},          {3.5, 4},           {-2.5, -2},      {32766.4, 32766},
                 {32767, kMissing}, {-32767, kMissing}, {1e9, kMissing}, {NAN, kMissing}};
    for (auto c : cases)
        EXPECT_EQ(Clip(c.x), c.v) << c.x;
}
