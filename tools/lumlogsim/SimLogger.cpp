/*
 * Simulates a serial-line data logger, optionally behind a Hayes-style modem, for exercising a
 * host program against it, including injected faults. Bytes from an attached TLine flow through
 * Input, which routes them to the modem's command parser, to a "+++" escape check, or to the
 * logger's line editor; completed logger lines go to Execute, which answers with prompts, status
 * text, configuration changes, real-time packets or an XMODEM-checksum transfer of generated data.
 * Shared state (awake, supervisor, modem state, transfer state) is reset by carrier loss, hang-up
 * and DropLine alike. The logger clock runs from a base time scaled by the speed option, and every
 * timer delay goes through Ms so the simulation can run faster than real time.
 */
#include "SimLogger.h"

#include "engine/DataWriter.h"
#include "base/DateTime.h"
#include "engine/Synth.h"
#include "solar/SolarPosition.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace lumlog::sim {

namespace {
// Control bytes of the XMODEM protocol as exchanged in the transfer code below.
constexpr char SOH = 0x01, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;
}

// Built once on first use; ParseSimFault searches it in order, so each name must appear only once.
const std::vector<std::pair<SimFault, const char*>>& SimFaultNames() {
    static const std::vector<std::pair<SimFault, const char*>> names = {
        {SimFault::Silence, "silence"},
        {SimFault::PasswordLoop, "password-loop"},
        {SimFault::LostClock, "lost-clock"},
        {SimFault::GarbledReply, "garbled"},
        {SimFault::PartialReply, "partial"},
        {SimFault::PartialNoPrompt, "partial-no-prompt"},
        {SimFault::RejectAll, "reject-all"},
        {SimFault::LineDrop, "line-drop"},
        {SimFault::LineDropIdle, "line-drop-idle"},
        {SimFault::ModemBusy, "modem-busy"},
        {SimFault::ModemNoAnswer, "modem-no-answer"},
        {SimFault::ModemNoDialtone, "modem-no-dialtone"},
        {SimFault::XmodemCorrupt, "xmodem-corrupt"},
        {SimFault::XmodemStall, "xmodem-stall"},
        {SimFault::XmodemDrop, "xmodem-drop"},
        {SimFault::XmodemDuplicate, "xmodem-duplicate"},
        {SimFault::XmodemDelay, "xmodem-delay"},
        {SimFault::XmodemCancel, "xmodem-cancel"},
        {SimFault::XmodemLineDrop, "xmodem-line-drop"},
        {SimFault::XmodemShort, "xmodem-short"},
        {SimFault::RealTimeSilent, "realtime-silent"},
    };
    return names;
}

bool ParseSimFault(const QString& text, SimFault* fault, int* count) {
    // Accepts "name" or "name=count": for "xmodem-drop=3" the name is "xmodem-drop" and the count
    // 3; for "silence" the count part is empty and becomes 0, which Count later turns into the
    // fault's default.
    QString name = text.section(QLatin1Char('='), 0, 0).trimmed();
    QString n = text.section(QLatin1Char('='), 1);
    for (const auto& [f, label] : SimFaultNames()) {
        if (name == QLatin1String(label)) {
            bool ok = true;
            int c = n.isEmpty() ? 0 : n.toInt(&ok);
            // A non-numeric or negative count fails the whole parse and leaves *fault and *count
            // untouched.
            if (!ok || c < 0)
                return false;
            *fault = f;
            *count = c;
            return true;
        }
    }
    // Unknown names are rejected.
    return false;
}

TSimulator::TSimulator(SimOptions options, QObject* parent) : QObject(parent), o_(std::move(options)) {
    latitude_ = o_.Latitude;
    longitudeWest_ = o_.LongitudeWest;
    flags_ = o_.SystemFlags;
    allMask_ = o_.AllTimeMask;
    dayMask_ = o_.DaytimeMask;
    counters_ = o_.Counters;
    shadowband_ = o_.ShadowbandChannels;
    sampleEvery_ = o_.SampleEvery;
    averageEvery_ = o_.AverageEvery;
    timeAdjust_ = o_.TimeAdjust;
    errorFlags_ = o_.ErrorFlags;
    halted_ = o_.Halted;
    // A lost clock is set from the start, so the clock base, the card state and the prompt all
    // follow it.
    timeLost_ = Has(SimFault::LostClock);
    // A zero seed is replaced by 1, so the linear congruential state used for garbling and counter
    // readings starts from a nonzero value.
    rng_ = o_.Seed ? o_.Seed : 1;
    // After a power failure the card's contents are there but not readable until "M 3".
    cardRecovered_ = !(timeLost_ && o_.CardSizeKB > 0);
    lineClock_.start();
    // A logger that lost its clock restarts it at 1 January 1990.
    clockBase_ = timeLost_ ? QDateTime(QDate(1990, 1, 1), QTime(0, 0), QTimeZone::utc())
                           : QDateTime::currentDateTimeUtc();
    // MakeData reads Clock(), so clockRun_ must be running before the buffer and card are
    // generated.
    clockRun_.start(); // before the data: they end at the clock's time
    // The buffer gets seed offset 0 and the card offset 1, so their synthetic contents differ; the
    // card only gets data when a card size is configured and is capped at that size.
    buffer_ = MakeData(std::clamp(o_.BufferBytes, 0, 32 * 1024), 0);
    card_ = MakeData(o_.CardSizeKB > 0 ? std::clamp(o_.CardUsedBytes, 0, o_.CardSizeKB * 1024) : 0, 1);
    awake_ = !o_.PasswordRequired;
    dialTimer_.setSingleShot(true);
    xTimer_.setSingleShot(true);
    // Single-shot: fires only when no NAK, ACK or CAN restarted or stopped it in time.
    connect(&xTimer_, &QTimer::timeout, this, [this] {
        // the receiver never answered: give up like a logger does
        xmodem_ = false;
    });
    connect(&realTime_, &QTimer::timeout, this, &TSimulator::RealTimePacket);
}

