// Synthetic logger data from a clear-sky model, for tests, demonstrations and the logger simulator.
//
// Per filter channel c the direct normal reading is I = V0[c] * exp(-tau * m) / r^2 (m the relative
// air mass, r the earth-sun distance in AU), the diffuse horizontal reading
// Dif = V0[c] / r^2 * sin e * (0.05 + 0.5 * (1 - exp(-tau * m))) and the total horizontal reading
// Tot = Dif + I * sin e (e the solar elevation, sin e = cos z). tau is constant for each half day
// (morning / afternoon, split at local solar noon) and may vary from one half day to the next.
// Clouds cut the direct beam to 0..20 % and raise the diffuse part by half. Every reading gets a
// relative Gaussian noise and is quantised to a 12-bit count.
//
// A record is a day record when the sun is above the horizon at the record's time. With averaging
// (record interval > sample interval) the logger stores direct NORMAL readings; without averaging
// it stores direct HORIZONTAL readings (I * sin e), which the unpacker converts back.
//
// Channel numbers: the all-the-time auxiliary channels take channel numbers 0..A-1, the
// daytime-only ones A..A+B-1; counters 1..C run in mode 1 (total counts per averaging period).
// Current layout: revision 13. Older layout: revision 11 (no counters, no daytime-only channels,
// at most 16 auxiliary channels, the first one bipolar).
#pragma once
#include "base/DataHeader.h"
#include "base/NominalHead.h"
#include "engine/DataWriter.h"

#include <cstdint>
#include <random>
#include <vector>

namespace lumlog {

struct SynthParams {
    // Site
    double latitude = 40.0;        // degrees, north positive
    double longitudeEast = -105.0; // degrees, east positive
    int32_t unitId = 101;
    int32_t headId = 201;
    // Period and timing
    int32_t startDay = 45443; // day number of the first record (1 June 2024)
    int32_t startSecond = 0;  // second of day of the first record
    int32_t days = 1;         // length of the period in days
    int32_t sampleInterval = 15;
    int32_t recordInterval = 60;
    // Channels
    int shadowbandChannels = 7; // 0..7 (0: no shadowband head)
    int allTimeAux = 0;
    int daytimeAux = 0;
    int counters = 0;             // 0..6
    std::vector<double> v0;       // per filter channel, counts at 1 AU; empty: defaults
    std::vector<double> tau;      // per filter channel, optical depth; empty: defaults
    double tauDailyVariation = 0; // each half day's tau = tau * (1 + variation * u), u in -1..1
    // Slow calibration drift: V0 of channel c changes by v0Drift[c] (relative, -0.03 = -3 %) every
    // 30 days from the start of the period; one value: all channels; empty: none.
    std::vector<double> v0Drift;
    // Steps of the logger's clock. From `atHours` after the start of the period on, the records
    // carry times `seconds` later than the sun they saw (a forward step also leaves the records it
    // jumped over missing; a backward step rewrites no earlier time).
    struct ClockStep {
        double atHours = 0;
        int32_t seconds = 0;
    };
    std::vector<ClockStep> clockSteps;
    // Aerosol: with aerosolBeta >= 0, the optical depth of channel c is the Rayleigh depth at its
    // nominal wavelength (times pressure / 1013.25 hPa) plus the aerosol depth beta * lambda^-alpha
    // (lambda in micrometres: beta is the aerosol depth at 1 um), instead of `tau`. beta varies
    // slowly by +- aerosolVariation (relative) as a sine of period 1.5 days from the start of the
    // period; tauDailyVariation then scales the aerosol depth of each half day (all channels alike).
    double aerosolBeta = -1;
    double aerosolAlpha = 1.3;
    double aerosolVariation = 0;
    double pressure = 1013.25; // hPa
    // Disturbances
    double noise = 0.002;     // relative standard deviation of every reading
    double cloudFraction = 0; // share of daytime records under cloud (0..1)
    // Thin cloud (cirrus): the share of half days (0..1) with one spell of thin cloud of 1.5 to 3
    // hours at a random local time of the half day. Its transmission of the direct beam varies
    // slowly, T = 0.65 + 0.30 sin(2 pi t / P + phase) with a period P of 45 to 90 minutes (so between
    // 0.35 and 0.95); spectrally flat, or with thinCloudSpectral a channel of wavelength lambda sees
    // T^((lambda / 0.5 um)^-0.5) (smaller particles scatter the short wavelengths more).
    double thinCloudShare = 0;
    bool thinCloudSpectral = false;
    int gaps = 0; // gap records (runs of 1..120 missing rows) at random places
    uint64_t seed = 1;
    // File
    bool archived = false;    // byte count 0 and end byte 255
    bool olderLayout = false; // revision 11 instead of 13
    bool dummyData = false;   // control bit 3: test data (no direct-normal conversion)
    bool keepTruth = true;    // fill SynthTruth::written / directNormal (large for long periods)

