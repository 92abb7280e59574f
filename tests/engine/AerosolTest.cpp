// Aerosol optical depth: the Rayleigh depth and the standard-atmosphere pressure against published
// figures, the cloud screening on small series, and the recovery of a known aerosol depth, its
// Angstrom exponent and its clouds from generated data through the engine's angle correction.
#include "base/NominalHead.h"
#include "engine/Aerosol.h"
#include "engine/CalibrationTrend.h"
#include "engine/Solvane.h"
#include "engine/Synth.h"
#include "solar/SolarInfoWriter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <sstream>

using namespace lumlog;
using namespace lumlog::test;

TEST(Aerosol, RayleighDepthAndPressureMatchPublishedFigures) {
    // Sea-level Rayleigh depths of Hansen and Travis (1974), 0.008569 l^-4 (1 + 0.0113 l^-2 +
    // 0.00013 l^-4), an independent fit of the same scattering: within 1 % of Bodhaine's formula
    // (a wrong coefficient moves it by far more).
    const struct {
        double um, tau;
    } rayleigh[] = {
        {0.415, 0.30911}, {0.500, 0.14359}, {0.673, 0.04284}, {0.870, 0.01518}, {1.625, 0.001234}};
    for (const auto& r : rayleigh)
        EXPECT_NEAR(RayleighOpticalDepth(r.um), r.tau, 0.01 * r.tau) << r.um << " um";
    // The standard atmosphere's pressure at altitude (hPa).
    const struct {
        double metres, hPa;
    } pressure[] = {{0, 1013.25}, {1000, 898.76}, {2000, 794.95}, {3000, 701.12}};
    for (const auto& p : pressure)
        EXPECT_NEAR(StandardAtmospherePressure(p.metres), p.hPa, 0.05) << p.metres << " m";
}

TEST(Aerosol, WavelengthsFromChannelNamesAndTheAngstromExponent) {
    const struct {
        const char* name;
        double um; // NaN: none
    } names[] = {{"415nm", 0.415}, {"Direct 500 nm", 0.5}, {"MFR 1625NM", 1.625}, {"Filter 2", NAN},
                 {"nm", NAN},      {"12nm", NAN},          {"Ch 2 870nm", 0.87}};
    for (const auto& n : names) {
        const double got = WavelengthFromName(n.name);
        if (std::isnan(n.um))
            EXPECT_TRUE(std::isnan(got)) << n.name;
        else
            EXPECT_DOUBLE_EQ(got, n.um) << n.name;
    }
    EXPECT_NEAR(AngstromExponent(0.08 * std::pow(0.5, -1.3), 0.08 * std::pow(0.87, -1.3), 0.5, 0.87), 1.3,
                1e-12);
    EXPECT_TRUE(std::isnan(AngstromExponent(-0.01, 0.05, 0.5, 0.87)));
    EXPECT_TRUE(std::isnan(AngstromExponent(0.1, 0.05, 0.5, 0.5)));
}

TEST(Aerosol, V0FollowsTheRunningMedianAtTheRowsTime) {
    ChannelV0 v;
    v.medians = {{100.25, 3000}, {101.75, 2990}, {103.25, 2980}};
    EXPECT_EQ(v.At(99.0), 3000);   // before the history: its first median
    EXPECT_EQ(v.At(101.75), 2990); // at a half day
    EXPECT_EQ(v.At(103.0), 2990);  // between: the latest before
    EXPECT_EQ(v.At(200.0), 2980);  // after: the last
    v.fixed = 2500;
    EXPECT_EQ(v.At(101.0), 2500);
    EXPECT_TRUE(std::isnan(ChannelV0{}.At(1.0)));
}

namespace {

// One channel's series of aerosol depths, one record apart (a -1 row number leaves a gap).
std::vector<AodRow> Series(const std::vector<double>& tau, const std::vector<int>& gapsBefore = {}) {
    std::vector<AodRow> rows;
    int32_t row = 0;
    for (size_t i = 0; i < tau.size(); ++i) {
        if (std::find(gapsBefore.begin(), gapsBefore.end(), static_cast<int>(i)) != gapsBefore.end())
            row += 5;
        AodRow r;
        r.row = row++;
        r.sunTime = 45443.5 + r.row / 1440.0;
        r.aerosol = {tau[i]};
        r.flag = std::isnan(tau[i]) ? AodFlag::Missing : AodFlag::Clear;
        rows.push_back(r);
    }
    return rows;
}

std::string Flags(const std::vector<AodRow>& rows) {
    std::string s;
    for (const AodRow& r : rows)
        s += r.flag == AodFlag::Clear        ? '.'
             : r.flag == AodFlag::Triplet    ? 'T'
             : r.flag == AodFlag::Smoothness ? 'S'
             : r.flag == AodFlag::ThreeSigma ? '3'
                                             : 'M';
    return s;
}

} // namespace

