/*
 * Implements the schedule arithmetic declared in Schedule.h. Local wall-clock fields from
 * localtime_r are turned into day counts by civil-date formulas, and date-time values move between
 * fractional days and whole seconds since 30 December 1899, so IsDue and AdvanceNextRun compare
 * and step in integer seconds rather than doubles. The editor helpers combine or clamp picker
 * values and load the last job log for display.
 */
#include "attendant/Schedule.h"

#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/stat.h>

namespace lumlog {

namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counts years from March so February's leap day ends the year; e.g. 1970-01-01 gives y 1969,
    // era 4, yoe 369, doy 306, doe 135080, and 4 x 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Floor division, so negative years fall into the earlier 400-year era.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    // Inverse of DaysFromCivil: shifts day 0 to 1 March of year 0, then splits into era, year of
    // era and March-based day of year.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Offset of the 1899 epoch from 1970-01-01, i.e. -25569 days, subtracted and added to convert day
// counts.
const int64_t kEpoch1899 = DaysFromCivil(1899, 12, 30); // day 0 of date-time values

} // namespace

double DateTimeFromTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    int64_t days = DaysFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                                 static_cast<unsigned>(tm.tm_mday)) -
                   kEpoch1899;
    // A leap second (tm_sec 60) is held at 59 so the value never spills into the next minute.
    int64_t secs = days * 86400 + tm.tm_hour * 3600 + tm.tm_min * 60 + std::min(tm.tm_sec, 59);
    return DateTimeFromSeconds(secs);
}

int64_t DateTimeSeconds(double value) {
    if (!std::isfinite(value))
        return 0;
    // Rounding to the nearest second absorbs the double's fraction error; the 1e15 clamp keeps the
    // cast within int64, and non-finite values count as 0.
    double s = std::round(value * 86400.0);
    const double limit = 1e15;
    if (s > limit)
        s = limit;
    if (s < -limit)
        s = -limit;
    return static_cast<int64_t>(s);
}

double DateTimeFromSeconds(int64_t seconds) {
    // Whole days plus the fraction, so that the day part is exact.
    int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    int64_t rest = seconds - days * 86400;
    return static_cast<double>(days) + static_cast<double>(rest) / 86400.0;
}

std::string DateTimeText(double value) {
    int64_t secs = DateTimeSeconds(value);
    // Same floor split, so rest is always 0..86399 and the hour, minute and second fields are
    // never negative.
    int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    int64_t rest = secs - days * 86400;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days + kEpoch1899, y, m, d);
    char buf[128];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld", static_cast<long long>(y), m, d,
                  static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                  static_cast<long long>(rest % 60));
    return buf;
}

int64_t RepeatSeconds(int32_t jobFreq, int32_t repeatInterval) {
    if (repeatInterval <= 0)
        return 0;
    switch (jobFreq) {
    // e.g. hours with interval 2 gives 7200 seconds; int64 keeps large counts from overflowing.
    case kFreqMinutes: return int64_t{repeatInterval} * 60;
    case kFreqHours: return int64_t{repeatInterval} * 3600;
    case kFreqDays: return int64_t{repeatInterval} * 86400;
    default: return 0;
    }
}

bool IsDue(double nextRun, double now) {
    // 0 marks a NextRun never set, which is due at once regardless of now.
    return nextRun == 0 || DateTimeSeconds(nextRun) <= DateTimeSeconds(now);
}

double AdvanceNextRun(double nextRun, int64_t intervalSeconds, double now) {
    int64_t n = DateTimeSeconds(now);
    // Without a usable interval the next run is simply now.
    if (intervalSeconds <= 0)
        return DateTimeFromSeconds(n);
    int64_t base = nextRun == 0 ? n : DateTimeSeconds(nextRun);
    if (base > n)
        return DateTimeFromSeconds(base); // not due yet: unchanged
    // Skips every missed slot: base 10:00, interval 900 s, now 10:40 gives k = 2400 / 900 + 1 = 3
    // and 10:45; now exactly 10:00 gives k 1 and 10:15, so the result is always after now.
    int64_t k = (n - base) / intervalSeconds + 1;
    return DateTimeFromSeconds(base + k * intervalSeconds);
}

// --- job editor ---------------------------------------------------------------------------------

const char* const kMemoryCardNote =
    "Auto Restart actions first recover Memory Card Data then initialize LUMLOG and start Data Collection.";
const char* const kRemoteComputerNote = "When scheduling actions for remote computers, make sure the LUMLOG "
                                        "Attendant is running on that computer.";

std::string JobEditorCaption(const std::string& jobName) { return "LUMLOG Attendant Job - " + jobName; }

std::string EraseOptionCaption(bool hasMemoryCard) {
    return hasMemoryCard ? "Erase PCMCIA Memory Card Buffer after successful download"
                         : "Erase Memory Buffer after successful download";
}

void LoadLastJobLog(const std::string& path, std::string& text, std::string& warning) {
    text.clear();
    warning.clear();
    struct stat st {};
    // A missing file or empty path means no log: empty text and no warning.
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    if (in && S_ISREG(st.st_mode))
        ss << in.rdbuf();
    // A path that exists but is not a regular file, or cannot be opened or read, gives the warning
    // and no text.
    if (!in || !S_ISREG(st.st_mode) || in.bad()) {
        warning = "Unable to load \"" + path + "\"";
        return;
    }
    text = ss.str();
}

void DatePickerChanged(JobEditorState& s, double newDate) {
    // Combines the new date with the old time of day: TimePicker 45000.75 (18:00) and new date
    // 45010.2 give 45010 x 86400 + 64800 seconds, i.e. 45010.75.
    int64_t date = DateTimeSeconds(std::floor(newDate)) / 86400;
    int64_t t = DateTimeSeconds(s.TimePicker);
    int64_t timeOfDay = t - (t >= 0 ? t / 86400 : -((-t + 86399) / 86400)) * 86400;
    s.DatePicker = newDate;
    s.TimePicker = DateTimeFromSeconds(date * 86400 + timeOfDay);
}

void PostDayOptionChanged(JobEditorState& s) {
    // Only ever sets AutoDayMerge; unchecking the options leaves it as it is.
    if (s.PostDayLangley || s.PostDayCalib)
        s.AutoDayMerge = true;
}

int32_t ChosenRepeatCount(const JobEditorState& s) {
    // Non-finite counts become the lower bound, then truncate toward zero and clamp, e.g. DayCount
    // 9.8 gives 9 and then 7; an unknown FreqOption uses the minute count.
    auto whole = [](double v, double lo, double hi) {
        if (!std::isfinite(v))
            v = lo;
        v = std::trunc(v);
        return static_cast<int32_t>(std::clamp(v, lo, hi));
    };
    switch (s.FreqOption) {
    case kFreqHours: return whole(s.HourCount, 1, std::numeric_limits<int32_t>::max());
    case kFreqDays: return whole(s.DayCount, kMinDays, kMaxDays);
    default: return whole(s.MinuteCount, kMinMinutes, kMaxMinutes);
    }
}

} // namespace lumlog
