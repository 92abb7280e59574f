// lumlog aod: aerosol optical depth per day row of a data file from its angle-corrected direct-normal
// readings, a V0 per channel (a profile's Langley history or a list) and the Rayleigh depth.
#include "Batch.h"
#include "Commands.h"
#include "ConsoleSink.h"
#include "PngExport.h"
#include "base/BlockIO.h"
#include "base/Text.h"
#include "engine/Aerosol.h"
#include "engine/LangleyHistory.h"
#include "engine/Solvane.h"
#include "model/IniFile.h"
#include "netcdf/CfNetcdf.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace lumlog::cli {
namespace {

namespace fs = std::filesystem;

// Every refusal ends the whole run of the command: the aod callback catches this exception, prints
// its text after "lumlog aod:" and sets exit code 2. Files already written before the refusal stay
// in place.
[[noreturn]] void Refuse(const std::string& text) { throw std::invalid_argument(text); }

// Filled by the aod options. A pressure of 0 means that --pressure was not given. The altitude
// defaults to 0 as well, so altitudeOption is kept to tell a given --altitude 0 from no --altitude
// at all.
struct AodArgs {
    std::string file, sol, v0, out, svg, png, netcdf, angstrom, lambda, ozoneCoef;
    double pressure = 0, altitude = 0, ozone = 0, maxAirMass = 7;
    int window = 15, factor = 5;
    bool quiet = false;
    CLI::Option* altitudeOption = nullptr;
};

// The altitude of the site a profile folder belongs to (SITE/LOGGER/PROFILE: the site.ini two
// folders up), in metres; false when there is no such file or it gives no altitude.
bool SiteAltitude(const std::string& profileDir, double& metres, std::string& from) {
    // weakly_canonical makes a relative or ".."-laden folder absolute first, so the two
    // parent_path steps climb real folders. For example, "net/siteA/logger1/profile" gives
    // "net/siteA/site.ini". Any filesystem error here only yields false.
    std::error_code ec;
    const fs::path site =
        fs::weakly_canonical(fs::path(profileDir), ec).parent_path().parent_path() / "site.ini";
    if (ec || !fs::is_regular_file(site, ec))
        return false;
    std::ifstream in(site, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reading to the end sets eofbit, so only a failure before the end, such as a file that would
    // not open, counts.
    if (!in.eof() && in.fail())
        return false;
    IniDocument ini;
    ini.LoadFromText(text);
    if (!ini.ValueExists("SITE", "Altitude"))
        return false;
    try {
        const double value = ini.ReadTextFloat("SITE", "Altitude", 0);
        // Only an AltitudeUnit of 1 keeps the value as metres. Any other unit, or a missing one
        // (0), takes the value as feet: 1000 becomes 304.8 m.
        metres = ini.ReadInteger("SITE", "AltitudeUnit", 0) == 1 ? value : value * 0.3048;
    } catch (const EConvertError&) {
        // An Altitude key that is present but not a number is not passed over as "no altitude":
        // the command stops and asks for an explicit value.
        Refuse("the altitude in " + PrintableText(site.string()) +
               " is not a number: give --pressure or --altitude");
    }
    // from is set only on success, so the caller's note names the file only when its altitude was
    // really used.
    from = site.string();
    return true;
}

// "a,b,c" into finite numbers; false when any item is not one.
bool NumberList(const std::string& text, std::vector<double>& out) {
    // getline yields each comma-separated item. "1,,2" has an empty middle item and fails. A
    // trailing comma, as in "1,2,", yields just two items and passes. strtod skips leading blanks,
    // but a trailing blank leaves *end non-zero and fails. "nan" and "inf" fail the finiteness
    // test.
    out.clear();
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        char* end = nullptr;
        const double v = std::strtod(item.c_str(), &end);
        if (item.empty() || *end != '\0' || !std::isfinite(v))
            return false;
        out.push_back(v);
    }
    // Empty text gives no items and so false.
    return !out.empty();
}

std::vector<double> ChannelList(const std::string& option, const std::string& text, int channels) {
    std::vector<double> v;
    // The count must match the channels exactly. With 4 channels, "415,500,615" is refused, and 0
    // must be written to leave a channel out.
    if (!NumberList(text, v) || static_cast<int>(v.size()) != channels)
        Refuse(
            option + " wants " + std::to_string(channels) +
            " comma-separated numbers, one per channel of the Solar Info (0 leaves a channel out), not \"" +
            PrintableText(text) + "\"");
    return v;
}

// The channels of the Solar Info with a direct column, a wavelength and a V0.
std::vector<AodChannel> Channels(const AodArgs& a, const SolarInfo& info, std::vector<std::string>& notes) {
    // info.Channels is read by channel number, 1..n, so the loop below indexes it with c, and the
    // per-channel option lists with c - 1.
    const int n = info.ChannelCount;
    std::vector<double> lambda, v0list, ozone;
    if (!a.lambda.empty())
        lambda = ChannelList("--lambda", a.lambda, n);
    if (!a.ozoneCoef.empty())
        ozone = ChannelList("--ozone-coef", a.ozoneCoef, n);
    std::vector<std::pair<int, ChannelV0>> history;
    // A folder as --v0 selects the Langley history, and anything else must be a comma list. The
    // same test recurs in Options, WriteAodNetcdf and Run, so all of them agree on the mode.
    const bool fromHistory = fs::is_directory(a.v0);
    if (fromHistory) {
        const HistoryUpdate u = EnsureLangleyHistory(a.v0);
        if (!u.error.empty())
            Refuse(u.error);
        std::vector<LangleyPoint> lines;
        const std::string why = ReadLangleyHistory((fs::path(a.v0) / kLangleyHistoryName).string(), lines);
        if (!why.empty())
            Refuse(why);
        // Each history entry pairs a history channel number with its V0. It is matched against
        // ch.history below, not against the Solar Info channel number.
        history = V0FromHistory(lines, a.window);
        if (history.empty())
            Refuse("the Langley history of " + a.v0 + " holds no channel with five fitted half days or more");
    } else {
        std::vector<double> v;
        // The list is parsed once without a count, so text that is no list gets the general
        // message. ChannelList then enforces one value per channel.
        if (!NumberList(a.v0, v))
            Refuse("--v0 wants a profile folder with a Langley history or a comma list of V0 values, not \"" +
                   PrintableText(a.v0) + "\"");
        v0list = ChannelList("--v0", a.v0, n);
    }
    std::vector<AodChannel> out;
    for (int c = 1; c <= n; ++c) {
        const SolarChannel& sc = info.Channels[static_cast<size_t>(c)];
        const size_t i = static_cast<size_t>(c - 1);
        AodChannel ch;
        ch.channel = c;
        ch.name = PrintableText(sc.Name.empty() ? "Channel " + std::to_string(c) : sc.Name);
        ch.directColumn = sc.DirectColumn;
        // The history numbers channels from the direct column, less the two columns per shadowband
        // channel, plus 1. With 7 shadowband channels, direct column 15 maps to history channel 2.
        ch.history = sc.DirectColumn - 2 * info.ShadowbandChannels + 1;
        // --lambda is in nm and is stored in micrometres: 415 becomes 0.415.
        ch.micrometres = lambda.empty() ? WavelengthFromName(sc.Name) : lambda[i] / 1000.0;
        // Channels without a direct column, with a --lambda of 0 or with a listed V0 of 0 are
        // dropped silently. The later wavelength and V0 checks never see them.
        if (sc.DirectColumn < 0)
            continue;
        if (!lambda.empty() && lambda[i] == 0)
            continue;
        // A channel left out with V0 0 needs no wavelength.
        if (!fromHistory && v0list[i] == 0)
            continue;
        // The negated test also refuses a NaN wavelength. The message depends on whether the
        // wavelength came from the name or from --lambda.
        if (!(ch.micrometres >= 0.25 && ch.micrometres <= 4.0)) {
            if (lambda.empty())
                Refuse("the name of channel " + std::to_string(c) + " (" + ch.name +
                       ") gives no wavelength: give --lambda with one wavelength in nm per channel");
            Refuse("--lambda: the wavelength of channel " + std::to_string(c) +
                   " must be within 250..4000 nm");
        }
        if (fromHistory) {
            bool found = false;
            // No break, so if the history held the same channel twice, the last entry would win.
            for (const auto& [hc, v] : history)
                if (hc == ch.history) {
                    ch.v0 = v;
                    found = true;
                }
            // A channel missing from the history is only noted, not refused. The run goes on with
            // the other channels.
            if (!found) {
                notes.push_back(ch.name + " left out: no running median of V0 in the Langley history");
                continue;
            }
        } else {
            // Zero was skipped above, so this refuses negative values. The negated test also
            // catches NaN.
            if (!(v0list[i] > 0))
                Refuse("--v0: the V0 of channel " + std::to_string(c) + " must be positive");
            ch.v0.fixed = v0list[i];
        }
        // Coefficients are looked up only with a positive ozone column. A negative or NaN
        // coefficient, from --ozone-coef or the default table, is refused.
        if (a.ozone > 0) {
            ch.ozoneCoefficient = ozone.empty() ? DefaultOzoneCoefficient(ch.micrometres) : ozone[i];
            if (!(ch.ozoneCoefficient >= 0))
                Refuse("no ozone coefficient for " + ch.name + " at " +
                       std::to_string(std::lround(ch.micrometres * 1000)) + " nm: give --ozone-coef");
        }
        out.push_back(ch);
    }
    // Channels dropped silently or by note can leave nothing at all, and that case is refused
    // here.
    if (out.empty())
        Refuse("no channel has a direct column, a wavelength and a V0");
    return out;
}

AodOptions Options(const AodArgs& a, const std::vector<AodChannel>& channels,
                   std::vector<std::string>& notes) {
    AodOptions o;
    // A --pressure of 0 counts as not given. Otherwise the pressure wins over any altitude.
    if (a.pressure != 0) {
        if (!(a.pressure >= 300 && a.pressure <= 1100))
            Refuse("--pressure must be within 300..1100 hPa");
        o.pressure = a.pressure;
    } else {
        double altitude = a.altitude;
        std::string from;
        // The site.ini altitude is consulted only without --altitude and with a history folder.
        // SiteAltitude writes altitude only on success, so the default 0 m stays otherwise.
        if (a.altitudeOption->count() == 0 && fs::is_directory(a.v0) && SiteAltitude(a.v0, altitude, from))
            notes.push_back("station pressure from the altitude of the site (" + PrintableText(from) + ")");
        if (!(altitude >= -500 && altitude <= 9000))
            Refuse("the altitude must be within -500..9000 m");
        // The pressure is derived from the altitude through the standard atmosphere. The range
        // test above also catches a NaN altitude.
        o.pressure = StandardAtmospherePressure(altitude);
    }
    if (!(a.ozone >= 0 && a.ozone <= 1000))
        Refuse("--ozone must be within 0..1000 DU");
    o.ozoneDU = a.ozone;
    if (!(a.maxAirMass >= 1.5 && a.maxAirMass <= 30))
        Refuse("--max-airmass must be within 1.5..30");
    o.maxAirMass = a.maxAirMass;
    if (!a.angstrom.empty()) {
        int c1 = 0, c2 = 0;
        char extra = 0;
        // sscanf returns 3 when anything follows the second number, so "1,3x" is refused. An equal
        // pair is refused as well.
        if (std::sscanf(a.angstrom.c_str(), "%d,%d%c", &c1, &c2, &extra) != 2 || c1 == c2)
            Refuse("--angstrom wants two different channel numbers CH1,CH2");
        // The options store positions in the working channel list, not channel numbers. With
        // channels 1, 2 and 4 kept, "1,4" gives positions 0 and 2.
        for (size_t i = 0; i < channels.size(); ++i) {
            if (channels[i].channel == c1)
                o.angstrom1 = static_cast<int>(i);
            if (channels[i].channel == c2)
                o.angstrom2 = static_cast<int>(i);
        }
        // A channel that was given but dropped above leaves its position unset, and the pair is
        // refused.
        if (o.angstrom1 < 0 || o.angstrom2 < 0)
            Refuse("--angstrom: channels " + a.angstrom + " are not both among the channels worked on");
    }
    return o;
}

// The optical depths as a CF netCDF file: one variable per channel, the cloud flag as a flag
// variable, the Angstrom exponent when asked for, the Solar Info and the V0 source with their digests.
void WriteAodNetcdf(const AodArgs& a, const AodResult& r, const DataHeader& h) {
    CfTable t;
    // Each row's time is the Unix time of its day plus its second within the day.
    for (const AodRow& row : r.rows)
        t.time.push_back(UnixSecondsOfTimeValue(row.day) + row.second);
    // Each column is pushed as dimensionless ("1"). The reference returned points into t.columns,
    // so each column is filled completely before the next call can move it.
    const auto column = [&](const std::string& heading, const std::string& standardName) -> CfColumn& {
        t.columns.push_back({heading, "1", {}, standardName, {}});
        t.columns.back().values.reserve(r.rows.size());
        return t.columns.back();
    };
    const std::string depthName = "atmosphere_optical_thickness_due_to_ambient_aerosol_particles";
    for (size_t c = 0; c < r.channels.size(); ++c) {
        const std::string heading = "aerosol optical depth at " +
                                    std::to_string(std::lround(r.channels[c].micrometres * 1000)) + " nm";
        CfColumn& col = column(heading, depthName);
        for (const AodRow& row : r.rows)
            col.values.push_back(row.aerosol[c]);
    }
    // The standard uncertainty of each depth, a CF standard_error variable ancillary to it.
    for (size_t c = 0; c < r.channels.size(); ++c) {
        const std::string heading = "aerosol optical depth at " +
                                    std::to_string(std::lround(r.channels[c].micrometres * 1000)) + " nm";
        CfColumn& u = column(heading + " standard error", depthName + " standard_error");
        u.ancillaryOf = heading;
        for (const AodRow& row : r.rows)
            u.values.push_back(row.uncertainty[c]);
    }
    // The flag carries no unit. Its values are the rows' flag numbers, read against the flag
    // meanings listed in the order given.
    CfColumn& flag = column("cloud flag", "");
    flag.unit.clear();
    flag.flagMeanings = "clear triplet_variability smoothness three_sigma missing_reading";
    for (const AodRow& row : r.rows)
        flag.values.push_back(static_cast<double>(row.flag));
    // The Angstrom column exists only when both positions were set in Options.
    if (r.options.angstrom1 >= 0 && r.options.angstrom2 >= 0) {
        const auto nm = [&](int i) {
            return std::to_string(std::lround(r.channels[static_cast<size_t>(i)].micrometres * 1000));
        };
        CfColumn& alpha =
            column("Angstrom exponent " + nm(r.options.angstrom1) + "/" + nm(r.options.angstrom2) + " nm",
                   "angstrom_exponent_of_ambient_aerosol_in_air");
        for (const AodRow& row : r.rows)
            alpha.values.push_back(row.angstrom);
    }
    const std::string name = fs::path(a.file).filename().string();
    t.title = "Aerosol optical depth of " + name;
    const CfStation station = StationOfDataFile(a.file);
    // Only an explicit --altitude replaces the station's altitude. An altitude from site.ini, used
    // for the pressure, is not passed here.
    DescribeStation(t, h.UnitId, h.HeadId, h.Latitude, h.Longitude, station.site, station.logger,
                    a.altitudeOption->count() > 0 ? std::optional<double>(a.altitude) : station.altitude,
                    "lumlog");
    t.inputs.push_back({"Solar Info file", a.sol});
    // The history file is listed as an input only in folder mode, matching Run's check of inputs.
    if (fs::is_directory(a.v0))
        t.inputs.push_back({"Langley history file", (fs::path(a.v0) / kLangleyHistoryName).string()});
    t.dataFiles = {a.file};
    t.processed = IsoUtcNow();
    char hPa[32];
    // The station pressure is recorded in the history with two decimals, for example "1013.25".
    std::snprintf(hPa, sizeof hPa, "%.2f", r.options.pressure);
    t.history = std::string("lumlog ") + t.version + " aod: " + name + " with " +
                fs::path(a.sol).filename().string() +
                (fs::is_directory(a.v0) ? ", V0 from the Langley history (running median of " +
                                              std::to_string(a.window) + " half days)"
                                        : ", V0 " + a.v0) +
                ", station pressure " + hPa + " hPa";
    const std::string e = WriteCfNetcdf(t, a.netcdf);
    // A failed netCDF file sets exit code 1, but the text, SVG and PNG outputs written earlier
    // stay in place.
    if (!e.empty()) {
        std::cerr << "lumlog: cannot write the netCDF file " << a.netcdf << ": " << e << "\n";
        ExitCode() = 1;
        return;
    }
    if (!a.quiet)
        std::cout << "Wrote " << a.netcdf << "\n";
}

void Run(const AodArgs& a) {
    // These are the files the run reads. No output may name one of them.
    std::vector<InputFile> read{{"data file", a.file}, {"Solar Info file", a.sol}};
    if (fs::is_directory(a.v0))
        read.push_back({"Langley history", (fs::path(a.v0) / kLangleyHistoryName).string()});
    // OutputSparesInputs returning false ends the run before anything is unpacked.
    for (const std::string* out : {&a.out, &a.svg, &a.png, &a.netcdf})
        if (!out->empty() && !OutputSparesInputs(*out, read))
            return;
    // Writing both outputs to one name would let one replace the other, so this is refused up
    // front.
    if (!a.netcdf.empty() && OverwrittenInput(a.netcdf, {{"text output", a.out}}))
        Refuse("the netCDF output " + a.netcdf + " is the text output");
    // The sink is quiet, so the engine's log lines are not printed; only its errors reach standard
    // error below.
    ConsoleSink sink(true);
    TSolvane engine;
    bool langley = false;
    // The data file is unpacked first and is then angle-corrected by the Solar Info. The langley
    // result is not used further.
    if (engine.Unpack(&sink, a.file, a.factor) != 0 || engine.RunSolarInfo(&sink, a.sol, langley) != 0) {
        std::cerr << "lumlog: " << engine.LastError() << "\n";
        ExitCode() = 1;
        return;
    }
    const SolarInfo* info = engine.CurrentSolarInfo();
    // The optical depth needs a non-default Solar Info, a multifilter head and angle-corrected
    // data.
    if (!info || info->IsDefault || engine.Header().HeadModel != kMultifilter || !engine.AngleCorrectedFlag())
        Refuse(a.file + " holds no multifilter shadowband data that the Solar Info corrects");
    std::vector<std::string> notes;
    // Channels must come first: Options maps --angstrom onto the positions in this list.
    const std::vector<AodChannel> channels = Channels(a, *info, notes);
    const AodOptions options = Options(a, channels, notes);
    const AodResult r = ComputeAod(engine.Table(), engine.Header(), channels, options);
    const std::string text = AodText(r, fs::path(a.file).filename().string());
    // The text output comes first. If it cannot be written, no chart or netCDF file is attempted.
    if (WriteBlockFile(a.out, text.data(), static_cast<int32_t>(text.size())) != 0) {
        std::cerr << "lumlog: cannot write " << a.out << "\n";
        ExitCode() = 1;
        return;
    }
    if (!a.quiet) {
        // Notes and the summary are printed only after the text file is in place, and never with
        // -q.
        for (const std::string& n : notes)
            std::cout << "Note: " << n << "\n";
        std::cout << "Wrote " << a.out << ": " << AodSummary(r);
    }
    // The SVG is rendered once when either chart is wanted, and is left empty otherwise. The PNG
    // is made from the same text.
    const std::string svg =
        a.svg.empty() && a.png.empty()
            ? std::string()
            : AodSvg(r, "Aerosol optical depth of " + fs::path(a.file).filename().string());
    // A chart failure sets exit code 1 but does not stop the other outputs.
    if (!a.svg.empty() && WriteBlockFile(a.svg, svg.data(), static_cast<int32_t>(svg.size())) != 0) {
        std::cerr << "lumlog: cannot write " << a.svg << "\n";
        ExitCode() = 1;
    }
    if (!a.png.empty()) {
        const std::string why = WriteSvgAsPng(svg, a.png);
        if (!why.empty()) {
            std::cerr << "lumlog: " << why << "\n";
            ExitCode() = 1;
        }
    }
    if (!a.netcdf.empty())
        WriteAodNetcdf(a, r, engine.Header());
}

void AddAodCommand(CLI::App& app) {
    // The arguments live in a shared object. The options bind to its fields, and the callback
    // keeps it alive.
    auto a = std::make_shared<AodArgs>();
    CLI::App* cmd = app.add_subcommand(
        "aod",
        "Aerosol optical depth per day row of a data file: tau = ln(V0/(V r^2))/m from the angle-corrected "
        "direct-normal readings, less the Rayleigh depth (Bodhaine et al. 1999) at the station pressure and "
        "an optional ozone part, with cloud screening (rows flagged, not dropped) and the Angstrom exponent "
        "(docs/aod.md)");
    cmd->add_option("FILE", a->file, "Binary data file (.xmd/.mtm)")->required();
    cmd->add_option("--sol", a->sol, "Solar Info file (.sol)")->required();
    cmd->add_option(
           "--v0", a->v0,
           "V0 per channel: a profile folder (the running median of its langley-history.csv at each "
           "row's time) or a comma list of V0 at 1 AU, one per Solar Info channel (0 leaves one out)")
        ->required();
    cmd->add_option("--out", a->out, "Text file to write (tab-separated, one line per day row)")->required();
    cmd->add_option("--lambda", a->lambda,
                    "Wavelengths in nm, one per Solar Info channel (0 leaves one out, e.g. a 940-nm water "
                    "vapour channel); default: from the channel names (\"415nm\")");
    cmd->add_option("--angstrom", a->angstrom, "Angstrom exponent between two channels CH1,CH2 (1-based)");
    cmd->add_option("--pressure", a->pressure, "Station pressure in hPa (default: from --altitude)");
    // The option is kept so that Options and WriteAodNetcdf can ask whether --altitude was given.
    a->altitudeOption = cmd->add_option(
        "--altitude", a->altitude,
        "Site altitude in m for the standard-atmosphere pressure when --pressure is not given "
        "(default: with --v0 PROFILEDIR the altitude in the site.ini of its site, two folders up; "
        "else 0)");
    cmd->add_option("--ozone", a->ozone, "Ozone column in Dobson units (default 0: no ozone correction)");
    cmd->add_option(
        "--ozone-coef", a->ozoneCoef,
        "Ozone absorption coefficients in (atm-cm)^-1, one per channel (default: a short table for 415, "
        "500, 615, 673 and 870 nm, 0 beyond 1 um)");
    cmd->add_option("--max-airmass", a->maxAirMass, "Rows at a larger air mass are left out")
        ->capture_default_str();
    // The window is limited to 1..365 half days.
    cmd->add_option("--window", a->window, "Half days of the running median of V0 from the Langley history")
        ->capture_default_str()
        ->check(CLI::Range(1, 365));
    cmd->add_option("--svg", a->svg, "Write the chart as SVG to this file");
    cmd->add_option("--png", a->png, "Write the chart as PNG to this file");
    cmd->add_option("--netcdf", a->netcdf,
                    "Write the optical depths as a CF netCDF file too: one variable per channel, the "
                    "cloud flag as a flag variable, the Angstrom exponent (docs/netcdf.md)");
    cmd->add_option("--factor", a->factor, "Unpack factor")->default_val(5)->check(CLI::Range(1, 1000));
    cmd->add_flag("-q,--quiet", a->quiet, "Print nothing but errors");
    // Refusals give exit code 2. Failures to read or write set exit code 1 inside Run.
    cmd->callback([a]() {
        try {
            Run(*a);
        } catch (const std::invalid_argument& e) {
            std::cerr << "lumlog aod: " << e.what() << "\n";
            ExitCode() = 2;
        }
    });
}

// Order 46 places aod in --help.
const Registration reg(46, AddAodCommand);

} // namespace
} // namespace lumlog::cli
