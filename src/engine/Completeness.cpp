/*
 * Measures how complete a profile folder's data files are, and whether the logger clock has
 * stepped. Files are listed and read into record series: the times and, when the clock is checked,
 * the summed shadowband signal. The series are merged onto a grid of slots one record interval
 * long, with duplicates removed, and counted per UTC day against the slots expected between the
 * first and last record; runs of empty slots become gaps. With the clock check on, each day's
 * offset is the midpoint of the signal's sunrise and sunset crossings less computed solar noon,
 * and FindSteps looks for lasting changes in those offsets. The result is printed as a table or
 * drawn as a month-by-day calendar in SVG.
 */
#include "engine/Completeness.h"

#include "base/DataHeader.h"
#include "base/DateTime.h"
#include "base/Text.h"
#include "engine/CalibrationTrend.h"
#include "engine/DayFiles.h"
#include "engine/SvgDoc.h"
#include "engine/Unpack.h"
#include "model/IniFile.h"
#include "solar/LocalNoon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sys/stat.h>

namespace lumlog {

namespace {

namespace fs = std::filesystem;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t kDay = 86400;
constexpr int64_t kMaxFileBytes = 256 * 1024 * 1024;
constexpr double kSearchHours = 4;      // the offsets looked for: up to this far from computed noon
constexpr int kMinDayReadings = 20;     // daytime readings a day needs for an offset
// Example: with a 95th-percentile daytime reading of 2000, the crossing level is 60.
constexpr double kCrossingLevel = 0.03; // of the day's high readings: the sunrise and sunset level

// Division rounding towards minus infinity, so times before day 0 fall in the right slot and day:
// FloorDiv(-1, 86400) is -1, where plain division gives 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Fixed(-3.14159, 1) gives "-3.1"; the rounding is printf's.
std::string Fixed(double v, int decimals) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// The storage interval of the profile.ini of dir; 0 when there is none or it cannot be read.
int64_t ProfileInterval(const std::string& dir) {
    const std::string path = (fs::path(dir) / "profile.ini").string();
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return 0;
    try {
        KINIFile ini(path);
        // The interval is the product of the two keys, so a profile without them gives 15 * 4 = 60
        // s. A value below 1 in either key gives 0, and CombineFileSeries then takes the interval
        // from the data files.
        const int64_t every = ini.ReadInteger("CONFIGURATION", "SampleEvery", 15);
        const int64_t average = ini.ReadInteger("CONFIGURATION", "AverageEvery", 4);
        return every >= 1 && average >= 1 ? every * average : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// The test ignores case, so "DAY.XMD" counts as a data file too.
bool IsDataFileName(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".xmd" || ext == ".mtm";
}

// Reads the whole file into image; on failure, why holds a short reason that becomes the file's
// note.
bool ReadImage(const fs::path& path, std::vector<uint8_t>& image, std::string& why) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // The size check comes first, so an oversized file is refused before the buffer is allocated.
    if (ec || size > static_cast<uintmax_t>(kMaxFileBytes)) {
        why = ec ? "cannot read its size" : "larger than 256 MB";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    image.resize(size);
    if (!in || !in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(size))) {
        why = "cannot be read";
        return false;
    }
    return true;
}

// The time (in slots from the window's start, interpolated) at which the readings cross level:
// rising in the morning (searched forwards), falling in the afternoon (searched backwards). The
// record next to the crossing must be there: a crossing that a gap hides is not guessed.
bool Crossing(const std::vector<double>& v, const std::vector<char>& present, double level, bool morning,
              double& at) {
    const int64_t n = static_cast<int64_t>(v.size());
    // Walks forwards for the morning and backwards for the afternoon, stopping at the first
    // reading at or above level. The reading j passed just before it is NaN or below level, so
    // v[i] - v[j] below is positive.
    for (int64_t k = 0; k < n; ++k) {
        const int64_t i = morning ? k : n - 1 - k;
        if (std::isnan(v[i]) || v[i] < level)
            continue;
        const int64_t j = morning ? i - 1 : i + 1; // the reading before the crossing
        // A missing record next to the crossing (a gap, or the window's edge) gives no crossing,
        // rather than one taken from a reading farther off.
        if (j < 0 || j >= n || !present[j])
            return false;
        // A present record with no reading, next to a reading above level, puts the crossing at i
        // itself with no interpolation.
        if (std::isnan(v[j])) { // a night record
            at = static_cast<double>(i);
            return true;
        }
        // Linear interpolation: with level 60, v[j] 20 and v[i] 100, f is 0.5. A morning crossing
        // then sits at j + 0.5, and an afternoon one (where j = i + 1) at j - 0.5.
        const double f = (level - v[j]) / (v[i] - v[j]); // from j towards i
        at = j + (morning ? f : -f);
        return true;
    }
    return false;
}

// The clock offset of one day in minutes from the readings of the 24 hours about its computed solar
// noon: the middle between the morning's rise and the afternoon's fall through a low level, less the
// computed noon. At a low sun the readings change fastest, so a haze or a thin cloud on one side
// moves the crossing by little.
// Slot -> reading, in slot order.
using Slots = std::vector<std::pair<int64_t, double>>;

bool DayOffset(const Slots& slots, int64_t interval, int64_t sunShift, double longitudeEast, int32_t day,
               double& minutes) {
    // A non-finite noon hour gives no offset for the day.
    const double noonHour = LocalNoonHour(day, 12 - longitudeEast / 15, longitudeEast);
    if (!std::isfinite(noonHour))
        return false;
    // noon is on the same seconds scale as the record times, which are divided by interval to give
    // slots.
    const double noon = int64_t{day} * kDay + noonHour * 3600; // seconds since day 0
    // Readings of slot k represent the sun at k * interval + sunShift.
    const int64_t first = static_cast<int64_t>(std::floor((noon - kDay / 2.0 - sunShift) / interval));
    // One slot per interval over a day, e.g. 1440 for 60 s; the minimum of one keeps a window when
    // the interval exceeds a day.
    const int64_t count = std::max<int64_t>(1, kDay / interval);
    std::vector<double> v(static_cast<size_t>(count), kNaN);
    std::vector<char> present(static_cast<size_t>(count), 0);
    std::vector<double> values;
    // slots is sorted by slot (AnalyseSeries sorts it and removes duplicates), so a binary search
    // finds the window's first record. present marks every record, v only those with a reading.
    auto from =
        std::lower_bound(slots.begin(), slots.end(), first,
                         [](const std::pair<int64_t, double>& a, int64_t slot) { return a.first < slot; });
    for (auto it = from; it != slots.end() && it->first < first + count; ++it) {
        present[static_cast<size_t>(it->first - first)] = 1;
        if (!std::isnan(it->second)) {
            v[static_cast<size_t>(it->first - first)] = it->second;
            values.push_back(it->second);
        }
    }
    // A window with fewer than 20 readings (a day at the edge of the data, or mostly night
    // records) gives no offset.
    if (static_cast<int>(values.size()) < kMinDayReadings)
        return false;
    std::sort(values.begin(), values.end());
    // The level is 3 % of the 95th-percentile reading, so a few spikes do not lift it; with 400
    // readings the index is 380. A level of zero or below gives no offset, and the fall must come
    // after the rise.
    const double level = kCrossingLevel * values[values.size() * 95 / 100];
    double rise = 0, fall = 0;
    if (!(level > 0) || !Crossing(v, present, level, true, rise) ||
        !Crossing(v, present, level, false, fall) || fall <= rise)
        return false;
    // noonIndex puts noon in the same interpolated slot units as rise and fall. Example: interval
    // 60, rise 400, fall 1100 and noonIndex 720.5 give a midpoint of 750 and an offset of (750 -
    // 720.5) * 60 / 60 = 29.5 min.
    const double noonIndex = (noon - sunShift) / interval - first;
    minutes = ((rise + fall) / 2 - noonIndex) * interval / 60.0;
    // Offsets beyond 240 minutes count as no offset, though minutes has already been written.
    return std::fabs(minutes) <= kSearchHours * 60;
}

// Median takes its argument by value and gives NaN for an empty vector.
double MedianOf(std::vector<double> v) { return Median(std::move(v)); }

// Walks the days that have an offset, in day order, and records a step where the offset moves by
// at least limit and the following days keep the move. The baseline is the median of up to three
// earlier days on the current clock; after each step, floor moves past it so later baselines use
// only the new clock.
void FindSteps(CompletenessResult& r, double limit) {
    std::vector<size_t> valid;
    for (size_t i = 0; i < r.days.size(); ++i)
        if (r.days[i].hasOffset)
            valid.push_back(i);
    auto offset = [&](size_t k) { return r.days[valid[k]].offsetMinutes; };
    size_t floor = 0;             // the first valid day on the present clock
    auto before = [&](size_t k) { // the median of up to three valid days before k on the present clock
        std::vector<double> v;
        // Counts down from k - 1 to floor. The loop only calls this with k > floor, so there is at
        // least one value and the baseline is not NaN.
        for (size_t j = k; j-- > floor && v.size() < 3;)
            v.push_back(offset(j));
        return MedianOf(v);
    };
    auto after = [&](size_t k) { // the median of up to three valid days from k on
        std::vector<double> v;
        for (size_t j = k; j < valid.size() && v.size() < 3; ++j)
            v.push_back(offset(j));
        return MedianOf(v);
    };
    // Example with limit 2 and offsets 0, 0, 0, 5, 10, 10, 10: at k = 3 the baseline is 0, the day
    // reads 5 and after(3) = median(5, 10, 10) = 10, so this is a step. after(4) = 10 lies on the
    // same side as 5 and farther from 0, so the step falls within day 3, measures +10 min, and
    // floor becomes 4.
    for (size_t k = 1; k < valid.size(); ++k) {
        if (k <= floor)
            continue;
        const double b = before(k);
        // A single odd day (a cloudy sunrise) is no step: the days after it must keep the change.
        if (std::fabs(offset(k) - b) < limit || std::fabs(after(k) - b) < limit)
            continue;
        ClockStep s;
        s.day = r.days[valid[k]].day;
        double level = after(k);
        // A step during the day's daylight leaves the day between the old and the new clock.
        if (k + 1 < valid.size()) {
            const double next = after(k + 1);
            if (std::fabs(next - offset(k)) >= limit && (next - b) * (offset(k) - b) > 0 &&
                std::fabs(next - b) > std::fabs(offset(k) - b)) {
                s.withinDay = true;
                level = next;
            }
        }
        s.minutes = level - b;
        r.steps.push_back(s);
        // When the step falls within a day, that day's offset lies between the old and new clock,
        // so floor moves past it and later baselines leave it out.
        floor = s.withinDay ? k + 1 : k;
    }
}

} // namespace

// Summed over the days; Present() over Expected() gives the overall share printed by
// CompletenessText.
int64_t CompletenessResult::Expected() const {
    int64_t n = 0;
    for (const DayCompleteness& d : days)
        n += d.expected;
    return n;
}

int64_t CompletenessResult::Present() const {
    int64_t n = 0;
    for (const DayCompleteness& d : days)
        n += d.present;
    return n;
}

// Fills out from one file's image. With readings false it keeps only the times and sets every
// signal to NaN. Otherwise it decodes the records and, for each record, sums the shadowband
// columns of its row. Returns an empty string on success or a short reason; out is reset first, so
// a failed read leaves no old data in it.
std::string ReadRecordSeries(const std::string& name, const std::vector<uint8_t>& image, RecordSeries& out,
                             bool readings) {
    out = RecordSeries{};
    ScannedFile scanned;
    std::string why = ScanDataFile(name, image, scanned);
    if (!why.empty())
        return why;
    if (!readings) { // the record times alone: no decoding
        out.recordInterval = scanned.recordInterval;
        for (const ScannedFile::Record& rec : scanned.records) {
            out.times.push_back(rec.time);
            out.signal.push_back(kNaN);
        }
        return {};
    }
    // UnpackBuffer takes the length as an int32, so a larger image is refused.
    if (image.size() > static_cast<size_t>(INT32_MAX))
        return "too large";
    DataHeader h;
    // The table starts with 65536 int16 cells; capacity is twice the cell count, the table's size
    // in bytes.
    std::vector<int16_t> table(1 << 16);
    int32_t capacity = static_cast<int32_t>(table.size() * 2);
    int16_t* cells = table.data();
    // The new table has at least (needed + 1) / 2 cells and at least twice the current count,
    // capped at INT32_MAX / 2 cells so the byte count fits an int32. cells and t are repointed
    // because the swap moves the data into new storage.
    const GrowTable grow = [&](int64_t needed, int16_t*& t, int32_t& cap) {
        if (needed > INT32_MAX)
            return false;
        const size_t want = std::max(static_cast<size_t>((needed + 1) / 2), 2 * table.size());
        std::vector<int16_t> bigger(std::min<size_t>(want, INT32_MAX / 2));
        std::copy(table.begin(), table.end(), bigger.begin());
        table.swap(bigger);
        t = cells = table.data();
        cap = static_cast<int32_t>(table.size() * 2);
        return true;
    };
    if (UnpackBuffer(h, image.data(), static_cast<int32_t>(image.size()), cells, capacity, false, {}, grow) <
        0)
        return "the records cannot be decoded";
    out.recordInterval = scanned.recordInterval;
    // The header longitude negated; DayOffset uses it for computed noon.
    out.longitudeEast = -h.Longitude;
    // Seconds from a slot's start to the moment its readings stand for (see DayOffset): 7, less
    // half the record interval when the sample and record intervals differ.
    out.sunShift = 7 - (h.SampleInterval != h.RecordInterval ? h.RecordInterval / 2 : 0);
    int32_t second = h.FirstSecond, day = h.FirstDay;
    // Rows count from the rounded first time: a record 180 s after it with RecordInterval 60 is
    // row 3.
    RoundFirstTime(second, day, h.RecordInterval);
    const int64_t first = int64_t{day} * kDay + second;
    const int columns = h.DataColumns;
    const int D = h.HasShadowband ? h.ShadowbandChannels : 0;
    const int f = h.FirstShadowbandColumn; // 1-based
    // The shadowband columns are used only when the header has them and they lie within the data
    // columns. Otherwise every signal stays NaN, which the report shows as no shadowband readings.
    const bool shadow = D > 0 && f >= 1 && f - 1 + D <= columns;
    const int64_t rows = columns > 0 ? static_cast<int64_t>(table.size()) / columns : 0;
    out.times.reserve(scanned.records.size());
    for (const ScannedFile::Record& rec : scanned.records) {
        out.times.push_back(rec.time);
        double s = kNaN;
        const int64_t row = h.RecordInterval > 0 ? (rec.time - first) / h.RecordInterval : -1;
        // A row outside the decoded table, or beyond RecordCount, keeps its NaN.
        if (shadow && row >= 0 && row < rows && row < h.RecordCount) {
            s = 0;
            for (int c = 0; c < D; ++c) {
                const int16_t v = table[static_cast<size_t>(row * columns + f - 1 + c)];
                // One missing cell makes the whole sum NaN, so a partial sum is not kept as a
                // reading.
                if (v == kMissing) {
                    s = kNaN;
                    break;
                }
                s += v;
            }
        }
        out.signal.push_back(s);
    }
    return {};
}

CompletenessResult AnalyseSeries(const std::vector<RecordSeries>& series, int64_t interval,
                                 const CompletenessOptions& o) {
    std::vector<const RecordSeries*> all;
    for (const RecordSeries& s : series)
        all.push_back(&s);
    return AnalyseSeries(all, interval, o);
}

CompletenessResult AnalyseSeries(const std::vector<const RecordSeries*>& series, int64_t interval,
                                 const CompletenessOptions& o) {
    CompletenessResult r;
    r.recordInterval = interval;
    if (interval <= 0) {
        r.error = "no record interval";
        return r;
    }
    // Slot -> reading; a slot held by several records (of several files, or of one) keeps its
    // first daytime reading. The records in the order given, sorted by slot keeping that order
    // (day files in name order are mostly in time order already: a decade sorts quickly).
    Slots slots;
    // Longitude and sunShift come from the first series that has records; the other series' values
    // are not used.
    double longitudeEast = 0;
    int64_t sunShift = 7;
    bool placed = false;
    size_t records = 0;
    for (const RecordSeries* each : series)
        records += each->times.size();
    slots.reserve(records);
    for (const RecordSeries* each : series) {
        const RecordSeries& s = *each;
        if (!s.times.empty() && !placed) {
            longitudeEast = s.longitudeEast;
            sunShift = s.sunShift;
            placed = true;
        }
        for (size_t i = 0; i < s.times.size(); ++i)
            slots.emplace_back(FloorDiv(s.times[i], interval), s.signal[i]);
    }
    const auto bySlot = [](const std::pair<int64_t, double>& a, const std::pair<int64_t, double>& b) {
        return a.first < b.first;
    };
    // Sorts only when needed. stable_sort keeps the given order within a slot, which the duplicate
    // removal below relies on.
    if (!std::is_sorted(slots.begin(), slots.end(), bySlot))
        std::stable_sort(slots.begin(), slots.end(), bySlot);
    size_t kept = 0;
    // Keeps the first record of each slot in place. A NaN reading there takes the next record's
    // reading, so a daytime reading replaces a night one.
    for (size_t i = 0; i < slots.size(); ++i) {
        if (kept > 0 && slots[kept - 1].first == slots[i].first) {
            if (std::isnan(slots[kept - 1].second))
                slots[kept - 1].second = slots[i].second;
            continue;
        }
        slots[kept++] = slots[i];
    }
    slots.resize(kept);
    if (slots.empty()) {
        r.error = "no records";
        return r;
    }
    const int64_t firstSlot = slots.front().first, lastSlot = slots.back().first;
    r.firstTime = firstSlot * interval;
    r.lastTime = lastSlot * interval;
    const int32_t firstDay = static_cast<int32_t>(FloorDiv(r.firstTime, kDay));
    const int32_t lastDay = static_cast<int32_t>(FloorDiv(r.lastTime, kDay));
    // Example: with interval 600, day 1 runs from ceil(86400 / 600) = 144 to floor(172799 / 600) =
    // 287, so 144 records are expected. The first and last days are clipped to the first and last
    // record.
    for (int32_t d = firstDay; d <= lastDay; ++d) {
        DayCompleteness day;
        day.day = d;
        const int64_t from = std::max(firstSlot, -FloorDiv(-int64_t{d} * kDay, interval));
        const int64_t to = std::min(lastSlot, FloorDiv((int64_t{d} + 1) * kDay - 1, interval));
        day.expected = std::max<int64_t>(0, to - from + 1);
        r.days.push_back(day);
    }
    // previous starts one slot before the first, so the first record opens no gap. Records in
    // slots 4 and 7 give a gap starting at 5 * interval, 2 records long.
    int64_t previous = firstSlot - 1;
    for (const auto& [slot, value] : slots) {
        r.days[static_cast<size_t>(FloorDiv(slot * interval, kDay) - firstDay)].present++;
        if (slot > previous + 1)
            r.gaps.push_back({(previous + 1) * interval, slot - previous - 1});
        previous = slot;
    }
    // Without the clock check, AnalyseCompleteness reads times only, so the signals are all NaN
    // and the offsets are skipped.
    if (!o.checkClock)
        return r;
    // Clock offsets per day.
    r.shadowbandReadings =
        std::any_of(slots.begin(), slots.end(), [](const auto& slot) { return !std::isnan(slot.second); });
    for (DayCompleteness& day : r.days) {
        day.hasOffset = DayOffset(slots, interval, sunShift, longitudeEast, day.day, day.offsetMinutes);
        r.clockChecked = r.clockChecked || day.hasOffset;
    }
    // The limit is at least 1.5 record intervals in minutes, because crossings are interpolated
    // within slots: with 300 s records, a limit below 7.5 min is raised to 7.5.
    FindSteps(r, std::max(o.clockStepMinutes, 1.5 * interval / 60.0));
    return r;
}

// The .xmd and .mtm files of dir, sorted by path. With changedSince above zero, only files
// modified at or after that stat time are listed. A folder that cannot be listed gives an empty
// list.
std::vector<std::string> DataFilesOf(const std::string& dir, int64_t changedSince) {
    std::vector<fs::path> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::error_code ec2;
        if (!IsDataFileName(e.path()) || !e.is_regular_file(ec2))
            continue;
        if (changedSince > 0) {
            struct stat st {};
            if (::stat(e.path().c_str(), &st) != 0 || st.st_mtime < changedSince)
                continue;
        }
        names.push_back(e.path());
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const fs::path& p : names)
        out.push_back(p.string());
    return out;
}

std::string ReadDataFileSeries(const std::string& path, RecordSeries& out, bool readings) {
    std::vector<uint8_t> image;
    std::string why;
    if (!ReadImage(path, image, why))
        return why;
    // The file name is made printable because it appears in messages.
    return ReadRecordSeries(PrintableText(fs::path(path).filename().string()), image, out, readings);
}

// Files that came with a reason are left out and noted; the rest are analysed together with one
// interval. The interval comes from the options, else profile.ini, else the one most files use. On
// a tie, the map's order and max_element's first maximum pick the smallest interval.
CompletenessResult CombineFileSeries(const std::string& dir, const std::vector<const FileSeries*>& files,
                                     const CompletenessOptions& o) {
    CompletenessResult r;
    std::vector<std::string> read;
    std::vector<std::string> notes;
    std::map<int64_t, int> intervals;
    std::vector<const RecordSeries*> kept;
    for (const FileSeries* f : files) {
        const std::string shown = PrintableText(f->name);
        if (!f->why.empty()) {
            notes.push_back(shown + ": " + f->why);
            continue;
        }
        ++intervals[f->series.recordInterval];
        read.push_back(shown);
        kept.push_back(&f->series);
    }
    int64_t interval = o.recordInterval;
    std::string source = "the command line";
    if (interval <= 0 && (interval = ProfileInterval(dir)) > 0)
        source = "profile.ini";
    if (interval <= 0 && !intervals.empty()) {
        interval = std::max_element(intervals.begin(), intervals.end(), [](auto& a, auto& b) {
                       return a.second < b.second;
                   })->first;
        source = "data files";
    }
    // Checked after the interval is chosen, and the error still carries the notes of unreadable
    // files.
    if (kept.empty()) {
        r.error = "no readable data files (.xmd, .mtm) in " + dir;
        r.notes = notes;
        return r;
    }
    r = AnalyseSeries(kept, interval, o);
    r.intervalSource = source;
    r.files = read;
    // Each kept file whose own interval differs from the chosen one gets a note. These notes go
    // before those of AnalyseSeries, since r was replaced above.
    for (size_t i = 0; i < kept.size(); ++i)
        if (kept[i]->recordInterval != interval)
            notes.push_back(read[i] + ": records every " + std::to_string(kept[i]->recordInterval) +
                            " s, the profile expects one every " + std::to_string(interval) + " s");
    r.notes.insert(r.notes.begin(), notes.begin(), notes.end());
    return r;
}

CompletenessResult AnalyseCompleteness(const std::string& dir, const CompletenessOptions& o) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        CompletenessResult r;
        r.error = dir + " is not a folder";
        return r;
    }
    std::vector<FileSeries> files;
    for (const std::string& path : DataFilesOf(dir, o.changedSince)) {
        FileSeries f;
        f.name = fs::path(path).filename().string();
        // Readings are decoded only when the clock is checked. files stays alive until
        // CombineFileSeries returns, since it is handed pointers into it.
        f.why = ReadDataFileSeries(path, f.series, o.checkClock);
        files.push_back(std::move(f));
    }
    std::vector<const FileSeries*> all;
    for (const FileSeries& f : files)
        all.push_back(&f);
    return CombineFileSeries(dir, all, o);
}