TSimulator::~TSimulator() = default;

// The stored data: a data file of clear-sky records at the site, up to the logger's clock, as
// long as fits into the given number of bytes. Amounts too small for a header and one record
// (and configurations the generator cannot describe) are filled with a recognisable pattern, so
// that the byte counts the tests choose hold exactly.
QByteArray TSimulator::MakeData(int bytes, int seed) const {
    // Stays empty whenever generation throws or cannot fit one record, which selects the pattern
    // fill at the end.
    QByteArray b;
    try {
        if (!o_.SynthData)
            throw std::invalid_argument("pattern data");
        SynthParams p;
        p.latitude = latitude_;
        p.longitudeEast = -longitudeWest_;
        p.sampleInterval = sampleEvery_;
        p.recordInterval = sampleEvery_ * averageEvery_;
        // Shadowband channels count only when bit 0x20 of the system flags is set, matching
        // RecordBytes and RealTimePacket.
        p.shadowbandChannels = (flags_ & 0x20) ? std::clamp(shadowband_, 0, 7) : 0;
        p.allTimeAux = std::min(__builtin_popcount(allMask_), 16);
        p.daytimeAux = std::min(__builtin_popcount(dayMask_), 8);
        p.counters =
            static_cast<int>(std::count_if(counters_.begin(), counters_.end(), [](int c) { return c != 0; }));
        p.seed = o_.Seed + static_cast<uint64_t>(seed);
        p.keepTruth = false;
        QDateTime now = Clock();
        int32_t nowDay = DayNumber(now.date().month(), now.date().day(), now.date().year());
        int32_t nowSec = now.time().msecsSinceStartOfDay() / 1000;
        // The last record is the one at the logger's clock (its storage interval boundary); the
        // first is as far back as the byte budget allows. Day and night records differ in size:
        // a measuring pass over a long enough stretch before the clock gives each record's
        // size, from which the number of records that fit is counted back from the clock.
        const int64_t interval = p.recordInterval;
        int64_t end = static_cast<int64_t>(nowDay) * kSecondsPerDay + nowSec;
        // Rounds down to a storage boundary: with a 60 s record interval, a clock at second 125 of
        // a day gives an end at second 120.
        end -= end % interval;
        // The file of the `rows` records that end at the clock; sizes: stream bytes after each
        // record; fixed: the bytes of the file besides its records.
        auto generate = [&](int64_t rows, std::vector<size_t>* sizes, size_t* fixed) {
            SynthParams q = p;
            // The first record lies rows-1 intervals before the end, so the last generated record
            // is exactly at `end`.
            const int64_t start = end - (rows - 1) * interval;
            q.startDay = static_cast<int32_t>(start / kSecondsPerDay);
            q.startSecond = static_cast<int32_t>(start % kSecondsPerDay);
            q.days = 1;
            q.Check();
            SyntheticSky sky(q);
            DataWriter writer(sky.Header());
            std::vector<int16_t> row(static_cast<size_t>(std::max(1, sky.Columns())));
            int32_t day = q.startDay, second = q.startSecond;
            for (int64_t r = 0; r < rows; ++r) {
                SyntheticSky::RowInfo info = sky.Row(day, second, row.data());
                if (info.day)
                    writer.DayRow(row.data());
                else
                    writer.NightRow(row.data());
                if (sizes)
                    sizes->push_back(writer.StreamBytes());
                AdvanceTime(day, second, q.recordInterval);
            }
            const size_t stream = writer.StreamBytes();
            std::vector<uint8_t> file = writer.Finish(StreamEnd::Counted);
            if (fixed)
                *fixed = file.size() - stream;
            return file;
        };
        // Measure: a stretch before the clock whose records alone exceed the budget.
        int64_t span = std::max(1, bytes / 8 + 1);
        std::vector<size_t> cum;
        size_t fixed = 0;
        for (;;) {
            cum.clear();
            generate(span, &cum, &fixed);
            // The span > bytes test ends the loop even if records were somehow tiny, since no
            // record takes less than a byte.
            if (cum.back() + fixed > static_cast<size_t>(bytes) || span > bytes)
                break;
            span *= 2;
        }
        // The most records, counted back from the clock, whose file stays within the budget.
        auto lastRecordsBytes = [&](int64_t m) {
            // cum[k] holds the stream bytes after record k+1, so the last m records cost the total
            // minus the bytes before them; with span 4 and m 2 that is cum[3] - cum[1].
            return cum.back() - (m < span ? cum[size_t(span - m - 1)] : 0);
        };
        int64_t rows = 1;
        // Grows the count one record at a time from the newest backwards while the estimated file
        // still fits.
        while (rows < span && lastRecordsBytes(rows + 1) + fixed <= static_cast<size_t>(bytes))
            ++rows;
        std::vector<uint8_t> file = generate(rows, nullptr, nullptr);
        // The estimate uses the measuring pass's sizes and its fixed part; a real file of that
        // length may still be larger, so records are dropped until it fits.
        while (file.size() > static_cast<size_t>(bytes) && rows > 1)
            file = generate(--rows, nullptr, nullptr);
        if (file.size() > static_cast<size_t>(bytes))
            file.clear(); // not even one record: the pattern below
        if (!file.empty())
            b = QByteArray(reinterpret_cast<const char*>(file.data()), static_cast<int>(file.size()));
    } catch (const std::exception&) {
        b.clear();
    }
    // The pattern is also used for a zero budget only in the sense that nothing is written: with
    // bytes 0 the result stays empty.
    if (b.isEmpty() && bytes > 0) {
        const QByteArray tag = "LUMLOGSIM placeholder data ";
        b.reserve(bytes);
        for (int i = 0; i < bytes; ++i)
            b.append(i < tag.size() ? tag[i] : static_cast<char>((i * 7 + 3) & 0xFF));
    }
    return b;
}

