#include "model/Network.h"

#include "model/HostInfo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <stdio.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace lumlog {

// --- tracing -------------------------------------------------------------------------------------

namespace {
std::mutex g_traceMutex;
ApiTraceSink g_trace;

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool LessNoCase(const std::string& a, const std::string& b) { return Lower(a) < Lower(b); }
bool EqualNoCase(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

std::string StripSlash(const std::string& s) {
    return !s.empty() && s.back() == '/' ? s.substr(0, s.size() - 1) : s;
}

// One rename that never replaces an existing target (rename(2) would replace an empty directory).
bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without RENAME_NOREPLACE.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0)
        return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}
} // namespace

void SetApiTraceSink(ApiTraceSink sink) {
    std::lock_guard<std::mutex> lock(g_traceMutex);
    g_trace = std::move(sink);
}

ApiTraceSink CurrentApiTraceSink() {
    std::lock_guard<std::mutex> lock(g_traceMutex);
    return g_trace;
}

void ApiTrace(const std::string& line) {
    ApiTraceSink sink;
    {
        std::lock_guard<std::mutex> lock(g_traceMutex);
        sink = g_trace;
    }
    if (sink)
        sink(line);
}

void KObject::Trace(const std::string& text) const { ApiTrace(std::string(className_) + ": " + text); }

// --- names, lists, dates -------------------------------------------------------------------------

const char* const kInvalidObjectNameText =
    "\r\n\r\nA LUMLOG Manager Object cannot contain\r\nany of the following characters: \\ / : * ? \" < >"
    "\r\n\r\nDuplicate LUMLOG Manager Object Names are also not valid.";

bool IsValidObjectName(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    if (name.front() == ' ' || name.back() == ' ')
        return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f)
            return false;
        if (std::strchr("\\/:*?\"<>[]", c))
            return false;
    }
    return true;
}

