/*
 * Answers the site's GET and HEAD requests. Route parses the path, takes the current Publication,
 * and then either serves a cached HTML or JSON page, hands over an open data file, or asks
 * Products for a made table, netCDF or plot and hands that file over. Impl keeps its shared state
 * under StateMutex: the publication and when it was last confirmed, rendered pages by URL, the
 * keys being rendered, and health by profile folder. Each cached item carries a signature made
 * from the publication stamp, health signatures and a time bucket, and it is remade only when a
 * request finds that signature changed after the recheck interval. AnswerFromMemory answers static
 * files and fresh cached pages without reading anything; when it returns false the request still
 * needs Handle.
 */
#include "web/WebSite.h"

#include "base/FileLock.h"
#include "engine/Solvane.h"
#include "base/Sha256.h"
#include "base/Text.h"
#include "web/Health.h"
#include "web/Products.h"
#include "web/Publication.h"
#include "web/Route.h"
#include "web/WebText.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace lumlog::web {

// Closes the descriptor this object held, takes the other's, and leaves the other holding -1 so
// its destructor closes nothing; self-assignment is skipped so a held descriptor is never closed.
OpenFile& OpenFile::operator=(OpenFile&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = o.fd_;
        size_ = o.size_;
        modified_ = o.modified_;
        o.fd_ = -1;
    }
    return *this;
}

OpenFile::~OpenFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

// The caller owns the returned descriptor and its closing; this object holds -1 afterwards.
int OpenFile::Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The one answer for everything that is not published: it never tells whether a path exists.
constexpr const char* kNotFoundText = "Not found.\n";

Response NotFound() {
    Response r;
    r.Status = 404;
    r.ContentType = "text/plain; charset=utf-8";
    r.Body = kNotFoundText;
    r.CacheControl = "no-cache";
    return r;
}

Response Text(int status, const std::string& text) {
    Response r;
    r.Status = status;
    r.ContentType = "text/plain; charset=utf-8";
    // A newline is added here, so callers pass their text without one.
    r.Body = text + "\n";
    r.CacheControl = "no-cache";
    return r;
}

