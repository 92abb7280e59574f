/*
 * Works out what a profile editor shows beside its stored keys: the bytes logged per day and how
 * long logger memory lasts, the motor-angle choices, the lock state of a profile, the profile
 * directory's files sorted into tabs with a preview, and the processing options in profile.ini.
 * EstimateDailyBytes gives the daily rate that MemoryCapacityTexts turns into days and hours.
 * ListProfileFiles reads the directory once, and FilterProfileFiles then picks each tab's entries
 * through ClassifyDataFile. The options go through one key table, OutputOptionKeys, which both
 * ReadOutputOptions and WriteOutputOptions use.
 */
#include "model/AcquisitionProfile.h"

#include "base/BlockIO.h"
#include "base/Text.h"

#include "model/IniFile.h"
#include "model/Network.h"
#include "model/ObjectKeys.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace lumlog {

namespace {
// std::to_chars fails only when the fixed text does not fit in 64 characters, for example a value
// near 1e300, and the caller then shows "-".
std::string Fixed(double v, int decimals) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("-");
}

// An empty directory becomes "/", so a path built from it starts at the root.
std::string WithSlash(std::string d) {
    if (d.empty() || d.back() != '/')
        d += '/';
    return d;
}
} // namespace

// --- memory estimate -----------------------------------------------------------------------------

int64_t RoundUp(int64_t n, int64_t m) {
    // A non-positive multiple leaves n as it is instead of dividing by zero.
    if (m <= 0)
        return n;
    // For example, RoundUp(13, 4) = 16 / 4 * 4 = 16, and RoundUp(16, 4) stays 16.
    return (n + m - 1) / m * m;
}

// For example, v = 5 gives 8 flag bits and 60 value bits, 68 rounded to 72 bits, 9 bytes, plus one
// makes 10. No values give 0, without the extra byte.
int64_t RecordBytes(int64_t v) {
    if (v <= 0)
        return 0;
    return RoundUp(RoundUp(v, 4) + RoundUp(12 * v, 4), 8) / 8 + 1;
}

// For example, with 2 all-time channels, 1 daytime-only channel, 1 counter, 1 shadowband channel,
// a 60 s interval and 12 daylight hours: day records hold 7 values (13 bytes) and night records 3
// (6 bytes), so 60 records an hour give 13*60*12 + 6*60*12 = 13680 bytes.
DailyEstimate EstimateDailyBytes(const ProfileConfig& config, int daylightHours) {
    DailyEstimate e;
    for (int i = 0; i < kCounterCount; ++i)
        if (config.Counter[i] > 0)
            ++e.Counters;
    for (int c = 0; c < kChannelCount; ++c) {
        if (config.Logging[c] == kAllTime)
            ++e.AllTime;
        else if (config.Logging[c] == kDaytimeOnly)
            ++e.DaytimeOnly;
    }
    e.StorageInterval = config.StorageInterval();
    // Clamping keeps a stored shadowband count that is negative or too large from giving negative
    // or excess values; each shadowband channel adds three day values.
    int64_t shadowband = std::clamp<int32_t>(config.ShadowbandChannels, 0, kMaxShadowbandChannels);
    int64_t dayValues = 3 * shadowband + e.AllTime + e.DaytimeOnly + e.Counters;
    int64_t nightValues = e.AllTime + e.Counters;
    // The counts are still filled in, but BytesPerDay stays 0, so MemoryCapacityTexts shows "-"
    // instead of dividing by zero.
    if (e.StorageInterval <= 0)
        return e; // no storage interval: nothing can be estimated
    // Clamping to 0..24 keeps the night share, 24 - hours, from going negative.
    double hours = std::clamp(daylightHours, 0, 24);
    double interval = static_cast<double>(e.StorageInterval);
    e.BytesPerDay = static_cast<double>(RecordBytes(dayValues)) * 3600.0 / interval * hours +
                    static_cast<double>(RecordBytes(nightValues)) * 3600.0 / interval * (24.0 - hours);
    return e;
}