std::vector<std::string> ReadListFile(const std::string& path) {
    std::vector<std::string> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    std::string text;
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

void MaintainListFile(const std::string& path, const std::string& entry, bool add) {
    // The lists of one network are read, changed and written by several programs: the
    // read-modify-write holds the network directory's INI lock so that no change is lost.
    std::string lockPath = KINIFile::LockPathFor(path);
    KFileLock lock;
    if (!lock.Acquire(lockPath))
        throw ELockFailure("Failed to obtain a lock for the file: " + lockPath);
    RemoveStaleTemporary(path);
    std::vector<std::string> sorted;
    for (const auto& line : ReadListFile(path)) {
        auto at = std::lower_bound(sorted.begin(), sorted.end(), line, LessNoCase);
        if (at == sorted.end() || !EqualNoCase(*at, line))
            sorted.insert(at, line);
    }
    auto at = std::lower_bound(sorted.begin(), sorted.end(), entry, LessNoCase);
    bool present = at != sorted.end() && EqualNoCase(*at, entry);
    if (add && !present)
        sorted.insert(at, entry);
    else if (!add && present)
        sorted.erase(at);
    std::string text;
    for (const auto& s : sorted)
        text += s + "\r\n";
    WriteFileAtomically(path, text);
}

std::string ShortDateText(std::time_t t) {
    std::tm tm {};
    ::localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

std::string LongTimeText(std::time_t t) {
    std::tm tm {};
    ::localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

// --- directories ---------------------------------------------------------------------------------

bool ListDirectories(const std::string& directory, std::vector<std::string>& names) {
    names.clear();
    std::error_code ec;
    fs::directory_iterator it(directory, ec), end;
    if (ec)
        return false;
    for (; it != end; it.increment(ec)) {
        if (ec)
            return false;
        std::error_code ec2;
        if (it->is_directory(ec2))
            names.push_back(it->path().filename().string());
    }
    return true;
}

bool CreateOneDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

std::string KDirObject::DisplayName() const { return StripSlash(Name); }

int KDirObject::Rename(const std::string& newName) {
    Trace("Rename to " + newName);
    if (!IsValidObjectName(newName))
        return -1;
    std::string parent = ParentDirectory();
    if (!RenameNoReplace(parent + DisplayName(), parent + newName))
        return -1;
    Name = newName + "/";
    return 0;
}

namespace {
// Removes dir recursively; true when it is gone afterwards.
bool RemoveTree(const std::string& dir) {
    std::error_code ec;
    fs::remove_all(StripSlash(dir), ec);
    return !fs::exists(StripSlash(dir), ec);
}
} // namespace

// --- web entries ---------------------------------------------------------------------------------

KWeb::KWeb(KWebs* collection) : KSectionItem("KWeb", collection) {
    HostName = CurrentHost().HostName();
    if (HostName.empty())
        HostName = "<unknown>";
}

void KWeb::LoadFrom(const IniDocument& ini) {
    HostName = ini.ReadString(Name, "HostName", HostName);
    Port = ini.ReadInteger(Name, "Port", Port);
    Address = ini.ReadString(Name, "Address", Address);
    Enabled = ini.ReadBool(Name, "Enabled", Enabled);
    FooterEmail = ini.ReadString(Name, "FooterEmail", FooterEmail);
    FooterText = ini.ReadString(Name, "FooterText", FooterText);
    MaxDataManagerObjects = ini.ReadInteger(Name, "MaxDataManagerObjects", MaxDataManagerObjects);
}

void KWeb::SaveTo(IniDocument& ini) const {
    ini.WriteString(Name, "HostName", HostName);
    ini.WriteInteger(Name, "Port", Port);
    ini.WriteString(Name, "Address", Address);
    ini.WriteBool(Name, "Enabled", Enabled);
    ini.WriteString(Name, "FooterEmail", FooterEmail);
    ini.WriteString(Name, "FooterText", FooterText);
    ini.WriteInteger(Name, "MaxDataManagerObjects", MaxDataManagerObjects);
}

KWebs::KWebs(KNetwork* network)
    : KSectionCollection("KWebs", network, "web.ini", "Webs", "Requery Web", "Final List ") {}
std::string KWebs::Directory() const { return Parent()->Directory; }

// --- phone book ----------------------------------------------------------------------------------

KPhoneEntry::KPhoneEntry(KPhoneBook* collection) : KSectionItem("KPhoneEntry", collection) {
    Name = "New";
    IconIndex[0] = IconIndex[1] = 6;
}

void KPhoneEntry::LoadFrom(const IniDocument& ini) {
    Number = ini.ReadString(Name, "Number", Number);
    Retries = ini.ReadInteger(Name, "Retries", Retries);
    RetryPause = ini.ReadInteger(Name, "RetryPause", RetryPause);
}

void KPhoneEntry::SaveTo(IniDocument& ini) const {
    ini.WriteString(Name, "Number", Number);
    ini.WriteInteger(Name, "Retries", Retries);
    ini.WriteInteger(Name, "RetryPause", RetryPause);
}

KPhoneBook::KPhoneBook(KNetwork* network)
    : KSectionCollection("KPhoneBook", network, "phonebook.ini", "Phonebook", "Requery Phonebook", "Final List ") {
    IconIndex[0] = IconIndex[1] = 5;
}
std::string KPhoneBook::Directory() const { return Parent()->Directory; }

// --- communication profiles ----------------------------------------------------------------------

KCommProfile::KCommProfile(KCommProfiles* collection) : KSectionItem("KCommProfile", collection) {
    Name = "New";
    IconIndex[0] = IconIndex[1] = 8;
}

void KCommProfile::LoadFrom(const IniDocument& ini) {
    TerminalFontColor = ini.ReadInteger(Name, "TerminalFontColor", TerminalFontColor);
    TerminalFontName = ini.ReadString(Name, "TerminalFontName", TerminalFontName);
    TerminalFontPitch = ini.ReadInteger(Name, "TerminalFontPitch", TerminalFontPitch);
    TerminalFontSize = ini.ReadInteger(Name, "TerminalFontSize", TerminalFontSize);
    TerminalFontStyle = ini.ReadInteger(Name, "TerminalFontStyle", TerminalFontStyle);
    TerminalBackground = ini.ReadInteger(Name, "TerminalBackground", TerminalBackground);
    CommPort = ini.ReadString(Name, "CommPort", CommPort);
    CommBaud = ini.ReadInteger(Name, "CommBaud", CommBaud);
    CommDataBits = ini.ReadInteger(Name, "CommDataBits", CommDataBits);
    CommParity = ini.ReadString(Name, "CommParity", CommParity);
    CommStopBits = ini.ReadInteger(Name, "CommStopBits", CommStopBits);
    CommDTRDSR = ini.ReadBool(Name, "CommDTRDSR", CommDTRDSR);
    CommRTSCTS = ini.ReadBool(Name, "CommRTSCTS", CommRTSCTS);
    Font.Color = TerminalFontColor;
    Font.Name = TerminalFontName;
    Font.Pitch = TerminalFontPitch;
    Font.Size = TerminalFontSize;
    Font.Style = TerminalFontStyle;
}

void KCommProfile::SaveTo(IniDocument& ini) const {
    // The editor changes the font; its values are the ones stored.
    auto& self = const_cast<KCommProfile&>(*this);
    self.TerminalFontColor = Font.Color;
    self.TerminalFontName = Font.Name;
    self.TerminalFontPitch = Font.Pitch;
    self.TerminalFontSize = Font.Size;
    self.TerminalFontStyle = Font.Style;
    ini.WriteInteger(Name, "TerminalFontColor", TerminalFontColor);
    ini.WriteString(Name, "TerminalFontName", TerminalFontName);
    ini.WriteInteger(Name, "TerminalFontPitch", TerminalFontPitch);
    ini.WriteInteger(Name, "TerminalFontSize", TerminalFontSize);
    ini.WriteInteger(Name, "TerminalFontStyle", TerminalFontStyle);
    ini.WriteInteger(Name, "TerminalBackground", TerminalBackground);
    ini.WriteString(Name, "CommPort", CommPort);
    ini.WriteInteger(Name, "CommBaud", CommBaud);
    ini.WriteInteger(Name, "CommDataBits", CommDataBits);
    ini.WriteString(Name, "CommParity", CommParity);
    ini.WriteInteger(Name, "CommStopBits", CommStopBits);
    ini.WriteBool(Name, "CommDTRDSR", CommDTRDSR);
    ini.WriteBool(Name, "CommRTSCTS", CommRTSCTS);
}

int KCommProfile::PortNumber() const {
    auto com = CommPort.find("COM");
    if (com == std::string::npos)
        return 0;
    int n = 0;
    for (size_t i = com + 3; i < CommPort.size() && i < com + 5; ++i) {
        if (CommPort[i] < '0' || CommPort[i] > '9')
            break;
        n = n * 10 + (CommPort[i] - '0');
    }
    return n;
}

int KCommProfile::ParityCode() const {
    if (CommParity == "Odd")
        return 1;
    if (CommParity == "Even")
        return 2;
    return 0;
}

KCommProfiles::KCommProfiles(KNetwork* network)
    : KSectionCollection("KCommProfiles", network, "comm" + CurrentHost().ComputerName() + ".ini",
                         "Communication Profiles", "Requery Comm Profiles", "Final Comm Profile List ") {
    IconIndex[0] = IconIndex[1] = 7;
}
std::string KCommProfiles::Directory() const { return Parent()->Directory; }

// --- jobs ----------------------------------------------------------------------------------------

KLUMLOGJob::KLUMLOGJob(KLUMLOGJobs* collection) : KSectionItem("KLUMLOGJob", collection) {
    TargetHost = CurrentHost().ComputerName();
}

void KLUMLOGJob::LoadFrom(const IniDocument& ini) {
    const std::string& s = Name;
    Enabled = ini.ReadBool(s, "Enabled", Enabled);
    NextRun = ini.ReadFloat(s, "NextRun", NextRun);
    LastRun = ini.ReadFloat(s, "LastRun", LastRun);
    JobFreq = ini.ReadInteger(s, "JobFreq", JobFreq);
    RepeatInterval = ini.ReadInteger(s, "RepeatInterval", RepeatInterval);
    TargetHost = ini.ReadString(s, "TargetHost", TargetHost);
    ConnectRetry = ini.ReadInteger(s, "ConnectRetry", ConnectRetry);
    ConnectRetryWait = ini.ReadInteger(s, "ConnectRetryWait", ConnectRetryWait);
    AutoRestartPowerloss = ini.ReadBool(s, "AutoRestartPowerloss", AutoRestartPowerloss);
    AutoRestartHalt = ini.ReadBool(s, "AutoRestartHalt", AutoRestartHalt);
    InitTimeServer = ini.ReadBool(s, "InitTimeServer", InitTimeServer);
    AutoDownload = ini.ReadBool(s, "AutoDownload", AutoDownload);
    AutoDownloadRetry = ini.ReadInteger(s, "AutoDownloadRetry", AutoDownloadRetry);
    AutoDayMerge = ini.ReadBool(s, "AutoDayMerge", AutoDayMerge);
    AutoZap = ini.ReadBool(s, "AutoZap", AutoZap);
    EmailNetwork = ini.ReadBool(s, "EmailNetwork", EmailNetwork);
    EmailSite = ini.ReadBool(s, "EmailSite", EmailSite);
    EmailSubject = ini.ReadString(s, "EmailSubject", EmailSubject);
    PostDownloadedLangley = ini.ReadBool(s, "PostDownloadedLangley", PostDownloadedLangley);
    PostDownloadedLangleyFile = ini.ReadString(s, "PostDownloadedLangleyFile", PostDownloadedLangleyFile);
    PostDownloadedCalib = ini.ReadBool(s, "PostDownloadedCalib", PostDownloadedCalib);
    PostDownloadedCalibFile = ini.ReadString(s, "PostDownloadedCalibFile", PostDownloadedCalibFile);
    PostDayLangley = ini.ReadBool(s, "PostDayLangley", PostDayLangley);
    PostDayLangleyFile = ini.ReadString(s, "PostDayLangleyFile", PostDayLangleyFile);
    PostDayCalib = ini.ReadBool(s, "PostDayCalib", PostDayCalib);
    PostDayCalibFile = ini.ReadString(s, "PostDayCalibFile", PostDayCalibFile);
    DeleteOldFiles = ini.ReadBool(s, "DeleteOldFiles", DeleteOldFiles);
    OldFileAge = ini.ReadInteger(s, "OldFileAge", OldFileAge);
}

void KLUMLOGJob::SaveTo(IniDocument& ini) const {
    const std::string& s = Name;
    ini.WriteBool(s, "Enabled", Enabled);
    ini.WriteFloat(s, "NextRun", NextRun);
    ini.WriteFloat(s, "LastRun", LastRun);
    ini.WriteInteger(s, "JobFreq", JobFreq);
    ini.WriteInteger(s, "RepeatInterval", RepeatInterval);
    ini.WriteString(s, "TargetHost", TargetHost);
    ini.WriteInteger(s, "ConnectRetry", ConnectRetry);
    ini.WriteInteger(s, "ConnectRetryWait", ConnectRetryWait);
    ini.WriteBool(s, "AutoRestartPowerloss", AutoRestartPowerloss);
    ini.WriteBool(s, "AutoRestartHalt", AutoRestartHalt);
    ini.WriteBool(s, "InitTimeServer", InitTimeServer);
    ini.WriteBool(s, "AutoDownload", AutoDownload);
    ini.WriteInteger(s, "AutoDownloadRetry", AutoDownloadRetry);
    ini.WriteBool(s, "AutoDayMerge", AutoDayMerge);
    ini.WriteBool(s, "AutoZap", AutoZap);
    ini.WriteBool(s, "EmailNetwork", EmailNetwork);
    ini.WriteBool(s, "EmailSite", EmailSite);
    ini.WriteString(s, "EmailSubject", EmailSubject);
    ini.WriteBool(s, "PostDownloadedLangley", PostDownloadedLangley);
    ini.WriteString(s, "PostDownloadedLangleyFile", PostDownloadedLangleyFile);
    ini.WriteBool(s, "PostDownloadedCalib", PostDownloadedCalib);
    ini.WriteString(s, "PostDownloadedCalibFile", PostDownloadedCalibFile);
    ini.WriteBool(s, "PostDayLangley", PostDayLangley);
    ini.WriteString(s, "PostDayLangleyFile", PostDayLangleyFile);
    ini.WriteBool(s, "PostDayCalib", PostDayCalib);
    ini.WriteString(s, "PostDayCalibFile", PostDayCalibFile);
    ini.WriteBool(s, "DeleteOldFiles", DeleteOldFiles);
    ini.WriteInteger(s, "OldFileAge", OldFileAge);
}

KLUMLOG* KLUMLOGJob::Logger() const { return Collection()->Parent(); }

std::string KLUMLOGJob::AttendantEntry() const {
    KLUMLOG* logger = Logger();
    return logger->Site()->DisplayName() + "\\" + logger->DisplayName() + "\\" + Name;
}

std::string KLUMLOGJob::AttendantListPath() const {
    return Logger()->Site()->Network()->Directory + "attendant" + TargetHost + ".txt";
}

void KLUMLOGJob::Update(bool maintainAttendantList) {
    if (maintainAttendantList && Enabled)
        MaintainListFile(AttendantListPath(), AttendantEntry(), true);
    Update();
    if (maintainAttendantList && !Enabled)
        MaintainListFile(AttendantListPath(), AttendantEntry(), false);
}

void KLUMLOGJob::StoreNew() { Update(true); }

KLUMLOGJobs::KLUMLOGJobs(KLUMLOG* logger)
    : KSectionCollection("KLUMLOGJobs", logger, "jobs.ini", "Jobs", "Requery LUMLOG Job", "Final List ") {}
std::string KLUMLOGJobs::Directory() const { return Parent()->Directory(); }

// --- profiles ------------------------------------------------------------------------------------

namespace {
// Comma text: elements separated by commas (blanks also separate unquoted elements); an element
// that contains a blank, a comma or a quote is enclosed in double quotes, inner quotes doubled.
std::string ToCommaText(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string& s = items[i];
        bool quote = s.empty() || std::any_of(s.begin(), s.end(), [](char c) {
                         return static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"';
                     });
        if (i)
            out += ',';
        if (quote) {
            out += '"';
            for (char c : s) {
                if (c == '"')
                    out += '"';
                out += c;
            }
            out += '"';
        } else {
            out += s;
        }
    }
    return out;
}

std::vector<std::string> FromCommaText(const std::string& text) {
    std::vector<std::string> out;
    size_t i = 0, n = text.size();
    auto blank = [&](size_t k) { return static_cast<unsigned char>(text[k]) <= ' '; };
    while (i < n && blank(i))
        ++i;
    while (i < n) {
        std::string item;
        if (text[i] == '"') {
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            while (i < n && !blank(i) && text[i] != ',')
                item += text[i++];
        }
        out.push_back(item);
        while (i < n && blank(i))
            ++i;
        if (i < n && text[i] == ',') {
            if (i + 1 == n)
                out.emplace_back();
            do
                ++i;
            while (i < n && blank(i));
        }
    }
    return out;
}
} // namespace

KLUMLOGProfile::KLUMLOGProfile(KLUMLOGProfiles* collection)
    : KDirObject("KLUMLOGProfile", "profile.ini"), collection_(collection) {
    IconIndex[0] = IconIndex[1] = 3;
}

KLUMLOG* KLUMLOGProfile::Logger() const { return collection_->Parent(); }
std::string KLUMLOGProfile::ParentDirectory() const { return collection_->Directory(); }

void KLUMLOGProfile::LoadFrom(const IniDocument& ini) {
    const char* C = "CONFIGURATION";
    BandOffset = ini.ReadInteger(C, "BandOffset", BandOffset);
    FilePrefix = ini.ReadString(C, "FilePrefix", FilePrefix);
    Config.ShadowbandChannels = ini.ReadInteger(C, "ShadowbandChannels", Config.ShadowbandChannels);
    Config.UVSHD = ini.ReadBool(C, "UVSHD", Config.UVSHD);
    for (int i = 0; i < kCounterCount; ++i)
        Config.Counter[i] = ini.ReadInteger(C, "Counter" + std::to_string(i), Config.Counter[i]);
    Config.SampleEvery = ini.ReadInteger(C, "SampleEvery", Config.SampleEvery);
    Config.AverageEvery = ini.ReadInteger(C, "AverageEvery", Config.AverageEvery);
    Config.DisplayAveragedData = ini.ReadBool(C, "DisplayAveragedData", Config.DisplayAveragedData);
    Config.VoltageWatchdog = ini.ReadBool(C, "VoltageWatchdog", Config.VoltageWatchdog);
    Config.CreateTestData = ini.ReadBool(C, "CreateTestData", Config.CreateTestData);
    Config.ShadowbandInstrument = ini.ReadBool(C, "ShadowbandInstrument", Config.ShadowbandInstrument);
    Config.LowPowerShadowbandMode = ini.ReadBool(C, "LowPowerShadowbandMode", Config.LowPowerShadowbandMode);
    Config.RawRealTimeData = ini.ReadBool(C, "RawRealTimeData", Config.RawRealTimeData);
    for (int i = 0; i < kChannelCount; ++i)
        Config.Logging[i] = ini.ReadInteger("CHANNEL", "Logging" + std::to_string(i), Config.Logging[i]);
    MemoryUnpackFactor = ini.ReadInteger("SolvaneOptions", "MemoryUnpackFactor", MemoryUnpackFactor);
    if (ini.ValueExists("Web", "Servers")) {
        std::string text = ini.ReadString("Web", "Servers", "");
        text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '{' || c == '}'; }),
                   text.end());
        WebServers = FromCommaText(text);
    }
    MotorAngle = ini.ReadTextFloat(C, "MotorAngle", MotorAngle);
}

