// The PEL Program Editor on a 500-line program: opening the window (conversion, colouring, grid,
// first check and first paint), a keystroke in the program, and the live check the keystroke
// starts (run on the window's worker thread, off the keystroke's path).
#include "app/ui/pel/PelEditorWindow.h"

#include "OffscreenApp.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTextBlock>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

using lumlog::app::PelEditorWindow;

namespace {

QApplication& App() { return OffscreenApp("lumlog_bench_pel_editor"); }

lumlog::ProfileConfig Profile() {
    lumlog::ProfileConfig c;
    for (auto& k : c.Logging)
        k = lumlog::kNotLogged;
    c.ShadowbandChannels = 2;
    c.Logging[1] = c.Logging[2] = lumlog::kShadowband;
    c.Logging[9] = lumlog::kAllTime;
    c.Logging[10] = lumlog::kDaytimeOnly;
    c.Counter[0] = 2;
    return c;
}

// A .sol/.cal pair whose program has 500 lines: comments, declarations, arithmetic on the data
// columns and 40 output statements.
struct Folder {
    QTemporaryDir dir;
    Folder() {
        std::ofstream(dir.filePath("head.sol").toStdString())
            << "MULTIFILTER32 2 9 101 201 45444\nLAMBDAS\n"
               "Wind 0 -1 -1 NOLANG\nBattery 1 -1 -1 NOLANG\n"
               "Filter_1 2 4 6 NONE\nFilter_2 3 5 7 KEY NONE\n"
               "Temp 8 -1 -1 NOLANG\nEND\n";
        std::string produces, program = "# Calibration of the two filters\nDECLARE K, A, B, CAL[8];\n";
        for (int i = 1; i <= 8; ++i)
            program += "CAL[" + std::to_string(i) + "] := 0." + std::to_string(i) + "; # factor\n";
        program += "REPEAT\n";
        int outputs = 0;
        for (int line = static_cast<int>(std::count(program.begin(), program.end(), '\n')); line < 500;
             ++line) {
            if (line % 12 == 1 && outputs < 40) {
                produces += "Out_" + std::to_string(++outputs) + ", W/m2;\n";
                program += "OUT(2,4) := MAX(A * CAL[" + std::to_string(outputs % 8 + 1) + "], 0); # output\n";
            } else if (line % 3 != 2) {
                program += "# step " + std::to_string(line) + ": scale the DATA by CAL and COS(K) for OUT\n";
            } else if (line % 6 == 2) {
                program += "B := DATA(0," + std::to_string(line % 9 + 1) + ") * CAL[" +
                           std::to_string(line % 8 + 1) + "] / COS(K) + B;\n";
            } else {
                program += "A := A + B;   # running sum\n";
            }
        }
        std::ofstream(dir.filePath("head.cal").toStdString())
            << "MULTIFILTER32 2 9 101 201 45444 NONSTANDARD\nPRODUCES\n"
            << produces << "END\n"
            << program;
    }
};

void BM_PelEditorOpen500Lines(benchmark::State& state) {
    App();
    Folder folder;
    for (auto _ : state) {
        PelEditorWindow w(folder.dir.path(), Profile(), nullptr);
        if (!w.OpenPair("head.sol", "head.cal") || !w.LastCheck().Ok) {
            state.SkipWithError(w.LastCheck().Report.c_str());
            return;
        }
        w.show();
        QApplication::processEvents(); // the first paint
        benchmark::DoNotOptimize(w.Editor()->document()->blockCount());
        state.PauseTiming();
        w.close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PelEditorOpen500Lines)->Unit(benchmark::kMillisecond);

// One typed character in the middle of the program, its colouring and the repaint; the check it
// schedules runs later on the worker.
void BM_PelEditorKeystroke500Lines(benchmark::State& state) {
    App();
    Folder folder;
    PelEditorWindow w(folder.dir.path(), Profile(), nullptr);
    w.OpenPair("head.sol", "head.cal");
    w.show();
    QApplication::processEvents();
    QTextCursor c(w.Editor()->document()->findBlockByNumber(250));
    w.Editor()->setTextCursor(c);
    w.Editor()->setFocus();
    bool type = true;
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, type ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier,
                        type ? QStringLiteral("x") : QString());
        QApplication::sendEvent(w.Editor(), &press);
        QApplication::processEvents();
        type = !type;
    }
    if (w.Editor()->document()->blockCount() < 500)
        state.SkipWithError("the program lost lines");
}
BENCHMARK(BM_PelEditorKeystroke500Lines)->Unit(benchmark::kMillisecond);

// The live check of a 500-line program: conversion to the compiled form and compilation.
void BM_PelEditorLiveCheck500Lines(benchmark::State& state) {
    App();
    Folder folder;
    PelEditorWindow w(folder.dir.path(), Profile(), nullptr);
    w.OpenPair("head.sol", "head.cal");
    const std::string program = w.Editor()->toPlainText().toStdString();
    const std::vector<std::string> names = w.Conversion().DataColumnNames();
    for (auto _ : state) {
        lumlog::PelProgramCheck check = lumlog::PelConversion::CheckProgram(program, names);
        if (!check.Ok) {
            state.SkipWithError(check.Report.c_str());
            return;
        }
        benchmark::DoNotOptimize(check);
    }
}
BENCHMARK(BM_PelEditorLiveCheck500Lines)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
