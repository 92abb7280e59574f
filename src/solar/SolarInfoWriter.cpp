/*
 * Builds an example Solar Info text for a multifilter header in the format ParseSolarInfo reads.
 * It has one line per shadowband channel, with channel 2 marked KEY, and SN3 and WE3 correction
 * tables whenever channel 3 exists. Their values come from a synthetic response curve.
 */
#include "solar/SolarInfoWriter.h"

#include <cmath>
#include <cstdio>

namespace lumlog {

double ExampleTableResponse(bool southNorth, double a) {
    // u runs from -1 to 1 over -90..90 degrees. Example: at ±90 the WE value is 0.98, and SN is
    // 0.977 at +90 and 0.983 at -90. Every value stays within the parser's 0..2 range.
    const double u = a / 90.0;
    double r = 1.0 - 0.02 * u * u * u * u;
    if (southNorth)
        r -= 0.003 * u;
    return r;
}

std::string SolarInfoForHeader(const DataHeader& h) {
    const int n = h.ShadowbandChannels;
    // Returns an empty string for any header it cannot describe.
    if (h.HeadModel != kMultifilter || !h.HasShadowband || n < 1 || n > 7 || h.DataColumns < 1 ||
        h.DataColumns > 64 || h.FirstShadowbandColumn < 1)
        return {};
    const int f = h.FirstShadowbandColumn;
    // Clamped into 32000..64000, the only valid-from dates the parser accepts.
    const int validFrom = h.FirstDay - 1 < 32000 ? 32000 : (h.FirstDay - 1 > 64000 ? 64000 : h.FirstDay - 1);
    std::string s = "MULTIFILTER32\n" + std::to_string(n) + "  " + std::to_string(h.DataColumns) + "\n" +
                    std::to_string(h.UnitId & 0xFFFF) + "  " + std::to_string(h.HeadId & 0xFFFF) + "\n" +
                    std::to_string(validFrom) + "\nLAMBDAS\n";
    for (int i = 1; i <= n; ++i) {
        const char* type = "NONE";
        if (i == 1)
            type = "NOLANG";
        else if (i == 3)
            type = "TABLE";
        else if (i == 4)
            type = "LICOR";
        s += "Filter_" + std::to_string(i) + "  " + std::to_string(f - 2 + i) + " " +
             std::to_string(f - 2 + n + i) + " " + std::to_string(f - 2 + 2 * n + i) +
             (i == 2 && n >= 2 ? " KEY " : " ") + type + "\n";
    }
    s += "END\n";
    if (n >= 3) {
        for (int dir = 0; dir < 2; ++dir) {
            s += dir == 0 ? "SN3\n" : "WE3\n";
            char buf[32];
            for (int k = 0; k <= 180; ++k) {
                // Writes 181 values with five decimals, ten to a line, with the last line ending
                // after entry 180.
                std::snprintf(buf, sizeof buf, "%.5f%s", ExampleTableResponse(dir == 0, k - 90.0),
                              k % 10 == 9 || k == 180 ? "\n" : " ");
                s += buf;
            }
            s += "END\n";
        }
    }
    return s;
}

} // namespace lumlog
