// The CF netCDF writer: netCDF-4 files in the classic data model (readable by every netCDF tool),
// the data variables compressed.
#include "netcdf/CfNetcdf.h"

#include "base/BlockIO.h"
#include "base/DateTime.h"
#include "base/Sha256.h"
#include "model/IniFile.h"
#include "pel/Pel.h"

#include <dlfcn.h>
#include <malloc.h>
#include <netcdf.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <type_traits>

namespace lumlog {

namespace {

// Deflate level of every variable: higher levels cost more time for files only a per cent or two
// smaller (the values are float32 of a few significant digits, or fill values).
constexpr int kDeflateLevel = 1;

constexpr int kMaxFloatDecimals = 15;

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

std::string Trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// Unit symbols that may stand in a product of powers ("W/m2/nm"): each is its own UDUNITS symbol.
bool IsUnitSymbol(const std::string& s) {
    static const std::set<std::string> symbols = {
        "W",  "mW", "uW", "kW", "m",   "cm",   "mm", "um", "nm",  "km",  "s",   "min",  "h",
        "V",  "mV", "uV", "A",  "mA",  "uA",   "K",  "Pa", "hPa", "kPa", "J",   "kJ",   "MJ",
        "Hz", "sr", "g",  "kg", "mol", "umol", "lx", "lm", "cd",  "Wh",  "kWh", "mbar", "bar"};
    return symbols.count(s) != 0;
}

// One factor "m2", "m^2", "m-1", "nm": the symbol and its exponent.
bool ParseFactor(const std::string& f, std::string& symbol, int& exponent) {
    size_t i = 0;
    while (i < f.size() && IsAsciiLetter(f[i]))
        ++i;
    symbol = f.substr(0, i);
    if (!IsUnitSymbol(symbol))
        return false;
    std::string rest = f.substr(i);
    if (!rest.empty() && rest[0] == '^')
        rest.erase(0, 1);
    if (rest.empty()) {
        exponent = 1;
        return true;
    }
    size_t j = rest[0] == '-' ? 1 : 0;
    if (j >= rest.size() || rest.size() - j > 2)
        return false;
    for (size_t k = j; k < rest.size(); ++k)
        if (!IsAsciiDigit(rest[k]))
            return false;
    exponent = std::stoi(rest);
    return exponent != 0;
}

std::string AttributeName(const std::string& role) {
    std::string s;
    for (char c : role)
        s += IsAsciiLetter(c) || IsAsciiDigit(c)
                 ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                 : '_';
    return s;
}

std::string BaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

bool IsMissing(double v) { return !std::isfinite(v) || v == kCfMissing; }

// A failed netCDF call: its text, with what was being done.
struct NcFailure {
    std::string what;
};

// The netCDF C library, loaded when the first file is written: the programs do not link it, so the
// commands and windows that write no netCDF file never load it nor the HDF5 and network libraries
// behind it.
struct NetcdfLibrary {
    decltype(&::nc_create) create = nullptr;
    decltype(&::nc_close) close = nullptr;
    decltype(&::nc_def_dim) def_dim = nullptr;
    decltype(&::nc_def_var) def_var = nullptr;
    decltype(&::nc_def_var_chunking) def_var_chunking = nullptr;
    decltype(&::nc_set_var_chunk_cache) set_var_chunk_cache = nullptr;
    decltype(&::nc_def_var_deflate) def_var_deflate = nullptr;
    decltype(&::nc_def_var_fill) def_var_fill = nullptr;
    decltype(&::nc_enddef) enddef = nullptr;
    decltype(&::nc_put_att_schar) put_att_schar = nullptr;
    decltype(&::nc_put_att_text) put_att_text = nullptr;
    decltype(&::nc_put_var_double) put_var_double = nullptr;
    decltype(&::nc_put_vara_double) put_vara_double = nullptr;
    decltype(&::nc_put_vara_float) put_vara_float = nullptr;
    decltype(&::nc_open) open = nullptr;
    decltype(&::nc_get_vara_double) get_vara_double = nullptr;
    decltype(&::nc_strerror) strerror = nullptr;
    std::string failure; // why the library cannot be used; empty when it can
};

const NetcdfLibrary& Netcdf() {
    static const NetcdfLibrary library = [] {
        NetcdfLibrary l;
        void* handle = ::dlopen(LUMLOG_NETCDF_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            l.failure = std::string("the netCDF library ") + LUMLOG_NETCDF_SONAME + " cannot be loaded" +
                        (why ? std::string(" (") + why + ")" : std::string()) +
                        ": install the netCDF C library to write netCDF files";
            return l;
        }
        auto Bind = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
            if (!function && l.failure.empty())
                l.failure = std::string("the netCDF library ") + LUMLOG_NETCDF_SONAME + " has no " + name;
        };
        Bind(l.create, "nc_create");
        Bind(l.close, "nc_close");
        Bind(l.def_dim, "nc_def_dim");
        Bind(l.def_var, "nc_def_var");
        Bind(l.def_var_chunking, "nc_def_var_chunking");
        Bind(l.set_var_chunk_cache, "nc_set_var_chunk_cache");
        Bind(l.def_var_deflate, "nc_def_var_deflate");
        Bind(l.def_var_fill, "nc_def_var_fill");
        Bind(l.enddef, "nc_enddef");
        Bind(l.put_att_schar, "nc_put_att_schar");
        Bind(l.put_att_text, "nc_put_att_text");
        Bind(l.put_var_double, "nc_put_var_double");
        Bind(l.put_vara_double, "nc_put_vara_double");
        Bind(l.put_vara_float, "nc_put_vara_float");
        Bind(l.open, "nc_open");
        Bind(l.get_vara_double, "nc_get_vara_double");
        Bind(l.strerror, "nc_strerror");
        return l;
    }();
    return library;
}

void Check(int status, const std::string& what) {
    if (status != NC_NOERR)
        throw NcFailure{what + ": " + Netcdf().strerror(status)};
}

void PutText(int nc, int var, const char* name, const std::string& value) {
    Check(Netcdf().put_att_text(nc, var, name, value.size(), value.c_str()),
          std::string("attribute ") + name);
}

int ScalarCoordinate(int nc, const char* name, const char* standardName, const char* units) {
    int var = -1;
    Check(Netcdf().def_var(nc, name, NC_DOUBLE, 0, nullptr, &var), std::string("variable ") + name);
    PutText(nc, var, "standard_name", standardName);
    PutText(nc, var, "long_name", standardName);
    PutText(nc, var, "units", units);
    return var;
}

// The records of the fullest UTC day: the chunk length along time, so that a reader who wants one
// day of one variable decompresses about one day of it, not the whole file.
size_t RecordsOfFullestDay(const std::vector<double>& time) {
    size_t fullest = 0, count = 0;
    double day = 0;
    for (size_t r = 0; r < time.size(); ++r) {
        const double d = std::floor(time[r] / 86400.0);
        if (r == 0 || d != day) {
            day = d;
            count = 0;
        }
        fullest = std::max(fullest, ++count);
    }
    return fullest;
}

// An open file with its variables defined and its metadata written, ready for the values.
struct DefinedFile {
    int nc = -1;
    int timeVar = -1;
    std::vector<int> vars; // one per column
    ~DefinedFile() {
        if (nc >= 0)
            Netcdf().close(nc);
    }
    void Close(const std::string& path) {
        const int closing = nc;
        nc = -1;
        Check(Netcdf().close(closing), "cannot complete " + path);
    }
};

// Creates path and defines the table's variables and attributes for `rows` rows in chunks of
// `chunk` rows (the values of t.time and t.columns are not used); the columns marked in asFloat
// are stored as float32, the others as doubles (or bytes: flag columns).
void DefineFile(const CfTable& t, const std::string& path, size_t rows, size_t chunk,
                const std::vector<char>& asFloat, DefinedFile& f) {
    if (!Netcdf().failure.empty())
        throw NcFailure{Netcdf().failure};
    int& nc = f.nc;
    Check(Netcdf().create(path.c_str(), NC_CLOBBER | NC_NETCDF4 | NC_CLASSIC_MODEL, &nc),
          "cannot create " + path);
    chunk = std::max<size_t>(1, std::min(chunk, rows));

    int timeDim = -1;
    Check(Netcdf().def_dim(nc, "time", rows, &timeDim), "dimension time");
    int& timeVar = f.timeVar;
    Check(Netcdf().def_var(nc, "time", NC_DOUBLE, 1, &timeDim, &timeVar), "variable time");
    if (rows > 0) {
        Check(Netcdf().def_var_chunking(nc, timeVar, NC_CHUNKED, &chunk), "chunks of time");
        Check(Netcdf().set_var_chunk_cache(nc, timeVar, 4 * chunk * sizeof(double), 7, 1.0f),
              "cache of time");
        // Evenly spaced times shrink to a few bytes a row once shuffled.
        Check(Netcdf().def_var_deflate(nc, timeVar, 1, 1, kDeflateLevel), "compression of time");
    }
    PutText(nc, timeVar, "standard_name", "time");
    PutText(nc, timeVar, "long_name", "time of the record (UTC)");
    PutText(nc, timeVar, "units", "seconds since 1970-01-01 00:00:00 UTC");
    PutText(nc, timeVar, "calendar", "standard");
    PutText(nc, timeVar, "axis", "T");

    std::string coordinates;
    std::vector<std::pair<int, double>> scalars;
    if (t.latitude) {
        scalars.emplace_back(ScalarCoordinate(nc, "latitude", "latitude", "degrees_north"), *t.latitude);
        coordinates += "latitude ";
    }
    if (t.longitude) {
        scalars.emplace_back(ScalarCoordinate(nc, "longitude", "longitude", "degrees_east"), *t.longitude);
        coordinates += "longitude ";
    }
    if (t.altitude) {
        const int var = ScalarCoordinate(nc, "altitude", "altitude", "m");
        PutText(nc, var, "positive", "up");
        PutText(nc, var, "axis", "Z");
        scalars.emplace_back(var, *t.altitude);
        coordinates += "altitude ";
    }
    if (!coordinates.empty())
        coordinates.pop_back();

    std::set<std::string> used = {"time", "latitude", "longitude", "altitude"};
    std::vector<int>& vars = f.vars;
    std::vector<std::string> varNames;
    for (size_t i = 0; i < t.columns.size(); ++i) {
        const CfColumn& c = t.columns[i];
        const std::string name = NetcdfVariableName(c.heading, used);
        varNames.push_back(name);
        int var = -1;
        const bool flags = !c.flagMeanings.empty();
        const bool single = !flags && i < asFloat.size() && asFloat[i];
        Check(Netcdf().def_var(nc, name.c_str(),
                               flags    ? NC_BYTE
                               : single ? NC_FLOAT
                                        : NC_DOUBLE,
                               1, &timeDim, &var),
              "variable " + name);
        if (rows > 0) {
            Check(Netcdf().def_var_chunking(nc, var, NC_CHUNKED, &chunk), "chunks of " + name);
            // The rows come a whole chunk at a time: a cache of a few chunks per variable is enough,
            // where the library's default would keep megabytes of every variable.
            Check(Netcdf().set_var_chunk_cache(nc, var, 4 * chunk * sizeof(double), 7, 1.0f),
                  "cache of " + name);
            Check(Netcdf().def_var_deflate(nc, var, 1, 1, kDeflateLevel), "compression of " + name);
        }
        if (flags) {
            const signed char fill = NC_FILL_BYTE;
            Check(Netcdf().def_var_fill(nc, var, 0, &fill), "fill value of " + name);
            std::vector<signed char> values;
            std::istringstream meanings(c.flagMeanings);
            for (std::string word; meanings >> word && values.size() < 100;)
                values.push_back(static_cast<signed char>(values.size()));
            Check(Netcdf().put_att_schar(nc, var, "flag_values", NC_BYTE, values.size(), values.data()),
                  "flag values of " + name);
            PutText(nc, var, "flag_meanings", c.flagMeanings);
        } else if (single) {
            const float fill = NC_FILL_FLOAT;
            Check(Netcdf().def_var_fill(nc, var, 0, &fill), "fill value of " + name);
        } else {
            const double fill = kCfMissing;
            Check(Netcdf().def_var_fill(nc, var, 0, &fill), "fill value of " + name);
        }
        if (!c.standardName.empty())
            PutText(nc, var, "standard_name", c.standardName);
        const std::string unit = Trimmed(c.unit);
        PutText(nc, var, "long_name",
                unit.empty() || unit == "1" || flags ? c.heading : c.heading + " (" + unit + ")");
        if (auto u = UdunitsUnit(c.unit); u && !flags)
            PutText(nc, var, "units", *u);
        if (!coordinates.empty())
            PutText(nc, var, "coordinates", coordinates);
        vars.push_back(var);
    }
    // Each variable's ancillary variables (its standard error, ...), blank-separated.
    for (size_t i = 0; i < t.columns.size(); ++i) {
        std::string ancillary;
        for (size_t k = 0; k < t.columns.size(); ++k)
            if (t.columns[k].ancillaryOf == t.columns[i].heading && k != i)
                ancillary += (ancillary.empty() ? "" : " ") + varNames[k];
        if (!ancillary.empty())
            PutText(nc, vars[i], "ancillary_variables", ancillary);
    }

    const std::string processed = t.processed.empty() ? IsoUtcNow() : t.processed;
    PutText(nc, NC_GLOBAL, "Conventions", "CF-1.8");
    PutText(nc, NC_GLOBAL, "title", t.title);
    if (!t.site.empty())
        PutText(nc, NC_GLOBAL, "site", t.site);
    if (!t.logger.empty())
        PutText(nc, NC_GLOBAL, "logger", t.logger);
    const std::string software = Trimmed(t.program + " " + t.version);
    PutText(nc, NC_GLOBAL, "source", software);
    PutText(nc, NC_GLOBAL, "software", t.program);
    PutText(nc, NC_GLOBAL, "software_version", t.version);
    for (const CfInputFile& in : t.inputs) {
        std::string why;
        const std::string digest = Sha256OfFile(in.path, &why);
        if (digest.empty())
            throw NcFailure{"the " + in.role + " cannot be read for its digest: " + why};
        const std::string key = AttributeName(in.role);
        PutText(nc, NC_GLOBAL, key.c_str(), BaseName(in.path));
        PutText(nc, NC_GLOBAL, (key + "_sha256").c_str(), digest);
    }
    if (!t.dataFiles.empty()) {
        std::string names;
        for (const std::string& name : t.dataFiles)
            names += (names.empty() ? "" : ", ") + BaseName(name);
        PutText(nc, NC_GLOBAL, "source_data_files", names);
    }
    PutText(nc, NC_GLOBAL, "date_created", processed);
    PutText(nc, NC_GLOBAL, "processing_date", processed);
    PutText(nc, NC_GLOBAL, "history", processed + " " + (t.history.empty() ? software : t.history));

    Check(Netcdf().enddef(nc), "definitions");
    for (const auto& [var, value] : scalars)
        Check(Netcdf().put_var_double(nc, var, &value), "coordinate value");
}

void WriteFile(const CfTable& t, const std::string& path) {
    const size_t rows = t.time.size();
    for (const CfColumn& c : t.columns)
        if (c.values.size() != rows)
            throw NcFailure{"the column " + c.heading + " has " + std::to_string(c.values.size()) +
                            " values for " + std::to_string(rows) + " times"};
    // A column printed with known decimals is float32 when every one of its values keeps its digits so.
    std::vector<char> asFloat(t.columns.size(), 0);
    for (size_t i = 0; i < t.columns.size(); ++i) {
        const CfColumn& c = t.columns[i];
        asFloat[i] = c.flagMeanings.empty() && c.decimals >= 0 &&
                     std::all_of(c.values.begin(), c.values.end(), [&](double v) {
                         return IsMissing(v) || Float32OfPrinted(v, c.decimals).has_value();
                     });
    }
    DefinedFile f;
    DefineFile(t, path, rows, RecordsOfFullestDay(t.time), asFloat, f);
    const int nc = f.nc;
    const int timeVar = f.timeVar;
    const std::vector<int>& vars = f.vars;
    if (rows > 0) {
        Check(Netcdf().put_var_double(nc, timeVar, t.time.data()), "time values");
        std::vector<double> buffer(rows);
        for (size_t i = 0; i < t.columns.size(); ++i) {
            const CfColumn& c = t.columns[i];
            const std::vector<double>& v = c.values;
            const double missing = !c.flagMeanings.empty() ? NC_FILL_BYTE
                                   : asFloat[i]            ? NC_FILL_FLOAT
                                                           : kCfMissing;
            for (size_t r = 0; r < rows; ++r)
                buffer[r] = IsMissing(v[r]) ? missing
                            : asFloat[i]    ? *Float32OfPrinted(v[r], c.decimals)
                                            : v[r];
            Check(Netcdf().put_var_double(nc, vars[i], buffer.data()), "values of " + c.heading);
        }
    }
    f.Close(path);
}

} // namespace

