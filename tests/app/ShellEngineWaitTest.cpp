// The engine in the desktop: while a worker unpacks, the GUI thread keeps handling its events, and
// the worker's notifications arrive on the GUI thread.
#include "AppTestSupport.h"
#include "app/kit/EngineWait.h"
#include "app/kit/GuiThreadSink.h"
#include "engine/Solvane.h"
#include "engine/Synth.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using namespace lumlog;

namespace {

// Records on which thread each notification arrived.
struct ThreadRecorder : NotificationSink {
    int lines = 0, offGuiThread = 0, busy = 0;
    void Note() {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++offGuiThread;
    }
    void LogLine(const std::string&) override {
        Note();
        ++lines;
    }
    void BusyStarted() override {
        Note();
        ++busy;
    }
    void BusyFinished() override {
        Note();
        ++busy;
    }
};

} // namespace

TEST(ShellEngineWait, UnpackKeepsTheEventLoopRunningAndNotifiesOnTheGuiThread) {
    apptest::App();
    test::TempDir tmp;
    SynthParams p;
    p.days = 20;
    const std::string file = tmp.file("20240601-000000.xmd");
    test::WriteFileBytes(file, GenerateSynthetic(p).bytes);

    app::InstallDesktopEngineWait(1);
    ThreadRecorder target;
    app::GuiThreadSink sink(&target);
    {
        TSolvane engine;
        EXPECT_EQ(engine.Unpack(&sink, file, 5), 0) << engine.LastError();
    }
    EXPECT_GT(target.lines, 0);
    EXPECT_EQ(target.busy, 2);
    EXPECT_EQ(target.offGuiThread, 0);
    TSolvane::SetWaitFunction(nullptr);
}

// While the GUI thread waits, its events keep being delivered: the wait ends only because a timer of
// the GUI thread ran.
TEST(ShellEngineWait, GuiEventsRunWhileWaiting) {
    apptest::App();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    QElapsedTimer clock;
    clock.start();
    app::WaitProcessingEvents([&] { return ticks >= 3 || clock.elapsed() > 20000; }, 5);
    EXPECT_GE(ticks, 3);
}
