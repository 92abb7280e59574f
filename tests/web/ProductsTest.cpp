// The products of a data file: made on first request the way `lumlog calibrate` makes them, kept
// in webcache/ and served from there, made anew when an input changes, made once for requests at
// the same time; a file that cannot be calibrated answers with a text; the decoded files held at
// once stay within "Maximum Data Manager Objects".
#include "web/DecodedFiles.h"
#include "web/Products.h"
#include "web/WebFixture.h"

#include <thread>

namespace lumlog::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> CacheFiles(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir + "webcache", ec))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(WebTest, TableIsWhatCalibrateWritesAndIsCachedUntilTheCalChanges) {
    const std::string url = ProfilePath() + "table/a.xmd.txt";
    const web::Response first = Get(url);
    ASSERT_EQ(first.Status, 200) << first.Body;
    const std::string made = Bytes(first);
    // The command line on copies (the profile's names hold quotes).
    for (const char* name : {"a.xmd", "p.sol", "p.cal"})
        fs::copy_file(published + name, tmp.file(name));
    const CommandResult cli =
        RunLumlog("calibrate -q '" + tmp.file("a.xmd") + "' --sol '" + tmp.file("p.sol") + "' --cal '" +
                  tmp.file("p.cal") + "' --out '" + tmp.file("cli.txt") + "'");
    ASSERT_EQ(cli.status, 0) << cli.output;
    EXPECT_EQ(made, ReadFileText(tmp.file("cli.txt")));
    const std::vector<std::string> cached = CacheFiles(dir);
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(fs::path(cached[0]).extension(), ".txt");

    // Served from the cache: nothing new is made.
    const auto stamp = fs::last_write_time(dir + "webcache/" + cached[0]);
    EXPECT_EQ(Bytes(Get(url)), made);
    EXPECT_EQ(CacheFiles(dir), cached);
    EXPECT_EQ(fs::last_write_time(dir + "webcache/" + cached[0]), stamp);
    EXPECT_EQ(Get(url).ETag, first.ETag);

    // Another calibration: a new product under a new name.
    std::string cal = ReadFileText(published + "p.cal");
    WriteFileText(published + "p.cal", cal + "\n");
    const web::Response second = Get(url);
    ASSERT_EQ(second.Status, 200) << second.Body;
    EXPECT_NE(second.ETag, first.ETag);
    // It replaces the old version, which a download that has it open still reads whole.
    ASSERT_EQ(CacheFiles(dir).size(), 1u);
    EXPECT_NE(CacheFiles(dir), cached);
    EXPECT_EQ(Bytes(first), made);
    // The plot does not depend on the Calibration Info; the netCDF file does.
    ASSERT_EQ(Get(ProfilePath() + "plot/a.xmd.svg").Status, 200);
    const web::Response nc = Get(ProfilePath() + "netcdf/a.xmd.nc");
    ASSERT_EQ(nc.Status, 200) << nc.Body;
    EXPECT_EQ(Bytes(nc).substr(1, 3), "HDF");
    EXPECT_EQ(CacheFiles(dir).size(), 3u);
}

TEST_F(WebTest, PlotIsAnSvgDayPlotOfTheLastDay) {
    const web::Response r = Get(ProfilePath() + "plot/a.xmd.svg");
    ASSERT_EQ(r.Status, 200) << r.Body;
    EXPECT_EQ(r.ContentType, "image/svg+xml");
    const std::string svg = Bytes(r);
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_GT(svg.size(), 5000u) << "curves of a day";
    EXPECT_NE(svg.find("<path d="), std::string::npos);
    // Another day and channel of the file: another plot; a day the file does not hold and
    // parameters that are not a day or a channel are refused with a text.
    web::Request q{"GET", ProfilePath() + "plot/a.xmd.svg", "day=2024-06-01&channel=3"};
    const web::Response other = Site().Handle(q);
    ASSERT_EQ(other.Status, 200) << other.Body;
    EXPECT_NE(Bytes(other), svg);
    EXPECT_NE(Bytes(other).find("1-JUN-2024, 45443"), std::string::npos);
    q.Query = "day=2024-07-01";
    const web::Response outside = Site().Handle(q);
    EXPECT_EQ(outside.Status, 422);
    EXPECT_NE(outside.Body.find("holds the local days"), std::string::npos) << outside.Body;
    q.Query = "channel=9";
    EXPECT_EQ(Site().Handle(q).Status, 422);
    q.Query = "day=tomorrow";
    EXPECT_EQ(Site().Handle(q).Status, 400);
}

