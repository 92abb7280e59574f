/*
 * Runs one command-and-reply session with the logger over a TLine, which is serial, TCP, or a
 * serial modem dialled through THayesDialer. Received bytes go from OnData to ProcessChunk, which
 * feeds the terminal, the real-time handler, the log and a map of lowercase pattern triggers. Each
 * operation follows the same order: BeginOperation moves state_ from Idle to Busy, then it adds
 * its triggers, calls SetTimeout and SendText, and waits in WaitWhileBusy until a trigger
 * (Replied), the timer or a line fault (Failed) ends the wait. It then removes its triggers, stops
 * the timer, and EndOperation returns state_ to Idle or throws LUMLOGError. Three triggers that
 * are not tied to an operation watch for commands typed at the terminal, and they post
 * UserStatusRequest or UserDownloadRequest.
 */
#include "comm/LUMLOGCom.h"

#include "comm/Wait.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>

#include <cmath>

namespace lumlog {

namespace {
// Makes a multi-line reply fit one log line: "A\r\nB" becomes "A  B", with one space for each
// control character.
QString Blanked(QString s) {
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}
} // namespace

TLUMLOGCom::TLUMLOGCom(QString commPort, SerialSettings serial, QObject* parent)
    : QObject(parent), commPortText_(std::move(commPort)), serial_(std::move(serial)),
      spec_(ParseCommPort(commPortText_)) {
    // Single-shot, so each SetTimeout starts a fresh deadline for one operation rather than a
    // repeating tick.
    timeout_.setSingleShot(true);
    timeout_.setTimerType(Qt::PreciseTimer); // a coarse timer may end a wait 5 % early
    // Only a Busy operation is failed: a reply that already set Replied, or an Idle session, is
    // left untouched by a late time-out.
    connect(&timeout_, &QTimer::timeout, this, [this] {
        if (state_ == State::Busy) {
            state_ = State::Failed;
            errorId_ = kErrTimeout;
        }
    });
    echoRelease_.setSingleShot(true);
    // Fires 18 ticks after the last chunk while the echo mask still holds bytes back, and shows
    // them to the terminal once no more echo is coming.
    connect(&echoRelease_, &QTimer::timeout, this, [this] {
        QByteArray held = echoMask_.Release();
        if (!held.isEmpty())
            emit TerminalOutput(held);
    });
}

TLUMLOGCom::~TLUMLOGCom() {
    // Set first so that MarkLineLost and DialEvent stay quiet while the object is taken apart.
    destroying_ = true;
    LogMessage(QStringLiteral("Ending Communication Session."));
    emit SessionClosing(this);
    // Done after SessionClosing, so the owner hears of the close but receives no signal emitted
    // later in this destructor.
    disconnect(this, nullptr, nullptr, nullptr); // the owner is forgotten
    timeout_.stop();
    downloadCancel_ = true;
    // A logger still streaming real-time data is told to stop before the line closes.
    if (RealTimeOn()) {
        // Nothing can be waited for any more: the logger is told to stop printing.
        if (line_ && line_->IsOpen())
            line_->Send("S -4\r");
        realTimeLineArmed_ = false;
        realTime_.Stop();
    }
    if (line_ && line_->IsOpen()) {
        // Detaches the line's signals so a late DataAvailable cannot reach this half-destroyed
        // object, then drops the three user-command triggers.
        line_->disconnect(this);
        RemoveOrLog(
            trgUserInvokedStatus_,
            QStringLiteral(
                "Function FormDestroy was unable to remove a trigger because it was already removed."));
        RemoveOrLog(
            trgUserBuffer_,
            QStringLiteral(
                "Function FormDestroy was unable to remove a trigger because it was already removed."));
        RemoveOrLog(
            trgUserCard_,
            QStringLiteral(
                "Function FormDestroy was unable to remove a trigger because it was already removed."));
    }
    // Hangs up only when a dial-up call actually got a carrier and the modem line is still open.
    if (dialed_ && connected_ && dialer_ && line_ && line_->IsOpen())
        dialer_->HangUp();
    if (line_)
        line_->Close();
}

// A line installed before Open is used as it is; Open builds a line only when line_ is still null.
void TLUMLOGCom::SetLine(std::unique_ptr<TLine> line) { line_ = std::move(line); }

// ------------------------------------------------------------------ triggers

int16_t TLUMLOGCom::AddTrigger(const char* pattern, bool operationScoped) {
    // Handles stay positive because 0 means "no trigger" in RemoveTrigger and in the `if
    // (!trg...)` checks; after wrapping past the int16 range the counter restarts at 1.
    int16_t h = nextHandle_++;
    if (nextHandle_ <= 0)
        nextHandle_ = 1;
    // The pattern is lowercased because ProcessChunk compares against lowercased input, so
    // "Hello:" also matches "HELLO:".
    triggers_[h] = DataTrigger{QByteArray(pattern).toLower(), {}, operationScoped};
    return h;
}

bool TLUMLOGCom::RemoveTrigger(int16_t& handle) {
    // The caller's handle is zeroed in every case, so a second removal of the same trigger returns
    // false, and callers log that as "already removed".
    bool known = handle != 0 && triggers_.erase(handle) == 1;
    handle = 0;
    return known;
}

void TLUMLOGCom::RemoveOrLog(int16_t& handle, const QString& message) {
    if (!RemoveTrigger(handle))
        LogMessage(message);
}

// Adds only the triggers that are missing, so repeated calls do not duplicate them. They are not
// operation-scoped, so the logger's echo of "S 0", "T 1" or "T 2" typed at the terminal fires them
// even while the session is idle.
void TLUMLOGCom::ArmUserTriggers() {
    if (!trgUserInvokedStatus_)
        trgUserInvokedStatus_ = AddTrigger("S 0", false);
    if (!trgUserBuffer_)
        trgUserBuffer_ = AddTrigger("T 1", false);
    if (!trgUserCard_)
        trgUserCard_ = AddTrigger("T 2", false);
}

void TLUMLOGCom::OnData() {
    if (!line_)
        return;
    QByteArray chunk = line_->ReadAvailable();
    if (chunk.isEmpty())
        return;
    // While the modem is in command mode it gets the bytes first, and only what Feed passes on
    // reaches the session. After connecting, the dialer just watches the stream.
    if (dialer_ && dialer_->CommandMode()) {
        chunk = dialer_->Feed(chunk);
        if (chunk.isEmpty())
            return;
    } else if (dialer_) {
        dialer_->Watch(chunk);
    }
    ProcessChunk(chunk);
}

void TLUMLOGCom::ProcessChunk(const QByteArray& chunk) {
    // Guards against this object being deleted while the loop below is still using it.
    QPointer<TLUMLOGCom> self(this);
    received_ += chunk;
    // Keeps only the newest kMaxReceived bytes, so a flood cannot grow the reply buffer without
    // bound.
    if (received_.size() > kMaxReceived)
        received_ = received_.right(kMaxReceived);
    // The terminal (and the log of received text) shows an echoed password as stars; the
    // triggers and the replies read the bytes as received.
    const QByteArray shown = echoMask_.Filter(chunk);
    // Each chunk restarts the release delay while the mask holds bytes; once nothing is held, the
    // pending release is cancelled.
    if (echoMask_.Holding())
        echoRelease_.start(18 * tickMs_);
    else
        echoRelease_.stop();
    if (!shown.isEmpty())
        emit TerminalOutput(TerminalShare(shown));
    // Real-time handling gets the raw chunk, before any echo masking.
    RealTimeChunk(chunk);
    if (logReceived_ && !shown.isEmpty()) {
        logText_ = QString::fromLatin1(shown);
        emit SessionLog(this);
    }
    // Every trigger sees the characters in order; an operation's triggers fire only while the
    // operation waits (the first one that fires ends the wait, as if removed at once).
    for (char ch : chunk) {
        // Between a typed "S 0" and GetStatus, the logger's answer is collected here; a CR or LF
        // in it shows the logger has begun answering the typed line.
        if (capturingTypedStatus_) {
            if (typedStatusReply_.size() < kMaxReceived)
                typedStatusReply_ += ch;
            if (ch == '\r' || ch == '\n')
                typedStatusReturn_ = true; // the logger is answering the typed line
        }
        // ASCII-only lowercasing to match the lowercased patterns, for example 'H' (72) becomes
        // 'h' (104).
        char lower = static_cast<char>((ch >= 'A' && ch <= 'Z') ? ch + 32 : ch);
        for (auto it = triggers_.begin(); it != triggers_.end();) {
            int16_t handle = it->first;
            DataTrigger& t = it->second;
            ++it;
            t.Tail += lower;
            if (t.Tail.size() > t.Pattern.size())
                t.Tail.remove(0, t.Tail.size() - t.Pattern.size());
            if (t.Tail != t.Pattern)
                continue;
            t.Tail.clear();
            // The first operation-scoped trigger to fire moves state_ to Replied, so any other
            // scoped match in the same chunk is skipped, with its tail still cleared.
            if (t.OperationScoped && state_ != State::Busy)
                continue;
            Fire(handle);
            if (!self)
                return;
            // The iterator is found again after the fired handle, so the walk goes on correctly
            // even if the map changed during Fire.
            it = triggers_.upper_bound(handle);
        }
    }
    // Bytes that arrive between operations are dropped, so they never show up at the head of the
    // next operation's reply.
    if (state_ == State::Idle)
        received_.clear();
}

// Caps one terminal write at kMaxTerminalChunk. With a limit of 10 and 25 bytes shown, from starts
// at 15; if a '\n' is at 17, from becomes 18, and the note reports 18 of 25 bytes not shown before
// the last 7.
QByteArray TLUMLOGCom::TerminalShare(const QByteArray& shown) {
    if (shown.size() <= kMaxTerminalChunk)
        return shown;
    // The tail from the start of a line, so that the first line shown is a whole one.
    qsizetype from = shown.size() - kMaxTerminalChunk;
    const qsizetype lineEnd = shown.indexOf('\n', from);
    // A newline that is the very last byte is not used, since nothing would be left to show after
    // it.
    if (lineEnd >= 0 && lineEnd + 1 < shown.size())
        from = lineEnd + 1;
    return QStringLiteral("\r\n[%1 bytes not shown: the logger sent %2 bytes at once]\r\n")
               .arg(from)
               .arg(shown.size())
               .toLatin1() +
           shown.mid(from);
}

// Disarming hands back any bytes the mask was still holding, and these are shown so no received
// text is lost from the terminal.
void TLUMLOGCom::EndEchoMask() {
    echoRelease_.stop();
    QByteArray held = echoMask_.Disarm();
    if (!held.isEmpty())
        emit TerminalOutput(held);
}

void TLUMLOGCom::Fire(int16_t handle) {
    // Replied ends the Busy wait; firedTrigger_ tells the operation which of its patterns
    // answered.
    state_ = State::Replied;
    firedTrigger_ = handle;
    if (handle == trgTimeLost_) {
        timeLost_ = true;
    } else if (handle == trgTimeValid_ || handle == trgPrompt_) {
        timeLost_ = false; // the command prompt shares its slot with "!>"
    } else if (handle == trgUserInvokedStatus_ || handle == trgUserBuffer_ || handle == trgUserCard_) {
        userCommandPending_ = true;
        state_ = State::Idle;
        bool status = handle == trgUserInvokedStatus_;
        capturingTypedStatus_ = status;
        typedStatusReply_.clear();
        if (status) {
            // Typed ahead of the echo: a carriage return after the command's last character.
            const qsizetype zero = typedTail_.lastIndexOf('0');
            typedStatusReturn_ = zero >= 0 && typedTail_.indexOf('\r', zero) > zero;
        }
        // "T 2" selects the memory card, and "T 1" the buffer.
        if (!status)
            userDownloadFromCard_ = handle == trgUserCard_;
        // Posted, not called here: the owner runs a whole operation in response, which needs
        // this received-data notification to have returned first.
        QPointer<TLUMLOGCom> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, status] {
                if (!self)
                    return;
                if (status)
                    emit self->UserStatusRequest(self);
                else
                    emit self->UserDownloadRequest(self);
            },
            Qt::QueuedConnection);
    }
}

