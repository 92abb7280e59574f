// The logger initialisation without its window: the clock the window shows and how it becomes
// UTC (time-zone bias, daylight state, manual adjustments, network time), and the OK sequence
// that sends clock, location and profile and starts collection. The window implements
// TInitWindow; the session's operations are reached through TInitTarget. The Attendant drives
// the same controller without a user (no questions, no information boxes).
#pragma once
#include "comm/TimeProtocol.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lumlog {

// Clock values are whole seconds since 1900-01-01 00:00 (the day-number epoch).
struct ClockFields {
    int Year = 1900, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
    bool operator==(const ClockFields&) const = default;
};
int64_t ClockFromFields(const ClockFields& f);
ClockFields FieldsOfClock(int64_t t);
// Whole calendar months forward or back; a day past the end of the new month becomes its last.
int64_t AddMonths(int64_t t, int months);
// The Time Protocol's seconds since 1900 as a clock value. Counts below 1970 are taken as the
// next 136-year era (the 32-bit count wraps in February 2036).
int64_t ClockFromTimeProtocol(uint32_t seconds1900);

// The computer's time zone as the initialisation uses it: UTC = local + Bias (+ DaylightBias
// while daylight time is in effect), all in minutes.
struct ZoneInfo {
    int Bias = 0;
    int DaylightBias = 0;
    bool DaylightActive = false;
    std::string StandardName;
};
ZoneInfo SystemZoneInfo();
// "(GMT +01:00) name" with ", Daylight Savings Active" while daylight time is in effect.
std::string ZoneText(const ZoneInfo& z);
int64_t UtcFromLocal(int64_t local, const ZoneInfo& z);
int64_t LocalFromUtc(int64_t utc, const ZoneInfo& z);
// "UTC offset by d days and s seconds."
std::string UtcOffsetMessage(int64_t computerUtc, int64_t networkUtc);
// "Network Time Host: h\r\nNetwork Time Port: p\r\n\r\nError Description: text"
std::string NetTimeErrorMessage(const std::string& host, int port, const std::string& text);

// The session operations the OK sequence uses. Failures are thrown (the session's LUMLOGError).
class TInitTarget {
  public:
    virtual ~TInitTarget() = default;
    virtual void SetTime(int adjust, int year, int month, int day, int hour, int minute, int second) = 0;
    virtual void Locate(float bandOffset, float motorAngle, float longitude, float latitude) = 0;
    // Copies the profile's acquisition record into the session's mirror and sends it.
    virtual void SendProfile() = 0;
    virtual void Go(bool start) = 0;
    virtual void MemoryRecover() = 0;
    // After the configuration was sent and collection started: what the logger reports now. A
    // target whose status is shown (a status window, the real-time layout that follows) reads it
    // again here.
    virtual void ConfigurationSent() {}
    virtual void ViewStatus() = 0;
    virtual void RawRealTimeOn() = 0;
    virtual void Pause(int ticks) = 0;
    // Called once before the first configuration line of the initialise step (the logger takes
    // a configuration only while halted). A target that halts the logger here returns true, so
    // that a failure afterwards says that the logger is left halted; callers that halted it
    // themselves before the sequence keep the default.
    virtual bool HaltForConfiguration() { return false; }
    // A line for the logger's log.
    virtual void Log(const std::string& text) { (void)text; }
};

// Said (in the error and the logger's log) when the sequence fails after the logger was halted
// and before collection was started again.
inline constexpr const char* kLoggerLeftHalted =
    "The LUMLOG is halted: data collection is stopped until the LUMLOG is initialised or started again.";

// What the controller asks of its window.
class TInitWindow {
  public:
    virtual ~TInitWindow() = default;
    virtual void ShowError(const std::string& text) = 0;
    virtual void ShowInformation(const std::string& text) = 0;
    // The confirmation with its three boxes, all checked at first; false when cancelled.
    virtual bool Confirm(bool& initialize, bool& start, bool& viewStatus) = 0;
    virtual void WriteTerminal(const std::string& text) = 0;
    virtual void MinimizeAndHideButtons() {}
    virtual void CloseWindow() = 0;
    virtual void ClockChanged() {}
};

struct InitSettings {
    bool Recovery = false;                                 // power-loss recovery: only the clock, then "M 3"
    bool DateTime = true, Location = true, Profile = true; // the three group check boxes
    int TimeAdjust = 0;                                    // the logger's time adjustment setting
    float Latitude = 0, Longitude = 0;                     // the site
    float BandOffset = 0, MotorAngle = -999;               // the profile's band geometry
    bool RawRealTimeData = false;                          // the profile's flag
    bool Explorer = true;                                  // a user drives the window (false: the Attendant)
    bool Halted = false;                                   // the caller halted the logger before the sequence
};

class TInitController : public QObject {
    Q_OBJECT
  public:
    enum Field { Seconds = 0, Minutes, Hours, Days, Months, Years };

    TInitController(TInitWindow& window, TInitTarget* target, InitSettings settings, ZoneInfo zone,
                    QObject* parent = nullptr);
    ~TInitController() override;

    // The computer's local clock (tests put their own here).
    void SetNow(std::function<int64_t()> nowLocal) { now_ = std::move(nowLocal); }
    void SetTickMs(int ms) { timer_.setInterval(ms); }
    const InitSettings& Settings() const { return settings_; }
    InitSettings& Settings() { return settings_; }

    // --- the clock ---
    void Activate(); // starts the one-second clock; OK becomes possible at the first tick
    void Tick();     // one second
    bool OkEnabled() const { return okEnabled_; }
    int64_t Local() const { return local_; }
    int64_t Utc() const { return UtcFromLocal(local_, zone_); }
    ClockFields UtcFields() const { return FieldsOfClock(Utc()); }
    // An up-down button moved to a new position: shifts the local clock by the change.
    void Adjust(Field field, int position);
    int Position(Field field) const { return positions_[field]; }
    std::string Hint(Field field) const; // "Seconds adjusted by n" ...
    void Reset();                        // the Reset button
    bool ResetEnabled() const { return resetEnabled_; }
    const std::string& StatusLine() const { return statusLine_; }
    const std::string& StatusText() const { return statusText_; }

    // --- network time ---
    void StartNetTime(const QString& server, int timeoutMs = 20000);
    bool NetTimeDone() const { return netTimeDone_; }
    // The two ends of a network time exchange (public so that tests can feed them).
    void NetTimeArrived(const std::string& host, uint32_t seconds1900);
    void NetTimeFailed(const std::string& host, int port, const std::string& errorText);

    // --- OK ---
    // byUser: the user pressed OK (asks for confirmation); false: the Attendant (initialise,
    // start, no status).
    void Ok(bool byUser);

  private:
    void ResetAdjustments();
    // The error, with the plain statement that the logger is halted when the caller halted it.
    std::string HaltedError(const std::string& error);

    TInitWindow& window_;
    TInitTarget* target_;
    InitSettings settings_;
    ZoneInfo zone_;
    std::function<int64_t()> now_;
    QTimer timer_;
    bool firstTick_ = true;
    bool okEnabled_ = false;
    int64_t local_ = 0;
    std::array<int, 6> positions_{};
    bool resetEnabled_ = false;
    std::string statusLine_ = "UTC Time based on Local Time";
    std::string statusText_;
    bool netTimeDone_ = false;
    std::unique_ptr<TNetTimeClient> client_;
};

} // namespace lumlog