// Non-finite values become JSON null, which the HTML cells show as is; Number(0.12345, 3) gives
// "0.123".
std::string Number(double v, int decimals) {
    if (!std::isfinite(v))
        return "null";
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Always UTC through gmtime_r: time 0 gives "1970-01-01T00:00:00Z".
std::string IsoTime(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Below 10 KiB the size is exact, below 10 MiB in whole kilobytes, else in megabytes to one
// decimal: 20480 gives "20 KB", 15728640 gives "15.0 MB".
std::string SizeText(uint64_t bytes) {
    char buf[32];
    if (bytes < 10 * 1024)
        std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
    else if (bytes < 10ull * 1024 * 1024)
        std::snprintf(buf, sizeof buf, "%.0f KB", bytes / 1024.0);
    else
        std::snprintf(buf, sizeof buf, "%.1f MB", bytes / 1048576.0);
    return buf;
}

// An SVG document for inline use in a page: without its XML declaration.
std::string InlineSvg(const std::string& svg) {
    // Everything before the first "<svg" is dropped; text without "<svg" gives an empty string.
    const size_t at = svg.find("<svg");
    return at == std::string::npos ? std::string() : svg.substr(at);
}

// Served at /static/style.css from the program itself; Frame links every page to it.
constexpr const char* kStyle =
    R"(body{font-family:"DejaVu Sans",sans-serif;margin:0;color:#1d2430;background:#f6f7f9}
header{background:#1f4e79;color:#fff;padding:.8em 1.2em}header a{color:#fff;text-decoration:none}
header h1{margin:0;font-size:1.4em}main{padding:1em 1.2em;max-width:1200px}
h2{font-size:1.15em;margin:1.2em 0 .4em}h3{font-size:1em;margin:.8em 0 .3em}
table{border-collapse:collapse;background:#fff;margin:.3em 0 1em}th,td{border:1px solid #d0d5dc;padding:.3em .6em;text-align:left;vertical-align:top}
th{background:#e8ecf1}td.n{text-align:right}tr.stale td{background:#fde8e6}.stale .age,.bad{color:#a4161a;font-weight:bold}
.ok{color:#1b6e20}.warn{color:#9a5b00;font-weight:bold}.muted{color:#6b7480}
.chart{background:#fff;border:1px solid #d0d5dc;margin:.4em 0 1em;max-width:100%;overflow:auto}.chart svg{max-width:100%;height:auto;display:block}
footer{border-top:1px solid #d0d5dc;padding:.8em 1.2em;color:#4a5360;font-size:.9em}
)";

// The pages' icon (a sun over a horizon), so that a browser asks for nothing else.
constexpr const char* kIcon = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">
<rect width="32" height="32" rx="6" fill="#1f4e79"/><circle cx="16" cy="15" r="6" fill="#f6c343"/>
<path d="M16 3v4M16 23v4M4 15h4M24 15h4M7.5 6.5l2.8 2.8M21.7 20.7l2.8 2.8M24.5 6.5l-2.8 2.8M10.3 20.7l-2.8 2.8" stroke="#f6c343" stroke-width="2"/>
<rect y="24" width="32" height="8" fill="#2f6f3e"/></svg>
)";

// One rendered page: its body and ETag, the signature of the inputs it was made from, built on the
// wall clock (sent as Last-Modified) and checked on the steady clock (when the signature was last
// confirmed).
struct CachedPage {
    std::string body, contentType, etag, signature;
    std::time_t built = 0;
    Clock::time_point checked;
};

// Health of one profile folder with the signature it was computed for; shared, so a page being
// rendered keeps its copy even after the map entry is replaced.
struct CachedHealth {
    std::string signature;
    std::shared_ptr<const ProfileHealth> health;
};

} // namespace

// Published, PublicationChecked, Pages, Rendering and Healths are read and written only while
// StateMutex is held.
struct WebSite::Impl {
    WebSiteOptions Options;
    std::string NetworkDir; // with trailing '/'
    // Makes and keeps the derived products in the network folder's webcache.
    std::unique_ptr<Products> Made;

    std::mutex StateMutex;
    std::shared_ptr<const Publication> Published;
    // Steady-clock time at which Published was last read or confirmed unchanged.
    Clock::time_point PublicationChecked;
    std::map<std::string, CachedPage> Pages;
    std::set<std::string> Rendering;             // pages being made anew
    std::map<std::string, CachedHealth> Healths; // by profile folder
    std::mutex HealthMutex;                      // one health computation at a time
    std::mutex ReadMutex;                        // one reading of the publication at a time

    // Options.Now, when set, replaces the wall clock for every age, day bucket and timestamp here.
    std::time_t Now() const { return Options.Now ? Options.Now() : std::time(nullptr); }
    // The age of the newest record (of the newest file's time when no file could be read) and
    // whether the station is stale, at the page's time: an old file copied into the folder is
    // as old as its records.
    static std::time_t NewestData(const ProfileHealth& h) {
        return h.newestRecord != 0 ? h.newestRecord : h.newestTime;
    }
    int64_t Age(const ProfileHealth& h) const {
        // With no data file the age is 0 instead of the distance from time 0; a record at 10:00
        // seen at 12:30 gives 9000 seconds.
        return h.newest.empty() ? 0 : static_cast<int64_t>(Now() - NewestData(h));
    }
    bool Stale(const ProfileHealth& h) const {
        // A missing folder is not stale (HealthCells reports it on its own); a folder with no data
        // files always is; otherwise stale once the age exceeds staleAfter.
        return h.folderFound && (h.newest.empty() || Age(h) > h.staleAfter);
    }
    std::chrono::milliseconds Recheck() const {
        // How long a publication or page is trusted before its signature is made again.
        return std::chrono::milliseconds(Options.RecheckMilliseconds);
    }

    std::shared_ptr<const Publication> Current();
    std::shared_ptr<const ProfileHealth> HealthOf(const PublishedProfile& p, std::string& signature);
    Response Page(const std::string& key, const std::string& contentType,
                  const std::function<void(std::string& signature)>& sign,
                  const std::function<std::string()>& render);
    Response Route(const Request& request);
    bool FromMemory(const Request& request, Response& response);
    Response FileOf(const Publication& pub, const PublishedProfile& p, const std::string& name);
    Response ProductOf(const PublishedProfile& p, const std::string& name, ProductKind kind,
                       const std::string& query = {});

    std::string NetworkHtml(const Publication& pub);
    std::string NetworkJson(const Publication& pub);
    std::string ProfileHtml(const Publication& pub, const PublishedProfile& p);
    std::string ProfileJson(const Publication& pub, const PublishedProfile& p);
    std::string HealthJson(const PublishedProfile& p, const ProfileHealth& h);
    std::string HealthCells(const PublishedProfile& p, const ProfileHealth& h);
    std::string Frame(const Publication& pub, const std::string& title, const std::string& heading,
                      const std::string& body);
};

// Reads the network file again only when the recheck interval has passed and the stamp of its
// files has changed; the first check under StateMutex is the path most requests take.
std::shared_ptr<const Publication> WebSite::Impl::Current() {
    std::shared_ptr<const Publication> pub;
    {
        std::lock_guard<std::mutex> lock(StateMutex);
        if (Published && Clock::now() - PublicationChecked < Recheck())
            return Published;
        pub = Published;
    }
    // One reader of the network at a time: the INI locks exclude the other threads of this
    // process too. The others answer from the publication as it was meanwhile (only the first
    // one, when there is none yet, waits for it).
    std::unique_lock<std::mutex> reading(ReadMutex, std::try_to_lock);
    if (!reading.owns_lock()) {
        if (pub)
            return pub;
        // With no publication there is nothing to answer from, so this thread waits for the
        // reader.
        reading.lock();
    }
    {
        // Checked again after taking ReadMutex: the thread that held it may have just refreshed
        // the publication, and reading it again would be wasted.
        std::lock_guard<std::mutex> lock(StateMutex);
        if (Published && Clock::now() - PublicationChecked < Recheck())
            return Published;
        pub = Published;
    }
    // A stamp computed now that equals the one read with the publication means nothing changed, so
    // only the check time moves on.
    if (pub && PublicationStamp(NetworkDir, Options.EntryName, pub->profiles) == pub->stamp) {
        std::lock_guard<std::mutex> lock(StateMutex);
        PublicationChecked = Clock::now();
        return Published;
    }
    std::shared_ptr<const Publication> fresh;
    try {
        fresh = std::make_shared<const Publication>(ReadPublication(Options.NetworkFile, Options.EntryName));
    } catch (const std::exception&) {
        // The network cannot be read just now (a file locked or being replaced): the publication
        // stays as it was until the next check.
        if (!pub)
            throw;
        // The old publication is stored back with a new check time, so the next attempt to read
        // comes only after a full recheck interval.
        fresh = pub;
    }
    // Products' decoding limit follows maxObjects every time, even when the old publication is
    // kept.
    Made->SetMaxDecoded(static_cast<size_t>(fresh->maxObjects));
    std::lock_guard<std::mutex> lock(StateMutex);
    Published = fresh;
    PublicationChecked = Clock::now();
    return Published;
}

std::shared_ptr<const ProfileHealth> WebSite::Impl::HealthOf(const PublishedProfile& p,
                                                             std::string& signature) {
    // Yesterday's completeness changes with the day.
    signature = HealthSignature(p) + "|" + std::to_string(Now() / 86400);
    {
        std::lock_guard<std::mutex> lock(StateMutex);
        auto at = Healths.find(p.dir);
        if (at != Healths.end() && at->second.signature == signature)
            return at->second.health;
    }
    // HealthMutex admits one computation for all profiles; the second lookup keeps the threads
    // that queued behind it for the same profile from computing it again.
    std::lock_guard<std::mutex> one(HealthMutex);
    {
        std::lock_guard<std::mutex> lock(StateMutex);
        auto at = Healths.find(p.dir);
        if (at != Healths.end() && at->second.signature == signature)
            return at->second.health;
    }
    auto h = std::make_shared<const ProfileHealth>(
        ComputeHealth(p, Now(), [this](const std::string& folder, const std::function<void()>& work) {
            Made->WithEngine(folder, work);
        }));
    std::lock_guard<std::mutex> lock(StateMutex);
    // Replacing the entry leaves callers that hold the old shared pointer untouched.
    Healths[p.dir] = CachedHealth{signature, h};
    return h;
}

namespace {

Response PageAnswer(const CachedPage& c) {
    Response r;
    r.ContentType = c.contentType;
    r.Body = c.body;
    r.ETag = c.etag;
    r.LastModified = c.built;
    // no-cache asks the client to revalidate with the ETag before reusing the page.
    r.CacheControl = "no-cache";
    return r;
}

} // namespace

// Within the recheck interval the cached page is answered without calling sign. After it, sign
// computes the current signature: an unchanged one only renews checked, a changed one renders the
// page again while its key is in Rendering, so concurrent requests get the old copy instead of
// rendering too.
Response WebSite::Impl::Page(const std::string& key, const std::string& contentType,
                             const std::function<void(std::string& signature)>& sign,
                             const std::function<std::string()>& render) {
    const auto finish = PageAnswer;
    {
        std::lock_guard<std::mutex> lock(StateMutex);
        auto at = Pages.find(key);
        if (at != Pages.end() && Clock::now() - at->second.checked < Recheck())
            return finish(at->second);
    }
    std::string signature;
    sign(signature);
    {
        std::lock_guard<std::mutex> lock(StateMutex);
        auto at = Pages.find(key);
        if (at != Pages.end() && at->second.signature == signature) {
            at->second.checked = Clock::now();
            return finish(at->second);
        }
        // Another request is making the page anew: this one answers with the page as it was.
        if (at != Pages.end() && Rendering.count(key))
            return finish(at->second);
        // A key never cached has no old copy, so every request for it renders; only later rebuilds
        // are shared.
        Rendering.insert(key);
    }
    // Takes the key out of Rendering on every way out, including a throwing render; otherwise the
    // key would stay marked and every later request would get the old page.
    struct Done {
        Impl& site;
        const std::string& key;
        ~Done() {
            std::lock_guard<std::mutex> lock(site.StateMutex);
            site.Rendering.erase(key);
        }
    } done{*this, key};
    CachedPage c;
    c.body = render();
    c.contentType = contentType;
    // The first 24 hex digits of the body's SHA-256, quoted: an unchanged body keeps its ETag
    // across rebuilds.
    c.etag = "\"" + Sha256Hex(c.body).substr(0, 24) + "\"";
    c.signature = signature;
    c.built = Now();
    c.checked = Clock::now();
    std::lock_guard<std::mutex> lock(StateMutex);
    Pages[key] = c;
    return finish(c);
}

// Heading and body go in as they are, so callers escape what they put in them, as ProfileHtml does
// with Html(p.profile); the title is escaped here.
std::string WebSite::Impl::Frame(const Publication& pub, const std::string& title, const std::string& heading,
                                 const std::string& body) {
    std::string footer = Html(pub.footerText);
    // The separator is added only when footer text comes before the address.
    if (!pub.footerEmail.empty())
        footer += (footer.empty() ? "" : " &middot; ") + std::string("Contact: <a href=\"mailto:") +
                  Html(UrlSegment(pub.footerEmail)) + "\">" + Html(pub.footerEmail) + "</a>";
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" +
           Html(title) +
           "</title><link rel=\"stylesheet\" href=\"/static/style.css\">"
           "<link rel=\"icon\" type=\"image/svg+xml\" "
           "href=\"/static/icon.svg\"></head>\n<body><header><h1><a "
           "href=\"/\">" +
           Html(pub.networkName) + "</a>" + heading + "</h1></header>\n<main>\n" + body +
           "</main>\n<footer>" + footer + "</footer>\n</body></html>\n";
}

// Six cells, matching the six health columns of both tables; a missing folder gives one cell
// spanning all six.
std::string WebSite::Impl::HealthCells(const PublishedProfile& p, const ProfileHealth& h) {
    std::string s;
    const int64_t age = Age(h);
    if (!h.folderFound)
        return "<td colspan=\"6\" class=\"bad\">The profile folder is not there.</td>";
    // Newest data file and its age.
    if (h.newest.empty())
        s += "<td class=\"bad\">no data files</td><td></td>";
    else
        s += "<td><a href=\"" +
             Html(ProductUrl(ProfileUrl(p.site, p.logger, p.profile), RouteKind::File, h.newest)) + "\">" +
             Html(h.newest) + "</a><br><span class=\"muted\">" +
             (h.newestRecord != 0 ? "newest record " + Html(UtcText(h.newestRecord))
                                  : "no readable record, file of " + Html(UtcText(h.newestTime))) +
             "</span></td><td class=\"age\">" + Html(AgeText(age)) + (Stale(h) ? " (stale)" : "") + "</td>";
    // Yesterday's completeness.
    if (h.hasYesterday)
        s += "<td class=\"n" + std::string(h.yesterdayShare < 0.9 ? " warn" : "") + "\">" +
             Number(100 * h.yesterdayShare, 1) + " %</td>";
    else
        s += "<td class=\"muted\">no records</td>";
    // The last job.
    const JobState* last = nullptr;
    // The newest logged run over all jobs; jobs without a log are skipped, and on equal times the
    // first in order is kept.
    for (const JobState& j : h.jobs)
        if (j.hasLog && (!last || j.when > last->when))
            last = &j;
    if (last)
        s += "<td><span class=\"" + std::string(last->failed ? "bad" : "ok") + "\">" + Html(last->name) +
             ": " + Html(last->result) + "</span><br><span class=\"muted\">" + Html(UtcText(last->when)) +
             "</span></td>";
    else
        s += "<td class=\"muted\">no job log</td>";
    // Calibration trend.
    if (!h.hasTrend)
        s += "<td class=\"muted\">no Langley history</td>";
    else if (h.trendFindings.empty())
        s += "<td class=\"ok\">steady</td>";
    else {
        std::string f;
        for (const std::string& t : h.trendFindings)
            f += (f.empty() ? "" : "<br>") + Html(t);
        s += "<td class=\"warn\">" + f + "</td>";
    }
    // Aerosol optical depth at 500 nm.
    if (h.hasAod)
        s += "<td class=\"n\">" + Number(h.aod500, 3) + "<br><span class=\"muted\">" +
             Html(UtcText(h.aodTime)) + "</span></td>";
    else
        s += "<td class=\"muted\">&ndash;</td>";
    return s;
}

// Puts a heading per site and a table per logger; a site or logger seen again after others gets
// its heading again, so grouped profiles give one table each.
std::string WebSite::Impl::NetworkHtml(const Publication& pub) {
    std::string body;
    if (pub.profiles.empty())
        body += "<p>No profile is published.</p>\n";
    std::string site, logger;
    bool open = false;
    const std::string head = "<table><thead><tr><th>Profile</th><th>Newest data file</th><th>Age</th>"
                             "<th>Yesterday</th><th>Last Attendant job</th><th>Calibration trend</th>"
                             "<th>AOD 500 nm</th></tr></thead><tbody>\n";
    for (const PublishedProfile& p : pub.profiles) {
        if (p.site != site) {
            if (open)
                body += "</tbody></table>\n";
            open = false;
            site = p.site;
            // Clearing the logger makes a new site always start a new table, even when its first
            // logger has the last one's name.
            logger.clear();
            body += "<h2>Site " + Html(p.site) + "</h2>\n";
        }
        if (p.logger != logger) {
            if (open)
                body += "</tbody></table>\n";
            logger = p.logger;
            body += "<h3>Logger " + Html(p.logger) + "</h3>\n" + head;
            open = true;
        }
        std::string signature;
        // May compute the profile's health here, under HealthMutex, when its signature changed.
        const auto h = HealthOf(p, signature);
        body += "<tr" + std::string(Stale(*h) ? " class=\"stale\"" : "") + "><td><a href=\"" +
                Html(ProfileUrl(p.site, p.logger, p.profile)) + "\">" + Html(p.profile) + "</a></td>" +
                HealthCells(p, *h) + "</tr>\n";
    }
    if (open)
        body += "</tbody></table>\n";
    body += "<p class=\"muted\">As of " + Html(UtcText(Now())) +
            ". The age is that of the newest record. A station is stale (red) when it has had no new "
            "record for twice its Attendant job's repeat interval and an hour more (two days without a job). "
            "<a href=\"/network.json\">JSON</a></p>\n";
    return Frame(pub, pub.networkName, "", body);
}

// The health object of both network.json and profile.json: a value that is absent is JSON null and
// never left out, so every key is always there.
std::string WebSite::Impl::HealthJson(const PublishedProfile& p, const ProfileHealth& h) {
    std::string s = "{\"folderFound\":" + std::string(h.folderFound ? "true" : "false");
    s += ",\"newestFile\":" + (h.newest.empty() ? std::string("null") : Json(h.newest));
    s += ",\"newestModified\":" + (h.newest.empty() ? std::string("null") : Json(IsoTime(h.newestTime)));
    s += ",\"newestRecord\":" + (h.newestRecord == 0 ? std::string("null") : Json(IsoTime(h.newestRecord)));
    // Without data files the age is null, not the 0 that Age returns.
    s += ",\"ageSeconds\":" + (h.newest.empty() ? std::string("null") : std::to_string(Age(h)));
    s += ",\"staleAfterSeconds\":" + std::to_string(h.staleAfter);
    s += ",\"stale\":" + std::string(Stale(h) ? "true" : "false");
    s += ",\"yesterday\":";
    if (h.hasYesterday)
        s += "{\"share\":" + Number(h.yesterdayShare, 4) +
             ",\"present\":" + std::to_string(h.yesterdayPresent) +
             ",\"expected\":" + std::to_string(h.yesterdayExpected) + "}";
    else
        s += "null";
    s += ",\"jobs\":[";
    for (size_t i = 0; i < h.jobs.size(); ++i) {
        const JobState& j = h.jobs[i];
        s += (i ? "," : "") + std::string("{\"name\":") + Json(j.name) +
             ",\"enabled\":" + (j.enabled ? "true" : "false") +
             ",\"lastRun\":" + (j.hasLog ? Json(IsoTime(j.when)) : "null") +
             ",\"failed\":" + (j.hasLog ? (j.failed ? "true" : "false") : "null") +
             ",\"result\":" + (j.hasLog ? Json(j.result) : "null") + "}";
    }
    s += "],\"calibrationTrend\":";
    if (h.hasTrend) {
        s += "{\"warning\":" + std::string(h.trendFindings.empty() ? "false" : "true") + ",\"findings\":[";
        for (size_t i = 0; i < h.trendFindings.size(); ++i)
            s += (i ? "," : "") + Json(h.trendFindings[i]);
        s += "]}";
    } else {
        s += "null";
    }
    s += ",\"aod500\":";
    if (h.hasAod)
        s += "{\"value\":" + Number(h.aod500, 4) + ",\"wavelengthNm\":" + Number(h.aodWavelength * 1000, 0) +
             ",\"time\":" + Json(IsoTime(h.aodTime)) + "}";
    else
        s += "null";
    (void)p;
    return s + "}";
}

std::string WebSite::Impl::NetworkJson(const Publication& pub) {
    std::string s = "{\"network\":" + Json(pub.networkName) + ",\"entry\":" + Json(Options.EntryName) +
                    ",\"generated\":" + Json(IsoTime(Now())) +
                    ",\"footer\":{\"text\":" + Json(pub.footerText) + ",\"email\":" + Json(pub.footerEmail) +
                    "},\"profiles\":[";
    for (size_t i = 0; i < pub.profiles.size(); ++i) {
        const PublishedProfile& p = pub.profiles[i];
        std::string signature;
        const auto h = HealthOf(p, signature);
        const std::string url = ProfileUrl(p.site, p.logger, p.profile);
        s += std::string(i ? "," : "") + "\n{\"site\":" + Json(p.site) + ",\"logger\":" + Json(p.logger) +
             ",\"profile\":" + Json(p.profile) + ",\"url\":" + Json(url) +
             ",\"json\":" + Json(url + "profile.json") + ",\"health\":" + HealthJson(p, *h) + "}";
    }
    return s + "\n]}\n";
}

// Health table first; with the profile folder missing the page stops there, as nothing else can be
// shown.
std::string WebSite::Impl::ProfileHtml(const Publication& pub, const PublishedProfile& p) {
    std::string signature;
    const auto h = HealthOf(p, signature);
    const std::string url = ProfileUrl(p.site, p.logger, p.profile);
    std::string body = "<p>Site " + Html(p.site) + " &middot; Logger " + Html(p.logger) +
                       " &middot; <a href=\"" + Html(url + "profile.json") + "\">JSON</a></p>\n";
    body +=
        "<h2>Station health</h2>\n<table><thead><tr><th>Newest data file</th><th>Age</th><th>Yesterday</th>"
        "<th>Last Attendant job</th><th>Calibration trend</th><th>AOD 500 nm</th></tr></thead><tbody><tr" +
        std::string(Stale(*h) ? " class=\"stale\"" : "") + ">" + HealthCells(p, *h) +
        "</tr></tbody></table>\n";
    if (!h->folderFound)
        return Frame(pub, p.profile, " &rsaquo; " + Html(p.profile), body);
    if (!h->jobs.empty()) {
        body += "<h3>Attendant jobs</h3><table><thead><tr><th>Job</th><th>Enabled</th><th>Last "
                "run</th><th>Result</th>"
                "</tr></thead><tbody>\n";
        for (const JobState& j : h->jobs)
            body += "<tr><td>" + Html(j.name) + "</td><td>" + (j.enabled ? "yes" : "no") + "</td><td>" +
                    (j.hasLog ? Html(UtcText(j.when)) : "&ndash;") + "</td><td class=\"" +
                    (j.failed ? "bad" : "ok") + "\">" + (j.hasLog ? Html(j.result) : "") + "</td></tr>\n";
        body += "</tbody></table>\n";
    }
    body += "<h2>Completeness</h2>\n";
    body += h->completenessSvg.empty()
                ? "<p class=\"muted\">No readable data files.</p>\n"
                : "<div class=\"chart\" id=\"completeness\">" + InlineSvg(h->completenessSvg) + "</div>\n";
    body += "<h2>Newest day</h2>\n";
    if (!h->newest.empty()) {
        std::string why;
        std::string dayPlot;
        // The newest file is resolved inside the profile folder first; a path that leaves it gives
        // no plot and the generic message.
        const std::string real = RealPathInside(p.dir + "/" + h->newest, p.dir);
        if (!real.empty()) {
            ProductInputs in{p.dir, real, h->solFile, h->calFile, p.site, p.logger, p.altitudeMetres};
            const std::string path = Made->Get(ProductKind::Plot, in, why);
            if (!path.empty()) {
                // The plot file is read whole and inlined, so the page carries the plot without
                // another request.
                std::ifstream f(path, std::ios::binary);
                std::ostringstream ss;
                ss << f.rdbuf();
                dayPlot = InlineSvg(ss.str());
            }
        }
        // Products' reason is shown when it gave one.
        body += dayPlot.empty() ? "<p class=\"bad\">" + Html(why.empty() ? "No day plot." : why) + "</p>\n"
                                : "<div class=\"chart\" id=\"dayplot\">" + dayPlot + "</div>\n";
    } else {
        body += "<p class=\"muted\">No data files.</p>\n";
    }
    body += "<h2>Calibration trend</h2>\n";
    body += h->trendSvg.empty() ? "<p class=\"muted\">No Langley history in the profile.</p>\n"
                                : "<div class=\"chart\" id=\"trend\">" + InlineSvg(h->trendSvg) + "</div>\n";
    body += "<h2>Aerosol optical depth</h2>\n";
    body +=
        h->aodSvg.empty()
            ? "<p class=\"muted\">" +
                  Html(h->aodNote.empty()
                           ? "No aerosol optical depth."
                           : WithoutPath(WithoutPath(h->aodNote, p.dir + "/", ""), p.dir, ".")) +
                  "</p>\n"
            : "<div class=\"chart\" id=\"aod\">" + InlineSvg(h->aodSvg) +
                  "</div>\n<p class=\"muted\">Medians of the clear and, apart, of the flagged rows over " +
                  std::to_string(h->aodBinMinutes) + " minutes.</p>\n";
    body += "<h2>Data and day files</h2>\n";
    if (h->files.empty()) {
        body += "<p class=\"muted\">No data files.</p>\n";
    } else {
        body +=
            "<table><thead><tr><th>File</th><th>Kind</th><th>Size</th><th>Period (UTC)</th><th>Records</th>"
            "<th>Products</th></tr></thead><tbody>\n";
        for (const DataFileInfo& f : h->files) {
            // Each file links to its raw file and its three products, the same URLs ProfileJson
            // lists.
            body += "<tr><td><a href=\"" + Html(ProductUrl(url, RouteKind::File, f.name)) + "\">" +
                    Html(f.name) + "</a></td><td>" + (f.dayFile ? "day file" : "data file") +
                    "</td><td class=\"n\">" + Html(SizeText(f.size)) + "</td>";
            // A file that could not be read gives its error across the period and record cells.
            if (!f.error.empty())
                body += "<td colspan=\"2\" class=\"bad\">" + Html(WithoutPath(f.error, p.dir + "/", "")) +
                        "</td>";
            else
                body += "<td>" +
                        (f.records ? Html(UtcText(f.first)) + " &ndash; " + Html(UtcText(f.last)) : "") +
                        "</td><td class=\"n\">" + std::to_string(f.records) + "</td>";
            body += "<td><a href=\"" + Html(ProductUrl(url, RouteKind::Table, f.name)) +
                    "\">table</a> &middot; <a href=\"" + Html(ProductUrl(url, RouteKind::Netcdf, f.name)) +
                    "\">netCDF</a> &middot; <a href=\"" + Html(ProductUrl(url, RouteKind::Plot, f.name)) +
                    "\">day plot</a></td></tr>\n";
        }
        body += "</tbody></table>\n";
    }
    return Frame(pub, p.profile + " - " + pub.networkName, " &rsaquo; " + Html(p.profile), body);
}

// The health object plus each data file with its times, error and the same four links the page
// shows.
std::string WebSite::Impl::ProfileJson(const Publication& pub, const PublishedProfile& p) {
    std::string signature;
    const auto h = HealthOf(p, signature);
    const std::string url = ProfileUrl(p.site, p.logger, p.profile);
    std::string s = "{\"network\":" + Json(pub.networkName) + ",\"site\":" + Json(p.site) +
                    ",\"logger\":" + Json(p.logger) + ",\"profile\":" + Json(p.profile) +
                    ",\"url\":" + Json(url) + ",\"generated\":" + Json(IsoTime(Now())) +
                    ",\"health\":" + HealthJson(p, *h) + ",\"files\":[";
    for (size_t i = 0; i < h->files.size(); ++i) {
        const DataFileInfo& f = h->files[i];
        s += std::string(i ? "," : "") + "\n{\"name\":" + Json(f.name) +
             ",\"kind\":" + (f.dayFile ? "\"day\"" : "\"data\"") + ",\"size\":" + std::to_string(f.size) +
             ",\"modified\":" + Json(IsoTime(f.modified)) + ",\"records\":" + std::to_string(f.records) +
             ",\"first\":" + (f.records ? Json(IsoTime(f.first)) : "null") +
             ",\"last\":" + (f.records ? Json(IsoTime(f.last)) : "null") +
             ",\"error\":" + (f.error.empty() ? "null" : Json(WithoutPath(f.error, p.dir + "/", ""))) +
             ",\"links\":{\"file\":" + Json(ProductUrl(url, RouteKind::File, f.name)) +
             ",\"table\":" + Json(ProductUrl(url, RouteKind::Table, f.name)) +
             ",\"netcdf\":" + Json(ProductUrl(url, RouteKind::Netcdf, f.name)) +
             ",\"plot\":" + Json(ProductUrl(url, RouteKind::Plot, f.name)) + "}}";
    }
    return s + "\n]}\n";
}

// A data file of a published profile, opened under the profile's data lock and handed over
// open: a merge that replaces the file afterwards replaces the directory entry, not the bytes
// this descriptor reads.
Response WebSite::Impl::FileOf(const Publication&, const PublishedProfile& p, const std::string& name) {
    // The name is checked before and after resolving: the real file must sit directly in the
    // profile folder and still have a data file name, so a link to a file elsewhere is not served.
    if (!IsDataFileName(name))
        return NotFound();
    const std::string real = RealPathInside(p.dir + "/" + name, p.dir);
    if (real.empty() || fs::path(real).parent_path().string() != p.dir ||
        !IsDataFileName(fs::path(real).filename().string()))
        return NotFound();
    int fd = -1;
    struct stat st {};
    {
        // DataLockMutex keeps this process's threads apart on the folder, the lock file other
        // processes. Only a refused Acquire with no open error gives 503; an error opening the
        // lock file, or an exception, lets the read go on without it.
        std::lock_guard<std::mutex> one(DataLockMutex(p.dir));
        KFileLock lock;
        bool locked = false;
        try {
            locked = lock.Acquire(p.dir + "/lockDATA.lock") || lock.OpenError() != 0;
        } catch (const std::exception&) {
            locked = true; // a lock file this program cannot make: read as it is
        }
        if (!locked)
            return Text(503, "The data folder is busy (a download or a day merge); try again shortly.");
        // Only the open happens inside the locked scope; O_NOFOLLOW refuses a link in the last
        // component.
        fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0)
        return NotFound();
    // A directory or other special file answers like a missing one.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return NotFound();
    }
    Response r;
    r.ContentType = "application/octet-stream";
    r.File = OpenFile(fd, static_cast<uint64_t>(st.st_size), st.st_mtime);
    // Inode, size and modification time to the nanosecond: a file replaced by a merge gets a new
    // tag even with the same size.
    r.ETag = "\"" + std::to_string(st.st_ino) + "-" + std::to_string(st.st_size) + "-" +
             std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "\"";
    r.LastModified = st.st_mtime;
    r.CacheControl = "no-cache";
    r.ContentDisposition =
        "attachment; filename=\"" + UrlSegment(name) + "\"; filename*=UTF-8''" + UrlSegment(name);
    return r;
}

// Checks the plot query first, then the same name and location rules as FileOf, then asks Products
// for the made file and hands it over open. Table and netCDF get no query from Route, so any query
// on them is ignored.
Response WebSite::Impl::ProductOf(const PublishedProfile& p, const std::string& name, ProductKind kind,
                                  const std::string& query) {
    int32_t plotDay = 0;
    int plotChannel = 0;
    // A plot query that does not parse gives 400 before anything is looked up.
    if (kind == ProductKind::Plot && !ParsePlotQuery(query, plotDay, plotChannel))
        return Text(400, "A day plot takes day=YYYY-MM-DD and channel=N.");
    if (!IsDataFileName(name))
        return NotFound();
    const std::string real = RealPathInside(p.dir + "/" + name, p.dir);
    if (real.empty() || fs::path(real).parent_path().string() != p.dir ||
        !IsDataFileName(fs::path(real).filename().string()))
        return NotFound();
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return NotFound();
    // The first .sol and .cal files in the folder go with every product.
    ProductInputs in{p.dir,
                     real,
                     FirstFileWithExtension(p.dir, ".sol"),
                     FirstFileWithExtension(p.dir, ".cal"),
                     p.site,
                     p.logger,
                     p.altitudeMetres,
                     plotDay,
                     plotChannel};
    std::string why;
    const std::string path = Made->Get(kind, in, why);
    // 422 with Products' reason when it made nothing.
    if (path.empty())
        return Text(422, why);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat cst {};
    if (fd < 0 || ::fstat(fd, &cst) != 0) {
        if (fd >= 0)
            ::close(fd);
        return Text(500, "The product was made but cannot be read from the web cache.");
    }
    Response r;
    r.ContentType = kind == ProductKind::Table    ? "text/plain; charset=utf-8"
                    : kind == ProductKind::Netcdf ? "application/x-netcdf"
                                                  : "image/svg+xml";
    r.File = OpenFile(fd, static_cast<uint64_t>(cst.st_size), cst.st_mtime);
    // The stem of the cache file's name: two answers share a tag only when they come from the same
    // cache file.
    r.ETag = "\"" + fs::path(path).stem().string() + "\"";
    r.LastModified = cst.st_mtime;
    r.CacheControl = "no-cache";
    if (kind == ProductKind::Netcdf)
        r.ContentDisposition = "attachment; filename=\"" + UrlSegment(name) + ".nc\"";
    return r;
}

Response WebSite::Impl::Route(const Request& request) {
    const lumlog::web::Route route = ParseRoute(request.Path);
    if (route.kind == RouteKind::NotFound)
        return NotFound();
    // Static files need no publication, so they are answered before Current, which may read the
    // network.
    if (route.kind == RouteKind::Static) {
        const bool css = route.file == "style.css";
        if (!css && route.file != "icon.svg")
            return NotFound();
        Response r;
        r.ContentType = css ? "text/css; charset=utf-8" : "image/svg+xml";
        r.Body = css ? kStyle : kIcon;
        r.ETag = "\"" + Sha256Hex(r.Body).substr(0, 16) + "\"";
        // These never change while the program runs, so clients may reuse them for an hour without
        // asking.
        r.CacheControl = "max-age=3600";
        return r;
    }
    const std::shared_ptr<const Publication> pub = Current();
    if (route.kind == RouteKind::NetworkPage || route.kind == RouteKind::NetworkJson) {
        const bool json = route.kind == RouteKind::NetworkJson;
        return Page(
            json ? "/network.json" : "/", json ? "application/json" : "text/html; charset=utf-8",
            [&](std::string& sig) {
                // The minute bucket makes a page asked for in a new minute be rebuilt, so its ages
                // move on with no change in the files: Now() 3599 and 3600 fall in minutes 59 and
                // 60.
                sig = pub->stamp + "|" + std::to_string(Now() / 60);
                for (const PublishedProfile& p : pub->profiles)
                    sig += "|" + HealthSignature(p);
            },
            [&] { return json ? NetworkJson(*pub) : NetworkHtml(*pub); });
    }
    // A profile not in the publication is not found, whatever is on disk.
    const PublishedProfile* p = pub->Find(route.site, route.logger, route.profile);
    if (!p)
        return NotFound();
    switch (route.kind) {
    case RouteKind::ProfileSlash: // the page's links are absolute: it reads the same without the '/'
        [[fallthrough]];
    case RouteKind::ProfilePage:
    case RouteKind::ProfileJson: {
        const bool json = route.kind == RouteKind::ProfileJson;
        // The key comes from the publication's names, so the page with and without '/' shares one
        // cached copy.
        const std::string key = ProfileUrl(p->site, p->logger, p->profile) + (json ? "profile.json" : "");
        return Page(
            key, json ? "application/json" : "text/html; charset=utf-8",
            [&](std::string& sig) {
                sig = pub->stamp + "|" + std::to_string(Now() / 60) + "|" + HealthSignature(*p);
            },
            [&] { return json ? ProfileJson(*pub, *p) : ProfileHtml(*pub, *p); });
    }
    case RouteKind::File: return FileOf(*pub, *p, route.file);
    case RouteKind::Table: return ProductOf(*p, route.file, ProductKind::Table);
    case RouteKind::Netcdf: return ProductOf(*p, route.file, ProductKind::Netcdf);
    case RouteKind::Plot: return ProductOf(*p, route.file, ProductKind::Plot, request.Query);
    default: return NotFound();
    }
}

// Answers only what needs no reading: static files, and cached pages checked within the recheck
// interval while the publication is fresh too. It never calls Current, sign or render; everything
// else returns false and is left for Handle.
bool WebSite::Impl::FromMemory(const Request& request, Response& response) {
    if (request.Method != "GET" && request.Method != "HEAD")
        return false;
    const lumlog::web::Route route = ParseRoute(request.Path);
    if (route.kind == RouteKind::Static) { // the style sheet and the icon live in the program
        response = Route(request);
        return true;
    }
    std::lock_guard<std::mutex> lock(StateMutex);
    const auto now = Clock::now();
    // A stale publication is not used to find the profile, as it may no longer list it.
    if (!Published || now - PublicationChecked >= Recheck())
        return false;
    std::string key;
    switch (route.kind) {
    case RouteKind::NetworkPage: key = "/"; break;
    case RouteKind::NetworkJson: key = "/network.json"; break;
    case RouteKind::ProfileSlash:
    case RouteKind::ProfilePage:
    case RouteKind::ProfileJson: {
        const PublishedProfile* p = Published->Find(route.site, route.logger, route.profile);
        if (!p)
            return false;
        // The same key Route uses, so FromMemory and Route share one cache entry.
        key = ProfileUrl(p->site, p->logger, p->profile) +
              (route.kind == RouteKind::ProfileJson ? "profile.json" : "");
        break;
    }
    default: return false;
    }
    const auto at = Pages.find(key);
    if (at == Pages.end() || now - at->second.checked >= Recheck())
        return false;
    response = PageAnswer(at->second);
    return true;
}

bool WebSite::AnswerFromMemory(const Request& request, Response& response) noexcept {
    try {
        return impl_->FromMemory(request, response);
    } catch (...) { // Handle says what went wrong
        return false;
    }
}

// Makes the network file's path absolute so the folder is fixed for the life of the site, then
// puts the product cache in its webcache folder.
WebSite::WebSite(WebSiteOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->Options = std::move(options);
    std::error_code ec;
    const fs::path file = fs::absolute(impl_->Options.NetworkFile, ec);
    impl_->Options.NetworkFile = file.string();
    impl_->NetworkDir = file.parent_path().string() + "/";
    impl_->Made = std::make_unique<Products>(impl_->NetworkDir + "webcache", 5);
    // Products a stopped server was writing when it stopped are never finished: they go (those
    // of the last hour may be another entry's server at work in the same folder).
    const std::time_t hourAgo = std::time(nullptr) - 3600;
    // An error listing the folder, such as its absence, ends the loop quietly.
    for (fs::directory_iterator it(impl_->NetworkDir + "webcache", ec), end; !ec && it != end;
         it.increment(ec)) {
        struct stat st {};
        if (it->path().filename().string().find(".part-") != std::string::npos &&
            ::stat(it->path().c_str(), &st) == 0 && st.st_mtime < hourAgo) {
            std::error_code gone;
            fs::remove(it->path(), gone);
        }
    }
    // The first Current reads the network now: a network that cannot be read throws here, and so
    // does one without this web entry.
    auto pub = impl_->Current();
    if (!pub->entryFound)
        throw std::runtime_error("The network " + PrintableText(pub->networkName) + " has no web entry \"" +
                                 PrintableText(impl_->Options.EntryName) + "\"");
}

WebSite::~WebSite() = default;

Response WebSite::Handle(const Request& request) {
    try {
        // Any other method gets 405; an exception inside the route becomes a 500 text instead of
        // leaving Handle.
        if (request.Method != "GET" && request.Method != "HEAD")
            return Text(405, "Only GET and HEAD are answered.");
        return impl_->Route(request);
    } catch (const std::exception& e) {
        return Text(500, std::string("The web site could not answer: ") +
                             WithoutPath(PrintableText(e.what()), impl_->NetworkDir, ""));
    } catch (...) {
        return Text(500, "The web site could not answer.");
    }
}

} // namespace lumlog::web