double Float32Limit(int decimals) {
    if (decimals < 0 || decimals > kMaxFloatDecimals)
        return 0;
    // Below 2^(e+1) float32's spacing is at most 2^(e-23): the largest such power of two whose
    // spacing is finer than 10^-decimals.
    double limit = 0;
    for (int e = -40; e < 24; ++e)
        if (std::ldexp(1.0, e - 23) < std::pow(10.0, -decimals))
            limit = std::ldexp(1.0, e + 1);
    return limit;
}

std::optional<float> Float32OfPrinted(double value, int decimals) {
    static const auto limits = [] {
        std::array<double, kMaxFloatDecimals + 1> l{};
        for (int d = 0; d <= kMaxFloatDecimals; ++d)
            l[static_cast<size_t>(d)] = Float32Limit(d);
        return l;
    }();
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (decimals < 0 || decimals > kMaxFloatDecimals)
        return std::nullopt;
    const double a = std::fabs(value);
    if (!(a < limits[static_cast<size_t>(decimals)])) // NaN too
        return std::nullopt;
    // The digits FormatFixedTo prints: the whole part, then each decimal cut from the fraction
    // times ten.
    const double whole = std::floor(a);
    double frac = a - whole;
    int64_t digits = static_cast<int64_t>(whole);
    for (int i = 0; i < decimals; ++i) {
        const double p = frac * 10.0;
        int digit = static_cast<int>(p);
        if (digit > 9)
            digit = 9;
        digits = digits * 10 + digit;
        frac = p - digit;
    }
    const double printed = static_cast<double>(digits) / kPowers[decimals];
    return static_cast<float>(value < 0 ? -printed : printed); // -0.0 prints without its sign
}

