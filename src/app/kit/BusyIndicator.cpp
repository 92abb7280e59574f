#include "app/kit/BusyIndicator.h"

#include <QApplication>
#include <QCursor>
#include <QTimer>

#include <vector>

namespace lumlog::app {

namespace {
struct BusyState {
    BusyReporter reporter;
    int delayMs = 1000;
    std::vector<const QString*> shown; // the texts of the waits being shown, innermost last
};
BusyState& State() {
    static BusyState state;
    return state;
}
void Report(const QString& text) {
    if (State().reporter)
        State().reporter(text);
}
} // namespace

void SetBusyReporter(BusyReporter reporter) { State().reporter = std::move(reporter); }
void SetBusyDelayMs(int ms) { State().delayMs = ms < 0 ? 0 : ms; }
QString CurrentBusyText() { return State().shown.empty() ? QString() : *State().shown.back(); }

BusyScope::BusyScope(QString text) : text_(std::move(text)) {
    if (State().delayMs == 0) {
        Show();
        return;
    }
    // The wait runs the event loop (the logger's replies arrive through it), so the timer fires
    // while the operation is still waiting.
    timer_ = new QTimer;
    timer_->setSingleShot(true);
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] { Show(); });
    timer_->start(State().delayMs);
}

void BusyScope::Show() {
    if (shown_)
        return;
    shown_ = true;
    State().shown.push_back(&text_);
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    Report(text_);
}

BusyScope::~BusyScope() {
    delete timer_;
    if (!shown_)
        return;
    auto& shown = State().shown;
    std::erase(shown, &text_);
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::restoreOverrideCursor();
    Report(CurrentBusyText());
}

} // namespace lumlog::app
