// The completeness through the kept record series of each data file: the same analysis as the whole
// folder read at once, with only the new and changed files read again, the removed ones dropped, a
// cancelled update carried on later, and a damaged cache file read around.
#include "base/DateTime.h"
#include "engine/CompletenessCache.h"
#include "engine/Synth.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace lumlog;
using lumlog::test::TempDir;

namespace fs = std::filesystem;

namespace {

// A day file of two-minute records with clouds and (from the third day on) a clock an hour ahead, so
// that the series carry night runs, readings, a gap and clock offsets.
std::vector<uint8_t> DayFile(int day, uint32_t seed = 0) {
    SynthParams p;
    p.startDay = DayNumber(6, 1, 2024) + day;
    p.days = 1;
    p.recordInterval = 120;
    p.cloudFraction = 0.1;
    p.seed = seed ? seed : static_cast<uint32_t>(20 + day);
    p.keepTruth = false;
    if (day >= 2)
        p.clockSteps = {{0, 3600}};
    return GenerateSynthetic(p).bytes;
}

std::string DayName(int day) { return "RF2024060" + std::to_string(1 + day) + ".xmd"; }

struct Folder {
    TempDir dir;
    std::string Dir() const { return dir.path().string(); }
    std::string Cache() const { return dir.file("series.cache"); }
    Folder() {
        for (int d = 0; d < 5; ++d)
            test::WriteFileBytes(dir.file(DayName(d)), DayFile(d));
        test::WriteFileText(dir.file("broken.mtm"), "not a data file");
    }
};

std::string Picture(const CompletenessResult& r) {
    return CompletenessText(r, "Completeness") + CompletenessSvg(r, "Completeness");
}

// The cached analysis, checked against the folder read at once.
CompletenessCache::Update CachedEqualsWhole(const Folder& f, const CompletenessOptions& o = {}) {
    CompletenessCache::Update u;
    const CompletenessResult cached = AnalyseCompletenessCached(f.Dir(), o, f.Cache(), nullptr, {}, &u);
    const CompletenessResult whole = AnalyseCompleteness(f.Dir(), o);
    EXPECT_EQ(Picture(cached), Picture(whole));
    return u;
}

} // namespace

// Each change to the folder costs the files it touches; the analysis stays the whole folder's.
TEST(CompletenessCache, ReadsOnlyWhatChanged) {
    Folder f;
    const CompletenessCache::Update cold = CachedEqualsWhole(f);
    EXPECT_EQ(cold.read, 6);
    EXPECT_EQ(cold.kept, 0);
    {
        const CompletenessResult r = AnalyseCompleteness(f.Dir(), {});
        ASSERT_EQ(r.steps.size(), 1u) << CompletenessText(r, ""); // the series carry the readings
        ASSERT_EQ(r.notes.size(), 1u);                            // and the file that cannot be read
        EXPECT_EQ(r.notes[0].rfind("broken.mtm: ", 0), 0u) << r.notes[0];
    }

    const std::string second = f.dir.file(DayName(1));
    struct Change {
        const char* what;
        std::function<void()> make;
        int read, kept, dropped;
    };
    const Change changes[] = {
        {"nothing", [] {}, 0, 6, 0},
        {"a new day file", [&] { test::WriteFileBytes(f.dir.file(DayName(5)), DayFile(5)); }, 1, 6, 0},
        {"a day file rewritten",
         [&] {
             const auto was = fs::last_write_time(second);
             test::WriteFileBytes(second, DayFile(1, 99));
             fs::last_write_time(second, was + std::chrono::seconds(2)); // past the clock's grain
         },
         1, 6, 0},
        {"a day file touched",
         [&] { fs::last_write_time(second, fs::last_write_time(second) + std::chrono::seconds(5)); }, 1, 6,
         0},
        {"a day file cut short", [&] { fs::resize_file(second, fs::file_size(second) / 2); }, 1, 6, 0},
        {"a day file removed", [&] { fs::remove(f.dir.file(DayName(0))); }, 0, 6, 1},
        {"the unreadable file removed", [&] { fs::remove(f.dir.file("broken.mtm")); }, 0, 5, 1},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.make();
        const CompletenessCache::Update u = CachedEqualsWhole(f);
        EXPECT_EQ(u.read, c.read);
        EXPECT_EQ(u.kept, c.kept);
        EXPECT_EQ(u.dropped, c.dropped);
    }
    // Series read without the readings do not stand in for a check of the clock; with them they
    // serve the quick analysis too.
    fs::remove(f.Cache());
    CompletenessOptions quick;
    quick.checkClock = false;
    EXPECT_EQ(CachedEqualsWhole(f, quick).read, 5);
    EXPECT_EQ(CachedEqualsWhole(f).read, 5);
    EXPECT_EQ(CachedEqualsWhole(f, quick).kept, 5);
}

