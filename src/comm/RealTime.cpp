/*
 * Collects the logger's raw real-time stream. Feed cuts the received text into CR LF lines, Line
 * joins continuation lines into packets, and StorePacket parses each packet into a time, a CZA
 * value and 16-bit points, then writes it as a binary record into a fixed-size circular buffer.
 * BuildRealTimeLayout derives the channel table and the number of points per record from the
 * status passed to Start. Each checked channel keeps up to three TPointSeries: they grow as
 * packets arrive and are refilled from the buffer when the channel is checked. Start must run
 * before packets are stored; Stop logs the counts and frees everything.
 */
#include "comm/RealTime.h"

#include "base/DateTime.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace lumlog {

// --- TCircularBuffer ---

bool TCircularBuffer::Allocate() {
    // At least two records are required: one slot always stays free between head and tail, so N
    // records of space hold N-1 records.
    if (recordSize_ == 0 || recordCount_ < 2)
        return false;
    // When the allocation fails, the buffer is left empty and false is returned instead of the
    // exception propagating.
    try {
        block_.assign(recordSize_ * recordCount_, 0);
    } catch (const std::bad_alloc&) {
        block_.clear();
        return false;
    }
    head_ = tail_ = 0;
    return true;
}

void TCircularBuffer::Free() {
    block_.clear();
    block_.shrink_to_fit();
    head_ = tail_ = 0;
}

// Positions are byte offsets of record starts; the step past the last record wraps to 0.
size_t TCircularBuffer::NextOf(size_t p) const {
    p += recordSize_;
    return p >= block_.size() ? 0 : p;
}

// Called after a record was written at the head. When the head catches up with the tail, the
// oldest record is dropped by moving the tail as well.
void TCircularBuffer::Advance() {
    head_ = NextOf(head_);
    if (head_ == tail_)
        tail_ = NextOf(tail_);
}

// Iteration runs from the oldest record at the tail up to the head, excluding the head; equal
// positions mean an empty buffer.
bool TCircularBuffer::First(size_t& p) const {
    p = tail_;
    return tail_ != head_;
}

bool TCircularBuffer::Next(size_t& p) const {
    p = NextOf(p);
    return p != head_;
}

// --- channel table ---

std::vector<std::string> RealTimeChannel::SeriesNames() const {
    // Only shadowband entries have a second index; they show three series.
    if (Index[1] >= 0)
        return {Name + " Total", Name + " Diffuse", Name + " Direct"};
    return {Name};
}

namespace {
// Channels 0..7 are in the last byte, low bit first; e.g. channel 10 is bit 2 of mask[2].
bool MaskHas(const std::array<uint8_t, 4>& mask, int channel) {
    return (mask[3 - channel / 8] >> (channel % 8)) & 1;
}
std::string ChannelName(int i, const char* kind) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "Ch %.2d %s", i, kind);
    return buf;
}
} // namespace

// Point indexes are handed out in this order: counters, all-time channels, then shadowband
// channels, then daytime channels. With 2 counters, 1 all-time channel and n = 2, the counters get
// 0 and 1 and the all-time channel gets 2. Shadowband 1 gets total 3, diffuse 5 and direct 7, and
// shadowband 2 gets 4, 6 and 8. Daytime channels then start at 9.
RealTimeLayout BuildRealTimeLayout(const RealTimeLayoutSource& s) {
    RealTimeLayout l;
    auto add = [&l](std::string name, int16_t a, int16_t b = -1, int16_t c = -1) {
        if (l.Channels.size() >= kChannelEntries)
            return; // the table is full; the points still count
        RealTimeChannel ch;
        ch.Name = std::move(name);
        ch.Index = {a, b, c};
        l.Channels.push_back(std::move(ch));
    };
    add("CZA", kCzaIndex);
    int k = 0;
    for (int i = 0; i < 6; ++i)
        if (s.CounterModes[i] != 0)
            add("Counter " + std::to_string(i), static_cast<int16_t>(k++));
    for (int i = 0; i < 32; ++i)
        if (MaskHas(s.AllTimeMask, i))
            add(ChannelName(i, "All"), static_cast<int16_t>(k++));
    // A negative shadowband count is treated as zero.
    const int n = s.ShadowbandChannels > 0 ? s.ShadowbandChannels : 0;
    for (int j = 1; j <= n; ++j, ++k)
        add(ChannelName(j, "SHD"), static_cast<int16_t>(k), static_cast<int16_t>(n + k),
            static_cast<int16_t>(2 * n + k));
    k += 2 * n;
    for (int i = 0; i < 32; ++i)
        if (MaskHas(s.DaytimeMask, i))
            add(ChannelName(i, "Day"), static_cast<int16_t>(k++));
    l.Points = k;
    return l;
}