std::string NetcdfVariableName(const std::string& heading, std::set<std::string>& used) {
    std::string name;
    bool gap = false;
    for (char c : heading) {
        if (IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_') {
            if (gap && !name.empty())
                name += '_';
            gap = false;
            name += c;
        } else {
            gap = true;
        }
    }
    if (name.empty())
        name = "column";
    else if (!IsAsciiLetter(name[0]))
        name = "v" + (name[0] == '_' ? name : "_" + name);
    name.resize(std::min<size_t>(name.size(), 200)); // well within the library's limit, room for "_n"
    std::string unique = name;
    for (int n = 2; used.count(unique); ++n)
        unique = name + "_" + std::to_string(n);
    used.insert(unique);
    return unique;
}

std::optional<std::string> UdunitsUnit(const std::string& unitText) {
    const std::string u = Trimmed(unitText);
    static const std::map<std::string, std::string> named = {{"", "1"},
                                                             {"1", "1"},
                                                             {"-", "1"},
                                                             {"%", "percent"},
                                                             {"percent", "percent"},
                                                             {"degC", "degree_Celsius"},
                                                             {"deg C", "degree_Celsius"},
                                                             {"C", "degree_Celsius"},
                                                             {"\xC2\xB0"
                                                              "C",
                                                              "degree_Celsius"},
                                                             {"deg", "degree"},
                                                             {"degree", "degree"},
                                                             {"degrees", "degree"},
                                                             {"\xC2\xB0", "degree"}};
    if (auto it = named.find(u); it != named.end())
        return it->second;
    // A product of powers: factors separated by blanks, a "/" making the factor after it a divisor
    // ("W/m2/nm" = W m-2 nm-1; "W m-2 nm-1" as it stands).
    std::string out;
    size_t i = 0;
    bool divide = false;
    while (i < u.size()) {
        if (u[i] == ' ') {
            ++i;
            continue;
        }
        if (u[i] == '/') {
            if (out.empty() || divide)
                return std::nullopt; // "/m2", "W//m2"
            divide = true;
            ++i;
            continue;
        }
        size_t j = i;
        while (j < u.size() && u[j] != ' ' && u[j] != '/')
            ++j;
        std::string symbol;
        int exponent = 1;
        if (!ParseFactor(u.substr(i, j - i), symbol, exponent) || (divide && exponent < 0))
            return std::nullopt; // "W/m-2" says nothing clear
        if (divide)
            exponent = -exponent;
        divide = false;
        out += (out.empty() ? "" : " ") + symbol + (exponent == 1 ? "" : std::to_string(exponent));
        i = j;
    }
    if (out.empty() || divide)
        return std::nullopt;
    return out;
}