TEST(Aerosol, CloudScreeningFlagsEachKindOfDisturbance) {
    // Twenty steady rows at 0.10 with one disturbance each; the flags as one character per row.
    auto base = [](std::vector<std::pair<int, double>> changes) {
        std::vector<double> t(20, 0.10);
        for (size_t i = 0; i < t.size(); ++i)
            t[i] += 0.001 * static_cast<double>(i % 3); // noise well within the limits
        for (auto [i, v] : changes)
            t[static_cast<size_t>(i)] = v;
        return t;
    };
    const struct {
        const char* what;
        std::vector<double> tau;
        std::vector<int> gaps;
        const char* flags;
    } cases[] = {
        {"steady", base({}), {}, "...................."},
        {"a passing cloud: one row", base({{8, 0.60}}), {}, "........T..........."},
        {"two cloudy rows", base({{8, 0.60}, {9, 0.90}}), {}, "........TT.........."},
        {"a steady thin cloud over four rows fails the smoothness test",
         base({{8, 0.16}, {9, 0.16}, {10, 0.16}, {11, 0.16}}),
         {},
         "........SSSS........"},
        {"a change within 0.02 passes",
         base({{8, 0.115}, {9, 0.115}, {10, 0.115}}),
         {},
         "...................."},
        {"a clear spell of three minutes between clouds is a gap in the cloud field",
         base({{5, 0.60}, {6, 0.90}, {10, 0.70}, {11, 0.50}}),
         {},
         ".....TTSSSTT........"},
        {"a row between two gaps has no triplet", base({}), {5, 6}, ".....T.............."},
        {"a missing reading", base({{8, NAN}}), {}, "........M..........."},
    };
    AodOptions o;
    for (const auto& c : cases) {
        std::vector<AodRow> rows = Series(c.tau, c.gaps);
        ScreenClouds(rows, 1, 0, o);
        EXPECT_EQ(Flags(rows), c.flags) << c.what;
    }
    // A row far off the day's mean that its neighbours share (a plateau the smoothness window
    // cannot see past) is caught by the three-sigma test over the day.
    std::vector<double> day(200, 0.10);
    for (size_t i = 0; i < day.size(); ++i)
        day[i] += 0.002 * std::sin(static_cast<double>(i));
    for (size_t i = 100; i < 103; ++i)
        day[i] = 0.118;
    o.smoothMinutes = 0.5; // no smoothness test
    std::vector<AodRow> rows = Series(day);
    ScreenClouds(rows, 1, 0, o);
    // The day's depths spread by less than 0.015: stable, clear as it stands.
    EXPECT_EQ(Flags(rows).substr(98, 7), ".......");
    o.stableSigma = 0; // no stability check: the curvature of ln tau over time catches the plateau,
    rows = Series(day);
    ScreenClouds(rows, 1, 0, o);
    EXPECT_EQ(Flags(rows).substr(98, 7), "..SSS..");
    o.curvatureLog = 10; // and without it the three-sigma test
    rows = Series(day);
    ScreenClouds(rows, 1, 0, o);
    EXPECT_EQ(Flags(rows).substr(98, 7), "..333..");
    // A hazy day (0.8) whose depth climbs by 0.25 through the day is kept whole, and of a thin cloud's
    // slow bump of 0.05 on it the rows more than 0.03 too high are caught.
    std::vector<double> hazy(400);
    for (size_t i = 0; i < hazy.size(); ++i)
        hazy[i] = 0.8 + 0.25 * static_cast<double>(i) / 400 + 0.002 * std::sin(static_cast<double>(i));
    AodOptions d;
    rows = Series(hazy);
    ScreenClouds(rows, 1, 0, d);
    EXPECT_EQ(Flags(rows), std::string(400, '.'));
    for (size_t i = 200; i < 215; ++i)
        hazy[i] += 0.05 * std::sin(M_PI * static_cast<double>(i - 199) / 16);
    rows = Series(hazy);
    ScreenClouds(rows, 1, 0, d);
    EXPECT_EQ(Flags(rows).substr(0, 190), std::string(190, '.'));
    EXPECT_EQ(Flags(rows).substr(225), std::string(175, '.'));
    for (size_t i = 203; i < 212; ++i)
        EXPECT_NE(rows[i].flag, AodFlag::Clear) << i; // the bump exceeds 0.03
}

