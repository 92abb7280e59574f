// The CF netCDF writer: variable names, units, the file's layout, values and missing values as
// the netCDF library reads them back, and the replacement of the target only when complete.
#include "base/DateTime.h"
#include "base/Sha256.h"
#include "netcdf/CfNetcdf.h"
#include "pel/Pel.h"
#include "support/TestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <gtest/gtest.h>
#include <netcdf.h>

using namespace lumlog;
using namespace lumlog::test;

namespace {

// An open netCDF file for reading back what was written.
class NcFile {
  public:
    // Opens read-only; ok records whether the open worked, and the destructor closes only in that
    // case, so a failed open leaves id_ at -1 and never closes it.
    explicit NcFile(const std::string& path) { ok = nc_open(path.c_str(), NC_NOWRITE, &id_) == NC_NOERR; }
    ~NcFile() {
        if (ok)
            nc_close(id_);
    }
    // Gives -1 when the file has no variable of that name; the readers below pass that -1 on to
    // the library, whose call then fails.
    int Var(const std::string& name) const {
        int v = -1;
        return nc_inq_varid(id_, name.c_str(), &v) == NC_NOERR ? v : -1;
    }
    // The text attribute, or "<none>".
    std::string Text(int var, const char* name) const {
        size_t n = 0;
        if (nc_inq_attlen(id_, var, name, &n) != NC_NOERR)
            return "<none>";
        std::string s(n, '\0');
        nc_get_att_text(id_, var, name, s.data());
        return s;
    }
    double Double(int var, const char* name) const {
        double v = 0;
        // A missing attribute reads as -1, so this tells a value from absence only where the
        // expected value is not -1.
        return nc_get_att_double(id_, var, name, &v) == NC_NOERR ? v : -1;
    }
    // A scalar variable (no dimensions) keeps n = 1 and yields one value, as latitude, longitude
    // and altitude do; a one-dimensional variable takes its dimension's length, and a zero length
    // skips the read and returns an empty vector.
    std::vector<double> Values(const std::string& name) const {
        const int v = Var(name);
        int dim = -1;
        size_t n = 1;
        int dims = 0;
        nc_inq_varndims(id_, v, &dims);
        if (dims == 1) {
            nc_inq_vardimid(id_, v, &dim);
            nc_inq_dimlen(id_, dim, &n);
        }
        std::vector<double> out(n);
        if (n > 0)
            nc_get_var_double(id_, v, out.data());
        return out;
    }
    std::vector<std::string> VariableNames() const {
        int n = 0;
        nc_inq_nvars(id_, &n);
        std::vector<std::string> names;
        // Variable ids run from 0 in the order the variables were defined, so the list shows the
        // writer's definition order.
        for (int v = 0; v < n; ++v) {
            char name[NC_MAX_NAME + 1] = {};
            nc_inq_varname(id_, v, name);
            names.push_back(name);
        }
        return names;
    }
    bool ok = false;

  private:
    int id_ = -1;
};

} // namespace

TEST(CfNetcdf, VariableNamesAreValidAndUnique) {
    // "time" starts as taken, so a column headed "time" must get a suffix; each call adds its own
    // result to used, which is why repeats of a name pick up _2, then _3.
    std::set<std::string> used = {"time"};
    // The cases run in order against the same set, so each expected suffix depends on names
    // earlier rows took: the third heading collapses its "-" and double space into single
    // underscores and meets the first row's name.
    const struct {
        const char* heading;
        const char* name;
    } cases[] = {
        {"Direct Normal 415nm", "Direct_Normal_415nm"},
        {"Direct Normal 415nm", "Direct_Normal_415nm_2"},  // the same heading twice
        {"Direct-Normal  415nm", "Direct_Normal_415nm_3"}, // sanitises to a name taken
        {"415nm (total)", "v_415nm_total"},                // must start with a letter
        {"_hidden", "v_hidden"},                           // leading "_" is reserved
        {"W/m\xC2\xB2 sum", "W_m_sum"},                    // non-ASCII letters go
        {"", "column"},
        {"%%", "column_2"},
        {"time", "time_2"}, // the coordinate keeps its name
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetcdfVariableName(c.heading, used), c.name) << c.heading;
    // A 300-character heading is cut to its first 200 characters.
    EXPECT_EQ(NetcdfVariableName(std::string(300, 'x'), used),
              std::string(200, 'x')); // the library's limit is 256
}