CfStation StationOfDataFile(const std::string& dataFile) {
    namespace fs = std::filesystem;
    CfStation station;
    std::error_code ec;
    const fs::path profile = fs::absolute(dataFile, ec).lexically_normal().parent_path();
    const fs::path logger = profile.parent_path(), site = logger.parent_path();
    if (ec || !fs::is_regular_file(profile / "profile.ini", ec) ||
        !fs::is_regular_file(logger / "lumlog.ini", ec) || !fs::is_regular_file(site / "site.ini", ec))
        return station;
    station.site = site.filename().string();
    station.logger = logger.filename().string();
    std::string why;
    std::vector<char> buffer(1 << 16);
    const int32_t n =
        ReadBlockFile((site / "site.ini").string(), buffer.data(), static_cast<int32_t>(buffer.size()), &why);
    if (n > 0) {
        IniDocument doc;
        doc.LoadFromText(std::string(buffer.data(), static_cast<size_t>(n)));
        double altitude = 0;
        if (ini::ParseFloat(doc.ReadString("SITE", "Altitude", ""), altitude) && std::isfinite(altitude))
            station.altitude = doc.ReadInteger("SITE", "AltitudeUnit", 0) == 1 ? altitude : altitude * 0.3048;
    }
    return station;
}

std::string ProgramVersion() { return LUMLOGM_VERSION; }