namespace {

// The generated head's Solar Info with every channel of type NONE (the generator models no angular
// response) and named after its wavelength ("415nm").
std::string PlainSolarInfo(const DataHeader& h) {
    std::istringstream in(SolarInfoForHeader(h));
    std::string line, out;
    int channel = 0;
    bool list = false;
    while (std::getline(in, line)) {
        if (line == "END") {
            out += "END\n";
            break;
        }
        if (list) {
            std::istringstream parts(line);
            std::string name, total, diffuse, direct;
            parts >> name >> total >> diffuse >> direct;
            out += std::to_string(kNominalFilters[channel++].wavelength) + "nm " + total + " " + diffuse +
                   " " + direct + (line.find(" KEY ") != std::string::npos ? " KEY" : "") + " NONE\n";
            continue;
        }
        list = list || line == "LAMBDAS";
        out += line + "\n";
    }
    return out;
}

struct Generated {
    SynthParams params;
    SynthFile file;
    AodResult result;
};

// Three days of a 0.08 / 1.3 aerosol whose beta varies by 40 %, thick clouds in 15 % of the records.
SynthParams AerosolDays(double pressure, double noise) {
    SynthParams p;
    p.days = 3;
    p.aerosolBeta = 0.08;
    p.aerosolAlpha = 1.3;
    p.aerosolVariation = 0.4;
    p.pressure = pressure;
    p.noise = noise;
    p.cloudFraction = 0.15;
    p.seed = 11;
    return p;
}

// A channel's V0 for the aerosol depth: the generator's own, or with spread > 0 a history of medians
// every ten minutes whose V0 lies off the generator's by a Gaussian spread (relative) and says so.
using V0Source = std::function<ChannelV0(int channel)>;

Generated AodOfGenerated(const TempDir& dir, const SynthParams& params, double ozoneDU = 0,
                         const V0Source& v0 = {}) {
    Generated g;
    g.params = params;
    const SynthParams& p = g.params;
    const double pressure = p.pressure;
    g.file = GenerateSynthetic(p);
    const std::string data = dir.file("g.xmd"), sol = dir.file("g.sol");
    WriteFileBytes(data, std::vector<unsigned char>(g.file.bytes.begin(), g.file.bytes.end()));
    WriteFileText(sol, PlainSolarInfo(g.file.header));
    TSolvane engine;
    bool langley = false;
    EXPECT_EQ(engine.Unpack(nullptr, data, 5), 0) << engine.LastError();
    EXPECT_EQ(engine.RunSolarInfo(nullptr, sol, langley), 0) << engine.LastError();
    const SolarInfo& info = *engine.CurrentSolarInfo();
    std::vector<AodChannel> channels;
    for (int c = 1; c <= info.ChannelCount; ++c) {
        AodChannel ch;
        ch.channel = c;
        ch.name = info.Channels[static_cast<size_t>(c)].Name;
        ch.directColumn = info.Channels[static_cast<size_t>(c)].DirectColumn;
        ch.micrometres = WavelengthFromName(ch.name);
        if (v0)
            ch.v0 = v0(c - 1);
        else
            ch.v0.fixed = kNominalFilters[c - 1].v0;
        ch.ozoneCoefficient = std::isnan(DefaultOzoneCoefficient(ch.micrometres))
                                  ? 0.0
                                  : DefaultOzoneCoefficient(ch.micrometres);
        channels.push_back(ch);
    }
    AodOptions o;
    // Up to an air mass of 5: the generator sees the sun of an averaged record at its time stamp,
    // the engine (as the Langley regression) in the middle of the averaging period, which at an air
    // mass of 6.5 differs by about 1 % in m, 0.005 in the 415-nm depth.
    o.maxAirMass = 5;
    o.pressure = pressure;
    o.ozoneDU = ozoneDU;
    o.angstrom1 = 1; // 500 nm
    o.angstrom2 = 4; // 870 nm
    g.result = ComputeAod(engine.Table(), engine.Header(), channels, o);
    return g;
}

} // namespace