void TLUMLOGCom::OnLineError(int code) {
    // Code 0 is not an error. Codes 1 to 8 are kept as the error id, and any other code, such as
    // 12, is treated as a lost device.
    if (code == 0)
        return;
    state_ = State::Failed;
    errorId_ = code >= 1 && code <= 8 ? code : kErrLineDisconnected;
    if (errorId_ == kErrLineDisconnected)
        MarkLineLost(); // the device is gone: nothing more can pass this line
}

void TLUMLOGCom::OnCarrier(bool present) {
    // Regaining the carrier needs no action. Losing it fails any wait, reports the dropped line
    // and closes the session, which is deleted now or, if an operation is running, later.
    if (present)
        return;
    state_ = State::Failed;
    errorId_ = kErrCarrierLost;
    connected_ = false;
    LogMessage(QStringLiteral("RECEIVED A CARRIER BREAK!!!!!"));
    MarkLineLost();
    CloseSession();
}

void TLUMLOGCom::MarkLineLost() {
    // After Disconnect the logger's hang-up is expected: only an open session loses its line.
    if (lineLost_ || !sessionOpen_ || destroying_)
        return;
    lineLost_ = true;
    emit LineDropped(this);
}

// ------------------------------------------------------------------ framework

void TLUMLOGCom::LogMessage(const QString& text) {
    // Slots connected to SessionLog read the text from logText_.
    logText_ = text;
    emit SessionLog(this);
}

