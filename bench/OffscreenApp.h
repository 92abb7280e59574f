// The QApplication of a window benchmark: made once, on the offscreen platform unless the caller
// chose another one, so the benchmarks run without a display.
#pragma once
#include <QApplication>

#include <cstdlib>

inline QApplication& OffscreenApp(const char* programName) {
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(programName), nullptr};
    static QApplication* app = [] {
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}