TEST(Aerosol, RecoversTheGeneratedAerosolDepthAndRejectsTheClouds) {
    // A single reading's noise of 0.2 % gives its optical depth a scatter of 0.002 / m: at the
    // generator's noise 99 % of the depths, with a tenth of it every one, lie within 0.005 of the truth.
    TempDir dir;
    const struct {
        double pressure, noise, share; // share of the clear rows' depths within 0.005
    } cases[] = {{1013.25, 0.0002, 1.0}, {820.0, 0.002, 0.99}};
    for (const auto& k : cases) {
        SCOPED_TRACE("pressure " + std::to_string(k.pressure) + ", noise " + std::to_string(k.noise));
        const Generated g = AodOfGenerated(dir, AerosolDays(k.pressure, k.noise));
        const AodResult& r = g.result;
        ASSERT_EQ(r.channels.size(), 7u);
        ASSERT_GT(r.rows.size(), 1000u);
        int cloudy = 0, cloudyFlagged = 0, clear = 0, clearFlagged = 0, within = 0, values = 0;
        std::vector<double> alpha, error500;
        for (const AodRow& row : r.rows) {
            const bool underCloud = g.file.truth.cloudy[static_cast<size_t>(row.row)] != 0;
            const bool flagged = row.flag != AodFlag::Clear;
            (underCloud ? cloudy : clear)++;
            (underCloud ? cloudyFlagged : clearFlagged) += flagged ? 1 : 0;
            if (flagged)
                continue;
            const double elapsed = (row.day - g.params.startDay) + row.second / 86400.0;
            for (size_t c = 0; c < r.channels.size(); ++c, ++values)
                within +=
                    std::fabs(row.aerosol[c] - g.params.AerosolTau(static_cast<int>(c), elapsed)) <= 0.005;
            alpha.push_back(row.angstrom);
            error500.push_back(row.aerosol[1] - g.params.AerosolTau(1, elapsed));
        }
        EXPECT_GE(within, k.share * values) << within << " of " << values;
        EXPECT_NEAR(Median(error500), 0, 0.001); // no bias
        EXPECT_GT(cloudy, 100);
        EXPECT_EQ(cloudyFlagged, cloudy); // the generator's clouds are thick: every one is caught
        EXPECT_LT(clearFlagged, clear / 100) << clearFlagged << " of " << clear << " clear rows flagged";
        EXPECT_NEAR(Median(alpha), 1.3, 0.01);
    }
}

TEST(Aerosol, ThinVariableCloudLeavesNoContaminatedClearRows) {
    // Cirrus whose transmission swings slowly between 0.35 and 0.95 over an hour: the triplet test
    // sees little change from one minute to the next, and at the swing's top the depth is only
    // -ln 0.95 / m = 0.02 to 0.05 too high. No row kept as clear may be off the truth by more than
    // 0.02 at 500 nm, and at least 97 % of the truly clear rows stay clear. Hazy days (beta 0.3,
    // 0.85 at 500 nm) and clean ones, flat and spectral clouds, with and without thick clouds.
    TempDir dir;
    const struct {
        double beta, thickClouds;
        bool spectral;
        uint64_t seed;
    } cases[] = {{0.08, 0.0, false, 5},   {0.08, 0.1, false, 6}, {0.3, 0.0, true, 7}, {0.03, 0.05, true, 8},
                 {0.15, 0.15, false, 21}, {0.05, 0.0, true, 23}, {0.2, 0.1, true, 24}};
    for (const auto& k : cases) {
        SynthParams p = AerosolDays(1013.25, 0.002);
        p.days = 6;
        p.aerosolBeta = k.beta;
        p.cloudFraction = k.thickClouds;
        p.thinCloudShare = 0.5;
        p.thinCloudSpectral = k.spectral;
        p.seed = k.seed;
        SCOPED_TRACE("beta " + std::to_string(k.beta) + ", seed " + std::to_string(k.seed));
        const Generated g = AodOfGenerated(dir, p);
        int clear = 0, clearKept = 0, thin = 0, off = 0;
        double worst = 0;
        for (const AodRow& row : g.result.rows) {
            const uint8_t sky = g.file.truth.cloudy[static_cast<size_t>(row.row)];
            clear += sky == 0 && row.flag != AodFlag::Missing; // a channel without a reading: not a depth
            thin += sky == 2;
            if (row.flag != AodFlag::Clear)
                continue;
            clearKept += sky == 0;
            const double elapsed = (row.day - p.startDay) + row.second / 86400.0;
            const double error = row.aerosol[1] - p.AerosolTau(1, elapsed);
            off += std::fabs(error) > 0.02;
            worst = std::max(worst, std::fabs(error));
        }
        ASSERT_GT(thin, 300);
        std::printf("thin-cloud days, beta %.2f seed %d: %d of %d kept rows off by > 0.02 at 500 nm "
                    "(worst %.3f); %d of %d truly clear rows kept (%.1f %%)\n",
                    k.beta, static_cast<int>(k.seed), off, g.result.Count(AodFlag::Clear), worst, clearKept,
                    clear, 100.0 * clearKept / clear);
        EXPECT_EQ(off, 0) << "worst " << worst;
        EXPECT_GE(clearKept, 0.97 * clear);
    }
}