void KLUMLOGProfile::SaveTo(IniDocument& ini) const {
    const char* C = "CONFIGURATION";
    ini.WriteInteger(C, "BandOffset", BandOffset);
    ini.WriteString(C, "FilePrefix", FilePrefix);
    ini.WriteInteger(C, "ShadowbandChannels", Config.ShadowbandChannels);
    ini.WriteBool(C, "UVSHD", Config.UVSHD);
    for (int i = 0; i < kCounterCount; ++i)
        ini.WriteInteger(C, "Counter" + std::to_string(i), Config.Counter[i]);
    ini.WriteInteger(C, "SampleEvery", Config.SampleEvery);
    ini.WriteInteger(C, "AverageEvery", Config.AverageEvery);
    ini.WriteBool(C, "DisplayAveragedData", Config.DisplayAveragedData);
    ini.WriteBool(C, "VoltageWatchdog", Config.VoltageWatchdog);
    ini.WriteBool(C, "CreateTestData", Config.CreateTestData);
    ini.WriteBool(C, "ShadowbandInstrument", Config.ShadowbandInstrument);
    ini.WriteBool(C, "LowPowerShadowbandMode", Config.LowPowerShadowbandMode);
    ini.WriteBool(C, "RawRealTimeData", Config.RawRealTimeData);
    for (int i = 0; i < kChannelCount; ++i)
        ini.WriteInteger("CHANNEL", "Logging" + std::to_string(i), Config.Logging[i]);
    ini.WriteInteger("SolvaneOptions", "MemoryUnpackFactor", MemoryUnpackFactor);
    ini.WriteString("Web", "Servers", "{" + ToCommaText(WebServers) + "}");
    ini.WriteTextFloat(C, "MotorAngle", MotorAngle);
}

