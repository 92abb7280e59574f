// A processing controller on the real engine over a generated clear-sky file with seven filter
// channels, its Solar Info and calibration program, angle-corrected at open: what the chart and
// solar plot pages show.
#pragma once
#include "app/AppTestSupport.h"
#include "engine/Synth.h"
#include "pel/SampleCal.h"
#include "processing/IniProfileSettings.h"
#include "processing/ProcessingController.h"
#include "support/TestSupport.h"

#include <memory>
#include <string>

namespace lumlog::apptest {

// Builds Solar Info text for the given unit and head: a header line, then one line per channel
// giving its name, its number ch and the numbers 7 + ch and 14 + ch, with channel 2 alone marked
// KEY, and a closing END. For example, channel 3 gives "615nm 3 10 17 NONE".
inline std::string PlotSolarInfo(int unit, int head) {
    static const char* const kNames[7] = {"415nm", "500nm", "615nm", "673nm", "870nm", "940nm", "1625nm"};
    std::string text =
        "MULTIFILTER32 7 22 " + std::to_string(unit) + " " + std::to_string(head) + " 32000 LAMBDAS\n";
    for (int ch = 1; ch <= 7; ++ch)
        text += std::string(kNames[ch - 1]) + " " + std::to_string(ch) + " " + std::to_string(7 + ch) + " " +
                std::to_string(14 + ch) + (ch == 2 ? " KEY" : "") + " NONE\n";
    return text + "END\n";
}

// Members are built in declaration order, so dir exists before d reads its path. They are
// destroyed in reverse order, so c goes before settings.
struct PlotFixture {
    test::TempDir dir;
    std::string d = dir.path().string() + "/";
    IniProfileSettings settings;
    std::unique_ptr<ProcessingController> c;

    // All four files are written before the controller is made and Open is called. The Solar Info
    // takes p.unitId and p.headId, so it names the same logger as the generated data file.
    explicit PlotFixture(int days = 3, bool autoAngle = true) {
        App();
        SynthParams p;
        p.days = days;
        p.allTimeAux = 1;
        p.keepTruth = false;
        SynthFile f = GenerateSynthetic(p);
        test::WriteFileBytes(d + "20240601-000000.xmd", f.bytes);
        test::WriteFileText(d + "site.sol", PlotSolarInfo(p.unitId, p.headId));
        test::WriteFileText(d + "site.cal", SampleCalibInfoNonstandard(f.header, {}));
        // The profile holds one key, AutoAngleCorr, with CRLF line ends; it is 1 or 0 as autoAngle
        // gives.
        test::WriteFileText(d + "profile.ini", std::string("[SolvaneOptions]\r\nAutoAngleCorr=") +
                                                   (autoAngle ? "1" : "0") + "\r\n");
        c = std::make_unique<ProcessingController>(MakeSolvaneEngine(), settings, false);
        c->Open(d + "20240601-000000.xmd");
    }
};

} // namespace lumlog::apptest
