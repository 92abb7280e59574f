/*
 * Generates synthetic logger files. SynthParams::Check validates the parameters. SyntheticSky
 * turns them into a header and then, one call per record, fills table rows from a clear-sky model
 * with clouds, thin cloud, half-day optical depths and noise. GenerateSynthetic walks the period
 * record by record: it applies gaps and clock steps, passes the rows to a DataWriter and records
 * the truth. The sky keeps state between rows (current half day, cloud state, generators), so rows
 * must be requested in time order. Three generators derived from the one seed keep the model, the
 * thin cloud and the gap placement independent.
 */
#include "engine/Synth.h"

#include "base/DateTime.h"
#include "engine/Aerosol.h"
#include "solar/SolarPosition.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace lumlog {

namespace {

constexpr double kPiSite = 3.14159265; // the same value the unpacker converts the site angles with
// Upper bound on days * 86400 / recordInterval; at a 60 s record interval this allows about 13,888
// days.
constexpr int32_t kMaxRows = 20000000;
// Leaving a cloudy run has probability 1 / kCloudRun per daytime record, which gives runs of this
// mean length.
constexpr int kCloudRun = 20; // mean length of a cloudy or clear run, in records

// Mask of the n lowest bits, e.g. 3 gives 0x7 and 0 gives 0; n of 32 or more is handled apart
// because 1u << 32 is undefined.
uint32_t LowBits(int n) { return n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1u); }

[[noreturn]] void Bad(const std::string& text) { throw std::invalid_argument(text); }

} // namespace

// Empty list: nominal table value; one value: used for every channel; otherwise per channel, which
// Check guarantees covers all shadowband channels.
double SynthParams::V0(int c) const {
    if (v0.empty())
        return kNominalFilters[c].v0;
    return v0.size() == 1 ? v0[0] : v0[static_cast<size_t>(c)];
}

// Linear drift per 30 days, e.g. V0 2000 with rate -0.03 after 45 days gives 2000 * (1 - 0.045) =
// 1910.
double SynthParams::V0At(int c, double elapsedDays) const {
    if (v0Drift.empty())
        return V0(c);
    const double rate = v0Drift.size() == 1 ? v0Drift[0] : v0Drift[static_cast<size_t>(c)];
    return V0(c) * (1.0 + rate * elapsedDays / 30.0);
}

// Angstrom law with wavelength converted from nm to um; e.g. beta 0.1, alpha 1.3, no variation,
// 500 nm: 0.1 * 0.5^-1.3, about 0.246.
double SynthParams::AerosolTau(int c, double elapsedDays) const {
    const double beta = aerosolBeta * (1.0 + aerosolVariation * std::sin(2 * M_PI * elapsedDays / 1.5));
    return beta * std::pow(kNominalFilters[c].wavelength / 1000.0, -aerosolAlpha);
}

double SynthParams::Tau(int c) const {
    if (tau.empty())
        return kNominalFilters[c].tau;
    return tau.size() == 1 ? tau[0] : tau[static_cast<size_t>(c)];
}