TEST(CfNetcdf, UnitsInUdunitsFormWhereTheTextAllows) {
    // A text either maps to one UDUNITS spelling, with each "/x" turned into a negative exponent
    // ("W/m2/nm" gives "W m-2 nm-1"), spaces trimmed and "^" dropped, or gives no value; empty
    // text and "1" both give the dimensionless "1".
    const struct {
        const char* text;
        const char* udunits; // nullptr: not written as units
    } cases[] = {
        {"W/m2/nm", "W m-2 nm-1"},
        {"W/m2", "W m-2"},
        {" W/m^2 ", "W m-2"},
        {"W m-2 nm-1", "W m-2 nm-1"},
        {"mV", "mV"},
        {"", "1"},
        {"1", "1"},
        {"%", "percent"},
        {"degC", "degree_Celsius"},
        {"deg", "degree"},
        {"counts", nullptr},
        {"W/m-2", nullptr},
        {"/m2", nullptr},
        {"W//m2", nullptr},
        {"W/", nullptr},
        {"m3x", nullptr},
        {"m123", nullptr},
    };
    for (const auto& c : cases) {
        const auto u = UdunitsUnit(c.text);
        if (c.udunits)
            EXPECT_EQ(u.value_or("<none>"), c.udunits) << c.text;
        else
            EXPECT_FALSE(u.has_value()) << c.text << " -> " << *u;
    }
}

TEST(CfNetcdf, Sha256OfTextsAndFiles) {
    // The empty text must hash too, and the million-byte text runs many blocks through one call.
    const struct {
        std::string text, digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", // two blocks of padding
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Sha256Hex(c.text), c.digest) << c.text.size();
    TempDir dir;
    // The file digest must equal the in-memory digest of the same 70003 bytes, so the hash state
    // has to carry across the reads.
    WriteFileText(dir.file("a.cal"), std::string(70000, 'a') + "abc"); // more than one read
    EXPECT_EQ(Sha256OfFile(dir.file("a.cal")), Sha256Hex(std::string(70000, 'a') + "abc"));
    std::string why;
    // A file that cannot be opened gives an empty digest and a non-empty reason in why, so callers
    // tell failure by the empty string.
    EXPECT_EQ(Sha256OfFile(dir.file("missing.cal"), &why), "");
    EXPECT_NE(why, "");
}

