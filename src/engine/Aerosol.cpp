#include "engine/Aerosol.h"

#include "base/DateTime.h"
#include "engine/CalibrationTrend.h"
#include "engine/Solvane.h"
#include "engine/SvgDoc.h"
#include "solar/SolarPlots.h"
#include "solar/SolarPosition.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

namespace lumlog {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSeaLevel = 1013.25;

std::string Fixed(double v, int digits) {
    if (!std::isfinite(v))
        return "NaN";
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// The channel whose wavelength lies nearest 0.5 um: the reference of the day's tests.
int ReferenceChannel(const std::vector<AodChannel>& channels) {
    int best = 0;
    for (size_t c = 1; c < channels.size(); ++c)
        if (std::fabs(channels[c].micrometres - 0.5) < std::fabs(channels[best].micrometres - 0.5))
            best = static_cast<int>(c);
    return best;
}

double Limit(double tau, const AodOptions& o) { return std::max(o.tripletAbsolute, o.tripletRelative * tau); }

// Three rows i..i+2 of consecutive records, none missing, whose aerosol depths each stay within the
// triplet limit in every channel.
bool TripletSteady(const std::vector<AodRow>& rows, size_t i, int channels, const AodOptions& o) {
    if (i + 2 >= rows.size())
        return false;
    for (size_t k = i; k < i + 3; ++k)
        if (rows[k].flag == AodFlag::Missing || (k > i && rows[k].row != rows[k - 1].row + 1))
            return false;
    for (int c = 0; c < channels; ++c) {
        const size_t cc = static_cast<size_t>(c);
        const double a = rows[i].aerosol[cc], b = rows[i + 1].aerosol[cc], d = rows[i + 2].aerosol[cc];
        const double hi = std::max({a, b, d}), lo = std::min({a, b, d});
        if (!(hi - lo <= Limit((a + b + d) / 3, o)))
            return false;
    }
    return true;
}

// The rows' days for the tests over a day: daylight periods, each beginning after a break of more
// than four hours (the night) or when the period has run for a day (the polar summer). Unlike the
// UTC date this keeps the evening of one local day apart from the morning of the next.
std::vector<int32_t> DaylightPeriods(const std::vector<AodRow>& rows) {
    std::vector<int32_t> period(rows.size(), 0);
    int32_t n = 0;
    double start = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0 && (rows[i].sunTime - rows[i - 1].sunTime > 4.0 / 24 || rows[i].sunTime - start >= 1.0))
            ++n;
        if (i == 0 || period[i - 1] != n)
            start = rows[i].sunTime;
        period[i] = n;
    }
    return period;
}

// The reading's part of each row's uncertainty: the standard deviation of the channel's depth over
// the row and its neighbouring records (the row before and after, or at the edge of a run the two
// on its one side), added in quadrature to the V0 part already in `uncertainty`. A row without
// consecutive neighbours keeps the V0 part alone.
void AddReadingUncertainty(std::vector<AodRow>& rows, size_t channels) {
    const auto next = [&](size_t i) { return i + 1 < rows.size() && rows[i + 1].row == rows[i].row + 1; };
    for (size_t i = 0; i < rows.size(); ++i) {
        size_t first = i;
        if (i > 0 && rows[i - 1].row == rows[i].row - 1)
            first = next(i) ? i - 1 : (i > 1 && rows[i - 2].row == rows[i].row - 2 ? i - 2 : i - 1);
        if (first + 2 >= rows.size() || !next(first) || !next(first + 1))
            continue;
        for (size_t c = 0; c < channels; ++c) {
            const double a = rows[first].aerosol[c], b = rows[first + 1].aerosol[c],
                         d = rows[first + 2].aerosol[c];
            const double mean = (a + b + d) / 3;
            const double s2 =
                ((a - mean) * (a - mean) + (b - mean) * (b - mean) + (d - mean) * (d - mean)) / 2;
            if (std::isfinite(s2) && std::isfinite(rows[i].uncertainty[c]))
                rows[i].uncertainty[c] = std::sqrt(rows[i].uncertainty[c] * rows[i].uncertainty[c] + s2);
        }
    }
}

double LogDepth(double tau) { return std::log(std::max(tau, 0.005)); }

// The second divided difference of y over times t0 < t1 < t2, scaled to a step of h: for evenly
// spaced rows y0 - 2 y1 + y2.
double SecondDifference(double t0, double y0, double t1, double y1, double t2, double y2, double h) {
    return 2 * ((y2 - y1) / (t2 - t1) - (y1 - y0) / (t1 - t0)) / (t2 - t0) * h * h;
}

