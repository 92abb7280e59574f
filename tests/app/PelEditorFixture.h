// A head's Solar Info and calibration program in a folder, with the profile they belong to, for
// the PEL program editor's tests and pictures.
#pragma once
#include "model/ProfileConfig.h"
#include "support/TestSupport.h"

#include <fstream>
#include <string>

namespace lumlog::apptest {

// Counter 0 (column 0), all-the-time channel 9 (1), shadowband channels 1 and 2 (totals 2 3,
// diffuse 4 5, direct 6 7) and the daytime-only channel 10 (8).
inline ProfileConfig PelProfile() {
    // Every Logging slot is first set to kNotLogged, so only the channels named below are logged;
    // the column layout in kPelSol follows from this record.
    ProfileConfig c;
    for (auto& k : c.Logging)
        k = kNotLogged;
    // Two shadowband channels, 1 and 2, each give three columns (total, diffuse, direct), so the
    // filters take columns 2 to 7, between the all-the-time and daytime-only channels.
    c.ShadowbandChannels = 2;
    c.Logging[1] = c.Logging[2] = kShadowband;
    c.Logging[9] = kAllTime;
    c.Logging[10] = kDaytimeOnly;
    // Counter 0 in mode 2, which the channel grid shows as "2:   Average counts/sec".
    c.Counter[0] = 2;
    return c;
}

// After LAMBDAS each line gives a column name and its total, diffuse and direct columns, with -1
// where there is none; Filter_1 2 4 6 matches channel 1's place in PelProfile.
inline const std::string kPelSol = "MULTIFILTER32 2 9 101 201 45444\n"
                                   "LAMBDAS\n"
                                   "Wind 0 -1 -1 NOLANG\n"
                                   "Battery 1 -1 -1 NOLANG\n"
                                   "Filter_1 2 4 6 NONE\n"
                                   "Filter_2 3 5 7 KEY NONE\n"
                                   "Temp 8 -1 -1 NOLANG\n"
                                   "END\n";

inline const std::string kPelCal = "MULTIFILTER32 2 9 101 201 45444 NONSTANDARD\n"
                                   "PRODUCES\n"
                                   "  Wind, counts;\n"
                                   "  Battery, V;\n"
                                   "  Direct_1, W/m2/nm;\n"
                                   "  Direct_2, W/m2/nm;\n"
                                   "END\n"
                                   "# Direct-normal irradiance of the two filters\n"
                                   "DECLARE K, CAL[2];\n"
                                   "K := 2; CAL[1] := 0.5; CAL[2] := 0.25;\n"
                                   "REPEAT\n"
                                   "OUT(5,0) := DATA(0,1);\n"
                                   "OUT(5,2) := DATA(0,2) * 5 / 4096;\n"
                                   "OUT(2,4) := DATA(0,7) * CAL[1] / COS(K);\n"
                                   "IOUT(6) := MAX(DATA(0,8) * CAL[2], 0) + DATA(-1,9);\n";

// Binary mode keeps the "\n" line ends as written, which the tests need when they compare backups
// byte for byte with these strings.
inline void WritePelFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// head.sol and head.cal in a fresh folder.
struct PelFolder {
    // TempDir gives each PelFolder a folder of its own; the constructor writes both files before
    // any window reads them, and a test may pass a broken .sol in place of the default.
    test::TempDir dir;
    PelFolder(const std::string& sol = kPelSol, const std::string& cal = kPelCal) {
        WritePelFile(dir.file("head.sol"), sol);
        WritePelFile(dir.file("head.cal"), cal);
    }
    // PelEditorWindow takes the folder as a QString.
    QString Path() const { return QString::fromStdString(dir.path().string()); }
};

} // namespace lumlog::apptest
