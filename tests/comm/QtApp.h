// One QCoreApplication for the tests that need an event loop.
#pragma once
#include <QCoreApplication>

#include <chrono>
#include <functional>

namespace lumlog::test {

inline QCoreApplication* EnsureApp() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_xfer";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    return QCoreApplication::instance();
}

// Processes events until done() or the time limit; returns done().
inline bool ProcessUntil(const std::function<bool()>& done, int limitMs = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace lumlog::test
