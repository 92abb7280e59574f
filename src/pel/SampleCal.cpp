// Sample Calibration Info files matching a data file's header.
#include "pel/SampleCal.h"

#include "base/NominalHead.h"

#include <cstdio>

namespace lumlog {

namespace {

// Formats v with a fixed number of decimals. Num(1.5) gives "1.5000" and Num(812, 1) gives
// "812.0".
std::string Num(double v, int digits = 4) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

// The head: instrument, channel and column counts, IDs and the first day of the data.
std::string Head(const DataHeader& h) {
    std::string s;
    // Every model other than photometer and radiometer is written as MULTIFILTER32. Only that form
    // appends HeadId after UnitId.
    switch (h.HeadModel) {
    case kPhotometer: s = "PHOTOMETER"; break;
    case kRadiometer: s = "RADIOMETER"; break;
    default: s = "MULTIFILTER32"; break;
    }
    s += " " + std::to_string(h.ShadowbandChannels) + " " + std::to_string(h.DataColumns) + " " +
         std::to_string(h.UnitId);
    if (h.HeadModel != kPhotometer && h.HeadModel != kRadiometer)
        s += " " + std::to_string(h.HeadId);
    s += " " + std::to_string(h.FirstDay) + "\n";
    return s;
}

int Channels(const DataHeader& h) {
    return h.HasShadowband && h.FirstShadowbandColumn >= 1 ? h.ShadowbandChannels : 0;
}

// Chooses V0 for channel c. An empty vector falls back to the nominal table, and a single value
// applies to every channel. A longer vector is indexed by c and clamped to its last entry, so v0 =
// {800, 900} gives 800 for channel 0 and 900 for channels 1 and up.
double V0Of(const std::vector<double>& v0, int c) {
    if (v0.empty())
        return kNominalFilters[c % kMaxFilterChannels].v0; // the nominal head, as the generator uses

    return v0.size() == 1 ? v0[0]
                          : v0[static_cast<size_t>(c) < v0.size() ? static_cast<size_t>(c) : v0.size() - 1];
}

// The channel index wraps modulo kMaxFilterChannels, so a header with more channels than the
// nominal table reuses wavelengths instead of reading past the table.
std::string Band(int c) { return std::to_string(kNominalFilters[c % kMaxFilterChannels].wavelength) + "nm"; }

// DECLARE and the per-channel constants (statements before REPEAT).
std::string Constants(const DataHeader& h, const std::vector<double>& v0) {
    // Without filter channels nothing is declared, so the REPEAT body must not refer to K in that
    // case.
    const int d = Channels(h);
    if (d == 0)
        return "";
    std::string s = "DECLARE K[" + std::to_string(d) +
                    "];\n"
                    "# K[c]: irradiance per count of filter channel c = E0 (W/m2/nm at 1 AU) / V0 (counts)\n";
    // K is indexed from 1 (K[1]..K[d]) while c and the nominal table are indexed from 0. E0 is
    // printed with four decimals and V0 with one.
    for (int c = 0; c < d; ++c)
        s += "K[" + std::to_string(c + 1) + "] := " + Num(kNominalFilters[c % kMaxFilterChannels].e0) +
             " / " + Num(V0Of(v0, c), 1) + ";\n";
    return s;
}

} // namespace

// Maps any int, negative ones included, into 0..kMaxFilterChannels-1. With a maximum of 7, channel
// -1 becomes ((-1 % 7) + 7) % 7 = 6.
const FilterChannel& NominalFilter(int channel) {
    return kNominalFilters[((channel % kMaxFilterChannels) + kMaxFilterChannels) % kMaxFilterChannels];
}

std::string SampleCalibInfoNonstandard(const DataHeader& h, const std::vector<double>& v0) {
    const int d = Channels(h);
    // The program assumes three contiguous blocks of d columns starting at f: totals, then
    // diffuse, then direct-normal.
    const int f = h.FirstShadowbandColumn;
    std::string s = Head(h) + "NONSTANDARD\nPRODUCES\n";
    for (int c = 0; c < d; ++c)
        s += "  Total_" + Band(c) + ", W/m2/nm;  Diffuse_" + Band(c) + ", W/m2/nm;  Direct_Normal_" +
             Band(c) + ", W/m2/nm;\n";
    s += "END\nSETERRORS DIV0 LOG0 TAN90 MISSING;\n";
    s += "# Calibrated total-horizontal, diffuse-horizontal and direct-normal irradiance of each\n"
         "# filter channel. DATA(0, column) is the angle-corrected reading of the current row.\n";
    s += Constants(h, v0);
    s += "REPEAT\n";
    for (int c = 0; c < d; ++c) {
        const std::string k = "K[" + std::to_string(c + 1) + "]";
        s += "# channel " + std::to_string(c + 1) + " (" + Band(c) + ")\n";
        // With f = 5 and d = 7, channel 1 reads columns 5, 12 and 19. The three OUT lines per
        // channel follow the same total, diffuse, direct order as the PRODUCES list, so the two
        // must stay in step.
        s += "OUT(2,4) := DATA(0, " + std::to_string(f + c) + ") * " + k + ";\n";
        s += "OUT(2,4) := DATA(0, " + std::to_string(f + d + c) + ") * " + k + ";\n";
        s += "OUT(2,4) := DATA(0, " + std::to_string(f + 2 * d + c) + ") * " + k + ";\n";
    }
    return s;
}

std::string SampleCalibInfoStandard(const DataHeader& h, const std::vector<double>& v0) {
    const int d = Channels(h);
    // With no filter channels, f lies past the last data column, so the range test below never
    // matches and every column becomes a counter or an auxiliary channel.
    const int f = d > 0 ? h.FirstShadowbandColumn : h.DataColumns + 1;
    // Counts the nonzero 4-bit fields among the six lowest of CounterControl. For 0x000101 that is
    // two, so columns 1 and 2 are counters.
    int counters = 0;
    for (int i = 0; i < 6; ++i)
        if ((h.CounterControl >> (4 * i)) & 0xF)
            ++counters;
    struct Col {
        std::string name, unit, expr;
    };
    std::vector<Col> cols;
    for (int k = 1; k <= h.DataColumns; ++k) {
        const std::string data = "DATA(0, " + std::to_string(k) + ")";
        // Shadowband columns take precedence over counters. For f = 5, d = 7 and k = 13: block = 8
        // / 7 = 1 (diffuse) and c = 8 % 7 = 1, so the column is the diffuse output of the second
        // channel.
        if (k >= f && k < f + 3 * d) {
            int block = (k - f) / d, c = (k - f) % d;
            const char* kind = block == 0 ? "Total_" : block == 1 ? "Diffuse_" : "Direct_Normal_";
            cols.push_back({kind + Band(c), "W/m2/nm", "K[" + std::to_string(c + 1) + "] * " + data});
        } else if (k <= counters) {
            cols.push_back({"Counter_" + std::to_string(k), "counts", data});
        } else {
            // Converts counts to volts with 4096 counts at 5 V, so a reading of 2048 becomes 2.5.
            cols.push_back({"Aux_" + std::to_string(k), "V", data + " * 5 / 4096"});
        }
    }
    std::string s = Head(h) + "STANDARD\nPRODUCES\n";
    // The PRODUCES list and the OUT statements both walk cols in order, so the k-th declared
    // output gets the k-th expression.
    for (auto& c : cols)
        s += "  " + c.name + ", " + c.unit + ";\n";
    s += "END\n# Column for column: output k is computed from DATA(0, k) of the same row only.\n";
    s += Constants(h, v0);
    s += "REPEAT\n";
    for (auto& c : cols)
        s += "OUT(4,4) := " + c.expr + ";\n";
    return s;
}

} // namespace lumlog
