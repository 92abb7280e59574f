// Shared by the desktop tests: one QApplication for the whole test program, on the offscreen
// platform unless the test script chose another (Xvfb runs set QT_QPA_PLATFORM=xcb).
#pragma once
#include "app/kit/UserDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cstdlib>
#include <functional>

namespace lumlog::apptest {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "lumlogm-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto* a = new QApplication(argc, argv);
        QApplication::setOrganizationName("LUMLOG-test");
        QApplication::setApplicationName("LUMLOGM-test");
        return a;
    }();
    return *app;
}

// A first base or member that creates the application before the objects after it.
struct AppFirst {
    AppFirst() { App(); }
};

// Processes events until cond holds or timeoutMs passes; returns cond().
inline bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 10000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > timeoutMs)
            return cond();
        QTest::qWait(5);
    }
    return true;
}

// Installs a ScriptedDialogs for the lifetime of the object.
struct ScriptedDialogsScope {
    app::ScriptedDialogs dialogs;
    ScriptedDialogsScope() { app::SetDialogs(&dialogs); }
    ~ScriptedDialogsScope() { app::SetDialogs(nullptr); }
};

} // namespace lumlog::apptest
