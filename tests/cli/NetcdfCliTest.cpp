// lumlog calibrate --netcdf: the CF netCDF file beside the calibrated text, as ncdump shows it and
// as the netCDF library reads it back.
#include "base/DateTime.h"
#include "base/Sha256.h"
#include "netcdf/CfNetcdf.h"
#include "support/TestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <netcdf.h>
#include <sstream>

using namespace lumlog;
using namespace lumlog::test;
namespace fs = std::filesystem;

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A day of generated records with gaps, its Solar Info and a sample calibration program.
struct Day {
    TempDir dir;
    std::string xmd = dir.file("d.xmd"), sol = dir.file("d.sol"), cal = dir.file("d.cal");
    explicit Day(int days = 1) {
        EXPECT_EQ(RunLumlog("synth --out " + xmd + " --start 2024-06-01 --days " + std::to_string(days) +
                            " --record 300 --sample 60 --channels 3 --aux 1 --gaps 4 --seed 7")
                      .status,
                  0);
        EXPECT_EQ(RunLumlog("solinfo " + xmd + " --out " + sol).status, 0);
        EXPECT_EQ(RunLumlog("pel sample " + xmd + " --out " + cal).status, 0);
    }
};

std::vector<double> ReadVariable(int nc, const std::string& name, size_t rows) {
    int var = -1;
    std::vector<double> v(rows);
    EXPECT_EQ(nc_inq_varid(nc, name.c_str(), &var), NC_NOERR) << name;
    if (var >= 0 && rows > 0) {
        EXPECT_EQ(nc_get_var_double(nc, var, v.data()), NC_NOERR) << name;
    }
    return v;
}

// Compares every row and value of a calibrated text output with the netCDF file beside it: the
// time, missing values as the fill value, a float32 value printed with the text's decimals and a
// double one cut to them as the text cuts are the text's digits. Returns the decimals of each
// column (the cosine first) as the text shows them.
std::vector<int> ExpectTheTextValues(const std::string& txt, const std::string& nc, size_t rowCount,
                                     size_t outputs) {
    int id = -1;
    EXPECT_EQ(nc_open(nc.c_str(), NC_NOWRITE, &id), NC_NOERR);
    std::istringstream text(ReadFileText(txt));
    std::string line;
    std::vector<std::string> headings;
    while (std::getline(text, line) && line != "\r")
        if (line != "PRODUCES\r")
            headings.push_back(line.substr(0, line.find(" , ")));
    std::vector<std::vector<std::string>> rows;
    while (std::getline(text, line)) {
        line.pop_back(); // the CR of the line end
        std::istringstream fields(line);
        std::vector<std::string> row;
        std::string f;
        while (std::getline(fields, f, '\t'))
            row.push_back(f.substr(f.find_first_not_of(' ')));
        rows.push_back(row);
    }
    EXPECT_EQ(rows.size(), rowCount);
    EXPECT_EQ(headings.size(), outputs);
    std::set<std::string> used = {"time", "latitude", "longitude", "altitude"};
    std::vector<std::string> names = {NetcdfVariableName("cosine of solar zenith angle", used)};
    for (const std::string& heading : headings)
        names.push_back(NetcdfVariableName(heading, used));
    const std::vector<double> time = ReadVariable(id, "time", rows.size());
    std::vector<std::vector<double>> columns;
    std::vector<std::vector<float>> singles; // as stored when the variable is float32
    std::vector<bool> isFloat;
    for (const std::string& name : names) {
        columns.push_back(ReadVariable(id, name, rows.size()));
        int var = -1;
        nc_type type = 0;
        nc_inq_varid(id, name.c_str(), &var);
        nc_inq_vartype(id, var, &type);
        isFloat.push_back(type == NC_FLOAT);
        singles.emplace_back(rows.size());
        EXPECT_EQ(nc_get_var_float(id, var, singles.back().data()), NC_NOERR) << name;
    }
    nc_close(id);
    std::vector<int> decimals(names.size(), -1);
    int missing = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].size() != 2 + headings.size()) {
            ADD_FAILURE() << "row " << i << " has " << rows[i].size() << " fields";
            break;
        }
        // The text's time value has five decimals, cut: within a second.
        EXPECT_NEAR(time[i], UnixSecondsOfTimeValue(std::stod(rows[i][0])), 1.0) << i;
        EXPECT_EQ(time[i], 1717200000 + 300.0 * static_cast<double>(i)) << i;
        for (size_t c = 0; c < names.size(); ++c) {
            const std::string& cell = rows[i][c + 1];
            if (cell == "MISSING") {
                ++missing;
                EXPECT_EQ(columns[c][i], kCfMissing) << names[c] << " row " << i;
                continue;
            }
            const size_t point = cell.find('.');
            const int d = point == std::string::npos ? 0 : static_cast<int>(cell.size() - point - 1);
            EXPECT_TRUE(decimals[c] < 0 || decimals[c] == d) << names[c] << ": " << cell;
            decimals[c] = d;
            char printed[64];
            if (isFloat[c])
                std::snprintf(printed, sizeof printed, "%.*f", d, static_cast<double>(singles[c][i]));
            else
                printed[FormatFixedTo(printed, d, columns[c][i])] = 0;
            EXPECT_EQ(printed, cell) << names[c] << " row " << i;
        }
    }
    EXPECT_GT(missing, 0);
    return decimals;
}

} // namespace