int TSimulator::Ms(double seconds) const {
    // Converts simulated seconds to real milliseconds: at speed 10, a 2 s delay becomes 200 ms; a
    // speed of zero or less means real time.
    double s = o_.Speed > 0 ? seconds / o_.Speed : seconds;
    return std::max(0, static_cast<int>(std::lround(s * 1000.0)));
}

// Returns 0 when the fault is not configured, otherwise its count, with `dflt` standing in for a
// count of 0; callers compare attempt or block numbers with this.
int TSimulator::Count(SimFault f, int dflt) const {
    auto it = o_.Faults.find(f);
    if (it == o_.Faults.end())
        return 0;
    return it->second > 0 ? it->second : dflt;
}

QDateTime TSimulator::Clock() const {
    // Simulated time advances `Speed` times faster than real time: at speed 60 one real second
    // moves the clock one minute.
    return clockBase_.addMSecs(static_cast<qint64>(clockRun_.elapsed() * (o_.Speed > 0 ? o_.Speed : 1.0)));
}

void TSimulator::Attach(TLine* line) {
    // Detaching first drops the signal connections of any earlier line, so data is never handled
    // twice.
    Detach();
    line_ = line;
    connect(line, &TLine::DataAvailable, this, &TSimulator::OnData);
    connect(line, &TLine::CarrierChanged, this, [this](bool present) {
        // Carrier loss does the same resets as DropLine but emits nothing and sends no NO CARRIER,
        // since the caller has already gone.
        if (!present) {
            // the caller went away: the logger falls asleep, a modem goes back on hook
            awake_ = !o_.PasswordRequired;
            passwordPrompted_ = false;
            supervisor_ = false;
            modem_ = ModemState::Command;
            realTime_.stop();
            xmodem_ = false;
        }
    });
}

void TSimulator::Detach() {
    // Removes every connection from that line to this object, including the CarrierChanged lambda.
    if (line_)
        line_->disconnect(this);
    line_ = nullptr;
}

void TSimulator::OnData() {
    if (!line_)
        return;
    Input(line_->ReadAvailable());
}

void TSimulator::Out(const QByteArray& bytes) {
    // While a modem is dialing nothing reaches the line; this also covers logger replies scheduled
    // before the call was placed.
    if (line_ && line_->IsOpen() && (!o_.Modem || modem_ != ModemState::Dialing))
        line_->Send(bytes);
}

void TSimulator::DropLine() {
    realTime_.stop();
    xmodem_ = false;
    awake_ = !o_.PasswordRequired;
    passwordPrompted_ = false;
    supervisor_ = false;
    // With a modem the dropped call is reported as text and the modem stays open for new commands;
    // without one the owner is told through LineDropped.
    if (o_.Modem) {
        // the modem reports the lost call to its computer
        modem_ = ModemState::Command;
        if (line_)
            line_->Send("\r\nNO CARRIER\r\n");
        return;
    }
    emit LineDropped();
}

// Unlike DropLine, this leaves any XMODEM transfer flag as it is and sends no NO CARRIER; the
// caller sends OK.
void TSimulator::HangUpCall() {
    modem_ = ModemState::Command;
    awake_ = !o_.PasswordRequired;
    passwordPrompted_ = false;
    supervisor_ = false;
    realTime_.stop();
}

void TSimulator::Input(const QByteArray& bytes) {
    // The silence fault swallows every byte, so the host sees neither echo nor reply.
    if (Has(SimFault::Silence))
        return;
    for (char c : bytes) {
        if (!o_.Modem) {
            LoggerInput(c);
            continue;
        }
        switch (modem_) {
        case ModemState::Command:
        case ModemState::Escaped: ModemInput(c); break;
        case ModemState::Dialing:
            // any character aborts the call being set up
            dialTimer_.stop();
            // Removing the pending result handler keeps the aborted call from being announced
            // later.
            dialTimer_.disconnect();
            modem_ = ModemState::Command;
            line_->Send("\r\nNO CARRIER\r\n");
            break;
        case ModemState::Online:
            if (c == '+') {
                // Pluses are held back rather than passed on; the third switches to command mode
                // without a guard time check.
                if (++plusCount_ == 3) {
                    plusCount_ = 0;
                    modem_ = ModemState::Escaped;
                    line_->Send("\r\nOK\r\n");
                }
                continue;
            }
            // Any other character releases the held pluses to the logger first, so "++X" still
            // arrives as typed.
            for (; plusCount_ > 0; --plusCount_)
                LoggerInput('+');
            LoggerInput(c);
            break;
        }
    }
}

// ------------------------------------------------------------------ the modem

void TSimulator::ModemInput(char c) {
    // Every character is echoed, including CR and LF, before the line is assembled.
    line_->Send(QByteArray(1, c)); // command echo
    if (c == '\r') {
        QByteArray cmd = modemLine_.trimmed().toUpper();
        modemLine_.clear();
        if (!cmd.isEmpty())
            ModemCommand(cmd);
        return;
    }
    if (c == '\n')
        return;
    // Lines are capped at 256 characters; the excess is dropped but still echoed.
    if (modemLine_.size() < 256)
        modemLine_ += c;
}

