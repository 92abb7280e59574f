// The explorer on a big network: expanding a site of 200 loggers (requery of the directory,
// sorting, one node per logger with its placeholder) on the offscreen platform.
#include "app/shell/Explorer.h"
#include "app/ui/session/SessionManager.h"

#include <QApplication>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

using namespace lumlog;
using namespace lumlog::app;

static void BM_ExpandSiteOf200Loggers(benchmark::State& state) {
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString() + "/Net";
    {
        KNetwork net;
        net.New(dir);
        net.Open(dir + "/lumlog.net");
        KSite* site = net.Sites->Add("Big");
        site->Update();
        for (int i = 0; i < 200; ++i)
            site->LUMLOGs->Add("Logger " + std::to_string(199 - i))->Update();
    }
    QMdiArea area;
    SessionManager sessions(&area);
    TfrmExplorer explorer(&sessions);
    explorer.Open(QString::fromStdString(dir + "/lumlog.net"));
    explorer.resize(300, 700);
    explorer.show();
    QTreeWidgetItem* site = explorer.Root()->child(0);
    for (auto _ : state) {
        // Back to the never-expanded state, then the first expansion.
        state.PauseTiming();
        qDeleteAll(site->takeChildren());
        site->addChild(new QTreeWidgetItem(QStringList{":"}));
        site->setExpanded(false);
        QApplication::processEvents();
        state.ResumeTiming();
        site->setExpanded(true); // as a click on the expander
        explorer.Tree()->repaint();
    }
    if (site->childCount() != 200)
        state.SkipWithError("the site did not show its 200 loggers");
}
BENCHMARK(BM_ExpandSiteOf200Loggers)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