void DescribeStation(CfTable& t, int32_t unitId, int32_t headId, double latitude, double westLongitude,
                     const std::string& site, const std::string& logger, std::optional<double> altitude,
                     const std::string& program) {
    t.site = site;
    t.logger = (logger.empty() ? std::string() : logger + ", ") + "unit " + std::to_string(unitId) +
               ", head " + std::to_string(headId);
    t.latitude = latitude;
    t.longitude = westLongitude == 0 ? 0.0 : -westLongitude;
    t.altitude = altitude;
    t.program = program;
    t.version = ProgramVersion();
}

std::string IsoUtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

double UnixSecondsOfTimeValue(double timeValue) {
    static const double epoch = DayNumber(1, 1, 1970);
    return std::round((timeValue - epoch) * 86400.0 * 1000.0) / 1000.0;
}

void CalibratedColumns(const double* rowsOfValues, int32_t rows, const std::vector<std::string>& names,
                       const std::vector<std::string>& units, CfTable& table) {
    const size_t outputs = names.size();
    const size_t stride = outputs + 2;
    const size_t n = rows > 0 && rowsOfValues ? static_cast<size_t>(rows) : 0;
    table.time.resize(n);
    table.columns.clear();
    CfColumn cosine;
    cosine.heading = "cosine of solar zenith angle";
    cosine.unit = "1";
    cosine.values.resize(n);
    table.columns.push_back(std::move(cosine));
    for (size_t k = 0; k < outputs; ++k) {
        CfColumn c;
        c.heading = names[k];
        c.unit = k < units.size() ? units[k] : std::string();
        c.values.resize(n);
        table.columns.push_back(std::move(c));
    }
    for (size_t r = 0; r < n; ++r) {
        const double* row = rowsOfValues + r * stride;
        table.time[r] = UnixSecondsOfTimeValue(row[0]);
        table.columns[0].values[r] = row[1];
        for (size_t k = 0; k < outputs; ++k)
            table.columns[k + 1].values[r] = row[k + 2] == kPelBinaryError ? kCfMissing : row[k + 2];
    }
}

