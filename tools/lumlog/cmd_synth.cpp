// lumlog synth: writes a synthetic data file from the clear-sky model.
#include "Commands.h"
#include "base/BlockIO.h"
#include "base/DateTime.h"
#include "base/Notify.h"
#include "engine/Synth.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace lumlog::cli {
namespace {

// Registers "synth". Its option groups write directly into a shared SynthOptions, mostly into its
// SynthParams. The start date, the clock steps, the aerosol pair and the sample interval are
// turned into parameters by Run only after parsing. Run then generates the file in memory, writes
// its bytes, and prints a summary counted from the per-row truth kinds. Any std::exception thrown
// while Run works, including the invalid_argument of a bad option text, becomes exit status 2 in
// the callback; a failed write returns 1.
struct SynthOptions {
    std::string out;
    std::string start = "2024-06-01";
    // A value of 0 or less means "not given". Run then takes 15 seconds, or the record interval
    // when that is shorter: --record 10 gives 10, and --record 60 gives 15.
    int sample = -1;
    // Kept as text and parsed by ParseClockStep in Run, one entry per --clock-step given.
    std::vector<std::string> clockSteps;
    std::vector<double> aerosol; // BETA,ALPHA
    SynthParams p;
};

// "HOURS:SECONDS" of --clock-step.
SynthParams::ClockStep ParseClockStep(const std::string& text) {
    double hours = 0;
    int seconds = 0;
    char tail = 0;
    // "200:3600" gives hours 200 and seconds 3600. "200:3600s" converts 3 fields and is refused.
    // Hours must be finite; seconds may be negative.
    if (std::sscanf(text.c_str(), "%lf:%d%c", &hours, &seconds, &tail) != 2 || !std::isfinite(hours))
        throw std::invalid_argument("--clock-step wants HOURS:SECONDS (e.g. 200:3600), not \"" + text + "\"");
    return {hours, seconds};
}

int32_t ParseDate(const std::string& text) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // The trailing %c refuses anything after the day, such as "2024-06-01T00".
    if (std::sscanf(text.c_str(), "%d-%d-%d%c", &y, &m, &d, &tail) != 3)
        throw std::invalid_argument("--start wants a date as YYYY-MM-DD, not \"" + text + "\"");
    const int32_t day = DayNumber(m, d, y);
    if (day < 1)
        throw std::invalid_argument("--start: no such date \"" + text + "\"");
    // The round trip refuses any text whose day number does not convert back to the same year,
    // month and day.
    const CalendarDate back = DateOfDayNumber(day);
    if (back.day != d || back.month != m || back.year != y)
        throw std::invalid_argument("--start: no such date \"" + text + "\"");
    return day;
}

int Run(SynthOptions& o) {
    SynthParams& p = o.p;
    // Parsed first, so a bad --start is reported before the aerosol and clock-step texts are
    // looked at.
    p.startDay = ParseDate(o.start);
    if (!o.aerosol.empty()) {
        // The option splits at commas, so "0.08,1.3" gives two values; one value or three are
        // refused.
        if (o.aerosol.size() != 2)
            throw std::invalid_argument("--aerosol wants BETA,ALPHA (e.g. 0.08,1.3)");
        p.aerosolBeta = o.aerosol[0];
        p.aerosolAlpha = o.aerosol[1];
        // Written as a negation so that NaN, which compares false with 0, is refused as well;
        // alpha is not range-checked here.
        if (!(p.aerosolBeta >= 0))
            throw std::invalid_argument("--aerosol: beta must be 0 or more");
    }
    for (const std::string& step : o.clockSteps)
        p.clockSteps.push_back(ParseClockStep(step));
    p.sampleInterval = o.sample > 0 ? o.sample : std::min(15, p.recordInterval);
    p.keepTruth = false; // only the file is wanted; the per-row truth of long periods is large
    const SynthFile file = GenerateSynthetic(p);
    // The generated bytes are written as one block; the size is narrowed to int32 for
    // WriteBlockFile.
    if (WriteBlockFile(o.out, reinterpret_cast<const char*>(file.bytes.data()),
                       static_cast<int32_t>(file.bytes.size())) != 0) {
        std::cerr << "lumlog synth: cannot write " << o.out << "\n";
        return 1;
    }
    long long dayRows = 0, nightRows = 0, gapRows = 0;
    // Every row that is neither Day nor Night is counted as in a gap.
    for (uint8_t k : file.truth.kind)
        (k == SynthTruth::Day ? dayRows : k == SynthTruth::Night ? nightRows : gapRows)++;
    std::cout << "Wrote " << o.out << ": " << WithThousands(static_cast<long long>(file.bytes.size()))
              << " bytes, revision " << file.header.Revision << (p.archived ? " (archived)" : "") << ", "
              << file.truth.columns << " columns, " << WithThousands(file.truth.rows) << " records ("
              << WithThousands(dayRows) << " day, " << WithThousands(nightRows) << " night, "
              << WithThousands(gapRows) << " in gaps), "
              << (p.Averaging() ? "direct normal stored (averaging)"
                                : "direct horizontal stored (no averaging)")
              << "\n";
    return 0;
}

