// The web site's URL scheme (see WebSite.h) as a plain function of the request path: which page,
// document or file a path names, with its names decoded by WebText's strict segment decoding.
// It looks at nothing on disk; whether a named profile is published is the site's business.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace lumlog::web {

enum class RouteKind {
    NotFound,
    NetworkPage,  // "/"
    NetworkJson,  // "/network.json"
    ProfileSlash, // "/p/S/L/P": the page too
    ProfilePage,  // "/p/S/L/P/"
    ProfileJson,  // "/p/S/L/P/profile.json"
    File,         // "/p/S/L/P/files/FILE"
    Table,        // "/p/S/L/P/table/FILE.txt"  (file: FILE)
    Netcdf,       // "/p/S/L/P/netcdf/FILE.nc"  (file: FILE)
    Plot,         // "/p/S/L/P/plot/FILE.svg"   (file: FILE)
    Static,       // "/static/NAME"
};

struct Route {
    RouteKind kind = RouteKind::NotFound;
    std::string site, logger, profile; // display names
    std::string file;                  // the data file's name; the static file's name
};

Route ParseRoute(std::string_view path);

// The path of a profile's page ("/p/S/L/P/"), and of its files and products, every name encoded.
std::string ProfileUrl(const std::string& site, const std::string& logger, const std::string& profile);
std::string ProductUrl(const std::string& profileUrl, RouteKind kind, const std::string& file);

// The parameters of a day plot (".../plot/FILE.svg?day=2024-06-01&channel=3"): day as a day number
// (0 when not given), channel 1..32 (0 when not given). False for anything else: an unknown
// parameter, a day that is not a date YYYY-MM-DD, a channel that is not a number 1..32.
bool ParsePlotQuery(std::string_view query, int32_t& day, int& channel);

} // namespace lumlog::web
