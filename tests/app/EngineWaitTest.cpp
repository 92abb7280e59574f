/*
 * Checks that an engine wait function installed for the desktop lets queued GUI-thread events run
 * while TSolvane::Unpack works on a generated 30-day file, then resets the wait function to empty.
 */
#include "AppTestSupport.h"

#include "app/shell/EngineWait.h"
#include "engine/Solvane.h"
#include "engine/Synth.h"
#include "support/TestSupport.h"

#include <QTimer>
#include <gtest/gtest.h>

// While the engine unpacks on its worker thread, the GUI thread's events keep being delivered.
TEST(EngineWait, GuiEventsRunWhileTheEngineWorks) {
    lumlog::apptest::App();
    lumlog::app::InstallDesktopEngineWait(1);
    lumlog::test::TempDir dir;
    lumlog::SynthParams p;
    p.days = 30;
    const std::string file = dir.path().string() + "/y.xmd";
    lumlog::test::WriteFileBytes(file, lumlog::GenerateSynthetic(p).bytes);

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // A zero-interval timer fires on each event-loop pass, so ticks only grows if events are
    // processed while Unpack holds this thread.
    timer.start(0);
    lumlog::TSolvane engine;
    EXPECT_EQ(engine.Unpack(nullptr, file, 5), 0) << engine.LastError();
    timer.stop();
    EXPECT_GT(ticks, 0);
    lumlog::TSolvane::SetWaitFunction({});
}