// The ranges are written as !(inside) so that NaN fails every test. The channel count is checked
// before the per-channel loops, so V0(c) and Tau(c) index lists already known to be long enough.
void SynthParams::Check() const {
    if (!(latitude >= -90 && latitude <= 90))
        Bad("latitude must be within -90..90 degrees");
    if (!(longitudeEast >= -180 && longitudeEast <= 180))
        Bad("longitude must be within -180..180 degrees");
    if (startDay < 1 || startDay > 65535)
        Bad("start day number must be within 1..65535 (1900-01-01 .. 2079-06-06)");
    if (startSecond < 0 || startSecond >= kSecondsPerDay)
        Bad("start second must be within 0..86399");
    if (days < 1)
        Bad("the period must be at least one day");
    if (sampleInterval < 1 || sampleInterval > 65535 || recordInterval < 1 || recordInterval > 65535)
        Bad("sample and record intervals must be within 1..65535 seconds");
    if (recordInterval < sampleInterval)
        Bad("the record interval cannot be shorter than the sample interval");
    // The product is taken in 64 bits because days * 86400 overflows int32 above 24,855 days.
    if (static_cast<int64_t>(days) * kSecondsPerDay / recordInterval > kMaxRows)
        Bad("the period holds more than " + std::to_string(kMaxRows) + " records");
    if (shadowbandChannels < 0 || shadowbandChannels > kMaxFilterChannels)
        Bad("shadowband channels must be within 0..7");
    if (counters < 0 || counters > 6)
        Bad("counters must be within 0..6");
    if (allTimeAux < 0 || daytimeAux < 0)
        Bad("auxiliary channel counts cannot be negative");
    if (olderLayout) {
        if (shadowbandChannels < 1)
            Bad("the older layout needs 1..7 shadowband channels");
        if (counters != 0 || daytimeAux != 0)
            Bad("the older layout has no counters and no daytime-only channels");
        if (allTimeAux > 16)
            Bad("the older layout has at most 16 auxiliary channels");
    } else if (allTimeAux + daytimeAux > 32) {
        Bad("at most 32 auxiliary channels (all-the-time plus daytime-only)");
    }
    // A list of length 0 or 1 is always accepted; a longer list must cover every shadowband
    // channel.
    for (const auto* list : {&v0, &tau, &v0Drift})
        if (list->size() > 1 && list->size() < static_cast<size_t>(shadowbandChannels))
            Bad("give one V0, tau and V0 drift for every shadowband channel (or a single value for all)");
    for (double d : v0Drift)
        if (!(d >= -0.5 && d <= 0.5))
            Bad("V0 drift must be within -0.5..0.5 per 30 days");
    for (const ClockStep& s : clockSteps) {
        if (!(s.atHours >= 0 && s.atHours <= days * 24.0))
            Bad("a clock step must lie within the period");
        if (s.seconds == 0 || s.seconds < -kSecondsPerDay || s.seconds > kSecondsPerDay)
            Bad("a clock step must be within -86400..86400 seconds and not 0");
    }
    for (int c = 0; c < shadowbandChannels; ++c) {
        if (!(V0(c) > 0 && V0(c) <= 4095))
            Bad("V0 must be within 0..4095 counts");
        if (!(Tau(c) >= 0 && Tau(c) <= 10))
            Bad("tau must be within 0..10");
    }
    // Beta is only tested when aerosols are on, and Aerosol() already implies beta >= 0.
    if (Aerosol() && !(aerosolBeta <= 5 && aerosolAlpha >= -1 && aerosolAlpha <= 4))
        Bad("the aerosol wants beta within 0..5 and alpha within -1..4");
    if (!(aerosolVariation >= 0 && aerosolVariation <= 1))
        Bad("aerosol variation must be within 0..1");
    if (!(pressure >= 300 && pressure <= 1100))
        Bad("pressure must be within 300..1100 hPa");
    if (!(tauDailyVariation >= 0 && tauDailyVariation <= 1))
        Bad("tau variation must be within 0..1");
    if (!(noise >= 0 && noise <= 1))
        Bad("noise must be within 0..1");
    if (!(cloudFraction >= 0 && cloudFraction <= 1))
        Bad("cloud fraction must be within 0..1");
    if (!(thinCloudShare >= 0 && thinCloudShare <= 1))
        Bad("thin cloud share must be within 0..1");
    if (gaps < 0)
        Bad("gap count cannot be negative");
}

