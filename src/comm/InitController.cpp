/*
 * Converts between calendar fields and the clock's second count since 1900, and between time-zone,
 * Time Protocol and UTC values, and builds the texts the initialisation shows. TInitController
 * keeps the local clock that the window displays. Activate starts a timer whose first tick reads
 * the computer's clock and whose later ticks add one second. Adjust shifts that clock by the
 * up-down positions, and a network time reply replaces it. Ok reads the UTC fields once and sends
 * them, with location and profile, through TInitTarget, then starts collection and reports each
 * stage's errors to the window.
 */
#include "comm/InitController.h"

#include "base/DateTime.h"

#include <QDateTime>
#include <QTimeZone>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace lumlog {

namespace {
// month is 1..12; February has 29 days when IsLeapYear holds.
int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}
// Rounds toward minus infinity: FloorDiv(-1, 86400) is -1, where -1 / 86400 is 0. A clock just
// before 1900 therefore falls on the previous day.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
} // namespace

int64_t ClockFromFields(const ClockFields& f) {
    int64_t day = DayNumber(f.Month, f.Day, f.Year);
    // Day number 1 is clock 0. For example, 1900-01-02 00:00:01 gives 86400 + 1 = 86401.
    return (day - 1) * kSecondsPerDay + f.Hour * 3600 + f.Minute * 60 + f.Second;
}

ClockFields FieldsOfClock(int64_t t) {
    int64_t day = FloorDiv(t, kSecondsPerDay);
    // Because of FloorDiv, sec is always in 0..86399. For example, t = 90061 gives day 1 and sec
    // 3661: day number 2 at 01:01:01.
    int64_t sec = t - day * kSecondsPerDay;
    CalendarDate d = DateOfDayNumber(static_cast<int32_t>(day + 1));
    ClockFields f;
    f.Year = d.year;
    f.Month = d.month;
    f.Day = d.day;
    f.Hour = static_cast<int>(sec / 3600);
    f.Minute = static_cast<int>(sec / 60 % 60);
    f.Second = static_cast<int>(sec % 60);
    return f;
}

int64_t AddMonths(int64_t t, int months) {
    ClockFields f = FieldsOfClock(t);
    // The months are counted as one index: 2024-01-31 plus 1 becomes February 2024, and the day is
    // clamped to 29.
    int m = f.Year * 12 + (f.Month - 1) + months;
    int year = m / 12, month = m % 12 + 1;
    if (year < 1900)
        return t; // before the clock's epoch: the shift is not applied
    f.Year = year;
    f.Month = month;
    if (f.Day > DaysInMonth(year, month))
        f.Day = DaysInMonth(year, month);
    return ClockFromFields(f);
}

int64_t ClockFromTimeProtocol(uint32_t seconds1900) {
    int64_t s = seconds1900;
    // Counts below the 1970 offset are moved one era on: 0 becomes 4294967296.
    if (s < kUnixEpochFrom1900)
        s += int64_t(1) << 32;
    return s;
}

ZoneInfo SystemZoneInfo() {
    ZoneInfo z;
    const QTimeZone tz = QTimeZone::systemTimeZone();
    const QDateTime now = QDateTime::currentDateTime();
    // Qt gives seconds east of UTC, while Bias is minutes to add to local time: UTC+01:00 gives
    // 3600, which becomes -60.
    z.Bias = -tz.standardTimeOffset(now) / 60;
    z.DaylightActive = tz.isDaylightTime(now);
    if (tz.hasDaylightTime()) {
        int dst = tz.daylightTimeOffset(now);
        // Outside daylight time the current extra offset is 0, so the next transition supplies it
        // and DaylightBias is known all year.
        if (dst == 0) {
            QTimeZone::OffsetData next = tz.nextTransition(now);
            if (next.atUtc.isValid())
                dst = next.daylightTimeOffset;
        }
        z.DaylightBias = -dst / 60;
    }
    z.StandardName = tz.displayName(QTimeZone::StandardTime, QTimeZone::LongName).toStdString();
    return z;
}

std::string ZoneText(const ZoneInfo& z) {
    char buf[32];
    int b = std::abs(z.Bias);
    // The sign is flipped back for display: Bias 330 prints "(GMT -05:30) ".
    std::snprintf(buf, sizeof buf, "(GMT %c%.2d:%.2d) ", z.Bias < 0 ? '+' : '-', b / 60, b % 60);
    std::string text = buf + z.StandardName;
    if (z.DaylightActive)
        text += ", Daylight Savings Active";
    return text;
}

int64_t UtcFromLocal(int64_t local, const ZoneInfo& z) {
    // For example, Bias -60 plus an active DaylightBias of -60 gives -120 minutes, so local 12:00
    // is UTC 10:00.
    int64_t minutes = z.Bias + (z.DaylightActive ? z.DaylightBias : 0);
    return local + minutes * 60;
}