// Cancelled between files: what was read is kept and the next update reads the rest.
TEST(CompletenessCache, CancelledUpdateGoesOnLater) {
    Folder f;
    std::atomic<bool> cancel{false};
    std::vector<std::pair<int, int>> progress;
    CompletenessCache::Update u;
    const CompletenessResult r = AnalyseCompletenessCached(
        f.Dir(), {}, f.Cache(), &cancel,
        [&](int done, int total) {
            progress.push_back({done, total});
            cancel = done == 2;
        },
        &u);
    EXPECT_EQ(r.error, "cancelled");
    EXPECT_TRUE(u.cancelled);
    EXPECT_EQ(u.read, 2);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 6}, {2, 6}}));
    const CompletenessCache::Update rest = CachedEqualsWhole(f);
    EXPECT_FALSE(rest.cancelled);
    EXPECT_EQ(rest.kept, 2);
    EXPECT_EQ(rest.read, 4);
}

// A cache file that cannot be used is not: the series are read again and the file rewritten.
TEST(CompletenessCache, DamagedCacheIsReadAround) {
    Folder f;
    CachedEqualsWhole(f);
    const std::string good = test::ReadFileText(f.Cache());
    ASSERT_GT(good.size(), 100u);
    struct Damage {
        const char* what;
        std::function<std::string(std::string)> make;
    };
    const Damage damages[] = {
        {"empty", [](std::string) { return std::string(); }},
        {"cut short", [](std::string s) { return s.substr(0, s.size() / 2); }},
        {"its checksum cut off", [](std::string s) { return s.substr(0, s.size() - 8); }},
        {"a byte changed in the middle",
         [](std::string s) {
             s[s.size() / 2] = static_cast<char>(s[s.size() / 2] ^ 0x40);
             return s;
         }},
        {"another file", [](std::string) { return std::string("LUMLOG profile checks 2\n12\nhello"); }},
        {"a newer version", [](std::string s) { return s.replace(s.find(" 1\n"), 3, " 9\n"); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        test::WriteFileText(f.Cache(), d.make(good));
        CompletenessCache cache;
        EXPECT_FALSE(cache.Load(f.Cache()));
        EXPECT_EQ(cache.Files(), 0u);
        EXPECT_EQ(CachedEqualsWhole(f).read, 6);
        EXPECT_TRUE(cache.Load(f.Cache())); // rewritten
        EXPECT_EQ(cache.Files(), 6u);
    }
}

namespace {

// A cache file written by hand: its heading, the body and the checksum that makes it pass.
struct MadeUpCache {
    std::string body;
    void Var(uint64_t v) {
        for (; v >= 0x80; v >>= 7)
            body.push_back(static_cast<char>(v | 0x80));
        body.push_back(static_cast<char>(v));
    }
    void Signed(int64_t v) { Var((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63)); }
    // One file of `records` one-minute records in one run from `start`, its readings one night run.
    void File(const std::string& name, uint64_t records, int64_t start = 1714521600) {
        Var(name.size());
        body += name;
        Var(4096);            // size
        Signed(1714600000);   // modification time
        body.push_back(1);    // with the readings
        Var(0);               // no reason
        Signed(60);           // record interval
        Signed(0);            // sun shift
        body.append(8, '\0'); // longitude 0
        Var(records);         // records
        Var(records ? 1 : 0); // runs
        if (records) {
            Signed(start);
            Var(records);
        }
        Var(0); // readings as whole counts
        if (records) {
            Var(0);
            Var(records);
        }
    }
    std::string Bytes() const {
        std::string all = "LUMLOG record series 1\n" + body;
        const uint64_t sum = CacheChecksum(all.data(), all.size());
        for (int i = 0; i < 8; ++i)
            all.push_back(static_cast<char>(sum >> (8 * i)));
        return all;
    }
};

} // namespace

// A cache file whose checksum holds but whose counts are made up: records beyond what a cache may
// hold are refused before any memory is taken for them, and times that run past the end of the
// clock read without undefined arithmetic (the sanitizer build checks).
TEST(CompletenessCache, MadeUpCountsAreRefusedBeforeTheyCostMemory) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint64_t, int64_t>> files; // records, start
        bool reads;
    };
    const int64_t end = INT64_MAX - 10;
    const Case cases[] = {
        {"two small files", {{3, 1714521600}, {2, 1714608000}}, true},
        {"one file beyond the limit", {{(uint64_t{1} << 26) + 1, 0}}, false},
        {"two files together beyond the limit",
         {{uint64_t{1} << 25, 0}, {(uint64_t{1} << 25) + 1, 0}},
         false},
        {"times past the end of the clock", {{5, end}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MadeUpCache made;
        made.Var(c.files.size());
        int n = 0;
        for (const auto& [records, start] : c.files)
            made.File("f" + std::to_string(n++) + ".xmd", records, start);
        CompletenessCache cache;
        EXPECT_EQ(cache.Parse(made.Bytes()), c.reads);
        EXPECT_EQ(cache.Files(), c.reads ? c.files.size() : 0u);
        if (c.reads) {
            EXPECT_EQ(cache.Bytes(), made.Bytes());
        }
    }
}
