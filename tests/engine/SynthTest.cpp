// The synthetic-data generator and the data-file writer: generated files unpack to what went in.
#include "engine/DataWriter.h"
#include "base/DateTime.h"
#include "engine/Synth.h"
#include "engine/Unpack.h"
#include "solar/SolarPosition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

using namespace lumlog;

namespace {

// The result code of UnpackBuffer, the header it decoded, and the table it filled row by row with
// one int16 per cell.
struct Unpacked {
    int32_t result = 0;
    DataHeader header;
    std::vector<int16_t> table;
};

Unpacked Unpack(const std::vector<uint8_t>& file, size_t factor = 5) {
    Unpacked u;
    // The reservation is (file size + 1024) × factor bytes, and the table gets half as many int16
    // cells. For example, a 10,000-byte file with the default factor 5 gets 55,120 bytes, which is
    // 27,560 cells. Night and gap records unpack to many times their size, so the factor leaves
    // room for them.
    const int32_t capacity = static_cast<int32_t>((file.size() + 1024) * factor);
    u.table.resize(static_cast<size_t>(capacity) / 2);
    // The result is the number of table bytes written, or a negative code. Passing false as the
    // last argument keeps failures out of the log.
    u.result = UnpackBuffer(u.header, file.data(), static_cast<int32_t>(file.size()), u.table.data(),
                            capacity, false);
    return u;
}

// Least-squares line through (x, y): slope and intercept.
std::pair<double, double> Fit(const std::vector<double>& x, const std::vector<double>& y) {
    const double n = static_cast<double>(x.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    // The slope is (nΣxy − ΣxΣy) / (nΣx² − (Σx)²) and the intercept is mean y minus slope times
    // mean x. For the points (1,1) and (2,3): slope (14 − 12)/(10 − 9) = 2, intercept (4 − 6)/2 =
    // −1. The denominator is zero when all x are equal, so callers first make sure there are many
    // points.
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return {slope, (sy - slope * sx) / n};
}

} // namespace

// Each case generates a file, unpacks it, and compares every cell with what the generator wrote.
// The only exception is the direct block of converted day rows, which is checked against the
// conversion rule instead.
TEST(Synth, GeneratedFilesUnpackToWhatWentIn) {
    struct Case {
        const char* legend;
        SynthParams p;
    };
    // Every case starts from 2 days of 300 s records sampled every 30 s with seed 7, then applies
    // its own edit. The cases that set sampleInterval to 300, equal to the record interval, are
    // the ones the legends call no averaging.
    auto make = [](auto edit) {
        SynthParams p;
        p.days = 2;
        p.recordInterval = 300;
        p.sampleInterval = 30;
        p.seed = 7;
        edit(p);
        return p;
    };
    const Case cases[] = {
        {"averaged, aux, counters, gaps, clouds", make([](SynthParams& p) {
             p.allTimeAux = 3;
             p.daytimeAux = 2;
             p.counters = 2;
             p.gaps = 4;
             p.cloudFraction = 0.3;
         })},
        {"no averaging: direct horizontal stored", make([](SynthParams& p) {
             p.sampleInterval = 300;
             p.noise = 0;
             p.allTimeAux = 1;
         })},
        {"archived, southern site east of Greenwich", make([](SynthParams& p) {
             p.archived = true;
             p.latitude = -33.9;
             p.longitudeEast = 18.4;
             p.shadowbandChannels = 3;
         })},
        {"no shadowband head", make([](SynthParams& p) {
             p.shadowbandChannels = 0;
             p.allTimeAux = 2;
             p.daytimeAux = 1;
         })},
        {"older layout without averaging", make([](SynthParams& p) {
             p.olderLayout = true;
             p.sampleInterval = 300;
             p.allTimeAux = 4;
             p.shadowbandChannels = 5;
             p.gaps = 2;
         })},
        {"dummy data, no averaging: stored as read", make([](SynthParams& p) {
             p.dummyData = true;
             p.sampleInterval = 300;
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        const SynthFile f = GenerateSynthetic(c.p);
        const SynthTruth& t = f.truth;
        Unpacked u = Unpack(f.bytes);
        // Each unpacked cell is two bytes, so the result must be rows × columns × 2.
        ASSERT_EQ(u.result, t.rows * t.columns * 2);
        ASSERT_EQ(u.header.RecordCount, t.rows);
        EXPECT_EQ(u.header.HasGaps, c.p.gaps > 0);
        EXPECT_EQ(u.header.Archived, c.p.archived);
        const int D = c.p.shadowbandChannels;
        // The stored direct horizontal count becomes a direct normal reading only without
        // averaging, without dummy data, and with at least one shadowband channel.
        const bool converted = !c.p.Averaging() && !c.p.dummyData && D > 0;
        // This is the 0-based index of the first direct column. FirstShadowbandColumn is 1-based,
        // and D global columns and D diffuse columns come before the direct block. For example,
        // with first shadowband column 2 and D = 3 it is 7, so the direct block is columns 8 to
        // 10.
        const int direct0 = u.header.FirstShadowbandColumn - 1 + 2 * D;
        int days = 0, nights = 0, gaps = 0;
        for (int32_t r = 0; r < t.rows; ++r) {
            const size_t base = static_cast<size_t>(r) * t.columns;
            const bool day = t.kind[static_cast<size_t>(r)] == SynthTruth::Day;
            days += day;
            nights += t.kind[static_cast<size_t>(r)] == SynthTruth::Night;
            gaps += t.kind[static_cast<size_t>(r)] == SynthTruth::Gap;
            for (int col = 0; col < t.columns; ++col) {
                const int16_t got = u.table[base + col];
                const int16_t in = t.written[base + col];
                // All cells outside the converted direct block must come back exactly as written.
                if (!(converted && day && col >= direct0 && col < direct0 + D)) {
                    ASSERT_EQ(got, in) << "row " << r << " column " << col + 1;
                    continue;
                }
                // Horizontal count back to normal incidence: exact rule, and within the
                // quantisation of the horizontal count (noise is off in these cases).
                const double sinE = t.sinElevation[static_cast<size_t>(r)];
                ASSERT_EQ(got, DirectNormalReading(in, sinE, !c.p.olderLayout)) << "row " << r;
                // The truth holds D direct normal values per row, one for each channel, in the
                // same order as the columns.
                const double truth = t.directNormal[static_cast<size_t>(r) * D + (col - direct0)];
                // The value 8191 is the clipped reading, which can lie far from the truth, so it
                // is left out. Rounding the horizontal count moves it by at most 0.5, which 1/sinE
                // scales, and rounding the result adds another 0.5. With sinE = 0.25 the bound is
                // 2.5.
                if (got != 8191 && c.p.noise == 0) {
                    ASSERT_LE(std::fabs(got - truth), 0.5 / sinE + 0.5 + 1e-9) << "row " << r;
                }
            }
        }
        // Two days always include night records. Day records are only required when there is a
        // shadowband head.
        EXPECT_GT(nights, 0);
        if (D > 0) {
            EXPECT_GT(days, 0);
        }
        EXPECT_EQ(gaps > 0, c.p.gaps > 0);
    }
}

TEST(Synth, LangleyLineRecoversTauAndV0) {
    // One clear morning without noise: ln(I * r^2) against air mass is a line of slope -tau
    // through ln V0 (up to count quantisation).
    SynthParams p;
    p.days = 1;
    p.recordInterval = 60;
    p.sampleInterval = 15;
    p.noise = 0;
    p.shadowbandChannels = 3;
    // Each of the three channels gets its own V0 and tau, so a mix-up between channels would show
    // as a wrong fit.
    p.v0 = {2500, 3000, 3500};
    p.tau = {0.3, 0.1, 0.05};
    const SynthFile f = GenerateSynthetic(p);
    Unpacked u = Unpack(f.bytes);
    ASSERT_GT(u.result, 0);
    const DataHeader& h = u.header;
    for (int c = 0; c < 3; ++c) {
        std::vector<double> m, lnI;
        int32_t day = h.FirstDay, second = h.FirstSecond;
        const double rad = 3.14159265 / 180.0;
        // Each record's time is the header's first time advanced by RecordInterval per row, the
        // same steps the decoder takes.
        for (int32_t r = 0; r < h.RecordCount; ++r, AdvanceTime(day, second, h.RecordInterval)) {
            // Longitude is negated because the header stores west as positive: 112.5 is reported
            // as W, for example.
            const SolarPos sp = SolarPosition(day, second / 3600.0, h.Latitude * rad, -h.Longitude * rad);
            // Air mass is taken from the zenith angle, which is π/2 minus the elevation.
            const double airMass = AirMass(3.14159265 / 2 - sp.elevation);
            const int16_t v =
                u.table[static_cast<size_t>(r) * h.DataColumns + h.FirstShadowbandColumn - 1 + 6 + c];
            const bool morning = NoonHourAngle(day, second / 3600.0, -h.Longitude) < 0;
            // Counts of 0 or below are left out because the logarithm needs a positive value. The
            // window of air mass 2 to 6 keeps only the slanted part of the morning.
            if (v > 0 && morning && airMass >= 2 && airMass <= 6) {
                m.push_back(airMass);
                lnI.push_back(std::log(v * sp.distance * sp.distance));
            }
        }
        // More than 30 points keeps the fit well defined and its slope close to the true one.
        ASSERT_GT(m.size(), 30u);
        const auto [slope, intercept] = Fit(m, lnI);
        // Quantised counts bend the line only slightly, so tau must come within 0.003 and V0
        // within 1%.
        EXPECT_NEAR(-slope, p.tau[static_cast<size_t>(c)], 0.003) << "channel " << c + 1;
        EXPECT_NEAR(std::exp(intercept), p.v0[static_cast<size_t>(c)], 0.01 * p.v0[static_cast<size_t>(c)])
            << "channel " << c + 1;
    }
    // Without daily variation, the first half day's tau for channel 1 is the configured 0.3
    // exactly.
    ASSERT_FALSE(f.truth.tau.empty());
    EXPECT_DOUBLE_EQ(f.truth.tau[0].tau[0], 0.3);
}

TEST(Synth, HalfDayTauVariationAndDeterminism) {
    SynthParams p;
    p.days = 3;
    p.recordInterval = 600;
    p.sampleInterval = 60;
    p.tauDailyVariation = 0.2;
    p.seed = 11;
    const SynthFile a = GenerateSynthetic(p);
    // The same seed must reproduce the file byte for byte, and a different seed must change it.
    EXPECT_EQ(a.bytes, GenerateSynthetic(p).bytes);
    p.seed = 12;
    EXPECT_NE(a.bytes, GenerateSynthetic(p).bytes);
    // Midnight UTC at 105 W is evening: the period covers parts of 4 local dates, 6 or 7 half days.
    ASSERT_GE(a.truth.tau.size(), 6u);
    ASSERT_LE(a.truth.tau.size(), 8u);
    bool varied = false;
    for (size_t i = 0; i < a.truth.tau.size(); ++i) {
        const auto& half = a.truth.tau[i];
        if (i > 0) {
            // Consecutive half days alternate between morning and afternoon.
            EXPECT_NE(half.afternoon, a.truth.tau[i - 1].afternoon);
        }
        // With a variation of 0.2, each channel's half-day tau must stay within ±20% of p.Tau(c).
        // The 1e-12 allows for floating-point rounding at the edges.
        for (int c = 0; c < 7; ++c) {
            EXPECT_GE(half.tau[c], p.Tau(c) * 0.8 - 1e-12);
            EXPECT_LE(half.tau[c], p.Tau(c) * 1.2 + 1e-12);
            varied = varied || half.tau[c] != p.Tau(c);
        }
    }
    // At least one value must differ from its base, otherwise the variation was never applied.
    EXPECT_TRUE(varied);
}

// Each case moves a single parameter of the defaults out of range, and generation must refuse it
// with invalid_argument.
TEST(Synth, ParameterChecks) {
    struct Case {
        const char* legend;
        void (*edit)(SynthParams&);
    };
    const Case cases[] = {
        {"latitude", [](SynthParams& p) { p.latitude = 91; }},
        {"record shorter than sample", [](SynthParams& p) { p.recordInterval = 10; }},
        {"eight channels", [](SynthParams& p) { p.shadowbandChannels = 8; }},
        {"too many aux channels", [](SynthParams& p) { p.allTimeAux = 20, p.daytimeAux = 13; }},
        {"older layout with counters", [](SynthParams& p) { p.olderLayout = true, p.counters = 1; }},
        {"older layout without shadowband",
         [](SynthParams& p) { p.olderLayout = true, p.shadowbandChannels = 0; }},
        {"V0 list too short",
         [](SynthParams& p) {
             p.v0 = {1000, 2000};
         }},
        {"V0 beyond 12 bits", [](SynthParams& p) { p.v0 = {5000}; }},
        {"negative tau", [](SynthParams& p) { p.tau = {-0.1}; }},
        {"cloud fraction", [](SynthParams& p) { p.cloudFraction = 1.5; }},
        {"start day", [](SynthParams& p) { p.startDay = 70000; }},
        {"aerosol beta", [](SynthParams& p) { p.aerosolBeta = 6; }},
        {"aerosol alpha", [](SynthParams& p) { p.aerosolBeta = 0.1, p.aerosolAlpha = NAN; }},
        {"aerosol variation", [](SynthParams& p) { p.aerosolVariation = 1.5; }},
        {"pressure", [](SynthParams& p) { p.pressure = 50; }},
    };
    for (const Case& c : cases) {
        SynthParams p;
        c.edit(p);
        EXPECT_THROW(GenerateSynthetic(p), std::invalid_argument) << c.legend;
    }
}

// EncodeHeader's second argument is the stream byte count written into the header. The current
// layout gives 35 bytes and revision 11 gives 27.
TEST(DataWriter, HeaderBytesOfBothLayouts) {
    DataHeader h;
    h.Revision = 13;
    h.UnitId = 0x0102;
    h.HeadId = 0x0304;
    h.Longitude = 90;
    h.Latitude = -45;
    h.ControlByte = 0x21;
    h.SampleInterval = 15;
    h.RecordInterval = 60;
    h.FirstDay = 0xABCD;
    h.FirstSecond = 0x012345;
    h.ShadowbandChannels = 3;
    h.DaytimeMask = 0x11223344;
    h.AllTimeMask = 0x55667788;
    h.CounterControl = 0x000321;
    h.ErrorFlags = 0x7F;
    const std::vector<uint8_t> current = {0x0D, 0x01, 0x02, 0x03, 0x04, 0x40, 0x00, 0xE0, 0x00,
                                          0x21, 0x00, 0x0F, 0x00, 0x3C, 0xAB, 0xCD, 0x01, 0x23,
                                          0x45, 0x03, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                          0x88, 0x00, 0x03, 0x21, 0x00, 0x00, 0x10, 0x7F};
    EXPECT_EQ(EncodeHeader(h, 16), current);
    h.Revision = 11;
    // The older layout reports only 16 auxiliary channels, so both masks are narrowed to values
    // that fit.
    h.AllTimeMask = 0x00FF;
    h.DaytimeMask = 0x0001;
    const std::vector<uint8_t> older = {0x0B, 0x01, 0x02, 0x40, 0x00, 0xE0, 0x00, 0x21, 0x00,
                                        0xFF, 0x00, 0x01, 0x00, 0x0F, 0x00, 0x3C, 0x01, 0x23,
                                        0x45, 0xAB, 0xCD, 0x00, 0x00, 0x03, 0x00, 0x00, 0x10};
    EXPECT_EQ(EncodeHeader(h, 16), older);
}

TEST(DataWriter, RefusesWhatTheStreamCannotHold) {
    DataHeader h;
    h.Revision = 13;
    h.ControlByte = 0x21;
    h.ShadowbandChannels = 1;
    h.RecordInterval = 60;
    DataWriter w(h);
    // The value 4096 needs more than 12 bits of magnitude, and kMissing cannot be stored, so the
    // writer rejects both.
    const int16_t big[3] = {1, 2, 4096};
    const int16_t missing[3] = {kMissing, 2, 3};
    EXPECT_THROW(w.DayRow(big), std::invalid_argument);
    EXPECT_THROW(w.DayRow(missing), std::invalid_argument);
    EXPECT_THROW(w.Finish(), std::length_error); // nothing to count
    // With 16 MiB of data the byte count is one past the largest 24-bit value, 0xFFFFFF.
    w.Raw(std::vector<uint8_t>(0x1000000, 0));
    EXPECT_THROW(w.Finish(), std::length_error); // beyond the 24-bit byte count
    // An archived stream needs no byte count and ends in a single end byte, so the size is the
    // 35-byte header, the data and 1.
    EXPECT_EQ(w.Finish(StreamEnd::Archived).size(), 35u + 0x1000000 + 1);

    h.Revision = 11;
    h.AllTimeMask = 0x3;
    h.DaytimeMask = 0x2; // channel 2 bipolar
    DataWriter o(h);
    // The 5 columns are 3 shadowband columns, then channel 1 and channel 2. Channel 2 is bipolar
    // and takes only even values, so −3 is refused while −4096 fits. Channel 1 is not bipolar, so
    // −4 is refused.
    const int16_t odd[5] = {1, 2, 3, 4, -3};
    const int16_t negative[5] = {1, 2, 3, -4, -4};
    const int16_t fine[5] = {1, 2, 3, 4, -4096};
    EXPECT_THROW(o.DayRow(odd), std::invalid_argument);
    EXPECT_THROW(o.DayRow(negative), std::invalid_argument);
    EXPECT_NO_THROW(o.DayRow(fine));

    h.Revision = 13;
    h.ShadowbandChannels = 0; // shadowband bit set, no channels
    EXPECT_THROW(DataWriter{h}, std::invalid_argument);
}

// The decoder says how far it has read so that the caller can hand the file's pages back while the
// table grows. Spoiling every byte as soon as it is reported must not change a single cell: the
// decoder never reads behind what it reported (both layouts, a gap-bearing archived stream too).
TEST(UnpackBuffer, NeverReadsBytesItReportedConsumed) {
    struct Case {
        const char* name;
        SynthParams p;
    };
    std::vector<Case> cases(3);
    for (Case& c : cases) {
        c.p.days = 45; // about 2 MB: the decoder reports a step of 1 MiB more than once
        c.p.allTimeAux = 4;
        c.p.keepTruth = false;
    }
    cases[0].name = "current";
    cases[1].name = "current, archived, gaps";
    cases[1].p.archived = true;
    cases[1].p.gaps = 40;
    cases[2].name = "older";
    cases[2].p.olderLayout = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SynthFile f = GenerateSynthetic(c.p);
        const Unpacked plain = Unpack(f.bytes);
        ASSERT_GT(plain.result, 0);

        // The bytes are spoiled in a copy, which leaves f.bytes intact for the generator's output.
        std::vector<uint8_t> image = f.bytes;
        const int32_t capacity = static_cast<int32_t>((image.size() + 1024) * 5);
        std::vector<int16_t> table(static_cast<size_t>(capacity) / 2);
        std::vector<int32_t> reports;
        DataHeader h;
        const int32_t r =
            UnpackBuffer(h, image.data(), static_cast<int32_t>(image.size()), table.data(), capacity, false,
                         [&](int32_t upTo) {
                             // The first report covers bytes from 0, and each later report covers
                             // bytes from the previous one.
                             const int32_t from = reports.empty() ? 0 : reports.back();
                             // Reports must never go backwards or beyond the image.
                             ASSERT_GE(upTo, from);
                             ASSERT_LE(upTo, static_cast<int32_t>(image.size()));
                             // The reported range is overwritten with 0xA7. Any later read of it
                             // would change a cell and fail the comparison with the plain decode.
                             std::fill(image.begin() + from, image.begin() + upTo, uint8_t{0xA7});
                             reports.push_back(upTo);
                         });
        ASSERT_EQ(r, plain.result);
        EXPECT_GE(reports.size(), 1u);
        EXPECT_EQ(h.RecordCount, plain.header.RecordCount);
        EXPECT_EQ(h.CurrentDay, plain.header.CurrentDay);
        EXPECT_EQ(h.CurrentSecond, plain.header.CurrentSecond);
        // r is in bytes, so r/2 is the number of cells to compare.
        EXPECT_TRUE(std::equal(table.begin(), table.begin() + r / 2, plain.table.begin()));
    }
}

// The table's size is a first reservation: a decoder that runs out of room asks for a larger table
// and goes on. Night records (a kind byte and the all-the-time channels, one whole row each) and
// gap records (five bytes, up to 50,000 rows) unpack to many times their size; started in a table
// of a few rows, the decoder must write exactly the rows of a table large enough from the start,
// and fail as before when no more memory can be had.
TEST(UnpackBuffer, ATableTooSmallGrowsToTheSameRows) {
    struct Case {
        const char* name;
        SynthParams p;
    };
    std::vector<Case> cases(4);
    for (Case& c : cases) {
        c.p.latitude = 80; // polar night: night records only
        // DayNumber takes month, day and year, so this is December 10, when 80° N lies in polar
        // night.
        c.p.startDay = DayNumber(12, 10, 2024);
        c.p.days = 3;
        c.p.keepTruth = false;
    }
    cases[0].name = "night records without all-the-time channels";
    cases[1].name = "night records and four all-the-time channels, archived, gaps";
    cases[1].p.allTimeAux = 4;
    cases[1].p.archived = true;
    cases[1].p.gaps = 30;
    cases[2].name = "older layout";
    cases[2].p.olderLayout = true;
    cases[2].p.allTimeAux = 2;
    cases[3].name = "day and night (June)";
    cases[3].p.latitude = 40;
    cases[3].p.startDay = DayNumber(6, 1, 2024);
    cases[3].p.allTimeAux = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SynthFile f = GenerateSynthetic(c.p);
        // The generous factor 50 makes the plain decode fit at once, giving the rows the grown
        // table must match.
        const Unpacked plain = Unpack(f.bytes, 50);
        ASSERT_GT(plain.result, 0);

        std::vector<int16_t> table(40);
        int grown = 0;
        // The callback gets the number of bytes needed and references to the table pointer and its
        // size in bytes. It must set both, because resize may move the cells. For example, 101
        // needed bytes gives 51 + 7 = 58 cells, which is 116 bytes.
        auto grow = [&](int64_t neededBytes, int16_t*& start, int32_t& bytes) {
            EXPECT_GT(neededBytes, bytes);
            ++grown;
            table.resize(static_cast<size_t>(neededBytes + 1) / 2 + 7);
            start = table.data();
            bytes = static_cast<int32_t>(table.size() * 2);
            // Returning true tells the decoder the room was granted and it may go on.
            return true;
        };
        DataHeader h;
        const int32_t r = UnpackBuffer(h, f.bytes.data(), static_cast<int32_t>(f.bytes.size()), table.data(),
                                       80, false, {}, grow);
        ASSERT_EQ(r, plain.result);
        // Starting from 80 bytes, the decoder must have asked for more space many times.
        EXPECT_GT(grown, 10);
        EXPECT_EQ(h.RecordCount, plain.header.RecordCount);
        EXPECT_EQ(h.CurrentDay, plain.header.CurrentDay);
        EXPECT_TRUE(std::equal(table.begin(), table.begin() + r / 2, plain.table.begin()));

        // No more memory: the failure of a full table.
        std::vector<int16_t> fixed(40);
        // Returning false grants no memory, and the decoder then fails with −2, as it would with a
        // full table.
        auto refuse = [](int64_t, int16_t*&, int32_t&) { return false; };
        EXPECT_EQ(UnpackBuffer(h, f.bytes.data(), static_cast<int32_t>(f.bytes.size()), fixed.data(), 80,
                               false, {}, refuse),
                  -2);
    }
}