// --- texts ---

namespace {
// t is a day number with the time of day as its fraction. Seconds are rounded, and a fraction that
// rounds up to 86400 carries into the next day, so 0.999999 gives 00:00:00 of the following day,
// not 24:00:00. A day outside [1, 2e6) gives a default CalendarDate.
void SplitTime(double t, CalendarDate& d, int& h, int& m, int& s) {
    double day = std::floor(t);
    long secs = std::lround((t - day) * 86400.0);
    if (secs >= 86400) {
        secs -= 86400;
        day += 1;
    }
    d = day >= 1 && day < 2e6 ? DateOfDayNumber(static_cast<int32_t>(day)) : CalendarDate{};
    h = static_cast<int>(secs / 3600);
    m = static_cast<int>(secs / 60 % 60);
    s = static_cast<int>(secs % 60);
}
} // namespace

std::string RealTimeLabel(double t) {
    CalendarDate d;
    int h, m, s;
    SplitTime(t, d, h, m, s);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.2d:%.2d:%.2d", h, m, s);
    return buf;
}

std::string RealTimeDateText(double t) {
    CalendarDate d;
    int h, m, s;
    SplitTime(t, d, h, m, s);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.2d-%.2d-%.4d %.2d:%.2d:%.2d", d.month, d.day, d.year, h, m, s);
    return buf;
}

// In zenith-angle mode the value is taken as a cosine, clamped to [-1, 1] so that acos stays
// defined, and converted to degrees; e.g. 0.5 gives 60.
double CzaDisplayValue(double cza, bool zenithAngle) {
    if (!zenithAngle)
        return cza;
    if (cza > 1)
        cza = 1;
    if (cza < -1)
        cza = -1;
    return std::acos(cza) * 57.29577951308232;
}

// The series grows to kRealTimeRecords points and then acts as a ring: start_ marks the oldest
// point, which each new point overwrites.
void TPointSeries::Add(double time, double value) {
    if (points_.size() < static_cast<size_t>(kRealTimeRecords)) {
        points_.push_back({time, value});
        return;
    }
    points_[start_] = {time, value}; // overwrite the oldest
    start_ = (start_ + 1) % points_.size();
}

// --- TRealTimeData ---

bool TRealTimeData::Start(const RealTimeLayoutSource& status, size_t records) {
    // Stopping first means a restart logs the previous run's counts and frees its buffer.
    Stop();
    layout_ = BuildRealTimeLayout(status);
    buffer_.SetRecordSize(layout_.RecordSize());
    buffer_.SetRecordCount(records);
    if (!buffer_.Allocate())
        return false;
    series_.assign(layout_.Channels.size(), {});
    hasSeries_.assign(layout_.Channels.size(), {false, false, false});
    raw_.clear();
    packet_.clear();
    stored_ = faulty_ = leftOut_ = 0;
    // A status clock outside 1..kLastCalendarDay counts as no clock; the first packet with a time
    // in range then sets it.
    haveClock_ = status.Clock >= 1 && status.Clock <= kLastCalendarDay;
    clock_ = haveClock_ ? status.Clock : 0;
    otherRun_ = 0;
    active_ = true;
    Log("Raw real-time data start");
    return true;
}