TEST(Aerosol, UncertaintyCoversTheErrorOfTwoRowsInThree) {
    // V0 from a history whose medians (one every ten minutes) lie off the true V0 by a Gaussian
    // spread of 1 % or 3 %, the spread stated with each; the reading's noise 0.2 %. A row's error is
    // the V0 error / m plus its reading noise: the stated standard uncertainty covers it for about
    // 68 % of the rows (a factor of two in the uncertainty would give 38 % or 95 %).
    TempDir dir;
    for (const double spread : {0.01, 0.03}) {
        SCOPED_TRACE("spread " + std::to_string(spread));
        SynthParams p = AerosolDays(1013.25, 0.002);
        p.cloudFraction = 0;
        std::mt19937_64 rng(17);
        std::normal_distribution<double> normal;
        const Generated g = AodOfGenerated(dir, p, 0, [&](int c) {
            ChannelV0 v;
            for (double t = p.startDay - 1; t < p.startDay + p.days + 1; t += 10.0 / 1440) {
                v.medians.emplace_back(t, kNominalFilters[c].v0 * (1 + spread * normal(rng)));
                v.spreads.push_back(spread * v.medians.back().second);
            }
            return v;
        });
        int covered = 0, values = 0;
        for (const AodRow& row : g.result.rows) {
            const double elapsed = (row.day - p.startDay) + row.second / 86400.0;
            for (size_t c = 0; c < row.aerosol.size(); ++c) {
                const double error = row.aerosol[c] - p.AerosolTau(static_cast<int>(c), elapsed);
                ASSERT_GT(row.uncertainty[c], spread / row.airMass * 0.999);
                covered += std::fabs(error) <= row.uncertainty[c];
                ++values;
            }
        }
        ASSERT_GT(values, 5000);
        std::printf("V0 spread %.0f %%: the uncertainty covers %.1f %% of %d depths\n", spread * 100,
                    100.0 * covered / values, values);
        EXPECT_NEAR(static_cast<double>(covered) / values, 0.68, 0.05);
    }
    // Without a known spread, a fixed V0 leaves the reading's part alone: of the order of its noise.
    const Generated plain = AodOfGenerated(dir, AerosolDays(1013.25, 0.002));
    std::vector<double> u;
    for (const AodRow& row : plain.result.rows)
        if (row.flag == AodFlag::Clear)
            u.push_back(row.uncertainty[1] * row.airMass);
    EXPECT_NEAR(Median(u), 0.002, 0.001);
}

TEST(Aerosol, OzoneCorrectionTakesTheColumnTimesTheChannelsCoefficient) {
    const struct {
        double um, k; // NaN: not in the table
    } table[] = {{0.415, 0.0},    {0.500, 0.0315}, {0.615, 0.1275}, {0.612, 0.1275}, {0.673, 0.0444},
                 {0.870, 0.0013}, {0.940, NAN},    {1.625, 0.0},    {0.550, NAN}};
    for (const auto& t : table) {
        if (std::isnan(t.k))
            EXPECT_TRUE(std::isnan(DefaultOzoneCoefficient(t.um))) << t.um;
        else
            EXPECT_DOUBLE_EQ(DefaultOzoneCoefficient(t.um), t.k) << t.um;
    }
    // 300 DU lower the 615-nm aerosol depth of every row by 0.3 * 0.1275 and leave 415 nm alone.
    TempDir dir;
    const Generated plain = AodOfGenerated(dir, AerosolDays(1013.25, 0.002));
    const Generated ozone = AodOfGenerated(dir, AerosolDays(1013.25, 0.002), 300);
    ASSERT_EQ(plain.result.rows.size(), ozone.result.rows.size());
    for (size_t i = 0; i < plain.result.rows.size(); i += 97) {
        EXPECT_NEAR(plain.result.rows[i].aerosol[2] - ozone.result.rows[i].aerosol[2], 0.3 * 0.1275, 1e-12);
        EXPECT_EQ(plain.result.rows[i].aerosol[0], ozone.result.rows[i].aerosol[0]);
    }
}
