/*
 * Turns a request path into a Route by matching its decoded segments against the fixed URL forms,
 * and builds those forms back for links. ParseRoute gets the segments and the trailing-slash flag
 * from SplitPath, and every shape it rejects yields a default Route, whose kind is NotFound.
 * ProductUrl appends exactly the suffix that StripSuffix removes, so a link made for a file parses
 * back to the same name. ParsePlotQuery separately checks the query of a day plot.
 */
#include "web/Route.h"

#include "web/WebText.h"

#include "base/DateTime.h"

#include <cstdio>

#include <vector>

namespace lumlog::web {
namespace {

// The name of a data file from the last segment of a product path: the segment less its suffix.
bool StripSuffix(const std::string& segment, std::string_view suffix, std::string& file) {
    // The segment must be longer than the suffix: "x.txt" gives "x", while ".txt" alone fails
    // instead of naming an empty file.
    if (segment.size() <= suffix.size() ||
        segment.compare(segment.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    file = segment.substr(0, segment.size() - suffix.size());
    // Refusing "." and ".." keeps "..txt" or "...txt" from naming the profile folder itself or its
    // parent once joined to it.
    return file != "." && file != "..";
}

} // namespace

Route ParseRoute(std::string_view path) {
    Route r;
    std::vector<std::string> s;
    bool slash = false;
    if (!SplitPath(path, s, slash))
        return r;
    if (s.empty()) {
        r.kind = RouteKind::NetworkPage;
        return r;
    }
    // A trailing slash makes a different path: "/network.json/" falls through to the "p" test
    // below and is not found.
    if (s.size() == 1 && !slash && s[0] == "network.json") {
        r.kind = RouteKind::NetworkJson;
        return r;
    }
    if (s.size() == 2 && !slash && s[0] == "static") {
        r.kind = RouteKind::Static;
        r.file = s[1];
        return r;
    }
    // Every remaining path is under "p" with a site, logger and profile, so "/p/a/b" is not found.
    if (s[0] != "p" || s.size() < 4)
        return r;
    r.site = s[1];
    r.logger = s[2];
    r.profile = s[3];
    if (s.size() == 4) {
        // With the trailing '/' this is the page itself; without it, ProfileSlash, which the site
        // answers with the same page.
        r.kind = slash ? RouteKind::ProfilePage : RouteKind::ProfileSlash;
        return r;
    }
    // Below the profile, a trailing slash fits no form: "/p/S/L/P/profile.json/" is not found.
    if (slash)
        return Route{};
    if (s.size() == 5 && s[4] == "profile.json") {
        r.kind = RouteKind::ProfileJson;
        return r;
    }
    // A product path is exactly a kind and a file name, as in "/p/S/L/P/table/x.txt".
    if (s.size() != 6)
        return Route{};
    const std::string& what = s[4];
    bool ok = false;
    if (what == "files") {
        r.kind = RouteKind::File;
        // A raw file keeps its name as given; the other kinds must end in their suffix, which is
        // removed: "plot/day1.svg" gives file "day1".
        r.file = s[5];
        ok = true;
    } else if (what == "table") {
        r.kind = RouteKind::Table;
        ok = StripSuffix(s[5], ".txt", r.file);
    } else if (what == "netcdf") {
        r.kind = RouteKind::Netcdf;
        ok = StripSuffix(s[5], ".nc", r.file);
    } else if (what == "plot") {
        r.kind = RouteKind::Plot;
        ok = StripSuffix(s[5], ".svg", r.file);
    }
    // An unknown kind leaves ok false, and so does a name without its suffix.
    return ok ? r : Route{};
}

std::string ProfileUrl(const std::string& site, const std::string& logger, const std::string& profile) {
    // The trailing '/' makes this the ProfilePage form, and ProductUrl appends product paths
    // directly to it.
    return "/p/" + UrlSegment(site) + "/" + UrlSegment(logger) + "/" + UrlSegment(profile) + "/";
}

std::string ProductUrl(const std::string& profileUrl, RouteKind kind, const std::string& file) {
    switch (kind) {
    case RouteKind::File: return profileUrl + "files/" + UrlSegment(file);
    // The suffix is added before encoding, matching StripSuffix, which works on the decoded
    // segment.
    case RouteKind::Table: return profileUrl + "table/" + UrlSegment(file + ".txt");
    case RouteKind::Netcdf: return profileUrl + "netcdf/" + UrlSegment(file + ".nc");
    case RouteKind::Plot: return profileUrl + "plot/" + UrlSegment(file + ".svg");
    default: return profileUrl;
    }
}

// Day and channel are written only when their key is present, so the zeros the caller sets stand
// for a key not given; a repeated key overwrites the earlier value.
bool ParsePlotQuery(std::string_view query, int32_t& day, int& channel) {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!ParseQuery(query, pairs))
        return false;
    for (const auto& [key, value] : pairs) {
        // The value must be exactly ten characters and give three conversions: "2024-06-01" gives
        // y 2024, m 6, d 1, and a fourth match by %c would mean something trailed.
        int y = 0, m = 0, d = 0, n = 0;
        char extra = 0;
        if (key == "day" && value.size() == 10 &&
            std::sscanf(value.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &extra) == 3 && y >= 1900 && y <= 9999) {
            // A real date: the day number reads back as the same day and month (no 31 June).
            const int32_t n2 = DayNumber(m, d, y);
            const CalendarDate back = n2 > 0 ? DateOfDayNumber(n2) : CalendarDate{};
            // A day number of zero or less is refused before it could be stored.
            if (n2 <= 0 || back.day != d || back.month != m)
                return false;
            day = n2;
        } else if (key == "channel" && std::sscanf(value.c_str(), "%3d%c", &n, &extra) == 1 && n >= 1 &&
                   n <= 32 && value.size() <= 2 && value[0] != '0')
            channel = n;
        else
            return false;
    }
    return true;
}

} // namespace lumlog::web
