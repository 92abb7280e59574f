#include "HttpServer.h"

#include "HttpRules.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace lumlog::web {

namespace {

// The threads that ask the site for answers while the polling threads go on with other
// connections: a thread is added whenever every thread is busy (up to a limit), so that a slow
// answer (a product made on first request) keeps only its own client waiting.
class Workers {
  public:
    explicit Workers(unsigned maxThreads) : max_(maxThreads) {}
    ~Workers() { Stop(); }
    // False once Stop has begun: the job is not run.
    bool Submit(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return false;
        queue_.push_back(std::move(job));
        if (queue_.size() > idle_ && threads_.size() < max_)
            threads_.emplace_back([this] { Run(); });
        wake_.notify_one();
        return true;
    }
    // Refuses new jobs, lets the queued ones finish and joins the threads.
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_)
            t.join();
        threads_.clear();
    }

  private:
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            --idle_;
            if (queue_.empty())
                return; // stopping, nothing left
            auto job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }
    const unsigned max_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

} // namespace

struct HttpServer::Impl {
    RequestHandler Handler;
    QuickAnswer Quick;
    HttpLimits Limits;
    ServerLog Log;
    MHD_Daemon* Daemon = nullptr;
    std::unique_ptr<Workers> Pool; // with polling threads only

    void Report(const std::string& line) const {
        if (Log)
            Log(line);
    }
};

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// What the library knows of a request before it parses the target: the target as the client sent
// it, still percent-encoded, with its query.
struct RequestState {
    std::string Target;
    bool HeadersSeen = false;
    bool Asked = false;    // handed to a worker; the connection is suspended until it answers
    bool Answered = false; // Answer holds the site's answer
    Response Answer;
};

void* OnRequestLine(void*, const char* uri, MHD_Connection*) { return new RequestState{uri ? uri : ""}; }

void OnRequestEnded(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    delete static_cast<RequestState*>(*state);
    *state = nullptr;
}

// The site reads paths percent-encoded (it decodes each segment itself, once): the library is told
// to leave them as they came.
size_t LeaveEscaped(void*, MHD_Connection*, char* s) { return std::strlen(s); }

void OnLibraryMessage(void* cls, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    // A client that goes away in the middle of a download is no failure of the server.
    if (line.find("socket is no longer available") != std::string::npos)
        return;
    static_cast<const HttpServer::Impl*>(cls)->Report("HTTP library: " + line);
}

const char* Header(MHD_Connection* c, const char* name) {
    return MHD_lookup_connection_value(c, MHD_HEADER_KIND, name);
}

MHD_Result Queue(MHD_Connection* c, unsigned status, MHD_Response* r, const Headers& headers) {
    for (const auto& [name, value] : headers)
        MHD_add_response_header(r, name.c_str(), value.c_str());
    MHD_Result result = MHD_queue_response(c, status, r);
    MHD_destroy_response(r);
    return result;
}

MHD_Result QueueText(MHD_Connection* c, unsigned status, const std::string& text, Headers headers = {}) {
    MHD_Response* r =
        MHD_create_response_from_buffer(text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_MUST_COPY);
    if (!r)
        return MHD_NO;
    headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    headers.emplace_back("X-Content-Type-Options", "nosniff");
    return Queue(c, status, r, headers);
}