TEST(CfNetcdf, WritesTheTableAsCfAndReadsBackTheSame) {
    TempDir dir;
    WriteFileText(dir.file("site.cal"), "calibration text");
    // Three rows across four columns: a missing value, a NaN, a unit that is not UDUNITS text, a
    // negative value, two headings that sanitise to the same name, and an empty unit with a
    // standard_name.
    CfTable t;
    t.time = {1590969600, 1590969660, 1590969720};
    t.columns = {{"Direct Normal 415nm", "W/m2/nm", {1.25, kCfMissing, 0.125}, ""},
                 {"1st/2nd ratio", "counts", {2, 3, NAN}, ""}, // not a name, not a unit
                 {"a-b", "W/m2", {-1, 0, 1}, ""},
                 {"a b", "", {4, 5, 6}, "surface_downwelling_shortwave_flux_in_air"}};
    t.title = "Calibrated data";
    t.site = "Boulder";
    t.logger = "Roof, unit 101, head 201";
    t.latitude = 40.0;
    t.longitude = -105.25;
    t.altitude = 1650;
    t.program = "lumlog";
    t.version = "9.8.7";
    t.inputs = {{"Calibration Info file", dir.file("site.cal")}};
    t.dataFiles = {"/data/a.xmd", "b.xmd"};
    t.processed = "2024-06-02T03:04:05Z";
    t.history = "lumlog calibrate a.xmd";
    const std::string path = dir.file("out.nc");
    // An empty return means success; any other text is the error.
    ASSERT_EQ(WriteCfNetcdf(t, path), "");

    NcFile f(path);
    ASSERT_TRUE(f.ok);
    // The coordinate and the three place variables, which exist because the place is set here,
    // come before the data columns in table order; "a b" becomes a_b_2 because "a-b" already took
    // a_b.
    EXPECT_EQ(f.VariableNames(),
              (std::vector<std::string>{"time", "latitude", "longitude", "altitude", "Direct_Normal_415nm",
                                        "v_1st_2nd_ratio", "a_b", "a_b_2"}));
    EXPECT_EQ(f.Values("time"), t.time);
    // Time is written as Unix seconds and reads back exactly as the table held it.
    EXPECT_EQ(f.Text(f.Var("time"), "units"), "seconds since 1970-01-01 00:00:00 UTC");
    EXPECT_EQ(f.Text(f.Var("time"), "calendar"), "standard");
    EXPECT_EQ(f.Values("longitude"), std::vector<double>{-105.25});
    EXPECT_EQ(f.Text(f.Var("longitude"), "units"), "degrees_east");
    EXPECT_EQ(f.Values("altitude"), std::vector<double>{1650});

    // Both a kCfMissing entry and a NaN come back as this value, which is also every data column's
    // _FillValue.
    const double fill = kCfMissing;
    EXPECT_EQ(f.Values("Direct_Normal_415nm"), (std::vector<double>{1.25, fill, 0.125}));
    EXPECT_EQ(f.Values("v_1st_2nd_ratio"), (std::vector<double>{2, 3, fill})); // NaN is missing too
    EXPECT_EQ(f.Values("a_b"), (std::vector<double>{-1, 0, 1}));
    // long_name is the heading with the source unit in parentheses when there is one; units is
    // written only when the unit converts, so "counts" has none, while an empty unit is written as
    // "1" and adds no parentheses.
    const struct {
        const char* var;
        const char* attribute;
        std::string value;
    } attributes[] = {
        {"Direct_Normal_415nm", "units", "W m-2 nm-1"},
        {"Direct_Normal_415nm", "long_name", "Direct Normal 415nm (W/m2/nm)"},
        {"Direct_Normal_415nm", "coordinates", "latitude longitude altitude"},
        {"v_1st_2nd_ratio", "units", "<none>"},
        {"v_1st_2nd_ratio", "long_name", "1st/2nd ratio (counts)"},
        {"a_b_2", "units", "1"},
        {"a_b_2", "long_name", "a b"},
        {"a_b_2", "standard_name", "surface_downwelling_shortwave_flux_in_air"},
    };
    for (const auto& a : attributes)
        EXPECT_EQ(f.Text(f.Var(a.var), a.attribute), a.value) << a.var << ":" << a.attribute;
    for (const char* var : {"Direct_Normal_415nm", "v_1st_2nd_ratio", "a_b", "a_b_2"})
        EXPECT_EQ(f.Double(f.Var(var), "_FillValue"), fill) << var;
    // source joins program and version with a space; the input labelled "Calibration Info file"
    // becomes calibration_info_file holding its path's base name, plus a _sha256 attribute with
    // the digest of the file's contents; data files are listed by base name, comma-separated;
    // history is prefixed with the processing date.
    const struct {
        const char* attribute;
        std::string value;
    } globals[] = {
        {"Conventions", "CF-1.8"},
        {"title", "Calibrated data"},
        {"site", "Boulder"},
        {"logger", "Roof, unit 101, head 201"},
        {"source", "lumlog 9.8.7"},
        {"calibration_info_file", "site.cal"},
        {"calibration_info_file_sha256", Sha256Hex("calibration text")},
        {"source_data_files", "a.xmd, b.xmd"},
        {"processing_date", "2024-06-02T03:04:05Z"},
        {"history", "2024-06-02T03:04:05Z lumlog calibrate a.xmd"},
    };
    for (const auto& g : globals)
        EXPECT_EQ(f.Text(NC_GLOBAL, g.attribute), g.value) << g.attribute;
}