void TLUMLOGCom::BeginOperation(const QString& name, bool flush) {
    operationName_ = name;
    LogMessage(name + QStringLiteral(" Start"));
    // A failure that came between operations is reported once to this request and then cleared, so
    // the next operation can run.
    if (state_ == State::Failed) {
        // a line error or carrier loss that happened between operations
        state_ = State::Idle;
        throw LUMLOGError(FormatError(name));
    }
    // Busy or Replied means another operation is still inside its wait; its state_ is left as it
    // is.
    if (state_ != State::Idle) {
        // The running operation keeps its own state; only this request is refused.
        QString msg = QString::fromStdString(
            FormatCommErrorAt(kErrReentrant, name.toStdString(), Place().toStdString()));
        LogMessage(name + QLatin1Char(' ') + msg);
        throw LUMLOGError(msg);
    }
    state_ = State::Busy;
    // Cleared so that a handle from an earlier operation cannot be taken for this one's reply.
    firedTrigger_ = 0;
    // Flushing drops stale input before the command, unless the caller needs bytes already
    // received, as AwaitTypedStatusReply does.
    if (line_ && line_->IsOpen() && flush) {
        LogMessage(QStringLiteral("Flushing In/Out Buffer"));
        line_->Flush();
    } else {
        LogMessage(QStringLiteral("Not flushing In/Out Buffer"));
    }
}

void TLUMLOGCom::EndOperation() {
    // state_ goes back to Idle before the throw so the session stays usable after a failed
    // operation.
    if (state_ == State::Failed) {
        state_ = State::Idle;
        throw LUMLOGError(FormatError(operationName_), errorId_);
    }
    state_ = State::Idle;
    LogMessage(operationName_ + QLatin1Char(' ') + Blanked(lastCommand_));
    LogMessage(operationName_ + QStringLiteral(" End"));
}

void TLUMLOGCom::SetTimeout(int seconds) {
    timeoutSeconds_ = seconds;
    // A time-out counts 18 ticks of tickMs_ per second; with tickMs_ = 55, SetTimeout(20) arms 20
    // × 18 × 55 = 19800 ms.
    timeout_.start(seconds * 18 * tickMs_);
}

void TLUMLOGCom::StopTimeout() { timeout_.stop(); }

void TLUMLOGCom::Fail(int errorId) {
    state_ = State::Failed;
    errorId_ = errorId;
}

void TLUMLOGCom::SendText(const QByteArray& text, qsizetype secretFrom, qsizetype secretSize) {
    if (!line_ || !line_->IsOpen()) {
        // Nothing can be sent: the wait that follows times out, as on a port that never opened.
        return;
    }
    // A command that does not fit the output buffer is refused as a whole rather than sent in
    // part.
    if (line_->FreeOutputSpace() < text.size()) {
        Fail(kErrSendBufferFull);
        throw LUMLOGError(FormatError(operationName_));
    }
    // The secret range (offset and length within text) goes to SendSecret so the line can treat
    // those bytes apart from the rest.
    if (secretSize > 0)
        line_->SendSecret(text, secretFrom, secretSize);
    else
        line_->Send(text);
}

void TLUMLOGCom::WaitWhileBusy() {
    // Returns once a trigger, the time-out, a line error, a carrier loss or a dial failure moves
    // state_ off Busy.
    WaitUntil([this] { return state_ != State::Busy; });
}

void TLUMLOGCom::Pause(int ticks) {
    DepthGuard guard(this);
    PauseMs(ticks * tickMs_);
}

bool TLUMLOGCom::AwaitSignOffEcho(int ticks) {
    DepthGuard guard(this);
    QPointer<TLUMLOGCom> self(this);
    // Ends early once the sign-off echo "H 0" is in received_ or this object is gone, and reports
    // whether the echo arrived.
    PauseMs(ticks * tickMs_, [this, self] { return !self || received_.contains("H 0"); });
    return self && received_.contains("H 0");
}

