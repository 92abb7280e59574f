// The few header values the web server reads itself: a byte range, an entity tag list and an HTTP
// date. Everything else of HTTP (the request line, header fields, framing) is the HTTP library's.
#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace lumlog::web {

struct RangeAnswer {
    enum Kind {
        Whole,         // no usable Range: send the whole file (also for several ranges or another unit)
        Part,          // send bytes First..Last (inclusive) with 206
        Unsatisfiable, // 416 with "Content-Range: bytes */size"
    };
    Kind What = Whole;
    uint64_t First = 0;
    uint64_t Last = 0;
};

// The answer to a Range header value ("bytes=0-99", "bytes=100-", "bytes=-500") for a file of
// `size` bytes. A value that is not one byte range is ignored (the whole file is sent), as HTTP
// allows; a range that starts at or after the end of the file cannot be satisfied.
RangeAnswer AnswerRange(std::string_view value, uint64_t size);

// "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDate(std::time_t t);
// The three date forms HTTP/1.1 accepts (IMF-fixdate, RFC 850, asctime); nothing for others.
std::optional<std::time_t> ParseHttpDate(const std::string& text);

// True when the If-None-Match value ("*" or a list of entity tags, weak or strong) names `etag`,
// compared weakly as HTTP says for this header.
bool EntityTagListMatches(std::string_view list, std::string_view etag);
// True when the If-Range value is the strong entity tag `etag` or the date `lastModified`.
bool IfRangeHolds(const std::string& value, const std::string& etag, std::time_t lastModified);

// A strong validator for an open file: inode, size and modification time in nanoseconds.
std::string FileEntityTag(int fd);

} // namespace lumlog::web
