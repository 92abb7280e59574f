// The profile window's checks page over a decade of day files, timed (scripts/bench-decade.sh).
//
//   decade_probe make DIR [DAYS]   a profile folder of DAYS one-day data files (default 3650, from
//                                  2015-01-01), one Langley report per day, a Solar Info that names
//                                  the wavelengths, and the Langley history made from the reports;
//                                  the days already there are kept (a later day is added as the
//                                  desktop adds it, its report recorded in the history)
//   decade_probe window DIR [PNG]  the page opened on DIR, its Refresh timed: the first picture
//                                  (from the page's cache), the end of the work, and the longest
//                                  the GUI thread went without answering its timer (10 ms) meanwhile;
//                                  PNG: a picture of the page as it ends up
//   decade_probe parts DIR         where the first picture's time goes: the page's cache read, each
//                                  text and picture shown and painted
//   decade_probe svg FILE          one SVG picture loaded and painted
//
// A window program, not a Google Benchmark: each run is one cold or warm start of the page, set up by
// the script (caches removed, a day file added).
#include "app/ui/profile/ProfileChecksPage.h"
#include "base/BlockIO.h"
#include "base/DateTime.h"
#include "engine/LangleyHistory.h"
#include "engine/Solvane.h"
#include "engine/Synth.h"
#include "solar/SolarInfoWriter.h"

#include "OffscreenApp.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using lumlog::app::ProfileChecksPage;

namespace {

std::string DayName(int32_t day) {
    const lumlog::CalendarDate d = lumlog::DateOfDayNumber(day);
    char name[32];
    std::snprintf(name, sizeof name, "RF%04d%02d%02d", d.year, d.month, d.day);
    return name;
}

int Make(const std::string& dir, int days) {
    fs::create_directories(dir);
    const int32_t first = lumlog::DayNumber(1, 1, 2015);
    const bool history = fs::exists(fs::path(dir) / lumlog::kLangleyHistoryName);
    std::string solText;
    int made = 0, noReport = 0;
    for (int i = 0; i < days; ++i) {
        const std::string base = (fs::path(dir) / DayName(first + i)).string();
        if (fs::exists(base + ".xmd") && fs::exists(fs::path(dir) / "site.sol"))
            continue; // made by an earlier run
        ++made;
        lumlog::SynthParams p;
        p.startDay = first + i;
        p.days = 1;
        p.recordInterval = 60;
        p.sampleInterval = 15;
        p.aerosolBeta = 0.08;
        p.tauDailyVariation = 0.2;
        p.cloudFraction = 0.1;
        p.seed = static_cast<uint32_t>(1000 + i);
        p.keepTruth = false;
        const lumlog::SynthFile f = lumlog::GenerateSynthetic(p);
        if (lumlog::WriteBlockFile(base + ".xmd", f.bytes.data(), static_cast<int32_t>(f.bytes.size())) !=
            0) {
            std::fprintf(stderr, "cannot write %s.xmd\n", base.c_str());
            return 1;
        }
        if (solText.empty()) {
            solText = lumlog::SolarInfoForHeader(f.header);
            for (const auto& [from, to] : {std::pair{"Filter_1 ", "F415nm   "},
                                           {"Filter_2 ", "F500nm   "},
                                           {"Filter_3 ", "F615nm   "},
                                           {"Filter_4 ", "F673nm   "},
                                           {"Filter_5 ", "F870nm   "},
                                           {"Filter_6 ", "F940nm   "},
                                           {"Filter_7 ", "F1625nm  "}})
                solText.replace(solText.find(from), std::string(from).size(), to);
            std::ofstream(fs::path(dir) / "site.sol") << solText;
        }
        // The day's Langley report, as the processing window writes it beside the day file.
        lumlog::TSolvane engine;
        bool langley = false;
        if (engine.Unpack(nullptr, base + ".xmd", 5) != 0 ||
            engine.RunSolarInfo(nullptr, (fs::path(dir) / "site.sol").string(), langley) != 0) {
            std::fprintf(stderr, "%s: %s\n", base.c_str(), engine.LastError().c_str());
            return 1;
        }
        if (engine.RunLangleyReport(nullptr, base + ".lan", lumlog::OutputOptions{}) != 0)
            ++noReport;   // a day too cloudy for a regression
        else if (history) // as the desktop adds each report it writes
            lumlog::RecordLangleyReport(dir, base + ".lan");
        if ((i + 1) % 365 == 0)
            std::fprintf(stderr, "%d days\n", i + 1);
    }
    const lumlog::HistoryUpdate u = lumlog::EnsureLangleyHistory(dir);
    std::printf("%d day files (%d made now, %d of them without a Langley regression)\n", days, made,
                noReport);
    return u.error.empty() ? 0 : 1;
}

int Window(const std::string& dir, const std::string& picture) {
    QApplication& app = OffscreenApp("decade_probe");
    ProfileChecksPage page(dir);
    page.resize(1000, 750);
    page.show();
    QApplication::processEvents();
    QElapsedTimer clock;
    qint64 lastTick = 0, longest = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    });
    QEventLoop done;
    QObject::connect(&page, &ProfileChecksPage::Finished, &done, &QEventLoop::quit);
    clock.start();
    page.Refresh(); // shows the cached picture, if any, before it returns
    QApplication::processEvents();
    const qint64 first = page.CompletenessText()->toPlainText().isEmpty() ? -1 : clock.elapsed();
    lastTick = clock.elapsed();
    tick.start();
    done.exec();
    const qint64 end = clock.elapsed();
    // A little longer, so that a pause of the last hand-over (the texts and pictures shown) counts.
    QTimer::singleShot(100, &done, &QEventLoop::quit);
    done.exec();
    tick.stop();
    std::printf("first picture %s ms, done %lld ms, longest GUI pause %lld ms, %lld completeness lines\n",
                first < 0 ? "-" : std::to_string(first).c_str(), static_cast<long long>(end),
                static_cast<long long>(longest),
                static_cast<long long>(page.CompletenessText()->document()->blockCount()));
    if (!picture.empty()) { // the page as it ends up, every part of its pictures drawn
        QTimer::singleShot(2000, &done, &QEventLoop::quit);
        done.exec();
        page.grab().save(QString::fromStdString(picture));
    }
    (void)app;
    return 0;
}

