// Shared pieces of the communication tests: the Qt application object, a session wired to an
// in-process simulator over an in-memory line, and a capture of the session's log lines.
#pragma once
#include "SimLogger.h"
#include "comm/LUMLOGCom.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace lumlog::test {

inline void EnsureApp() {
    static int argc = 1;
    static char name[] = "test_comm";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// A character device that refuses every write with "No space left on device": run as root, a
// node of its own in dir (a fault that replaced the device would replace only that one), else
// /dev/full.
inline std::string FullDevice(const TempDir& dir) {
    const std::string node = dir.file("full");
    struct stat st {};
    if (::lstat(node.c_str(), &st) == 0 ||
        (::geteuid() == 0 && ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0))
        return node;
    return "/dev/full";
}

// Runs deferred deletions (a closed session deletes itself later).
inline void FlushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Every log line of a session, in order.
struct LogCapture {
    QStringList lines;
    void Attach(TLUMLOGCom* s) {
        QObject::connect(s, &TLUMLOGCom::SessionLog, s, [this](TLUMLOGCom* c) { lines << c->LogText(); });
    }
    bool Has(const QString& line) const { return lines.contains(line); }
    // The lines appear in this order (others may come between them).
    bool InOrder(const QStringList& expected) const {
        int at = 0;
        for (const QString& l : lines)
            if (at < expected.size() && l == expected[at])
                ++at;
        return at == expected.size();
    }
};

// A session talking to an in-process simulator over an in-memory line; ticks of 3 ms, so a
// 20-second time-out lasts 1.08 s.
struct SimRig {
    explicit SimRig(sim::SimOptions o = {}) {
        EnsureApp();
        o.Speed = 1000;
        sim = std::make_unique<sim::TSimulator>(o);
        auto [a, b] = TMemoryLine::CreatePair();
        line = a.get();
        simLine = std::move(b);
        sim->Attach(simLine.get());
        QObject::connect(sim.get(), &sim::TSimulator::LineDropped, sim.get(),
                         [this] { line->DropCarrier(); });
        session = new TLUMLOGCom(QStringLiteral("Direct to COM1"), SerialSettings{});
        session->SetTickMs(3);
        session->SetLine(std::move(a));
        log.Attach(session);
        session->Open({});
    }
    ~SimRig() {
        delete session.data();
        FlushDeletes();
    }
    std::unique_ptr<sim::TSimulator> sim;
    std::unique_ptr<TMemoryLine> simLine;
    TMemoryLine* line = nullptr;
    QPointer<TLUMLOGCom> session;
    LogCapture log;
};

// Runs f and returns the LUMLOGError message it raised ("" when none).
template <class F>
std::string ErrorOf(F&& f) {
    try {
        f();
    } catch (const LUMLOGError& e) {
        return e.what();
    }
    return {};
}

} // namespace lumlog::test
