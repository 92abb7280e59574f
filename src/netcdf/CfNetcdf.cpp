// The CF netCDF writer: netCDF-4 files in the classic data model (readable by every netCDF tool),
// the data variables compressed.
#include "netcdf/CfNetcdf.h"

#include "base/BlockIO.h"
#include "base/DateTime.h"
#include "base/Sha256.h"
#include "model/IniFile.h"
#include "pel/Pel.h"

#include <dlfcn.h>
#include <netcdf.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <type_traits>

namespace lumlog {

namespace {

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
// `chunk` rows (the values of t.time and t.columns are not used).
void DefineFile(const CfTable& t, const std::string& path, size_t rows, size_t chunk, DefinedFile& f) {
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
    if (rows > 0)
        Check(Netcdf().def_var_chunking(nc, timeVar, NC_CHUNKED, &chunk), "chunks of time");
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
    for (const CfColumn& c : t.columns) {
        const std::string name = NetcdfVariableName(c.heading, used);
        varNames.push_back(name);
        int var = -1;
        const bool flags = !c.flagMeanings.empty();
        Check(Netcdf().def_var(nc, name.c_str(), flags ? NC_BYTE : NC_DOUBLE, 1, &timeDim, &var),
              "variable " + name);
        if (rows > 0) {
            Check(Netcdf().def_var_chunking(nc, var, NC_CHUNKED, &chunk), "chunks of " + name);
            // The rows come a whole chunk at a time: a cache of a few chunks per variable is enough,
            // where the library's default would keep megabytes of every variable.
            Check(Netcdf().set_var_chunk_cache(nc, var, 4 * chunk * sizeof(double), 7, 1.0f),
                  "cache of " + name);
            Check(Netcdf().def_var_deflate(nc, var, 1, 1, 4), "compression of " + name);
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
    DefinedFile f;
    DefineFile(t, path, rows, RecordsOfFullestDay(t.time), f);
    const int nc = f.nc;
    const int timeVar = f.timeVar;
    const std::vector<int>& vars = f.vars;
    if (rows > 0) {
        Check(Netcdf().put_var_double(nc, timeVar, t.time.data()), "time values");
        std::vector<double> buffer(rows);
        for (size_t i = 0; i < t.columns.size(); ++i) {
            const std::vector<double>& v = t.columns[i].values;
            const double missing = t.columns[i].flagMeanings.empty() ? kCfMissing : NC_FILL_BYTE;
            for (size_t r = 0; r < rows; ++r)
                buffer[r] = std::isfinite(v[r]) ? v[r] : missing;
            Check(Netcdf().put_var_double(nc, vars[i], buffer.data()), "values of " + t.columns[i].heading);
        }
    }
    f.Close(path);
}

} // namespace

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

struct CfNetcdfStream::State {
    PendingOutput out;
    std::string path, target;
    DefinedFile file;
    size_t rows = 0, chunk = 0, written = 0; // rows of the file, per chunk, already written
    std::vector<double> time;                // the rows of the chunk being filled
    std::vector<std::vector<double>> columns;
    std::vector<double> missing; // per column: the value a missing one is written as
    bool open = false;

    void Flush() {
        const size_t n = time.size();
        if (n == 0)
            return;
        if (written + n > rows)
            throw NcFailure{"more rows than the " + std::to_string(rows) + " announced"};
        const size_t start = written;
        Check(Netcdf().put_vara_double(file.nc, file.timeVar, &start, &n, time.data()), "time values");
        for (size_t i = 0; i < columns.size(); ++i)
            Check(Netcdf().put_vara_double(file.nc, file.vars[i], &start, &n, columns[i].data()), "values");
        written += n;
        time.clear();
        for (std::vector<double>& c : columns)
            c.clear();
    }
};

CfNetcdfStream::CfNetcdfStream() = default;

CfNetcdfStream::~CfNetcdfStream() {
    if (s_ && s_->open) {
        if (s_->file.nc >= 0) {
            Netcdf().close(s_->file.nc);
            s_->file.nc = -1;
        }
        DiscardOutput(s_->out);
    }
}

std::string CfNetcdfStream::Open(const CfTable& table, const std::string& path, size_t rows,
                                 size_t chunkRows) {
    s_ = std::make_unique<State>();
    State& s = *s_;
    if (!BeginOutput(path, s.out))
        return "cannot create " + path;
    s.open = true;
    s.path = path;
    s.target = s.out.tempName.empty() ? s.out.finalName : s.out.tempName;
    s.rows = rows;
    s.chunk = std::max<size_t>(1, std::min(chunkRows, std::max<size_t>(rows, 1)));
    try {
        DefineFile(table, s.target, rows, s.chunk, s.file);
    } catch (const NcFailure& f) {
        return f.what;
    }
    s.columns.resize(table.columns.size());
    for (size_t i = 0; i < table.columns.size(); ++i) {
        s.columns[i].reserve(s.chunk);
        s.missing.push_back(table.columns[i].flagMeanings.empty() ? kCfMissing : NC_FILL_BYTE);
    }
    s.time.reserve(s.chunk);
    return {};
}

std::string CfNetcdfStream::Add(double time, const double* values) {
    if (!s_ || !s_->open)
        return "no netCDF file is open";
    State& s = *s_;
    s.time.push_back(time);
    for (size_t i = 0; i < s.columns.size(); ++i)
        s.columns[i].push_back(std::isfinite(values[i]) ? values[i] : s.missing[i]);
    if (s.time.size() < s.chunk)
        return {};
    try {
        s.Flush();
    } catch (const NcFailure& f) {
        return f.what;
    }
    return {};
}

std::string CfNetcdfStream::Finish() {
    if (!s_ || !s_->open)
        return "no netCDF file is open";
    State& s = *s_;
    try {
        s.Flush();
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