// Three days of 5-minute records: the file is cut into chunks of one day (288 records) along time,
// so that a reader of one day of one variable decompresses that day, not the whole file.
TEST(NetcdfCli, CalibratedFileIsChunkedByDay) {
    Day d(3);
    const std::string txt = d.dir.file("d.txt"), nc = d.dir.file("d.nc");
    const CommandResult r = RunLumlog("calibrate " + d.xmd + " --sol " + d.sol + " --cal " + d.cal +
                                      " --out " + txt + " --netcdf " + nc + " -q");
    ASSERT_EQ(r.status, 0) << r.output;
    const CommandResult h = RunCommand("ncdump -hs " + nc);
    ASSERT_EQ(h.status, 0) << h.output;
    for (const char* line :
         {"time = 864 ;", "time:_ChunkSizes = 288 ;", "Direct_Normal_500nm:_ChunkSizes = 288 ;",
          "cosine_of_solar_zenith_angle:_ChunkSizes = 288 ;"})
        EXPECT_TRUE(Has(h.output, line)) << line << "\n" << h.output;
}

// A reader's view: xarray decodes the CF time, and one day of one variable lies in one chunk
// (bench/netcdf/one_day.py, which the benchmark runs on a year).
TEST(NetcdfCli, XarrayDecodesTimeAndReadsOneDayFromOneChunk) {
    if (RunCommand("/usr/bin/python3 -c 'import xarray, netCDF4'").status != 0)
        GTEST_SKIP() << "python3-xarray and python3-netcdf4 are not installed (scripts/install-deps.sh)";
    Day d(3);
    const std::string txt = d.dir.file("d.txt"), nc = d.dir.file("d.nc");
    ASSERT_EQ(RunLumlog("calibrate " + d.xmd + " --sol " + d.sol + " --cal " + d.cal + " --out " + txt +
                        " --netcdf " + nc + " -q")
                  .status,
              0);
    const CommandResult r = RunCommand("/usr/bin/python3 " LUMLOG_SOURCE_DIR "/bench/netcdf/one_day.py " +
                                       nc + " Direct_Normal_500nm 2024-06-02");
    EXPECT_EQ(r.status, 0) << r.output;
    for (const char* line : {"time dtype: datetime64[ns]", "Direct_Normal_500nm: float32",
                             "2024-06-02: rows 288..575 (288 rows), chunks touched: 1"})
        EXPECT_TRUE(Has(r.output, line)) << line << "\n" << r.output;
}

TEST(NetcdfCli, CalibratedFileDescribesItselfAndHoldsTheTextValues) {
    Day d;
    const std::string txt = d.dir.file("d.txt"), nc = d.dir.file("d.nc");
    const CommandResult r =
        RunLumlog("calibrate " + d.xmd + " --sol " + d.sol + " --cal " + d.cal + " --out " + txt +
                  " --netcdf " + nc + " --site Boulder --logger Roof --altitude 1650");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r.output, "Wrote " + nc)) << r.output;

    const CommandResult h = RunCommand("ncdump -h " + nc);
    ASSERT_EQ(h.status, 0) << h.output;
    for (const std::string& line : {
             std::string("time = 288 ;"),
             std::string("double time(time) ;"),
             std::string("time:units = \"seconds since 1970-01-01 00:00:00 UTC\" ;"),
             std::string("time:calendar = \"standard\" ;"),
             std::string("latitude:standard_name = \"latitude\" ;"),
             std::string("longitude:units = \"degrees_east\" ;"),
             std::string("altitude:units = \"m\" ;"),
             std::string("float Direct_Normal_500nm(time) ;"),
             std::string("float cosine_of_solar_zenith_angle(time) ;"),
             std::string("Direct_Normal_500nm:units = \"W m-2 nm-1\" ;"),
             std::string("Direct_Normal_500nm:long_name = \"Direct Normal 500nm (W/m2/nm)\" ;"),
             std::string("Direct_Normal_500nm:_FillValue = 9.96921e+36f ;"),
             std::string(":Conventions = \"CF-1.8\" ;"),
             std::string(":title = \"Calibrated data of d.xmd\" ;"),
             std::string(":site = \"Boulder\" ;"),
             std::string(":logger = \"Roof, unit 101, head 201\" ;"),
             std::string(":solar_info_file = \"d.sol\" ;"),
             ":solar_info_file_sha256 = \"" + Sha256OfFile(d.sol) + "\" ;",
             std::string(":calibration_info_file = \"d.cal\" ;"),
             ":calibration_info_file_sha256 = \"" + Sha256OfFile(d.cal) + "\" ;",
             std::string(":source_data_files = \"d.xmd\" ;"),
             std::string(":source = \"lumlog "),
         })
        EXPECT_TRUE(Has(h.output, line)) << line << "\n" << h.output;
    EXPECT_TRUE(Has(h.output, ":processing_date = \"20")) << h.output;

    int id = -1;
    ASSERT_EQ(nc_open(nc.c_str(), NC_NOWRITE, &id), NC_NOERR);
    EXPECT_EQ(ReadVariable(id, "altitude", 1), std::vector<double>{1650});
    EXPECT_NEAR(ReadVariable(id, "longitude", 1)[0], -105, 0.01); // east positive, as the header stores it
    nc_close(id);
    const std::vector<int> decimals = {5, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    EXPECT_EQ(ExpectTheTextValues(txt, nc, 288, 9), decimals);
}