// thinRng_ is seeded from the seed XOR a constant, giving a stream separate from rng_. Check runs
// on the stored copy before any header field is built, so bad parameters throw
// std::invalid_argument here.
SyntheticSky::SyntheticSky(const SynthParams& params)
    : p_(params), rng_(params.seed), thinRng_(params.seed ^ 0x5DEECE66Dull) {
    p_.Check();
    DataHeader& h = header_;
    h.Revision = p_.olderLayout ? 11 : 13;
    h.UnitId = p_.unitId;
    h.HeadId = p_.olderLayout ? p_.unitId : p_.headId;
    // The header keeps the site as binary angles; the model uses the same quantised position as
    // every reader of the file.
    h.Latitude = BinaryAngle(p_.latitude) * 360.0 / 65536.0;
    // The header stores longitude west-positive; Afternoon and Row negate it again to get the east
    // longitude.
    h.Longitude = BinaryAngle(-p_.longitudeEast) * 360.0 / 65536.0;
    const int D = p_.shadowbandChannels;
    // Bit 0x01 is always set, 0x20 only with a shadowband head, 0x08 for test data.
    h.ControlByte = static_cast<int16_t>(0x01 | (D > 0 ? 0x20 : 0) | (p_.dummyData ? 0x08 : 0));
    h.SampleInterval = p_.sampleInterval;
    h.RecordInterval = p_.recordInterval;
    h.FirstDay = p_.startDay;
    h.FirstSecond = p_.startSecond;
    h.ShadowbandChannels = static_cast<int16_t>(D);
    h.AllTimeMask = static_cast<int32_t>(LowBits(p_.allTimeAux));
    if (p_.olderLayout)
        h.DaytimeMask = p_.allTimeAux > 0 ? 1 : 0; // bipolar mask: the first auxiliary channel
    else
        h.DaytimeMask = static_cast<int32_t>(LowBits(p_.daytimeAux) << (p_.allTimeAux % 32));
    if (!p_.olderLayout && p_.allTimeAux >= 32)
        h.DaytimeMask = 0;
    int32_t counters = 0;
    // One nibble per counter holds mode 1, e.g. 3 counters give 0x111.
    for (int i = 0; i < p_.counters; ++i)
        counters |= 1 << (4 * i);
    h.CounterControl = counters;
    // Header and layout are taken back from the writer, so Columns() and later rows match what a
    // DataWriter built from the same header accepts.
    DataWriter probe(h); // derives flags and head model, checks the layout
    header_ = probe.Header();
    layout_ = probe.Layout();
}

DataHeader SyntheticSky::Header() const { return header_; }

bool SyntheticSky::Afternoon(int32_t day, int32_t second) const {
    return NoonHourAngle(day, second / 3600.0, -header_.Longitude) > 0;
}

// Outside the spell there is full transmission. Inside it, the value moves between 0.35 and 0.95;
// at the spell's start with phase 0 it is 0.65.
double SyntheticSky::ThinCloud(double localHour) const {
    if (!(localHour >= thinFrom_ && localHour < thinTo_))
        return 1.0;
    return 0.65 + 0.30 * std::sin(2 * kPiSite * (localHour - thinFrom_) / thinPeriod_ + thinPhase_);
}

// All five thin-cloud values are drawn every half day, spell or not, so later spells do not depend
// on which half days had one. Morning spells start from 6.5 and end by 11.5 local hours, afternoon
// spells 12.5 to 17.5. For example, length 2 and u = 0.5 give 8.0 to 10.0.
void SyntheticSky::EnterHalfDay(int32_t day, bool afternoon) {
    // The thin cloud draws from its own generator, so that files without it stay as they were.
    thinFrom_ = thinTo_ = 0;
    if (p_.thinCloudShare > 0) {
        std::uniform_real_distribution<double> u(0.0, 1.0);
        const bool spell = u(thinRng_) < p_.thinCloudShare;
        const double length = 1.5 + 1.5 * u(thinRng_);
        const double start = (afternoon ? 12.5 : 6.5) + (5.0 - length) * u(thinRng_);
        thinPeriod_ = 0.75 + 0.75 * u(thinRng_);
        thinPhase_ = 2 * kPiSite * u(thinRng_);
        if (spell) {
            thinFrom_ = start;
            thinTo_ = start + length;
        }
    }
    SynthTruth::HalfDayTau entry;
    entry.day = day;
    entry.afternoon = afternoon;
    // With aerosols a single factor scales every channel. The taus stored here are for the truth
    // only; Row recomputes ModelTau at each record's own time.
    if (p_.Aerosol()) {
        aerosolFactor_ = 1.0;
        if (p_.tauDailyVariation > 0)
            aerosolFactor_ += p_.tauDailyVariation * (2.0 * uniform_(rng_) - 1.0);
        const double elapsed = (day - p_.startDay) + (afternoon ? 0.5 : 0.0);
        for (int c = 0; c < p_.shadowbandChannels; ++c)
            entry.tau[c] = ModelTau(c, elapsed);
        halfDays.push_back(entry);
        return;
    }
    // Without aerosols each channel draws its own factor, and tau_ holds the result for Row until
    // the next half day.
    for (int c = 0; c < p_.shadowbandChannels; ++c) {
        double t = p_.Tau(c);
        if (p_.tauDailyVariation > 0)
            t *= 1.0 + p_.tauDailyVariation * (2.0 * uniform_(rng_) - 1.0);
        tau_[c] = t;
        entry.tau[c] = t;
    }
    halfDays.push_back(entry);
}

