/*
 * Both waits run the thread's event loop instead of sleeping and recheck their condition after
 * each batch of events, so the thread keeps handling signals and timers while it waits.
 */
#include "comm/Wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace lumlog {

void WaitUntil(const std::function<bool()>& done) {
    // A heartbeat keeps the loop from sleeping forever if a condition changes outside an event.
    QTimer heartbeat;
    heartbeat.start(50);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void PauseMs(int ms, const std::function<bool()>& stop) {
    // A negative ms counts as 0. The deadline also ends the loop if the timer's timeout event
    // arrives late, and an empty stop is never called.
    QDeadlineTimer deadline(ms > 0 ? ms : 0);
    bool expired = false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&expired] { expired = true; });
    timer.start(ms > 0 ? ms : 0);
    while (!expired && !deadline.hasExpired() && !(stop && stop()))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace lumlog
