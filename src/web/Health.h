// The station health of a published profile, read from its folder: its data and day files, the
// newest one and the time of the newest record, yesterday's completeness, the last Attendant job
// of its logger, the calibration-trend findings and the latest aerosol optical depth at 500 nm,
// and the charts of the profile page (completeness calendar, calibration trend, aerosol optical
// depth).
#pragma once
#include "web/Publication.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace lumlog::web {

struct DataFileInfo {
    std::string name;
    bool dayFile = false; // ".mtm": a day file of the merge
    uint64_t size = 0;
    std::time_t modified = 0;
    int64_t records = 0;
    std::time_t first = 0, last = 0; // times of the first and the last record (UTC)
    std::string error;               // the file could not be read as a data file
};

struct JobState {
    std::string name;
    bool enabled = false;
    bool hasLog = false;
    bool failed = false;
    std::time_t when = 0; // the job log's time
    std::string result;   // "completed" or the failure's text
};

struct ProfileHealth {
    bool folderFound = true;
    std::vector<DataFileInfo> files; // by name
    std::string newest;              // the newest data file (by modification time); empty: none
    std::time_t newestTime = 0;
    std::time_t newestRecord = 0; // the time of the newest record of all data files (UTC); 0: none
    int64_t staleAfter = 0;       // seconds without new data after which the station is stale (the
                                  // pages judge it at their own time)
    bool hasYesterday = false;
    double yesterdayShare = 0; // 0..1
    int64_t yesterdayPresent = 0, yesterdayExpected = 0;
    std::vector<JobState> jobs;
    bool hasTrend = false;
    std::vector<std::string> trendFindings; // non-empty: the calibration-trend warning
    bool hasAod = false;
    double aod500 = 0;
    double aodWavelength = 0; // micrometres of the channel nearest 500 nm
    std::time_t aodTime = 0;
    std::string aodNote; // why there is no value
    std::string solFile, calFile;
    // The charts of the profile page (SVG documents; empty: none).
    std::string completenessSvg, trendSvg, aodSvg;
    int aodBinMinutes = 0; // the optical-depth chart draws medians over bins this long
};

// The threads of this program take a folder's data lock one at a time (the lock excludes the
// other handles of the process as well, so two threads would make each other wait and give up).
std::mutex& DataLockMutex(const std::string& folder);

// Reads a data file's bytes under its folder's data lock; empty text or the reason.
std::string ReadDataFileLocked(const std::string& folder, const std::string& path,
                               std::vector<uint8_t>& bytes);

// The Solar Info and Calibration Info of a profile folder: the first .sol and .cal by name
// (letter case aside), as the processing window picks them. Empty when there is none.
std::string FirstFileWithExtension(const std::string& folder, const std::string& extension);

// A name the site serves as a data file: ".xmd" or ".mtm" (any letter case), no leading dot.
bool IsDataFileName(const std::string& name);

// A fingerprint of everything the health reads in a profile folder and the logger's job logs.
std::string HealthSignature(const PublishedProfile& profile);

// Computes the health at now (yesterday is the UTC day before now's). withEngine runs the
// optical depth's decoding of the newest data file of folder: the caller serialises it with its
// other engine work.
ProfileHealth
ComputeHealth(const PublishedProfile& profile, std::time_t now,
              const std::function<void(const std::string& folder, std::function<void()>)>& withEngine);

// "2026-12-14 03:39 UTC"
std::string UtcText(std::time_t t);
// "42 s", "5 min", "3 h 10 min", "2 d 4 h"
std::string AgeText(int64_t seconds);

} // namespace lumlog::web