void TLUMLOGCom::Command(const QString& name, const QByteArray& text, bool checkRejection) {
    DepthGuard guard(this);
    BeginOperation(name);
    SetTimeout(20);
    trgPrompt_ = AddTrigger(">", true);
    if (checkRejection)
        trgSyntaxError_ = AddTrigger("??", true);
    try {
        SendText(text);
    } catch (...) {
        RemoveTrigger(trgPrompt_);
        RemoveTrigger(trgSyntaxError_);
        StopTimeout();
        state_ = State::Idle;
        throw;
    }
    // Cleared after sending, so received_ holds only this command's reply.
    received_.clear();
    WaitWhileBusy();
    // Copied before RemoveOrLog zeroes trgSyntaxError_, so the fired handle can still be compared
    // after removal.
    int16_t syntax = trgSyntaxError_;
    const QString gone = QStringLiteral("Unable to remove a trigger because it was already removed.");
    RemoveOrLog(trgPrompt_, gone);
    if (checkRejection)
        RemoveOrLog(trgSyntaxError_, gone);
    // The zero check keeps a cleared firedTrigger_ from passing as a syntax error.
    if (checkRejection && state_ != State::Failed && firedTrigger_ == syntax && syntax != 0)
        Fail(kErrRejected);
    StopTimeout();
    lastCommand_ = QString::fromLatin1(text);
    EndOperation();
}

QString TLUMLOGCom::FormatError(const QString& name) {
    std::string msg = FormatCommErrorAt(errorId_, name.toStdString(), Place().toStdString(), timeoutSeconds_,
                                        transferText_.toStdString());
    // For too little data, the message adds where the download came from and how full each store
    // is. The card size is known only after a supervisor login, and 1.5 KB shows as 1536 bytes.
    if (errorId_ == kErrTooLittleData) {
        msg += "\r\n\r\n";
        msg += "Downloading from ";
        msg += fromCard_ ? "MemCard" : "Buffer";
        msg += " (if this is incorrect, configure it in the LUMLOG Object) ";
        msg += "\r\n";
        msg += "Buffer has " + std::to_string(status_.BufferBytes) + " bytes of data";
        msg += "\r\n";
        msg += "MemCard has ";
        if (supervisor_)
            msg += FormatThousands(static_cast<double>(status_.CardUsedKB) * 1024.0, 2) + " bytes of data";
        else
            msg += "Supervisor Login is required to determine the status";
    }
    QString text = QString::fromStdString(msg);
    LogMessage(name + QLatin1Char(' ') + text);
    return text;
}

// ------------------------------------------------------------------ opening

void TLUMLOGCom::Open(const OpenParams& params) {
    DepthGuard guard(this);
    sessionOpen_ = params.Interactive;
    logReceived_ = params.LogReceived;
    // Direct connection: the line is built from the parsed CommPort spec only if none was
    // installed, TCP or serial, with a TCP connect limit in the same seconds-to-ticks units as
    // SetTimeout.
    if (!params.Dial) {
        dialed_ = false;
        if (!line_) {
            if (!spec_.Valid)
                throw LUMLOGError(spec_.ErrorText);
            if (spec_.kind == CommPortSpec::Tcp) {
                auto tcp = std::make_unique<TTcpLine>(spec_.Host, spec_.TcpPort);
                tcp->SetConnectTimeout(connectTimeoutSeconds_ * 18 * tickMs_);
                line_ = std::move(tcp);
            } else {
                SerialSettings s = serial_;
                s.Device = spec_.Device;
                line_ = std::make_unique<TSerialLine>(s);
            }
            // An optional wrapper may stand around the built line, and every later call goes
            // through it.
            if (lineWrapper_)
                line_ = lineWrapper_(std::move(line_));
        }
        // A port that will not open is reported at once with the reason, not as a later Hello
        // time-out.
        if (!line_->IsOpen() && !line_->Open()) {
            // Reported at once with the reason rather than as a later time-out of Hello.
            QString msg = QStringLiteral("LUMLOG.Open on port %1: unable to open %2: %3")
                              .arg(spec_.PortNumber)
                              .arg(line_->Description(), line_->ErrorString());
            LogMessage(msg);
            throw LUMLOGError(msg);
        }
        // Data is hooked before OpenPortSteps, which emits TerminalOutput and arms the user
        // triggers.
        connect(line_.get(), &TLine::DataAvailable, this, &TLUMLOGCom::OnData);
        OpenPortSteps();
        return;
    }

    // Dial-up through a Hayes modem on the device the CommPort text names.
    connected_ = false;
    dialed_ = true;
    if (!line_) {
        // The modem's device comes from params.Device, and the speed from the session's serial
        // settings; other serial settings stay at their defaults.
        CommPortSpec modem = ParseCommPort(params.Device);
        SerialSettings s; // the modem handles the line: port defaults
        s.Device = modem.Device;
        s.Baud = serial_.Baud;
        line_ = std::make_unique<TSerialLine>(s);
        if (lineWrapper_)
            line_ = lineWrapper_(std::move(line_));
    }
    if (!line_->IsOpen() && !line_->Open()) {
        QString msg = QStringLiteral("LUMLOG.TAPI Dial on port %1: unable to open the modem %2: %3")
                          .arg(spec_.PortNumber)
                          .arg(line_->Description(), line_->ErrorString());
        LogMessage(msg);
        throw LUMLOGError(msg);
    }
    connect(line_.get(), &TLine::DataAvailable, this, &TLUMLOGCom::OnData);
    dialer_ = std::make_unique<THayesDialer>(line_.get(), tickMs_);
    dialer_->SetModemSettings(params.Modem);
    connect(dialer_.get(), &THayesDialer::LogEvent, this, &TLUMLOGCom::DialEvent);
    // "Other" progress is shown as one dot each in the dial monitor, while every other status line
    // is also logged.
    connect(dialer_.get(), &THayesDialer::StatusEvent, this, [this](const QString& text) {
        if (text == QLatin1String("Other")) {
            if (dialMonitor_)
                dialMonitor_->AddText(QStringLiteral("."));
        } else {
            if (dialMonitor_)
                dialMonitor_->AddLine(text);
            LogMessage(text);
        }
    });
    // A dial failure ends the current attempt's wait by moving state_ to Failed.
    connect(dialer_.get(), &THayesDialer::Failure, this, [this] {
        state_ = State::Failed;
        errorId_ = kErrDialFailure;
    });
    connect(dialer_.get(), &THayesDialer::CarrierLost, this, [this] { OnCarrier(false); });
    dialCancelled_ = false;

    int attempt = 0;
    // Each attempt starts from Idle so BeginOperation accepts it. The wait ends on Connected
    // (Replied), on failure or on cancel. Between failed attempts the redial pause can also be cut
    // short by a cancel.
    while (attempt < params.MaxAttempts) {
        ++attempt;
        LogMessage(QStringLiteral("Attempt #%1").arg(attempt));
        state_ = State::Idle;
        BeginOperation(QStringLiteral("TAPI Dial"));
        LogMessage(QStringLiteral("Phone #") + params.PhoneNumber);
        dialer_->Dial(params.PhoneNumber);
        WaitUntil([this] { return dialCancelled_ || state_ != State::Busy; });
        if (state_ == State::Replied || dialCancelled_)
            break;
        LogMessage(QStringLiteral("Waiting %1 seconds before redial").arg(params.RedialWait));
        PauseMs(params.RedialWait * 18 * tickMs_, [this] { return dialCancelled_; });
        if (dialCancelled_)
            break;
    }
    // Reached after the loop whether or not a connection was made; a cancel always ends as a dial
    // failure.
    if (state_ != State::Replied) {
        if (dialCancelled_) {
            Fail(kErrDialFailure);
        } else {
            if (state_ == State::Busy) // no attempt was made (MaxAttempts < 1)
                Fail(kErrDialFailure);
            if (params.Interactive && interactive_ && dialMonitor_)
                dialMonitor_->WaitAcknowledge(
                    QStringLiteral("Number of retries exceeded.  Please acknowledge."));
        }
    }
    if (dialMonitor_)
        dialMonitor_->CloseWindow();
    // With MaxAttempts below 1 the loop never ran, so it is failed here and EndOperation below
    // throws.
    if (state_ == State::Idle) // maxAttempts < 1: nothing was tried
        Fail(kErrDialFailure);
    try {
        EndOperation();
    } catch (...) {
        // A failed dial hangs up the modem before the error is passed on.
        dialer_->CancelCall();
        throw;
    }
    OpenPortSteps();
}