// The site's answer as HTTP: validators, a 304 where the client's copy is current, the byte range
// of a file, or the whole body.
MHD_Result Send(const HttpServer::Impl& impl, MHD_Connection* c, const Request& request, Response response) {
    const bool file = response.File.Fd() >= 0;
    const std::time_t lastModified =
        response.LastModified != 0 ? response.LastModified : (file ? response.File.Modified() : 0);
    std::string etag = response.ETag;
    if (etag.empty() && file)
        etag = FileEntityTag(response.File.Fd());

    Headers headers;
    if (!etag.empty())
        headers.emplace_back("ETag", etag);
    if (lastModified != 0)
        headers.emplace_back("Last-Modified", HttpDate(lastModified));
    headers.emplace_back("Cache-Control", response.CacheControl.empty() ? "no-cache" : response.CacheControl);

    if (response.Status == MHD_HTTP_OK) {
        // If-None-Match decides where it is present; If-Modified-Since only without it.
        bool current = false;
        if (const char* ifNoneMatch = Header(c, "If-None-Match")) {
            current = EntityTagListMatches(ifNoneMatch, etag);
        } else if (const char* ifModifiedSince = Header(c, "If-Modified-Since");
                   ifModifiedSince && lastModified) {
            auto since = ParseHttpDate(ifModifiedSince);
            current = since && lastModified <= *since;
        }
        if (current) {
            MHD_Response* r = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
            return r ? Queue(c, MHD_HTTP_NOT_MODIFIED, r, headers) : MHD_NO;
        }
    }

    if (!response.ContentType.empty())
        headers.emplace_back("Content-Type", response.ContentType);
    headers.emplace_back("X-Content-Type-Options", "nosniff");
    if (!response.ContentDisposition.empty())
        headers.emplace_back("Content-Disposition", response.ContentDisposition);

    if (!file) {
        // The body is handed over, not copied: the library frees it after the answer.
        auto* body = new std::string(std::move(response.Body));
        MHD_Response* r = MHD_create_response_from_buffer_with_free_callback_cls(
            body->size(), body->data(), [](void* owner) { delete static_cast<std::string*>(owner); }, body);
        if (!r) {
            delete body;
            return MHD_NO;
        }
        return Queue(c, static_cast<unsigned>(response.Status), r, headers);
    }

    const uint64_t size = response.File.Size();
    unsigned status = static_cast<unsigned>(response.Status);
    uint64_t offset = 0, length = size;
    headers.emplace_back("Accept-Ranges", "bytes");
    if (status == MHD_HTTP_OK) {
        if (const char* range = Header(c, "Range")) {
            const char* ifRange = Header(c, "If-Range");
            RangeAnswer answer;
            if (!ifRange || IfRangeHolds(ifRange, etag, lastModified))
                answer = AnswerRange(range, size);
            if (answer.What == RangeAnswer::Unsatisfiable) {
                Headers refused = {{"Content-Range", "bytes */" + std::to_string(size)}};
                return QueueText(c, MHD_HTTP_RANGE_NOT_SATISFIABLE,
                                 "The requested range is not in the file.\n", refused);
            }
            if (answer.What == RangeAnswer::Part) {
                status = MHD_HTTP_PARTIAL_CONTENT;
                offset = answer.First;
                length = answer.Last - answer.First + 1;
                headers.emplace_back("Content-Range", "bytes " + std::to_string(answer.First) + "-" +
                                                          std::to_string(answer.Last) + "/" +
                                                          std::to_string(size));
            }
        }
    }
    // The library sends the descriptor's bytes (with sendfile where it can) and closes it after the
    // answer; HEAD gets the same header fields without the bytes.
    MHD_Response* r = MHD_create_response_from_fd_at_offset64(length, response.File.Fd(), offset);
    if (!r) {
        impl.Report("cannot send the file of " + request.Path);
        return MHD_NO;
    }
    response.File.Release();
    return Queue(c, status, r, headers);
}

// The site's answer; a failure that escapes it is a 500. Answers of 500 and over are logged.
Response Ask(const HttpServer::Impl& impl, const Request& request) {
    Response response;
    try {
        response = impl.Handler(request);
    } catch (const std::exception& e) {
        response = Response{};
        response.Status = MHD_HTTP_INTERNAL_SERVER_ERROR;
        response.ContentType = "text/plain; charset=utf-8";
        response.Body = "The server could not answer this request.\n";
        impl.Report("failure answering " + request.Path + ": " + e.what());
    }
    if (response.Status >= 500) {
        const std::string line = response.Body.substr(0, response.Body.find('\n'));
        impl.Report(std::to_string(response.Status) + " for " + request.Path +
                    (line.empty() ? "" : ": " + line));
    }
    return response;
}

MHD_Result OnRequest(void* cls, MHD_Connection* c, const char* url, const char* method, const char*,
                     const char*, size_t* uploadSize, void** state) {
    const auto& impl = *static_cast<const HttpServer::Impl*>(cls);
    auto* requestState = static_cast<RequestState*>(*state);
    const std::string m = method ? method : "";
    const std::string target = requestState ? requestState->Target : (url ? url : "");
    const bool first = requestState && !requestState->HeadersSeen;
    if (first) {
        // Refusals are answered at once, before any request body is read; the library then
        // closes the connection.
        if (m != MHD_HTTP_METHOD_GET && m != MHD_HTTP_METHOD_HEAD)
            return QueueText(c, MHD_HTTP_METHOD_NOT_ALLOWED, "Only GET and HEAD are served here.\n",
                             {{"Allow", "GET, HEAD"}});
        if (target.size() > impl.Limits.MaxUrlLength)
            return QueueText(c, MHD_HTTP_URI_TOO_LONG, "The address is too long.\n");
        // Other requests are answered on the call after the body: an answer given with the header
        // fields would make the library close the connection after it.
        requestState->HeadersSeen = true;
        return MHD_YES;
    }
    if (*uploadSize != 0) { // a body sent with GET or HEAD is read and dropped
        *uploadSize = 0;
        return MHD_YES;
    }

    Request request;
    request.Method = m;
    const size_t question = target.find('?');
    request.Path = target.substr(0, question);
    if (question != std::string::npos)
        request.Query = target.substr(question + 1);

    if (!impl.Pool || !requestState)
        return Send(impl, c, request, Ask(impl, request));
    if (requestState->Answered)
        return Send(impl, c, request, std::move(requestState->Answer));
    if (!requestState->Asked && impl.Quick) {
        Response quick;
        if (impl.Quick(request, quick))
            return Send(impl, c, request, std::move(quick));
    }
    if (!requestState->Asked) {
        // The polling thread goes on with other connections while a worker asks the site; the
        // worker resumes the connection, and the library calls here again to send the answer.
        requestState->Asked = true;
        MHD_suspend_connection(c);
        const HttpServer::Impl* server = &impl;
        const bool taken = impl.Pool->Submit([server, c, requestState, request] {
            requestState->Answer = Ask(*server, request);
            requestState->Answered = true;
            MHD_resume_connection(c);
        });
        if (!taken) { // the server stops
            requestState->Answer.Status = MHD_HTTP_SERVICE_UNAVAILABLE;
            requestState->Answer.ContentType = "text/plain; charset=utf-8";
            requestState->Answer.Body = "The server is stopping.\n";
            requestState->Answered = true;
            MHD_resume_connection(c);
        }
    }
    return MHD_YES;
}

