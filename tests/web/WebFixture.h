// A generated network for the web site's tests: one web entry "www", a published profile with
// synthetic data files, a Solar Info and a Calibration Info, an unpublished profile beside it,
// and a clock the test sets. Lock waits are instant (counted).
#pragma once
#include "base/FileLock.h"
#include "engine/Solvane.h"
#include "engine/Synth.h"
#include "model/Network.h"
#include "pel/SampleCal.h"
#include "solar/SolarInfoWriter.h"
#include "support/TestSupport.h"
#include "web/WebSite.h"

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace lumlog::test {

// The clock the site reads through WebNow; SetUp sets it and tests may move it, and it is atomic
// because request threads may read it.
inline std::atomic<std::time_t> g_webNow{0};
inline std::time_t WebNow() { return g_webNow.load(); }

// A synthetic data file of days days from startDay, written to path.
inline DataHeader WriteSynthFile(const std::string& path, int32_t startDay, int32_t days, uint64_t seed = 1) {
    SynthParams p;
    p.startDay = startDay;
    p.days = days;
    p.seed = seed;
    p.keepTruth = false;
    // The file is generated in memory, written whole, and only its header is returned.
    SynthFile f = GenerateSynthetic(p);
    WriteFileBytes(path, std::vector<unsigned char>(f.bytes.begin(), f.bytes.end()));
    return f.header;
}

// Sets both access and modification time to t whole seconds; failure is ignored.
inline void SetModified(const std::string& path, std::time_t t) {
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

class WebTest : public ::testing::Test {
  protected:
    // 2 June 2024 (day 45444) 23:00 UTC: the synthetic files hold 1 and 2 June.
    static constexpr std::time_t kNewest = 1717369200;
    // Day 45443 is 1 June, so a two-day file from it covers 1 and 2 June, the day of kNewest.
    static constexpr int32_t kFirstDay = 45443;

    void SetUp() override {
        // Replaces lock waiting with a counter, so contention shows up in lockWaits instead of
        // delaying the test.
        KFileLock::SetWaitFunction([this](int) { ++lockWaits; });
        net = std::make_unique<KNetwork>();
        dir = tmp.path().string() + "/net/";
        ASSERT_EQ(net->New(dir), 0);
        ASSERT_EQ(net->Open(dir + "lumlog.net"), 0);
        KWeb* web = net->Webs->Add("www");
        ASSERT_NE(web, nullptr);
        web->FooterText = footer;
        web->FooterEmail = "ops&co@example.org";
        web->MaxDataManagerObjects = 3;
        web->Update();
        // Both profiles share one site and logger; only the first is published on "www".
        published = MakeProfile(site, logger, profile, true);
        hidden = MakeProfile(site, logger, "Hidden", false);
        header = WriteSynthFile(published + "a.xmd", kFirstDay, 2);
        WriteSynthFile(hidden + "h.xmd", kFirstDay, 1);
        SetModified(published + "a.xmd", kNewest);
        TSolvane engine;
        // The file just written is unpacked so that the Solar Info and the Calibration Info are
        // built from its real header.
        ASSERT_EQ(engine.Unpack(nullptr, published + "a.xmd", 5), 0) << engine.LastError();
        WriteFileText(published + "p.sol", SolarInfoForHeader(engine.Header()));
        WriteFileText(published + "p.cal", SampleCalibInfoStandard(engine.Header(), {}));
        // Ten minutes after the data file's modification time.
        g_webNow = kNewest + 600;
    }
    void TearDown() override {
        // The site is destroyed while the counting wait function is still installed.
        site_.reset();
        KFileLock::SetWaitFunction(nullptr);
    }

    // site/logger/name with its ini files; published on "www" when publish.
    std::string MakeProfile(const std::string& s, const std::string& l, const std::string& name,
                            bool publish) {
        // Sites and loggers are looked up by name plus '/', and created only when missing, so the
        // altitude is set once per site.
        KSite* st = net->Sites->Find(s + "/");
        if (!st) {
            st = net->Sites->Add(s);
            st->Altitude = 1600;
            st->AltitudeUnit = 1;
            st->Update();
        }
        KLUMLOG* lg = st->LUMLOGs->Find(l + "/");
        if (!lg) {
            lg = st->LUMLOGs->Add(l);
            lg->Update();
        }
        KLUMLOGProfile* p = lg->Profiles->Add(name);
        EXPECT_NE(p, nullptr) << name;
        // A failed Add is recorded as a test failure and yields an empty path.
        if (!p)
            return {};
        if (publish)
            p->WebServers = {"www"};
        p->Update();
        // Callers append file names directly, so this path ends with a separator.
        return p->Directory();
    }

    // Built lazily on first use, so SetUp's files exist before it reads the network; the
    // quick-answer test uses 600000 instead of 0 when nothing should go stale.
    web::WebSite& Site() {
        if (!site_) {
            web::WebSiteOptions o;
            o.NetworkFile = dir + "lumlog.net";
            o.EntryName = "www";
            o.Now = &WebNow;
            o.RecheckMilliseconds = 0;
            site_ = std::make_unique<web::WebSite>(o);
        }
        return *site_;
    }
    // Sends no query; tests that need one call Site().Handle directly.
    web::Response Get(const std::string& path, const std::string& method = "GET") {
        web::Request r;
        r.Method = method;
        r.Path = path;
        return Site().Handle(r);
    }
    // The bytes of a response: its body, or what its file holds from the start.
    static std::string Bytes(const web::Response& r) {
        if (r.File.Fd() < 0)
            return r.Body;
        std::string out(r.File.Size(), '\0');
        size_t got = 0;
        // pread reads from offset zero without moving any shared file position, so the same
        // response can be read again; the loop covers short reads and stops on error or end of
        // file, and the resize keeps only what was read.
        while (got < out.size()) {
            const ssize_t n =
                ::pread(r.File.Fd(), out.data() + got, out.size() - got, static_cast<off_t>(got));
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        out.resize(got);
        return out;
    }
    // The three names below, percent-encoded as UTF-8.
    std::string ProfilePath() const {
        return "/p/Mauna%20%26%20Loa/Zo%C3%AB%27s/%C3%9Cn%C3%AFcode%20%26%20co/";
    }

    TempDir tmp;
    std::unique_ptr<KNetwork> net;
    std::string dir;
    // The names hold spaces, an ampersand, an apostrophe and non-ASCII bytes; the literal is split
    // because 'c' is a hex digit and would otherwise extend the preceding \xAF escape.
    const std::string site = "Mauna & Loa", logger = "Zo\xC3\xAB's",
                      profile = "\xC3\x9Cn\xC3\xAF"
                                "code & co";
    // Markup and an ampersand in the footer text.
    const std::string footer = "<script>alert(\"x\")</script> & friends";
    std::string published, hidden;
    DataHeader header;
    int lockWaits = 0;
    std::unique_ptr<web::WebSite> site_;
};

} // namespace lumlog::test