void KLUMLOGProfile::Edit() {
    Trace("Edit " + IniPath());
    KINIFile ini(IniPath());
    LoadFrom(ini);
}

void KLUMLOGProfile::Update() {
    Trace("Update " + IniPath());
    {
        KINIFile ini(IniPath());
        SaveTo(ini);
        ini.UpdateFile();
    }
    // Every web entry publishes the profiles listed in its web-publish list.
    KNetwork* network = Logger()->Site()->Network();
    network->Webs->Requery();
    std::string entry = WebPublishEntry();
    for (const auto& web : *network->Webs) {
        bool listed = std::any_of(WebServers.begin(), WebServers.end(),
                                  [&](const std::string& w) { return EqualNoCase(w, web->Name); });
        MaintainListFile(network->Directory + "web" + web->Name + ".txt", entry, listed);
    }
}

int KLUMLOGProfile::Delete() {
    Trace("Delete object " + Directory());
    if (!RemoveTree(Directory()))
        return -1;
    collection_->Remove(this);
    return 0;
}

std::string KLUMLOGProfile::WebPublishEntry() const {
    KLUMLOG* logger = Logger();
    return logger->Site()->DisplayName() + "\\" + logger->DisplayName() + "\\" + DisplayName();
}

bool KLUMLOGProfile::IsCurrent() const { return DisplayName() == Logger()->LUMLOGProfile; }