// Where the first picture's time goes: the cache read, each text and each picture shown and painted.
int Parts(const std::string& dir) {
    QApplication& app = OffscreenApp("decade_probe");
    QElapsedTimer clock;
    clock.start();
    ProfileChecksPage::Outcome o;
    std::string key;
    const bool read = ProfileChecksPage::ReadCache(dir, key, o);
    std::printf("cache read %s: %lld ms\n", read ? "ok" : "failed", static_cast<long long>(clock.restart()));
    for (const auto& [name, text] :
         {std::pair{"completeness text", &o.completenessText}, {"trend text", &o.trendText}}) {
        QPlainTextEdit edit;
        edit.resize(900, 300);
        edit.show();
        clock.restart();
        edit.setPlainText(QString::fromStdString(*text));
        QApplication::processEvents();
        std::printf("%s: %lld ms\n", name, static_cast<long long>(clock.restart()));
    }
    for (const auto& [name, svg] :
         {std::pair{"calendar", &o.calendarSvg}, {"trend", &o.trendSvg}, {"aod", &o.aodSvg}}) {
        QSvgWidget w;
        clock.restart();
        w.load(QByteArray::fromStdString(*svg));
        const qint64 load = clock.restart();
        w.resize(w.renderer()->defaultSize());
        w.show();
        QApplication::processEvents();
        w.grab();
        std::printf("%s picture: load %lld ms, paint %lld ms\n", name, static_cast<long long>(load),
                    static_cast<long long>(clock.restart()));
    }
    (void)app;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "make")
        return Make(argv[2], argc > 3 ? std::atoi(argv[3]) : 3650);
    if (mode == "svg") { // one picture file loaded and painted
        OffscreenApp("decade_probe");
        QElapsedTimer clock;
        clock.start();
        QSvgWidget w;
        w.load(QString::fromStdString(argv[2]));
        w.resize(w.renderer()->defaultSize());
        w.grab();
        std::printf("%s: %lld ms\n", argv[2], static_cast<long long>(clock.elapsed()));
        return 0;
    }
    if (mode == "parts")
        return Parts(argv[2]);
    if (mode == "window") {
        OffscreenApp("decade_probe");
        return Window(argv[2], argc > 3 ? argv[3] : "");
    }
    std::fprintf(stderr, "usage: decade_probe make DIR [DAYS] | window DIR\n");
    return 2;
}
