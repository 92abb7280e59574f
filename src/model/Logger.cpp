// Loggers: the logger directory's lumlog.ini and the logger's text log.
#include "base/FdIO.h"
#include "model/Network.h"
#include "model/ObjectKeys.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace lumlog {

// Built once, on first call, as a function-local static. Every row names its section, so LoadFrom
// and SaveTo pass no section. The row order is the order the keys are written in.
const KeyTable<KLUMLOG>& LoggerKeys() {
    using L = KLUMLOG;
    static const KeyTable<KLUMLOG> table = {
        Str<L>("COMMUNICATION", "CommProfile", &L::CommProfile, "Default"),
        Str<L>("COMMUNICATION", "PhoneEntry", &L::PhoneEntry),
        Bool<L>("LOG", "Log", &L::Log, true),
        Int<L>("LOG", "LogSize", &L::LogSize, 1024, AtLeast(0)), // kilobytes; 0 rotates every log
        Str<L>("LUMLOG", "BaseCal", &L::BaseCal, "Default.CAL"),
        Str<L>("LUMLOG", "BaseSol", &L::BaseSol, "Default.SOL"),
        Str<L>("LUMLOG", "UserPassword", &L::UserPassword, "Rorurer!"),
        Str<L>("LUMLOG", "SupervisorPassword", &L::SupervisorPassword),
        Str<L>("LUMLOG", "LUMLOGProfile", &L::LUMLOGProfile, "Default"),
        Int<L>("LUMLOG", "PCMCIASize", &L::PCMCIASize, 0, OneOf(std::vector<int64_t>{0, 512, 1024, 2048})),
        Bool<L>("LUMLOG", "TransferBuffer", &L::TransferBuffer, true),
        Int<L>("LUMLOG", "TimeAdjust", &L::TimeAdjust, 0, Between(-200, 200)),
    };
    return table;
}

KLUMLOG::KLUMLOG(KLUMLOGs* collection)
    : KDirObject("KLUMLOG", "lumlog.ini"), Profiles(std::make_unique<KLUMLOGProfiles>(this)),
      Jobs(std::make_unique<KLUMLOGJobs>(this)), collection_(collection) {
    // Sets every field to its default, so an object that is never loaded still holds in-range
    // values, e.g. LogSize 1024.
    ResetKeys(LoggerKeys(), *this);
    IconIndex[0] = IconIndex[1] = 2;
}

// Unlike CloseLog, this closes the descriptor without writing the closing line. Jobs are released
// before Profiles.
KLUMLOG::~KLUMLOG() {
    if (logFd_ >= 0)
        ::close(logFd_);
    Jobs.reset();
    Profiles.reset();
}

KSite* KLUMLOG::Site() const { return collection_->Parent(); }
std::string KLUMLOG::ParentDirectory() const { return collection_->Directory(); }

void KLUMLOG::LoadFrom(const IniDocument& ini) { LoadKeys(LoggerKeys(), *this, ini); }
void KLUMLOG::SaveTo(IniDocument& ini) const { SaveKeys(LoggerKeys(), *this, ini); }

// Keys missing from lumlog.ini keep their current values. An unreadable value still lets the other
// keys load, and the EConvertError is raised afterwards.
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

// Returns -1, touching nothing, while profiles exist on disk; it also returns -1 when RemoveTree
// fails. Only after the directory is removed is the object taken out of its collection.
int KLUMLOG::Delete() {
    Trace("Delete object " + Directory());
    if (!DeleteRefusal().empty() || !RemoveTree(Directory()))
        return -1;
    collection_->Remove(this);
    return 0;
}

std::string KLUMLOG::DeleteRefusal() const {
    const int profiles = Profiles->CountOnDisk();
    if (profiles == 0)
        return {};
    return "Unable to delete this LUMLOG due to " + std::to_string(profiles) +
           " existing LUMLOG Profile(s).\r\n\r\nRemove all existing LUMLOG Profiles first, before removing a "
           "LUMLOG.";
}

// Reloads the settings first, so Log and LogSize are current. It does nothing when logging is off
// or the log is already open.
void KLUMLOG::OpenLog() {
    Edit();
    if (!Log || logFd_ >= 0)
        return;
    std::string path = LogPath();
    struct stat st {};
    bool exists = ::stat(path.c_str(), &st) == 0;
    int64_t size = exists ? static_cast<int64_t>(st.st_size) : 0;
    // The cast to 64 bits keeps the multiplication from overflowing. LogSize 1024 rotates once the
    // log exceeds 1048576 bytes. LogSize 0 rotates any non-empty log, but an empty one is not
    // rotated. Only one previous copy is kept, since lumlog.lo~ is removed first.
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

// Does nothing while the log is closed. Each line is prefixed with the date and time and ends in
// CRLF.
void KLUMLOG::WriteLog(const std::string& text) {
    if (logFd_ < 0)
        return;
    std::time_t now = std::time(nullptr);
    std::string line = ShortDateText(now) + " " + LongTimeText(now) + " " + text + "\r\n";
    if (int err = WriteAll(logFd_, line.data(), line.size()))
        throw std::system_error(err, std::generic_category(), "Unable to write " + LogPath());
}

void KLUMLOG::CloseLog() {
    if (logFd_ < 0)
        return;
    std::string error;
    int err = 0;
    // A failed closing line is remembered, but the descriptor is still closed. logFd_ is reset
    // even on failure, so a later OpenLog can reopen the log. The write error takes precedence
    // over the close error.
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

// The logger collection uses its parent's directory as its own.
std::string KLUMLOGs::Directory() const { return Parent()->Directory(); }

} // namespace lumlog