// Day numbers in ascending order with at least one record; days inside the span with none are left
// out.
std::vector<int32_t> DaysWithData(const CompletenessResult& r) {
    std::vector<int32_t> out;
    for (const DayCompleteness& d : r.days)
        if (d.present > 0)
            out.push_back(d.day);
    return out;
}

// IsoDate of the day and " HH:MM". Floor division keeps a negative time on the day before day 0.
std::string TimeText(int64_t seconds) {
    const int64_t day = FloorDiv(seconds, kDay);
    const int64_t s = seconds - day * kDay;
    char buf[32];
    std::snprintf(buf, sizeof buf, " %02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s % 3600 / 60));
    return IsoDate(static_cast<int32_t>(day)) + buf;
}

std::string CompletenessText(const CompletenessResult& r, const std::string& title) {
    std::string out = title + "\n";
    // On an error, only the title and the error line are printed.
    if (!r.error.empty())
        return out + "No completeness: " + r.error + "\n";
    out += std::to_string(r.files.size()) + " data file(s); one record expected every " +
           std::to_string(r.recordInterval) + " s (" + r.intervalSource + "); days are UTC days\n";
    for (const std::string& n : r.notes)
        out += "Note: " + n + "\n";
    const int64_t expected = r.Expected(), present = r.Present();
    // The overall share is printed as 0 when nothing is expected, rather than dividing by zero.
    out += "Records " + TimeText(r.firstTime) + " to " + TimeText(r.lastTime) + ": " +
           std::to_string(present) + " of " + std::to_string(expected) + " (" +
           Fixed(expected > 0 ? 100.0 * present / expected : 0, 1) + " %)\n\n";
    out += "Date        Expected  Present   Share  Clock offset\n";
    char buf[160];
    for (const DayCompleteness& d : r.days) {
        // No "-0.0": a rounded zero has no sign.
        std::string offset =
            d.hasOffset ? Fixed(std::fabs(d.offsetMinutes) < 0.05 ? 0 : d.offsetMinutes, 1) + " min" : "-";
        // A clock step is printed in the offset column of its own day.
        for (const ClockStep& s : r.steps)
            if (s.day == d.day)
                offset += "  clock step " + std::string(s.minutes >= 0 ? "+" : "") + Fixed(s.minutes, 1) +
                          " min" + (s.withinDay ? " (during this day's daylight)" : "");
        std::snprintf(buf, sizeof buf, "%s  %8lld %8lld %6.1f %%  %s\n", IsoDate(d.day).c_str(),
                      static_cast<long long>(d.expected), static_cast<long long>(d.present), 100 * d.Share(),
                      offset.c_str());
        out += buf;
    }
    out += "\nGaps: " + std::to_string(r.gaps.size()) + "\n";
    for (const MissingRun& g : r.gaps) {
        // A gap's end is its start plus its length: the time of the next record present.
        const int64_t seconds = g.records * r.recordInterval;
        out += "  " + TimeText(g.start) + " to " + TimeText(g.start + seconds) + "  " +
               std::to_string(g.records) + " record(s), " + Fixed(seconds / 60.0, 0) + " min\n";
    }
    out += "Clock steps: ";
    if (!r.clockChecked && r.shadowbandReadings)
        out += "not checked (no day has both a sunrise and a sunset in the shadowband readings)\n";
    else if (!r.clockChecked)
        out += "not checked (no shadowband readings)\n";
    else
        out += std::to_string(r.steps.size()) + "\n";
    for (const ClockStep& s : r.steps)
        out += "  " + IsoDate(s.day) + "  " + (s.minutes >= 0 ? "+" : "") + Fixed(s.minutes, 1) + " min" +
               (s.withinDay ? " (during this day's daylight)" : "") + "\n";
    return out;
}

namespace {

std::string ShareColour(double share) {
    // Red (none) through amber to green (all), in five steps.
    if (share >= 0.999)
        return "#1a9850";
    if (share >= 0.95)
        return "#91cf60";
    if (share >= 0.75)
        return "#fee08b";
    if (share >= 0.25)
        return "#fc8d59";
    return "#d73027";
}

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

// Draws one row per month from the first day to the last, with 31 columns. Each date is coloured
// by its share, or grey when it is outside the span or nothing is expected. A day with a clock
// step gets a black outline and a corner triangle.
std::string CompletenessSvg(const CompletenessResult& r, const std::string& title) {
    const int cell = 26, left = 90, top = 70;
    std::map<int32_t, const DayCompleteness*> byDay;
    for (const DayCompleteness& d : r.days)
        byDay[d.day] = &d;
    std::map<int32_t, const ClockStep*> steps;
    for (const ClockStep& s : r.steps)
        steps[s.day] = &s;
    // The months from the first day to the last.
    std::vector<std::pair<int, int>> months; // year, month
    if (!r.days.empty()) {
        CalendarDate a = DateOfDayNumber(r.days.front().day), b = DateOfDayNumber(r.days.back().day);
        // Crosses year ends: from month 11 of one year to month 2 of the next gives four rows.
        for (int y = a.year, m = a.month; y < b.year || (y == b.year && m <= b.month);) {
            months.push_back({y, m});
            if (++m > 12) {
                m = 1;
                ++y;
            }
        }
    }
    // At least one row, so an empty result still gets a picture of sensible size.
    const int rows = std::max<int>(1, static_cast<int>(months.size()));
    const int width = left + 31 * cell + 30;
    const int height = top + rows * cell + 110;
    SvgDoc svg(width, height);
    svg.Text(20, 26, title, 16, "start", "#000000", true);
    if (!r.error.empty()) {
        svg.Text(20, 50, "No completeness: " + r.error, 12);
        return svg.Document();
    }
    const int64_t expected = r.Expected(), present = r.Present();
    svg.Text(20, 46,
             "Share of the expected records present per UTC day (one every " +
                 std::to_string(r.recordInterval) + " s); " + std::to_string(present) + " of " +
                 std::to_string(expected) + " records, " + std::to_string(r.gaps.size()) + " gap(s), " +
                 std::to_string(r.steps.size()) + " clock step(s)",
             11, "start", "#444444");
    for (int d = 1; d <= 31; ++d)
        svg.Text(left + (d - 1) * cell + cell / 2.0, top - 6, std::to_string(d), 10, "middle", "#444444");
    for (size_t k = 0; k < months.size(); ++k) {
        const auto [year, month] = months[k];
        const double y = top + k * cell;
        svg.Text(left - 8, y + cell / 2.0 + 4, std::string(kMonths[month - 1]) + " " + std::to_string(year),
                 11, "end");
        for (int d = 1; d <= 31; ++d) {
            const int32_t dn = DayNumber(month, d, year);
            const CalendarDate back = DateOfDayNumber(dn);
            // A cell is drawn only when its day number is at least 1 and converts back to the
            // row's month; other cells stay blank.
            if (dn < 1 || back.month != month)
                continue; // no such date
            const double x = left + (d - 1) * cell;
            auto it = byDay.find(dn);
            if (it == byDay.end() || it->second->expected == 0) {
                svg.Rect(x + 1, y + 1, cell - 2, cell - 2, "#eeeeee");
                continue;
            }
            const double share = it->second->Share();
            svg.Rect(x + 1, y + 1, cell - 2, cell - 2, ShareColour(share));
            // Full days carry no number; below 0.25 the number is white, to show on the red.
            if (share < 0.999)
                svg.Text(x + cell / 2.0, y + cell / 2.0 + 4, Fixed(100 * share, 0), 9, "middle",
                         share < 0.25 ? "#ffffff" : "#000000");
            if (steps.count(dn)) {
                svg.Rect(x + 1, y + 1, cell - 2, cell - 2, "none", "#000000");
                svg.Polygon({x + 1, y + 1, x + 11, y + 1, x + 1, y + 11}, "#000000");
            }
        }
    }
    // Legend.
    const double ly = top + rows * cell + 24;
    // Each key's share lies inside its ShareColour band: 0.96 is at or above 0.95, 0.8 above 0.75,
    // and 0.5 above 0.25.
    const std::pair<double, const char*> keys[] = {{1.0, "all records"},
                                                   {0.96, "95 % or more"},
                                                   {0.8, "75 % or more"},
                                                   {0.5, "25 % or more"},
                                                   {0.0, "less"}};
    // One row of keys, each as wide as its text (about 6.5 px a character at this size); the clock
    // steps, when there are any, are listed on the row below.
    double lx = left;
    const auto key = [&](const std::string& text) {
        svg.Text(lx + 22, ly + 12, text, 11);
        // Example: "all records" has 11 characters, so the next key starts 22 + 71.5 + 18 = 111.5
        // px further right.
        lx += 22 + 6.5 * static_cast<double>(text.size()) + 18;
    };
    for (const auto& [share, text] : keys) {
        svg.Rect(lx, ly, 16, 16, ShareColour(share));
        key(text);
    }
    svg.Rect(lx, ly, 16, 16, "#eeeeee");
    key("no records expected");
    svg.Rect(lx, ly, 16, 16, "#ffffff", "#000000");
    svg.Polygon({lx, ly, lx + 10.0, ly, lx, ly + 10}, "#000000");
    key("clock step");
    std::string stepText;
    for (const ClockStep& s : r.steps)
        stepText += (stepText.empty() ? "clock step: " : ", ") + IsoDate(s.day) + " " +
                    (s.minutes >= 0 ? "+" : "") + Fixed(s.minutes, 1) + " min";
    if (!stepText.empty())
        svg.Text(left, ly + 40, stepText, 11);
    return svg.Document();
}

} // namespace lumlog