// A listening socket on the address and port; -1 with `error` set when there is none.
int Listen(const std::string& address, uint16_t port, std::string& error) {
    auto tryOne = [&](int family, const sockaddr* addr, socklen_t len) -> int {
        int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            error = std::strerror(errno);
            return -1;
        }
        int on = 1, off = 0;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (family == AF_INET6 && address.empty()) // every interface: IPv4 clients too
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        if (::bind(fd, addr, len) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            error = std::strerror(errno);
            ::close(fd);
            return -1;
        }
        return fd;
    };
    if (address.empty()) {
        sockaddr_in6 any6{};
        any6.sin6_family = AF_INET6;
        any6.sin6_addr = in6addr_any;
        any6.sin6_port = htons(port);
        int fd = tryOne(AF_INET6, reinterpret_cast<sockaddr*>(&any6), sizeof any6);
        if (fd >= 0)
            return fd;
        sockaddr_in any4{}; // a computer without IPv6
        any4.sin_family = AF_INET;
        any4.sin_addr.s_addr = htonl(INADDR_ANY);
        any4.sin_port = htons(port);
        return tryOne(AF_INET, reinterpret_cast<sockaddr*>(&any4), sizeof any4);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (int rc = ::getaddrinfo(address.c_str(), service.c_str(), &hints, &found); rc != 0) {
        error = std::string("the address cannot be resolved: ") + ::gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next)
        fd = tryOne(a->ai_family, a->ai_addr, a->ai_addrlen);
    ::freeaddrinfo(found);
    return fd;
}

uint16_t BoundPort(int fd) {
    sockaddr_storage s{};
    socklen_t len = sizeof s;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&s), &len) != 0)
        return 0;
    if (s.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&s)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&s)->sin_port);
}

} // namespace

HttpServer::HttpServer(RequestHandler handler, HttpLimits limits, ServerLog log)
    : impl_(std::make_unique<Impl>()) {
    impl_->Handler = std::move(handler);
    impl_->Limits = limits;
    impl_->Log = std::move(log);
}

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Start(const std::string& address, uint16_t port, std::string& error) {
    Stop();
    const int fd = Listen(address, port, error);
    if (fd < 0)
        return false;
    port_ = BoundPort(fd);
    Impl* impl = impl_.get();
    std::vector<MHD_OptionItem> options = {
        {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&OnLibraryMessage), impl},
        {MHD_OPTION_LISTEN_SOCKET, fd, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(impl->Limits.MaxConnections), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(impl->Limits.IdleTimeoutSeconds), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(impl->Limits.ConnectionMemory), nullptr},
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&OnRequestLine), impl},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&OnRequestEnded), impl},
        {MHD_OPTION_UNESCAPE_CALLBACK, reinterpret_cast<intptr_t>(&LeaveEscaped), impl},
    };
    if (impl->Limits.MaxConnectionsPerIp)
        options.push_back({MHD_OPTION_PER_IP_CONNECTION_LIMIT,
                           static_cast<intptr_t>(impl->Limits.MaxConnectionsPerIp), nullptr});
    // Either a few polling threads (epoll) that read requests and send answers for many connections
    // and hand the site's work to the workers, or one thread per connection that does both. Either
    // way an answer that takes long (a product made on first request) keeps only its own client
    // waiting; the connection limit bounds the threads.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG;
    if (impl->Limits.PollingThreads == 0) {
        flags |= MHD_USE_THREAD_PER_CONNECTION;
    } else {
        flags |= MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
        if (impl->Limits.PollingThreads > 1)
            options.push_back(
                {MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(impl->Limits.PollingThreads), nullptr});
        impl->Pool = std::make_unique<Workers>(std::max(1u, impl->Limits.MaxConnections));
    }
    options.push_back({MHD_OPTION_END, 0, nullptr});
    impl->Daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &OnRequest, impl, MHD_OPTION_ARRAY,
                                    options.data(), MHD_OPTION_END);
    if (!impl->Daemon) {
        ::close(fd);
        error = "the HTTP library could not start";
        return false;
    }
    return true;
}

void HttpServer::SetQuickAnswer(QuickAnswer quick) { impl_->Quick = std::move(quick); }

void HttpServer::Stop() {
    if (!impl_)
        return;
    // The workers first: they finish what they were asked and resume those connections, and
    // answer 503 from then on, so that the library stops with no connection suspended.
    if (impl_->Pool)
        impl_->Pool->Stop();
    if (impl_->Daemon) {
        MHD_stop_daemon(impl_->Daemon);
        impl_->Daemon = nullptr;
    }
    impl_->Pool.reset();
}

} // namespace lumlog::web