// The smoothness criterion on the second derivative of ln tau over time at the reference channel,
// for one-minute records: each clear row against the clear rows about curvatureMinutes before and
// after it (the nearest ones at least that far, no more than three times as far). A row whose
// curvature exceeds curvatureLog in ln tau and curvatureAbsolute in tau is flagged; of neighbouring
// candidates (within three steps, whose neighbours it may be) only the most curved one in each pass, so a
// clear row next to a cloud is judged again once the cloud is gone. Returns the rows flagged.
int FlagCurvature(std::vector<AodRow>& rows, const std::vector<uint8_t>& settled, int reference,
                  const AodOptions& o) {
    const size_t ref = static_cast<size_t>(reference);
    const double h = o.curvatureMinutes / 1440.0;
    int flagged = 0;
    for (int pass = 0; pass < 1000; ++pass) {
        std::vector<size_t> clear;
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].flag == AodFlag::Clear && !settled[i])
                clear.push_back(i);
        std::vector<std::pair<double, size_t>> candidates;
        size_t before = 0, after = 0;
        for (size_t k = 0; k < clear.size(); ++k) {
            const AodRow& row = rows[clear[k]];
            const double t = row.sunTime;
            while (before + 1 < k && rows[clear[before + 1]].sunTime <= t - h)
                ++before;
            if (after <= k)
                after = k + 1;
            while (after < clear.size() && rows[clear[after]].sunTime < t + h)
                ++after;
            if (k == 0 || after >= clear.size())
                continue;
            const AodRow& a = rows[clear[before]];
            const AodRow& b = rows[clear[after]];
            if (!(a.sunTime <= t - h && a.sunTime >= t - 3 * h && b.sunTime <= t + 3 * h))
                continue;
            const double logCurve =
                SecondDifference(a.sunTime, LogDepth(a.aerosol[ref]), t, LogDepth(row.aerosol[ref]),
                                 b.sunTime, LogDepth(b.aerosol[ref]), h);
            const double curve = SecondDifference(a.sunTime, a.aerosol[ref], t, row.aerosol[ref], b.sunTime,
                                                  b.aerosol[ref], h);
            if (std::fabs(logCurve) > o.curvatureLog && std::fabs(curve) > o.curvatureAbsolute)
                candidates.emplace_back(std::fabs(logCurve), clear[k]);
        }
        if (candidates.empty())
            break;
        std::sort(candidates.begin(), candidates.end(), std::greater<>());
        std::vector<double> taken;
        for (const auto& [curve, i] : candidates) {
            const double t = rows[i].sunTime;
            if (std::any_of(taken.begin(), taken.end(), [&](double u) { return std::fabs(u - t) < 3 * h; }))
                continue;
            taken.push_back(t);
            rows[i].flag = AodFlag::Smoothness;
            ++flagged;
        }
    }
    return flagged;
}

// Whether the rows of long clear spells within an hour of the spell first..last (ten or more), drawn
// as a straight line over time to the spell's middle, meet the spell's median depth at the reference
// channel within 0.01 or 1 %: then the spell is a
// clear gap between clouds, not the top of a thin cloud's swing (which lies 0.02 to 0.05 higher).
bool MatchesClearNeighbours(const std::vector<AodRow>& rows, const std::vector<uint8_t>& longSpell,
                            size_t first, size_t last, int reference) {
    const size_t ref = static_cast<size_t>(reference);
    const double hour = 1.0 / 24;
    std::vector<double> spell;
    std::vector<std::pair<double, double>> around; // time from the spell's middle, depth
    const double middle = (rows[first].sunTime + rows[last].sunTime) / 2;
    for (size_t k = first; k <= last; ++k)
        spell.push_back(rows[k].aerosol[ref]);
    for (size_t k = first; k-- > 0 && rows[k].sunTime >= rows[first].sunTime - hour;)
        if (longSpell[k])
            around.emplace_back(rows[k].sunTime - middle, rows[k].aerosol[ref]);
    for (size_t k = last + 1; k < rows.size() && rows[k].sunTime <= rows[last].sunTime + hour; ++k)
        if (longSpell[k])
            around.emplace_back(rows[k].sunTime - middle, rows[k].aerosol[ref]);
    if (around.size() < 10)
        return false;
    // The clear sky's depth at the spell: a straight line through the clear rows around it (the
    // aerosol's own change within the hour), at the spell's middle.
    double st = 0, sy = 0, stt = 0, sty = 0;
    for (const auto& [t, y] : around) {
        st += t;
        sy += y;
        stt += t * t;
        sty += t * y;
    }
    const double n = static_cast<double>(around.size());
    const double denominator = n * stt - st * st;
    const double expected = denominator > 0 ? (sy * stt - st * sty) / denominator : sy / n;
    const double a = Median(spell);
    return std::fabs(a - expected) <= std::max(0.01, 0.01 * expected);
}

