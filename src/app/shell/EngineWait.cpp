/*
 * Lets the GUI thread wait for an engine operation without freezing: the installed wait function
 * runs a nested event loop that a timer polls until the engine reports finished. GuiThreadSink
 * forwards engine notifications to a target sink on the application's thread, blocking the calling
 * thread until the target has run.
 */
#include "app/shell/EngineWait.h"

#include "engine/Solvane.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace lumlog::app {

void WaitProcessingEvents(const std::function<bool()>& finished, int tickMs) {
    // Already finished: no event loop is started.
    if (finished()) return;
    QEventLoop loop;
    QTimer poll;
    // A zero or negative tick becomes 1 ms, so the poll still runs.
    poll.setInterval(tickMs > 0 ? tickMs : 1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&]() {
        if (finished()) loop.quit();
    });
    poll.start();
    // User input stays enabled: the windows themselves disable what may not be used while busy.
    loop.exec();
}

void InstallDesktopEngineWait(int tickMs) {
    TSolvane::SetWaitFunction(
        [tickMs](const std::function<bool()>& finished) { WaitProcessingEvents(finished, tickMs); });
}

// The receiver is moved to the application's thread so that invokeMethod calls on it run there;
// without an application instance it stays on the constructing thread.
GuiThreadSink::GuiThreadSink(NotificationSink* target) : target_(target), receiver_(new QObject) {
    if (QCoreApplication::instance())
        receiver_->moveToThread(QCoreApplication::instance()->thread());
}

// deleteLater, because the receiver may belong to another thread than the one destroying the sink.
GuiThreadSink::~GuiThreadSink() { receiver_->deleteLater(); }

template <class F>
void GuiThreadSink::Deliver(F&& f) {
    if (!target_)
        return;
    // On the receiver's own thread the call runs directly, since a blocking queued call to the
    // same thread would deadlock.
    if (QThread::currentThread() == receiver_->thread())
        f();
    else
        QMetaObject::invokeMethod(receiver_, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

void GuiThreadSink::LogLine(const std::string& text) {
    // Capturing text by reference holds because Deliver does not return before the call has run.
    Deliver([this, &text] { target_->LogLine(text); });
}
void GuiThreadSink::BusyStarted() {
    Deliver([this] { target_->BusyStarted(); });
}
void GuiThreadSink::BusyFinished() {
    Deliver([this] { target_->BusyFinished(); });
}
void GuiThreadSink::Progress(int32_t position, int32_t maximum) {
    Deliver([this, position, maximum] { target_->Progress(position, maximum); });
}

} // namespace lumlog::app
