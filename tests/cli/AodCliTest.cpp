// lumlog aod on a generated profile: V0 from the running median of the Langley history that the
// profile's report feeds, the aerosol depth and Angstrom exponent recovered, and the refusals.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <netcdf.h>
#include <sstream>

using namespace lumlog::test;

namespace {

// The median of a channel's summary line ("  Filter 2 (500 nm): median aerosol optical depth 0.1971").
double MedianOf(const std::string& output, const std::string& what) {
    const size_t at = output.find(what);
    if (at == std::string::npos)
        return 1e9;
    const size_t from = output.rfind(' ', output.find('\n', at)) + 1;
    return std::stod(output.substr(from, output.find('\n', at) - from));
}

} // namespace

TEST(AodCommand, RecoversTheAerosolDepthWithV0FromTheLangleyHistory) {
    TempDir dir;
    // A profile folder of a network: SITE/LOGGER/PROFILE, the site 1500 m high (845.56 hPa in the
    // standard atmosphere).
    const std::string d = dir.path().string() + "/Site/Logger/Profile";
    std::filesystem::create_directories(d);
    WriteFileText(dir.path().string() + "/Site/site.ini", "[SITE]\r\nAltitude=1500\r\nAltitudeUnit=1\r\n");
    WriteFileText(dir.path().string() + "/Site/Logger/lumlog.ini", "");
    WriteFileText(d + "/profile.ini", "");
    // Five days, aerosol depth 0.08 at 1 um with an Angstrom exponent of 1.3, and clouds.
    ASSERT_EQ(RunLumlog("synth --out " + d + "/site.xmd --start 2024-06-01 --days 5 --record 60 " +
                        "--aerosol 0.08,1.3 --pressure 845.56 --clouds 0.1 --seed 5")
                  .status,
              0);
    ASSERT_EQ(RunLumlog("solinfo " + d + "/site.xmd --out " + d + "/site.sol").status, 0);
    ASSERT_EQ(
        RunLumlog("langley " + d + "/site.xmd --sol " + d + "/site.sol --out " + d + "/site.lan -q").status,
        0);

    const std::string common = "aod " + d + "/site.xmd --sol " + d + "/site.sol --out " + d + "/aod.txt";
    const CommandResult r =
        RunLumlog(common + " --v0 " + d + " --lambda 415,500,615,673,870,0,1625 " + "--angstrom 2,5 --svg " +
                  d + "/aod.svg --png " + d + "/aod.png" + " --netcdf " + d + "/aod.nc");
    ASSERT_EQ(r.status, 0) << r.output;
    // Channel 1 takes no Langley regression in the generated Solar Info: no V0 in the history.
    EXPECT_NE(r.output.find("Note: Filter 1 left out"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("940 nm"), std::string::npos) << r.output; // left out by --lambda 0
    EXPECT_NE(r.output.find("Note: station pressure from the altitude of the site"), std::string::npos);
    // The medians over the clear rows against 0.08 * lambda^-1.3.
    EXPECT_NEAR(MedianOf(r.output, "Filter 2 (500 nm)"), 0.08 * std::pow(0.5, -1.3), 0.005) << r.output;
    EXPECT_NEAR(MedianOf(r.output, "Filter 5 (870 nm)"), 0.08 * std::pow(0.87, -1.3), 0.005) << r.output;
    EXPECT_NEAR(MedianOf(r.output, "Angstrom exponent"), 1.3, 0.03) << r.output;
    const std::string text = ReadFileText(d + "/aod.txt");
    EXPECT_NE(text.find("date\ttime_utc\tday\tairmass\ttau_500\ttau_615\ttau_673\ttau_870\ttau_1625\tflag"
                        "\talpha_500_870\tu_tau_500\tu_tau_615\tu_tau_673\tu_tau_870\tu_tau_1625\n"),
              std::string::npos);
    EXPECT_NE(text.find("\ttriplet\t"), std::string::npos);
    EXPECT_NE(text.find("# Station pressure 845.56 hPa"), std::string::npos);
    EXPECT_EQ(ReadFileText(d + "/aod.svg").rfind("<?xml", 0), 0u);
    EXPECT_EQ(ReadFileText(d + "/aod.png").substr(1, 3), "PNG");

    // The netCDF file: the same rows and depths as the text, the flag as a CF flag variable, the
    // inputs with their digests and the station from the network's folders.
    const CommandResult h = RunCommand("ncdump -h " + d + "/aod.nc");
    ASSERT_EQ(h.status, 0) << h.output;
    for (const char* line : {
             "double aerosol_optical_depth_at_500_nm(time) ;",
             "aerosol_optical_depth_at_500_nm:standard_name = "
             "\"atmosphere_optical_thickness_due_to_ambient_aerosol_particles\" ;",
             "aerosol_optical_depth_at_500_nm:units = \"1\" ;",
             "double aerosol_optical_depth_at_1625_nm(time) ;",
             "aerosol_optical_depth_at_500_nm:ancillary_variables = "
             "\"aerosol_optical_depth_at_500_nm_standard_error\" ;",
             "double aerosol_optical_depth_at_500_nm_standard_error(time) ;",
             "aerosol_optical_depth_at_500_nm_standard_error:standard_name = "
             "\"atmosphere_optical_thickness_due_to_ambient_aerosol_particles standard_error\" ;",
             "aerosol_optical_depth_at_500_nm_standard_error:units = \"1\" ;",
             "byte cloud_flag(time) ;",
             "cloud_flag:flag_values = 0b, 1b, 2b, 3b, 4b ;",
             "cloud_flag:flag_meanings = \"clear triplet_variability smoothness three_sigma "
             "missing_reading\" ;",
             "double Angstrom_exponent_500_870_nm(time) ;",
             "Angstrom_exponent_500_870_nm:standard_name = \"angstrom_exponent_of_ambient_aerosol_in_air\" ;",
             ":title = \"Aerosol optical depth of site.xmd\" ;",
             ":site = \"Site\" ;",
             ":logger = \"Logger, unit ",
             ":langley_history_file = \"langley-history.csv\" ;",
             ":langley_history_file_sha256 = ",
             ":solar_info_file = \"site.sol\" ;",
         })
        EXPECT_NE(h.output.find(line), std::string::npos) << line << "\n" << h.output;
    EXPECT_EQ(h.output.find("cloud_flag:units"), std::string::npos) << h.output;
    int nc = -1, dim = -1, var = -1;
    ASSERT_EQ(nc_open((d + "/aod.nc").c_str(), NC_NOWRITE, &nc), NC_NOERR);
    size_t rows = 0;
    ASSERT_EQ(nc_inq_dimid(nc, "time", &dim), NC_NOERR);
    ASSERT_EQ(nc_inq_dimlen(nc, dim, &rows), NC_NOERR);
    ASSERT_GT(rows, 1000u);
    const auto values = [&](const char* name) {
        std::vector<double> v(rows);
        EXPECT_EQ(nc_inq_varid(nc, name, &var), NC_NOERR) << name;
        EXPECT_EQ(nc_get_var_double(nc, var, v.data()), NC_NOERR) << name;
        return v;
    };
    EXPECT_EQ(values("altitude").front(), 1500.0);
    const std::vector<double> time = values("time"), tau = values("aerosol_optical_depth_at_500_nm"),
                              flag = values("cloud_flag"),
                              u1625s = values("aerosol_optical_depth_at_1625_nm_standard_error");
    nc_close(nc);
    // The text's rows after its heading line: date, time, day, air mass, tau_500, ...
    const std::string body = text.substr(text.find("\n", text.find("date\t")) + 1);
    EXPECT_EQ(static_cast<size_t>(std::count(body.begin(), body.end(), '\n')), rows);
    std::istringstream first(body);
    std::string date, hms, day, airMass, tau500;
    for (std::string* field : {&date, &hms, &day, &airMass, &tau500})
        std::getline(first, *field, '\t');
    EXPECT_EQ(date, "2024-06-01");
    const long seconds =
        std::stol(hms.substr(0, 2)) * 3600 + std::stol(hms.substr(3, 2)) * 60 + std::stol(hms.substr(6, 2));
    EXPECT_EQ(time[0], 19875.0 * 86400 + static_cast<double>(seconds));
    EXPECT_NEAR(tau[0], std::stod(tau500), 5.1e-5);
    // The last column: the 1625-nm depth's uncertainty, with the Langley history's spread of V0 in it.
    const std::string firstLine = body.substr(0, body.find('\n'));
    const double u1625 = std::stod(firstLine.substr(firstLine.rfind('\t') + 1));
    EXPECT_GT(u1625, 0.0) << firstLine;
    EXPECT_LT(u1625, 0.05) << firstLine;
    EXPECT_NEAR(u1625s[0], u1625, 5.1e-5);
    EXPECT_GT(std::count(flag.begin(), flag.end(), 1.0), 0); // triplet rows, as in the text
    EXPECT_GT(std::count(flag.begin(), flag.end(), 0.0), static_cast<long>(rows / 2));

    const struct {
        std::string args, message;
    } refusals[] = {
        {" --v0 nonsense", "--v0 wants a profile folder with a Langley history or a comma list"},
        {" --v0 2800,3000", "--v0 wants 7 comma-separated numbers"},
        {" --v0 2800,3000,3200,3100,2900,2600,2400", "gives no wavelength: give --lambda"},
        {" --v0 2800,3000,3200,3100,2900,2600,2400 --lambda 415,500,615,673,870,0,1625 --angstrom 2,6",
         "--angstrom: channels 2,6 are not both among the channels worked on"},
        {" --v0 2800,3000,3200,3100,2900,2600,2400 --lambda 415,500,615,673,870,940,1625 --ozone 300",
         "no ozone coefficient for Filter 6 at 940 nm"},
        {" --v0 2800,3000,3200,3100,2900,2600,2400 --lambda 415,500,615,673,870,940,1625 --pressure 5000",
         "--pressure must be within 300..1100 hPa"},
        {" --v0 " + d + " --lambda 415,500,615,673,870,0,1625 --netcdf " + d + "/aod.txt",
         "the netCDF output " + d + "/aod.txt is the text output"},
        {" --v0 " + d + " --lambda 415,500,615,673,870,0,1625 --netcdf " + d + "/langley-history.csv",
         "Langley history"},
    };
    for (const auto& f : refusals) {
        const CommandResult bad = RunLumlog(common + f.args);
        EXPECT_EQ(bad.status, 2) << f.args << "\n" << bad.output;
        EXPECT_NE(bad.output.find(f.message), std::string::npos) << f.args << "\n" << bad.output;
    }

    // Wavelengths from the channel names: a channel left out with V0 0 needs none (here the sixth,
    // whose name gives none).
    std::string sol = ReadFileText(d + "/site.sol");
    const char* names[][2] = {{"Filter_1 ", "415nm "}, {"Filter_2 ", "500nm "}, {"Filter_3 ", "615nm "},
                              {"Filter_4 ", "673nm "}, {"Filter_5 ", "870nm "}, {"Filter_7 ", "1625nm "}};
    for (const auto& n : names) {
        const size_t at = sol.find(n[0]);
        ASSERT_NE(at, std::string::npos) << n[0];
        sol.replace(at, std::string(n[0]).size(), n[1]);
    }
    WriteFileText(d + "/named.sol", sol);
    const CommandResult named = RunLumlog("aod " + d + "/site.xmd --sol " + d + "/named.sol --out " + d +
                                          "/named.txt --v0 2800,3000,3200,3100,2900,0,2400");
    EXPECT_EQ(named.status, 0) << named.output;
    EXPECT_NE(named.output.find("500nm"), std::string::npos) << named.output;
    EXPECT_EQ(named.output.find("Filter 6"), std::string::npos) << named.output;
}
