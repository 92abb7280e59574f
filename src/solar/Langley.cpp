#include "solar/Langley.h"

#include "base/DateTime.h"
#include "base/Notify.h"
#include "solar/AngleCorrection.h"
#include "solar/Canvas.h"
#include "solar/PlotFrame.h"
#include "solar/SolarInfoParse.h"
#include "solar/SolarPlots.h"
#include "solar/SolarPosition.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace lumlog {

namespace {

constexpr double kThrownY = -1000000.0; // ln I of a reading that is not positive
// Weights that OutlierPass gives in pass k (k * 1e-8). Squared in FitLine they barely count, yet
// they stay distinct from 0, from 1.0 and from each other, so later code can tell which pass
// marked a point.
constexpr double kPass1 = 1 * 1e-8;
constexpr double kPass2 = 2 * 1e-8;
constexpr double kDegToRad = M_PI / 180.0;

// Air-mass limits, with the matching zenith angles in radians: zlo belongs to mmin and zhi to
// mmax.
struct Window {
    double mmin, mmax, zlo, zhi;
};

// Repairs unusable limits. A minimum below 1 or NaN becomes 1, and a maximum not above the minimum
// becomes 8. A span under 0.5 falls back to 2..5.5; for example 3..3.2 becomes 2..5.5.
Window AirMassWindow(const LangleyLimits& l) {
    Window w{l.AirMassMin, l.AirMassMax, 0, 0};
    if (!(w.mmin >= 1))
        w.mmin = 1;
    if (!(w.mmax > w.mmin))
        w.mmax = 8;
    if (w.mmax - w.mmin < 0.5) {
        w.mmin = 2;
        w.mmax = 5.5;
    }
    // Window edges use m = 1/cos z, so the defaults 2 and 6 give zlo = 60 degrees and zhi of about
    // 80.4 degrees.
    w.zlo = std::acos(1.0 / w.mmin);
    w.zhi = std::acos(1.0 / w.mmax);
    return w;
}

// Integer division rounded toward minus infinity, so times before the first day map to negative
// day offsets. For example, -1 / 86400 gives -1 rather than 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

enum class Collected { Points, None, Ended };

// Already-corrected data stores four times the signal. Otherwise table and LI-COR channels get
// their angle correction at this sun position, and other types pass through unchanged.
double PointSignal(int reading, bool corrected, int type, bool southern, const CorrectionBlock* block,
                   double az, double z) {
    if (corrected)
        return reading / 4.0;
    if (type == kChanTable)
        return reading * TableCorrectionFactor(southern, block, az, z);
    if (type == kChanLicor)
        return reading * LicorCosineFactor(z);
    return reading;
}

// Signals that are not positive, for example after a correction factor, cannot be logged; they
// become thrown points with weight 0.
void SetPoint(LangleyWork& w, int i, double signal) {
    if (signal > 0) {
        w.lnI[i] = std::log(signal);
        w.weight[i] = 1.0;
    } else {
        w.lnI[i] = kThrownY;
        w.weight[i] = 0;
    }
}

// Fills w with the half day's points and reports whether any were found, or whether the table ran
// out. The result drives the ended flag of LangleyRegression.
Collected CollectFresh(const LangleySetup& s, int column, int type, const CorrectionBlock* block, int32_t day,
                       bool morning, const Window& win, LangleyWork& w) {
    w.n = 0;
    const ObservationTable& t = *s.table;
    const DataHeader& h = *s.header;
    // An invalid column or a channel type excluded from Langley work yields no points but does not
    // end the scan.
    if (column < 0 || column >= t.columns || type == kChanNoLang)
        return Collected::None;
    if (h.RecordInterval <= 0 || t.rows <= 0)
        return Collected::Ended;
    const int64_t ri = h.RecordInterval;
    const int64_t tz = TimeZoneHours(h.Longitude);
    const int64_t sunShift = 7 - (h.SampleInterval != h.RecordInterval ? h.RecordInterval / 2 : 0);
    const double lat = h.Latitude * kDegToRad;
    const double lonEast = -h.Longitude * kDegToRad;
    const bool southern = std::sin(lat) < 0;
    // Local clock seconds of row r, measured from FirstDay, using the whole-hour time zone derived
    // from the longitude.
    auto local = [&](int64_t r) { return h.FirstSecond + r * ri - tz * 3600; };
    const int64_t firstLocalDay = h.FirstDay + FloorDiv(local(0), 86400);
    int64_t r = 0;
    // Jumps to a row one day before the target instead of scanning from row 0. For example, ri =
    // 60 with day = firstLocalDay + 3 starts at row 2 * 1440 = 2880.
    if (day > firstLocalDay + 1) {
        r = (day - firstLocalDay - 1) * 86400 / ri;
        if (r >= t.rows)
            return Collected::Ended;
    }
    for (; r < t.rows && w.n < kLangleyMaxPoints; ++r) {
        const int64_t ls = local(r);
        const int64_t d = h.FirstDay + FloorDiv(ls, 86400);
        if (d > day)
            break;
        if (d < day)
            continue;
        // Seconds since local midnight. A record at exactly 43200 is taken by neither half.
        const int64_t sod = ls - (d - h.FirstDay) * 86400;
        if (morning && sod >= 43200)
            break; // the rest of the day is afternoon
        if (!morning && sod <= 43200)
            continue;
        // The sun is placed at the record time plus sunShift in UTC, so its day uday can differ
        // from the local day d.
        const int64_t us = h.FirstSecond + r * ri + sunShift;
        const int64_t uday = FloorDiv(us, 86400);
        const SolarPos sun = SolarPosition(static_cast<int32_t>(h.FirstDay + uday),
                                           (us - uday * 86400) / 3600.0, lat, lonEast);
        const double z = M_PI / 2 - sun.elevation;
        // Only one contiguous run is kept: the first out-of-window row after any point ends the
        // collection.
        if (z < win.zlo || z > win.zhi) {
            if (w.n > 0)
                break; // the sun has left the window
            continue;
        }
        const int i = w.n++;
        const int reading = t.row(static_cast<int32_t>(r))[column];
        if (reading <= 0) {
            w.lnI[i] = kThrownY;
            w.weight[i] = 0;
        } else {
            SetPoint(w, i, PointSignal(reading, h.AngleCorrected, type, southern, block, sun.azimuth, z));
        }
        // rawAirMass keeps the collected value because EffectiveAirMass later overwrites airMass,
        // and CollectReuse restores from it.
        w.airMass[i] = w.rawAirMass[i] = AirMass(z);
        w.zenith[i] = z;
        w.azimuth[i] = sun.azimuth;
        w.row[i] = static_cast<int32_t>(r);
        // Ends as the distance of the last point collected, which LangleyRegression reports and
        // squares for the solar constant.
        w.lastDistance = sun.distance;
    }
    if (w.n > 0)
        return Collected::Points;
    // Ended only when no point was found and every row has been read; stopping at a later day
    // gives None.
    return r >= t.rows ? Collected::Ended : Collected::None;
}

// Re-reads this channel at the key channel's rows, reusing its zenith and azimuth, so both fits
// use the same points in time.
void CollectReuse(const LangleySetup& s, int column, int type, const CorrectionBlock* block, LangleyWork& w) {
    const ObservationTable& t = *s.table;
    const DataHeader& h = *s.header;
    const bool southern = std::sin(h.Latitude * kDegToRad) < 0;
    const bool readable = column >= 0 && column < t.columns && type != kChanNoLang;
    for (int i = 0; i < w.n; ++i) {
        const int reading = readable ? t.row(w.row[i])[column] : 0;
        double keyWeight = w.keyWeight[i];
        w.airMass[i] = w.rawAirMass[i];
        if (reading <= 0) {
            w.lnI[i] = kThrownY;
            w.weight[i] = 0;
            continue;
        }
        // The floor of 1e-300 keeps the log finite, at about -690.8, when a correction factor
        // drives the signal to zero or below.
        w.lnI[i] = std::log(std::max(1e-300, PointSignal(reading, h.AngleCorrected, type, southern, block,
                                                         w.azimuth[i], w.zenith[i])));
        // Starts from the key's final weights. Points the key dropped in pass 2 are restored to
        // 1.0 so this channel's own pass 2 judges them, while zeros and pass-1 marks are
        // inherited.
        w.weight[i] = keyWeight == kPass2 ? 1.0 : keyWeight;
    }
}

// Bounds are clamped to 1..n, so ranges running past either end are cut, not rejected.
void ThrowAway(LangleyWork& w, int from1, int to1) { // 1-based, inclusive
    from1 = std::max(from1, 1);
    to1 = std::min(to1, w.n);
    for (int i = from1; i <= to1; ++i)
        w.weight[i - 1] = 0;
}

void SmoothnessTest(LangleyWork& w, bool morning, int W) {
    const int n = w.n;
    // The start value of plus or minus 100 lets the first block pass unless it contains thrown
    // points, whose -1e6 drags the mean past it.
    double prev = morning ? -100 : 100;
    bool open = false;
    int s0 = 0;
    for (int s = 1; s <= n; s += W) {
        const int e = std::min(s + W, n);
        double sum = 0;
        for (int i = s; i <= e; ++i)
            sum += w.lnI[i - 1];
        const double mean = sum / (e - s + 1);
        const bool bad = morning ? mean <= prev : mean >= prev;
        if (bad) {
            if (!open) {
                open = true;
                s0 = s;
            }
        } else if (open) {
            // The zeroed stretch reaches back before the run by as far as the run lasted. With W =
            // 1, a run opening at s0 = 5 and ending at s = 7 clears points 3 through 7.
            ThrowAway(w, 2 * s0 - s, s + W - 1);
            open = false;
        }
        prev = mean;
    }
    if (open)
        ThrowAway(w, s0, n);
    // A single kept point between two thrown ones is removed together with the W - 1 points after
    // it.
    for (int i = 3; i <= n; ++i)
        if (w.weight[i - 3] == 0 && w.weight[i - 2] > 0 && w.weight[i - 1] == 0)
            ThrowAway(w, i - 1, i - 1 + W - 1);
}

// Walks the kept points in order of rising air mass. Points whose slope from the last accepted
// point is steeper than twice the initial slope are dropped.
void SlopeTest(LangleyWork& w, bool morning) {
    const int n = w.n;
    // Positions (0-based) in order of increasing air mass.
    auto at = [&](int k) { return morning ? n - 1 - k : k; };
    // The low-air-mass third lies at the end of the morning and the start of the afternoon. With n
    // = 30 that is morning positions 20 to 30, or afternoon positions 1 to 10.
    const int third = morning ? n - n / 3 : n / 3; // 1-based time-order position
    auto withinThird = [&](int idx) { return morning ? idx + 1 >= third : idx + 1 <= third; };
    int k = 0;
    while (k < n && !(w.weight[at(k)] > 0))
        ++k;
    if (k >= n)
        return;
    const double x0 = w.airMass[at(k)], y0 = w.lnI[at(k)];
    ++k;
    int ref = -1, taken = 0;
    // The reference is the last of at least three kept points, extended while points stay in that
    // third.
    for (; k < n; ++k) {
        const int idx = at(k);
        if (!(w.weight[idx] > 0))
            continue;
        if (taken >= 3 && !withinThird(idx))
            break;
        ref = idx;
        ++taken;
    }
    if (ref < 0)
        return;
    double xr = w.airMass[ref], yr = w.lnI[ref];
    const double limit = 2 * (yr - y0) / (xr - x0);
    if (!(limit < 0))
        return;
    for (; k < n; ++k) {
        const int idx = at(k);
        if (!(w.weight[idx] > 0))
            continue;
        // Example: with a limit of -0.2, a point at slope -0.5 from the reference is dropped,
        // while one at -0.1 is kept and becomes the new reference.
        const double s = (w.lnI[idx] - yr) / (w.airMass[idx] - xr);
        if (s >= limit) {
            xr = w.airMass[idx];
            yr = w.lnI[idx];
        } else {
            w.weight[idx] = 0;
        }
    }
}

// Only points still at weight 1.0 are tested, against 1.5 times the residual sigma of those same
// points; the outliers get weight k * 1e-8.
void OutlierPass(LangleyWork& w, int k, double a, double b) {
    const Residuals r = ResidualStatistics(w.airMass.data(), w.lnI.data(), w.weight.data(), w.n, a, b);
    for (int i = 0; i < w.n; ++i)
        if (w.weight[i] == 1.0 && std::fabs(a + b * w.airMass[i] - w.lnI[i]) > 1.5 * r.sigma)
            w.weight[i] = k * 1e-8;
}

// Replaces the air mass of every kept point by that of the averaged record.
void EffectiveAirMass(const DataHeader& h, LangleyWork& w, double tau) {
    // Applies only to points of weight exactly 1.0. It uses the air mass whose transmission
    // exp(-tau m) equals the mean transmission over the record's q samples.
    const int64_t ri = h.RecordInterval, si = h.SampleInterval;
    const int64_t q = ri / si;
    const double lat = h.Latitude * 3.14159265 / 180;
    const double lonEast = -h.Longitude * 3.14159265 / 180;
    for (int i = 0; i < w.n; ++i) {
        if (w.weight[i] != 1.0)
            continue;
        const int64_t t = h.FirstSecond + static_cast<int64_t>(w.row[i]) * ri;
        double sum = 0;
        int used = 0;
        for (int64_t j = 0; j < q; ++j) {
            // Sample times run from t - ri + si + 7 up to t + 7. For example, ri = 600 and si = 60
            // give ten samples, from t - 533 to t + 7.
            const int64_t s = t - ri + si + 7 + j * si;
            const int64_t d = FloorDiv(s, 86400);
            const SolarPos p =
                SolarPosition(static_cast<int32_t>(h.FirstDay + d), (s - d * 86400) / 3600.0, lat, lonEast);
            const double m = AirMass(1.570796327 - p.elevation);
            if (m < 0)
                continue; // a sample with the sun below the horizon carries no direct beam
            sum += std::fabs(tau) < 1e-12 ? m : std::exp(-tau * m);
            ++used;
        }
        if (used == 0)
            continue;
        const double mean = sum / used;
        // With a slope of zero the formula's limit is the plain mean of the air masses.
        w.airMass[i] = std::fabs(tau) < 1e-12 ? mean : -std::log(mean) / tau;
    }
}

// Maps HeadModel to the offset written in each report line. Model 3 derives it from the direct
// column: column 7 with 2 shadowband channels gives 7 - 4 + 1 = 4. Unlisted models give 0.
int ChannelOffset(const DataHeader& h, int directColumn) {
    switch (h.HeadModel) {
    case 0: return 0;
    case 1: return -1;
    case 2:
    case 4: return -2;
    case 3: return directColumn - 2 * h.ShadowbandChannels + 1;
    default: return 0;
    }
}

// Drawing state of the Langley plot.
struct Plot {
    Canvas* c = nullptr;
    PlotFrame f;
    void Plus(double x, double y) {
        int px = f.X(x), py = f.Y(y);
        c->MoveTo(px - 3, py);
        c->LineTo(px + 4, py);
        c->MoveTo(px, py - 3);
        c->LineTo(px, py + 4);
    }
    void Box(double x, double y) { c->FrameRect(f.X(x) - 3, f.Y(y) - 3, f.X(x) + 4, f.Y(y) + 4); }
    void Filled(double x, double y) { c->InvertRect(f.X(x) - 3, f.Y(y) - 3, f.X(x) + 4, f.Y(y) + 4); }
};

// Widens the range outward to multiples of step; for example, 2.3..5.9 with step 0.5 becomes
// 2.0..6.0. An empty result is widened by one step.
void RoundRange(double& lo, double& hi, double step) {
    lo = std::floor(lo / step) * step;
    hi = std::ceil(hi / step) * step;
    if (hi <= lo)
        hi = lo + step;
}

// rect is {left, top, width, height}. Margins are counted in widths and heights of "X": 9 left, 2
// right, 2 top, 5 bottom.
void SetUpPlot(Plot& p, const Window& win, const LangleyWork& w, int32_t day, bool morning, const int* rect) {
    Canvas& c = *p.c;
    const int xw = c.TextWidth("X"), xh = c.TextHeight("X");
    p.f.left = rect[0] + 9 * xw;
    p.f.right = rect[0] + rect[2] - 2 * xw;
    p.f.top = rect[1] + 2 * xh;
    p.f.bottom = rect[1] + rect[3] - 5 * xh;
    // Uses half-unit ticks, or whole units when that needs more than 7 divisions. The default
    // window 2..6 would need 8 half-unit divisions, so it gets 4 whole ones.
    double xlo = std::max(1.0, win.mmin), xhi = std::max(1.0, win.mmax);
    if (xhi - xlo < 1) {
        xlo = 1;
        xhi = 6;
    }
    RoundRange(xlo, xhi, 0.5);
    int xdiv = static_cast<int>(std::lround((xhi - xlo) / 0.5));
    if (xdiv > 7) {
        RoundRange(xlo, xhi, 1.0);
        xdiv = static_cast<int>(std::lround(xhi - xlo));
    }
    // The bottom comes only from positive ln I, and the top from any point that is not thrown.
    // Ticks of 0.25, 0.5 or 1 are tried until at most 5 divisions result; 3.1..4.4 ends as
    // 3.0..4.5 in 0.5 steps.
    double ylo = HUGE_VAL, yhi = -HUGE_VAL;
    for (int i = 0; i < w.n; ++i) {
        if (w.lnI[i] > 0)
            ylo = std::min(ylo, w.lnI[i]);
        if (w.lnI[i] > kThrownY)
            yhi = std::max(yhi, w.lnI[i]);
    }
    if (!(ylo < HUGE_VAL) || !(yhi >= ylo)) {
        ylo = 0;
        yhi = 1;
    }
    RoundRange(ylo, yhi, 0.25);
    int ydiv = static_cast<int>(std::lround((yhi - ylo) / 0.25));
    if (ydiv > 5) {
        RoundRange(ylo, yhi, 0.5);
        ydiv = static_cast<int>(std::lround((yhi - ylo) / 0.5));
    }
    if (ydiv > 5) {
        RoundRange(ylo, yhi, 1.0);
        ydiv = static_cast<int>(std::lround(yhi - ylo));
    }
    p.f.xmin = xlo;
    p.f.xmax = xhi;
    p.f.ymin = ylo;
    p.f.ymax = yhi;
    c.SetColor(kBlack);
    DrawAxes(c, p.f, xdiv, ydiv,
             std::string(morning ? "Airmass, AM, " : "Airmass, PM, ") + DateText(day) + ", " +
                 std::to_string(day),
             "Ln I", 2);
}

// Draws the fit in blue, with the tau and V0 label right-aligned one "X" width inside the frame,
// then restores black.
void DrawFit(Plot& p, double a, double b, double tau, double v0) {
    // The line across the air-mass axis, clipped to the plot area.
    double x1 = p.f.xmin, x2 = p.f.xmax;
    if (b != 0) {
        // Clips the line to the air masses where a + b x stays within the y range. A flat line
        // outside that range makes x2 < x1 and is not drawn.
        double xa = (p.f.ymin - a) / b, xb = (p.f.ymax - a) / b;
        if (xa > xb)
            std::swap(xa, xb);
        x1 = std::max(x1, xa);
        x2 = std::min(x2, xb);
    } else if (a < p.f.ymin || a > p.f.ymax) {
        x2 = x1 - 1;
    }
    p.c->SetColor(kBlue);
    if (x2 > x1) {
        p.c->MoveTo(p.f.X(x1), p.f.Y(a + b * x1));
        p.c->LineTo(p.f.X(x2), p.f.Y(a + b * x2));
    }
    std::string label = "Tau = " + FormatFixed(4, tau) + ", Vzero = " + FormatFixed(4, v0);
    p.c->MoveTo(p.f.right - p.c->TextWidth(label) - p.c->TextWidth("X"), p.f.top + p.c->TextHeight("X") / 2);
    p.c->TextOut(label);
    p.c->SetColor(kBlack);
}

// Right-aligns s in width columns with spaces when padding is on; longer text is left whole.
std::string Padded(const std::string& s, int width, bool pad) {
    if (!pad || static_cast<int>(s.size()) >= width)
        return s;
    return std::string(static_cast<size_t>(width) - s.size(), ' ') + s;
}

} // namespace