std::string KLUMLOGProfiles::Directory() const { return Parent()->Directory(); }

const char* const kBaseFilesTemplate = "<KVS Cal/Sol>";

namespace {
// Copies source to the directory targetDir under the same file name; "" or the failure message.
std::string CopyInto(const std::string& firstLine, const std::string& source, const std::string& targetDir) {
    std::string target = targetDir + fs::path(source).filename().string();
    auto fail = [&](int err) {
        return firstLine + "\r\n\r\n" + source + "\r\n\r\nto \r\n\r\n" + target + "\r\n\r\n (" + std::strerror(err) +
               ")";
    };
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(errno);
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            ::close(in);
            return fail(err);
        }
        if (n == 0)
            break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(in);
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0)
        return fail(errno);
    size_t done = 0;
    int err = 0;
    while (done < data.size()) {
        ssize_t n = ::write(out, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(out) != 0 && !err)
        err = errno;
    return err ? fail(err) : std::string();
}

// The first file of dir whose lower-cased name ends in ext (name order), or fallback.
std::string FirstWithExtension(const std::string& dir, const std::string& ext, const std::string& fallback) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        std::string name = it->path().filename().string();
        std::string lower = Lower(name);
        if (it->is_regular_file(ec2) && lower.size() > ext.size() &&
            lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0)
            names.push_back(name);
    }
    if (names.empty())
        return fallback;
    return *std::min_element(names.begin(), names.end());
}
} // namespace

