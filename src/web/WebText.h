// The one place where text from the network meets HTML, URLs and JSON: every page, every link and
// every JSON document of the web site goes through these functions.
//
// Names of sites, loggers, profiles and files come from folder names on disk; the footer text and
// the admin e-mail from web.ini. Any of them may hold <, &, ", non-ASCII letters or bytes that are
// not UTF-8, so nothing is written out without one of the functions below.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace lumlog::web {

// Text for HTML element content and quoted attribute values: & < > " ' as entities; bytes that are
// not UTF-8 text as U+FFFD, control characters other than tab and newline left out.
std::string Html(std::string_view text);

// One path segment of a URL: everything except the unreserved characters A-Z a-z 0-9 - . _ ~ as
// %XX (so '/', '\\', '%', '?' and '#' inside a name stay inside its segment).
std::string UrlSegment(std::string_view text);

// A JSON string literal, quotes included: " \\ and control characters escaped, '<' '>' '&' as
// \u escapes (so a JSON document shown in a page cannot close a script element), bytes that are
// not UTF-8 text as U+FFFD.
std::string Json(std::string_view text);

// The longest request path the site looks at; longer paths are not found.
constexpr size_t kMaxPathBytes = 2048;
// The longest decoded segment (the longest name the network model allows).
constexpr size_t kMaxSegmentBytes = 255;

// Decodes one percent-encoded path segment strictly. False for: an invalid or truncated %-escape,
// a decoded NUL, '/' or '\\', the names "" "." and "..", more than kMaxSegmentBytes bytes, bytes
// that are not UTF-8 text. Decoding happens once: "%252e" is the three characters "%2e".
bool DecodeSegment(std::string_view raw, std::string& out);

// Splits an absolute request path ("/p/a/b/") into its decoded segments. trailingSlash tells
// whether the path ends in '/'. False for a path without the leading '/', one longer than
// kMaxPathBytes, an empty segment inside it ("//"), or a segment DecodeSegment refuses.
bool SplitPath(std::string_view path, std::vector<std::string>& segments, bool& trailingSlash);

// A query "a=1&b=x%20y" into its pairs ('+' is a blank). False for an invalid %-escape, a decoded
// NUL, more than 16 pairs or a query longer than kMaxPathBytes.
bool ParseQuery(std::string_view query, std::vector<std::pair<std::string, std::string>>& pairs);

} // namespace lumlog::web