void TLUMLOGCom::DialEvent(THayesDialer::Event e) {
    QString text = THayesDialer::EventText(e);
    switch (e) {
    case THayesDialer::Event::CallFinished: connected_ = false; break;
    // Connected ends the dial wait with Replied and records the carrier for the destructor's
    // hang-up check.
    case THayesDialer::Event::Connected:
        state_ = State::Replied;
        connected_ = true;
        text += QStringLiteral(" (%1) bps").arg(dialer_->ConnectSpeed());
        break;
    default: break;
    }
    // During destruction, the carrier flag is still kept up to date, but nothing is shown or
    // logged.
    if (destroying_)
        return;
    if (dialMonitor_)
        dialMonitor_->AddLine(text);
    LogMessage(text);
}

void TLUMLOGCom::CancelDial() {
    bool accepted = dialer_ ? dialer_->CancelCall() : false;
    QString ack = QStringLiteral("TAPI acknowledged Cancel (") + (accepted ? "Yes" : "No") + ")";
    if (dialMonitor_)
        dialMonitor_->AddLine(ack);
    LogMessage(ack);
    // The dial loop checks this flag both in its wait and in the redial pause, so a cancel takes
    // effect at either point.
    dialCancelled_ = true;
    if (dialMonitor_)
        dialMonitor_->AddLine(QStringLiteral("User cancelled call - please wait"));
    LogMessage(QStringLiteral("User cancelled call - please wait"));
}

void TLUMLOGCom::OpenPortSteps() {
    portSteps_ = true;
    emit SessionOpened(this);
    // Line errors and carrier changes count only from here on, after the session is open.
    connect(line_.get(), &TLine::LineError, this, &TLUMLOGCom::OnLineError);
    connect(line_.get(), &TLine::CarrierChanged, this, &TLUMLOGCom::OnCarrier);
    ArmUserTriggers();
    // Everything learned in an earlier session is reset: operator level, time valid and a default
    // profile mirror, so a profile must be set with SetMirror before SendProfile.
    supervisor_ = false;
    timeLost_ = false;
    mirror_ = ProfileMirror::Default();
    // A dialled session shows the modem's connect speed; any other shows the port's baud rate.
    int baud = dialer_ && dialer_->Connected() ? dialer_->ConnectSpeed() : line_->Baud();
    emit TerminalOutput(QStringLiteral("Port Speed=%1\r\n").arg(baud).toLatin1());
}

// ------------------------------------------------------------------ operations

