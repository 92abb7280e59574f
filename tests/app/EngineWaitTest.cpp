#include "AppTestSupport.h"

#include "app/shell/EngineWait.h"
#include "engine/Solvane.h"
#include "engine/Synth.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

// While the GUI thread waits, its events keep being delivered: the wait ends only because a timer of
// the GUI thread ran.
TEST(EngineWait, GuiEventsRunWhileWaiting) {
    lumlog::apptest::App();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    QElapsedTimer clock;
    clock.start();
    lumlog::app::WaitProcessingEvents([&] { return ticks >= 3 || clock.elapsed() > 20000; }, 5);
    EXPECT_GE(ticks, 3);
}

// The engine runs its operations through the installed wait.
TEST(EngineWait, EngineOperationsFinishThroughTheDesktopWait) {
    lumlog::apptest::App();
    lumlog::app::InstallDesktopEngineWait(1);
    lumlog::test::TempDir dir;
    lumlog::SynthParams p;
    p.days = 30;
    const std::string file = dir.path().string() + "/y.xmd";
    lumlog::test::WriteFileBytes(file, lumlog::GenerateSynthetic(p).bytes);

    lumlog::TSolvane engine;
    EXPECT_EQ(engine.Unpack(nullptr, file, 5), 0) << engine.LastError();
    lumlog::TSolvane::SetWaitFunction({});
}