TEST_F(WebTest, ProductThatCannotBeMadeAnswersWithAText) {
    WriteFileText(published + "bad.xmd", "this is not a data file at all");
    for (const std::string kind : {"table/bad.xmd.txt", "netcdf/bad.xmd.nc", "plot/bad.xmd.svg"}) {
        const web::Response r = Get(ProfilePath() + kind);
        EXPECT_EQ(r.Status, 422) << kind;
        EXPECT_NE(r.Body.find("bad.xmd cannot be made"), std::string::npos) << r.Body;
        EXPECT_EQ(r.Body.find(tmp.path().string()), std::string::npos) << r.Body;
    }
    // A Calibration Info that does not compile.
    WriteFileText(published + "p.cal", "THIS IS NOT PEL\n");
    const web::Response r = Get(ProfilePath() + "table/a.xmd.txt");
    EXPECT_EQ(r.Status, 422);
    EXPECT_EQ(r.Body.find(tmp.path().string()), std::string::npos) << r.Body;
    // Without one.
    fs::remove(published + "p.cal");
    EXPECT_NE(Get(ProfilePath() + "table/a.xmd.txt").Body.find("no Calibration Info"), std::string::npos);
    // The page still renders, with the file listed and its fault told.
    const web::Response page = Get(ProfilePath());
    EXPECT_EQ(page.Status, 200);
    EXPECT_NE(page.Body.find(">bad.xmd</a>"), std::string::npos);
    // The newest file is the damaged one: the page tells why its day plot is missing.
    EXPECT_NE(page.Body.find("The day plot of bad.xmd cannot be made"), std::string::npos);
    EXPECT_TRUE(CacheFiles(dir).empty());
}

TEST_F(WebTest, SimultaneousRequestsMakeTheProductOnce) {
    Site();
    std::vector<std::thread> threads;
    std::vector<std::string> bodies(4);
    for (size_t i = 0; i < bodies.size(); ++i)
        threads.emplace_back([&, i] { bodies[i] = Bytes(Get(ProfilePath() + "table/a.xmd.txt")); });
    for (auto& t : threads)
        t.join();
    for (const std::string& b : bodies)
        EXPECT_EQ(b, bodies[0]);
    EXPECT_FALSE(bodies[0].empty());
    EXPECT_EQ(CacheFiles(dir).size(), 1u);
}

TEST_F(WebTest, DecodedFilesStayWithinTheirBound) {
    web::Products products(tmp.file("cache"), 2);
    for (const char* name : {"b.xmd", "c.xmd", "d.xmd"})
        WriteSynthFile(published + name, kFirstDay, 1);
    const std::string folder = published.substr(0, published.size() - 1);
    for (const char* name : {"a.xmd", "b.xmd", "c.xmd", "d.xmd"}) {
        web::ProductInputs in{folder, published + name, published + "p.sol", published + "p.cal", "s", "l",
                              0};
        std::string why;
        EXPECT_FALSE(products.Get(web::ProductKind::Table, in, why).empty()) << why;
        EXPECT_LE(products.DecodedCount(), 2u);
    }
    EXPECT_EQ(products.DecodedCount(), 2u);
    EXPECT_EQ(products.Made(), 4);
}

TEST(DecodedFiles, LeastRecentlyUsedGoesFirst) {
    web::DecodedFiles files(2);
    int loads = 0;
    const auto load = [&](std::string&) {
        ++loads;
        return std::make_unique<TSolvane>();
    };
    std::string why;
    for (const char* key : {"a", "b", "a", "c", "a", "b"})
        ASSERT_NE(files.Get(key, load, why), nullptr);
    EXPECT_EQ(loads, 4); // a, b, c, then b again (dropped when c came)
    EXPECT_EQ(files.Size(), 2u);
    EXPECT_TRUE(files.Holds("a"));
    EXPECT_TRUE(files.Holds("b"));
    EXPECT_FALSE(files.Holds("c"));
    // A file that cannot be decoded is not kept.
    EXPECT_EQ(files.Get(
                  "bad",
                  [](std::string& w) -> std::unique_ptr<TSolvane> {
                      w = "damaged";
                      return nullptr;
                  },
                  why),
              nullptr);
    EXPECT_EQ(why, "damaged");
    EXPECT_FALSE(files.Holds("bad"));
    files.MakeRoom(1);
    EXPECT_EQ(files.Size(), 1u);
    EXPECT_TRUE(files.Holds("b"));
    files.SetCapacity(1);
    EXPECT_EQ(files.Size(), 1u);
}

} // namespace
} // namespace lumlog::test