void TRealTimeData::Stop() {
    if (active_) {
        std::string end = "Raw real-time data end: " + std::to_string(stored_) + " packets stored";
        if (faulty_)
            end += ", " + std::to_string(faulty_) + " faulty";
        if (leftOut_)
            end += ", " + std::to_string(leftOut_) + " left out for a time far from the logger's clock";
        Log(end);
    }
    active_ = false;
    buffer_.Free();
    layout_ = {};
    series_.clear();
    hasSeries_.clear();
    raw_.clear();
    packet_.clear();
}

void TRealTimeData::Feed(std::string_view chunk) {
    raw_.append(chunk);
    // The lines are taken from the front and the rest kept once: a read of megabytes of lines
    // costs as much as its lines.
    size_t from = 0, pos;
    while ((pos = raw_.find("\r\n", from)) != std::string::npos) {
        Line(std::string_view(raw_).substr(from, pos - from));
        from = pos + 2;
    }
    // A partial line stays in raw_ until a later chunk completes it.
    raw_.erase(0, from);
    if (raw_.size() > 64 * 1024)
        raw_.erase(0, raw_.size() - 64 * 1024); // a line without end: keep the memory bounded
}

// A line containing a dot starts a new packet and ends the one gathered so far; lines without a
// dot are appended to it. The finished packet is stored only when it contains a dot and no '>'.
void TRealTimeData::Line(std::string_view text) {
    std::string line(text);
    line += "  "; // the line's CR LF, as blanks
    for (char& c : line)
        if (c == '\r' || c == '\n')
            c = ' ';
    if (line.find('.') == std::string::npos) {
        packet_ += line; // a continuation line
        // A packet that grows past 64 KiB of continuation lines is dropped.
        if (packet_.size() > 64 * 1024)
            packet_.clear();
        return;
    }
    if (packet_.find('.') != std::string::npos && packet_.find('>') == std::string::npos) {
        size_t b = packet_.find_first_not_of(' ');
        size_t e = packet_.find_last_not_of(' ');
        std::string trimmed = b == std::string::npos ? std::string() : packet_.substr(b, e - b + 1);
        StorePacket(trimmed);
    }
    packet_ = line;
}

