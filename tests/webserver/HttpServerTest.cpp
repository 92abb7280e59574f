// The HTTP side of lumlogw in-process, with a stand-in site: what it makes of the site's answers
// (validators, 304, byte ranges, HEAD), what it refuses itself (methods, limits, idle clients) and
// that a slow answer keeps no other client waiting. Fetched with curl.
#include "HttpRules.h"
#include "HttpServer.h"
#include "support/TestSupport.h"
#include "webserver/WebServerSupport.h"

#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace lumlog;
using namespace lumlog::test;
using namespace lumlog::web;

namespace {

// A stand-in site: /file is a 1000-byte file, /page a page with an entity tag, /slow waits until
// the test lets it answer; it records the last request it was given.
class StandInSite {
  public:
    // Builds the 1000-byte content by cycling through the alphabet, so byte i is 'A' + i % 26
    // (byte 7 is 'H', byte 26 is 'A' again). It writes that content to a temporary file and pins
    // the file's times to kModified, so the Last-Modified value the server derives from the file
    // is a fixed string.
    StandInSite() {
        for (int i = 0; i < 1000; ++i)
            content_ += static_cast<char>('A' + i % 26);
        WriteFileText(dir_.file("data.xmd"), content_);
        // The first entry is the access time and the second the modification time; both are set
        // with zero nanoseconds, so the whole-second HTTP date compares exactly with kModified.
        struct timespec times[2] = {{kModified, 0}, {kModified, 0}};
        ::utimensat(AT_FDCWD, dir_.file("data.xmd").c_str(), times, 0);
    }
    static constexpr std::time_t kModified = 1700000000; // Tue, 14 Nov 2023 22:13:20 GMT

    // Called from the server's threads, possibly several at once. The request is recorded under
    // the mutex before the path is dispatched, so Last sees requests that end in 404 or that throw
    // as well.
    Response Handle(const Request& r) {
        {
            std::lock_guard lock(mutex_);
            last_ = r;
        }
        Response a;
        if (r.Path == "/file") {
            int fd = ::open(dir_.file("data.xmd").c_str(), O_RDONLY | O_CLOEXEC);
            // The size and modification time passed here are what the server turns into
            // Content-Length, Last-Modified and the byte ranges the FileAnswers table expects.
            a.File = OpenFile(fd, content_.size(), kModified);
            a.ContentType = "application/octet-stream";
        } else if (r.Path == "/page") {
            a.ContentType = "text/html; charset=utf-8";
            a.Body = "<p>page</p>";
            a.ETag = "\"page-1\"";
        } else if (r.Path == "/slow") {
            // Blocks the calling server thread until ReleaseSlow. A shared_future lets any number
            // of /slow requests wait on the one promise at the same time.
            released_.wait();
            a.Body = "slow";
        } else if (r.Path == "/throws") {
            // Lets the tests check that an exception from the site becomes a 500 answer and a log
            // line holding the path and the message.
            throw std::runtime_error("broken");
        } else {
            a.Status = 404;
            a.Body = "Not found.\n";
        }
        return a;
    }
    // Returns a copy taken under the lock, because a server thread may overwrite last_ at any
    // moment.
    Request Last() {
        std::lock_guard lock(mutex_);
        return last_;
    }
    // A std::promise can be fulfilled only once, so each site can release its slow answers a
    // single time.
    void ReleaseSlow() { release_.set_value(); }
    const std::string& Content() const { return content_; }

  private:
    TempDir dir_;
    std::string content_;
    std::mutex mutex_;
    Request last_;
    std::promise<void> release_;
    // This initializer reads release_, so release_ must stay declared above it; members are
    // constructed in declaration order.
    std::shared_future<void> released_ = release_.get_future().share();
};

// The server is declared last, so it is constructed after the site and the log it calls into, and
// destroyed before them. Its two lambdas capture this, so the object must not be copied or moved.
struct Served {
    explicit Served(HttpLimits limits = {})
        : server([this](const Request& r) { return site.Handle(r); }, limits,
                 [this](const std::string& line) {
                     std::lock_guard lock(logMutex);
                     log += line + "\n";
                 }) {
        std::string error;
        // Port 0 lets the system choose a free port, and the tests read the real one back with
        // Port(). EXPECT rather than ASSERT is used because a constructor cannot return early from
        // the test.
        EXPECT_TRUE(server.Start("127.0.0.1", 0, error)) << error;
    }
    StandInSite site;
    std::mutex logMutex;
    std::string log;
    HttpServer server;
};

} // namespace

