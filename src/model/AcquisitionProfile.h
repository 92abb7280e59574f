// Acquisition profiles beyond their stored keys: the memory estimate, the profile lock, the list of
// data files, and the processing options kept in a profile's SolvaneOptions section.
#pragma once
#include "base/DataHeader.h"
#include "model/ProfileConfig.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace lumlog {

class KLUMLOG;
class KLUMLOGProfile;

// --- memory estimate -----------------------------------------------------------------------------

// The smallest multiple of m that is >= n (n >= 0, m > 0).
int64_t RoundUp(int64_t n, int64_t m);

struct DailyEstimate {
    double BytesPerDay = 0;
    int Counters = 0;            // active counters
    int AllTime = 0;             // all-the-time channels
    int DaytimeOnly = 0;         // daytime-only channels
    int64_t StorageInterval = 0; // seconds
};

// Bytes stored per day with the given daylight hours (0..24). Pure.
DailyEstimate EstimateDailyBytes(const ProfileConfig& config, int daylightHours);

// Bytes of one record of v values: flag nibbles + 12 bits per value in whole bytes, plus one.
int64_t RecordBytes(int64_t values);

struct MemorySize {
    const char* Text;
    int Kilobytes;
};
// "32 KB" (internal memory, no card), "512 KB", "1 MB", "2 MB".
extern const MemorySize kMemorySizes[4];
// Index into kMemorySizes for a logger's PCMCIASize (0 -> "32 KB"); 0 for unknown sizes.
int MemorySizeIndex(int32_t pcmciaSize);

// Days and hours the memory lasts at the daily rate: "1.264" and "30.3"; "-" and "-" when the
// daily rate is not positive.
struct MemoryCapacity {
    std::string Days;
    std::string Hours;
};
MemoryCapacity MemoryCapacityTexts(int kilobytes, double bytesPerDay);

// --- motor angle ---------------------------------------------------------------------------------

// The editor's choices: "Site Lat 45.500 N" (or "S"), "15", "30", "45".
std::vector<std::string> MotorAngleChoices(float siteLatitude);
// The choice for a stored MotorAngle: -999 selects the first, another value the choice whose text
// equals it with up to 7 significant digits; -1 when none matches.
int MotorAngleIndex(float motorAngle, float siteLatitude);
// The value stored for a choice: -999 for the first, else the choice's number.
float MotorAngleFromIndex(int index);

// --- profile lock --------------------------------------------------------------------------------

enum class ProfileLock { Unlocked, DataFiles, LoggerRunning, NoConnection };
// The status text shown for each state.
const char* ProfileLockText(ProfileLock lock);

// Asks a logger with an open session whether it is halted (the communication layer implements it).
class LoggerHaltQuery {
  public:
    enum Answer { NoConnection, Halted, Running };
    virtual ~LoggerHaltQuery() = default;
    // error: set to the logger's error message when the status query failed; the answer then
    // reflects the last known status.
    virtual Answer IsHalted(KLUMLOG& logger, std::string& error) = 0;
};

struct ProfileLockResult {
    ProfileLock Lock = ProfileLock::Unlocked;
    std::string Error; // a logger error during the status query, to be shown to the user
    bool Locked() const { return Lock != ProfileLock::Unlocked; }
    const char* Text() const { return ProfileLockText(Lock); }
};

// True when the directory holds a file whose lower-cased name contains ".xmd" or ".mtm".
bool HasDataFiles(const std::string& directory);
// Data files lock a profile; so does being the logger's current profile (read fresh from its INI)
// unless the logger, asked through its open session, reports that it is halted. Without a query
// object there is no session.
ProfileLockResult TestProfileLock(KLUMLOGProfile& profile, LoggerHaltQuery* query);

// --- data-file list ------------------------------------------------------------------------------

enum class DataFileTab { Downloaded, Merged, DayFiles, Other };
extern const char* const kDataFileTabTexts[4]; // "&Downloaded Files", "Me&rged Files", ...

struct DataFileEntry {
    std::string Name;
    int64_t Size = 0;
    std::time_t Modified = 0;
    bool ReadOnly = false;   // no write permission for the owner (merged data files)
    bool IsDataFile() const; // ".xmd" or ".mtm" in the lower-cased name
};

// Which tab shows the file (name tests on the lower-cased name).
DataFileTab ClassifyDataFile(const std::string& name, bool readOnly);
// Every file of the directory except profile.ini, notes.txt, the lock files (the two of the profile
// and the Langley history's) and
// subdirectories, sorted by name. Temporary files of interrupted INI writes are left out too.
std::vector<DataFileEntry> ListProfileFiles(const std::string& directory);
std::vector<DataFileEntry> FilterProfileFiles(const std::vector<DataFileEntry>& files, DataFileTab tab);

// The preview of a selection: a data file gives the preview heading and the header summary that
// `summary` produces for its path; ".sol", ".cal", ".lan" and ".backup" files their text; several
// files "<n> files are selected."; anything else nothing.
std::string PreviewText(const std::string& directory, const std::vector<std::string>& selected,
                        const std::function<std::string(const std::string& path)>& summary);
extern const char* const kPreviewHeading;

// --- processing options in profile.ini -----------------------------------------------------------

// The output and processing options of the profile.ini in directory (missing keys: the defaults).
OutputOptions ReadOutputOptions(const std::string& profileDirectory);
void WriteOutputOptions(const std::string& profileDirectory, const OutputOptions& options);
// The unpack factor for the data files of directory: default 5, clamped to 1..50.
int32_t ReadMemoryUnpackFactor(const std::string& profileDirectory);

} // namespace lumlog