// A spell of clear rows shorter than minClearMinutes with cloud-flagged rows on both sides (the
// same day) is the flat top of a thin cloud's slow swing in transmission, or a gap in a cloud field:
// its rows are flagged as not smooth unless the clear rows around it agree with it. Returns the rows flagged.
int FlagShortClearSpells(std::vector<AodRow>& rows, int reference, const AodOptions& o) {
    const auto cloud = [&](size_t i) {
        return rows[i].flag != AodFlag::Clear && rows[i].flag != AodFlag::Missing;
    };
    const double limit = o.minClearMinutes / 1440.0;
    // The rows of clear spells of minClearMinutes or more: the sky the short spells are held against.
    std::vector<uint8_t> longSpell(rows.size(), 0);
    for (size_t i = 0, end = 0; i < rows.size(); i = end + 1) {
        end = i;
        if (rows[i].flag != AodFlag::Clear)
            continue;
        while (end + 1 < rows.size() && rows[end + 1].flag == AodFlag::Clear)
            ++end;
        if (rows[end].sunTime - rows[i].sunTime >= limit)
            std::fill(longSpell.begin() + static_cast<ptrdiff_t>(i),
                      longSpell.begin() + static_cast<ptrdiff_t>(end) + 1, 1);
    }
    int flagged = 0;
    for (size_t i = 0; i < rows.size();) {
        if (rows[i].flag != AodFlag::Clear) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end + 1 < rows.size() && rows[end + 1].flag == AodFlag::Clear)
            ++end;
        // Bounded: the rows on both sides are cloudy and next to the spell in time.
        const bool bounded = i > 0 && cloud(i - 1) && rows[i].sunTime - rows[i - 1].sunTime < limit &&
                             end + 1 < rows.size() && cloud(end + 1) &&
                             rows[end + 1].sunTime - rows[end].sunTime < limit;
        if (bounded && rows[end].sunTime - rows[i].sunTime < limit &&
            !MatchesClearNeighbours(rows, longSpell, i, end, reference))
            for (size_t k = i; k <= end; ++k) {
                rows[k].flag = AodFlag::Smoothness;
                ++flagged;
            }
        i = end + 1;
    }
    return flagged;
}

// Three sigma over each daylight period (ten clear rows or more): the reference
// channel's depth beyond the day's mean +- 3 standard deviations. Returns the rows flagged.
int FlagThreeSigma(std::vector<AodRow>& rows, const std::vector<uint8_t>& settled, int reference) {
    const std::vector<int32_t> period = DaylightPeriods(rows);
    std::map<int32_t, std::vector<size_t>> days;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].flag == AodFlag::Clear && !settled[i])
            days[period[i]].push_back(i);
    const size_t cc = static_cast<size_t>(reference);
    int flagged = 0;
    for (const auto& [day, members] : days) {
        if (members.size() < 10)
            continue;
        double sum = 0, sum2 = 0;
        for (size_t i : members)
            sum += rows[i].aerosol[cc];
        const double mean = sum / static_cast<double>(members.size());
        for (size_t i : members)
            sum2 += (rows[i].aerosol[cc] - mean) * (rows[i].aerosol[cc] - mean);
        const double sigma = std::sqrt(sum2 / static_cast<double>(members.size() - 1));
        for (size_t i : members)
            if (std::fabs(rows[i].aerosol[cc] - mean) > 3 * sigma + 1e-4) {
                rows[i].flag = AodFlag::ThreeSigma;
                ++flagged;
            }
    }
    return flagged;
}

} // namespace

double RayleighOpticalDepth(double um) {
    const double l2 = um * um;
    return 0.0021520 * (1.0455996 - 341.29061 / l2 - 0.90230850 * l2) /
           (1.0 + 0.0027059889 / l2 - 85.968563 * l2);
}

double StandardAtmospherePressure(double altitudeMetres) {
    return kSeaLevel * std::pow(1.0 - 2.25577e-5 * altitudeMetres, 5.25588);
}

double DefaultOzoneCoefficient(double um) {
    // Approximate absorption coefficients of ozone in the Chappuis band, (atm-cm)^-1, for the usual
    // filter centres, and none beyond 1 um; filters elsewhere need their own coefficient.
    if (um >= 1.0 && um <= 4.0)
        return 0.0;
    static const struct {
        double um, k;
    } table[] = {{0.415, 0.0}, {0.500, 0.0315}, {0.615, 0.1275}, {0.673, 0.0444}, {0.870, 0.0013}};
    for (const auto& e : table)
        if (std::fabs(um - e.um) <= 0.010)
            return e.k;
    return kNaN;
}

double WavelengthFromName(const std::string& name) {
    std::string lower;
    for (unsigned char ch : name)
        lower += static_cast<char>(std::tolower(ch));
    for (size_t at = lower.find("nm"); at != std::string::npos; at = lower.find("nm", at + 1)) {
        size_t end = at;
        while (end > 0 && lower[end - 1] == ' ')
            --end;
        size_t begin = end;
        while (begin > 0 &&
               (std::isdigit(static_cast<unsigned char>(lower[begin - 1])) || lower[begin - 1] == '.'))
            --begin;
        if (begin == end)
            continue;
        const double nm = std::atof(lower.substr(begin, end - begin).c_str());
        if (nm >= 250 && nm <= 4000)
            return nm / 1000.0;
    }
    return kNaN;
}

