// The window home in use: the last one installed, until its scope ends, in whatever order scopes
// end; and the data files it opens in a processing window.
#include "AppTestSupport.h"
#include "RecordingHome.h"
#include "app/kit/WindowHome.h"

#include <gtest/gtest.h>

#include <memory>

using namespace lumlog::app;
using lumlog::apptest::RecordingHome;

TEST(WindowHome, TheLastInstalledHomeServesUntilItsScopeEnds) {
    WindowHome* before = &Home();
    auto first = std::make_unique<RecordingHome>();
    auto second = std::make_unique<RecordingHome>();
    Home().ShowBoard(nullptr);
    EXPECT_EQ(second->calls, QStringList{"ShowBoard"});
    // The first one's scope ends first (two main windows closed in the order they opened).
    first.reset();
    EXPECT_EQ(&Home(), second.get());
    second.reset();
    EXPECT_EQ(&Home(), before);
}

TEST(WindowHome, ProcessingFilesByTheirSuffix) {
    const struct {
        const char* path;
        bool data;
    } cases[] = {{"/d/a.xmd", true}, {"/d/B.MTM", true},       {"/d/c.txt", false},
                 {"/d/xmd", false},  {"/d.xmd/readme", false}, {"/d/day.mtm.bak", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsProcessingFile(c.path), c.data) << c.path;
}