namespace {
// The whole token must be a finite number: trailing characters, overflow or an infinity/NaN all
// fail.
bool ParseReal(const std::string& t, double& v) {
    if (t.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtod(t.c_str(), &end);
    return end && *end == '\0' && errno == 0 && std::isfinite(v);
}
// A packet as a log line quotes it: at most a few hundred characters of a line's worth of junk.
std::string Quoted(const std::string& packet) {
    constexpr size_t kMax = 300;
    return packet.size() <= kMax ? packet : packet.substr(0, kMax) + "...";
}
// The whole token must be a base-10 integer in int16_t range; e.g. "40000" fails.
bool ParsePoint(const std::string& t, int16_t& v) {
    if (t.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    long x = std::strtol(t.c_str(), &end, 10);
    if (!end || *end != '\0' || errno != 0 || x < INT16_MIN || x > INT16_MAX)
        return false;
    v = static_cast<int16_t>(x);
    return true;
}
} // namespace

// Tokens are split on blanks and read as time, CZA, then points in layout order. One bad token
// rejects the whole packet. Points missing at the end stay kMissingPoint.
bool TRealTimeData::StorePacket(const std::string& packet) {
    if (!active_)
        return false;
    std::vector<std::string> tokens;
    for (size_t i = 0; i < packet.size();) {
        size_t b = packet.find_first_not_of(' ', i);
        if (b == std::string::npos)
            break;
        size_t e = packet.find(' ', b);
        if (e == std::string::npos)
            e = packet.size();
        tokens.push_back(packet.substr(b, e - b));
        i = e;
    }
    RealTimeRecord r;
    r.Points.assign(static_cast<size_t>(layout_.Points), kMissingPoint);
    bool ok = tokens.size() >= 2 && ParseReal(tokens[0], r.Time) && ParseReal(tokens[1], r.Cza);
    for (size_t j = 2; ok && j < tokens.size(); ++j) {
        int16_t v;
        if (!ParsePoint(tokens[j], v))
            ok = false;
        else if (j - 2 < r.Points.size())
            r.Points[j - 2] = v; // points past the layout's N have no place and are dropped
    }
    if (!ok) {
        // Only the first kMaxLoggedFaults faulty packets are quoted in the log. The note at
        // exactly that count says that later ones are only counted.
        if (++faulty_ <= kMaxLoggedFaults)
            Log("RTDataStore has not been given enough time to parse [" + Quoted(packet) + "]");
        if (faulty_ == kMaxLoggedFaults)
            Log("Raw real-time data: further faulty packets are counted, not logged");
        return false;
    }
    if (!TimeNearClock(r.Time, packet))
        return false;
    // The record is written into the free slot at the head: 8 bytes of time, 8 bytes of CZA, then
    // 2 bytes per point. Advance runs only afterwards, so the record becomes visible once it is
    // complete.
    uint8_t* p = buffer_.Head();
    std::memcpy(p, &r.Time, 8);
    std::memcpy(p + 8, &r.Cza, 8);
    for (size_t j = 0; j < r.Points.size(); ++j)
        std::memcpy(p + 16 + 2 * j, &r.Points[j], 2);
    AddToSeries(r);
    buffer_.Advance();
    ++stored_;
    return true;
}

// A time within kPlausibleDays of the clock is accepted and moves the clock. Far times that agree
// with each other build a run; the kFollowClockPackets-th time in a row moves the clock to itself
// and is accepted. An accepted near time resets the run. Times outside 1..kLastCalendarDay, and
// far times before the run completes, are left out; only the first of these is logged.
bool TRealTimeData::TimeNearClock(double time, const std::string& packet) {
    if (time >= 1 && time < kLastCalendarDay + 1) {
        if (!haveClock_ || std::fabs(time - clock_) <= kPlausibleDays) {
            haveClock_ = true;
            clock_ = time;
            otherRun_ = 0;
            return true;
        }
        // Far from the clock: a run of packets that agree with each other is the logger's clock.
        otherRun_ = otherRun_ > 0 && std::fabs(time - otherLast_) <= kPlausibleDays ? otherRun_ + 1 : 1;
        otherLast_ = time;
        if (otherRun_ >= kFollowClockPackets) {
            Log("Raw real-time data follow the logger's clock to " + RealTimeDateText(time));
            clock_ = time;
            otherRun_ = 0;
            return true;
        }
    }
    if (++leftOut_ == 1) {
        char t[64];
        std::snprintf(t, sizeof t, "%.10g", time);
        Log("Raw real-time packet left out: its time " + std::string(t) + " is not within " +
            std::to_string(static_cast<int>(kPlausibleDays)) + " days of the logger's clock [" +
            Quoted(packet) + "]; later ones are counted");
    }
    return false;
}

// offset is a byte offset, as First and Next give it.
RealTimeRecord TRealTimeData::RecordAt(size_t offset) const {
    RealTimeRecord r;
    const uint8_t* p = buffer_.Base() + offset;
    std::memcpy(&r.Time, p, 8);
    std::memcpy(&r.Cza, p + 8, 8);
    r.Points.resize(static_cast<size_t>(layout_.Points));
    for (size_t j = 0; j < r.Points.size(); ++j)
        std::memcpy(&r.Points[j], p + 16 + 2 * j, 2);
    return r;
}

// slot is a record index, multiplied by the record size to get the byte offset.
double TRealTimeData::SlotTime(size_t slot) const {
    double v;
    std::memcpy(&v, buffer_.Base() + slot * buffer_.RecordSize(), 8);
    return v;
}

double TRealTimeData::SlotCza(size_t slot) const {
    double v;
    std::memcpy(&v, buffer_.Base() + slot * buffer_.RecordSize() + 8, 8);
    return v;
}

int16_t TRealTimeData::SlotPoint(size_t slot, int j) const {
    int16_t v;
    std::memcpy(&v, buffer_.Base() + slot * buffer_.RecordSize() + 16 + 2 * static_cast<size_t>(j), 2);
    return v;
}

// The slot just before the head, wrapping: with 10 records and the head at slot 0, this gives 9.
size_t TRealTimeData::NewestSlot() const {
    const size_t count = buffer_.RecordCount();
    const size_t head = buffer_.RecordSize() ? buffer_.HeadOffset() / buffer_.RecordSize() : 0;
    return count ? (head + count - 1) % count : 0;
}

// Records come oldest first; the result is empty when no run is active.
std::vector<RealTimeRecord> TRealTimeData::Records() const {
    std::vector<RealTimeRecord> out;
    if (!active_)
        return out;
    size_t p;
    for (bool more = buffer_.First(p); more; more = buffer_.Next(p))
        out.push_back(RecordAt(p));
    buffer_.EndIteration();
    return out;
}

// Only the series enabled in hasSeries_ grow. The CZA index is shown through CzaDisplayValue in
// the current ZenithAngleMode; missing points are skipped.
void TRealTimeData::AddToSeries(const RealTimeRecord& r) {
    for (size_t e = 0; e < layout_.Channels.size(); ++e) {
        for (int w = 0; w < 3; ++w) {
            if (!hasSeries_[e][w])
                continue;
            const int idx = layout_.Channels[e].Index[w];
            if (idx == kCzaIndex)
                series_[e][w].Add(r.Time, CzaDisplayValue(r.Cza, ZenithAngleMode));
            else if (idx >= 0 && static_cast<size_t>(idx) < r.Points.size() && r.Points[idx] != kMissingPoint)
                series_[e][w].Add(r.Time, r.Points[idx]);
        }
    }
}

// Replays every buffered record, oldest first, into one entry's enabled series, so a newly checked
// channel shows the buffered history.
void TRealTimeData::FillSeries(int entry) {
    size_t p;
    for (bool more = buffer_.First(p); more; more = buffer_.Next(p)) {
        RealTimeRecord r = RecordAt(p);
        for (int w = 0; w < 3; ++w) {
            if (!hasSeries_[entry][w])
                continue;
            const int idx = layout_.Channels[entry].Index[w];
            if (idx == kCzaIndex)
                series_[entry][w].Add(r.Time, CzaDisplayValue(r.Cza, ZenithAngleMode));
            else if (idx >= 0 && static_cast<size_t>(idx) < r.Points.size() && r.Points[idx] != kMissingPoint)
                series_[entry][w].Add(r.Time, r.Points[idx]);
        }
    }
}

// Out-of-range entries are ignored. The three series are always cleared. Checking enables each
// series whose index is not -1 and refills it from the buffer; unchecking leaves the series empty
// and disabled.
void TRealTimeData::CheckChannel(int entry, bool checked) {
    if (entry < 0 || static_cast<size_t>(entry) >= layout_.Channels.size())
        return;
    layout_.Channels[entry].Checked = checked;
    for (int w = 0; w < 3; ++w) {
        series_[entry][w].Clear();
        hasSeries_[entry][w] = checked && layout_.Channels[entry].Index[w] != -1;
    }
    if (checked)
        FillSeries(entry);
}

// Returns null for an unknown entry, a series number outside 0..2, or a disabled series.
const TPointSeries* TRealTimeData::Series(int entry, int which) const {
    if (entry < 0 || static_cast<size_t>(entry) >= series_.size() || which < 0 || which > 2 ||
        !hasSeries_[entry][which])
        return nullptr;
    return &series_[entry][which];
}

} // namespace lumlog
