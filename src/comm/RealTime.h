// Raw real-time data: while "S -1" is on, the logger prints every new scan as text. The lines
// are assembled into packets (a line holding a "." - the time value - and the lines after it
// without one), each packet is stored as one fixed-size record of a circular buffer, and the
// channel table tells which data point of a record belongs to which channel.
//
// Plain C++: the session feeds received text in, a chart or data sheet reads the records out.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumlog {

// A block of RecordCount records of RecordSize bytes; Head is written next, Tail is the oldest.
// A full buffer holds RecordCount - 1 readable records. Positions are byte offsets into Base().
class TCircularBuffer {
  public:
    void SetRecordSize(size_t n) { recordSize_ = n; }
    void SetRecordCount(size_t n) { recordCount_ = n; }
    size_t RecordSize() const { return recordSize_; }
    size_t RecordCount() const { return recordCount_; }
    // Zero-filled block; Head = Tail = Base. False when the memory cannot be had.
    bool Allocate();
    void Free();
    uint8_t* Base() { return block_.data(); }
    const uint8_t* Base() const { return block_.data(); }
    uint8_t* Head() { return Base() + head_; }
    size_t HeadOffset() const { return head_; }
    size_t NextOf(size_t p) const;
    // Head moves on; when it reaches Tail the oldest record is dropped.
    void Advance();
    bool First(size_t& p) const;
    bool Next(size_t& p) const;
    void EndIteration() const {}

  private:
    std::vector<uint8_t> block_;
    size_t recordSize_ = 0, recordCount_ = 0;
    size_t head_ = 0, tail_ = 0;
};

inline constexpr int kRealTimeRecords = 2880;
inline constexpr int16_t kMissingPoint = -32768;
inline constexpr int kChannelEntries = 39;
inline constexpr int kCzaIndex = -2;

// One entry of the channel table. Indexes: -1 unused, -2 the CZA field, else a data point.
struct RealTimeChannel {
    std::string Name;
    bool Checked = false;
    std::array<int16_t, 3> Index{-1, -1, -1};
    // Names of the entry's series (" Total", " Diffuse", " Direct" for a shadowband channel).
    std::vector<std::string> SeriesNames() const;
};

// The part of the logger status the packet layout follows.
struct RealTimeLayoutSource {
    std::array<uint8_t, 6> CounterModes{};
    std::array<uint8_t, 4> AllTimeMask{}; // byte 0: channels 24-31 ... byte 3: channels 0-7
    std::array<uint8_t, 4> DaytimeMask{};
    int ShadowbandChannels = 0;
    // The logger's clock when the status was read, as a time value; 0 when not known.
    double Clock = 0;
};

struct RealTimeLayout {
    std::vector<RealTimeChannel> Channels; // entry 1 (CZA) first; at most 39
    int Points = 0;                        // N, data points per packet
    size_t RecordSize() const { return 2 * size_t(Points) + 16; }
};
RealTimeLayout BuildRealTimeLayout(const RealTimeLayoutSource& s);

// A decoded record.
struct RealTimeRecord {
    double Time = 0; // time value of the scan
    double Cza = 0;  // cosine of the solar zenith angle
    std::vector<int16_t> Points;
};

// "hh:nn:ss" of a time value (the chart's point label).
std::string RealTimeLabel(double timeValue);
// "mm-dd-yyyy hh:nn:ss" of a time value (the data sheet).
std::string RealTimeDateText(double timeValue);
// The CZA as the chart shows it: the cosine, or in zenith-angle mode the angle in degrees.
double CzaDisplayValue(double cza, bool zenithAngle);

// A chart series holding at most 2880 points; the oldest is dropped first. A point keeps the
// scan's time value; its label ("hh:nn:ss") is made from it when shown.
class TPointSeries {
  public:
    struct Point {
        double Time;
        double Value;
        std::string Label() const { return RealTimeLabel(Time); }
    };
    void Add(double time, double value);
    size_t Size() const { return points_.size(); }
    const Point& At(size_t i) const { return points_[(start_ + i) % points_.size()]; }
    void Clear() {
        points_.clear();
        start_ = 0;
    }

  private:
    std::vector<Point> points_;
    size_t start_ = 0;
};

// A packet's time is taken only near the logger's clock: within kPlausibleDays of the last time
// taken (at first the clock of the status the layout came from). Line noise that reads as a time
// far away is left out, so no value from the line stretches the chart. A logger whose clock
// really is elsewhere (kFollowClockPackets packets in a row that agree with each other) is
// followed. Times outside the calendar (before day 1 or after the year 9999) are never taken.
inline constexpr double kPlausibleDays = 2.0;
inline constexpr int kFollowClockPackets = 3;
inline constexpr double kLastCalendarDay = 2958465; // 9999-12-31
// Faulty packets logged one by one in a run of real-time data; later ones are only counted.
inline constexpr int64_t kMaxLoggedFaults = 20;

class TRealTimeData {
  public:
    using LogFn = std::function<void(const std::string&)>;
    explicit TRealTimeData(LogFn log = {}) : log_(std::move(log)) {}

    // Builds the layout and allocates the buffer; false when the memory cannot be had.
    bool Start(const RealTimeLayoutSource& status, size_t records = kRealTimeRecords);
    // Ends the run; the log gets one line of what the run stored and left out.
    void Stop();
    bool Active() const { return active_; }
    const RealTimeLayout& Layout() const { return layout_; }
    const TCircularBuffer& Buffer() const { return buffer_; }

    // Received text (any chunking). Complete lines go through the packet rules.
    void Feed(std::string_view chunk);
    // One received line (CR and LF already gone): the CR LF trigger's work.
    void Line(std::string_view line);
    // Stores one packet; false when it does not parse (logged) or its time is not near the
    // logger's clock (the first one of a run logged).
    bool StorePacket(const std::string& packet);

    RealTimeRecord RecordAt(size_t offset) const;
    // Slot i of the buffer in storage order (a data sheet shows them so): the time value (0 in a
    // slot never written), the CZA and data point j. Slots are 0 .. RecordCount() - 1.
    double SlotTime(size_t slot) const;
    double SlotCza(size_t slot) const;
    int16_t SlotPoint(size_t slot, int j) const;
    // The slot of the newest record (valid once a record was stored).
    size_t NewestSlot() const;
    // Records from the oldest to the newest.
    std::vector<RealTimeRecord> Records() const;
    int64_t Stored() const { return stored_; }
    int64_t Faulty() const { return faulty_; }
    int64_t LeftOutForTime() const { return leftOut_; }

    // Chart series: the CZA series and one per used value index of checked entries.
    bool ZenithAngleMode = false;
    void CheckChannel(int entry, bool checked); // entry 0-based into Layout().Channels
    const TPointSeries* Series(int entry, int which) const;

  private:
    void AddToSeries(const RealTimeRecord& r);
    void FillSeries(int entry);
    bool TimeNearClock(double time, const std::string& packet);
    void Log(const std::string& line) const {
        if (log_)
            log_(line);
    }

    LogFn log_;
    RealTimeLayout layout_;
    TCircularBuffer buffer_;
    bool active_ = false;
    std::string raw_;
    std::string packet_;
    int64_t stored_ = 0, faulty_ = 0, leftOut_ = 0;
    bool haveClock_ = false;
    double clock_ = 0; // the time of the last packet taken (or the status clock)
    int otherRun_ = 0; // packets in a row that agree with each other but not with clock_
    double otherLast_ = 0;
    std::vector<std::array<TPointSeries, 3>> series_;
    std::vector<std::array<bool, 3>> hasSeries_;
};

} // namespace lumlog
