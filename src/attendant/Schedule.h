// The schedule of Attendant jobs: date-time values, repeat intervals, the next-run arithmetic of
// the scheduler, and the job editor's logic without its widgets.
//
// Date-time values are local wall-clock times counted in days since 30 December 1899, with the
// time of day as the fraction (the form of a job's NextRun and LastRun keys). Working in local
// wall-clock time keeps a daily job at the same hour across daylight-saving changes.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <string>

namespace lumlog {

// --- date-time values ----------------------------------------------------------------------------

// The local date-time value of a moment.
double DateTimeFromTime(std::time_t t);
// Whole seconds since 30 December 1899 00:00 of a date-time value (rounded to the second).
int64_t DateTimeSeconds(double value);
double DateTimeFromSeconds(int64_t seconds);
// "yyyy-mm-dd hh:nn:ss"
std::string DateTimeText(double value);

// --- repeat intervals ----------------------------------------------------------------------------

// Units of `JobFreq`.
enum JobFrequency : int32_t { kFreqMinutes = 0, kFreqHours = 1, kFreqDays = 2 };

// Seconds between runs; 0 when the unit is unknown or the count is not positive (such a job
// cannot be repeated and is not run by the scheduler).
int64_t RepeatSeconds(int32_t jobFreq, int32_t repeatInterval);

// A job is due when its NextRun is not set (0) or not later than now (to the second).
bool IsDue(double nextRun, double now);

// The NextRun after a run started at `now`: the first time of the series nextRun + k x interval
// (k = 1, 2, ...) that lies after now, so runs missed while the computer was off or the scheduler
// was not running are skipped rather than made up. A job without a NextRun counts from now.
double AdvanceNextRun(double nextRun, int64_t intervalSeconds, double now);

// --- the job editor ----------------------------------------------------------------------------

constexpr int kMinMinutes = 1, kMaxMinutes = 59;
constexpr int kMinDays = 1, kMaxDays = 7;
constexpr int kMinOldFileAge = 7;

// The controls of the job editor, one field per control.
struct JobEditorState {
    std::string Caption;
    // Schedule page
    double DatePicker = 0; // date-time value; only its date is shown
    double TimePicker = 0; // always the complete next-run value
    int FreqOption = kFreqMinutes;
    double MinuteCount = 15, HourCount = 1, DayCount = 1;
    bool EnableJob = true;
    std::string ComputerName;
    // Job options page
    double ConnectRetry = 5, ConnectRetryWait = 20;
    bool AutoRestartPowerloss = true, AutoRestartHalt = false;
    bool ShowMemoryCardNote = false;
    double AutoDownloadRetry = 5;
    std::string EraseCaption;
    bool AutoZap = false, AutoDayMerge = true, InitTimeServer = false;
    bool AutoDownload = true; // not on a page; kept as loaded
    // Logging / maintenance page
    bool DeleteOldFiles = false;
    double OldFileAge = 7;
    std::string EmailSubject;
    bool EmailNetwork = false, EmailSite = false;
    // Post processing page
    bool PostDownloadedLangley = false, PostDownloadedCalib = false, PostDayLangley = false,
         PostDayCalib = false;
    std::string PostDownloadedLangleyFile, PostDownloadedCalibFile, PostDayLangleyFile, PostDayCalibFile;
    // Last log page
    std::string LastLog;
    std::string LastLogWarning; // "Unable to load \"path\"" when the log exists but cannot be read
};

std::string JobEditorCaption(const std::string& jobName);
std::string EraseOptionCaption(bool hasMemoryCard);
extern const char* const kMemoryCardNote;
extern const char* const kRemoteComputerNote;

// The job's log file for the last page: empty text and no warning when there is none.
void LoadLastJobLog(const std::string& path, std::string& text, std::string& warning);

// Opening the editor on a job. A job without NextRun shows `now`.
template <class Job>
JobEditorState OpenJobEditor(const Job& job, const std::string& jobName, bool hasMemoryCard,
                             const std::string& logPath, double now) {
    JobEditorState s;
    s.Caption = JobEditorCaption(jobName);
    s.ShowMemoryCardNote = hasMemoryCard;
    s.EraseCaption = EraseOptionCaption(hasMemoryCard);
    double when = job.NextRun != 0 ? job.NextRun : now;
    s.DatePicker = when;
    s.TimePicker = when;
    s.FreqOption = job.JobFreq >= kFreqMinutes && job.JobFreq <= kFreqDays ? job.JobFreq : kFreqMinutes;
    if (s.FreqOption == kFreqMinutes)
        s.MinuteCount = job.RepeatInterval;
    else if (s.FreqOption == kFreqHours)
        s.HourCount = job.RepeatInterval;
    else
        s.DayCount = job.RepeatInterval;
    s.EnableJob = job.Enabled;
    s.ComputerName = job.TargetHost;
    s.ConnectRetry = job.ConnectRetry;
    s.ConnectRetryWait = job.ConnectRetryWait;
    s.AutoRestartPowerloss = job.AutoRestartPowerloss;
    s.AutoRestartHalt = job.AutoRestartHalt;
    s.InitTimeServer = job.InitTimeServer;
    s.AutoDownload = job.AutoDownload;
    s.AutoDownloadRetry = job.AutoDownloadRetry;
    s.AutoDayMerge = job.AutoDayMerge;
    s.AutoZap = job.AutoZap;
    s.EmailNetwork = job.EmailNetwork;
    s.EmailSite = job.EmailSite;
    s.EmailSubject = job.EmailSubject;
    s.PostDownloadedLangley = job.PostDownloadedLangley;
    s.PostDownloadedLangleyFile = job.PostDownloadedLangleyFile;
    s.PostDownloadedCalib = job.PostDownloadedCalib;
    s.PostDownloadedCalibFile = job.PostDownloadedCalibFile;
    s.PostDayLangley = job.PostDayLangley;
    s.PostDayLangleyFile = job.PostDayLangleyFile;
    s.PostDayCalib = job.PostDayCalib;
    s.PostDayCalibFile = job.PostDayCalibFile;
    s.DeleteOldFiles = job.DeleteOldFiles;
    s.OldFileAge = job.OldFileAge;
    LoadLastJobLog(logPath, s.LastLog, s.LastLogWarning);
    return s;
}

// The date picker changed: the time picker takes the new date and keeps its time of day.
void DatePickerChanged(JobEditorState& s, double newDate);
// A day-file post-processing option was checked: merging into day files is checked too.
void PostDayOptionChanged(JobEditorState& s);
// The count of the chosen repeat option, within the limits of its control.
int32_t ChosenRepeatCount(const JobEditorState& s);

// OK: stores every control in the job. Cancel is simply not calling this.
template <class Job>
void AcceptJobEditor(const JobEditorState& s, Job& job) {
    auto whole = [](double v) { return static_cast<int32_t>(std::trunc(std::isfinite(v) ? v : 0.0)); };
    job.Enabled = s.EnableJob;
    job.NextRun = s.TimePicker;
    job.JobFreq = s.FreqOption >= kFreqMinutes && s.FreqOption <= kFreqDays ? s.FreqOption : kFreqMinutes;
    job.RepeatInterval = ChosenRepeatCount(s);
    job.TargetHost = s.ComputerName;
    // Fewer than one connection attempt would run none at all; the download runs once even with no
    // retries (the job's ranges); waits cannot be negative.
    job.ConnectRetry = std::max<int32_t>(1, whole(s.ConnectRetry));
    job.ConnectRetryWait = std::max<int32_t>(0, whole(s.ConnectRetryWait));
    job.AutoRestartPowerloss = s.AutoRestartPowerloss;
    job.AutoRestartHalt = s.AutoRestartHalt;
    job.InitTimeServer = s.InitTimeServer;
    job.AutoDownload = s.AutoDownload;
    job.AutoDownloadRetry = std::max<int32_t>(0, whole(s.AutoDownloadRetry));
    job.AutoDayMerge = s.AutoDayMerge;
    job.AutoZap = s.AutoZap;
    job.EmailNetwork = s.EmailNetwork;
    job.EmailSite = s.EmailSite;
    job.EmailSubject = s.EmailSubject;
    job.PostDownloadedLangley = s.PostDownloadedLangley;
    job.PostDownloadedLangleyFile = s.PostDownloadedLangleyFile;
    job.PostDownloadedCalib = s.PostDownloadedCalib;
    job.PostDownloadedCalibFile = s.PostDownloadedCalibFile;
    job.PostDayLangley = s.PostDayLangley;
    job.PostDayLangleyFile = s.PostDayLangleyFile;
    job.PostDayCalib = s.PostDayCalib;
    job.PostDayCalibFile = s.PostDayCalibFile;
    job.DeleteOldFiles = s.DeleteOldFiles;
    int32_t age = whole(s.OldFileAge);
    job.OldFileAge = age < kMinOldFileAge ? kMinOldFileAge : age;
}

} // namespace lumlog