std::string WriteCfNetcdf(const CfTable& table, const std::string& path) {
    PendingOutput out;
    if (!BeginOutput(path, out))
        return "cannot create " + path;
    // The library writes the file by its name: the temporary one, or the target itself when that
    // is not a regular file.
    const std::string target = out.tempName.empty() ? out.finalName : out.tempName;
    try {
        WriteFile(table, target);
    } catch (const NcFailure& f) {
        DiscardOutput(out);
        return f.what;
    }
    if (!CommitOutput(out))
        return "cannot put " + path + " in place";
    return {};
}

// The rows of one chunk along time.
struct StreamChunk {
    std::vector<double> time;
    std::vector<std::vector<double>> columns; // the values as given (missing ones as the column's fill)
    std::vector<std::vector<float>> singles;  // float32 columns: the printed values
    std::vector<char> asFloat;                // per column: every value of the chunk kept by float32
    void Clear() {
        time.clear();
        for (std::vector<double>& c : columns)
            c.clear();
        for (std::vector<float>& c : singles)
            c.clear();
    }
};

// The chunks are compressed and written on a thread of their own while the next one is filled, so
// that the compression runs beside the calibration. Only that thread calls the library between
// Open and Finish.
struct CfNetcdfStream::State {
    PendingOutput out;
    std::string path, target;
    CfTable table; // the metadata and the columns (without values), for a file defined anew
    DefinedFile file;
    size_t rows = 0, chunk = 0, added = 0, written = 0; // rows of the file, per chunk, added, written
    std::vector<double> missing;                        // per column: the value a missing one is written as
    std::vector<char> fileFloat;                        // per column: the file's variable is float32
    StreamChunk filling, pending; // the chunk rows are added to; the one handed to the writer
    bool open = false;