TEST(CfNetcdf, FailedWriteLeavesTheTargetAsItWas) {
    TempDir dir;
    const std::string path = dir.file("out.nc");
    WriteFileText(path, "the earlier file");
    CfTable bad;
    bad.time = {1, 2};
    // Two times but one value is a length mismatch, which the writer reports as an error; the
    // target keeps its earlier text, as checked below.
    bad.columns = {{"x", "1", {1}, ""}}; // a value short
    EXPECT_NE(WriteCfNetcdf(bad, path), "");
    CfTable unreadable;
    unreadable.inputs = {{"Solar Info file", dir.file("gone.sol")}};
    // An input file that cannot be read fails the write, and the error names that input by its
    // label.
    EXPECT_NE(WriteCfNetcdf(unreadable, path).find("Solar Info file"), std::string::npos);
    EXPECT_EQ(ReadFileText(path), "the earlier file");
    // A target in a folder that does not exist fails too.
    EXPECT_NE(WriteCfNetcdf(CfTable{}, dir.file("no-such-folder/out.nc")), "");
    // Counting the folder's entries: only out.nc may remain after the three failures.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1u); // no temporary file stays behind

    CfTable empty; // no rows, no place: still a valid file
    // The empty table replaces the earlier text with a real netCDF file.
    ASSERT_EQ(WriteCfNetcdf(empty, path), "");
    NcFile f(path);
    ASSERT_TRUE(f.ok);
    // With no rows and no place set, only the time coordinate is defined.
    EXPECT_EQ(f.VariableNames(), std::vector<std::string>{"time"});
}

TEST(CfNetcdf, CalibratedColumnsFromTheEngineRows) {
    const int32_t day = DayNumber(6, 1, 2020);
    // Rows of (time value, cosine, two outputs); the second output of row 2 is a program error.
    const double rows[] = {day + 0.5, 0.9, 1.5, 2.5, day + 0.5 + 60 / 86400.0, 0.8, 1.75, kPelBinaryError};
    CfTable t;
    // 2 is the row count; headings and units are given for the outputs only, and the cosine
    // becomes the first column.
    CalibratedColumns(rows, 2, {"Total 415nm", "Direct 415nm"}, {"W/m2/nm", "W/m2/nm"}, t);
    // day + 0.5 converts to the Unix seconds of that day's noon, and 60/86400 of a day later is
    // exactly 60 s more.
    EXPECT_EQ(t.time, (std::vector<double>{1591012800, 1591012860}));
    ASSERT_EQ(t.columns.size(), 3u);
    EXPECT_EQ(t.columns[0].values, (std::vector<double>{0.9, 0.8}));
    EXPECT_EQ(t.columns[1].heading, "Total 415nm");
    EXPECT_EQ(t.columns[2].unit, "W/m2/nm");
    // The engine's error value becomes the CF missing value.
    EXPECT_EQ(t.columns[2].values, (std::vector<double>{2.5, kCfMissing}));
}

