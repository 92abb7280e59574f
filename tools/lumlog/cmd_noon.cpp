// lumlog noon: the local-noon table of a site for one year.
#include "Commands.h"
#include "ConsoleSink.h"
#include "engine/Solvane.h"

#include <cmath>
#include <iostream>

namespace lumlog::cli {
namespace {

// Registers the "noon" subcommand. CLI11 parses latitude, longitude, year and output path into a
// shared NoonArgs. Once parsing succeeds, the callback checks that both coordinates are finite,
// then asks a TSolvane engine to write the local-noon table to the output file, with messages
// going to a console sink. A refused coordinate sets exit status 2. A result of 0 from
// LocalNoonReport sets status 1 and prints the engine's last error when there is one.
struct NoonArgs {
    double lat = 0, lon = 0;
    int year = 0;
    std::string out;
};

Registration reg(30, [](CLI::App& app) {
    auto* noon = app.add_subcommand(
        "noon", "Write the local-noon table (UTC of the meridian transit) of a site for a year");
    // Held in a shared_ptr so the callback, which runs after this registration lambda has
    // returned, still owns the storage CLI11 writes the options into.
    auto a = std::make_shared<NoonArgs>();
    noon->add_option("--lat", a->lat, "Latitude in degrees, north positive")
        ->required()
        ->check(CLI::Range(-90.0, 90.0));
    noon->add_option("--lon", a->lon, "Longitude in degrees, EAST positive (negative for west)")
        ->required()
        ->check(CLI::Range(-180.0, 180.0));
    noon->add_option("--year", a->year, "Year")->required()->check(CLI::Range(1900, 2100));
    noon->add_option("--out", a->out, "Output file")->required();
    noon->callback([a]() {
        // The range checks let "nan" through (it compares false with every bound).
        if (!std::isfinite(a->lat) || !std::isfinite(a->lon)) {
            std::cerr << "lumlog noon: --lat and --lon take finite numbers of degrees (latitude -90 to 90, "
                         "longitude -180 to 180)\n";
            ExitCode() = 2;
            return;
        }
        ConsoleSink sink;
        TSolvane engine;
        // The engine takes single-precision degrees, so the checked doubles are narrowed here;
        // note that 0, not nonzero, is the failure result of this call.
        if (engine.LocalNoonReport(&sink, a->out, static_cast<float>(a->lat), static_cast<float>(a->lon),
                                   a->year) == 0) {
            std::cerr << "lumlog: Error occurred while generating Local Noon Table.  For detail review log."
                      << (engine.LastError().empty() ? "" : " (" + engine.LastError() + ")") << "\n";
            ExitCode() = 1;
        }
    });
});

} // namespace
} // namespace lumlog::cli