double ChannelV0::At(double time) const {
    if (fixed > 0)
        return fixed;
    if (medians.empty())
        return kNaN;
    auto it = std::upper_bound(medians.begin(), medians.end(), time,
                               [](double t, const std::pair<double, double>& m) { return t < m.first; });
    return it == medians.begin() ? medians.front().second : std::prev(it)->second;
}

double ChannelV0::RelativeSpreadAt(double time) const {
    if (fixed > 0)
        return fixedSpread;
    if (medians.empty() || spreads.size() != medians.size())
        return 0;
    auto it = std::upper_bound(medians.begin(), medians.end(), time,
                               [](double t, const std::pair<double, double>& m) { return t < m.first; });
    const size_t i = it == medians.begin() ? 0 : static_cast<size_t>(std::prev(it) - medians.begin());
    const double spread = spreads[i] / medians[i].second;
    return std::isfinite(spread) && spread > 0 ? spread : 0;
}

std::vector<std::pair<int, ChannelV0>> V0FromHistory(const std::vector<LangleyPoint>& history, int window) {
    TrendOptions o;
    o.window = window;
    const TrendResult trend = AnalyseTrend(EffectiveHistory(history), o, {});
    std::vector<std::pair<int, ChannelV0>> out;
    for (const ChannelTrend& c : trend.channels) {
        ChannelV0 v;
        for (size_t i = 0; i < c.points.size(); ++i)
            if (std::isfinite(c.median[i])) {
                v.medians.emplace_back(c.points[i].Time(), c.median[i]);
                v.spreads.push_back(i < c.spread.size() ? c.spread[i] : kNaN);
            }
        if (!v.medians.empty())
            out.emplace_back(c.channel, v);
    }
    return out;
}

const char* AodFlagName(AodFlag f) {
    switch (f) {
    case AodFlag::Clear: return "clear";
    case AodFlag::Triplet: return "triplet";
    case AodFlag::Smoothness: return "smooth";
    case AodFlag::ThreeSigma: return "3sigma";
    case AodFlag::Missing: return "missing";
    }
    return "?";
}

int AodResult::Count(AodFlag f) const {
    return static_cast<int>(
        std::count_if(rows.begin(), rows.end(), [f](const AodRow& r) { return r.flag == f; }));
}

double AngstromExponent(double t1, double t2, double l1, double l2) {
    if (!(t1 > 0) || !(t2 > 0) || !(l1 > 0) || !(l2 > 0) || l1 == l2)
        return kNaN;
    return -std::log(t1 / t2) / std::log(l1 / l2);
}

AodResult ComputeAod(const ObservationTable& t, const DataHeader& h, std::vector<AodChannel> channels,
                     const AodOptions& o) {
    AodResult result;
    result.options = o;
    result.channels = std::move(channels);
    const std::vector<AodChannel>& ch = result.channels;
    const size_t n = ch.size();
    if (h.RecordInterval <= 0 || t.rows <= 0 || n == 0)
        return result;
    const double rad = M_PI / 180.0;
    const double lat = h.Latitude * rad, lonEast = -h.Longitude * rad;
    const int64_t ri = h.RecordInterval;
    // The sun of a record: the middle of its averaging period, as the Langley regression takes it.
    const int64_t sunShift = 7 - (h.SampleInterval != h.RecordInterval ? ri / 2 : 0);
    const double tzDays = TimeZoneHours(h.Longitude) / 24.0;
    const double scale = o.pressure / kSeaLevel;
    for (int32_t r = 0; r < t.rows; ++r) {
        const int64_t s = h.FirstSecond + r * ri;
        const int64_t dayOffset = FloorDiv(s, 86400);
        const int64_t us = s + sunShift;
        const int64_t uday = FloorDiv(us, 86400);
        const SolarPos sun = SolarPosition(static_cast<int32_t>(h.FirstDay + uday),
                                           (us - uday * 86400) / 3600.0, lat, lonEast);
        if (sun.elevation <= 0)
            continue;
        const double m = AirMass(M_PI / 2 - sun.elevation);
        if (!(m >= 1))
            continue;
        if (m > o.maxAirMass) {
            ++result.lowSun;
            continue;
        }
        AodRow row;
        row.row = r;
        row.day = static_cast<int32_t>(h.FirstDay + dayOffset);
        row.second = static_cast<int32_t>(s - dayOffset * 86400);
        row.sunTime = h.FirstDay + us / 86400.0;
        row.airMass = m;
        row.distance = sun.distance;
        const double localTime = h.FirstDay + static_cast<double>(s) / 86400.0 - tzDays;
        const int16_t* cells = t.row(r);
        for (size_t c = 0; c < n; ++c) {
            const int col = ch[c].directColumn;
            const double reading = col >= 0 && col < t.columns ? cells[col] / 4.0 : 0;
            const double v0 = ch[c].v0.At(localTime);
            const double total =
                reading > 0 && v0 > 0 ? std::log(v0 / (reading * sun.distance * sun.distance)) / m : kNaN;
            const double rayleigh = RayleighOpticalDepth(ch[c].micrometres) * scale;
            const double ozone = o.ozoneDU / 1000.0 * ch[c].ozoneCoefficient;
            row.aerosol.push_back(total - rayleigh - ozone);
            // The V0 part of the uncertainty here; the reading's part once the neighbours are known.
            row.uncertainty.push_back(std::isfinite(total) ? ch[c].v0.RelativeSpreadAt(localTime) / m : kNaN);
            if (!std::isfinite(total))
                row.flag = AodFlag::Missing;
        }
        result.rows.push_back(std::move(row));
    }
    AddReadingUncertainty(result.rows, n);
    ScreenClouds(result.rows, static_cast<int>(n), ReferenceChannel(ch), o);
    for (AodRow& row : result.rows)
        row.angstrom = o.angstrom1 >= 0 && o.angstrom2 >= 0 && static_cast<size_t>(o.angstrom1) < n &&
                               static_cast<size_t>(o.angstrom2) < n
                           ? AngstromExponent(row.aerosol[static_cast<size_t>(o.angstrom1)],
                                              row.aerosol[static_cast<size_t>(o.angstrom2)],
                                              ch[static_cast<size_t>(o.angstrom1)].micrometres,
                                              ch[static_cast<size_t>(o.angstrom2)].micrometres)
                           : kNaN;
    return result;
}

