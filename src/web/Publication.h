// What one web entry publishes: the entry's settings from web.ini and the profiles named by the
// lines of its list "web<entry>.txt" (site\logger\profile) that are profile folders of the network.
// Read through the network model; re-read when web.ini, the list, the network file or a published
// logger's jobs.ini change.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace lumlog::web {

// An Attendant job of a published profile's logger, as far as the station health needs it.
struct JobInfo {
    std::string name;
    bool enabled = false;
    int64_t repeatSeconds = 0; // 0: not repeated
    std::string logPath;       // the job log the Attendant writes in the logger's folder
};

struct PublishedProfile {
    std::string site, logger, profile; // display names (folder names)
    std::string dir;                   // the profile folder's real path, without a trailing '/'
    std::vector<JobInfo> jobs;
    double altitudeMetres = 0;
};

struct Publication {
    bool entryFound = false;
    std::string networkName;
    std::string footerText, footerEmail;
    int maxObjects = 5;
    std::vector<PublishedProfile> profiles; // in the list's order
    std::string stamp;                      // sizes and times of the files it was read from
    const PublishedProfile* Find(const std::string& site, const std::string& logger,
                                 const std::string& profile) const;
};

// The sizes and modification times of the files a publication is read from (web.ini, the list,
// the network file and the jobs.ini of the loggers of profiles): it changes when any of them does.
std::string PublicationStamp(const std::string& networkDir, const std::string& entry,
                             const std::vector<PublishedProfile>& profiles);

// Reads the publication. Throws std::runtime_error when the network file cannot be opened.
Publication ReadPublication(const std::string& networkFile, const std::string& entry);

// The real path of path when it lies inside the folder root (both resolved); empty otherwise.
std::string RealPathInside(const std::string& path, const std::string& root);

} // namespace lumlog::web