TLUMLOGCom::Banner TLUMLOGCom::Hello(const QString& password) {
    DepthGuard guard(this);
    Banner result;
    BeginOperation(QStringLiteral("Hello"));
    SetTimeout(20);
    trgHelloPrompt_ = AddTrigger("Hello:", true);
    trgPrompt_ = AddTrigger(">", true);
    int16_t prompt = trgPrompt_;
    try {
        // Sends CR every 4 ticks until "Hello:" or ">" answers; the 20-second time-out ends the
        // loop with Failed.
        do {
            SendText("\r");
            Pause(4);
        } while (state_ == State::Busy);
    } catch (...) {
        RemoveTrigger(trgHelloPrompt_);
        RemoveTrigger(trgPrompt_);
        StopTimeout();
        throw;
    }
    RemoveTrigger(trgHelloPrompt_);
    RemoveTrigger(trgPrompt_);
    // Already at its prompt: the logger asked for no password, and an empty banner is returned.
    if (state_ == State::Replied && firedTrigger_ == prompt) {
        // already at its prompt: no password was asked
        StopTimeout();
        lastCommand_.clear();
        EndOperation();
        return result;
    }
    if (state_ == State::Replied) {
        // The 18-tick pause lets the rest of the sign-on prompt arrive before new triggers are
        // added. After the password, "Hello:" again means a wrong password, while "?>" or "!>"
        // ends the banner and tells whether the logger's time was lost.
        Pause(18);
        trgHelloPrompt_ = AddTrigger("Hello:", true);
        trgTimeLost_ = AddTrigger("?>", true);
        trgTimeValid_ = AddTrigger("!>", true);
        int16_t again = trgHelloPrompt_;
        // Only Replied is turned back to Busy; a failure during the pause is kept.
        if (state_ == State::Replied)
            state_ = State::Busy; // a line failure during the pause stays Failed
        received_.clear();
        bool sent = true;
        // A logger that echoes the operator password does so at once.
        EndEchoMask();
        // A send that throws marks sent as false and skips the wait; state_ stays as SendText left
        // it for the checks below.
        try {
            const QByteArray secret = PasswordBytes(password);
            echoMask_.Arm(secret, 0, true);
            SendText(secret + "\r", 0, secret.size());
        } catch (...) {
            sent = false;
        }
        if (sent)
            WaitWhileBusy();
        EndEchoMask();
        RemoveTrigger(trgHelloPrompt_);
        RemoveTrigger(trgTimeLost_);
        RemoveTrigger(trgTimeValid_);
        if (state_ != State::Failed && firedTrigger_ == again) {
            Fail(kErrPassword);
        } else if (state_ != State::Failed) {
            // A logger that echoes the password puts it before the banner: it is no part of the
            // firmware type (and no log line holds it).
            QByteArray reply = received_;
            qsizetype start = 0;
            // Leading CR/LF are skipped before checking for an echoed password at the start of the
            // reply.
            while (start < reply.size() && (reply[start] == '\r' || reply[start] == '\n'))
                ++start;
            if (!password.isEmpty() && reply.mid(start).startsWith(password.toLatin1()))
                reply.remove(start, password.toLatin1().size());
            QString text = Blanked(QString::fromLatin1(reply)).trimmed();
            // The sign-on prompt that ended the banner is not part of the firmware date.
            if (text.endsWith(QLatin1String("?>")) || text.endsWith(QLatin1String("!>")))
                text = text.left(text.size() - 2).trimmed();
            // The banner splits at its first two commas. "T, A, D" gives Type T, Author A and Date
            // D; one comma gives Type and Author; none gives Type only. Any further commas stay in
            // Date.
            int c1 = text.indexOf(QLatin1Char(','));
            int c2 = c1 < 0 ? -1 : text.indexOf(QLatin1Char(','), c1 + 1);
            if (c1 < 0) {
                result.Type = text.trimmed();
            } else if (c2 < 0) {
                result.Type = text.left(c1).trimmed();
                result.Author = text.mid(c1 + 1).trimmed();
            } else {
                result.Type = text.left(c1).trimmed();
                result.Author = text.mid(c1 + 1, c2 - c1 - 1).trimmed();
                result.Date = text.mid(c2 + 1).trimmed();
            }
        }
        result.TimeLost = timeLost_;
    }
    LogMessage(operationName_ + QStringLiteral(" FirmWareType ") + result.Type);
    LogMessage(operationName_ + QStringLiteral(" FirmwareAuthor ") + result.Author);
    LogMessage(operationName_ + QStringLiteral(" FirmwareDate ") + result.Date);
    LogMessage(operationName_ + QStringLiteral(" Time Lost") + (result.TimeLost ? " Yes" : " No"));
    StopTimeout();
    lastCommand_.clear();
    EndOperation();
    // A new sign-on is operator level until Login.
    supervisor_ = false;
    firmwareType_ = result.Type;
    firmwareAuthor_ = result.Author;
    firmwareDate_ = result.Date;
    return result;
}

void TLUMLOGCom::Login(const QString& password) {
    DepthGuard guard(this);
    BeginOperation(QStringLiteral("Login"));
    SetTimeout(10);
    // Nothing waits for this prompt trigger; the login is not verified here, and ConfirmSupervisor
    // checks it.
    trgPrompt_ = AddTrigger(">", true);
    const QByteArray secret = PasswordBytes(password);
    const QByteArray line = "H 0 " + secret + "\r";
    // The logger's echo of this line comes after the operation: the terminal shows it masked.
    EndEchoMask();
    // The mask covers the echoed line without its CR, starting after the four characters of "H 0
    // ".
    echoMask_.Arm(line.chopped(1), 4, false);
    try {
        SendText(line, 4, secret.size());
    } catch (...) {
        EndEchoMask();
        RemoveTrigger(trgPrompt_);
        StopTimeout();
        throw;
    }
    // The log shows the command with the password masked.
    lastCommand_ = QStringLiteral("H 0 ") + QString(secret.size(), QLatin1Char('*'));
    RemoveTrigger(trgPrompt_);
    StopTimeout();
    EndOperation();
    supervisor_ = true;
}