// Depends on aerosolFactor_, so the result belongs to the half day last entered.
double SyntheticSky::ModelTau(int c, double elapsedDays) const {
    return RayleighOpticalDepth(kNominalFilters[c].wavelength / 1000.0) * p_.pressure / 1013.25 +
           p_.AerosolTau(c, elapsedDays) * aerosolFactor_;
}

// No random number is drawn when noise is 0.
double SyntheticSky::Noisy(double v) { return p_.noise > 0 ? v * (1.0 + p_.noise * normal_(rng_)) : v; }

// Rounds to the nearest integer, then clamps; NaN fails r >= lo and becomes lo. For example,
// 4100.4 gives 4095.
int16_t SyntheticSky::Count(double v, int lo, int hi) {
    double r = std::nearbyint(v);
    if (!(r >= lo))
        r = lo;
    if (r > hi)
        r = hi;
    return static_cast<int16_t>(r);
}

SyntheticSky::RowInfo SyntheticSky::Row(int32_t day, int32_t second, int16_t* row) {
    RowInfo info;
    const DataHeader& h = header_;
    const double rad = kPiSite / 180.0;
    const double hour = second / 3600.0;
    const SolarPos sp = SolarPosition(day, hour, h.Latitude * rad, -h.Longitude * rad);
    const double sinE = std::sin(sp.elevation);
    info.sinElevation = sinE;
    info.day = sinE > 0;

    // Half days: a new one starts whenever the local hour angle changes sign (noon and midnight).
    const bool afternoon = Afternoon(day, second);
    // A negative halfDay_ forces entry on the first call. local is the local solar date, e.g. day
    // 45443, second 0, header longitude 105 gives 45442.708, so half day 45442.
    if (halfDay_ < 0 || afternoon != afternoon_) {
        const double local = day + second / 86400.0 - h.Longitude / 360.0;
        halfDay_ = static_cast<int32_t>(std::floor(local));
        afternoon_ = afternoon;
        EnterHalfDay(halfDay_, afternoon);
    }

    // The cloud chain only steps on daytime records and keeps its state overnight. Entering cloud
    // with probability f / (1 - f) / kCloudRun makes the long-run cloudy share f, as long as that
    // value stays below 1.
    if (info.day) {
        const double f = p_.cloudFraction;
        if (f >= 1)
            cloudy_ = true;
        else if (f <= 0)
            cloudy_ = false;
        else if (cloudy_)
            cloudy_ = uniform_(rng_) >= 1.0 / kCloudRun;
        else
            cloudy_ = uniform_(rng_) < std::min(1.0, f / (1.0 - f) / kCloudRun);
    }
    info.cloudy = info.day && cloudy_;
    // Local solar hour: the UTC hour minus west longitude / 15, with +48 keeping fmod's argument
    // positive; e.g. 18 h at 105 W gives 11.
    const double localHour = std::fmod(hour - h.Longitude / 15.0 + 48.0, 24.0);
    if (info.day && !info.cloudy)
        info.thinCloud = ThinCloud(localHour);

    const int D = p_.shadowbandChannels;
    const bool current = !p_.olderLayout;
    const int nCounters = p_.counters;
    const int A = p_.allTimeAux;
    const int B = current ? p_.daytimeAux : 0;
    // Current layout: counters, all-time aux, then the shadowband block (D totals, D diffuse, D
    // direct), then B daytime aux. Older layout: the block first, aux after it.
    const int shadowFirst = current ? nCounters + A : 0; // 0-based column of the block
    const int alwaysFirst = current ? 0 : 3 * D;

    // Always-on part.
    int col = alwaysFirst;
    for (int i = 0; i < nCounters; ++i)
        row[col++] = static_cast<int16_t>(std::uniform_int_distribution<int>(0, info.day ? 9 : 2)(rng_));
    for (int k = 0; k < A; ++k) {
        // A daily sine peaking at local hour 15, offset by 100 per channel.
        double v = 300.0 + 600.0 * std::sin(2 * kPiSite * (localHour - 9.0) / 24.0) + 100.0 * k +
                   2.0 * normal_(rng_);
        if (current)
            row[col++] = Count(v, -4095, 4095);
        else if (k == 0) // bipolar: signed values in steps of 2
            row[col++] = static_cast<int16_t>(2 * Count(v / 2.0, -2048, 2047));
        else
            row[col++] = Count(v + 600.0, 0, 4095);
    }

    // Night rows return before any model draw; counters and all-time aux are already filled.
    if (!info.day) {
        for (int c = 0; c < 3 * D; ++c)
            row[shadowFirst + c] = kMissing;
        for (int k = 0; k < B; ++k)
            row[shadowFirst + 3 * D + k] = kMissing;
        for (int c = 0; c < D; ++c)
            info.directNormal[c] = std::numeric_limits<double>::quiet_NaN();
        return info;
    }

    const double zenith = kPiSite / 2 - sp.elevation;
    const double m = AirMass(zenith);
    const double r2 = sp.distance * sp.distance;
    // Each cloudy record draws its own transmission between 0 and 0.2.
    const double transmission = info.cloudy ? 0.2 * uniform_(rng_) : 1.0;
    // Without averaging, and unless the data is marked as test data, the direct column stores the
    // horizontal value (times sin e).
    const bool storeHorizontal = !p_.Averaging() && !p_.dummyData;
    const double elapsed = (day - p_.startDay) + (second - p_.startSecond) / 86400.0;
    for (int c = 0; c < D; ++c) {
        const double v = p_.V0At(c, elapsed) / r2;
        const double beam = std::exp(-(p_.Aerosol() ? ModelTau(c, elapsed) : tau_[c]) * m);
        // With spectral thin cloud the exponent is (lambda / 500 nm)^-0.5; e.g. at 400 nm it is
        // about 1.118, so T = 0.65 becomes about 0.618.
        const double thin =
            p_.thinCloudSpectral
                ? std::pow(info.thinCloud, std::pow(kNominalFilters[c].wavelength / 500.0, -0.5))
                : info.thinCloud;
        const double direct = v * beam * transmission * thin;
        // Diffuse grows with extinction and is not reduced by cloud or thin cloud.
        double diffuse = v * sinE * (0.05 + 0.5 * (1.0 - beam));
        if (info.cloudy)
            diffuse *= 1.5;
        const double total = diffuse + direct * sinE;
        info.directNormal[c] = direct;
        // Each Noisy call draws separately, so total, diffuse and direct carry independent errors.
        row[shadowFirst + c] = Count(Noisy(total), 0, 4095);
        row[shadowFirst + D + c] = Count(Noisy(diffuse), 0, 4095);
        const double measured = Noisy(direct);
        row[shadowFirst + 2 * D + c] = Count(storeHorizontal ? measured * sinE : measured, 0, 4095);
    }
    for (int k = 0; k < B; ++k) {
        const double v = 3500.0 * sinE * (info.cloudy ? 0.4 : 1.0) + 20.0 * k;
        row[shadowFirst + 3 * D + k] = Count(Noisy(v), 0, 4095);
    }
    return info;
}

