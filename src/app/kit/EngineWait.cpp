#include "app/kit/EngineWait.h"

#include "engine/Solvane.h"

#include <QEventLoop>
#include <QTimer>

namespace lumlog::app {

void WaitProcessingEvents(const std::function<bool()>& finished, int tickMs) {
    if (finished())
        return;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(tickMs > 0 ? tickMs : 1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&]() {
        if (finished())
            loop.quit();
    });
    poll.start();
    // User input stays enabled: the windows themselves disable what may not be used while busy.
    loop.exec();
}

void InstallDesktopEngineWait(int tickMs) {
    TSolvane::SetWaitFunction(
        [tickMs](const std::function<bool()>& finished) { WaitProcessingEvents(finished, tickMs); });
}

} // namespace lumlog::app