    std::thread writer;
    std::mutex mutex;
    std::condition_variable changed;
    bool hasPending = false, stopping = false;
    std::string failure; // of the writer

    void Define() {
        file.vars.clear();
        file.timeVar = -1;
        target = out.tempName.empty() ? out.finalName : out.tempName;
        DefineFile(table, target, rows, chunk, fileFloat, file);
    }

    // Columns met with a value that float32 cannot keep become doubles: the file is defined anew
    // with them as doubles and the rows written so far are copied into it (once per column at most,
    // and only for such a value).
    void Retype(const std::vector<char>& asFloat) {
        for (size_t i = 0; i < fileFloat.size(); ++i)
            fileFloat[i] = fileFloat[i] && asFloat[i];
        const std::vector<int> oldVars = file.vars;
        const int oldTime = file.timeVar;
        file.Close(target);
        PendingOutput next;
        if (!BeginOutput(path, next))
            throw NcFailure{"cannot create " + path};
        PendingOutput previous = out;
        out = next;
        struct Source {
            int nc = -1;
            ~Source() {
                if (nc >= 0)
                    Netcdf().close(nc);
            }
        } source;
        try {
            Define();
            const std::string old = previous.tempName.empty() ? previous.finalName : previous.tempName;
            Check(Netcdf().open(old.c_str(), NC_NOWRITE, &source.nc), "cannot read back " + path);
            std::vector<double> block(chunk);
            for (size_t start = 0; start < written; start += chunk) {
                const size_t n = std::min(chunk, written - start);
                Check(Netcdf().get_vara_double(source.nc, oldTime, &start, &n, block.data()), "time values");
                Check(Netcdf().put_vara_double(file.nc, file.timeVar, &start, &n, block.data()),
                      "time values");
                for (size_t i = 0; i < oldVars.size(); ++i) {
                    // float32's fill value read as a double is the doubles' fill value.
                    Check(Netcdf().get_vara_double(source.nc, oldVars[i], &start, &n, block.data()),
                          "values");
                    Check(Netcdf().put_vara_double(file.nc, file.vars[i], &start, &n, block.data()),
                          "values");
                }
            }
        } catch (...) {
            DiscardOutput(previous);
            throw;
        }
        DiscardOutput(previous);
    }

    void Write(const StreamChunk& c) {
        const size_t n = c.time.size();
        for (size_t i = 0; i < fileFloat.size(); ++i)
            if (fileFloat[i] && !c.asFloat[i]) {
                Retype(c.asFloat);
                break;
            }
        const size_t start = written;
        Check(Netcdf().put_vara_double(file.nc, file.timeVar, &start, &n, c.time.data()), "time values");
        for (size_t i = 0; i < c.columns.size(); ++i)
            Check(fileFloat[i]
                      ? Netcdf().put_vara_float(file.nc, file.vars[i], &start, &n, c.singles[i].data())
                      : Netcdf().put_vara_double(file.nc, file.vars[i], &start, &n, c.columns[i].data()),
                  "values");
        written += n;
    }

    void WriterLoop() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return hasPending || stopping; });
            if (!hasPending)
                return;
            lock.unlock();
            std::string why;
            try {
                if (failure.empty())
                    Write(pending);
            } catch (const NcFailure& f) {
                why = f.what;
            }
            lock.lock();
            if (!why.empty())
                failure = why;
            hasPending = false;
            changed.notify_all();
        }
    }

    // Hands the filled chunk to the writer (after the one before it is written). The writer's
    // failure, if any.
    std::string Hand() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return !hasPending; });
        if (!failure.empty())
            return failure;
        if (filling.time.empty())
            return {};
        std::swap(filling, pending);
        filling.Clear();
        filling.asFloat = pending.asFloat;
        hasPending = true;
        changed.notify_all();
        return {};
    }

    // Waits for the writer to write what it was handed and ends it.
    std::string StopWriter() {
        if (!writer.joinable())
            return {};
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return !hasPending; });
            stopping = true;
            changed.notify_all();
        }
        writer.join();
        return failure;
    }
};

