// procwin_probe: opens a processing window on a generated data file and measures it, or grabs its
// pages as PNG pictures.
//
//   procwin_probe timing [DAYS]       one-minute data of DAYS days (default 366: 527,040 rows, 7
//                                     shadowband and 4 auxiliary channels); prints the time from the
//                                     open to the first painted Main page, to the first painted
//                                     "Raw Data" screen, per frame when scrolling to the last row,
//                                     and the memory of the open window
//   procwin_probe shots DIR [DAYS]    writes procwin-main.png (Main page after angle correction),
//                                     procwin-raw.png (the raw grid at sunrise), procwin-langley.png
//                                     and procwin-calibrated.png into DIR
//
// Runs on the platform Qt chooses (QT_QPA_PLATFORM=offscreen needs no display).
#include "app/ui/processing/GridModels.h"
#include "app/ui/processing/OpenProcessing.h"
#include "app/ui/processing/ProcessingWindow.h"
#include "app/kit/UserDialogs.h"
#include "base/DateTime.h"
#include "engine/Solvane.h"
#include "engine/Synth.h"
#include "pel/SampleCal.h"
#include "solar/SolarInfoWriter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

using namespace lumlog;
using namespace lumlog::app;

namespace {

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A profile directory with one data file, its Solar Info and calibration program.
std::string WriteProfile(const QString& dir, int days, bool automate) {
    SynthParams p;
    p.startDay = DayNumber(1, 1, 2024);
    p.days = days;
    p.recordInterval = 60;
    p.sampleInterval = 15;
    p.shadowbandChannels = 7;
    p.allTimeAux = 4;
    p.seed = 2024;
    p.keepTruth = false;
    SynthFile f = GenerateSynthetic(p);
    const std::string d = dir.toStdString() + "/";
    const std::string file = d + "20240101-000000.xmd";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
    WriteText(d + "site.sol", SolarInfoForHeader(f.header));
    WriteText(d + "site.cal", SampleCalibInfoNonstandard(f.header, {}));
    WriteText(d + "profile.ini",
              std::string("[SolvaneOptions]\r\nAutoAngleCorr=") + (automate ? "1" : "0") + "\r\n");
    return file;
}

long RssKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

double Ms(QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

int Timing(int days) {
    QTemporaryDir dir;
    const std::string file = WriteProfile(dir.path(), days, false);
    // Warm up the fonts and styles with a small file first, so that the figures are the window's.
    {
        QTemporaryDir warm;
        ProcessingWindow* w =
            OpenProcessingWindow(nullptr, QString::fromStdString(WriteProfile(warm.path(), 1, false)));
        w->grab();
        w->ShowPage(ProcessingPage::RawData);
        w->RawGrid()->viewport()->grab();
        w->close();
        QApplication::processEvents();
    }
    const long rssBefore = RssKiB();

    QElapsedTimer t;
    t.start();
    ProcessingWindow* w = OpenProcessingWindow(nullptr, QString::fromStdString(file));
    const double openMs = Ms(t);
    w->grab(); // paints the Main page with the header report
    const double paintedMs = Ms(t);
    const long rssOpen = RssKiB();

    t.restart();
    w->ShowPage(ProcessingPage::RawData);
    w->RawGrid()->viewport()->grab();
    const double rawMs = Ms(t);

    QTableView* grid = w->RawGrid();
    t.restart();
    grid->scrollToBottom();
    grid->viewport()->grab();
    const double lastRowMs = Ms(t);
    // Paging up from the end: one frame per page.
    const int frames = 50;
    t.restart();
    for (int i = 0; i < frames; ++i) {
        grid->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
        grid->viewport()->grab();
    }
    const double pageMs = Ms(t) / frames;
    // Jumps across the whole year: the worst case for a table that made text ahead of time.
    t.restart();
    for (int i = 0; i < frames; ++i) {
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() * i / frames);
        grid->viewport()->grab();
    }
    const double jumpMs = Ms(t) / frames;
    const long rssGrid = RssKiB();

    const TSolvane& e = *w->Controller().Engine().Solvane();
    const double tableMiB = double(e.RecordCount()) * e.DataColumns() * 2 / 1048576.0;
    const double engineMiB = (double(e.TableCapacity()) + e.InputCapacity() + e.TextCapacity()) / 1048576.0;
    std::printf("rows %d, columns %d, observation table %.1f MiB (engine buffers %.1f MiB)\n",
                e.RecordCount(), e.DataColumns(), tableMiB, engineMiB);
    std::printf("open (unpack, header report, lists) ........ %7.1f ms\n", openMs);
    std::printf("  ... to the first painted Main page ........ %7.1f ms\n", paintedMs);
    std::printf("\"Raw Data\": switch and paint first screen .. %7.1f ms\n", rawMs);
    std::printf("scroll to the last row, one frame .......... %7.1f ms\n", lastRowMs);
    std::printf("page up from the end, per frame ............ %7.2f ms\n", pageMs);
    std::printf("jump across the year, per frame ............ %7.2f ms\n", jumpMs);
    std::printf("memory: open window %.1f MiB (%.2f x table), after scrolling %.1f MiB (%.2f x table)\n",
                (rssOpen - rssBefore) / 1024.0, (rssOpen - rssBefore) / 1024.0 / tableMiB,
                (rssGrid - rssBefore) / 1024.0, (rssGrid - rssBefore) / 1024.0 / tableMiB);
    std::printf("memory beyond the engine's buffers: %.1f MiB\n", (rssGrid - rssBefore) / 1024.0 - engineMiB);
    w->close();
    return 0;
}

int Shots(const QString& out, int days) {
    QDir().mkpath(out);
    QTemporaryDir dir;
    const std::string file = WriteProfile(dir.path(), days, true);
    ProcessingWindow* w = OpenProcessingWindow(nullptr, QString::fromStdString(file));
    if (!w || !w->Controller().AngleCorrected()) {
        std::cerr << "procwin_probe: the file did not open and angle-correct\n";
        return 1;
    }
    w->resize(1100, 680);
    auto save = [&](const char* name) {
        QApplication::processEvents();
        const QString path = out + "/" + name;
        if (!w->grab().save(path)) {
            std::cerr << "procwin_probe: cannot write " << path.toStdString() << "\n";
            return false;
        }
        std::cout << path.toStdString() << "\n";
        return true;
    };
    bool ok = save("procwin-main.png");
    w->ShowPage(ProcessingPage::RawData);
    // Sunrise of the first day, with the cosine of the zenith angle: the night's missing shadowband
    // readings ("-") give way to readings.
    w->RawModel()->SetAngleMode(GridAngle::CosineZenith);
    w->RawGrid()->scrollTo(w->RawModel()->index(14 * 60 + 5, 0), QAbstractItemView::PositionAtTop);
    ok = save("procwin-raw.png") && ok;
    w->ShowPage(ProcessingPage::LangleyReport);
    w->LangleyReport();
    ok = save("procwin-langley.png") && ok;
    w->ShowPage(ProcessingPage::CalibratedData);
    w->CalibratedGrid()->scrollTo(w->CalibratedModel()->index(18 * 60 + 30, 0),
                                  QAbstractItemView::PositionAtTop);
    ok = save("procwin-calibrated.png") && ok;
    w->close();
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    ScriptedDialogs quiet; // no box may wait for a user here
    SetDialogs(&quiet);
    if (args.size() >= 2 && args[1] == "timing")
        return Timing(args.size() >= 3 ? args[2].toInt() : 366);
    if (args.size() >= 3 && args[1] == "shots")
        return Shots(args[2], args.size() >= 4 ? args[3].toInt() : 3);
    std::cerr << "usage: procwin_probe timing [DAYS] | procwin_probe shots DIR [DAYS]\n";
    return 2;
}