void TSimulator::ModemCommand(const QByteArray& cmd) {
    if (!cmd.startsWith("AT")) {
        line_->Send("\r\nERROR\r\n");
        return;
    }
    QByteArray rest = cmd.mid(2);
    // Plain "D" already covers "DT" and "DP"; every form counts as one dial attempt, and the count
    // is never reset.
    if (rest.startsWith("DT") || rest.startsWith("DP") || rest.startsWith("D")) {
        ++dialAttempts_;
        QByteArray result = "CONNECT " + QByteArray::number(o_.ConnectSpeed);
        double delay = 2.0;
        // Fault counts are compared with the running attempt total, not chained: with
        // no-dialtone=1 and busy=2, attempt 1 gets NO DIALTONE, attempt 2 BUSY and attempt 3
        // connects; a fault given without a count fails every attempt.
        if (dialAttempts_ <= Count(SimFault::ModemNoDialtone, 1 << 30)) {
            result = "NO DIALTONE";
            delay = 0.5;
        } else if (dialAttempts_ <= Count(SimFault::ModemBusy, 1 << 30)) {
            result = "BUSY";
            delay = 1.0;
        } else if (dialAttempts_ <= Count(SimFault::ModemNoAnswer, 1 << 30)) {
            result = "NO ANSWER";
            delay = 5.0;
        }
        modem_ = ModemState::Dialing;
        // A new dial replaces the handler of any earlier one, so only one result is ever reported
        // per call.
        dialTimer_.disconnect();
        connect(&dialTimer_, &QTimer::timeout, this, [this, result] {
            // Guards against a call aborted by a keystroke or a line that was detached in the
            // meantime.
            if (modem_ != ModemState::Dialing || !line_)
                return;
            line_->Send("\r\n" + result + "\r\n");
            if (result.startsWith("CONNECT")) {
                modem_ = ModemState::Online;
                plusCount_ = 0;
                // Each new connection starts a fresh logger session: asleep if a password is
                // required, with an empty line editor.
                awake_ = !o_.PasswordRequired;
                passwordPrompted_ = false;
                supervisor_ = false;
                lineBuf_.clear();
            } else {
                modem_ = ModemState::Command;
            }
        });
        dialTimer_.start(Ms(delay));
        return;
    }
    if (rest.startsWith("H")) {
        HangUpCall();
        line_->Send("\r\nOK\r\n");
        return;
    }
    // Returning online is accepted only after a "+++" escape; in plain command mode "ATO" falls
    // through to OK.
    if (rest.startsWith("O") && modem_ == ModemState::Escaped) {
        modem_ = ModemState::Online;
        line_->Send("\r\nCONNECT " + QByteArray::number(o_.ConnectSpeed) + "\r\n");
        return;
    }
    line_->Send("\r\nOK\r\n"); // ATZ, ATE1, ATS0=0 ...
}

// ------------------------------------------------------------------ the logger

