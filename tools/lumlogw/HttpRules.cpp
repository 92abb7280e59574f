/*
 * Pure functions apply HTTP header rules for serving a file. AnswerRange turns a Range header into
 * one byte span or an unsatisfiable answer. EntityTagListMatches and IfRangeHolds compare entity
 * tags and dates. HttpDate and ParseHttpDate write and read header dates in UTC, and FileEntityTag
 * builds a tag from a file's status. Shared helpers trim blanks and tabs and read plain decimal
 * numbers.
 */
#include "HttpRules.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace lumlog::web {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// A non-empty run of decimal digits that fits 64 bits.
std::optional<uint64_t> Number(std::string_view s) {
    // from_chars takes no sign, so "-5" and "+5" fail, and a value beyond 64 bits is rejected
    // rather than wrapped.
    if (s.empty())
        return std::nullopt;
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i])
            return false;
    return true;
}

// The opaque part of an entity tag: W/"x" and "x" both give "x".
std::string_view Opaque(std::string_view tag) {
    tag = Trim(tag);
    // Removing "W/" makes weak and strong forms of a tag compare equal.
    if (tag.size() >= 2 && tag[0] == 'W' && tag[1] == '/')
        tag.remove_prefix(2);
    return tag;
}

} // namespace

// Any header it cannot use gives the default answer. With size 1000, "bytes=-200" gives 800..999,
// "bytes=500-" 500..999, "bytes=900-2000" 900..999, and "bytes=1000-" unsatisfiable.
RangeAnswer AnswerRange(std::string_view value, uint64_t size) {
    RangeAnswer whole;
    value = Trim(value);
    if (!StartsWithNoCase(value, "bytes="))
        return whole;
    std::string_view range = Trim(value.substr(6));
    if (range.find(',') != std::string_view::npos)
        return whole; // several ranges: the whole file rather than a multipart answer
    const size_t dash = range.find('-');
    if (dash == std::string_view::npos)
        return whole;
    const std::string_view firstText = Trim(range.substr(0, dash)), lastText = Trim(range.substr(dash + 1));
    RangeAnswer r;
    if (firstText.empty()) { // the last n bytes
        auto n = Number(lastText);
        if (!n)
            return whole;
        // A zero-length suffix or an empty file leaves no byte to send.
        if (*n == 0 || size == 0) {
            r.What = RangeAnswer::Unsatisfiable;
            return r;
        }
        r.What = RangeAnswer::Part;
        // A suffix longer than the file covers all of it: size 100 with "-500" gives 0..99.
        r.First = *n >= size ? 0 : size - *n;
        r.Last = size - 1;
        return r;
    }
    auto first = Number(firstText);
    if (!first)
        return whole;
    // For an empty file any first byte is at or past size, so the check below answers
    // unsatisfiable.
    uint64_t last = size == 0 ? 0 : size - 1;
    if (!lastText.empty()) {
        auto l = Number(lastText);
        if (!l || *l < *first)
            return whole; // not a valid range: ignored
        last = std::min(*l, last);
    }
    if (*first >= size) {
        r.What = RangeAnswer::Unsatisfiable;
        return r;
    }
    r.What = RangeAnswer::Part;
    r.First = *first;
    r.Last = last;
    return r;
}

std::string HttpDate(std::time_t t) {
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[40];
    // Names come from fixed tables, so the output does not follow the locale, and the modulo keeps
    // the indexes in range.
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday % 7], tm.tm_mday,
                  months[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::optional<std::time_t> ParseHttpDate(const std::string& text) {
    // The C library reads the fields; the names of days and months are English in every locale
    // this program runs with (it never calls setlocale).
    static const char* const forms[] = {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT",
                                        "%a %b %e %H:%M:%S %Y"};
    // The first form that uses the whole string wins; timegm reads the fields as UTC.
    for (const char* form : forms) {
        std::tm tm{};
        const char* end = ::strptime(text.c_str(), form, &tm);
        if (end && *end == '\0')
            return ::timegm(&tm);
    }
    return std::nullopt;
}

bool EntityTagListMatches(std::string_view list, std::string_view etag) {
    if (etag.empty())
        return false;
    // "*" matches any existing tag.
    if (Trim(list) == "*")
        return true;
    const std::string_view mine = Opaque(etag);
    size_t start = 0;
    // Going up to and including the list's end means the item after the last comma is compared
    // too. Matching is weak, because Opaque drops "W/" on both sides.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string_view::npos)
            comma = list.size();
        if (Opaque(list.substr(start, comma - start)) == mine)
            return true;
        start = comma + 1;
    }
    return false;
}

bool IfRangeHolds(const std::string& value, const std::string& etag, std::time_t lastModified) {
    const std::string_view v = Trim(value);
    // A strong comparison: a weak tag on either side never holds, since the value must equal an
    // etag starting with a quote.
    if (!v.empty() && (v.front() == '"' || v.front() == 'W')) // an entity tag: strong comparison
        return !etag.empty() && etag[0] == '"' && v == etag;
    auto date = ParseHttpDate(std::string(v));
    // A lastModified of 0 never holds, nor does a date that cannot be parsed.
    return date && lastModified != 0 && *date == lastModified;
}

std::string FileEntityTag(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {};
    char buf[80];
    // The quoted hexadecimal inode, size and modification time, to the nanosecond, change whenever
    // any of them changes. On fstat failure the empty tag matches nothing in the two functions
    // above.
    std::snprintf(buf, sizeof buf, "\"%llx-%llx-%llx.%lx\"", static_cast<unsigned long long>(st.st_ino),
                  static_cast<unsigned long long>(st.st_size),
                  static_cast<unsigned long long>(st.st_mtim.tv_sec),
                  static_cast<unsigned long>(st.st_mtim.tv_nsec));
    return buf;
}

} // namespace lumlog::web
