/*
 * Checks a Solar Info description against a data header and corrects a table of readings in place
 * for the angular response of the head. ApplySolarInfo scales every cell by 4 and collects the
 * LI-COR and table channels. For each row with a positive direct reading, it computes the sun
 * position at that row's time. It multiplies the direct reading by LicorCosineFactor or
 * TableCorrectionFactor (the latter through TableLookup) and rebuilds the total from the diffuse
 * reading. Clip brings each result back into the int16 range, and large tables split their rows
 * over threads.
 */
#include "solar/AngleCorrection.h"

#include "base/OrderedChunks.h"
#include "solar/SolarInfoParse.h"
#include "solar/SolarPosition.h"

#include <cmath>
#include <thread>
#include <vector>

namespace lumlog {

namespace {
// A negative column number marks an absent column; so does any number at or past the row width.
bool InRow(int column, int columns) { return column >= 0 && column < columns; }
} // namespace

// Collects one phrase per mismatch, first the checks shared by both kinds, then either the loose
// default checks (data may have more columns, unit ID must be -1, no table channels) or the exact
// column, unit and head ID checks.
std::string validSC(const SolarInfo* info, const DataHeader& h) {
    if (info == nullptr)
        return "No SC.";
    std::string list;
    if (h.ShadowbandChannels != info->ShadowbandChannels)
        list += "# diodes, ";
    if (h.HeadModel != info->HeadModel)
        list += " model, ";
    // The data start is a fractional day, e.g. FirstDay 100 at second 43200 gives 100.5.
    if (h.FirstDay + h.FirstSecond / 86400.0 < info->ValidFrom)
        list += " Data predates Solarinfo date, ";
    std::string message;
    if (info->IsDefault) {
        if (h.DataColumns < info->DataColumns)
            list += "# columns, ";
        if (info->UnitId != -1)
            list += " default ID, ";
        if (info->Channels[1].TotalColumn != h.FirstShadowbandColumn - 1)
            list += " # auxiliary channels,";
        for (int i = 1; i <= info->ChannelCount && i <= 64; ++i)
            if (info->Channels[i].Type == kChanTable || info->Channels[i].Type == kChanTableNL)
                list += " Illegal Tables, ";
        if (!list.empty())
            message = "Bad DEFAULT Solar Info! : " + list;
    } else {
        if (h.DataColumns != info->DataColumns)
            list += "# columns, ";
        if (h.UnitId != info->UnitId)
            list += "Unit ID, ";
        if (h.HeadId != info->HeadId)
            list += "Head ID, ";
        if (!list.empty())
            message = "Bad Solar Info! : " + list;
    }
    if (message.size() > 255)
        message.resize(255);
    return message;
}

int16_t Clip(double x) {
    if (!(std::fabs(x) < 32767.0))
        return kMissing;
    return static_cast<int16_t>(std::nearbyint(x));
}

double LicorCosineFactor(double z) {
    if (z < 0.9599310886)
        return 1 - 0.010417414456890213 * z;
    if (z < 1.047197551)
        return 0.99 + 0.05729577964420843 * (z - 0.9599310886);
    if (z < 1.134464014)
        return 0.995 + 0.103132402650489 * (z - 1.047197551);
    if (z < 1.221730476)
        return 1.004 + 0.12605071579503246 * (z - 1.134464014);
    if (z < 1.308996939)
        return 1.015 + 0.08021409095038033 * (z - 1.221730476);
    if (z < 1.396263403)
        return 1.022 - 0.08021409003119458 * (z - 1.308996939);
    if (z < 1.431169987)
        return 1.015 - 0.358098632624722 * (z - 1.396263403);
    return 1.0025 + 1.554148021068231 * (z - 1.431169987);
}

// Entry k = floor(angle) + 90 maps -90 to 0 and 89.x to 179, so entry k + 1 is at most 180. For
// 10.25 the result lies a quarter of the way from T(100) to T(101). A stored 32768 gives 1.0, and
// a stored 0 counts as 65536 (0.5).
double TableLookup(const uint16_t* half, double angle, bool& ok) {
    if (!(angle >= -90.0 && angle < 90.0)) { // T(c + 1) must exist as well
        ok = false;
        return 0;
    }
    double c = std::floor(angle);
    double w = angle - c;
    int k = static_cast<int>(c) + 90;
    auto T = [&](int idx) {
        unsigned s = half[idx];
        return 32768.0 / (s == 0 ? 65536.0 : static_cast<double>(s));
    };
    double t0 = T(k), t1 = T(k + 1);
    return t0 + (t1 - t0) * w;
}

// The azimuth becomes quarter turns q, shifted by a half turn in the south and folded to at most
// 2. The factor blends linearly between the WE and SN lookups across each quarter: at q = 0 it is
// SN at +zenith, at q = 1 WE, at q = 0.5 their mean. A factor of 0 sets the direct reading to 0.
double TableCorrectionFactor(bool southern, const CorrectionBlock* block, double A, double z) {
    if (block == nullptr)
        return 0;
    double zd = z * 57.29577950560105;
    double q = A * 2 / 3.141592654;
    if (southern)
        q += 2;
    if (!std::isfinite(q))
        return 0;
    while (q > 2)
        q -= 4;
    bool okWE = true, okSN = true;
    const uint16_t* sn = block->data();
    const uint16_t* we = block->data() + kTableEntries;
    double WE = TableLookup(we, q >= 0 ? zd : -zd, okWE);
    double SN = TableLookup(sn, (q >= 1 || q <= -1) ? -zd : zd, okSN);
    if (!okWE || !okSN)
        return 0;
    if (q >= 1)
        return WE + (SN - WE) * (q - 1);
    if (q >= 0)
        return SN + q * (WE - SN);
    if (q >= -1)
        return WE + (SN - WE) * (q + 1);
    return SN + (WE - SN) * (q + 2);
}

// The flag is set before any cell changes, so a table that overflowed still counts as corrected.
int ApplySolarInfo(ObservationTable& table, DataHeader& h, const SolarInfo& info) {
    if (h.AngleCorrected)
        return kApplyAlreadyCorrected;
    if (h.UnitId != info.UnitId && !info.IsDefault)
        return kApplyWrongUnit;
    h.AngleCorrected = true;
    int status = kApplyDone;

    const size_t cells = static_cast<size_t>(table.rows) * static_cast<size_t>(table.columns);
    int16_t* p = table.cells;
    for (size_t i = 0; i < cells; ++i) {
        int v = p[i];
        if (v == kMissing)
            continue;
        // 9000 becomes 36000 and is marked missing; -8192 becomes -32768 and is marked missing
        // too, so a scaled reading can never equal kMissing.
        v *= 4;
        if (v >= 32768 || v <= -32768) {
            p[i] = kMissing;
            status = kApplyOverflow;
        } else {
            p[i] = static_cast<int16_t>(v);
        }
    }

    const int columns = table.columns;
    // The cap keeps nWork within the 64-entry work array.
    const int count = info.ChannelCount < 64 ? info.ChannelCount : 64;
    struct Work {
        int direct, total, diffuse, type;
        const CorrectionBlock* block;
    };
    Work work[64];
    int nWork = 0;
    for (int c = 1; c <= count; ++c) {
        const SolarChannel& ch = info.Channels[c];
        if (ch.Type != kChanLicor && ch.Type != kChanTable && ch.Type != kChanTableNL)
            continue;
        if (!InRow(ch.DirectColumn, columns))
            continue;
        // Total and diffuse are only used when both columns exist; a direct column alone is still
        // corrected.
        Work w{ch.DirectColumn, -1, -1, ch.Type, ChannelTable(info, c)};
        if (InRow(ch.TotalColumn, columns) && InRow(ch.DiffuseColumn, columns)) {
            w.total = ch.TotalColumn;
            w.diffuse = ch.DiffuseColumn;
        }
        work[nWork++] = w;
    }
    if (nWork == 0)
        return status;

    // The first record's time is shifted 7 seconds on, and back by half a record interval when
    // sampling differs from recording. For example, second 86395 becomes 86402 and wraps to second
    // 2 of the next day.
    int32_t day = h.FirstDay;
    int32_t second = h.FirstSecond + 7;
    if (h.SampleInterval != h.RecordInterval)
        second -= h.RecordInterval / 2;
    if (second < 0) {
        second += 86400;
        --day;
    } else if (second >= 86400) {
        second -= 86400;
        ++day;
    }
    // Degrees to radians; the header's longitude is negated to count east.
    const double lat = h.Latitude * (M_PI / 2) / 90;
    const double lonEast = -h.Longitude * (M_PI / 2) / 90;
    const bool southern = std::sin(lat) < 0;

    // Each row is corrected on its own: the rows are split into one run per core, each starting
    // at the time the single pass reaches its first row.
    auto correctRows = [&](int32_t first, int32_t last, int32_t rowDay, int32_t rowSecond) {
        for (int32_t r = first; r < last; ++r) {
            int16_t* row = table.row(r);
            // The sun position is computed only for rows where some direct reading is at least 1.
            bool needSun = false;
            for (int i = 0; i < nWork && !needSun; ++i)
                needSun = row[work[i].direct] >= 1;
            if (needSun) {
                SolarPos sun = SolarPosition(rowDay, rowSecond / 3600.0, lat, lonEast);
                const double z = M_PI / 2 - sun.elevation;
                const double cosz = std::cos(z);
                for (int i = 0; i < nWork; ++i) {
                    const Work& w = work[i];
                    const int d = row[w.direct];
                    if (d < 1)
                        continue;
                    const double f = w.type == kChanLicor
                                         ? LicorCosineFactor(z)
                                         : TableCorrectionFactor(southern, w.block, sun.azimuth, z);
                    // The total uses the unrounded corrected direct value.
                    const double v = f * d;
                    row[w.direct] = Clip(v);
                    if (w.total >= 0) {
                        // A missing diffuse reading leaves no way to form the total: it becomes missing too.
                        const int16_t diffuse = row[w.diffuse];
                        row[w.total] = diffuse == kMissing ? kMissing : Clip(diffuse + v * cosz);
                    }
                }
            }
            // Time steps for every row, skipped or not, so later rows keep their times.
            rowSecond += h.RecordInterval;
            while (rowSecond >= 86400) {
                rowSecond -= 86400;
                ++rowDay;
            }
        }
    };
    // Example: 10000 rows on 4 threads split as 0–2500, 2500–5000 and so on; int64 keeps rows ×
    // part from overflowing. The last part runs on the calling thread.
    const int parts = table.rows >= 8192 ? WorkerThreads() : 1;
    std::vector<std::thread> threads;
    for (int part = 0; part < parts; ++part) {
        const int32_t first = static_cast<int32_t>(static_cast<int64_t>(table.rows) * part / parts);
        const int32_t last = static_cast<int32_t>(static_cast<int64_t>(table.rows) * (part + 1) / parts);
        if (part + 1 == parts)
            correctRows(first, last, day, second);
        else
            threads.emplace_back(correctRows, first, last, day, second);
        // The time of the next part's first row, stepped as the pass steps it.
        for (int32_t r = first; r < last; ++r) {
            second += h.RecordInterval;
            while (second >= 86400) {
                second -= 86400;
                ++day;
            }
        }
    }
    // Joining before returning keeps the captured table, header and work list alive for every
    // thread.
    for (auto& t : threads)
        t.join();
    return status;
}

} // namespace lumlog