// The output file, the site, the period and the intervals.
void AddPlaceAndTimeOptions(CLI::App* cmd, SynthOptions& o) {
    cmd->add_option("--out", o.out, "Output file")->required();
    // capture_default_str shows the SynthParams default value in the help text of each option set
    // up this way.
    cmd->add_option("--lat", o.p.latitude, "Site latitude, degrees north")->capture_default_str();
    cmd->add_option("--lon", o.p.longitudeEast, "Site longitude, degrees EAST (west is negative)")
        ->capture_default_str();
    cmd->add_option("--start", o.start, "Date of the first record, YYYY-MM-DD (UTC midnight)")
        ->capture_default_str();
    cmd->add_option("--days", o.p.days, "Length of the period in days")->capture_default_str();
    cmd->add_option("--record", o.p.recordInterval, "Record (averaging) interval in seconds")
        ->capture_default_str();
    cmd->add_option("--sample", o.sample,
                    "Sample interval in seconds (default 15, or the record interval when shorter); "
                    "equal to --record means no averaging: the file then holds direct HORIZONTAL "
                    "readings, which the unpacker converts to normal incidence");
}

// Which channels the logger records.
void AddChannelOptions(CLI::App* cmd, SynthOptions& o) {
    // The channel and counter options write straight into SynthParams; their ranges are stated in
    // the help text only and are not checked here.
    cmd->add_option("--channels", o.p.shadowbandChannels, "Shadowband filter channels, 0..7")
        ->capture_default_str();
    cmd->add_option("--aux", o.p.allTimeAux, "All-the-time auxiliary channels (channel numbers 1..N)")
        ->capture_default_str();
    cmd->add_option("--daytime-aux", o.p.daytimeAux,
                    "Daytime-only auxiliary channels (numbered after the all-the-time ones)")
        ->capture_default_str();
    cmd->add_option("--counters", o.p.counters, "Counters 1..N in mode 1 (counts per period), 0..6")
        ->capture_default_str();
}