    // Validates the parameters; throws std::invalid_argument with a readable text.
    void Check() const;
    double V0(int channel) const;  // with defaults
    double Tau(int channel) const; // with defaults
    // V0 of a channel at a time (days since the start of the period), drift included.
    double V0At(int channel, double elapsedDays) const;
    bool Averaging() const { return recordInterval != sampleInterval; }
    bool Aerosol() const { return aerosolBeta >= 0; }
    // The aerosol optical depth of a channel at a time (days since the start), half-day factor 1.
    double AerosolTau(int channel, double elapsedDays) const;
};

// What went into a generated file.
struct SynthTruth {
    enum RowKind : uint8_t { Gap = 0, Night = 1, Day = 2 };
    struct HalfDayTau {
        int32_t day = 0;
        bool afternoon = false;
        double tau[kMaxFilterChannels] = {};
    };
    int32_t columns = 0;
    int32_t rows = 0;
    std::vector<HalfDayTau> tau; // every half day of the period, in time order
    std::vector<uint8_t> kind;   // per row
    std::vector<uint8_t> cloudy; // per row, 1 under cloud, 2 under thin cloud
    // The rows as the writer received them, in table order; night rows carry -32768 in their
    // daytime-only columns and gap rows in every column (the unpacker's table, before the
    // direct-normal conversion of files without averaging).
    std::vector<int16_t> written;
    // Direct normal readings before noise and quantisation, rows x channels (NaN off day rows).
    std::vector<double> directNormal;
    std::vector<double> sinElevation; // per row
};

// One row of the model at a given time; used by the file generator and the logger simulator.
class SyntheticSky {
  public:
    explicit SyntheticSky(const SynthParams& params);

    const SynthParams& Params() const { return p_; }
    // The header of a file of these parameters (byte count not included).
    DataHeader Header() const;
    const RecordLayout& Layout() const { return layout_; }
    int Columns() const { return layout_.dayCount; }

    struct RowInfo {
        bool day = false;
        bool cloudy = false;
        double thinCloud = 1; // the thin cloud's transmission at 500 nm (1: none)
        double sinElevation = 0;
        double directNormal[kMaxFilterChannels] = {};
    };
    // Fills row (Columns() values, table order) for the record starting at day/second; night rows
    // get -32768 in their daytime-only columns. Rows must be asked for in time order (clouds and
    // the half-day optical depths carry over from one row to the next).
    RowInfo Row(int32_t day, int32_t second, int16_t* row);
    bool Afternoon(int32_t day, int32_t second) const;
    // The total optical depth of a channel at a time (days since the start) with aerosols on.
    double ModelTau(int channel, double elapsedDays) const;

  private:
    void EnterHalfDay(int32_t day, bool afternoon);
    double Noisy(double v);
    int16_t Count(double v, int lo, int hi);

    SynthParams p_;
    DataHeader header_;
    RecordLayout layout_;
    std::mt19937_64 rng_;
    std::normal_distribution<double> normal_{0.0, 1.0};
    std::uniform_real_distribution<double> uniform_{0.0, 1.0};
    int32_t halfDay_ = -1;
    bool afternoon_ = false;
    double tau_[kMaxFilterChannels] = {};
    double aerosolFactor_ = 1; // this half day's factor of the aerosol depth
    bool cloudy_ = false;
    // This half day's spell of thin cloud: local solar hours from..to, period in hours, phase.
    std::mt19937_64 thinRng_;
    double thinFrom_ = 0, thinTo_ = 0, thinPeriod_ = 1, thinPhase_ = 0;
    double ThinCloud(double localHour) const;

  public:
    std::vector<SynthTruth::HalfDayTau> halfDays; // every half day entered so far
};

struct SynthFile {
    DataHeader header;          // as written (FirstSecond before rounding)
    std::vector<uint8_t> bytes; // the complete file
    SynthTruth truth;
};

// Builds a whole file. Throws std::invalid_argument for unusable parameters and
// std::length_error when a counted current-layout stream does not fit its byte count
// (write it archived instead). Long older-layout streams are written with byte count 0.
SynthFile GenerateSynthetic(const SynthParams& params);

} // namespace lumlog