const MemorySize kMemorySizes[4] = {{"32 KB", 32}, {"512 KB", 512}, {"1 MB", 1024}, {"2 MB", 2048}};

// Any size not listed, including 0, maps to index 0, "32 KB".
int MemorySizeIndex(int32_t pcmciaSize) {
    switch (pcmciaSize) {
    case 512: return 1;
    case 1024: return 2;
    case 2048: return 3;
    default: return 0;
    }
}

MemoryCapacity MemoryCapacityTexts(int kilobytes, double bytesPerDay) {
    // Written as a negation so that NaN also gives the dashes.
    if (!(bytesPerDay > 0))
        return {"-", "-"};
    // For example, 32 KB at 13680 bytes a day gives 32768 / 13680 = 2.395 days and 57.5 hours.
    double days = kilobytes * 1024.0 / bytesPerDay;
    return {Fixed(days, 3), Fixed(days * 24.0, 1)};
}

// --- motor angle ---------------------------------------------------------------------------------

std::vector<std::string> MotorAngleChoices(float siteLatitude) {
    return {"Site Lat " + Fixed(siteLatitude, 3) + " " + (siteLatitude >= 0 ? "N" : "S"), "15", "30", "45"};
}

int MotorAngleIndex(float motorAngle, float siteLatitude) {
    // -999 is the stored marker for the site-latitude choice. Any other value is looked up by its
    // INI text among the choices, and values other than the listed ones give -1.
    if (motorAngle == -999.0f)
        return 0;
    auto choices = MotorAngleChoices(siteLatitude);
    std::string text = ini::FormatTextFloat(motorAngle);
    for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i] == text)
            return static_cast<int>(i);
    return -1;
}

float MotorAngleFromIndex(int index) {
    // This is the inverse of MotorAngleIndex: index 0 and any index outside 1..3 store the -999
    // marker.
    switch (index) {
    case 1: return 15;
    case 2: return 30;
    case 3: return 45;
    default: return -999;
    }
}

// --- profile lock --------------------------------------------------------------------------------

const char* ProfileLockText(ProfileLock lock) {
    switch (lock) {
    case ProfileLock::Unlocked: return "\r\nThis Profile is unlocked.";
    case ProfileLock::DataFiles: return "This Profile is locked due to existing Data Files.";
    case ProfileLock::LoggerRunning:
        return "This Default Profile is locked and requires the LUMLOG be stopped before editing.";
    case ProfileLock::NoConnection:
        return "This Default Profile is locked and requires an active Connection with the LUMLOG.";
    }
    // Reached only for a value outside the enumerators that the switch handles.
    return "";
}

bool HasDataFiles(const std::string& directory) {
    std::error_code ec;
    // An error opening or advancing the iterator, such as a missing directory, ends the loop and
    // gives false. The match is on a substring, so a name like "a.xmd.bak" also counts.
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        // An entry whose type cannot be read gives false here and is tested by name like a file.
        if (it->is_directory(ec2))
            continue;
        std::string name = Lower(it->path().filename().string());
        if (Contains(name, ".xmd") || Contains(name, ".mtm"))
            return true;
    }
    return false;
}

ProfileLockResult TestProfileLock(KLUMLOGProfile& profile, LoggerHaltQuery* query) {
    ProfileLockResult r;
    // Data files are tested first, so a profile that has them is reported as locked without
    // touching the logger.
    if (HasDataFiles(profile.Directory())) {
        r.Lock = ProfileLock::DataFiles;
        return r;
    }
    KLUMLOG* logger = profile.Logger();
    logger->Edit(); // the current profile may have been changed by another program
    // A profile that is not the logger's current one is unlocked, whatever state the logger is in.
    if (profile.DisplayName() != logger->LUMLOGProfile)
        return r;
    LoggerHaltQuery::Answer answer =
        query ? query->IsHalted(*logger, r.Error) : LoggerHaltQuery::NoConnection;
    if (answer == LoggerHaltQuery::NoConnection)
        r.Lock = ProfileLock::NoConnection;
    else if (answer == LoggerHaltQuery::Running)
        r.Lock = ProfileLock::LoggerRunning;
    return r;
}