void ScreenClouds(std::vector<AodRow>& rows, int channels, int reference, const AodOptions& o) {
    if (channels < 1 || reference < 0 || reference >= channels)
        return;
    // 1. Triplets: a row stays when one of the three runs of three consecutive records it belongs to
    //    varies by at most the limit in every channel.
    std::vector<uint8_t> steady(rows.size(), 0);
    for (size_t i = 0; i < rows.size(); ++i)
        if (TripletSteady(rows, i, channels, o))
            steady[i] = steady[i + 1] = steady[i + 2] = 1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].flag == AodFlag::Clear && !steady[i])
            rows[i].flag = AodFlag::Triplet;

    // 2. Smoothness: against the median of the clear rows within smoothMinutes either side (five or
    //    more of them), every channel within the triplet limit. The medians come from the rows as
    //    the triplet test left them, so that one flagged row does not move the next one's median.
    const double halfWidth = o.smoothMinutes / 1440.0;
    std::vector<size_t> clear;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].flag == AodFlag::Clear)
            clear.push_back(i);
    std::vector<uint8_t> rough(rows.size(), 0);
    size_t lo = 0, hi = 0;
    std::vector<double> values;
    for (size_t k = 0; k < clear.size(); ++k) {
        const double t = rows[clear[k]].sunTime;
        while (rows[clear[lo]].sunTime < t - halfWidth)
            ++lo;
        while (hi < clear.size() && rows[clear[hi]].sunTime <= t + halfWidth)
            ++hi;
        if (hi - lo < 5)
            continue;
        for (int c = 0; c < channels; ++c) {
            const size_t cc = static_cast<size_t>(c);
            values.clear();
            for (size_t j = lo; j < hi; ++j)
                values.push_back(rows[clear[j]].aerosol[cc]);
            const double median = Median(values);
            if (std::fabs(rows[clear[k]].aerosol[cc] - median) > Limit(median, o)) {
                rough[clear[k]] = 1;
                break;
            }
        }
    }
    for (size_t i = 0; i < rows.size(); ++i)
        if (rough[i])
            rows[i].flag = AodFlag::Smoothness;

    // 3. Diurnal stability: a day whose triplet-steady depths at the reference channel spread by
    //    less than stableSigma is clear as it stands (a steady depth, however high, is aerosol);
    //    the second-derivative and three-sigma tests leave its rows alone (a short clear spell
    //    between cloudy rows is flagged all the same: a thin cloud over a clean sky can spread the
    //    day's depths by less).
    const std::vector<int32_t> period = DaylightPeriods(rows);
    std::map<int32_t, std::vector<size_t>> days;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].flag == AodFlag::Clear)
            days[period[i]].push_back(i);
    const size_t ref = static_cast<size_t>(reference);
    std::vector<uint8_t> settled(rows.size(), 0);
    for (const auto& [day, members] : days) {
        if (members.size() < 3)
            continue;
        double sum = 0, sum2 = 0;
        for (size_t i : members)
            sum += rows[i].aerosol[ref];
        const double mean = sum / static_cast<double>(members.size());
        for (size_t i : members)
            sum2 += (rows[i].aerosol[ref] - mean) * (rows[i].aerosol[ref] - mean);
        if (std::sqrt(sum2 / static_cast<double>(members.size() - 1)) < o.stableSigma)
            for (size_t i : members)
                settled[i] = 1;
    }

    // 4. and 5., repeated until neither flags a row: the smoothness of ln tau over time and the
    //    three-sigma test over each day.
    for (int round = 0; round < 100; ++round) {
        const int islands = FlagShortClearSpells(rows, reference, o);
        const int curved = FlagCurvature(rows, settled, reference, o);
        const int spread = FlagThreeSigma(rows, settled, reference);
        if (islands + curved + spread == 0)
            break;
    }
}