// A value the text shows with d decimals (cut digit by digit) is stored as the float32 nearest the
// printed number, below the bound where float32's spacing is still finer than the last decimal:
// printed with d decimals it gives the text's digits again.
TEST(CfNetcdf, Float32KeepsEveryDigitTheTextShows) {
    // Float32Limit(d) is the power of two below which float32's spacing is finer than 10^-d: under
    // 16384 = 2^14 the spacing is at most 2^-10 ≈ 0.00098 < 0.001, while from 2^14 on it is 2^-9 ≈
    // 0.002; for d = 0 the bound is 2^23, where the spacing reaches 1, and for 16 decimals no
    // bound exists, so 0.
    EXPECT_EQ(Float32Limit(0), 8388608.0);
    EXPECT_EQ(Float32Limit(3), 16384.0);
    EXPECT_EQ(Float32Limit(4), 1024.0);
    EXPECT_EQ(Float32Limit(5), 128.0);
    EXPECT_EQ(Float32Limit(16), 0.0);
    // The text is cut, not rounded (0.12349999 keeps 0.1234 and 1023.99999 keeps 1023.9999), and a
    // negative value smaller than the last decimal keeps its sign; values at or past the bound,
    // NaN, negative decimals and decimals with no bound give no float.
    const struct {
        double value;
        int decimals;
        const char* stored; // printed with the decimals; nullptr: float32 cannot keep it
    } cases[] = {
        {0.12349999, 4, "0.1234"},  {-0.0, 4, "0.0000"},          {-0.00001, 4, "-0.0000"},
        {0.5, 4, "0.5000"},         {1023.99999, 4, "1023.9999"}, {1024.0, 4, nullptr},
        {-1024.5, 4, nullptr},      {127.123456, 5, "127.12345"}, {128.0, 5, nullptr},
        {4095.75, 2, "4095.75"},    {8388607.0, 0, "8388607"},    {8388608.0, 0, nullptr},
        {0.9999999, 6, "0.999999"}, {std::nan(""), 4, nullptr},   {1.5, -1, nullptr},
        {0.1, 16, nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<float> f = Float32OfPrinted(c.value, c.decimals);
        ASSERT_EQ(f.has_value(), c.stored != nullptr) << c.value << " with " << c.decimals;
        if (!f)
            continue;
        char printed[64];
        // Printed with the same decimals, the float32 must give the text's digits exactly.
        std::snprintf(printed, sizeof printed, "%.*f", c.decimals, static_cast<double>(*f));
        EXPECT_STREQ(printed, c.stored) << c.value;
    }
    // Across each bound: every value printed from its float32 is the text's, and the float32 is the
    // one nearest the text (so that a reader's shortest form shows the same digits).
    uint64_t seed = 12345;
    // The fixed seed makes the 20000 draws for each decimal count the same on every run.
    for (int d = 0; d <= 7; ++d) {
        const double limit = Float32Limit(d);
        for (int i = 0; i < 20000; ++i) {
            // One step of a 64-bit linear congruential generator; its top 53 bits divided by 2^53
            // give u in [0, 1).
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            const double u = static_cast<double>(seed >> 11) / 9007199254740992.0; // 0..1
            // Signs alternate with i; half the draws spread over the whole range below the bound,
            // the other half fall within 0.1% under it, where the spacing comes closest to the
            // last decimal.
            const double v = (i % 2 ? -1 : 1) * (i % 4 < 2 ? u * limit : limit * (1 - u * 1e-3));
            const std::optional<float> f = Float32OfPrinted(v, d);
            // u = 0 on the near-bound branch gives v exactly at the limit, which must be refused.
            if (std::fabs(v) >= limit) {
                EXPECT_FALSE(f.has_value()) << v;
                continue;
            }
            ASSERT_TRUE(f.has_value()) << v << " with " << d;
            char text[64], printed[64];
            // FormatFixedTo writes v with d decimals and returns the length, so the terminator
            // goes right after the text.
            text[FormatFixedTo(text, d, v)] = 0;
            std::snprintf(printed, sizeof printed, "%.*f", d, static_cast<double>(*f));
            ASSERT_STREQ(printed, text) << v << " with " << d;
            // The float must be the one strtof gives for the text, i.e. the float32 nearest the
            // printed decimal.
            ASSERT_EQ(*f, std::strtof(text, nullptr)) << text;
        }
    }
}

// A column shown with decimals is float32 while float32 keeps its digits; one value beyond makes it
// double. Written as a whole table, or as a stream where the value comes after the first chunks
// were written (those rows are copied into the redefined file, the missing ones staying missing).
TEST(CfNetcdf, Float32ColumnsBecomeDoubleForAValueFloat32CannotKeep) {
    const double nan = std::nan("");
    const std::vector<double> time = {0, 60, 120, 180, 240, 300, 360};
    // 2000.12345 is above Float32Limit(4) = 1024, so wide turns double at its fifth row; narrow
    // stays inside the bound, and plain has no decimals, so it is double from the start.
    const std::vector<double> wide = {0.1, nan, 0.25, 0.5, 2000.12345, 0.75, 1};
    const std::vector<double> narrow = {0.12349, 0.2, nan, 0.4, 0.5, 0.6, -0.7};
    const std::vector<double> plain = {1.0 / 3, 2, 3, 4, 5, 6, 7};
    for (const bool streamed : {false, true}) {
        TempDir dir;
        const std::string path = dir.file("out.nc");
        CfTable t;
        t.time = time;
        t.columns = {{"wide", "1", wide, ""}, {"narrow", "1", narrow, ""}, {"plain", "1", plain, ""}};
        // Only wide and narrow are given decimals.
        t.columns[0].decimals = t.columns[1].decimals = 4;
        if (!streamed) {
            ASSERT_EQ(WriteCfNetcdf(t, path), "");
        } else {
            CfNetcdfStream stream;
            // The stream is opened with the table's headings and the row count; each Add passes
            // one row with its per-column decimals, -1 for plain, and Finish completes the file.
            ASSERT_EQ(stream.Open(t, path, time.size(), 2), "");
            const int8_t decimals[] = {4, 4, -1};
            for (size_t r = 0; r < time.size(); ++r) {
                const double row[] = {wide[r], narrow[r], plain[r]};
                ASSERT_EQ(stream.Add(time[r], row, decimals), "") << r;
            }
            ASSERT_EQ(stream.Finish(), "");
        }
        size_t files = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
            ++files;
        EXPECT_EQ(files, 1u) << streamed; // the redefined file replaced the first one

        NcFile f(path);
        ASSERT_TRUE(f.ok);
        // A raw id is opened beside NcFile because the type query needs the file id, which NcFile
        // keeps private.
        int id = -1;
        ASSERT_EQ(nc_open(path.c_str(), NC_NOWRITE, &id), NC_NOERR);
        const struct {
            const char* name;
            nc_type type;
        } types[] = {{"wide", NC_DOUBLE}, {"narrow", NC_FLOAT}, {"plain", NC_DOUBLE}};
        for (const auto& v : types) {
            nc_type type = 0;
            nc_inq_vartype(id, f.Var(v.name), &type);
            EXPECT_EQ(type, v.type) << v.name << " streamed " << streamed;
        }
        nc_close(id);
        // The stream wrote the first four rows as float32 before the wide value came.
        const auto asStored = [&](double v) {
            return streamed ? static_cast<double>(static_cast<float>(v)) : v;
        };
        EXPECT_EQ(f.Values("wide"),
                  (std::vector<double>{asStored(0.1), kCfMissing, 0.25, 0.5, 2000.12345, 0.75, 1}))
            << streamed;
        // Narrow values are cut to 4 decimals first, so 0.12349 is stored as the float nearest
        // 0.1234.
        const auto single = [](double v) { return static_cast<double>(static_cast<float>(v)); };
        EXPECT_EQ(f.Values("narrow"),
                  (std::vector<double>{single(0.1234), single(0.2), kCfMissing, single(0.4), single(0.5),
                                       single(0.6), single(-0.7)}));
        EXPECT_EQ(f.Values("plain"), plain);
        EXPECT_EQ(f.Double(f.Var("wide"), "_FillValue"), kCfMissing);
        EXPECT_EQ(f.Values("time"), time);
    }
}