// --- data-file list ------------------------------------------------------------------------------

const char* const kDataFileTabTexts[4] = {"&Downloaded Files", "Me&rged Files", "Da&y Files", "O&ther Files"};
const char* const kPreviewHeading =
    "Preview (Last Data and Observations are unknown; double-click on file to unpack)\r\n\r\n";

bool DataFileEntry::IsDataFile() const {
    std::string n = Lower(Name);
    return Contains(n, ".xmd") || Contains(n, ".mtm");
}

DataFileTab ClassifyDataFile(const std::string& name, bool readOnly) {
    std::string n = Lower(name);
    // A ".xmd" anywhere in the name picks Merged or Downloaded by the read-only flag. A ".mtm"
    // file is a day file only if its name starts with "day", so "day1.mtm" is a day file but
    // "x.mtm" falls to Other.
    if (Contains(n, ".xmd"))
        return readOnly ? DataFileTab::Merged : DataFileTab::Downloaded;
    if (Contains(n, ".mtm") && n.rfind("day", 0) == 0)
        return DataFileTab::DayFiles;
    return DataFileTab::Other;
}

std::vector<DataFileEntry> ListProfileFiles(const std::string& directory) {
    std::vector<DataFileEntry> out;
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::string lower = Lower(name);
        // These bookkeeping names are compared in lower case, so any spelling of them is left out.
        if (lower == "profile.ini" || lower == "notes.txt" || lower == "lockdata.lock" ||
            lower == "lockini.lock" || lower == "langley-history.lock")
            continue;
        if (name.front() == '.' && EndsWith(lower, ".tmp"))
            continue; // an interrupted atomic write
        struct stat st {};
        // stat follows symbolic links, so a link to a regular file is listed with the target's
        // size. Entries that cannot be stat'ed are skipped.
        if (::stat(it->path().c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        DataFileEntry e;
        e.Name = name;
        e.Size = static_cast<int64_t>(st.st_size);
        e.Modified = st.st_mtime;
        e.ReadOnly = (st.st_mode & S_IWUSR) == 0;
        out.push_back(std::move(e));
    }
    // Names are compared byte by byte, so upper-case names sort before lower-case ones.
    std::sort(out.begin(), out.end(),
              [](const DataFileEntry& a, const DataFileEntry& b) { return a.Name < b.Name; });
    return out;
}

std::vector<DataFileEntry> FilterProfileFiles(const std::vector<DataFileEntry>& files, DataFileTab tab) {
    std::vector<DataFileEntry> out;
    // The input order is kept, so each tab stays sorted by name.
    for (const auto& f : files)
        if (ClassifyDataFile(f.Name, f.ReadOnly) == tab)
            out.push_back(f);
    return out;
}

std::string PreviewText(const std::string& directory, const std::vector<std::string>& selected,
                        const std::function<std::string(const std::string& path)>& summary) {
    if (selected.empty())
        return {};
    // The cases are tested in order: empty, several files, data file, text file. Data files match
    // ".xmd" or ".mtm" anywhere in the name, while the text types match only as a suffix.
    if (selected.size() > 1)
        return std::to_string(selected.size()) + " files are selected.";
    std::string path = WithSlash(directory) + selected[0];
    std::string lower = Lower(selected[0]);
    if (Contains(lower, ".xmd") || Contains(lower, ".mtm"))
        return kPreviewHeading + (summary ? summary(path) : std::string());
    if (EndsWith(lower, ".sol") || EndsWith(lower, ".cal") || EndsWith(lower, ".lan") ||
        EndsWith(lower, ".backup")) {
        // A FIFO named like a Solar Info file must not hold the preview up: only regular files are read.
        std::FILE* f = OpenRegularInput(path);
        if (!f)
            return {};
        std::string text;
        char buf[8192];
        size_t n;
        // The whole file is read into the preview string.
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        std::fclose(f);
        return text;
    }
    return {};
}

// --- processing options --------------------------------------------------------------------------

namespace {
const char* kOptions = "SolvaneOptions";

// Delimiter: the character code of a tab, comma or blank; anything else keeps the default.
KeyRow<OutputOptions> DelimiterRow() {
    KeyRow<OutputOptions> row{kOptions, "Delimiter", {}, {}, {}, {}, {}, {}};
    row.Load = [](OutputOptions& o, const IniDocument& ini, const std::string& s) {
        // The current delimiter is the fallback, so a missing key or a code other than tab, comma
        // or blank leaves o.Delimiter unchanged.
        int32_t delimiter = ini.ReadInteger(s, "Delimiter", static_cast<unsigned char>(o.Delimiter));
        if (delimiter == '\t' || delimiter == ',' || delimiter == ' ')
            o.Delimiter = static_cast<char>(delimiter);
    };
    row.Save = [](const OutputOptions& o, IniDocument& ini, const std::string& s) {
        // Cast through unsigned char so the stored code is 0..255 and never negative.
        ini.WriteInteger(s, "Delimiter", static_cast<unsigned char>(o.Delimiter));
    };
    row.Reset = [](OutputOptions& o) { o.Delimiter = OutputOptions{}.Delimiter; };
    return row;
}
} // namespace

const KeyTable<OutputOptions>& OutputOptionKeys() {
    using O = OutputOptions;
    // Both statics are built once, on the first call, and are shared by every later read and
    // write. Each row's fallback comes from a default-constructed OutputOptions. Several INI key
    // names differ from their fields, for example "Columns" for PreserveColumns.
    static const O defaults;
    static const KeyTable<OutputOptions> table = {
        DelimiterRow(),
        Bool<O>(kOptions, "SplitDay", &O::SplitDay, defaults.SplitDay),
        Bool<O>(kOptions, "Columns", &O::PreserveColumns, defaults.PreserveColumns),
        Bool<O>(kOptions, "CRLF", &O::CRLF, defaults.CRLF),
        Bool<O>(kOptions, "Night", &O::IncludeNight, defaults.IncludeNight),
        Bool<O>(kOptions, "CZA", &O::IncludeCZA, defaults.IncludeCZA),
        Float<O>(kOptions, "AirMassMin", &O::AirMassMin, defaults.AirMassMin),
        Float<O>(kOptions, "AirMassMax", &O::AirMassMax, defaults.AirMassMax),
        Float<O>(kOptions, "FractionPts", &O::FractionPts, defaults.FractionPts),
        Float<O>(kOptions, "SigmaLimit", &O::SigmaLimit, defaults.SigmaLimit),
    };
    return table;
}

OutputOptions ReadOutputOptions(const std::string& profileDirectory) {
    // Starts from a default-constructed OutputOptions, which LoadKeys then fills from the file
    // through the shared key table.
    OutputOptions o;
    KINIFile ini(WithSlash(profileDirectory) + "profile.ini");
    LoadKeys(OutputOptionKeys(), o, ini);
    return o;
}

void WriteOutputOptions(const std::string& profileDirectory, const OutputOptions& o) {
    KINIFile ini(WithSlash(profileDirectory) + "profile.ini");
    SaveKeys(OutputOptionKeys(), o, ini);
    // The file is written once, after every key has been set in the document.
    ini.UpdateFile();
}

int32_t ReadMemoryUnpackFactor(const std::string& profileDirectory) {
    KINIFile ini(WithSlash(profileDirectory) + "profile.ini");
    // A missing key gives 5, and any value is clamped to kMinUnpackFactor..kMaxUnpackFactor.
    return std::clamp(ini.ReadInteger(kOptions, "MemoryUnpackFactor", 5), kMinUnpackFactor, kMaxUnpackFactor);
}

} // namespace lumlog
