// Attendant jobs: the sections of a logger's jobs.ini, and their entries in the attendant lists.
#include "base/FdIO.h"
#include "base/FileLock.h"
#include "base/Text.h"
#include "model/HostInfo.h"
#include "model/Network.h"
#include "model/ObjectKeys.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumlog {

// Builds the key table once, on first call, and returns the same one after that: each job field
// with its key in the job's section, its default and, where given, its bounds. ResetKeys, LoadKeys
// and SaveKeys all walk this one table, so a key added here is reset, read and written alike.
const KeyTable<KLUMLOGJob>& JobKeys() {
    using J = KLUMLOGJob;
    static const KeyTable<KLUMLOGJob> table = {
        Bool<J>(nullptr, "Enabled", &J::Enabled, true),
        Float<J>(nullptr, "NextRun", &J::NextRun, 0),
        Float<J>(nullptr, "LastRun", &J::LastRun, 0),
        Int<J>(nullptr, "JobFreq", &J::JobFreq, 0, Between(0, 2)), // minutes, hours, days
        Int<J>(nullptr, "RepeatInterval", &J::RepeatInterval, 15, AtLeast(1)),
        Str<J>(nullptr, "TargetHost", &J::TargetHost), // the constructor sets this computer's name
        Int<J>(nullptr, "ConnectRetry", &J::ConnectRetry, 5, AtLeast(1)), // attempts: at least the first
        Int<J>(nullptr, "ConnectRetryWait", &J::ConnectRetryWait, 20, AtLeast(0)),
        Bool<J>(nullptr, "AutoRestartPowerloss", &J::AutoRestartPowerloss, true),
        Bool<J>(nullptr, "AutoRestartHalt", &J::AutoRestartHalt, false),
        Bool<J>(nullptr, "InitTimeServer", &J::InitTimeServer, false),
        Bool<J>(nullptr, "AutoDownload", &J::AutoDownload, true),
        Int<J>(nullptr, "AutoDownloadRetry", &J::AutoDownloadRetry, 5, AtLeast(0)),
        Bool<J>(nullptr, "AutoDayMerge", &J::AutoDayMerge, true),
        Bool<J>(nullptr, "AutoZap", &J::AutoZap, false),
        Bool<J>(nullptr, "EmailNetwork", &J::EmailNetwork, false),
        Bool<J>(nullptr, "EmailSite", &J::EmailSite, false),
        Str<J>(nullptr, "EmailSubject", &J::EmailSubject, "LUMLOG Attendant: \\%N\\%S\\%Y\\%P\\%J %C %E"),
        Bool<J>(nullptr, "PostDownloadedLangley", &J::PostDownloadedLangley, false),
        Str<J>(nullptr, "PostDownloadedLangleyFile", &J::PostDownloadedLangleyFile),
        Bool<J>(nullptr, "PostDownloadedCalib", &J::PostDownloadedCalib, false),
        Str<J>(nullptr, "PostDownloadedCalibFile", &J::PostDownloadedCalibFile),
        Bool<J>(nullptr, "PostDayLangley", &J::PostDayLangley, false),
        Str<J>(nullptr, "PostDayLangleyFile", &J::PostDayLangleyFile),
        Bool<J>(nullptr, "PostDayCalib", &J::PostDayCalib, false),
        Str<J>(nullptr, "PostDayCalibFile", &J::PostDayCalibFile),
        Bool<J>(nullptr, "DeleteOldFiles", &J::DeleteOldFiles, false),
        Int<J>(nullptr, "OldFileAge", &J::OldFileAge, 7, AtLeast(0)),
    };
    return table;
}

KLUMLOGJob::KLUMLOGJob(KLUMLOGJobs* collection) : KSectionItem("KLUMLOGJob", collection) {
    // ResetKeys has to run first: the computer name is set after it, and the reverse order would
    // leave TargetHost at the table's default.
    ResetKeys(JobKeys(), *this);
    TargetHost = CurrentHost().ComputerName();
}

// Both use the section named by the job's Name in the given document; the document's file, lock
// and flush belong to the caller.
void KLUMLOGJob::LoadFrom(const IniDocument& ini) { LoadKeys(JobKeys(), *this, ini, Name); }
void KLUMLOGJob::SaveTo(IniDocument& ini) const { SaveKeys(JobKeys(), *this, ini, Name); }

KLUMLOG* KLUMLOGJob::Logger() const { return Collection()->Parent(); }

// Display names joined by backslashes, e.g. site "Boulder", logger "Roof", job "Daily" give
// "Boulder\Roof\Daily". AttendantJobLocation splits it back at the first two backslashes, so
// anything after the second one belongs to the job name.
std::string KLUMLOGJob::AttendantEntry() const {
    KLUMLOG* logger = Logger();
    return logger->Site()->DisplayName() + "\\" + logger->DisplayName() + "\\" + Name;
}

