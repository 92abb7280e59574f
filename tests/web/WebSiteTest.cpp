// What the published site answers on a generated network: the access rules as a table of URLs,
// escaping on every page, the health of a station, profiles removed or published while the site
// runs, and data files replaced while they are downloaded.
#include "base/Text.h"
#include "web/WebFixture.h"
#include "web/WebText.h"

#include <thread>

namespace lumlog::test {
namespace {

namespace fs = std::filesystem;

// The values of the attributes name="..." of an HTML text.
std::vector<std::string> Attributes(const std::string& html, const std::string& name) {
    std::vector<std::string> out;
    const std::string mark = " " + name + "=\"";
    for (size_t at = html.find(mark); at != std::string::npos; at = html.find(mark, at + 1)) {
        const size_t from = at + mark.size();
        out.push_back(html.substr(from, html.find('"', from) - from));
    }
    return out;
}

TEST_F(WebTest, AccessRulesTable) {
    // A link inside the published folder to the unpublished profile's data file, one to a data file
    // of the same folder, and a data-file name that is a folder.
    fs::create_symlink(hidden + "h.xmd", published + "out.xmd");
    fs::create_symlink("../../../lumlog.net", published + "net.xmd");
    WriteSynthFile(tmp.file("outside.xmd"), kFirstDay, 1);
    fs::create_symlink(tmp.file("outside.xmd"), published + "ext.xmd");
    fs::create_symlink("a.xmd", published + "alias.xmd");
    fs::create_directory(published + "folder.xmd");
    WriteFileText(dir + "Mauna & Loa/secret.xmd", "not published");
    const std::string p = ProfilePath();
    struct Case {
        std::string path;
        int status;
    };
    const Case cases[] = {
        {"/", 200},
        {"/network.json", 200},
        {"/static/style.css", 200},
        {"/static/icon.svg", 200},
        {p, 200},
        {p.substr(0, p.size() - 1), 200},
        {p + "profile.json", 200},
        {p + "files/a.xmd", 200},
        {p + "files/alias.xmd", 200},
        // unpublished, missing and not data files
        {"/p/Mauna%20%26%20Loa/Zo%C3%AB%27s/Hidden/", 404},
        {"/p/Mauna%20%26%20Loa/Zo%C3%AB%27s/Hidden/files/h.xmd", 404},
        {"/p/Mauna%20%26%20Loa/Zo%C3%AB%27s/Hidden/table/h.xmd.txt", 404},
        {"/p/Mauna%20%26%20Loa/Zo%C3%AB%27s/Nothing/", 404},
        {"/p/mauna%20%26%20loa/Zo%C3%AB%27s/%C3%9Cn%C3%AFcode%20%26%20co/", 404},
        {p + "files/missing.xmd", 404},
        {p + "files/profile.ini", 404},
        {p + "files/p.cal", 404},
        {p + "files/lockDATA.lock", 404},
        {p + "files/folder.xmd", 404},
        {p + "table/missing.xmd.txt", 404},
        // links that leave the folder
        {p + "files/out.xmd", 404},
        {p + "files/net.xmd", 404},
        {p + "files/ext.xmd", 404},
        {p + "plot/ext.xmd.svg", 404},
        {p + "table/out.xmd.txt", 404},
        // hostile paths
        {p + "files/../../../lumlog.net", 404},
        {p + "files/%2e%2e/%2e%2e/%2e%2e/lumlog.net", 404},
        {p + "files/%2E%2E%2F%2E%2E%2Fsecret.xmd", 404},
        {p + "files/%252e%252e%252fsecret.xmd", 404},
        {p + "files/..%2f..%2f..%2flumlog.net", 404},
        {p + "files/..%5c..%5csecret.xmd", 404},
        {p + "files/..\\..\\secret.xmd", 404},
        {p + "files/a.xmd%00.txt", 404},
        {p + "files/a.xmd%00", 404},
        {p + "files//a.xmd", 404},
        {p + "files/a.xmd/", 404},
        {p + "%2e%2e/%2e%2e/secret.xmd", 404},
        {"/p/Mauna%20%26%20Loa/Zo%C3%AB%27s/..%2fZo%C3%AB%27s/files/a.xmd", 404},
        {"/p/" + std::string(5000, 'a') + "/", 404},
        {p + "files/" + std::string(300, 'a') + ".xmd", 404},
        {"/lumlog.net", 404},
        {"/web.ini", 404},
        {"/webcache/", 404},
        {"/static/../lumlog.net", 404},
        {"/static/missing.css", 404},
        {"//etc/passwd", 404},
        {"/%2fetc%2fpasswd", 404},
        {"relative", 404},
    };
    for (const Case& c : cases) {
        const web::Response r = Get(c.path);
        EXPECT_EQ(r.Status, c.status) << c.path.substr(0, 120);
        // One text for everything not found: it says nothing about what exists.
        if (c.status == 404) {
            EXPECT_EQ(r.Body, "Not found.\n") << c.path.substr(0, 120);
        }
    }
    EXPECT_EQ(Get("/", "POST").Status, 405);
    EXPECT_EQ(Get("/", "HEAD").Status, 200);
    // Links that leave the folder are not listed either.
    const std::string page = Get(p).Body;
    for (const char* name : {"ext.xmd", "out.xmd", "net.xmd", "folder.xmd"})
        EXPECT_EQ(page.find(name), std::string::npos) << name;
    EXPECT_NE(page.find(">alias.xmd</a>"), std::string::npos);
    // The file served through the link in the folder is the file it names.
    EXPECT_EQ(Bytes(Get(p + "files/alias.xmd")), ReadFileText(published + "a.xmd"));
}

TEST_F(WebTest, NamesAreEscapedOnEveryPageAndLinksLeadBack) {
    const std::string odd = "<i>\"q\"&\xC3\xA9t\xC3\xA9.xmd";
    fs::copy_file(published + "a.xmd", published + odd);
    const std::string p = ProfilePath();
    for (const std::string& path : {std::string("/"), p, p + "profile.json", std::string("/network.json")}) {
        const web::Response r = Get(path);
        ASSERT_EQ(r.Status, 200) << path;
        const std::string& b = r.Body;
        EXPECT_EQ(b.find("<script>"), std::string::npos) << path;
        EXPECT_EQ(b.find("<i>"), std::string::npos) << path;
        EXPECT_EQ(b.find("Mauna & Loa"), std::string::npos) << path;
        if (path == "/network.json") {
            EXPECT_NE(b.find("\\u003cscript\\u003e"), std::string::npos) << path;
            EXPECT_NE(b.find("Mauna \\u0026 Loa"), std::string::npos) << path;
        } else if (EndsWith(path, ".json")) {
            EXPECT_NE(b.find("Mauna \\u0026 Loa"), std::string::npos) << path;
        } else {
            EXPECT_NE(b.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; friends"),
                      std::string::npos)
                << path;
            EXPECT_NE(b.find("Mauna &amp; Loa"), std::string::npos) << path;
            EXPECT_NE(b.find("Zo\xC3\xAB&#39;s"), std::string::npos) << path;
        }
    }
    // Every link of the profile page parses back to a published answer.
    const std::string page = Get(p).Body;
    int links = 0;
    for (std::string url : Attributes(page, "href")) {
        if (url.rfind("mailto:", 0) == 0)
            continue;
        for (size_t at; (at = url.find("&amp;")) != std::string::npos;)
            url.replace(at, 5, "&");
        if (url.find("/netcdf/") != std::string::npos || url.find("/table/") != std::string::npos)
            continue; // made in the products test
        EXPECT_EQ(Get(url).Status, 200) << url;
        ++links;
    }
    EXPECT_GE(links, 6);
    // Nothing is loaded from elsewhere: every reference is a path of this site (or a mail address).
    for (const std::string& html : {page, Get("/").Body}) {
        for (const char* attribute : {"src", "href", "action"})
            for (const std::string& url : Attributes(html, attribute)) {
                EXPECT_TRUE(url.rfind("/", 0) == 0 || url.rfind("mailto:", 0) == 0) << url;
                EXPECT_NE(url.rfind("//", 0), 0u) << url;
            }
    }
    EXPECT_NE(page.find(web::Html(odd)), std::string::npos);
    EXPECT_EQ(Bytes(Get(p + "files/" + web::UrlSegment(odd))), ReadFileText(published + odd));
}

TEST_F(WebTest, NetworkPageShowsStationHealth) {
    // An hourly job whose last run failed.
    KSite* s = net->Sites->Find(site + "/");
    s->LUMLOGs->Requery();
    KLUMLOG* lg = s->LUMLOGs->Find(logger + "/");
    lg->Jobs->Requery();
    KLUMLOGJob* job = lg->Jobs->Add("Hourly", [](KLUMLOGJob& j) {
        j.JobFreq = 1;
        j.RepeatInterval = 1;
        j.Enabled = true;
    });
    ASSERT_NE(job, nullptr);
    WriteFileText(lg->Directory() + "jobHourly.log",
                  "Job Name: Hourly\r\nFatal Error: Unable to connect to the "
                  "logger <COM1>\r\n----\r\n");
    SetModified(lg->Directory() + "jobHourly.log", kNewest + 300);

    // The age counts from a.xmd's last record (2 June 23:59 UTC), not from the file's time.
    const std::time_t lastRecord = kNewest + 59 * 60;
    g_webNow = lastRecord + 600;
    web::Response r = Get("/");
    ASSERT_EQ(r.Status, 200);
    EXPECT_NE(r.Body.find(">a.xmd</a>"), std::string::npos);
    EXPECT_NE(r.Body.find("newest record 2024-06-02 23:59 UTC"), std::string::npos);
    EXPECT_NE(r.Body.find("10 min"), std::string::npos);
    EXPECT_NE(r.Body.find("Unable to connect to the logger &lt;COM1&gt;"), std::string::npos);
    EXPECT_NE(r.Body.find("class=\"bad\">Hourly"), std::string::npos);
    EXPECT_EQ(r.Body.find("class=\"stale\""), std::string::npos);
    EXPECT_NE(r.Body.find("&lt;script&gt;"), std::string::npos); // the footer
    EXPECT_NE(r.Body.find("mailto:ops%26co%40example.org"), std::string::npos);
    EXPECT_FALSE(r.ETag.empty());

    // Yesterday (2 June) is complete in the JSON view.
    g_webNow = kNewest + 3600; // 3 June 00:00
    const std::string json = Get("/network.json").Body;
    EXPECT_NE(json.find("\"newestFile\":\"a.xmd\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"newestRecord\":\"2024-06-02T23:59:00Z\",\"ageSeconds\":60,"), std::string::npos);
    EXPECT_NE(json.find("\"yesterday\":{\"share\":1.0000"), std::string::npos) << json;
    EXPECT_NE(json.find("\"failed\":true"), std::string::npos);
    EXPECT_NE(json.find("\"stale\":false"), std::string::npos);

    // Three hours without a new record is stale for an hourly job (2 x 1 h + 1 h), though the
    // file was copied into the folder just now.
    g_webNow = lastRecord + 3 * 3600 + 60;
    SetModified(published + "a.xmd", g_webNow);
    r = Get("/");
    EXPECT_NE(r.Body.find("class=\"stale\""), std::string::npos);
    EXPECT_NE(Get("/network.json").Body.find("\"stale\":true"), std::string::npos);
}

TEST_F(WebTest, ProfilePageHoldsChartsAndFiles) {
    WriteSynthFile(published + "b.mtm", kFirstDay + 1, 1, 7);
    const web::Response r = Get(ProfilePath());
    ASSERT_EQ(r.Status, 200);
    const std::string& b = r.Body;
    EXPECT_NE(b.find("id=\"completeness\"><svg"), std::string::npos);
    EXPECT_NE(b.find("id=\"dayplot\"><svg"), std::string::npos);
    EXPECT_EQ(b.find("<?xml"), std::string::npos);
    EXPECT_NE(b.find(">b.mtm</a></td><td>day file"), std::string::npos);
    EXPECT_NE(b.find(">a.xmd</a></td><td>data file"), std::string::npos);
    EXPECT_NE(b.find(">2880</td>"), std::string::npos) << "two days of minute records";
    EXPECT_EQ(b.find("src=\"http"), std::string::npos);
    EXPECT_EQ(b.find("<script"), std::string::npos);
    // The day plot of a file west of Greenwich (UTC-7) that ends at UTC midnight: the last whole
    // local day, or the last day said to be partial when the file holds no whole one.
    const struct {
        std::string file, shows, hides;
    } plots[] = {
        {"a.xmd", "1-JUN-2024", "Partial day"},
        {"b.mtm", "Partial day: the file holds no whole local day; its records end at 17:00", "3-JUN"}};
    for (const auto& plot : plots) {
        const std::string svg = Bytes(Get(ProfilePath() + "plot/" + plot.file + ".svg"));
        EXPECT_NE(svg.find(plot.shows), std::string::npos) << plot.file;
        EXPECT_EQ(svg.find(plot.hides), std::string::npos) << plot.file;
    }
    EXPECT_NE(b.find("its records end at 17:00"), std::string::npos) << "the newest file is b.mtm";
    const std::string json = Get(ProfilePath() + "profile.json").Body;
    EXPECT_NE(json.find("\"records\":2880"), std::string::npos);
    EXPECT_NE(json.find("\"first\":\"2024-06-01T00:00:00Z\""), std::string::npos) << json;
}

TEST_F(WebTest, CachedPageIsServedUntilItsInputsChange) {
    const web::Response a = Get(ProfilePath());
    const web::Response b = Get(ProfilePath());
    EXPECT_EQ(a.ETag, b.ETag);
    EXPECT_EQ(a.Body, b.Body);
    WriteSynthFile(published + "c.xmd", kFirstDay, 1, 3);
    const web::Response c = Get(ProfilePath());
    EXPECT_NE(c.ETag, a.ETag);
    EXPECT_NE(c.Body.find(">c.xmd</a>"), std::string::npos);
}

TEST_F(WebTest, TakingTheDataLockIsNoChangeOfTheProfile) {
    const web::Response a = Get(ProfilePath());
    // A page made anew would carry the later time.
    g_webNow += 1;
    // A download takes the data lock (and so rewrites the lock file); the page stays as it was.
    ASSERT_EQ(Get(ProfilePath() + "files/a.xmd").Status, 200);
    {
        KFileLock other;
        ASSERT_TRUE(other.TryAcquire(published + "lockDATA.lock"));
    }
    const web::Response b = Get(ProfilePath());
    EXPECT_EQ(a.ETag, b.ETag);
    EXPECT_EQ(a.LastModified, b.LastModified);
}

TEST_F(WebTest, ProfileRemovedOrPublishedWhileRunning) {
    ASSERT_EQ(Get(ProfilePath()).Status, 200);
    ASSERT_EQ(Get("/").Status, 200);
    // The folder goes while the list still names it.
    fs::rename(published, tmp.file("moved"));
    for (const std::string& path : {std::string("/"), std::string("/network.json"), ProfilePath(),
                                    ProfilePath() + "profile.json", ProfilePath() + "files/a.xmd",
                                    ProfilePath() + "table/a.xmd.txt", ProfilePath() + "plot/a.xmd.svg"}) {
        const int status = Get(path).Status;
        EXPECT_TRUE(status == 200 || status == 404) << path << " " << status;
    }
    EXPECT_EQ(Get(ProfilePath() + "files/a.xmd").Status, 404);
    EXPECT_EQ(Get(ProfilePath() + "plot/a.xmd.svg").Status, 404);
    // Publishing the hidden profile while the site runs shows it; unpublishing takes it away.
    MaintainListFile(dir + "webwww.txt", site + "\\" + logger + "\\Hidden", true);
    const std::string hiddenPath = "/p/Mauna%20%26%20Loa/Zo%C3%AB%27s/Hidden/";
    EXPECT_EQ(Get(hiddenPath).Status, 200);
    EXPECT_EQ(Get(hiddenPath + "files/h.xmd").Status, 200);
    MaintainListFile(dir + "webwww.txt", site + "\\" + logger + "\\Hidden", false);
    EXPECT_EQ(Get(hiddenPath + "files/h.xmd").Status, 404);
    EXPECT_EQ(Get("/").Body.find("Hidden"), std::string::npos);
}

TEST_F(WebTest, ProfileFolderLinkedOutOfTheNetworkIsNotPublished) {
    const std::string outside = tmp.file("elsewhere");
    fs::create_directory(outside);
    WriteSynthFile(outside + "/x.xmd", kFirstDay, 1);
    fs::create_directory_symlink(outside, dir + site + "/" + logger + "/Linked");
    MaintainListFile(dir + "webwww.txt", site + "\\" + logger + "\\Linked", true);
    EXPECT_EQ(Get("/p/Mauna%20%26%20Loa/Zo%C3%AB%27s/Linked/files/x.xmd").Status, 404);
    EXPECT_EQ(Get("/p/Mauna%20%26%20Loa/Zo%C3%AB%27s/Linked/").Status, 404);
}

TEST_F(WebTest, DownloadKeepsTheBytesItOpenedWhileTheFileIsMerged) {
    const std::string before = ReadFileText(published + "a.xmd");
    web::Response r = Get(ProfilePath() + "files/a.xmd");
    ASSERT_EQ(r.Status, 200);
    ASSERT_GE(r.File.Fd(), 0);
    EXPECT_EQ(r.File.Size(), before.size());
    EXPECT_FALSE(r.ETag.empty());
    // The day merge replaces the file by another of the same name (removed, then copied anew).
    fs::remove(published + "a.xmd");
    WriteSynthFile(published + "a.xmd", kFirstDay, 3, 9);
    EXPECT_EQ(Bytes(r), before);
    const web::Response after = Get(ProfilePath() + "files/a.xmd");
    EXPECT_EQ(Bytes(after), ReadFileText(published + "a.xmd"));
    EXPECT_NE(after.ETag, r.ETag);
}

TEST_F(WebTest, DownloadWaitsForTheDataLockAndGivesUp) {
    KFileLock merge;
    ASSERT_TRUE(merge.TryAcquire(published + "lockDATA.lock"));
    lockWaits = 0;
    const web::Response busy = Get(ProfilePath() + "files/a.xmd");
    EXPECT_EQ(busy.Status, 503);
    EXPECT_LT(busy.File.Fd(), 0);
    EXPECT_GT(lockWaits, 0);
    merge.Release();
    EXPECT_EQ(Get(ProfilePath() + "files/a.xmd").Status, 200);
}

TEST_F(WebTest, UnreadableNetworkOrMissingEntryRefusesToStart) {
    web::WebSiteOptions o;
    o.NetworkFile = dir + "lumlog.net";
    o.EntryName = "nowhere";
    EXPECT_THROW(web::WebSite{o}, std::runtime_error);
    o.NetworkFile = tmp.file("none/lumlog.net");
    o.EntryName = "www";
    EXPECT_THROW(web::WebSite{o}, std::runtime_error);
}

TEST_F(WebTest, ManyThreadsAtOnce) {
    Site();
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    const std::vector<std::string> paths = {
        "/", ProfilePath(), ProfilePath() + "files/a.xmd", ProfilePath() + "plot/a.xmd.svg", "/network.json",
        "/x"};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                const std::string& path = paths[static_cast<size_t>(t + i) % paths.size()];
                const web::Response r = Get(path);
                if (r.Status != (path == "/x" ? 404 : 200)) {
                    ++bad;
                    ADD_FAILURE() << path << ": " << r.Status << " " << r.Body;
                }
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
} // namespace lumlog::test