// The clear-sky model, its noise, clouds and gaps.
void AddSkyOptions(CLI::App* cmd, SynthOptions& o) {
    // delimiter(',') lets one occurrence carry a comma-separated list of values.
    cmd->add_option("--v0", o.p.v0,
                    "V0 per filter channel in counts at 1 AU, comma-separated (one value: all channels; "
                    "default 2800,3000,3200,3100,2900,2600,2400)")
        ->delimiter(',');
    cmd->add_option("--tau", o.p.tau,
                    "Optical depth per filter channel, comma-separated (one value: all channels; "
                    "default 0.35,0.22,0.15,0.10,0.07,0.05,0.04)")
        ->delimiter(',');
    cmd->add_option("--tau-variation", o.p.tauDailyVariation,
                    "Relative change of tau from one half day to the next, 0..1 (tau is constant "
                    "within each morning and afternoon)")
        ->capture_default_str();
    cmd->add_option("--v0-drift", o.p.v0Drift,
                    "Relative change of V0 every 30 days per filter channel, comma-separated (one value: "
                    "all channels; -0.03 = -3 % in 30 days, linear from the first record)")
        ->delimiter(',');
    // take_all keeps the values of every occurrence, so each --clock-step adds one more step text.
    cmd->add_option("--clock-step", o.clockSteps,
                    "A step of the logger's clock HOURS:SECONDS: from HOURS after the first record on, "
                    "records carry times SECONDS later than the sun they saw (negative: earlier); a "
                    "forward step leaves the records it jumps over missing. May be repeated")
        ->take_all();
    // Split at commas into o.aerosol; Run accepts exactly two values.
    cmd->add_option(
           "--aerosol", o.aerosol,
           "BETA,ALPHA: optical depth = Rayleigh depth at the channel's nominal wavelength "
           "(415,500,615,673,870,940,1625 nm) at --pressure plus the aerosol depth BETA*lambda^-ALPHA "
           "(lambda in um), instead of --tau; --tau-variation then scales each half day's aerosol depth")
        ->delimiter(',');
    cmd->add_option("--aerosol-variation", o.p.aerosolVariation,
                    "Slow relative change of BETA, 0..1: a sine of period 1.5 days from the first record")
        ->capture_default_str();
    cmd->add_option("--pressure", o.p.pressure, "Station pressure in hPa for the Rayleigh depth of --aerosol")
        ->capture_default_str();
    cmd->add_option("--noise", o.p.noise, "Relative standard deviation of every reading")
        ->capture_default_str();
    cmd->add_option("--clouds", o.p.cloudFraction, "Share of daytime records under cloud, 0..1")
        ->capture_default_str();
    cmd->add_option("--thin-cloud", o.p.thinCloudShare,
                    "Share of half days, 0..1, with a spell of thin cloud (1.5 to 3 hours) whose "
                    "transmission varies slowly between 0.35 and 0.95 with a period of 45 to 90 minutes")
        ->capture_default_str();
    cmd->add_flag("--thin-cloud-spectral", o.p.thinCloudSpectral,
                  "The thin cloud dims the short wavelengths more (T^((lambda/500 nm)^-0.5)) instead of "
                  "all channels alike");
    // The gap count, like the other values here, goes to GenerateSynthetic unchanged.
    cmd->add_option("--gaps", o.p.gaps, "Gap records (runs of 1..120 missing records) at random places")
        ->capture_default_str();
    cmd->add_option("--seed", o.p.seed, "Random seed (same seed, same file)")->capture_default_str();
}

// The logger and head ids and the kind of file.
void AddFileKindOptions(CLI::App* cmd, SynthOptions& o) {
    cmd->add_option("--unit", o.p.unitId, "Logger unit ID")->capture_default_str();
    cmd->add_option("--head", o.p.headId, "Head ID")->capture_default_str();
    cmd->add_flag("--archived", o.p.archived, "Write an archived file (byte count 0, end byte 255)");
    cmd->add_flag("--old-layout", o.p.olderLayout,
                  "Write the older 27-byte header layout (revision 11: no counters, no daytime-only "
                  "channels, at most 16 auxiliary channels)");
    cmd->add_flag("--dummy", o.p.dummyData, "Mark the data as dummy test data (control bit 3)");
}

// The options live in one shared SynthOptions that the callback keeps alive; each group helper
// writes into it.
void AddSynthCommand(CLI::App& app) {
    auto o = std::make_shared<SynthOptions>();
    CLI::App* cmd = app.add_subcommand(
        "synth", "Write a synthetic data file (.xmd) from a clear-sky model: direct normal "
                 "I = V0*exp(-tau*m)/r^2 per filter channel, a diffuse part, total = diffuse + "
                 "direct*cos z, 12-bit counts, night records, optional clouds and gaps.");
    AddPlaceAndTimeOptions(cmd, *o);
    AddChannelOptions(cmd, *o);
    AddSkyOptions(cmd, *o);
    AddFileKindOptions(cmd, *o);
    cmd->footer("Example: lumlog synth --out site.xmd --lat 40.05 --lon -105.0 --start 2024-06-01 --days 7 "
                "--record 60 --sample 15 --channels 7 --aux 2 --gaps 3 --seed 42");
    // Any std::exception from Run is reported with the command name and sets status 2. A write
    // failure is not an exception: Run returns 1 for it.
    cmd->callback([o]() {
        try {
            ExitCode() = Run(*o);
        } catch (const std::exception& e) {
            std::cerr << "lumlog synth: " << e.what() << "\n";
            ExitCode() = 2;
        }
    });
}

const Registration reg(40, AddSynthCommand);

} // namespace
} // namespace lumlog::cli