// One list per target computer, directly in the network directory. MaintainAttendantList finds
// that directory again by cutting this path after its last '/'.
std::string KLUMLOGJob::AttendantListPath() const {
    return Logger()->Site()->Network()->Directory + "attendant" + TargetHost + ".txt";
}

// Three cases: no list maintenance; an enabled job, which is added to the list while jobs.ini is
// held; a disabled job, which is stored first and then taken off the list.
void KLUMLOGJob::Update(bool maintainAttendantList) {
    // Logs and keeps each entry that the list update dropped because its job was proven Missing.
    auto report = [this](const std::vector<std::string>& dropped) {
        for (const std::string& e : dropped) {
            Trace("Dropped attendant list entry " + e + ": its job does not exist");
            DroppedAttendantEntries.push_back(e);
        }
    };
    if (!maintainAttendantList) {
        Update();
    } else if (Enabled) {
        // jobs.ini stays locked from the list entry until the section is stored: a list update by
        // another program meanwhile finds the job being written, not missing.
        Trace("Update " + IniPath());
        KINIFile ini(IniPath());
        // Passing this jobs.ini path and its document lets the presence check answer from memory
        // for entries of this logger, rather than try the lock held here and return Unknown.
        report(MaintainAttendantList(AttendantListPath(), AttendantEntry(), true, IniPath(), &ini));
        // The section is stored only after the list holds the entry. If the list update throws,
        // nothing is written, and the lock goes with ini.
        SaveTo(ini);
        ini.UpdateFile();
    } else {
        // Stored before the entry is removed, so the file already shows the job disabled when the
        // list drops it.
        Update();
        report(MaintainAttendantList(AttendantListPath(), AttendantEntry(), false));
    }
}

void KLUMLOGJob::StoreNew() { Update(true); }

KLUMLOGJobs::KLUMLOGJobs(KLUMLOG* logger)
    : KSectionCollection("KLUMLOGJobs", logger, "jobs.ini", "Jobs", "Requery LUMLOG Job", "Final List ") {}
std::string KLUMLOGJobs::Directory() const { return Parent()->Directory(); }

// --- attendant lists -----------------------------------------------------------------------------

bool AttendantJobLocation(const std::string& networkDir, const std::string& entry, std::string& jobsIni,
                          std::string& job) {
    // Needs two backslashes: "A\B" fails, while "A\B\C\D" gives site "A", logger "B", job "C\D".
    size_t a = entry.find('\\');
    size_t b = a == std::string::npos ? std::string::npos : entry.find('\\', a + 1);
    if (b == std::string::npos)
        return false;
    std::string site = entry.substr(0, a), logger = entry.substr(a + 1, b - a - 1);
    job = entry.substr(b + 1);
    auto plainDirectory = [](const std::string& s) {
        return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos;
    };
    // Site and logger become path parts, so they must not be empty, "." or "..", or contain '/'.
    // This keeps the path inside networkDir.
    if (!plainDirectory(site) || !plainDirectory(logger) || job.empty())
        return false;
    std::string dir = networkDir;
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    // E.g. networkDir "/net" with "Boulder\Roof\Daily" gives "/net/Boulder/Roof/jobs.ini" and job
    // "Daily".
    jobsIni = dir + site + "/" + logger + "/jobs.ini";
    return true;
}