bool TLUMLOGCom::ConfirmSupervisor() {
    DepthGuard guard(this);
    // The card query works on a copy, so a failure leaves status_ as it was.
    LUMLOGStatus decoded = status_;
    try {
        QueryCard(decoded);
    } catch (...) {
        supervisor_ = false;
        throw;
    }
    status_ = decoded;
    // Supervisor level counts as confirmed only when the card query gave a card status.
    supervisor_ = status_.CardStatusKnown;
    if (!supervisor_)
        LogMessage(QStringLiteral("Login refused: the LUMLOG does not answer supervisor commands (wrong "
                                  "supervisor password)."));
    emit StatusRead(this);
    return supervisor_;
}

void TLUMLOGCom::Disconnect() {
    DepthGuard guard(this);
    // Real-time output is stopped first, so it cannot mix with the sign-off.
    if (RealTimeOn())
        RawRealTime(false);
    BeginOperation(QStringLiteral("Disconnect"));
    received_.clear(); // so that AwaitSignOffEcho sees this sign-off's echo only
    SendText("H 0\r");
    lastCommand_ = QStringLiteral("H 0");
    EndOperation();
    // Closed before the logger hangs up, so MarkLineLost does not report that hang-up as a dropped
    // line.
    sessionOpen_ = false;
}

void TLUMLOGCom::GetStatus() {
    DepthGuard guard(this);
    // The real-time lines must not take the status reply for packets.
    struct RealTimePause {
        TLUMLOGCom* s;
        ~RealTimePause() { s->PauseRealTime(false); }
    } pause{this};
    PauseRealTime(true);
    // The operator typed "S 0". If the typed line is complete, the logger's answer is used;
    // otherwise a bare CR completes the typed line.
    if (userCommandPending_) {
        userCommandPending_ = false;
        const bool typedReturn = capturingTypedStatus_ && typedStatusReturn_;
        if (typedReturn) {
            // The logger has the whole typed line and answers it (or has answered it already):
            // that reply is the status, and the logger is not asked again.
            AwaitTypedStatusReply();
        } else {
            capturingTypedStatus_ = false;
            Command(QStringLiteral("Status"), "\r", true);
        }
    } else {
        // The user "S 0" trigger is taken out while the session itself sends "S 0", so the echo is
        // not taken for a typed command. It is put back whether the command succeeds or throws.
        if (!RemoveTrigger(trgUserInvokedStatus_))
            LogMessage(QStringLiteral("Function GetStatus was unable to remove trgUserInvokedStatus."));
        try {
            Command(QStringLiteral("Status"), "S 0\r", true);
        } catch (...) {
            trgUserInvokedStatus_ = AddTrigger("S 0", false);
            throw;
        }
        trgUserInvokedStatus_ = AddTrigger("S 0", false);
    }
    // Logs at most kMaxLoggedReply bytes and adds the full size when the reply was longer.
    QString reply = Blanked(QString::fromLatin1(received_.left(kMaxLoggedReply)));
    if (received_.size() > kMaxLoggedReply)
        reply += QStringLiteral(" ... (%1 bytes)").arg(received_.size());
    LogMessage(QStringLiteral("Status ") + reply);
    // The status changes only when the whole read succeeds: a read that fails half-way (a
    // flood on the line, a card query that times out) leaves the last good status as it was.
    LUMLOGStatus decoded = status_;
    try {
        DecodeStatusReply(received_.toStdString(), decoded);
    } catch (const StatusFormatError& e) {
        // Nothing of a reply the decoder cannot read is taken for the logger's status.
        QString msg = QString::fromStdString(
            FormatCommErrorAt(kErrStatusReply, "Status", Place().toStdString(), 0, e.what()));
        LogMessage(msg);
        throw LUMLOGError(msg);
    }

    // status_ changes only after both the status and the card reply decoded.
    QueryCard(decoded);
    status_ = decoded;
    emit StatusRead(this);
}

void TLUMLOGCom::QueryCard(LUMLOGStatus& into) {
    DepthGuard guard(this);
    BeginOperation(QStringLiteral("Status Memcard"));
    SetTimeout(20);
    trgPrompt_ = AddTrigger(">", true);
    try {
        SendText("M 0\r");
    } catch (...) {
        RemoveTrigger(trgPrompt_);
        StopTimeout();
        throw;
    }
    received_.clear();
    WaitWhileBusy();
    RemoveTrigger(trgPrompt_);
    lastCommand_.clear();
    if (state_ != State::Failed) {
        if (!received_.contains("??")) {
            LogMessage(QStringLiteral("Status Memcard ") + Blanked(QString::fromLatin1(received_)));
        }
        DecodeCardReply(received_.toStdString(), into);
    }
    StopTimeout();
    EndOperation();
}

void TLUMLOGCom::AwaitTypedStatusReply() {
    DepthGuard guard(this);
    // Not flushed: part of the reply to the typed line may already be waiting.
    BeginOperation(QStringLiteral("Status"), false);
    // Taken now: what arrives from here on goes to received_ as in any operation.
    capturingTypedStatus_ = false;
    received_ = typedStatusReply_;
    typedStatusReply_.clear();
    if (received_.contains("??")) {
        Fail(kErrRejected);
    } else if (!received_.contains('>')) {
        SetTimeout(20);
        trgPrompt_ = AddTrigger(">", true);
        trgSyntaxError_ = AddTrigger("??", true);
        const int16_t syntax = trgSyntaxError_;
        WaitWhileBusy();
        const QString gone = QStringLiteral("Unable to remove a trigger because it was already removed.");
        RemoveOrLog(trgPrompt_, gone);
        RemoveOrLog(trgSyntaxError_, gone);
        if (state_ != State::Failed && firedTrigger_ == syntax)
            Fail(kErrRejected);
        StopTimeout();
    }
    lastCommand_ = QStringLiteral("\r");
    EndOperation();
}