CfNetcdfStream::CfNetcdfStream() = default;

CfNetcdfStream::~CfNetcdfStream() {
    if (!s_)
        return;
    s_->StopWriter();
    if (s_->open) {
        if (s_->file.nc >= 0) {
            Netcdf().close(s_->file.nc);
            s_->file.nc = -1;
        }
        DiscardOutput(s_->out);
    }
}

std::string CfNetcdfStream::Open(const CfTable& table, const std::string& path, size_t rows,
                                 size_t chunkRows) {
    if (s_)
        s_->StopWriter();
    s_ = std::make_unique<State>();
    State& s = *s_;
    if (!BeginOutput(path, s.out))
        return "cannot create " + path;
    s.open = true;
    s.path = path;
    s.rows = rows;
    s.chunk = std::max<size_t>(1, std::min(chunkRows, std::max<size_t>(rows, 1)));
    s.table = table;
    s.table.time.clear();
    const size_t n = table.columns.size();
    s.fileFloat.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        CfColumn& c = s.table.columns[i];
        c.values.clear();
        s.fileFloat[i] = c.flagMeanings.empty() && c.decimals >= 0;
        s.missing.push_back(!c.flagMeanings.empty() ? NC_FILL_BYTE : kCfMissing);
    }
    for (StreamChunk* c : {&s.filling, &s.pending}) {
        c->asFloat = s.fileFloat;
        c->time.reserve(s.chunk);
        c->columns.resize(n);
        c->singles.resize(n);
        for (size_t i = 0; i < n; ++i) {
            c->columns[i].reserve(s.chunk);
            if (s.fileFloat[i])
                c->singles[i].reserve(s.chunk);
        }
    }
    try {
        s.Define();
    } catch (const NcFailure& f) {
        return f.what;
    }
    // The library's deflate takes and frees a few hundred kilobytes for every chunk: the allocator
    // keeps such blocks for the next chunk instead of returning them to the system each time (a page
    // fault per page and a TLB flush per chunk, a fifth of the writing time otherwise).
    static std::once_flag keepFreedMemory;
    std::call_once(keepFreedMemory, [] {
        ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
        ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
    });
    s.writer = std::thread([&s] { s.WriterLoop(); });
    return {};
}

std::string CfNetcdfStream::Add(double time, const double* values, const int8_t* decimals) {
    if (!s_ || !s_->open)
        return "no netCDF file is open";
    State& s = *s_;
    if (s.added >= s.rows)
        return "more rows than the " + std::to_string(s.rows) + " announced";
    ++s.added;
    StreamChunk& c = s.filling;
    c.time.push_back(time);
    for (size_t i = 0; i < c.columns.size(); ++i) {
        const double v = values[i];
        const bool missing = IsMissing(v);
        c.columns[i].push_back(missing ? s.missing[i] : v);
        if (!c.asFloat[i])
            continue;
        if (missing) {
            c.singles[i].push_back(NC_FILL_FLOAT);
            continue;
        }
        const std::optional<float> single =
            Float32OfPrinted(v, decimals ? decimals[i] : s.table.columns[i].decimals);
        if (single)
            c.singles[i].push_back(*single);
        else
            c.asFloat[i] = 0; // double from now on
    }
    return c.time.size() < s.chunk ? std::string() : s.Hand();
}

std::string CfNetcdfStream::Finish() {
    if (!s_ || !s_->open)
        return "no netCDF file is open";
    State& s = *s_;
    std::string why = s.Hand();
    if (const std::string w = s.StopWriter(); why.empty())
        why = w;
    if (!why.empty())
        return why;
    try {
        if (s.written != s.rows)
            throw NcFailure{std::to_string(s.written) + " rows written of the " + std::to_string(s.rows) +
                            " announced"};
        s.file.Close(s.target);
    } catch (const NcFailure& f) {
        return f.what;
    }
    s.open = false;
    if (!CommitOutput(s.out))
        return "cannot put " + s.path + " in place";
    return {};
}

} // namespace lumlog