int64_t LocalFromUtc(int64_t utc, const ZoneInfo& z) {
    int64_t minutes = z.Bias + (z.DaylightActive ? z.DaylightBias : 0);
    return utc - minutes * 60;
}

std::string UtcOffsetMessage(int64_t computerUtc, int64_t networkUtc) {
    // Days and seconds of the day are compared separately, so the seconds may be negative.
    // Computer day 2 at 5 s against network day 1 at 86395 s gives "1 days and -86390 seconds".
    int64_t d = FloorDiv(computerUtc, kSecondsPerDay) - FloorDiv(networkUtc, kSecondsPerDay);
    int64_t s = (computerUtc - FloorDiv(computerUtc, kSecondsPerDay) * kSecondsPerDay) -
                (networkUtc - FloorDiv(networkUtc, kSecondsPerDay) * kSecondsPerDay);
    return "UTC offset by " + std::to_string(d) + " days and " + std::to_string(s) + " seconds.";
}

std::string NetTimeErrorMessage(const std::string& host, int port, const std::string& text) {
    return "Network Time Host: " + host + "\r\nNetwork Time Port: " + std::to_string(port) +
           "\r\n\r\nError Description: " + text;
}

TInitController::TInitController(TInitWindow& window, TInitTarget* target, InitSettings settings,
                                 ZoneInfo zone, QObject* parent)
    : QObject(parent), window_(window), target_(target), settings_(settings), zone_(std::move(zone)) {
    // The default reads Qt's local date and time as fields, with no zone conversion.
    now_ = [] {
        const QDateTime n = QDateTime::currentDateTime();
        const QDate d = n.date();
        const QTime t = n.time();
        return ClockFromFields({d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()});
    };
    if (settings_.Recovery)
        settings_.DateTime = true; // the clock is what recovery is about
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &TInitController::Tick);
}

TInitController::~TInitController() = default;

void TInitController::Activate() {
    // OkEnabled stays false until this first tick has loaded the computer's clock.
    firstTick_ = true;
    timer_.start();
}

void TInitController::Tick() {
    if (firstTick_) {
        local_ = now_();
        firstTick_ = false;
    } else {
        // Later ticks count on from local_, so Adjust shifts and a network time persist until
        // firstTick_ is set again.
        ++local_;
    }
    okEnabled_ = true;
    window_.ClockChanged();
}

void TInitController::Adjust(Field field, int position) {
    // Positions are absolute, and only their change moves the clock: Hours going from 2 to 5 adds
    // 3 hours. They are clamped to ±1000, or ±9999 for years.
    const int limit = field == Years ? 9999 : 1000;
    if (position > limit)
        position = limit;
    if (position < -limit)
        position = -limit;
    const int change = position - positions_[field];
    positions_[field] = position;
    switch (field) {
    case Seconds: local_ += change; break;
    case Minutes: local_ += int64_t(change) * 60; break;
    case Hours: local_ += int64_t(change) * 3600; break;
    case Days: local_ += int64_t(change) * kSecondsPerDay; break;
    // Clamping the day means moving back does not undo a move forward: Jan 31 +1 gives Feb 29, and
    // then -1 gives Jan 29.
    case Months: local_ = AddMonths(local_, change); break;
    case Years: local_ = AddMonths(local_, change * 12); break;
    }
    resetEnabled_ = true;
    window_.ClockChanged();
}

std::string TInitController::Hint(Field field) const {
    // Indexed by Field, so the order must follow the enum.
    static const char* names[] = {"Seconds", "Minutes", "Hours", "Days", "Month", "Year"};
    return std::string(names[field]) + " adjusted by " + std::to_string(positions_[field]);
}

void TInitController::ResetAdjustments() {
    positions_.fill(0);
    // The next tick reloads the computer's clock, which discards every shift.
    firstTick_ = true;
    resetEnabled_ = false;
}

void TInitController::Reset() {
    ResetAdjustments();
    statusLine_ = "UTC Time based on Local Time";
}

void TInitController::StartNetTime(const QString& server, int timeoutMs) {
    netTimeDone_ = false;
    // The clock stands still while the host answers. Port 37 is used unless SplitTimeServer finds
    // another. Replacing client_ destroys the previous client.
    timer_.stop();
    QString host;
    quint16 port = 37;
    SplitTimeServer(server, &host, &port);
    statusLine_ = "Contacting Host: " + host.toStdString();
    statusText_ = statusLine_;
    client_ = std::make_unique<TNetTimeClient>();
    client_->SetTimeoutMs(timeoutMs);
    connect(client_.get(), &TNetTimeClient::Finished, this, [this, host, port] {
        if (client_->Error() == NetTimeError::None)
            NetTimeArrived(host.toStdString(), client_->Seconds1900());
        else
            NetTimeFailed(host.toStdString(), port, client_->ErrorText().toStdString());
    });
    client_->Start(host, port);
}