void TSimulator::LoggerInput(char c) {
    // During a transfer every byte is protocol input, not command text.
    if (xmodem_) {
        XmodemInput(c);
        return;
    }
    if (!awake_) {
        // Until the first CR nothing is answered; the CR earns the "Hello:" prompt.
        if (!passwordPrompted_) {
            if (c == '\r') {
                passwordPrompted_ = true;
                Out("\r\nHello:");
            }
            return;
        }
        // the password is not echoed; empty lines at the prompt are ignored
        if (c == '\r') {
            QByteArray pw = lineBuf_;
            lineBuf_.clear();
            if (pw.isEmpty())
                return;
            // The password-loop fault makes even the right password re-prompt, so the host never
            // gets in.
            if (!Has(SimFault::PasswordLoop) && QString::fromLatin1(pw) == o_.Password) {
                awake_ = true;
                passwordPrompted_ = false;
                supervisor_ = false;
                Out("\r\n" + o_.BannerType.toLatin1() + "," + o_.BannerAuthor.toLatin1() + "," +
                    o_.BannerDate.toLatin1() + "\r\n" + (timeLost_ ? "?>" : "!>"));
            } else {
                Out("\r\nHello:");
            }
        } else if (c != '\n' && lineBuf_.size() < 128) {
            lineBuf_ += c;
        }
        return;
    }
    if (c == '\n')
        return;
    // The command line editor ignores other control characters, such as the NAK and CAN bytes
    // of a receiver that is still trying after the logger ended a transfer.
    if (static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\b')
        return;
    // DEL (0x7F) passes the control filter above because it is not below 0x20, and is treated like
    // backspace.
    if (c == '\b' || c == 0x7F) {
        if (!lineBuf_.isEmpty()) {
            lineBuf_.chop(1);
            // Backspace, blank, backspace erases the character on the host's screen; nothing is
            // echoed on an empty line.
            Out("\b \b");
        }
        return;
    }
    if (c == '\r') {
        QByteArray l = lineBuf_;
        lineBuf_.clear();
        LoggerLine(l);
        return;
    }
    if (lineBuf_.size() < 256) {
        lineBuf_ += c;
        Out(QByteArray(1, c)); // echo
    }
}

void TSimulator::LoggerLine(const QByteArray& raw) {
    QByteArray line = raw.trimmed();
    // Empty lines get a prompt but are not counted or recorded, so fault counts refer to real
    // commands only.
    if (line.isEmpty()) {
        Out("\r\n>");
        return;
    }
    ++commandCount_;
    commands_ << QString::fromLatin1(line);
    // With line-drop=N the Nth command is never executed; without the fault Count returns 0, which
    // no command number equals.
    if (commandCount_ == Count(SimFault::LineDrop, 1)) {
        DropLine();
        return;
    }
    if (Has(SimFault::RejectAll))
        Reject();
    else
        Execute(line);
    if (commandCount_ == Count(SimFault::LineDropIdle, 1))
        QTimer::singleShot(std::max(Ms(0.5), 50), this, [this] { DropLine(); }); // once the reply is through
}

void TSimulator::Reply(const QByteArray& body) {
    // With a body the reply is CR LF, body, CR LF, prompt; without one just CR LF and prompt.
    Out("\r\n" + (body.isEmpty() ? QByteArray() : body + "\r\n") + ">");
}

void TSimulator::Reject() { Out("\r\n??\r\n>"); }

// Estimated size of one stored record: 2 bytes per value plus 4, where the values are the set bits
// of both masks, the nonzero counters and 3 per shadowband channel when flag 0x20 is set; masks
// 0x7 and 0x1 with two counters give 6 values and 20 bytes.
int TSimulator::RecordBytes() const {
    int points = 0;
    for (int i = 0; i < 32; ++i)
        points += ((allMask_ >> i) & 1) + ((dayMask_ >> i) & 1);
    for (int c : counters_)
        points += c != 0;
    points += 3 * ((flags_ & 0x20) ? shadowband_ : 0);
    return 2 * points + 4;
}

QByteArray TSimulator::StatusBody() const {
    QDateTime now = Clock();
    QDate d = now.date();
    QTime t = now.time();
    int32_t day = DayNumber(d.month(), d.day(), d.year());
    // A day number with the time as fraction: at 12:00:00 the fraction is 0.5, printed with 5
    // decimals.
    double serial = day + (t.msecsSinceStartOfDay() / 1000) / 86400.0;
    auto hex8 = [](uint32_t v) { return QByteArray::number(v, 16).toUpper().rightJustified(8, '0'); };
    QByteArray counters;
    for (int c : counters_)
        counters += QByteArray::number(c & 15, 16).toUpper();
    QByteArray flags =
        QByteArray::number((flags_ & ~1) | (halted_ ? 1 : 0), 16).toUpper().rightJustified(2, '0');
    QByteArray err = QByteArray::number(errorFlags_ & 0xFF, 16).toUpper().rightJustified(2, '0');
    // A rough record count derived from the buffer length; RecordBytes is at least 4, so the
    // division is never by zero.
    int records = buffer_.size() / std::max(1, RecordBytes());
    QByteArray id =
        "$" + o_.BoardId.toLatin1() + " " + o_.HeadId.toLatin1() + " " + o_.PromVersion.toLatin1();
    QByteArray sb = QByteArray::number(shadowband_);
    QByteArray lat = QByteArray::number(latitude_, 'f', 3), lon = QByteArray::number(longitudeWest_, 'f', 3);
    QByteArray clock = now.toString(QStringLiteral("hh:mm:ss")).toLatin1() + " " +
                       now.toString(QStringLiteral("MM/dd/yyyy")).toLatin1() + " " +
                       QByteArray::number(serial, 'f', 5);
    QByteArray adj = QByteArray::number(timeAdjust_);
    QByteArray sampling = QByteArray::number(sampleEvery_) + " " +
                          QByteArray::number(sampleEvery_ * averageEvery_) + " " +
                          QByteArray::number(buffer_.size()) + " " + QByteArray::number(records);
    // The variants let the host's status parser be tested against differing layouts; any value
    // other than 1 to 3 gives the default layout.
    switch (o_.StatusVariant) {
    case 1: // one line, no labels
        return id + " [" + sb + "] " + lat + " " + lon + " " + clock + " (" + adj + ") $" + flags + " $" +
               hex8(allMask_) + " $" + hex8(dayMask_) + " $" + counters + " " + sampling + " E=" + err;
    case 2: // older firmware: no error part
        return "LUMLOG ID " + id + "\r\nSHD Channels [" + sb + "] " + lat + " " + lon + "\r\n" + clock +
               "\r\nTime Adjust (" + adj + ")\r\nSystem $" + flags + " All $" + hex8(allMask_) + " Day $" +
               hex8(dayMask_) + " Ctr $" + counters + "\r\n" + sampling;
    case 3: // lower-case labels, extra blanks, blank lines
        return "board id   " + id + "\r\n\r\nshadowband channels   [ " + sb + " ]    " + lat + "   " + lon +
               "\r\n\r\n" + clock + "   adjust  ( " + adj + " )\r\nflags  $" + flags + "   all-time $" +
               hex8(allMask_) + "   daytime $" + hex8(dayMask_) + "   counters $" + counters + "\r\n   " +
               sampling + "\r\n" + (errorFlags_ ? "ERR=" + err : QByteArray("no errors"));
    default:
        return "ID " + id + "\r\nShadowband [" + sb + "] " + lat + " " + lon + "\r\n" + clock + " Adjust (" +
               adj + ")\r\nFlags $" + flags + " All $" + hex8(allMask_) + " Day $" + hex8(dayMask_) +
               " Counters $" + counters + "\r\n" + sampling + "\r\nErrors=" + err;
    }
}

QByteArray TSimulator::CardBody() const {
    if (o_.CardSizeKB <= 0)
        return "NO CARD";
    // A card that has not been recovered reports nothing used; 1536 bytes would be shown as "1.5k
    // used".
    const qsizetype used = cardRecovered_ ? card_.size() : 0;
    return "Card size = " + QByteArray::number(o_.CardSizeKB) + "k, " +
           QByteArray::number(used / 1024.0, 'f', 1) + "k used";
}

void TSimulator::Execute(const QByteArray& line) {
    // simplified() collapses runs of blanks, so splitting on single spaces gives the words;
    // a.value returns an empty array for missing words.
    QList<QByteArray> a = line.simplified().split(' ');
    QByteArray cmd = a.value(0).toUpper();
    QByteArray arg = a.value(1);
    bool running = !halted_;
    // Returns true after rejecting, so callers write "if (needSupervisor()) return;".
    auto needSupervisor = [this] {
        if (supervisor_)
            return false;
        Reject();
        return true;
    };
    if (cmd == "H") {
        // Any third word makes this a login attempt; the reply is the same whether or not the
        // password matched.
        if (a.size() >= 3) { // "H 0 password": supervisor login; a wrong one changes nothing
            if (QString::fromLatin1(a[2]) == o_.SupervisorPassword)
                supervisor_ = true;
            Reply({});
            return;
        }
        // sign off: back to sleep; over a modem the logger hangs up
        awake_ = !o_.PasswordRequired;
        supervisor_ = false;
        realTime_.stop();
        // Signing off prints no prompt; over a modem the line is dropped half a simulated second
        // later.
        Out("\r\n");
        if (o_.Modem)
            QTimer::singleShot(Ms(0.5), this, [this] { DropLine(); });
        return;
    }
    if (cmd == "S") {
        if (arg == "0") {
            QByteArray body = StatusBody();
            if (Has(SimFault::GarbledReply)) {
                // Each character is replaced with chance about one in five by a printable
                // character from 0x21 to 0x7A, driven by the seeded generator so runs repeat.
                for (int i = 0; i < body.size(); ++i) {
                    rng_ = rng_ * 1103515245u + 12345u;
                    if ((rng_ >> 16) % 5 == 0)
                        body[i] = static_cast<char>(0x21 + (rng_ >> 8) % 90);
                }
                body.replace('>', '#'); // garbage, but not a prompt
            }
            if (Has(SimFault::PartialNoPrompt)) {
                // Half the status and no prompt, so a host waiting for ">" has to time out.
                Out("\r\n" + body.left(body.size() / 2));
                return;
            }
            if (Has(SimFault::PartialReply))
                body = body.left(body.size() / 2);
            Reply(body);
        } else if (arg == "-1") {
            if (halted_)
                return Reject();
            Reply({});
            if (!Has(SimFault::RealTimeSilent))
                realTime_.start(Ms(sampleEvery_));
        } else if (arg == "-4") {
            realTime_.stop();
            Reply({});
        } else {
            Reject();
        }
        return;
    }
    if (cmd == "M") {
        if (arg == "0") {
            // Same effect as needSupervisor, written out directly.
            if (!supervisor_)
                return Reject();
            Reply(CardBody());
        } else if (arg == "1") {
            if (needSupervisor())
                return;
            if (o_.CardSizeKB <= 0)
                return Reject();
            // Moves the whole buffer onto the card; whatever exceeds the card size is lost, and
            // the buffer is emptied regardless.
            card_ += buffer_;
            card_.truncate(o_.CardSizeKB * 1024);
            buffer_.clear();
            Reply({});
        } else if (arg == "3") {
            if (o_.CardSizeKB <= 0)
                return Reject();
            cardRecovered_ = true;
            Reply("Memory card recovered");
        } else if (arg.toUpper() == "$7FFF") {
            if (running)
                return Reject();
            card_.clear();
            Reply({});
        } else {
            Reject();
        }
        return;
    }
    if (cmd == "Z") {
        if (arg.toUpper() != "$7FFF" || running)
            return Reject();
        buffer_.clear();
        Reply({});
        return;
    }
    if (cmd == "G") {
        if (needSupervisor())
            return;
        if (arg == "1") {
            // Starting the logger discards all stored data and error flags; halting keeps them.
            halted_ = false;
            buffer_.clear();
            card_.clear();
            errorFlags_ = 0;
        } else if (arg == "0") {
            halted_ = true;
        } else {
            return Reject();
        }
        Reply({});
        return;
    }
    if (cmd == "U") {
        if (needSupervisor())
            return;
        if (a.size() != 8)
            return Reject();
        int v[7];
        for (int i = 0; i < 7; ++i) {
            bool ok = false;
            v[i] = a[i + 1].toInt(&ok);
            if (!ok)
                return Reject();
        }
        // The seven numbers are the time adjustment, then year, month, day, hour, minute and
        // second; an impossible date or time rejects the command and changes nothing.
        QDateTime set(QDate(v[1], v[2], v[3]), QTime(v[4], v[5], v[6]), QTimeZone::utc());
        if (!set.isValid())
            return Reject();
        timeAdjust_ = v[0];
        clockBase_ = set;
        // Restarting the elapsed timer makes Clock() read exactly the set time from now on.
        clockRun_.restart();
        timeLost_ = false;
        Reply({});
        return;
    }
    // All configuration commands need supervisor rights and a halted logger, and change nothing
    // unless every argument parses.
    if (cmd == "O" || cmd == "L" || cmd == "N" || cmd == "I" || cmd == "J") {
        if (needSupervisor())
            return;
        if (running)
            return Reject(); // configuration needs a halted logger
        bool ok = true;
        if (cmd == "O") {
            // Any string that does not parse as a 64-bit integer rejects the command.
            shaftOffset_ = arg.toLongLong(&ok);
        } else if (cmd == "L") {
            if (a.size() != 4)
                return Reject();
            bool o1 = false, o2 = false, o3 = false;
            int off = a[1].toInt(&o1);
            double lat = a[2].toDouble(&o2), lon = a[3].toDouble(&o3);
            ok = o1 && o2 && o3;
            if (ok) {
                bandOffset_ = off;
                latitude_ = lat;
                longitudeWest_ = lon;
            }
        } else if (cmd == "N") {
            int n = arg.toInt(&ok);
            ok = ok && n >= 0 && n <= 7;
            if (ok)
                shadowband_ = n;
        } else if (cmd == "I") {
            if (a.size() != 6 || !a[1].startsWith('$') || !a[2].startsWith('$') || !a[3].startsWith('$'))
                return Reject();
            bool o1 = false, o2 = false, o3 = false, o4 = false, o5 = false;
            // The three masks are hex words starting with "$"; the sample and average intervals
            // must each be 1 to 43200.
            int fl = a[1].mid(1).toInt(&o1, 16);
            uint32_t all = a[2].mid(1).toUInt(&o2, 16), day = a[3].mid(1).toUInt(&o3, 16);
            int se = a[4].toInt(&o4), av = a[5].toInt(&o5);
            ok = o1 && o2 && o3 && o4 && o5 && se >= 1 && se <= 43200 && av >= 1 && av <= 43200;
            if (ok) {
                // Bit 0 is cleared because StatusBody fills it from the halted state.
                flags_ = fl & ~1;
                allMask_ = all;
                dayMask_ = day;
                sampleEvery_ = se;
                averageEvery_ = av;
            }
        } else { // J
            if (a.size() != 7)
                return Reject();
            std::array<int, 6> c{};
            // Each of the six counter settings must be 0 to 15; the loop stops at the first bad
            // one.
            for (int i = 0; i < 6 && ok; ++i) {
                c[i] = a[i + 1].toInt(&ok);
                ok = ok && c[i] >= 0 && c[i] <= 15;
            }
            if (ok)
                counters_ = c;
        }
        if (!ok)
            return Reject();
        Reply({});
        return;
    }
    // "T 1" sends the buffer, "T 2" the card; an unrecovered card is sent as an empty transfer,
    // which ends at once with EOT.
    if (cmd == "T") {
        if (arg == "1")
            StartXmodem(buffer_);
        else if (arg == "2" && o_.CardSizeKB > 0)
            StartXmodem(cardRecovered_ ? card_ : QByteArray());
        else
            Reject();
        return;
    }
    Reject();
}

// ------------------------------------------------------------------ XMODEM-checksum sender

void TSimulator::StartXmodem(const QByteArray& data) {
    Out("\r\n");
    xmodem_ = true;
    xData_ = data;
    xBlock_ = 0;
    xTries_ = 0;
    xEot_ = false;
    xCorrupted_ = false;
    xDropped_ = xDuplicated_ = xDelayed_ = false;
    // A new generation makes any paced send still pending from an earlier transfer drop its bytes.
    ++xGeneration_;
    lineFreeNs_ = 0;
    // The receiver starts the transfer with a NAK; at least two real seconds are allowed however
    // fast the simulation runs.
    xTimer_.start(std::max(Ms(60), 2000)); // the receiver has a minute to ask for the first block
}

void TSimulator::XmodemSendBlock() {
    // Rounds up to whole 128-byte blocks: 300 bytes give 3 blocks, and no data gives none, so the
    // first NAK is answered with EOT.
    int blocks = (xData_.size() + 127) / 128;
    if (xBlock_ >= blocks) {
        xEot_ = true;
        XmodemOut(QByteArray(1, EOT));
        xTimer_.start(std::max(Ms(20), 1000));
        return;
    }
    // The short, cancel, line-drop and stall faults act at 0-based block index N, so with a count
    // of 2 two blocks are delivered before the fault.
    if (Has(SimFault::XmodemShort) && xBlock_ >= Count(SimFault::XmodemShort, 1)) {
        xEot_ = true; // the sender says it is done though data are left
        XmodemOut(QByteArray(1, EOT));
        xTimer_.start(std::max(Ms(20), 1000));
        return;
    }
    if (Has(SimFault::XmodemCancel) && xBlock_ >= Count(SimFault::XmodemCancel, 1)) {
        xmodem_ = false;
        xTimer_.stop();
        XmodemOut(QByteArray(2, CAN));
        return;
    }
    if (Has(SimFault::XmodemLineDrop) && xBlock_ >= Count(SimFault::XmodemLineDrop, 1)) {
        xmodem_ = false;
        xTimer_.stop();
        DropLine();
        return;
    }
    if (Has(SimFault::XmodemStall) && xBlock_ >= Count(SimFault::XmodemStall, 1)) {
        xTimer_.start(std::max(Ms(60), 2000));
        return; // nothing more comes
    }
    QByteArray data = xData_.mid(xBlock_ * 128, 128);
    // The last block is padded with 0x1A bytes; 300 bytes leave 44 in block 3, followed by 84
    // padding bytes.
    data.append(QByteArray(128 - data.size(), 0x1A));
    unsigned sum = 0;
    for (char c : data)
        sum += static_cast<unsigned char>(c);
    // Corrupt, drop, delay and duplicate faults hit the block whose 1-based number equals the
    // count, once per transfer, so the retry goes through.
    if (Has(SimFault::XmodemCorrupt) && !xCorrupted_ && xBlock_ + 1 == Count(SimFault::XmodemCorrupt, 1)) {
        xCorrupted_ = true;
        // An off-by-one checksum makes the receiver NAK this block once.
        sum += 1;
    }
    // Block numbers start at 1 and wrap after 255 to 0; the next byte is the one's complement.
    unsigned char n = static_cast<unsigned char>((xBlock_ + 1) & 0xFF);
    QByteArray block;
    block.append(SOH);
    block.append(static_cast<char>(n));
    block.append(static_cast<char>(255 - n));
    block.append(data);
    // The checksum is the sum of the 128 data bytes modulo 256.
    block.append(static_cast<char>(sum & 0xFF));
    // The sender's patience is never shorter than a second of real time, so that a fast-running
    // simulator still waits for the receiver's own retries.
    xTimer_.start(std::max(Ms(20), 1000));
    if (Has(SimFault::XmodemDrop) && !xDropped_ && xBlock_ + 1 == Count(SimFault::XmodemDrop, 1)) {
        xDropped_ = true;
        return; // lost on the line: the receiver asks again after its silence wait
    }
    int delay = 0;
    if (Has(SimFault::XmodemDelay) && !xDelayed_ && xBlock_ + 1 == Count(SimFault::XmodemDelay, 1)) {
        xDelayed_ = true;
        // Five simulated seconds of delay before the block goes out, testing the receiver's
        // patience without losing data.
        delay = Ms(5);
    }
    XmodemOut(block, delay);
}

void TSimulator::XmodemOut(const QByteArray& bytes, int delayMs) {
    // Without a baud rate or delay bytes go out at once; otherwise they are queued behind whatever
    // is still on the line.
    if (o_.Baud <= 0 && delayMs <= 0) {
        Out(bytes);
        return;
    }
    // Paced: the bytes arrive when a line of the set rate would have delivered their last one.
    const qint64 now = lineClock_.nsecsElapsed();
    qint64 start = std::max(now + qint64(delayMs) * 1000000, lineFreeNs_);
    // Ten bits per byte (start, eight data, stop): a 132-byte block at 9600 baud takes 132 * 10 /
    // 9600 s, about 137.5 ms.
    qint64 tx = o_.Baud > 0 ? bytes.size() * 10LL * 1000000000LL / o_.Baud : 0;
    lineFreeNs_ = start + tx;
    // Rounded up to whole milliseconds, so bytes never arrive before the line could have carried
    // them.
    const int wait = static_cast<int>((lineFreeNs_ - now + 999999) / 1000000);
    const int generation = xGeneration_;
    QTimer::singleShot(wait, Qt::PreciseTimer, this, [this, bytes, generation] {
        // Sends scheduled by a previous transfer are discarded because StartXmodem has changed the
        // generation.
        if (generation == xGeneration_)
            Out(bytes);
    });
}

void TSimulator::XmodemInput(char c) {
    // A CAN from the receiver ends the transfer at once; bytes other than CAN, NAK and ACK are
    // ignored.
    if (c == CAN) {
        xmodem_ = false;
        xTimer_.stop();
        return;
    }
    if (c == NAK) {
        // The eleventh NAK in a row ends the transfer with two CAN bytes; any ACK resets the
        // count.
        if (++xTries_ > 10) {
            xmodem_ = false;
            Out(QByteArray(2, CAN));
            return;
        }
        // The first NAK of a transfer sends block 1, because xBlock_ is still 0.
        if (xEot_)
            XmodemOut(QByteArray(1, EOT));
        else
            XmodemSendBlock();
        return;
    }
    if (c == ACK) {
        xTries_ = 0;
        // Acting as if the ACK were lost, the same block is sent again once, so the receiver must
        // discard a duplicate.
        if (!xEot_ && Has(SimFault::XmodemDuplicate) && !xDuplicated_ &&
            xBlock_ + 1 == Count(SimFault::XmodemDuplicate, 1)) {
            xDuplicated_ = true;
            XmodemSendBlock(); // the ACK was lost: the same block again
            return;
        }
        // An ACK after EOT completes the transfer.
        if (xEot_) {
            xmodem_ = false;
            xTimer_.stop();
            return;
        }
        ++xBlock_;
        XmodemSendBlock();
    }
}

// ------------------------------------------------------------------ raw real-time data

void TSimulator::RealTimePacket() {
    QDateTime now = Clock();
    QDate d = now.date();
    int32_t day = DayNumber(d.month(), d.day(), d.year());
    int32_t sec = now.time().msecsSinceStartOfDay() / 1000;
    // All readings derive from the cosine of the solar zenith angle at the logger's clock, clamped
    // to zero below the horizon.
    double cza = CosZenithAt(day, sec, latitude_, longitudeWest_);
    QList<QByteArray> values;
    for (int c : counters_)
        if (c != 0)
            values << QByteArray::number(static_cast<int>((rng_ = rng_ * 1103515245u + 12345u) >> 20) % 50);
    int sb = (flags_ & 0x20) ? shadowband_ : 0;
    auto reading = [&](double scale) {
        // A reading is the clamped cosine times a fixed scale: a cosine of 0.5 gives 600 for the
        // all-time channels and 400 for the daytime ones.
        double v = std::max(0.0, cza) * scale;
        return QByteArray::number(static_cast<int>(std::lround(v)));
    };
    for (int i = 0; i < 32; ++i)
        if ((allMask_ >> i) & 1)
            values << reading(1200);
    // Three groups of shadowband values follow the all-time channels, each group decreasing
    // slightly per channel; daytime channels come last.
    for (int j = 0; j < sb; ++j)
        values << reading(2000 - 100 * j);
    for (int j = 0; j < sb; ++j)
        values << reading(400 - 20 * j);
    for (int j = 0; j < sb; ++j)
        values << reading(1600 - 80 * j);
    for (int i = 0; i < 32; ++i)
        if ((dayMask_ >> i) & 1)
            values << reading(800);
    QByteArray text =
        "\r\n" + QByteArray::number(day + sec / 86400.0, 'f', 5) + " " + QByteArray::number(cza, 'f', 4);
    for (int i = 0; i < values.size(); ++i) {
        // A line break after every eighth value keeps packet lines short; the first line starts
        // with the serial day and the cosine.
        if (i > 0 && i % 8 == 0)
            text += "\r\n";
        text += " " + values[i];
    }
    Out(text);
}

} // namespace lumlog::sim