std::string AodText(const AodResult& r, const std::string& source) {
    const AodOptions& o = r.options;
    std::string s = "# Aerosol optical depth of " + source + "\n";
    s += "# Station pressure " + Fixed(o.pressure, 2) + " hPa; ozone " +
         (o.ozoneDU > 0 ? Fixed(o.ozoneDU, 0) + " DU" : std::string("not corrected")) + "; air mass 1 to " +
         Fixed(o.maxAirMass, 1) + "\n";
    for (const AodChannel& c : r.channels)
        s +=
            "# Channel " + std::to_string(c.channel) + " " + c.name + ": " + Fixed(c.micrometres * 1000, 1) +
            " nm, Rayleigh " + Fixed(RayleighOpticalDepth(c.micrometres) * o.pressure / kSeaLevel, 4) +
            (o.ozoneDU > 0 ? ", ozone " + Fixed(o.ozoneDU / 1000.0 * c.ozoneCoefficient, 4) : std::string()) +
            ", V0 at 1 AU " +
            (c.v0.fixed > 0
                 ? Fixed(c.v0.fixed, 2) + " (given)"
                 : std::to_string(c.v0.medians.size()) + " running medians of the Langley history") +
            "\n";
    s += "# u_tau: standard uncertainty of the depth, sqrt((dV0/V0 / m)^2 + s^2): dV0/V0 the spread of V0 "
         "(1.4826 MAD of the running window), s the depth's standard deviation over three records\n";
    s += "# flag: clear, triplet (varies within three records), smooth (off the running median, a short "
         "clear spell between clouds or a bend in ln tau), 3sigma "
         "(off the daylight period's mean), missing (no reading)\n";
    std::string alphaName;
    if (o.angstrom1 >= 0 && o.angstrom2 >= 0 &&
        static_cast<size_t>(std::max(o.angstrom1, o.angstrom2)) < r.channels.size())
        alphaName = "\talpha_" + Fixed(r.channels[static_cast<size_t>(o.angstrom1)].micrometres * 1000, 0) +
                    "_" + Fixed(r.channels[static_cast<size_t>(o.angstrom2)].micrometres * 1000, 0);
    s += "date\ttime_utc\tday\tairmass";
    for (const AodChannel& c : r.channels)
        s += "\ttau_" + Fixed(c.micrometres * 1000, 0);
    s += "\tflag" + alphaName;
    for (const AodChannel& c : r.channels)
        s += "\tu_tau_" + Fixed(c.micrometres * 1000, 0);
    s += "\n";
    for (const AodRow& row : r.rows) {
        char hms[16];
        std::snprintf(hms, sizeof hms, "%02d:%02d:%02d", row.second / 3600, row.second / 60 % 60,
                      row.second % 60);
        s += IsoDate(row.day) + "\t" + hms + "\t" + Fixed(row.day + row.second / 86400.0, 5) + "\t" +
             Fixed(row.airMass, 4);
        for (double a : row.aerosol)
            s += "\t" + Fixed(a, 4);
        s += std::string("\t") + AodFlagName(row.flag);
        if (!alphaName.empty())
            s += "\t" + Fixed(row.angstrom, 3);
        for (double u : row.uncertainty)
            s += "\t" + Fixed(u, 4);
        s += "\n";
    }
    return s;
}