namespace {

// The directory name inside parent that equals name without regard to case, preferring the exact
// one. Missing when parent is readable and holds none; Unknown when it cannot be read.
JobPresence FindDirectory(const std::string& parent, std::string& name) {
    struct stat st {};
    const std::string exact = parent + name;
    // When the exact name exists but is not a directory, the result is Missing and no other
    // spelling is tried.
    if (::stat(exact.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? JobPresence::Present : JobPresence::Missing;
    if (errno != ENOENT)
        return JobPresence::Unknown;
    DIR* d = ::opendir(parent.c_str());
    if (!d)
        return JobPresence::Unknown;
    JobPresence found = JobPresence::Missing;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(d);
        if (!e) {
            // A read error counts only when no match was found; a stat failure found earlier
            // already gives Unknown.
            if (errno != 0 && found == JobPresence::Missing)
                found = JobPresence::Unknown; // the listing stopped early
            break;
        }
        if (!EqualNoCase(e->d_name, name))
            continue;
        if (::stat((parent + e->d_name).c_str(), &st) != 0) {
            // Scanning goes on after this, so a later name that matches and is a directory still
            // gives Present.
            found = JobPresence::Unknown;
        } else if (S_ISDIR(st.st_mode)) {
            // The caller gets the spelling found on disk and builds the next path with it.
            name = e->d_name;
            found = JobPresence::Present;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// The sections of a jobs.ini whose lock is held: read straight from the file.
JobPresence SectionInFile(const std::string& path, const std::string& job) {
    // Reads the file directly, not through KINIFile, whose constructor takes the lock this caller
    // already holds.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? JobPresence::Missing : JobPresence::Unknown; // no file: no jobs
    std::string text;
    int err = ReadAll(fd, text);
    ::close(fd);
    if (err != 0)
        return JobPresence::Unknown;
    IniDocument doc;
    try {
        doc.LoadFromText(text);
    } catch (const std::exception&) {
        return JobPresence::Unknown;
    }
    return doc.SectionExists(job) ? JobPresence::Present : JobPresence::Missing;
}

} // namespace

// Returns Missing only when the job is proven absent: a malformed entry, a site or logger
// directory missing from a readable parent, or a jobs.ini without the section. A failure at any
// step gives Unknown.
JobPresence AttendantJobPresence(const std::string& networkDirIn, const std::string& entry,
                                 const std::string& heldJobsIni, const IniDocument* heldJobs) {
    std::string jobsIni, job;
    // A trailing '/' is needed because site and logger names are appended straight to this string.
    const std::string networkDir =
        networkDirIn.empty() || networkDirIn.back() == '/' ? networkDirIn : networkDirIn + "/";
    if (!AttendantJobLocation(networkDir, entry, jobsIni, job))
        return JobPresence::Missing;
    // The network directory itself must be readable: an unmounted or unreadable network proves
    // nothing about its jobs.
    if (DIR* d = ::opendir(networkDir.c_str()))
        ::closedir(d);
    else
        return JobPresence::Unknown;
    // Splitting again is sound here: AttendantJobLocation already found both backslashes.
    const size_t a = entry.find('\\'), b = entry.find('\\', a + 1);
    std::string site = entry.substr(0, a), logger = entry.substr(a + 1, b - a - 1);
    if (JobPresence p = FindDirectory(networkDir, site); p != JobPresence::Present)
        return p;
    const std::string siteDir = networkDir + site + "/";
    if (JobPresence p = FindDirectory(siteDir, logger); p != JobPresence::Present)
        return p;
    // Rebuilt with the on-disk spellings, and compared with heldJobsIni as an exact string. The
    // held document is used only when the two paths match byte for byte.
    jobsIni = siteDir + logger + "/jobs.ini";
    if (heldJobs && jobsIni == heldJobsIni)
        return heldJobs->SectionExists(job) ? JobPresence::Present : JobPresence::Missing;
    // The lock is local: it is held while SectionInFile reads and is released when the function
    // returns.
    KFileLock lock;
    try {
        if (!lock.TryAcquire(KINIFile::LockPathFor(jobsIni)))
            return JobPresence::Unknown; // a job of this logger is being written
    } catch (const std::exception&) {
        return JobPresence::Unknown;
    }
    return SectionInFile(jobsIni, job);
}

std::vector<std::string> MaintainAttendantList(const std::string& path, const std::string& entry, bool add,
                                               const std::string& heldJobsIni, const IniDocument* heldJobs) {
    // Keeps the path up to and including its last '/': "/net/attendantPC1.txt" gives "/net/". A
    // path without '/' gives "".
    const std::string networkDir = path.substr(0, path.rfind('/') + 1);
    std::vector<std::string> dropped;
    RewriteListFile(path, [&](std::vector<std::string>& sorted) {
        std::vector<std::string> kept;
        for (const std::string& e : sorted) {
            // The entry being set is never checked. Other entries are dropped only on Missing, so
            // Unknown ones stay.
            if (!EqualNoCase(e, entry) &&
                AttendantJobPresence(networkDir, e, heldJobsIni, heldJobs) == JobPresence::Missing)
                dropped.push_back(e);
            else
                kept.push_back(e);
        }
        sorted = std::move(kept);
        // Adds or removes the entry after pruning.
        SetListed(sorted, entry, add);
        return true;
    });
    return dropped;
}

bool DropMissingAttendantEntry(const std::string& path, const std::string& entry) {
    const std::string networkDir = path.substr(0, path.rfind('/') + 1);
    bool dropped = false;
    RewriteListFile(path, [&](std::vector<std::string>& sorted) {
        auto at =
            std::find_if(sorted.begin(), sorted.end(), [&](const std::string& e) { return e == entry; });
        // Unlike MaintainAttendantList, names are compared with exact case, and no held document
        // is passed, so the check takes the logger's lock itself. The list is left alone when the
        // entry is absent or its job is not proven Missing.
        if (at == sorted.end() || AttendantJobPresence(networkDir, entry) != JobPresence::Missing)
            return false;
        sorted.erase(at);
        dropped = true;
        return true;
    });
    return dropped;
}

} // namespace lumlog