std::vector<std::string> SeedProfile(KLUMLOGProfile& profile, const std::string& templateName) {
    std::vector<std::string> messages;
    KLUMLOG* logger = profile.Logger();
    std::string target = profile.Directory();
    auto copy = [&](const std::string& first, const std::string& source) {
        std::string m = CopyInto(first, source, target);
        if (!m.empty())
            messages.push_back(m);
    };
    if (templateName == kBaseFilesTemplate) {
        std::string source = logger->Directory();
        copy("Unable to copy Base Cal File: ", source + logger->BaseCal);
        copy("Unable to copy Base Sol File: ", source + logger->BaseSol);
    } else {
        std::string source = logger->Directory() + templateName + "/";
        copy("Unable to copy Base Cal File: ", source + FirstWithExtension(source, ".cal", "default.cal"));
        copy("Unable to copy Base Sol File: ", source + FirstWithExtension(source, ".sol", "default.sol"));
        copy("Unable to copy Profile: ", source + "profile.ini");
    }
    return messages;
}

std::vector<std::string> ProfileTemplates(KLUMLOG& logger) {
    std::vector<std::string> out{kBaseFilesTemplate};
    logger.Profiles->Requery();
    for (const auto& p : *logger.Profiles)
        out.push_back(p->DisplayName());
    return out;
}

// --- loggers -------------------------------------------------------------------------------------

KLUMLOG::KLUMLOG(KLUMLOGs* collection)
    : KDirObject("KLUMLOG", "lumlog.ini"), Profiles(std::make_unique<KLUMLOGProfiles>(this)),
      Jobs(std::make_unique<KLUMLOGJobs>(this)), collection_(collection) {
    IconIndex[0] = IconIndex[1] = 2;
}

KLUMLOG::~KLUMLOG() {
    if (logFd_ >= 0)
        ::close(logFd_);
    Jobs.reset();
    Profiles.reset();
}

KSite* KLUMLOG::Site() const { return collection_->Parent(); }
std::string KLUMLOG::ParentDirectory() const { return collection_->Directory(); }

void KLUMLOG::LoadFrom(const IniDocument& ini) {
    CommProfile = ini.ReadString("COMMUNICATION", "CommProfile", CommProfile);
    PhoneEntry = ini.ReadString("COMMUNICATION", "PhoneEntry", PhoneEntry);
    Log = ini.ReadBool("LOG", "Log", Log);
    LogSize = ini.ReadInteger("LOG", "LogSize", LogSize);
    BaseCal = ini.ReadString("LUMLOG", "BaseCal", BaseCal);
    BaseSol = ini.ReadString("LUMLOG", "BaseSol", BaseSol);
    UserPassword = ini.ReadString("LUMLOG", "UserPassword", UserPassword);
    SupervisorPassword = ini.ReadString("LUMLOG", "SupervisorPassword", SupervisorPassword);
    LUMLOGProfile = ini.ReadString("LUMLOG", "LUMLOGProfile", LUMLOGProfile);
    PCMCIASize = ini.ReadInteger("LUMLOG", "PCMCIASize", PCMCIASize);
    TransferBuffer = ini.ReadBool("LUMLOG", "TransferBuffer", TransferBuffer);
    TimeAdjust = ini.ReadInteger("LUMLOG", "TimeAdjust", TimeAdjust);
}

void KLUMLOG::SaveTo(IniDocument& ini) const {
    ini.WriteString("COMMUNICATION", "CommProfile", CommProfile);
    ini.WriteString("COMMUNICATION", "PhoneEntry", PhoneEntry);
    ini.WriteBool("LOG", "Log", Log);
    ini.WriteInteger("LOG", "LogSize", LogSize);
    ini.WriteString("LUMLOG", "BaseCal", BaseCal);
    ini.WriteString("LUMLOG", "BaseSol", BaseSol);
    ini.WriteString("LUMLOG", "UserPassword", UserPassword);
    ini.WriteString("LUMLOG", "SupervisorPassword", SupervisorPassword);
    ini.WriteString("LUMLOG", "LUMLOGProfile", LUMLOGProfile);
    ini.WriteInteger("LUMLOG", "PCMCIASize", PCMCIASize);
    ini.WriteBool("LUMLOG", "TransferBuffer", TransferBuffer);
    ini.WriteInteger("LUMLOG", "TimeAdjust", TimeAdjust);
}

void KLUMLOG::Edit() {
    Trace("Edit " + IniPath());
    KINIFile ini(IniPath());
    LoadFrom(ini);
}

void KLUMLOG::Update() {
    Trace("Update " + IniPath());
    KINIFile ini(IniPath());
    SaveTo(ini);
    ini.UpdateFile();
}

int KLUMLOG::Delete() {
    Trace("Delete object " + Directory());
    if (!RemoveTree(Directory()))
        return -1;
    collection_->Remove(this);
    return 0;
}

void KLUMLOG::OpenLog() {
    Edit();
    if (!Log || logFd_ >= 0)
        return;
    std::string path = LogPath();
    struct stat st {};
    bool exists = ::stat(path.c_str(), &st) == 0;
    int64_t size = exists ? static_cast<int64_t>(st.st_size) : 0;
    if (exists && static_cast<int64_t>(LogSize) * 1024 < size) {
        std::string previous = Directory() + "lumlog.lo~";
        ::unlink(previous.c_str());
        // A failed rename leaves the old log in place; the new lines are appended to it.
        (void)::rename(path.c_str(), previous.c_str());
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "Unable to open " + path);
    logFd_ = fd;
    WriteLog("-- Log File Opened");
}

void KLUMLOG::WriteLog(const std::string& text) {
    if (logFd_ < 0)
        return;
    std::time_t now = std::time(nullptr);
    std::string line = ShortDateText(now) + " " + LongTimeText(now) + " " + text + "\r\n";
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(logFd_, line.data() + done, line.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "Unable to write " + LogPath());
        }
        done += static_cast<size_t>(n);
    }
}

