/*
 * Reads what a web entry publishes through the network model and makes the stamps that tell when
 * it must be read again. ReadPublication opens the network file, reads the entry's settings, then
 * takes each line of the entry's list as site\logger\profile, keeps only those naming existing
 * objects whose folder resolves inside the network folder, and collects the site's altitude and
 * the logger's jobs. The stamp joins the sizes, times and inodes of web.ini, the list, the network
 * file and each published logger's jobs.ini.
 */
#include "web/Publication.h"

#include "base/Text.h"
#include "model/Network.h"

#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>

namespace lumlog::web {
namespace {

// Each part ends in ';' so joined stamps stay unambiguous; a missing file gives "-;", so its
// appearance also changes the stamp.
std::string StatStamp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "-;";
    return std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ino) + ";";
}

// Splits on every backslash and keeps empty parts: "a\b\c" gives three, "a\\b" gives "a", "" and
// "b", a line without one gives one.
std::vector<std::string> SplitEntry(const std::string& line) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t at = line.find('\\', start);
        parts.push_back(line.substr(start, at - start));
        if (at == std::string::npos)
            break;
        start = at + 1;
    }
    return parts;
}

// Codes 0, 1 and 2 count in minutes, hours and days: interval 5 with code 1 gives 18000 s. Another
// code or a non-positive interval gives 0, not repeated.
int64_t RepeatSecondsOf(int32_t freq, int32_t interval) {
    if (interval <= 0)
        return 0;
    switch (freq) {
    case 0: return int64_t{interval} * 60;
    case 1: return int64_t{interval} * 3600;
    case 2: return int64_t{interval} * 86400;
    default: return 0;
    }
}

} // namespace

// Linear search; the first match is returned, and ReadPublication never adds a second.
const PublishedProfile* Publication::Find(const std::string& site, const std::string& logger,
                                          const std::string& profile) const {
    for (const PublishedProfile& p : profiles)
        if (p.site == site && p.logger == logger && p.profile == profile)
            return &p;
    return nullptr;
}

// Both paths are resolved through links; a failure of either gives empty.
std::string RealPathInside(const std::string& path, const std::string& root) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return {};
    std::string p(real);
    std::free(real);
    char* realRoot = ::realpath(root.c_str(), nullptr);
    if (!realRoot)
        return {};
    std::string r(realRoot);
    std::free(realRoot);
    // The trailing '/' keeps "/net2/x" from counting as inside "/net"; the size test excludes the
    // root itself.
    if (r != "/")
        r += '/';
    return p.size() > r.size() && p.compare(0, r.size(), r) == 0 ? p : std::string();
}

namespace {

// Paths are joined by plain concatenation, so networkDir must end with a separator.
std::string BaseStamp(const std::string& networkDir, const std::string& entry) {
    return StatStamp(networkDir + "web.ini") + StatStamp(networkDir + "web" + entry + ".txt") +
           StatStamp(networkDir + "lumlog.net");
}

// One part per profile in order, so a logger with several published profiles is stamped once for
// each.
std::string JobsStamp(const std::string& networkDir, const std::vector<PublishedProfile>& profiles) {
    std::string s;
    for (const PublishedProfile& p : profiles)
        s += StatStamp(networkDir + p.site + "/" + p.logger + "/jobs.ini");
    return s;
}

} // namespace

std::string PublicationStamp(const std::string& networkDir, const std::string& entry,
                             const std::vector<PublishedProfile>& profiles) {
    return BaseStamp(networkDir, entry) + JobsStamp(networkDir, profiles);
}

Publication ReadPublication(const std::string& networkFile, const std::string& entry) {
    Publication out;
    KNetwork net(CurrentApiTraceSink());
    if (net.Open(networkFile) != 0)
        throw std::runtime_error("Cannot open the network file " + PrintableText(networkFile));
    const std::string dir = net.Directory;
    // Stamped before reading, so that a change made while it is read is seen at the next check.
    const std::string before = BaseStamp(dir, entry);
    out.networkName = net.DisplayName();
    net.Webs->Requery();
    if (KWeb* web = net.Webs->Find(entry)) {
        web->Edit();
        out.entryFound = true;
        out.footerText = web->FooterText;
        out.footerEmail = web->FooterEmail;
        out.maxObjects = web->MaxDataManagerObjects;
    }
    if (out.entryFound) {
        net.Sites->Requery();
        for (const std::string& line : ReadListFile(dir + "web" + entry + ".txt")) {
            const std::vector<std::string> parts = SplitEntry(line);
            if (parts.size() != 3 || !IsValidObjectName(parts[0]) || !IsValidObjectName(parts[1]) ||
                !IsValidObjectName(parts[2]))
                continue;
            // Sites, loggers and profiles are found by folder name with a trailing '/', each
            // collection requeried first.
            KSite* site = net.Sites->Find(parts[0] + "/");
            if (!site)
                continue;
            site->LUMLOGs->Requery();
            KLUMLOG* logger = site->LUMLOGs->Find(parts[1] + "/");
            if (!logger)
                continue;
            logger->Profiles->Requery();
            KLUMLOGProfile* profile = logger->Profiles->Find(parts[2] + "/");
            if (!profile)
                continue;
            PublishedProfile p;
            p.site = parts[0];
            p.logger = parts[1];
            p.profile = parts[2];
            // A profile folder that is a link out of the network is not published.
            p.dir = RealPathInside(profile->Directory(), dir);
            // A duplicate line is skipped and the first occurrence stays.
            if (p.dir.empty() || out.Find(p.site, p.logger, p.profile))
                continue;
            try {
                site->Edit();
                // An altitude unit of 1 is metres; any other is feet converted: 1000 ft gives
                // 304.8 m.
                p.altitudeMetres = site->AltitudeUnit == 1 ? site->Altitude : site->Altitude * 0.3048;
                logger->Jobs->Requery();
                for (const auto& job : *logger->Jobs) {
                    job->Edit();
                    JobInfo j;
                    j.name = job->Name;
                    j.enabled = job->Enabled;
                    j.repeatSeconds = RepeatSecondsOf(job->JobFreq, job->RepeatInterval);
                    j.logPath = logger->Directory() + "job" + job->Name + ".log";
                    p.jobs.push_back(std::move(j));
                }
            } catch (const std::exception&) {
                // A site.ini or jobs.ini that cannot be read leaves the health without them.
            }
            out.profiles.push_back(std::move(p));
        }
    }
    // When the entry is not found the list is not read and the stamp still covers the base files.
    out.stamp = before + JobsStamp(dir, out.profiles);
    return out;
}

} // namespace lumlog::web
