/*
 * Builds the modem's command lines and runs one dial-up call as a phase machine. Dial sends the
 * init command, an OK seen by Feed moves to Dialing, and a CONNECT moves to Connected; from then
 * on Feed passes bytes through as logger data and Watch looks for NO CARRIER. While the call is
 * set up, a single-shot timeout aborts the attempt and a repeating timer emits progress. Fail,
 * CancelCall and the drop in Watch emit their event and then CallFinished. HangUp waits with
 * PauseMs on hangupOk_, which HandleLine sets when Feed sees OK or NO CARRIER in the HangingUp
 * phase.
 */
#include "comm/HayesDialer.h"

#include "comm/CommTexts.h"
#include "comm/Wait.h"

#include <algorithm>

namespace lumlog {

namespace {
// Keeps only ASCII 32..126 and trims the ends, so "9,\r555" becomes "9,555".
QByteArray Printable(const QString& text) {
    QByteArray out;
    for (const QChar c : text)
        if (c.unicode() >= 32 && c.unicode() < 127)
            out += static_cast<char>(c.unicode());
    return out.trimmed();
}
} // namespace

// The "AT" test ignores case: "at&f" is kept as it is, while "&F" becomes "AT&F".
QByteArray ModemInitCommand(const ModemSettings& modem) {
    QByteArray init = Printable(modem.Init);
    if (init.isEmpty())
        init = "ATZ";
    else if (!init.toUpper().startsWith("AT"))
        init.prepend("AT");
    return init + '\r';
}

// Nothing is prepended here: prefix "9," and number "555-1234" with tone dialling give
// "ATDT9,555-1234\r".
QByteArray ModemDialCommand(const ModemSettings& modem, const QString& number) {
    return QByteArray(modem.Pulse ? "ATDP" : "ATDT") + Printable(modem.DialPrefix) + Printable(number) + '\r';
}

THayesDialer::THayesDialer(TLine* line, int tickMs, QObject* parent)
    : QObject(parent), line_(line), tickMs_(tickMs > 0 ? tickMs : 1) {
    timeout_.setSingleShot(true);
    timeout_.setTimerType(Qt::PreciseTimer);
    connect(&timeout_, &QTimer::timeout, this, [this] {
        // In the Connected, HangingUp and Idle phases an expiry does nothing.
        if (phase_ == Phase::Reset || phase_ == Phase::Dialing) {
            line_->Send("\r"); // any character aborts a dial in progress
            Fail(Event::DialFailed);
        }
    });
    connect(&dots_, &QTimer::timeout, this, [this] { emit StatusEvent(QStringLiteral("Other")); });
}

QString THayesDialer::EventText(Event e) {
    switch (e) {
    case Event::CallStarted: return CommText(kTextCallStarted);
    case Event::CallFinished: return CommText(kTextCallFinished);
    case Event::Dialing: return CommText(kTextDialing);
    case Event::Answering: return CommText(kTextAnswering);
    case Event::Connected: return CommText(kTextConnected);
    case Event::Cancelled: return CommText(kTextCancelled);
    case Event::Dropped: return CommText(kTextDropped);
    case Event::Busy: return CommText(kTextBusy);
    case Event::DialFailed: return CommText(kTextDialFailed);
    }
    return {};
}

// Clearing pending_ keeps a previous call's leftover modem output out of this attempt's result
// parsing. The init command has 5 × 18 ticks, about five seconds at 55 ms, to be answered.
void THayesDialer::Dial(const QString& number) {
    number_ = number;
    pending_.clear();
    speed_ = 0;
    phase_ = Phase::Reset;
    emit LogEvent(Event::CallStarted);
    line_->Send(ModemInitCommand(modem_));
    timeout_.start(5 * 18 * tickMs_);
    dots_.start(18 * tickMs_);
}

void THayesDialer::Fail(Event why) {
    timeout_.stop();
    dots_.stop();
    // Idle is set before the events, so CommandMode is false and Feed stops parsing lines.
    phase_ = Phase::Idle;
    emit LogEvent(why);
    emit Failure();
    emit LogEvent(Event::CallFinished);
}

// Lines end at the first CR or LF, and the empty ones of a CR LF pair are skipped. The loop runs
// only while CommandMode holds, so after a CONNECT the bytes still pending go out as data. For
// example, "CONNECT 9600\r\nHI" returns "\nHI".
QByteArray THayesDialer::Feed(const QByteArray& data) {
    QByteArray rest;
    pending_ += data;
    // Of more than 4096 bytes, the last 256 are kept.
    if (pending_.size() > 4096) // a modem's result lines are short; drop runaway noise
        pending_ = pending_.right(256);
    while (CommandMode()) {
        int end = -1;
        for (int i = 0; i < pending_.size(); ++i)
            if (pending_[i] == '\r' || pending_[i] == '\n') {
                end = i;
                break;
            }
        if (end < 0)
            break;
        QByteArray line = pending_.left(end).trimmed();
        pending_.remove(0, end + 1);
        if (!line.isEmpty())
            HandleLine(line, &rest);
    }
    // In the other phases an unfinished line stays in pending_ until the next Feed.
    if (phase_ == Phase::Connected && !pending_.isEmpty()) {
        rest += pending_;
        pending_.clear();
    }
    return rest;
}

void THayesDialer::HandleLine(const QByteArray& raw, QByteArray* rest) {
    (void)rest;
    // Compared in upper case, so "ok" or "connect" match as well.
    QByteArray line = raw.toUpper();
    if (line.startsWith("AT"))
        return; // the modem's echo of a command
    if (phase_ == Phase::Reset) {
        if (line == "OK") {
            phase_ = Phase::Dialing;
            emit LogEvent(Event::Dialing);
            line_->Send(ModemDialCommand(modem_, number_));
            // CarrierWait is in seconds at 18 ticks each; it is at least 1.
            timeout_.start(std::max(1, modem_.CarrierWait) * 18 * tickMs_);
        } else if (line == "ERROR") {
            Fail(Event::DialFailed);
        }
        return;
    }
    if (phase_ == Phase::HangingUp) {
        if (line == "OK" || line == "NO CARRIER")
            hangupOk_ = true;
        return;
    }
    if (phase_ != Phase::Dialing)
        return;
    if (line.startsWith("CONNECT")) {
        timeout_.stop();
        dots_.stop();
        bool ok = false;
        // "CONNECT 9600/ARQ" goes " 9600/ARQ" → "9600/ARQ" → "9600", giving 9600. "CONNECT 14400
        // V42" gives 14400.
        int speed = line.mid(7).trimmed().split(' ').value(0).split('/').value(0).toInt(&ok);
        speed_ = ok ? speed : 300; // a bare CONNECT is a 300 bps call
        phase_ = Phase::Connected;
        // A tail left from an earlier call must not join this call's data.
        watchTail_.clear();
        emit LogEvent(Event::Connected);
    } else if (line == "BUSY") {
        Fail(Event::Busy);
    } else if (line == "NO DIALTONE" || line == "NO DIAL TONE" || line == "NO ANSWER" ||
               line == "NO CARRIER" || line == "ERROR") {
        Fail(Event::DialFailed);
    }
}

// Matching is done in upper case. Keeping the last nine bytes between calls finds "NO CAR" +
// "RIER" split across two chunks.
void THayesDialer::Watch(const QByteArray& data) {
    if (phase_ != Phase::Connected)
        return;
    static const QByteArray kNoCarrier = "NO CARRIER";
    watchTail_ += data.toUpper();
    if (watchTail_.contains(kNoCarrier)) {
        phase_ = Phase::Idle;
        watchTail_.clear();
        emit LogEvent(Event::Dropped);
        emit LogEvent(Event::CallFinished);
        emit CarrierLost();
        return;
    }
    if (watchTail_.size() > kNoCarrier.size())
        watchTail_ = watchTail_.right(kNoCarrier.size() - 1);
}

// Returns false in Idle and HangingUp, where there is nothing to abort.
bool THayesDialer::CancelCall() {
    if (phase_ == Phase::Reset || phase_ == Phase::Dialing) {
        timeout_.stop();
        dots_.stop();
        line_->Send("\r");
        phase_ = Phase::Idle;
        emit LogEvent(Event::Cancelled);
        emit LogEvent(Event::CallFinished);
        return true;
    }
    if (phase_ == Phase::Connected) {
        HangUp();
        return true;
    }
    return false;
}

void THayesDialer::HangUp() {
    if (phase_ != Phase::Connected)
        return;
    line_->SetModemLines(false, true);
    // HangingUp keeps CommandMode true, so Feed parses the modem's answers. Clearing pending_
    // stops leftover logger bytes from being read as results.
    phase_ = Phase::HangingUp;
    hangupOk_ = false;
    pending_.clear();
    // The escape sequence needs a second of silence on both sides of "+++".
    PauseMs(18 * tickMs_);
    line_->Send("+++");
    // Waits up to about a second, and stops earlier once the modem has answered "+++".
    PauseMs(18 * tickMs_, [this] { return hangupOk_; });
    if (line_->IsOpen())
        line_->Send("ATH0\r");
    // Cleared so that the wait that follows waits for the answer to ATH0, not the answer to "+++".
    hangupOk_ = false;
    PauseMs(36 * tickMs_, [this] { return hangupOk_ || !line_->IsOpen(); });
    line_->SetModemLines(true, true);
    phase_ = Phase::Idle;
    emit LogEvent(Event::CallFinished);
}

} // namespace lumlog
