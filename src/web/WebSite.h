// The published face of one web entry of a network: what the web server answers to each request.
// It reads the network through the model (locks and all), decodes and calibrates data files with
// the engine and writes only inside the network's "webcache" folder. It knows nothing of HTTP
// framing: the server program turns a Request into a Response with the HTTP library and sends it.
//
// URLs (every segment is percent-encoded by the one helper in WebText.h):
//   /                                      the network page (HTML)
//   /network.json                          the same as JSON
//   /p/SITE/LOGGER/PROFILE/                a profile page (HTML); /p/SITE/LOGGER/PROFILE/profile.json
//   /p/SITE/LOGGER/PROFILE/files/FILE      a published data or day file, as it is on disk
//   /p/SITE/LOGGER/PROFILE/table/FILE.txt  the file's calibrated table (text)
//   /p/SITE/LOGGER/PROFILE/netcdf/FILE.nc  the file's calibrated table (CF netCDF)
//   /p/SITE/LOGGER/PROFILE/plot/FILE.svg   the file's day plot (?day=YYYY-MM-DD&channel=N)
//   /static/...                            the server's own style sheet and icons
// Anything else, and anything of a profile the entry does not publish, is 404 with one text that
// does not say whether the path exists. A product that cannot be made is 422 with the reason, a
// data folder locked for longer than the other programs wait 503, wrong plot parameters 400.
#pragma once
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace lumlog::web {

struct Request {
    std::string Method; // "GET" or "HEAD"; the server answers 405 to others before asking the site
    std::string Path;   // as received: percent-encoded, without the query
    std::string Query;  // after '?', as received; empty without one
};

// An open file handed to the server: opened (under the profile's data lock where it is a data
// file) and then released from the lock, so that a download never holds the lock for its length
// and never sees a file that a merge replaces under it.
class OpenFile {
  public:
    OpenFile() = default;
    OpenFile(int fd, uint64_t size, std::time_t modified) : fd_(fd), size_(size), modified_(modified) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    OpenFile(OpenFile&& o) noexcept { *this = std::move(o); }
    OpenFile& operator=(OpenFile&& o) noexcept;
    ~OpenFile();
    int Fd() const { return fd_; }
    // Hands the descriptor over (the HTTP library closes it after the response).
    int Release();
    uint64_t Size() const { return size_; }
    std::time_t Modified() const { return modified_; }

  private:
    int fd_ = -1;
    uint64_t size_ = 0;
    std::time_t modified_ = 0;
};

struct Response {
    int Status = 200;
    std::string ContentType;        // with charset for text
    std::string Body;               // sent when File holds no descriptor
    OpenFile File;                  // a file to send as it is: the server adds byte ranges
    std::string ETag;               // quoted strong validator; empty: none
    std::time_t LastModified = 0;   // 0: none
    std::string CacheControl;       // empty: the server's default
    std::string ContentDisposition; // for downloads; empty: none
};

struct WebSiteOptions {
    std::string NetworkFile; // the network's "lumlog.net"
    std::string EntryName;   // the web entry served
    // The clock of the pages (ages of files, staleness); tests set it.
    std::time_t (*Now)() = nullptr;
    // How long the publication and a rendered page are served as they are before their inputs
    // (web.ini, the publish list, the profile folders) are looked at again; tests set 0.
    int RecheckMilliseconds = 1000;
};

class WebSite {
  public:
    // Reads the network and the entry; throws std::runtime_error with a message for the operator
    // when the network or the entry cannot be read.
    explicit WebSite(WebSiteOptions options);
    ~WebSite();
    WebSite(const WebSite&) = delete;
    WebSite& operator=(const WebSite&) = delete;
    // Thread-safe: the server calls it from several threads at once. Never throws: a failure is a
    // 500 answer with a text for the operator (and no path of the disk).
    Response Handle(const Request& request);
    // Answers at once when the answer is in memory and fresh (the style sheet and icon, a page made
    // or checked within the recheck interval of a profile the publication, also checked within it,
    // still holds): the same answer Handle would give, without touching the disk or waiting for a
    // lock. False when Handle must be asked. A server's polling threads call it before handing a
    // request to a worker thread. Thread-safe; never throws.
    bool AnswerFromMemory(const Request& request, Response& response) noexcept;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace lumlog::web