std::string AodSummary(const AodResult& r) {
    std::string s = std::to_string(r.rows.size()) + " day rows: " + std::to_string(r.Count(AodFlag::Clear)) +
                    " clear, " + std::to_string(r.Count(AodFlag::Triplet)) + " triplet, " +
                    std::to_string(r.Count(AodFlag::Smoothness)) + " smooth, " +
                    std::to_string(r.Count(AodFlag::ThreeSigma)) + " 3sigma, " +
                    std::to_string(r.Count(AodFlag::Missing)) + " missing; " + std::to_string(r.lowSun) +
                    " rows beyond air mass " + Fixed(r.options.maxAirMass, 1) + " left out\n";
    for (size_t c = 0; c < r.channels.size(); ++c) {
        std::vector<double> clear;
        for (const AodRow& row : r.rows)
            if (row.flag == AodFlag::Clear)
                clear.push_back(row.aerosol[c]);
        s += "  " + r.channels[c].name + " (" + Fixed(r.channels[c].micrometres * 1000, 0) +
             " nm): median aerosol optical depth " + Fixed(Median(clear), 4) + "\n";
    }
    std::vector<double> alpha;
    for (const AodRow& row : r.rows)
        if (row.flag == AodFlag::Clear && std::isfinite(row.angstrom))
            alpha.push_back(row.angstrom);
    if (!alpha.empty())
        s += "  Angstrom exponent: median " + Fixed(Median(alpha), 3) + "\n";
    return s;
}

std::string AodSvg(const AodResult& r, const std::string& title) {
    static const char* const colours[] = {"#7b3294", "#1f78b4", "#33a02c", "#e6550d",
                                          "#d62728", "#8c564b", "#636363"};
    const int width = 1000, height = 560;
    const double left = 70, right = width - 160, top = 50, bottom = height - 60;
    SvgDoc svg(width, height);
    svg.Text(width / 2.0, 28, title, 16, "middle", "#000000", true);
    if (r.rows.empty()) {
        svg.Text(width / 2.0, height / 2.0, "No day rows", 14, "middle");
        return svg.Document();
    }
    const double t0 = r.rows.front().sunTime, t1 = std::max(r.rows.back().sunTime, t0 + 1.0 / 24);
    // The scale follows the clear rows (flagged ones under a cloud reach far beyond them).
    std::vector<double> clear;
    for (const AodRow& row : r.rows)
        for (double a : row.aerosol)
            if (row.flag == AodFlag::Clear && std::isfinite(a))
                clear.push_back(a);
    std::sort(clear.begin(), clear.end());
    double yMax =
        clear.empty() ? 1.0 : clear[static_cast<size_t>(0.995 * static_cast<double>(clear.size() - 1))];
    yMax = std::max(0.05, std::ceil(yMax * 1.25 / 0.05) * 0.05);
    const double yMin = std::min(0.0, clear.empty() ? 0.0 : std::floor(clear.front() / 0.05) * 0.05);
    auto X = [&](double t) { return left + (t - t0) / (t1 - t0) * (right - left); };
    auto Y = [&](double v) {
        return bottom - (std::clamp(v, yMin, yMax) - yMin) / (yMax - yMin) * (bottom - top);
    };
    svg.Rect(left, top, right - left, bottom - top, "none", "#000000");
    const int ySteps = static_cast<int>(std::lround((yMax - yMin) / 0.05));
    const int yEvery = std::max(1, ySteps / 8);
    for (int k = 0; k <= ySteps; k += yEvery) {
        const double v = yMin + k * 0.05;
        svg.Line(left, Y(v), right, Y(v), "#dddddd");
        svg.Text(left - 6, Y(v) + 4, Fixed(v, 2), 11, "end");
    }
    // Time ticks: every three or six hours over a short span, else every day or more.
    const double span = t1 - t0;
    const double step = span <= 1.2 ? 0.125 : span <= 2.5 ? 0.25 : std::ceil(span / 10);
    for (double t = std::ceil(t0 / step) * step; t <= t1 + 1e-9; t += step) {
        svg.Line(X(t), bottom, X(t), bottom + 5, "#000000");
        const int32_t day = static_cast<int32_t>(std::floor(t + 1e-9));
        const int minutes = static_cast<int>(std::lround((t - day) * 1440)) % 1440;
        char hm[8];
        std::snprintf(hm, sizeof hm, "%02d:%02d", minutes / 60, minutes % 60);
        // Short spans: the hour, with the date at midnight.
        const bool midnight = minutes == 0;
        svg.Text(X(t), bottom + 18, step < 1 && !midnight ? std::string(hm) : IsoDate(day), 11, "middle",
                 midnight ? "#000000" : "#444444", midnight && step < 1);
    }
    svg.Text((left + right) / 2, height - 18,
             "UTC (hollow: rows flagged by the cloud screening; beyond the scale on its top edge)", 12,
             "middle");
    svg.Text(left, top - 8, "Aerosol optical depth", 12);
    // Long periods: every stride-th row, about 3000 per channel, so the picture stays small.
    const size_t stride = std::max<size_t>(1, r.rows.size() / 3000);
    for (size_t c = 0; c < r.channels.size(); ++c) {
        const std::string colour = colours[c % 7];
        for (size_t i = 0; i < r.rows.size(); i += stride) {
            const AodRow& row = r.rows[i];
            const double a = row.aerosol[c];
            if (!std::isfinite(a))
                continue;
            if (row.flag == AodFlag::Clear)
                svg.Circle(X(row.sunTime), Y(a), 1.8, colour);
            else
                svg.Circle(X(row.sunTime), Y(a), 2.6, "none", colour);
        }
        const double ly = top + 10 + 20 * static_cast<double>(c);
        svg.Circle(right + 20, ly - 4, 4, colour);
        svg.Text(right + 30, ly,
                 r.channels[c].name + " " + Fixed(r.channels[c].micrometres * 1000, 0) + " nm", 12);
    }
    return svg.Document();
}

