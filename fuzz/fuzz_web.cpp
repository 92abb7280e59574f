// Fuzz target: the web site's own request handling before anything is looked up on disk: the
// router of the request path, the strict decoding of its segments, the query's parameters and
// the escaping helper and the day plot's parameters. Checks that a route names only plain names (no
// separators, no "." or
// ".."), that the URLs built from a route lead back to it, and that escaped text holds no markup.
#include "web/Route.h"
#include "web/WebText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

bool PlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumlog::web;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t mark = input.find('?');
    const std::string_view path = input.substr(0, mark);
    const std::string_view query =
        mark == std::string_view::npos ? std::string_view() : input.substr(mark + 1);

    const Route r = ParseRoute(path);
    if (r.kind == RouteKind::NotFound) {
        Check(r.site.empty() && r.file.empty());
    } else if (r.kind != RouteKind::NetworkPage && r.kind != RouteKind::NetworkJson &&
               r.kind != RouteKind::Static) {
        Check(PlainName(r.site) && PlainName(r.logger) && PlainName(r.profile));
        const std::string page = ProfileUrl(r.site, r.logger, r.profile);
        const Route back = ParseRoute(page);
        Check(back.kind == RouteKind::ProfilePage && back.site == r.site && back.logger == r.logger &&
              back.profile == r.profile);
        if (!r.file.empty()) {
            Check(PlainName(r.file));
            const Route product = ParseRoute(ProductUrl(page, r.kind, r.file));
            Check(product.kind == r.kind && product.file == r.file);
        }
    } else if (r.kind == RouteKind::Static) {
        Check(PlainName(r.file));
    }

    std::vector<std::pair<std::string, std::string>> pairs;
    if (ParseQuery(query, pairs)) {
        Check(pairs.size() <= 16);
        for (const auto& [key, value] : pairs)
            Check(key.find('\0') == std::string::npos && value.find('\0') == std::string::npos);
    }

    int32_t day = 0;
    int channel = 0;
    if (ParsePlotQuery(query, day, channel))
        Check(day >= 0 && channel >= 0 && channel <= 32);

    const std::string html = Html(input);
    Check(html.find_first_of("<>\"'") == std::string::npos);
    const std::string json = Json(input);
    Check(json.size() >= 2 && json.front() == '"' && json.back() == '"');
    Check(json.substr(1, json.size() - 2).find_first_of("<>&") == std::string::npos);
    const std::string segment = UrlSegment(input);
    std::string decoded;
    if (DecodeSegment(segment, decoded))
        Check(decoded == input);
    return 0;
}