SynthFile GenerateSynthetic(const SynthParams& params) {
    SyntheticSky sky(params);
    const SynthParams& p = sky.Params();
    SynthFile out;
    out.header = sky.Header();
    DataWriter writer(out.header);
    const int cols = sky.Columns();
    const int D = p.shadowbandChannels;
    // Integer division drops a partial last record; one day at 60 s gives 1440 rows.
    const int32_t rows =
        static_cast<int32_t>(static_cast<int64_t>(p.days) * kSecondsPerDay / p.recordInterval);

    // Gaps are placed before any row is modelled, from their own generator. Overlapping runs
    // merge, and runs past the end are cut.
    std::mt19937_64 gapRng(p.seed ^ 0x9E3779B97F4A7C15ull);
    std::vector<uint8_t> inGap(static_cast<size_t>(rows), 0);
    for (int g = 0; g < p.gaps; ++g) {
        const int32_t start = std::uniform_int_distribution<int32_t>(0, rows - 1)(gapRng);
        const int32_t len = std::uniform_int_distribution<int32_t>(1, 120)(gapRng);
        for (int32_t r = start; r < rows && r < start + len; ++r)
            inGap[static_cast<size_t>(r)] = 1;
    }

    SynthTruth& t = out.truth;
    t.columns = cols;
    t.rows = rows;
    t.kind.resize(static_cast<size_t>(rows));
    t.cloudy.resize(static_cast<size_t>(rows));
    if (p.keepTruth) {
        t.written.resize(static_cast<size_t>(rows) * cols);
        t.directNormal.resize(static_cast<size_t>(rows) * D);
        t.sinElevation.resize(static_cast<size_t>(rows));
    }

    int32_t second = out.header.FirstSecond;
    int32_t day = out.header.FirstDay;
    RoundFirstTime(second, day, out.header.RecordInterval); // rows start where the reader puts them
    // Clock steps: a row's time minus the offset of the steps before it is the time of its sun;
    // the rows a forward step jumps over stay missing.
    const int64_t start = int64_t{p.startDay} * kSecondsPerDay + p.startSecond;
    // Steps whose effect has begun add their seconds. A forward step of s seconds marks the stamps
    // from at to at + s - 1 as skipped. For example, +300 s at 2 h skips 7200..7499 s after the
    // start; later stamps see the sun 300 s earlier. A backward step takes effect at at itself.
    auto offsetAt = [&](int64_t when, bool& skipped) {
        int64_t offset = 0;
        skipped = false;
        for (const SynthParams::ClockStep& s : p.clockSteps) {
            const int64_t at = start + static_cast<int64_t>(std::llround(s.atHours * 3600));
            if (when >= at + std::max<int32_t>(s.seconds, 0))
                offset += s.seconds;
            else if (when >= at)
                skipped = true;
        }
        return offset;
    };
    // At least one element, so row.data() stays valid with no columns.
    std::vector<int16_t> row(static_cast<size_t>(cols > 0 ? cols : 1));
    uint32_t pendingGap = 0;
    // Gap rows accumulate and are written in chunks of at most kMaxGapRows.
    auto flushGap = [&]() {
        while (pendingGap > 0) {
            const uint32_t n = std::min<uint32_t>(pendingGap, kMaxGapRows);
            writer.Gap(n);
            pendingGap -= n;
        }
    };
    for (int32_t r = 0; r < rows; ++r) {
        const size_t ri = static_cast<size_t>(r);
        bool jumped = false;
        const int64_t offset = offsetAt(int64_t{day} * kSecondsPerDay + second, jumped);
        SyntheticSky::RowInfo info;
        // Skipped rows never call sky.Row, so clouds and half days do not advance for them.
        if (jumped) {
            inGap[ri] = 1;
        } else {
            int32_t sunDay = day, sunSecond = second;
            if (offset != 0) {
                const int64_t sun = int64_t{day} * kSecondsPerDay + second - offset;
                sunDay = static_cast<int32_t>(sun / kSecondsPerDay);
                sunSecond = static_cast<int32_t>(sun % kSecondsPerDay);
            }
            info = sky.Row(sunDay, sunSecond, row.data());
        }
        if (inGap[ri]) {
            ++pendingGap;
            t.kind[ri] = SynthTruth::Gap;
            if (p.keepTruth) {
                std::fill(row.begin(), row.end(), kMissing);
                for (int c = 0; c < D; ++c)
                    t.directNormal[ri * D + c] = std::numeric_limits<double>::quiet_NaN();
            }
        } else {
            // Pending gaps are flushed first so they precede this row in the stream.
            flushGap();
            if (info.day)
                writer.DayRow(row.data());
            else
                writer.NightRow(row.data());
            t.kind[ri] = info.day ? SynthTruth::Day : SynthTruth::Night;
            // 1 under cloud, 2 under thin cloud, 0 clear; gap rows keep 0.
            t.cloudy[ri] = info.cloudy ? 1 : info.thinCloud < 1 ? 2 : 0;
            if (p.keepTruth)
                for (int c = 0; c < D; ++c)
                    t.directNormal[ri * D + c] = info.directNormal[c];
        }
        if (p.keepTruth) {
            std::copy(row.begin(), row.begin() + cols, t.written.begin() + static_cast<ptrdiff_t>(ri * cols));
            t.sinElevation[ri] = info.sinElevation;
        }
        AdvanceTime(day, second, p.recordInterval);
    }
    flushGap();
    t.tau = sky.halfDays;

    // An older-layout stream longer than 0xFFFF bytes is written uncounted.
    StreamEnd end = StreamEnd::Counted;
    if (p.archived)
        end = StreamEnd::Archived;
    else if (p.olderLayout && writer.StreamBytes() > 0xFFFF)
        end = StreamEnd::Uncounted;
    out.bytes = writer.Finish(end);
    return out;
}

} // namespace lumlog