void TInitController::NetTimeArrived(const std::string& host, uint32_t seconds1900) {
    const int64_t network = ClockFromTimeProtocol(seconds1900);
    // ResetAdjustments sets firstTick_, so this Tick loads the computer's clock. Its UTC is taken
    // for the offset before local_ is replaced by the network time.
    ResetAdjustments();
    timer_.stop();
    Tick(); // the computer's clock, for the offset
    const int64_t computerUtc = Utc();
    local_ = LocalFromUtc(network, zone_);
    statusLine_ = "UTC from: " + host; // shown with the new clock, before the offset box waits
    window_.ClockChanged();
    timer_.start();
    const std::string message = UtcOffsetMessage(computerUtc, network);
    if (settings_.Explorer)
        window_.ShowInformation(message);
    // statusText_ accumulates across exchanges.
    statusText_ += " " + message;
    netTimeDone_ = true;
}

void TInitController::NetTimeFailed(const std::string& host, int port, const std::string& errorText) {
    statusLine_ = errorText;
    const std::string message = NetTimeErrorMessage(host, port, errorText);
    if (settings_.Explorer)
        window_.ShowInformation(message);
    // Adjustments are dropped, so the next tick restarts from the computer's clock.
    ResetAdjustments();
    timer_.start(); // the clock goes on from the computer's time
    statusText_ += " " + message;
    netTimeDone_ = true;
}

std::string TInitController::HaltedError(const std::string& error) {
    if (!settings_.Halted)
        return error;
    // A failing Log is swallowed so that the original error still reaches the window.
    if (target_) {
        try {
            target_->Log(kLoggerLeftHalted);
        } catch (...) {
        }
    }
    return error + "\r\n" + kLoggerLeftHalted;
}

void TInitController::Ok(bool byUser) {
    // Read once, so every SetTime sends the clock as it was when OK was pressed.
    const ClockFields u = UtcFields();
    if (settings_.Recovery) {
        try {
            if (target_) {
                target_->SetTime(settings_.TimeAdjust, u.Year, u.Month, u.Day, u.Hour, u.Minute, u.Second);
                target_->MemoryRecover();
            }
            window_.WriteTerminal("Proceed with the Download immediately.");
        } catch (const std::exception& e) {
            window_.ShowError(e.what());
        }
        // In recovery the window closes after the attempt whether or not it failed.
        window_.CloseWindow();
        return;
    }
    // Without a user, the sequence initialises and starts but shows no status. Confirm may clear
    // any of the three.
    bool initialize = true, start = true, viewStatus = false;
    if (byUser) {
        viewStatus = true;
        if (!window_.Confirm(initialize, start, viewStatus))
            return;
    }
    if (!target_) {
        window_.CloseWindow();
        return;
    }
    timer_.stop();
    window_.MinimizeAndHideButtons();
    try {
        if (initialize) {
            // Halted is set only when the target itself halted the logger, so that HaltedError
            // then says the logger was left halted.
            if ((settings_.DateTime || settings_.Location || settings_.Profile) &&
                target_->HaltForConfiguration())
                settings_.Halted = true;
            if (settings_.DateTime)
                target_->SetTime(settings_.TimeAdjust, u.Year, u.Month, u.Day, u.Hour, u.Minute, u.Second);
            if (settings_.Location)
                target_->Locate(settings_.BandOffset, settings_.MotorAngle, settings_.Longitude,
                                settings_.Latitude);
            if (settings_.Profile)
                target_->SendProfile();
        }
    } catch (const std::exception& e) {
        // A configuration failure ends the sequence: collection is not started and the window
        // closes.
        window_.ShowError(HaltedError(e.what()));
        window_.CloseWindow();
        return;
    }
    if (start) {
        try {
            target_->Go(true);
            target_->Pause(18);
        } catch (const std::exception& e) {
            window_.ShowError(HaltedError(e.what())); // the sequence goes on
        }
    }
    try {
        if (initialize || start)
            target_->ConfigurationSent();
        if (viewStatus)
            target_->ViewStatus();
        // Raw real-time data is switched on only for a user's OK, with the profile flag set and
        // collection started.
        if (byUser && settings_.RawRealTimeData && start) {
            target_->Pause(18);
            target_->RawRealTimeOn();
        }
    } catch (const std::exception& e) {
        window_.ShowError(e.what());
    }
    window_.CloseWindow();
}

} // namespace lumlog
