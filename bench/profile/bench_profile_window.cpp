// The profile window opened on its Data Files page over a folder of 1003 files (1001 small ".xmd"
// files and two others): the window with every page built, the folder listed, the list filled and
// the first file's header previewed, to the first processed paint.
#include "app/ui/profile/ProfileWindow.h"
#include "model/Network.h"

#include "OffscreenApp.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

using lumlog::app::ProfileWindow;

namespace {

QApplication& App() { return OffscreenApp("lumlog_bench_profile_window"); }

void BM_ProfileDataFilesPage1003Files(benchmark::State& state) {
    App();
    QTemporaryDir dir;
    lumlog::KNetwork net;
    net.New(dir.path().toStdString());
    net.Open(dir.filePath("lumlog.net").toStdString());
    lumlog::KSite* site = net.Sites->Add("Boulder");
    site->Update();
    lumlog::KLUMLOG* logger = site->LUMLOGs->Add("Roof");
    logger->LUMLOGProfile = "Summer"; // another profile is the logger's current one
    logger->Update();
    lumlog::KLUMLOGProfile* profile = logger->Profiles->Add("Default");
    profile->Update();
    for (int i = 0; i < 1001; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "RF%05d.xmd", i);
        std::ofstream(profile->Directory() + name) << "data file " << i;
    }
    std::ofstream(profile->Directory() + "Roof.sol") << "MULTIFILTER32 7 21 101 201 45444\nLAMBDAS\nEND\n";
    std::ofstream(profile->Directory() + "readme.txt") << "notes";
    for (auto _ : state) {
        QPointer<ProfileWindow> w = ProfileWindow::Open(*profile, nullptr, true);
        QApplication::processEvents(); // the first paint
        if (!w || w->ListedFiles().size() != 1001) {
            state.SkipWithError("the Data Files page does not list the 1001 data files");
            return;
        }
        state.PauseTiming();
        w->CloseButton()->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ProfileDataFilesPage1003Files)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