void KLUMLOG::CloseLog() {
    if (logFd_ < 0)
        return;
    std::string error;
    int err = 0;
    try {
        WriteLog("-- Log File Closed");
    } catch (const std::system_error& e) {
        err = e.code().value();
        error = e.what();
    }
    if (::close(logFd_) != 0 && !err)
        err = errno;
    logFd_ = -1;
    if (err)
        throw std::system_error(err, std::generic_category(), "Unable to close " + LogPath());
}

std::string KLUMLOGs::Directory() const { return Parent()->Directory(); }

// --- sites ---------------------------------------------------------------------------------------

KSite::KSite(KSites* collection)
    : KDirObject("KSite", "site.ini"), LUMLOGs(std::make_unique<KLUMLOGs>(this)), collection_(collection) {
    IconIndex[0] = IconIndex[1] = 1;
}

KNetwork* KSite::Network() const { return collection_->Parent(); }
std::string KSite::ParentDirectory() const { return collection_->Directory(); }

void KSite::LoadFrom(const IniDocument& ini) {
    LatLonUnit = ini.ReadInteger("SITE", "LatLonUnit", LatLonUnit);
    Latitude = ini.ReadTextFloat("SITE", "Latitude", Latitude);
    Longitude = ini.ReadTextFloat("SITE", "Longitude", Longitude);
    TimeZoneOffset = static_cast<float>(ini.ReadFloat("SITE", "TimeZoneOffset", TimeZoneOffset));
    TimeZoneIndex = ini.ReadInteger("SITE", "TimeZoneIndex", TimeZoneIndex);
    Altitude = ini.ReadTextFloat("SITE", "Altitude", Altitude);
    DaylightHours = ini.ReadInteger("SITE", "DaylightHours", DaylightHours);
    AltitudeUnit = ini.ReadInteger("SITE", "AltitudeUnit", AltitudeUnit);
    TechContact = ini.ReadString("INFO", "TechContact", TechContact);
    Phone = ini.ReadString("INFO", "Phone", Phone);
    Fax = ini.ReadString("INFO", "Fax", Fax);
    MAPIProfile = ini.ReadString("INFO", "MAPIProfile", MAPIProfile);
    Email = ini.ReadString("INFO", "Email", Email);
    SMTPSender = ini.ReadString("INFO", "SMTPSender", SMTPSender);
    SMTPRecipients = ini.ReadString("INFO", "SMTPRecipients", SMTPRecipients);
    SMTPServer = ini.ReadString("INFO", "SMTPServer", SMTPServer);
}

void KSite::SaveTo(IniDocument& ini) const {
    ini.WriteInteger("SITE", "LatLonUnit", LatLonUnit);
    ini.WriteTextFloat("SITE", "Latitude", Latitude);
    ini.WriteTextFloat("SITE", "Longitude", Longitude);
    ini.WriteFloat("SITE", "TimeZoneOffset", TimeZoneOffset);
    ini.WriteInteger("SITE", "TimeZoneIndex", TimeZoneIndex);
    ini.WriteTextFloat("SITE", "Altitude", Altitude);
    ini.WriteInteger("SITE", "DaylightHours", DaylightHours);
    ini.WriteInteger("SITE", "AltitudeUnit", AltitudeUnit);
    ini.WriteString("INFO", "TechContact", TechContact);
    ini.WriteString("INFO", "Phone", Phone);
    ini.WriteString("INFO", "Fax", Fax);
    ini.WriteString("INFO", "MAPIProfile", MAPIProfile);
    ini.WriteString("INFO", "Email", Email);
    ini.WriteString("INFO", "SMTPSender", SMTPSender);
    ini.WriteString("INFO", "SMTPRecipients", SMTPRecipients);
    ini.WriteString("INFO", "SMTPServer", SMTPServer);
}

void KSite::Edit() {
    Trace("Edit " + IniPath());
    KINIFile ini(IniPath());
    LoadFrom(ini);
}

void KSite::Update() {
    Trace("Update " + IniPath());
    KINIFile ini(IniPath());
    SaveTo(ini);
    ini.UpdateFile();
}

int KSite::Delete() {
    Trace("Delete object " + Directory());
    if (!RemoveTree(Directory()))
        return -1;
    collection_->Remove(this);
    return 0;
}

void KSite::SetAltitudeUnit(int32_t unit) {
    if (unit == AltitudeUnit)
        return;
    AltitudeUnit = unit;
    if (unit == 1)
        Altitude = static_cast<float>(Altitude * 0.3048);
    else if (unit == 0)
        Altitude = static_cast<float>(Altitude / 0.3048);
}

float KSite::EffectiveTimeZoneOffset() const {
    if (TimeZoneIndex != -1)
        return TimeZoneOffset;
    HostTimeZone tz = CurrentHost().TimeZone();
    return static_cast<float>(tz.DaylightInEffect ? -(tz.Bias + tz.DaylightBias) : -tz.Bias);
}

std::string KSites::Directory() const { return Parent()->Directory; }
bool KSites::SkipDirectory(const std::string& name) const { return Lower(name) == "webcache"; }

// --- network -------------------------------------------------------------------------------------

KNetwork::KNetwork(ApiTraceSink trace) : KObject("KNetwork") {
    SetApiTraceSink(std::move(trace));
    Webs = std::make_unique<KWebs>(this);
    Sites = std::make_unique<KSites>(this);
    PhoneBook = std::make_unique<KPhoneBook>(this);
    CommProfiles = std::make_unique<KCommProfiles>(this);
    Trace("Created");
}