// A program whose outputs show other decimals: each variable follows its own. Seven decimals of
// numbers in the tens of thousands are past float32 (double, the text's value cut to seven
// decimals); one decimal is float32.
TEST(NetcdfCli, EachOutputKeepsItsOwnDecimals) {
    Day d;
    std::string program = ReadFileText(d.cal);
    const std::string out = "OUT(2,4) := ";
    program.replace(program.find(out), out.size(), "OUT(6,7) := 100000 * ");
    program.replace(program.find(out), out.size(), "OUT(2,1) := ");
    const std::string cal = d.dir.file("e.cal"), txt = d.dir.file("e.txt"), nc = d.dir.file("e.nc");
    WriteFileText(cal, program);
    const CommandResult r = RunLumlog("calibrate " + d.xmd + " --sol " + d.sol + " --cal " + cal + " --out " +
                                      txt + " --netcdf " + nc + " -q");
    ASSERT_EQ(r.status, 0) << r.output;
    const CommandResult h = RunCommand("ncdump -h " + nc);
    for (const char* line :
         {"double Total_415nm(time) ;", "float Diffuse_415nm(time) ;", "float Direct_Normal_415nm(time) ;",
          "Total_415nm:_FillValue = 9.96920996838687e+36 ;"})
        EXPECT_TRUE(Has(h.output, line)) << line << "\n" << h.output;
    const std::vector<int> decimals = {5, 7, 1, 4, 4, 4, 4, 4, 4, 4};
    EXPECT_EQ(ExpectTheTextValues(txt, nc, 288, 9), decimals);
}

TEST(NetcdfCli, SeveralFilesAndRefusedOutputs) {
    Day d;
    const std::string second = d.dir.file("e.xmd");
    fs::copy_file(d.xmd, second);
    const std::string folder = d.dir.file("nc");
    const CommandResult r = RunLumlog("calibrate " + d.xmd + " " + second + " --cal " + d.cal + " --out " +
                                      d.dir.file("txt") + " --netcdf " + folder + " -q");
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char* name : {"/d.nc", "/e.nc"})
        EXPECT_EQ(RunCommand("ncdump -h " + folder + name).status, 0) << name;

    const std::string out = d.dir.file("one.txt");
    const std::vector<unsigned char> cal = ReadFileBytes(d.cal);
    const struct {
        std::string netcdf, message;
    } refused[] = {
        {d.cal, "would overwrite the Calibration Info file"},
        {out, "is the calibrated text output"},
    };
    for (const auto& c : refused) {
        const CommandResult k = RunLumlog("calibrate " + d.xmd + " --cal " + d.cal + " --out " + out +
                                          " --netcdf " + c.netcdf + " -q");
        EXPECT_EQ(k.status, 2) << k.output;
        EXPECT_TRUE(Has(k.output, c.message)) << k.output;
    }
    EXPECT_EQ(ReadFileBytes(d.cal), cal);
    EXPECT_FALSE(fs::exists(out));

    // A netCDF file that cannot be written fails the command, and the text written in the same run
    // is not left behind either.
    const CommandResult bad = RunLumlog("calibrate " + d.xmd + " --cal " + d.cal + " --out " + out +
                                        " --netcdf " + d.dir.file("no/such/folder.nc") + " -q");
    EXPECT_EQ(bad.status, 1) << bad.output;
    EXPECT_TRUE(Has(bad.output, "cannot write the netCDF file")) << bad.output;
    EXPECT_FALSE(fs::exists(out));
}
