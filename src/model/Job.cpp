// Attendant jobs: the sections of a logger's jobs.ini, and their entries in the attendant lists.
#include "model/HostInfo.h"
#include "model/Network.h"
#include "model/ObjectKeys.h"

namespace lumlog {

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
    ResetKeys(JobKeys(), *this);
    TargetHost = CurrentHost().ComputerName();
}

void KLUMLOGJob::LoadFrom(const IniDocument& ini) { LoadKeys(JobKeys(), *this, ini, Name); }
void KLUMLOGJob::SaveTo(IniDocument& ini) const { SaveKeys(JobKeys(), *this, ini, Name); }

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

} // namespace lumlog