KNetwork::~KNetwork() {
    CommProfiles.reset();
    PhoneBook.reset();
    Sites.reset();
    Webs.reset();
}

int KNetwork::Open(const std::string& path) {
    Trace("Open " + path);
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (ec)
        p = path;
    // Reached through a symbolic link, the network is the folder of the file the link leads to:
    // its sites live there, not beside the link.
    if (fs::is_symlink(p, ec)) {
        fs::path real = fs::canonical(p, ec);
        if (!ec)
            p = real;
    }
    Directory = p.parent_path().string();
    if (Directory.empty() || Directory.back() != '/')
        Directory += '/';
    FileName = p.filename().string();
    if (!fs::is_regular_file(p, ec))
        return -1;
    PhoneBook->Requery();
    CommProfiles->Requery();
    return 0;
}

namespace {
bool CreateNetworkDirectory(const std::string& dir) {
    std::string t = dir;
    while (t.size() > 1 && t.back() == '/')
        t.pop_back();
    std::error_code ec;
    if (t.empty() || fs::is_directory(t, ec))
        return true;
    auto slash = t.rfind('/');
    if (slash != std::string::npos && slash > 0 && !CreateNetworkDirectory(t.substr(0, slash)))
        return false;
    return ::mkdir(t.c_str(), 0777) == 0;
}
} // namespace

int KNetwork::New(const std::string& directory) {
    Trace("New " + directory);
    if (!CreateNetworkDirectory(directory))
        return -1;
    std::string dir = directory;
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    std::time_t now = std::time(nullptr);
    try {
        KINIFile ini(dir + FileName);
        ini.WriteString("LUMLOGNET", "Date Created", ShortDateText(now));
        ini.WriteString("LUMLOGNET", "Time Created", LongTimeText(now));
        ini.UpdateFile();
    } catch (const std::system_error&) {
        return -1;
    }
    return 0;
}

std::string KNetwork::DisplayName() const {
    std::string d = StripSlash(Directory);
    if (d.empty())
        return "/";
    auto slash = d.rfind('/');
    return slash == std::string::npos ? d : d.substr(slash + 1);
}

int KNetwork::Rename(const std::string& newName) {
    Trace("Rename to " + newName);
    if (!IsValidObjectName(newName))
        return -1;
    std::string d = StripSlash(Directory);
    auto slash = d.rfind('/');
    if (d.empty() || slash == std::string::npos)
        return -1;
    std::string parent = d.substr(0, slash);
    if (!RenameNoReplace(d, parent + "/" + newName))
        return -1;
    Directory = parent + "/" + newName + "/";
    return 0;
}

std::string KNetwork::TimeServer() {
    Edit();
    switch (TSSelected) {
    case 1: return TS1;
    case 2: return TS2;
    case 3: return TS3;
    case 4: return TS4;
    case 5: return TS5;
    default: return {};
    }
}

void KNetwork::LoadFrom(const IniDocument& ini) {
    const char* N = "LUMLOGNET";
    TechContact = ini.ReadString(N, "TechContact", TechContact);
    Phone = ini.ReadString(N, "Phone", Phone);
    Fax = ini.ReadString(N, "Fax", Fax);
    MAPIProfile = ini.ReadString(N, "MAPIProfile", MAPIProfile);
    Email = ini.ReadString(N, "Email", Email);
    SMTPSender = ini.ReadString(N, "SMTPSender", SMTPSender);
    SMTPRecipients = ini.ReadString(N, "SMTPRecipients", SMTPRecipients);
    SMTPServer = ini.ReadString(N, "SMTPServer", SMTPServer);
    TSSelected = ini.ReadInteger("Time Server", "TSSelected", TSSelected);
    TS1 = ini.ReadString("Time Server", "TS1", TS1);
    TS2 = ini.ReadString("Time Server", "TS2", TS2);
    TS3 = ini.ReadString("Time Server", "TS3", TS3);
    TS4 = ini.ReadString("Time Server", "TS4", TS4);
    TS5 = ini.ReadString("Time Server", "TS5", TS5);
}

void KNetwork::SaveTo(IniDocument& ini) const {
    const char* N = "LUMLOGNET";
    ini.WriteString(N, "TechContact", TechContact);
    ini.WriteString(N, "Phone", Phone);
    ini.WriteString(N, "Fax", Fax);
    ini.WriteString(N, "MAPIProfile", MAPIProfile);
    ini.WriteString(N, "Email", Email);
    ini.WriteString(N, "SMTPSender", SMTPSender);
    ini.WriteString(N, "SMTPRecipients", SMTPRecipients);
    ini.WriteString(N, "SMTPServer", SMTPServer);
    ini.WriteInteger("Time Server", "TSSelected", TSSelected);
    ini.WriteString("Time Server", "TS1", TS1);
    ini.WriteString("Time Server", "TS2", TS2);
    ini.WriteString("Time Server", "TS3", TS3);
    ini.WriteString("Time Server", "TS4", TS4);
    ini.WriteString("Time Server", "TS5", TS5);
}

void KNetwork::Edit() {
    Trace("Edit " + FullPath());
    KINIFile ini(FullPath());
    LoadFrom(ini);
}

void KNetwork::Update() {
    Trace("Update " + FullPath());
    KINIFile ini(FullPath());
    SaveTo(ini);
    ini.UpdateFile();
}

} // namespace lumlog
