// The scheduler's view of a network directory: the attendant list of one computer and the
// schedule keys of the jobs it names, read and written under the directories' INI locks.
#pragma once
#include "attendant/Scheduler.h"

#include <string>

namespace lumlog {

class NetworkJobStore : public JobStore {
  public:
    // networkDirectory with a trailing '/'; computer: the name in "attendant" + computer + ".txt"
    // and the default TargetHost of a job without one.
    NetworkJobStore(std::string networkDirectory, std::string computer);

    std::vector<std::string> Entries() override;
    bool Read(const std::string& entry, ScheduledJob& job) override;
    bool WriteRun(const std::string& entry, double nextRun, double lastRun) override;
    bool DropIfMissing(const std::string& entry) override;

    std::string ListPath() const;
    // "site\logger\job" -> the jobs.ini of the logger and the job name; false for entries that do
    // not name a job inside the network directory.
    bool Locate(const std::string& entry, std::string& jobsIni, std::string& job) const;

  private:
    std::string dir_, computer_;
};

class KLUMLOGJob;

// What the job runner needs to run a job at once ("Test Run" in the logger's job list): the network
// file and the site, logger and job names. Reloads the job from its file first.
struct JobRunTarget {
    std::string NetworkFile, Site, Logger, Job;
    // "site\logger\job", the form of the job command line and the attendant list
    std::string Entry() const { return Site + "\\" + Logger + "\\" + Job; }
};
JobRunTarget TestRunTarget(KLUMLOGJob& job);

// The name of a network: the name of the directory that holds its network file.
std::string NetworkNameOf(const std::string& networkFile);

} // namespace lumlog
