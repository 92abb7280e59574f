// The completeness of a profile's data: for every UTC day, the share of the records the acquisition
// settings make expected that some data file of the profile folder holds; the runs of missing
// records; and the steps of the logger's clock, found from the sun.
//
// Records: every record of every data file (".xmd", ".mtm") of the folder, at its time; records of
// the same time in several files (a download and the day file it was merged into) count once.
// Expected: one record per storage interval of the profile.ini (SampleEvery x AverageEvery), from
// the first record to the last; without a profile.ini, the interval most of the files use.
// Clock: on a day with a shadowband head's readings, the total horizontal irradiance rises after
// sunrise and falls before sunset symmetrically about solar noon. The middle between the times at
// which the summed readings rise and fall through 3 % of the day's high readings (the 95th
// percentile), less the computed time of solar noon, is the day's clock offset. A change of the offset by the
// step limit or more, kept on the following days, is a clock step; a step during a day's daylight gives that
// day an offset between the two and is reported once.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace lumlog {

struct CompletenessOptions {
    int64_t recordInterval = 0;  // seconds; 0: from the profile.ini or the files
    double clockStepMinutes = 5; // a smaller change of the clock offset is no step
    bool checkClock = true;      // false: records and gaps only (quicker)
    int64_t changedSince = 0;    // only files modified at or after this time (seconds since 1970); 0: all
};

struct DayCompleteness {
    int32_t day = 0;
    int64_t expected = 0, present = 0;
    bool hasOffset = false;
    double offsetMinutes = 0; // clock offset: observed minus computed solar noon
    double Share() const { return expected > 0 ? static_cast<double>(present) / expected : 0; }
};

struct MissingRun {
    int64_t start = 0;   // seconds since day 0, 00:00 UTC, of the first missing record
    int64_t records = 0; // missing records
};

struct ClockStep {
    int32_t day = 0;        // the first day on the new clock, or the day during whose daylight it stepped
    double minutes = 0;     // the change of the offset (positive: the clock went ahead)
    bool withinDay = false; // the offset changed over two days: the clock stepped during day's daylight
};

struct CompletenessResult {
    std::string error; // nothing could be analysed
    int64_t recordInterval = 0;
    std::string intervalSource; // "profile.ini" or "data files"
    std::vector<std::string> files;
    std::vector<std::string> notes; // files that could not be read, other intervals
    std::vector<DayCompleteness> days;
    std::vector<MissingRun> gaps;
    std::vector<ClockStep> steps;
    bool clockChecked = false;       // some day had a clock offset (a sunrise and a sunset)
    bool shadowbandReadings = false; // the clock was looked for and some record had shadowband readings
    int64_t firstTime = 0, lastTime = 0;
    int64_t Expected() const;
    int64_t Present() const;
};

// One data file as the analysis needs it: the record times and, per record time, the summed
// total horizontal readings of the shadowband channels (NaN at night or without a head).
struct RecordSeries {
    int64_t recordInterval = 0;
    int64_t sunShift = 0;       // seconds from a record's time to the time its readings represent
    double longitudeEast = 0;   // degrees
    std::vector<int64_t> times; // seconds since day 0, 00:00 UTC, ascending
    std::vector<double> signal; // one per time
};

// Reads one data file image; empty text on success, else the reason. Without readings only the
// record times are read (the records are not decoded; every signal is NaN).
std::string ReadRecordSeries(const std::string& name, const std::vector<uint8_t>& image, RecordSeries& out,
                             bool readings = true);

// The analysis of series that are already read.
CompletenessResult AnalyseSeries(const std::vector<RecordSeries>& series, int64_t recordInterval,
                                 const CompletenessOptions& options);

CompletenessResult AnalyseSeries(const std::vector<const RecordSeries*>& series, int64_t recordInterval,
                                 const CompletenessOptions& options);

// The analysis of the data files of a profile folder: its data files listed, each read on its own
// (ReadDataFileSeries), then combined (CombineFileSeries). A caller that keeps each file's series
// (engine/CompletenessCache.h) reads only the files that changed and combines the same way.
CompletenessResult AnalyseCompleteness(const std::string& profileDir, const CompletenessOptions& options);

// The data files (.xmd, .mtm) of a folder as paths in name order; with changedSince > 0 only those
// modified at or after it (seconds since 1970).
std::vector<std::string> DataFilesOf(const std::string& profileDir, int64_t changedSince = 0);

// Reads one data file as the analysis needs it; empty text on success, else the reason.
std::string ReadDataFileSeries(const std::string& path, RecordSeries& out, bool readings);

// One data file of a folder as read: its name, the reason it could not be read or its series.
struct FileSeries {
    std::string name; // the file name, without the folder
    std::string why;  // empty: read
    RecordSeries series;
};

// The analysis of the folder's data files as read, in name order (the folder gives the profile.ini).
CompletenessResult CombineFileSeries(const std::string& profileDir,
                                     const std::vector<const FileSeries*>& files,
                                     const CompletenessOptions& options);

// Days with at least one record (for the share of accepted Langley half days).
std::vector<int32_t> DaysWithData(const CompletenessResult& result);

// "2024-06-02 13:05" of seconds since day 0.
std::string TimeText(int64_t seconds);

std::string CompletenessText(const CompletenessResult& result, const std::string& title);
// A calendar heat map: a row per month, a cell per day coloured by its share, clock steps marked.
std::string CompletenessSvg(const CompletenessResult& result, const std::string& title);

} // namespace lumlog
