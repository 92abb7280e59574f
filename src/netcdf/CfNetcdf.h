// Self-describing data files: a table of rows (a time and named columns with units) written as a
// netCDF file that follows the CF metadata conventions (version 1.8), with the station's place as
// scalar coordinates and the provenance of the numbers as global attributes.
//
// The table is generic: the calibrated output of a Calibration Info program fills it with
// CalibratedColumns, other products (optical depths, ...) fill it with their own columns.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumlog {

// Marks a missing value in CfColumn::values; written as the variable's _FillValue.
inline constexpr double kCfMissing = 9.969209968386869e36; // netCDF's default fill for doubles

struct CfColumn {
    std::string heading;        // the product's own column name: gives the variable name and long_name
    std::string unit;           // the product's own unit text
    std::vector<double> values; // one per row; kCfMissing or NaN when missing
    std::string standardName;   // a CF standard name when one applies, else empty
    // Non-empty: a flag column of small whole numbers 0..n-1 with these n blank-separated meanings
    // ("clear cloud"), written as bytes with flag_values and flag_meanings and without a unit.
    std::string flagMeanings;
    // Non-empty: the heading of the column this one describes (its standard error, say): that
    // column's variable names this one in its ancillary_variables attribute.
    std::string ancillaryOf;
    // At least 0: the values are those of a text table that shows them with this many decimals
    // (cut, not rounded). The variable is then float32 holding the printed numbers, when float32
    // keeps every printed digit of every value (Float32OfPrinted); else, and for -1, double.
    int decimals = -1;
};

// A file this product was made from, with its role ("Solar Info file", "Calibration Info file").
struct CfInputFile {
    std::string role, path;
};

struct CfTable {
    std::vector<double> time; // seconds since 1970-01-01 00:00:00 UTC, one per row
    std::vector<CfColumn> columns;

    std::string title;               // the title attribute
    std::string site;                // station name (empty: not recorded)
    std::string logger;              // logger and head description
    std::optional<double> latitude;  // degrees north
    std::optional<double> longitude; // degrees east
    std::optional<double> altitude;  // metres above sea level
    std::string program, version;    // the program that wrote the file
    std::vector<CfInputFile> inputs; // recorded with their names and SHA-256 digests
    std::vector<std::string> dataFiles;
    std::string processed; // ISO 8601 UTC; empty: the time of writing
    std::string history;   // one line of what was done (the processing date is put in front)
};

// A netCDF variable name for a heading: letters, digits and "_" only (every other run of
// characters becomes one "_"), starting with a letter, never empty; a name taken already (in used)
// gets "_2", "_3", ... The name is added to used.
std::string NetcdfVariableName(const std::string& heading, std::set<std::string>& used);

// The UDUNITS form of a unit text ("W/m2" -> "W m-2", "W/m2/nm" -> "W m-2 nm-1", "" -> "1"),
// or nothing when the text is not a unit that form knows (it is then kept in long_name only).
std::optional<std::string> UdunitsUnit(const std::string& unit);

// "YYYY-MM-DDThh:mm:ssZ" of the current time.
std::string IsoUtcNow();

// The station a data file belongs to when it lies in a profile folder of a network (the folder
// holds profile.ini, its parent is the logger's folder with lumlog.ini, and that one's parent the
// site's folder with site.ini): the site and logger names (their folder names) and the site's
// altitude in metres. Empty names and no altitude elsewhere.
struct CfStation {
    std::string site, logger;
    std::optional<double> altitude;
};
CfStation StationOfDataFile(const std::string& dataFile);

// The version of this program, recorded in the files it writes.
std::string ProgramVersion();

// Records in the table the station of a data file and the program that writes it: the site, the
// logger with the file header's unit and head, the header's coordinates (east positive: the
// header counts west positive), the altitude, `program` and this version.
void DescribeStation(CfTable& t, int32_t unitId, int32_t headId, double latitude, double westLongitude,
                     const std::string& site, const std::string& logger, std::optional<double> altitude,
                     const std::string& program);

// Writes the table to path (created or replaced: the file is written beside it under a temporary
// name and put in place when complete; nothing is left behind on failure). Empty on success, else
// the reason.
std::string WriteCfNetcdf(const CfTable& table, const std::string& path);

// The same file written as the rows come: the table gives the metadata and the columns (their
// values are not used), then each row is added in turn and written a chunk at a time, so that only
// two chunks of rows are held: a full one is compressed and written on a thread of the stream's
// own while the next is filled (a writer's failure is reported by a later Add or by Finish). The
// file is put in place by Finish; an unfinished stream leaves nothing behind. Each call returns
// empty on success, else the reason.
class CfNetcdfStream {
  public:
    CfNetcdfStream();
    ~CfNetcdfStream();
    CfNetcdfStream(const CfNetcdfStream&) = delete;
    CfNetcdfStream& operator=(const CfNetcdfStream&) = delete;

    // rows: the number of rows that will be added; chunkRows: rows per chunk along time (one day of
    // records, so that a reader of one day decompresses that day only).
    std::string Open(const CfTable& table, const std::string& path, size_t rows, size_t chunkRows);
    // One row: seconds since 1970-01-01 UTC and one value per column (NaN or kCfMissing: missing),
    // with the decimals the text shows of each value when they vary by row (else the columns'
    // CfColumn::decimals hold). A column opened as float32 (decimals of at least 0) that meets a
    // value float32 cannot keep becomes double: the file is defined anew and the rows so far copied.
    std::string Add(double time, const double* values, const int8_t* decimals = nullptr);
    std::string Finish();

  private:
    struct State;
    std::unique_ptr<State> s_;
};

// The bound below which float32 keeps every digit of a number printed with `decimals` decimals:
// the largest power of two below which float32's spacing is finer than one unit of the last
// decimal (1024 for 4 decimals, 128 for 5, 16384 for 3, 2^23 for whole numbers); 0 past 15.
double Float32Limit(int decimals);

// The float32 stored for a value that a text shows with `decimals` decimals (cut digit by digit as
// FormatFixedTo prints them): the float nearest the printed number, which prints back with those
// decimals as the same digits. Nothing when |value| is not below Float32Limit(decimals) or missing.
std::optional<float> Float32OfPrinted(double value, int decimals);

// Seconds since 1970-01-01 UTC of a time value (day number, 1 January 1900 = day 1, + fraction),
// rounded to the millisecond.
double UnixSecondsOfTimeValue(double timeValue);

// Fills table.time and table.columns from the engine's calibrated values in memory: rows of
// (time value, cosine of the solar zenith angle, the outputs), the outputs named and united in
// PRODUCES order. The cosine becomes a column of its own; outputs the program marked as errors
// (missing readings and the like) become missing values.
void CalibratedColumns(const double* rowsOfValues, int32_t rows, const std::vector<std::string>& names,
                       const std::vector<std::string>& units, CfTable& table);

} // namespace lumlog