ProfileAod ProfileAerosolDepth(const std::string& profileDir, const std::string& dataFile,
                               const std::string& solFile, double altitudeMetres, int window) {
    ProfileAod out;
    const HistoryUpdate u = EnsureLangleyHistory(profileDir);
    std::vector<LangleyPoint> lines;
    out.error = u.error.empty() ? ReadLangleyHistory(profileDir + "/" + kLangleyHistoryName, lines) : u.error;
    if (!out.error.empty())
        return out;
    const std::vector<std::pair<int, ChannelV0>> history = V0FromHistory(lines, window);
    if (history.empty()) {
        // A history with fitted half days that are still too few says how many there are.
        std::map<int, int> fitted;
        for (const LangleyPoint& p : EffectiveHistory(lines))
            if (p.Fitted())
                ++fitted[p.channel];
        int most = 0;
        for (const auto& [channel, count] : fitted)
            most = std::max(most, count);
        const std::string rule = "the aerosol optical depth takes V0 from the running median of the "
                                 "profile's Langley reports, five fitted half days or more per channel.";
        out.error = most == 0 ? "No Langley history yet: " + rule
                              : "Too few fitted half days in the Langley history (" + std::to_string(most) +
                                    " at most per channel): " + rule;
        return out;
    }
    TSolvane engine;
    bool langley = false;
    if (engine.Unpack(nullptr, dataFile, 5) != 0 || engine.RunSolarInfo(nullptr, solFile, langley) != 0) {
        out.error = engine.LastError();
        return out;
    }
    const SolarInfo* info = engine.CurrentSolarInfo();
    if (!info || info->IsDefault || engine.Header().HeadModel != kMultifilter ||
        !engine.AngleCorrectedFlag()) {
        out.error = "The data file holds no multifilter shadowband data that the Solar Info corrects.";
        return out;
    }
    std::vector<AodChannel> channels;
    bool named = false;
    for (int c = 1; c <= info->ChannelCount; ++c) {
        const SolarChannel& sc = info->Channels[static_cast<size_t>(c)];
        if (sc.DirectColumn < 0)
            continue;
        AodChannel ch;
        ch.channel = c;
        ch.name = sc.Name.empty() ? "Channel " + std::to_string(c) : sc.Name;
        ch.directColumn = sc.DirectColumn;
        ch.history = sc.DirectColumn - 2 * info->ShadowbandChannels + 1;
        ch.micrometres = WavelengthFromName(sc.Name);
        if (!(ch.micrometres >= 0.25 && ch.micrometres <= 4.0)) {
            out.notes.push_back(ch.name + " left out: its name gives no wavelength");
            continue;
        }
        named = true;
        // Water vapour absorbs around 940 nm: that channel's depth is not aerosol.
        if (std::fabs(ch.micrometres - 0.94) < 0.02) {
            out.notes.push_back(ch.name + " left out: water vapour absorbs at its wavelength");
            continue;
        }
        bool found = false;
        for (const auto& [hc, v] : history)
            if (hc == ch.history) {
                ch.v0 = v;
                found = true;
            }
        if (!found) {
            out.notes.push_back(ch.name + " left out: no running median of V0 in the Langley history");
            continue;
        }
        channels.push_back(ch);
    }
    if (!named) {
        out.error = "No channel name of the Solar Info gives a wavelength (such as \"415nm\"): name the "
                    "channels, or use lumlog aod with --lambda.";
        return out;
    }
    if (channels.empty()) {
        out.error = "No channel with a wavelength has a V0 in the Langley history yet.";
        return out;
    }
    AodOptions o;
    o.pressure = StandardAtmospherePressure(std::clamp(altitudeMetres, -500.0, 9000.0));
    const auto nearest = [&](double micrometres) {
        int best = -1;
        for (size_t i = 0; i < channels.size(); ++i)
            if (std::fabs(channels[i].micrometres - micrometres) < 0.03 &&
                (best < 0 || std::fabs(channels[i].micrometres - micrometres) <
                                 std::fabs(channels[static_cast<size_t>(best)].micrometres - micrometres)))
                best = static_cast<int>(i);
        return best;
    };
    if (nearest(0.5) >= 0 && nearest(0.87) >= 0) {
        o.angstrom1 = nearest(0.5);
        o.angstrom2 = nearest(0.87);
    }
    out.result = ComputeAod(engine.Table(), engine.Header(), channels, o);
    return out;
}

} // namespace lumlog
