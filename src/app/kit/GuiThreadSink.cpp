/*
 * Forwards a worker's notifications to another sink on the application's main thread. A plain
 * QObject moved to that thread is the target of queued calls. Deliver runs a call directly when
 * already on that thread; otherwise it blocks the worker until the main thread has run it.
 */
#include "app/kit/GuiThreadSink.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace lumlog::app {

GuiThreadSink::GuiThreadSink(NotificationSink* target) : target_(target), receiver_(new QObject) {
    if (QCoreApplication::instance())
        receiver_->moveToThread(QCoreApplication::instance()->thread());
}

GuiThreadSink::~GuiThreadSink() { receiver_->deleteLater(); }

template <class F>
void GuiThreadSink::Deliver(F&& f) {
    if (!target_)
        return;
    if (QThread::currentThread() == receiver_->thread())
        f();
    else
        QMetaObject::invokeMethod(receiver_, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

void GuiThreadSink::LogLine(const std::string& text) {
    // Capturing text by reference holds because Deliver returns only after the call has run.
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
