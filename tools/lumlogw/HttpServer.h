// The web server's HTTP side over libmicrohttpd: it listens on one address and port, keeps the
// request limits, asks a handler (the published site) for each GET or HEAD and sends its answer
// with the validators, conditional answers and byte ranges of HTTP.
#pragma once
#include "web/WebSite.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lumlog::web {

struct HttpLimits {
    unsigned MaxConnections = 512;       // open connections at once; more are refused
    unsigned MaxConnectionsPerIp = 0;    // 0: no limit per client address
    unsigned IdleTimeoutSeconds = 30;    // a connection without a byte in or out this long is closed
    size_t MaxUrlLength = 4096;          // longer request targets get 414
    size_t ConnectionMemory = 16 * 1024; // request line and header fields; more gets 431 (or 414)
    // 0: one thread per connection that reads the request, asks the site and sends the answer.
    // N: N threads that each poll many connections (epoll) and hand the site's work to worker
    // threads (one more whenever all are busy): fewer threads for many idle connections, but each
    // answer pays for the hand-over (about half the requests per second on cached pages).
    unsigned PollingThreads = 0;
};

using RequestHandler = std::function<Response(const Request&)>;
// Answers a request at once from memory, or returns false (see WebSite::AnswerFromMemory).
using QuickAnswer = std::function<bool(const Request&, Response&)>;
using ServerLog = std::function<void(const std::string&)>;

class HttpServer {
  public:
    // `log` receives one line per failure (answers 500 and over, the library's errors).
    HttpServer(RequestHandler handler, HttpLimits limits, ServerLog log);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on `address` (a name or a numeric address; empty: every interface, IPv6 and IPv4
    // where the computer has both) and `port` (0: a free port, see Port()). Starts the threads
    // (so that a slow answer holds no other client). False with `error` set
    // when it cannot listen or start.
    bool Start(const std::string& address, uint16_t port, std::string& error);
    // With polling threads: the polling thread sends what `quick` answers itself and hands only
    // the other requests to a worker, so that a page in memory costs no hand-over. Before Start.
    void SetQuickAnswer(QuickAnswer quick);
    // Closes the listening socket and every connection; waits for the threads.
    void Stop();
    uint16_t Port() const { return port_; }

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
    uint16_t port_ = 0;
};

} // namespace lumlog::web
