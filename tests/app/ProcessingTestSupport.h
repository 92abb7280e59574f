// Profile directories for the processing window tests: a generated clear-sky data file with a
// matching Solar Info and calibration program.
#pragma once
#include "engine/Synth.h"
#include "pel/SampleCal.h"
#include "solar/SolarInfoWriter.h"
#include "support/TestSupport.h"

#include <string>

namespace lumlog::apptest {

inline const char* const kDataFileName = "20240601-000000.xmd";

struct ProfileDir {
    test::TempDir dir;
    std::string path = dir.path().string() + "/";
    std::string DataFile() const { return path + kDataFileName; }
    std::string Ini() const { return test::ReadFileText(path + "profile.ini"); }
};

// days of one-minute data, 7 shadowband channels and one auxiliary channel; a matching "site.sol"
// (or one for another logger unit), "site.cal" and profile.ini with the given lines.
inline void WriteProfile(const ProfileDir& p, int days, bool matchingSol, const std::string& iniLines) {
    SynthParams params;
    params.days = days;
    params.allTimeAux = 1;
    params.keepTruth = false;
    SynthFile f = GenerateSynthetic(params);
    test::WriteFileBytes(p.DataFile(), f.bytes);
    DataHeader solHeader = f.header;
    if (!matchingSol)
        solHeader.UnitId = 999;
    test::WriteFileText(p.path + "site.sol", SolarInfoForHeader(solHeader));
    test::WriteFileText(p.path + "site.cal", SampleCalibInfoNonstandard(f.header, {}));
    test::WriteFileText(p.path + "profile.ini", "[SolvaneOptions]\r\n" + iniLines);
}

} // namespace lumlog::apptest
