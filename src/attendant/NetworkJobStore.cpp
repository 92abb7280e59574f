/*
 * Implements the network directory's job store: the list file path is built from the directory and
 * computer name, list reading, entry location and dropping go to shared helpers, and Read and
 * WriteRun touch only the schedule keys of one job section in its logger's jobs INI file. Both
 * Read and WriteRun locate the entry first and return false when the entry, the file or the
 * section is missing.
 */
#include "attendant/NetworkJobStore.h"

#include "model/IniFile.h"
#include "model/Network.h"

#include <filesystem>

namespace lumlog {

NetworkJobStore::NetworkJobStore(std::string networkDirectory, std::string computer)
    : dir_(std::move(networkDirectory)), computer_(std::move(computer)) {
    // The trailing slash lets ListPath and the locator append names directly, e.g. "net" becomes
    // "net/" and the list "net/attendantA.txt"; an empty directory stays empty.
    if (!dir_.empty() && dir_.back() != '/')
        dir_ += '/';
}

std::string NetworkJobStore::ListPath() const { return dir_ + "attendant" + computer_ + ".txt"; }

std::vector<std::string> NetworkJobStore::Entries() { return ReadListFile(ListPath()); }

bool NetworkJobStore::Locate(const std::string& entry, std::string& jobsIni, std::string& job) const {
    return AttendantJobLocation(dir_, entry, jobsIni, job);
}

bool NetworkJobStore::DropIfMissing(const std::string& entry) {
    return DropMissingAttendantEntry(ListPath(), entry);
}

bool NetworkJobStore::Read(const std::string& entry, ScheduledJob& job) {
    std::string path, name;
    if (!Locate(entry, path, name) || !std::filesystem::exists(path))
        return false;
    KINIFile ini(path);
    if (!ini.SectionExists(name))
        return false;
    ScheduledJob j;
    // Defaults for absent keys: enabled, NextRun 0 (due at once), minutes unit, 15 per interval,
    // this computer as target.
    j.Enabled = ini.ReadBool(name, "Enabled", true);
    j.NextRun = ini.ReadFloat(name, "NextRun", 0);
    j.LastRun = ini.ReadFloat(name, "LastRun", 0);
    j.JobFreq = ini.ReadInteger(name, "JobFreq", 0);
    j.RepeatInterval = ini.ReadInteger(name, "RepeatInterval", 15);
    j.TargetHost = ini.ReadString(name, "TargetHost", computer_);
    // The caller's job is assigned only here, so a false return leaves it as it was.
    job = j;
    return true;
}

bool NetworkJobStore::WriteRun(const std::string& entry, double nextRun, double lastRun) {
    std::string path, name;
    if (!Locate(entry, path, name) || !std::filesystem::exists(path))
        return false;
    KINIFile ini(path);
    if (!ini.SectionExists(name))
        return false;
    ini.WriteFloat(name, "NextRun", nextRun);
    ini.WriteFloat(name, "LastRun", lastRun);
    ini.UpdateFile();
    return true;
}

JobRunTarget TestRunTarget(KLUMLOGJob& job) {
    job.Edit();
    KLUMLOG* logger = job.Logger();
    KSite* site = logger->Site();
    return JobRunTarget{site->Network()->FullPath(), site->DisplayName(), logger->DisplayName(), job.Name};
}

std::string NetworkNameOf(const std::string& networkFile) {
    // absolute and lexically_normal resolve relative and ".." parts first, so "/data/NetA/net.ini"
    // gives "NetA"; a file directly in "/" has an empty directory name and gives "root".
    std::filesystem::path dir = std::filesystem::absolute(networkFile).lexically_normal().parent_path();
    std::string name = dir.filename().string();
    return name.empty() ? std::string("root") : name;
}

} // namespace lumlog
