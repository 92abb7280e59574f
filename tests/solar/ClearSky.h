// A small clear-sky data source for the solar tests: a multifilter head with seven channels
// (column 1 an always-on channel, then 7 total, 7 diffuse and 7 direct-normal columns), direct
// normal counts V0 exp(-tau m) / r^2 with noise and 12-bit quantisation, and broken clouds on
// chosen half days.
#pragma once
#include "base/DataHeader.h"
#include "engine/DataWriter.h"
#include "base/DateTime.h"
#include "solar/SolarPosition.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace lumlog::test {

struct ClearSky {
    double latitude = 40.0; // north
    double longitudeWest = 105.0;
    int32_t firstDay = DayNumber(6, 1, 2021);
    int days = 30;
    int recordInterval = 60;
    int sampleInterval = 15;
    double v0[7] = {2600, 3000, 3200, 3400, 3100, 2900, 2500};
    double tauAM[7] = {0.40, 0.32, 0.22, 0.14, 0.09, 0.07, 0.12};
    double tauPM[7] = {0.42, 0.30, 0.24, 0.15, 0.10, 0.06, 0.11};
    double noise = 0.002;                         // relative, one sigma
    std::set<std::pair<int, bool>> cloudy;        // (day index from 0, morning)
    std::set<std::pair<int, bool>> cloudyKeyOnly; // clouds seen only by channel 2
    unsigned seed = 7;

    DataHeader header;
    std::vector<int16_t> cells;

    static constexpr int kColumns = 22;
    static int Direct(int ch) { return 14 + ch; } // 0-based column of channel ch (1..7)

    // The data as a binary data file (current layout).
    std::vector<uint8_t> FileImage() const {
        DataWriter w(header);
        for (int r = 0; r < header.RecordCount; ++r)
            w.DayRow(&cells[static_cast<size_t>(r) * kColumns]);
        return w.Finish();
    }

    // A Solar Info file for this head: channel 2 is the key (when asked), 1 and 7 are not for Langley.
    std::string SolarInfoText(bool withKey, int unit = 1234) const {
        std::string text = "MULTIFILTER32 7 22 " + std::to_string(unit) + " 567 32000 LAMBDAS\n";
        for (int ch = 1; ch <= 7; ++ch) {
            text += "Ch_" + std::to_string(ch) + " " + std::to_string(ch) + " " + std::to_string(7 + ch) +
                    " " + std::to_string(14 + ch);
            if (ch == 2 && withKey)
                text += " KEY";
            text += (ch == 1 || ch == 7) ? " NOLANG\n" : " NONE\n";
        }
        return text + "END\n";
    }

    ObservationTable Table() { return ObservationTable{cells.data(), header.RecordCount, kColumns}; }

    void Build() {
        header = DataHeader{};
        header.HeadModel = kMultifilter;
        header.Revision = 13;
        header.ControlByte = 0x21; // shadowband head present
        header.AllTimeMask = 1;    // one always-on channel before the shadowband block
        header.UnitId = 1234;
        header.HeadId = 567;
        header.Latitude = latitude;
        header.Longitude = longitudeWest;
        header.FirstDay = firstDay;
        // The data start at local midnight, so that no half day is cut off at either end.
        const int tz = static_cast<int>(std::lround(longitudeWest / 15));
        header.FirstSecond = ((tz * 3600) % 86400 + 86400) % 86400;
        header.SampleInterval = sampleInterval;
        header.RecordInterval = recordInterval;
        header.ShadowbandChannels = 7;
        header.DataColumns = kColumns;
        header.FirstShadowbandColumn = 2;
        header.HasShadowband = true;
        const int rows = days * 86400 / recordInterval;
        header.RecordCount = rows;
        int32_t endSecond = header.FirstSecond, endDay = firstDay;
        AdvanceTime(endDay, endSecond, rows * recordInterval);
        header.CurrentDay = endDay;
        header.CurrentSecond = endSecond;
        cells.assign(static_cast<size_t>(rows) * kColumns, 0);
        std::mt19937 rng(seed);
        std::normal_distribution<double> gauss(0.0, 1.0);
        std::uniform_real_distribution<double> uni(0.0, 1.0);
        const double d2r = M_PI / 180;
        const int samples = recordInterval / sampleInterval;
        for (int r = 0; r < rows; ++r) {
            int16_t* row = &cells[static_cast<size_t>(r) * kColumns];
            const int64_t t = header.FirstSecond + static_cast<int64_t>(r) * recordInterval;
            const int dayIndex = static_cast<int>((t - tz * 3600 + 86400) / 86400) - 1;
            const bool morning = ((t - tz * 3600) % 86400 + 86400) % 86400 < 43200;
            const bool clouds = cloudy.count({dayIndex, morning}) > 0;
            const bool keyClouds = cloudyKeyOnly.count({dayIndex, morning}) > 0;
            const double cloud = clouds || keyClouds ? 0.15 + 0.85 * uni(rng) : 1.0;
            row[0] = static_cast<int16_t>(200 + r % 50);
            for (int ch = 1; ch <= 7; ++ch) {
                const double tau = morning ? tauAM[ch - 1] : tauPM[ch - 1];
                // The record averages its samples (the sample at the end of each sample interval).
                double direct = 0, cosz = 0;
                for (int j = 0; j < samples; ++j) {
                    const int64_t s = t - recordInterval + (j + 1) * sampleInterval;
                    const int64_t d = (s >= 0 ? s : s - 86399) / 86400;
                    SolarPos p = SolarPosition(static_cast<int32_t>(firstDay + d), (s - d * 86400) / 3600.0,
                                               latitude * d2r, -longitudeWest * d2r);
                    const double z = M_PI / 2 - p.elevation;
                    const double m = AirMass(z);
                    if (m > 0 && p.elevation > 0)
                        direct += v0[ch - 1] * std::exp(-tau * m) / (p.distance * p.distance);
                    cosz += std::max(0.0, std::cos(z));
                }
                direct /= samples;
                cosz /= samples;
                const double c = (ch == 2 && keyClouds) || clouds ? cloud : 1.0;
                direct *= c * (1 + noise * gauss(rng));
                const double diffuse = 0.08 * v0[ch - 1] * cosz * (clouds ? 2.0 : 1.0);
                const double total = diffuse + direct * cosz;
                auto q = [](double v) {
                    return static_cast<int16_t>(std::lround(std::clamp(v, -4095.0, 4095.0)));
                };
                row[ch] = q(total);
                row[7 + ch] = q(diffuse);
                row[14 + ch] = q(direct);
            }
        }
    }
};

} // namespace lumlog::test