// Without supervisor level, EndOperation throws kErrSupervisor, so the command below is sent only
// by a supervisor. Time, Locate and Profile do the same.
void TLUMLOGCom::Go(bool start) {
    DepthGuard guard(this);
    if (!supervisor_) {
        BeginOperation(QStringLiteral("Go"));
        Fail(kErrSupervisor);
        EndOperation();
    }
    Command(QStringLiteral("Go"), start ? "G 1\r" : "G 0\r", true);
}

void TLUMLOGCom::SetTime(int adjust, int year, int month, int day, int hour, int minute, int second) {
    DepthGuard guard(this);
    if (!supervisor_) {
        BeginOperation(QStringLiteral("Time"));
        Fail(kErrSupervisor);
        EndOperation();
    }
    Command(QStringLiteral("Time"),
            QByteArray::fromStdString(SetTimeLine(adjust, year, month, day, hour, minute, second)) + "\r",
            true);
    // A time accepted by the logger makes the clock valid again.
    timeLost_ = false;
}

void TLUMLOGCom::Locate(float bandOffset, float motorAngle, float longitude, float latitude) {
    DepthGuard guard(this);
    if (!supervisor_) {
        BeginOperation(QStringLiteral("Locate"));
        Fail(kErrSupervisor);
        EndOperation();
    }
    // The shaft offset is worked out from motor angle and latitude, logged in full, and sent as "O
    // n" without a rejection check before the locate line.
    ShaftOffset s = ComputeShaftOffset(motorAngle, latitude);
    auto n = [](double v) { return QString::fromStdString(Significant7(v)); };
    LogMessage(QStringLiteral("Shaft Latitude Offset Latitude=") + n(s.Latitude));
    LogMessage(QStringLiteral("Shaft Latitude Offset Motor Angle=") + n(s.MotorAngle));
    LogMessage(QStringLiteral("Shaft Latitude Offset AROT=") + n(s.AROT));
    LogMessage(QStringLiteral("Shaft Latitude Offset ROTA=") + n(s.ROTA));
    LogMessage(QStringLiteral("Shaft Latitude Offset O=") + n(s.O));
    Command(QStringLiteral("Shaft Latitude Offset"), "O " + QByteArray::number(s.Sent) + "\r", false);
    Command(QStringLiteral("Locate"),
            QByteArray::fromStdString(LocateLine(bandOffset, latitude, longitude)) + "\r", true);
}

void TLUMLOGCom::SendProfile() {
    DepthGuard guard(this);
    if (!supervisor_) {
        BeginOperation(QStringLiteral("Profile"));
        Fail(kErrSupervisor);
        EndOperation();
    }
    if (mirror_.ShadowbandChannels > 0)
        Command(QStringLiteral("Profile"), "N " + QByteArray::number(mirror_.ShadowbandChannels) + "\r",
                true);
    Command(QStringLiteral("Profile"), QByteArray::fromStdString(ProfileILine(mirror_)) + "\r", true);
    Command(QStringLiteral("Profile"), QByteArray::fromStdString(ProfileJLine(mirror_)) + "\r", true);
}

void TLUMLOGCom::MemoryRecover() { Command(QStringLiteral("Memory Recover"), "M 3\r", true); }

void TLUMLOGCom::MemoryClear(bool card) {
    // card picks the card command (M) or the buffer command (Z); both use the same argument.
    if (card)
        Command(QStringLiteral("Memory Card Clear"), "M $7FFF\r", true);
    else
        Command(QStringLiteral("Memory Buffer Clear"), "Z $7FFF\r", true);
}

bool TLUMLOGCom::CanDownload(bool fromCard) const {
    // The buffer needs at least 128 bytes. The card needs 0.125 KB (also 128 bytes), but this is
    // checked only after a supervisor login, since the card's size is unknown otherwise.
    if (!fromCard && status_.BufferBytes < 128)
        return false;
    if (fromCard && supervisor_ && status_.CardUsedKB < 0.125f)
        return false;
    return true;
}

QString TLUMLOGCom::ErrorExplanation() const {
    return QString::fromStdString(lumlog::ErrorExplanation(status_.ErrorFlags));
}

void TLUMLOGCom::CloseSession() {
    sessionOpen_ = false;
    // Inside an operation the object must outlive the running call, so deletion is only marked as
    // pending; otherwise the object is deleted from the event loop.
    if (depth_ > 0)
        closePending_ = true;
    else
        deleteLater();
}

TLUMLOGCom::CloseAnswer TLUMLOGCom::CloseQuery(QString* text) const {
    // An open session waiting on the logger refuses to close, another open session asks first, and
    // a closed one may simply close.
    if (sessionOpen_ && state_ == State::Busy) {
        if (text)
            *text = QStringLiteral("Communication Session is Active.");
        return CloseAnswer::Refuse;
    }
    if (sessionOpen_) {
        if (text)
            *text = QStringLiteral("Close \"") + caption_ + QStringLiteral("\" LUMLOG session?");
        return CloseAnswer::Ask;
    }
    return CloseAnswer::Close;
}

void TLUMLOGCom::AbandonUserCommand() {
    if (!userCommandPending_)
        return;
    // Backspaces erase the three characters of the typed command ("S 0", "T 1" or "T 2") at the
    // logger.
    userCommandPending_ = false;
    capturingTypedStatus_ = false;
    typedStatusReply_.clear();
    // The three characters of the typed command, taken back with backspaces.
    if (line_ && line_->IsOpen())
        line_->Send("\b\b\b");
    LogMessage(QStringLiteral("Typed command abandoned"));
}

void TLUMLOGCom::TerminalInput(const QByteArray& typed) {
    // The last 16 typed bytes are what Fire searches for a Return after the typed command.
    typedTail_ = (typedTail_ + typed).right(16);
    if (capturingTypedStatus_ && typed.contains('\r'))
        typedStatusReturn_ = true; // the typed status line is complete: the logger answers it
    if (line_ && line_->IsOpen())
        line_->Send(typed);
}

} // namespace lumlog