// Sizes every array to kLangleyMaxPoints and resets n. It returns false if allocation fails.
bool LangleyWork::Allocate() {
    try {
        for (auto* v : {&lnI, &airMass, &weight, &zenith, &azimuth, &rawAirMass, &keyWeight})
            v->assign(kLangleyMaxPoints, 0.0);
        row.assign(kLangleyMaxPoints, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    n = 0;
    return true;
}

// Weights are squared, so points of weight 0 drop out. It fails when all weights are zero (s0 = 0)
// or when every used x is equal, since then sxx - sx^2/s0 = 0.
bool FitLine(const double* x, const double* y, const double* w, int n, double& a, double& b) {
    double s0 = 0, sx = 0, sxx = 0, sy = 0, sxy = 0;
    for (int i = 0; i < n; ++i) {
        const double w2 = w[i] * w[i];
        if (w2 == 0)
            continue;
        s0 += w2;
        sx += w2 * x[i];
        sxx += w2 * x[i] * x[i];
        sy += w2 * y[i];
        sxy += w2 * x[i] * y[i];
    }
    // Normal equations [s0 sx; sx sxx] [a b] = [sy sxy], LU with partial pivoting.
    double m[2][2] = {{s0, sx}, {sx, sxx}};
    double r[2] = {sy, sxy};
    // Swaps the rows when sx outweighs s0, so the elimination divides by the larger pivot.
    if (std::fabs(m[1][0]) > std::fabs(m[0][0])) {
        std::swap(m[0], m[1]);
        std::swap(r[0], r[1]);
    }
    if (m[0][0] == 0 || !std::isfinite(m[0][0]))
        return false;
    const double l = m[1][0] / m[0][0];
    const double u11 = m[1][1] - l * m[0][1];
    if (u11 == 0 || !std::isfinite(u11))
        return false;
    const double z1 = r[1] - l * r[0];
    b = z1 / u11;
    a = (r[0] - m[0][1] * b) / m[0][0];
    return std::isfinite(a) && std::isfinite(b);
}

// Residuals are fitted minus observed, over points of weight exactly 1.0 only, so marked outliers
// do not inflate sigma.
Residuals ResidualStatistics(const double* x, const double* y, const double* w, int n, double a, double b) {
    Residuals res;
    double s1 = 0, s2 = 0;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        if (w[i] != 1.0)
            continue;
        const double e = a + b * x[i] - y[i];
        s1 += e;
        s2 += e * e;
        ++count;
    }
    // With fewer than two such points, count, mean and sigma all stay 0.
    if (count < 2)
        return res;
    const double N = count;
    res.count = count;
    res.mean = s1 / N;
    const double var = (s2 - s1 * s1 * (2 * N - 1) / (N * N)) / N;
    res.sigma = var > 0 ? std::sqrt(var) : var;
    return res;
}

// The result is rebuilt from scratch. An invalid channel gives column -1 and no Langley type, so
// collection finds nothing. The Channels array is read 1-based, up to 64.
bool LangleyRegression(const LangleySetup& s, int channel, int32_t day, bool morning, LangleyMode mode,
                       bool slopeTest, LangleyWork& w, LangleyResult& result, Canvas* canvas,
                       const int* plotRect) {
    result = LangleyResult{};
    result.day = day;
    result.morning = morning;
    const SolarInfo& info = *s.info;
    const bool validChannel = channel >= 1 && channel <= info.ChannelCount && channel <= 64;
    const SolarChannel none{};
    const SolarChannel& ch = validChannel ? info.Channels[channel] : none;
    const int column = validChannel ? ch.DirectColumn : -1;
    const int type = validChannel ? static_cast<int>(ch.Type) : static_cast<int>(kChanNoLang);
    const CorrectionBlock* block = validChannel ? ChannelTable(info, channel) : nullptr;
    const Window win = AirMassWindow(s.limits);
    const DataHeader& h = *s.header;

    bool ended = false;
    if (mode == LangleyMode::Fresh) {
        ended = CollectFresh(s, column, type, block, day, morning, win, w) == Collected::Ended;
    } else {
        CollectReuse(s, column, type, block, w);
    }
    int n = w.n;
    if (mode == LangleyMode::Fresh && n > 5) {
        // Drawing uses single-point blocks. Batch runs use blocks of about one minute of records,
        // clamped to 1..16; for example, 10 s records give W = 6 and 120 s records give 1.
        int W = canvas ? 1 : std::clamp(h.RecordInterval > 0 ? 60 / h.RecordInterval : 1, 1, 16);
        SmoothnessTest(w, morning, W);
        if (slopeTest)
            SlopeTest(w, morning);
    }

    Plot plot;
    // Points are drawn before any outlier pass, so later passes overdraw their markers with
    // inverted boxes.
    if (canvas && plotRect) {
        plot.c = canvas;
        SetUpPlot(plot, win, w, day, morning, plotRect);
        for (int i = 0; i < n; ++i) {
            if (w.weight[i] > 0)
                plot.Plus(w.airMass[i], w.lnI[i]);
            else if (w.lnI[i] >= 0)
                plot.Box(w.airMass[i], w.lnI[i]);
        }
        if (n == 0) {
            const std::string text = "NO DATA/NO DIRECT BEAM";
            canvas->MoveTo((plot.f.left + plot.f.right) / 2 - canvas->TextWidth(text) / 2,
                           (plot.f.top + plot.f.bottom) / 2);
            canvas->TextOut(text);
        }
    }

    double a = 0, b = 0;
    // A fit needs more than five points. A failed fit sets n to 0, and that 0 is what
    // result.available reports.
    bool ok = n > 5;
    if (ok && !FitLine(w.airMass.data(), w.lnI.data(), w.weight.data(), n, a, b)) {
        ok = false;
        n = 0;
    }
    // Fresh runs do both outlier passes. Reuse runs do only pass 2, because pass-1 marks come from
    // the key channel.
    const int passes[2] = {1, 2};
    const int firstPass = mode == LangleyMode::Fresh ? 0 : 1;
    for (int p = firstPass; p < 2 && ok; ++p) {
        const int k = passes[p];
        OutlierPass(w, k, a, b);
        // Inverts only the points marked in this pass; the comparison matches because OutlierPass
        // stores the same product k * 1e-8.
        if (plot.c)
            for (int i = 0; i < w.n; ++i)
                if (w.weight[i] == k * 1e-8)
                    plot.Filled(w.airMass[i], w.lnI[i]);
        if (!FitLine(w.airMass.data(), w.lnI.data(), w.weight.data(), n, a, b)) {
            ok = false;
            n = 0;
        }
    }
    int used = 0;
    double sigma = 0;
    if (ok && n > 5) {
        // The averaging correction applies only when records longer than 300 s average shorter
        // samples. It uses the current tau = -b and is followed by a refit.
        if (h.RecordInterval > 300 && h.SampleInterval > 0 && h.SampleInterval < h.RecordInterval) {
            EffectiveAirMass(h, w, -b);
            if (!FitLine(w.airMass.data(), w.lnI.data(), w.weight.data(), n, a, b)) {
                ok = false;
                n = 0;
            }
        }
        if (ok) {
            Residuals r = ResidualStatistics(w.airMass.data(), w.lnI.data(), w.weight.data(), n, a, b);
            used = r.count;
            sigma = r.sigma;
        }
    }
    // Fewer than five points at weight 1.0 voids the fit, so tau = 0 and V0 = exp(0) = 1.
    if (used < 5) {
        a = b = sigma = 0;
        used = 0;
    }
    result.available = n;
    result.used = used;
    result.tau = -b;
    result.v0 = std::exp(a);
    result.sigma = sigma;
    result.offset = ChannelOffset(h, column);
    result.fitted = ok && n > 5;
    // Distance and solar constant are filled only from six points used upward.
    if (used >= 6) {
        result.distance = w.lastDistance;
        result.solarConstant = result.v0 * w.lastDistance * w.lastDistance;
    }
    // Saves this run's final weights so that Reuse runs on other channels can start from them.
    if (mode == LangleyMode::Fresh)
        std::copy(w.weight.begin(), w.weight.begin() + w.n, w.keyWeight.begin());
    if (plot.c && n > 5)
        DrawFit(plot, a, b, result.tau, result.v0);
    return !ended;
}

// Requires at least five points used and at least a FractionPts share of the available points. For
// example, 20 used with 0.3 gives round(66.7) = 67, so up to 67 points may be available. sigma
// must also stay below SigmaLimit.
bool LangleyAccepted(const LangleyResult& r, const LangleyLimits& l) {
    if (r.used < 5)
        return false;
    const double bound = std::round(r.used / l.FractionPts);
    return r.available <= bound && r.sigma < l.SigmaLimit;
}

// The half day is written either as a separate 0.25 or 0.75 column or as a .25 or .75 suffix on
// the day. Lines end in CR LF or in CR alone.
void AppendLangleyLine(std::string& out, const LangleyResult& r, const EngineOptions& o) {
    const bool pad = o.PreserveColumns;
    const std::string d(1, o.Delimiter);
    out += Padded(std::to_string(r.day), 6, pad);
    if (o.SplitDay)
        out += d + (r.morning ? "0.25" : "0.75");
    else
        out += r.morning ? ".25" : ".75";
    out += d + Padded(std::to_string(r.offset), 2, pad);
    out += d + Padded(std::to_string(r.available), 4, pad);
    out += d + Padded(std::to_string(r.used), 4, pad);
    for (double v : {r.tau, r.v0, r.sigma, r.distance, r.solarConstant})
        out += d + Padded(FormatFixed(4, v), 10, pad);
    out += o.CRLF ? "\r\n" : "\r";
}

// Returns an empty string on success; report holds only complete lines, and is cleared on abort.
std::string AutoLangley(const ObservationTable& table, const DataHeader& header, const SolarInfo*& current,
                        SolarInfo& defaultStore, const LangleyLimits& limits, const EngineOptions& options,
                        LangleyWork& work, int32_t reportCapacity, std::string& report,
                        const std::function<bool()>& aborted) {
    report.clear();
    if (reportCapacity < 4000)
        return "Inadequate space allocated for output";
    // A non-empty answer from validSC replaces the caller's description with a default one built
    // from the header. current is left pointing at defaultStore.
    if (!validSC(current, header).empty()) {
        DefaultSolarInfo(header, defaultStore);
        current = &defaultStore;
    }
    const SolarInfo& info = *current;
    std::vector<int> usable;
    for (int c = 1; c <= info.ChannelCount && c <= 64; ++c)
        if (LangleyDirectColumn(info, c) >= 0)
            usable.push_back(c);
    if (usable.empty())
        return "No direct-beam measurements that permit Langley Regression in this SolarInfo";
    if (work.lnI.size() < static_cast<size_t>(kLangleyMaxPoints) && !work.Allocate())
        return "PROBLEM: Not enough memory available for Langley analysis.";

    LangleySetup setup{&table, &header, &info, limits};
    const int key = info.KeyChannel;
    const bool haveKey = key >= 1 && LangleyDirectColumn(info, key) >= 0;
    const int32_t first = header.FirstDay;
    // Last day of data. FirstSecond 0 with 1440 rows of 60 s gives span 1, so days first - 1
    // through first + 3 are tried to cover local-time shifts.
    const int64_t span =
        header.RecordInterval > 0
            ? (header.FirstSecond + static_cast<int64_t>(table.rows) * header.RecordInterval) / 86400
            : 0;
    const int64_t last = first + span;
    const int64_t range = std::max<int64_t>(1, last - first);
    CoreProgress4(0, 1000, " Automated Langley Analysis......");
    int lines = 0;
    LangleyResult res, keyRes;
    for (int64_t day = first - 1; day <= last + 2; ++day) {
        if (aborted && aborted()) {
            report.clear();
            return "Aborted by User";
        }
        // Progress runs in tenths of a percent, clamped to 0..999.
        CoreProgress4(static_cast<int32_t>(std::clamp<int64_t>((day - first) * 1000 / range, 0, 999)), 1000,
                      " Automated Langley Analysis......");
        bool ended = false;
        for (int half = 0; half < 2 && !ended; ++half) {
            const bool morning = half == 0;
            const int32_t d = static_cast<int32_t>(day);
            if (haveKey) {
                // With a key channel, other channels are reported only when the key's half day
                // passes the limits. They are written without their own acceptance test and use
                // the key's earth-sun distance.
                if (!LangleyRegression(setup, key, d, morning, LangleyMode::Fresh, true, work, keyRes))
                    ended = true;
                if (!LangleyAccepted(keyRes, limits))
                    continue;
                AppendLangleyLine(report, keyRes, options);
                ++lines;
                for (int c : usable) {
                    if (c == key)
                        continue;
                    LangleyRegression(setup, c, d, morning, LangleyMode::Reuse, true, work, res);
                    res.distance = keyRes.distance;
                    res.solarConstant = res.v0 * keyRes.distance * keyRes.distance;
                    AppendLangleyLine(report, res, options);
                    ++lines;
                }
            } else {
                // Without a key, each channel is collected and judged on its own.
                for (int c : usable) {
                    if (!LangleyRegression(setup, c, d, morning, LangleyMode::Fresh, true, work, res))
                        ended = true;
                    if (LangleyAccepted(res, limits)) {
                        AppendLangleyLine(report, res, options);
                        ++lines;
                    }
                }
            }
        }
        // Once a collection runs past the table's end, the afternoon of that day and all later
        // days are skipped.
        if (ended)
            break;
    }
    if (lines == 0)
        return "No Langley Regressions from this file";
    return {};
}

// Uses its own work arrays, so it does not disturb a batch run's key weights.
void LangleyPlot(Canvas& canvas, const LangleySetup& setup, int channel, int32_t day, bool morning, int left,
                 int top, int width, int height) {
    LangleyWork work;
    LangleyResult result;
    const int rect[4] = {left, top, width, height};
    if (!work.Allocate()) {
        canvas.MoveTo(left, top);
        canvas.TextOut("ERROR: not enough memory for Langley analysis.");
        return;
    }
    LangleyRegression(setup, channel, day, morning, LangleyMode::Fresh, true, work, result, &canvas, rect);
    // Rebuilds the same frame as SetUpPlot so the footer lines up under the plot.
    PlotFrame f;
    const int xw = canvas.TextWidth("X"), xh = canvas.TextHeight("X");
    f.left = left + 9 * xw;
    f.right = left + width - 2 * xw;
    f.top = top + 2 * xh;
    f.bottom = top + height - 5 * xh;
    DrawFooter(canvas, f, "LUMLOGM Langley plot");
}

} // namespace lumlog