// Files: validators, conditional answers and byte ranges, GET and HEAD alike.
TEST(HttpServer, FileAnswers) {
    Served s;
    const std::string& content = s.site.Content();
    const std::string lastModified = "Tue, 14 Nov 2023 22:13:20 GMT";
    const std::string kRefusedRange = "The requested range is not in the file.\n";
    // The whole-file answer supplies the entity tag that the conditional and If-Range cases below
    // are built from.
    HttpAnswer whole = Curl(s.server.Port(), "/file");
    ASSERT_EQ(whole.Status, 200);
    EXPECT_EQ(whole.Body, content);
    EXPECT_EQ(whole.Header("content-length"), "1000");
    EXPECT_EQ(whole.Header("accept-ranges"), "bytes");
    EXPECT_EQ(whole.Header("last-modified"), lastModified);
    const std::string etag = whole.Header("etag");
    // A strong tag: quoted, with at least one character between the quotes.
    ASSERT_TRUE(etag.size() > 2 && etag.front() == '"' && etag.back() == '"') << etag;

    const struct {
        const char* legend;
        std::string arguments;
        int status;
        std::string body;
        std::string contentRange;
    } cases[] = {
        {"first bytes", "-H 'Range: bytes=0-99'", 206, content.substr(0, 100), "bytes 0-99/1000"},
        {"from an offset to the end", "-H 'Range: bytes=990-'", 206, content.substr(990),
         "bytes 990-999/1000"},
        {"the last bytes", "-H 'Range: bytes=-5'", 206, content.substr(995), "bytes 995-999/1000"},
        {"more last bytes than the file", "-H 'Range: bytes=-5000'", 206, content, "bytes 0-999/1000"},
        {"an end past the file", "-H 'Range: bytes=995-2000'", 206, content.substr(995),
         "bytes 995-999/1000"},
        {"one byte", "-H 'Range: bytes=7-7'", 206, content.substr(7, 1), "bytes 7-7/1000"},
        {"a start past the file", "-H 'Range: bytes=1000-'", 416, kRefusedRange, "bytes */1000"},
        {"zero last bytes", "-H 'Range: bytes=-0'", 416, kRefusedRange, "bytes */1000"},
        {"several ranges: the whole file", "-H 'Range: bytes=0-1,5-6'", 200, content, ""},
        {"an end before the start: ignored", "-H 'Range: bytes=9-3'", 200, content, ""},
        {"another unit: ignored", "-H 'Range: lines=0-3'", 200, content, ""},
        {"garbage: ignored", "-H 'Range: bytes=a-b'", 200, content, ""},
        {"If-Range with the current tag", "-H 'Range: bytes=0-9' -H " + ShellQuote("If-Range: " + etag), 206,
         content.substr(0, 10), "bytes 0-9/1000"},
        {"If-Range with the date", "-H 'Range: bytes=0-9' -H " + ShellQuote("If-Range: " + lastModified), 206,
         content.substr(0, 10), "bytes 0-9/1000"},
        {"If-Range with an old tag: the whole file", "-H 'Range: bytes=0-9' -H 'If-Range: \"old\"'", 200,
         content, ""},
        {"If-None-Match with the tag", "-H " + ShellQuote("If-None-Match: " + etag), 304, "", ""},
        {"If-None-Match with the weak tag", "-H " + ShellQuote("If-None-Match: \"x\", W/" + etag), 304, "",
         ""},
        {"If-None-Match *", "-H 'If-None-Match: *'", 304, "", ""},
        {"If-None-Match with another tag", "-H 'If-None-Match: \"other\"'", 200, content, ""},
        {"If-None-Match decides over If-Modified-Since",
         "-H 'If-None-Match: \"other\"' -H " + ShellQuote("If-Modified-Since: " + lastModified), 200, content,
         ""},
        {"If-Modified-Since the same date", "-H " + ShellQuote("If-Modified-Since: " + lastModified), 304, "",
         ""},
        {"If-Modified-Since later", "-H 'If-Modified-Since: Wed, 15 Nov 2023 00:00:00 GMT'", 304, "", ""},
        {"If-Modified-Since earlier", "-H 'If-Modified-Since: Tue, 14 Nov 2023 22:13:19 GMT'", 200, content,
         ""},
        {"If-Modified-Since in the RFC 850 form", "-H 'If-Modified-Since: Tuesday, 14-Nov-23 22:13:20 GMT'",
         304, "", ""},
        {"If-Modified-Since unreadable", "-H 'If-Modified-Since: yesterday'", 200, content, ""},
        {"a 304 outranks a range", "-H 'Range: bytes=0-9' -H " + ShellQuote("If-None-Match: " + etag), 304,
         "", ""},
    };
    for (const auto& c : cases) {
        HttpAnswer a = Curl(s.server.Port(), "/file", c.arguments);
        EXPECT_EQ(a.Status, c.status) << c.legend;
        EXPECT_EQ(a.Body, c.body) << c.legend;
        EXPECT_EQ(a.Header("content-range"), c.contentRange) << c.legend;
        // Both partial and not-modified answers must repeat the entity tag so a client can match
        // them to its copy.
        if (c.status == 304 || c.status == 206) {
            EXPECT_EQ(a.Header("etag"), etag) << c.legend;
        }
        if (c.status == 206) {
            // The length is that of the part, not of the file: 0-99 gives 100.
            EXPECT_EQ(a.Header("content-length"), std::to_string(c.body.size())) << c.legend;
        }
    }

    // HEAD: the same header fields, no bytes.
    HttpAnswer head = Curl(s.server.Port(), "/file", "-I");
    EXPECT_EQ(head.Status, 200);
    EXPECT_EQ(head.Header("content-length"), "1000");
    EXPECT_EQ(head.Header("etag"), etag);
    // A HEAD request with a range still gets 206 and the part's length; 10-19 is inclusive, so the
    // length is 10.
    HttpAnswer headRange = Curl(s.server.Port(), "/file", "-I -H 'Range: bytes=10-19'");
    EXPECT_EQ(headRange.Status, 206);
    EXPECT_EQ(headRange.Header("content-length"), "10");
    // A HEAD answer carries no body, also on a connection that goes on: the next answer follows
    // the header fields at once.
    const std::string twoRequests =
        RawExchange(s.server.Port(), "HEAD /file HTTP/1.1\r\nHost: x\r\n\r\n"
                                     "GET /page HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // The file starts with "ABCDEFG", so finding it would mean HEAD sent file bytes that the next
    // answer would then be misread from.
    EXPECT_EQ(twoRequests.find("ABCDEFG"), std::string::npos) << twoRequests;
    // The end of the first header block must be followed at once by the second status line.
    EXPECT_EQ(twoRequests.find("\r\n\r\nHTTP/1.1 200 OK\r\n"), twoRequests.find("\r\n\r\n")) << twoRequests;
    EXPECT_NE(twoRequests.find("<p>page</p>"), std::string::npos) << twoRequests;
}

// Pages: the site's entity tag, no ranges, the default cache rule; what the site sees of the target.
TEST(HttpServer, PageAnswersAndTheTargetAsSent) {
    Served s;
    HttpAnswer page = Curl(s.server.Port(), "/page");
    EXPECT_EQ(page.Status, 200);
    EXPECT_EQ(page.Body, "<p>page</p>");
    EXPECT_EQ(page.Header("etag"), "\"page-1\"");
    // Without anything else from the site, a page answer is marked no-cache.
    EXPECT_EQ(page.Header("cache-control"), "no-cache");
    EXPECT_EQ(page.Header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(page.Header("x-content-type-options"), "nosniff");
    // A body-only answer offers no ranges, and a Range header on it is ignored, so it gets a whole
    // 200.
    EXPECT_FALSE(page.Has("accept-ranges"));
    EXPECT_EQ(Curl(s.server.Port(), "/page", "-H 'If-None-Match: \"page-1\"'").Status, 304);
    HttpAnswer ranged = Curl(s.server.Port(), "/page", "-H 'Range: bytes=0-2'");
    EXPECT_EQ(ranged.Status, 200);
    EXPECT_EQ(ranged.Body, "<p>page</p>");

    // The path and the query reach the site as the client sent them, percent-encoding and all.
    const struct {
        const char* target;
        const char* path;
        const char* query;
    } targets[] = {
        {"/p/a%2Fb/%2e%2e/x", "/p/a%2Fb/%2e%2e/x", ""},
        {"/p/%00/n%C3%A9?x=%41&y", "/p/%00/n%C3%A9", "x=%41&y"},
        {"/p/..%5c..%5cetc", "/p/..%5c..%5cetc", ""},
        {"/p/a+b?", "/p/a+b", ""},
    };
    // None of these paths is known to the site, so each reaches its 404 branch, letting Last show
    // the path and query exactly as they were sent. The "?" with nothing after it gives an empty
    // query.
    for (const auto& t : targets) {
        HttpAnswer a = Curl(s.server.Port(), t.target);
        EXPECT_EQ(a.Status, 404) << t.target;
        EXPECT_EQ(s.site.Last().Path, t.path) << t.target;
        EXPECT_EQ(s.site.Last().Query, t.query) << t.target;
        EXPECT_EQ(s.site.Last().Method, "GET");
    }
    // HEAD reaches the site as HEAD, not rewritten to GET.
    Curl(s.server.Port(), "/page", "-I");
    EXPECT_EQ(s.site.Last().Method, "HEAD");

    // A site that throws answers 500 and the failure is logged.
    HttpAnswer failed = Curl(s.server.Port(), "/throws");
    EXPECT_EQ(failed.Status, 500);
    // The log is written from the server's threads through the callback, so it is read under the
    // same lock.
    std::lock_guard lock(s.logMutex);
    EXPECT_NE(s.log.find("/throws: broken"), std::string::npos) << s.log;
}

// What the server refuses before asking the site: methods other than GET and HEAD, over-long
// targets and header fields.
TEST(HttpServer, RefusedRequests) {
    Served s;
    for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH", "TRACE", "BREW"}) {
        // Calling Handle directly sets Last to /reset. If the refused request had reached the
        // site, Last would show /page instead.
        s.site.Handle(Request{"GET", "/reset", ""});
        // -X sets the method and -d adds a request body.
        HttpAnswer a = Curl(s.server.Port(), "/page", std::string("-X ") + method + " -d x=1");
        EXPECT_EQ(a.Status, 405) << method;
        EXPECT_EQ(a.Header("allow"), "GET, HEAD") << method;
        EXPECT_EQ(s.site.Last().Path, "/reset") << method << ": the site was asked";
    }
    HttpAnswer longUrl = Curl(s.server.Port(), "/p/" + std::string(5000, 'a'));
    EXPECT_EQ(longUrl.Status, 414);
    // The limit lies between 4000 and 5000 path characters, so this target must reach the site.
    EXPECT_EQ(Curl(s.server.Port(), "/p/" + std::string(4000, 'a')).Status, 404); // within the limit
    const std::string bigHeader =
        RawExchange(s.server.Port(),
                    "GET /page HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(64 * 1024, 'b') + "\r\n\r\n");
    EXPECT_EQ(bigHeader.rfind("HTTP/1.1 431", 0), 0u) << bigHeader.substr(0, 200);
    const std::string manyHeaders = [&] {
        std::string r = "GET /page HTTP/1.1\r\nHost: x\r\n";
        // About 24 KB of short fields, far less than the single field above, is still refused with
        // 431.
        for (int i = 0; i < 2000; ++i)
            r += "X-H" + std::to_string(i) + ": v\r\n";
        return RawExchange(s.server.Port(), r + "\r\n");
    }();
    EXPECT_EQ(manyHeaders.rfind("HTTP/1.1 431", 0), 0u) << manyHeaders.substr(0, 200);
    // The server still answers afterwards.
    EXPECT_EQ(Curl(s.server.Port(), "/page").Status, 200);
}

// Both thread models: polling threads that hand the site's work to workers, and a thread per
// connection.
const unsigned kThreadModels[] = {2, 0};

// A connection that goes quiet, in the request line, in the header fields or between requests, is
// closed after the idle time.
TEST(HttpServer, IdleConnectionsAreClosed) {
    // The idle checks run under both thread models, each with a fresh server.
    for (unsigned model : kThreadModels) {
        HttpLimits limits;
        // One second keeps the four idle waits short.
        limits.IdleTimeoutSeconds = 1;
        limits.PollingThreads = model;
        Served s(limits);
        // The prefixes cover a silent connection, a partial request line, an unfinished header
        // field and a complete request followed by silence.
        EXPECT_TRUE(ClosedWhenIdle(s.server.Port(), "")) << model;
        EXPECT_TRUE(ClosedWhenIdle(s.server.Port(), "G")) << model;
        EXPECT_TRUE(ClosedWhenIdle(s.server.Port(), "GET /page HTTP/1.1\r\nHost: x\r\nX-Slow: a")) << model;
        EXPECT_TRUE(ClosedWhenIdle(s.server.Port(), "GET /page HTTP/1.1\r\nHost: x\r\n\r\n")) << model;
        // After closing idle clients, the server still takes new ones.
        EXPECT_EQ(Curl(s.server.Port(), "/page").Status, 200) << model;
    }
}

// While requests wait for a slow answer, other clients are answered, whatever the thread model; on
// one polling thread too.
TEST(HttpServer, SlowAnswerHoldsNoOtherClient) {
    // A single polling thread is included, where blocking in the site would stall every other
    // client if the site's work were not handed off.
    for (unsigned model : {2u, 1u, 0u}) {
        HttpLimits limits;
        limits.PollingThreads = model;
        Served s(limits);
        std::vector<std::future<HttpAnswer>> slow;
        // The three /slow requests hold site handlers until ReleaseSlow. The five /file fetches
        // must finish before that call, or the test hangs.
        for (int i = 0; i < 3; ++i)
            slow.push_back(std::async(std::launch::async, [&] { return Curl(s.server.Port(), "/slow"); }));
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(Curl(s.server.Port(), "/file").Status, 200) << model;
        // One set_value wakes all three waiters through the shared future.
        s.site.ReleaseSlow();
        for (auto& f : slow) {
            HttpAnswer a = f.get();
            EXPECT_EQ(a.Status, 200) << model;
            EXPECT_EQ(a.Body, "slow") << model;
        }
    }
}

// The header values read by the server itself, beyond what the curl table reaches.
TEST(HttpRules, RangesDatesAndTags) {
    // Each row gives a header value, a file size, the expected kind and, for Part only, the
    // inclusive bounds.
    const struct {
        const char* value;
        uint64_t size;
        RangeAnswer::Kind kind;
        uint64_t first, last;
    } ranges[] = {
        {"bytes=0-0", 1, RangeAnswer::Part, 0, 0},
        {"BYTES = 2-4", 10, RangeAnswer::Whole, 0, 0}, // a space before '=' is not the form
        {"Bytes=2-4", 10, RangeAnswer::Part, 2, 4},
        {" bytes=2 - 4 ", 10, RangeAnswer::Part, 2, 4},
        {"bytes=0-", 0, RangeAnswer::Unsatisfiable, 0, 0},
        {"bytes=-1", 0, RangeAnswer::Unsatisfiable, 0, 0},
        {"bytes=18446744073709551615-", 10, RangeAnswer::Unsatisfiable, 0, 0},
        {"bytes=0-18446744073709551616", 10, RangeAnswer::Whole, 0, 0}, // beyond 64 bits: ignored
        {"bytes=-", 10, RangeAnswer::Whole, 0, 0},
        {"bytes=", 10, RangeAnswer::Whole, 0, 0},
        {"bytes=+1-2", 10, RangeAnswer::Whole, 0, 0},
    };
    for (const auto& r : ranges) {
        RangeAnswer a = AnswerRange(r.value, r.size);
        EXPECT_EQ(a.What, r.kind) << r.value;
        if (r.kind == RangeAnswer::Part) {
            EXPECT_EQ(a.First, r.first) << r.value;
            EXPECT_EQ(a.Last, r.last) << r.value;
        }
    }
    // HttpDate turns epoch seconds into the fixed GMT form.
    EXPECT_EQ(HttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    // The three date forms that HTTP accepts must all parse to the same instant.
    for (const char* form :
         {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"})
        EXPECT_EQ(ParseHttpDate(form).value_or(0), 784111777) << form;
    // Rejected: empty input, a missing GMT, trailing text and an ISO-style date.
    for (const char* bad :
         {"", "Sun, 06 Nov 1994 08:49:37", "Sun, 06 Nov 1994 08:49:37 GMT trailing", "1994-11-06"})
        EXPECT_FALSE(ParseHttpDate(bad).has_value()) << bad;
    // Whitespace around the commas of a tag list is tolerated.
    EXPECT_TRUE(EntityTagListMatches("\"a\" , \"b\"", "\"b\""));
    EXPECT_FALSE(EntityTagListMatches("\"a\",\"b\"", "\"c\""));
    // A "*" list does not match an empty current tag.
    EXPECT_FALSE(EntityTagListMatches("*", ""));
    EXPECT_TRUE(IfRangeHolds("\"a\"", "\"a\"", 0));
    EXPECT_FALSE(IfRangeHolds("W/\"a\"", "\"a\"", 0)); // If-Range compares strongly
    // A date one second older than the modification time does not satisfy If-Range, so the client
    // gets the whole file.
    EXPECT_FALSE(IfRangeHolds("Sun, 06 Nov 1994 08:49:37 GMT", "\"a\"", 784111778));
}
