/*
 * Checks that scanned data files are merged and cut into one file per local day, or in split mode
 * at long gaps, and that damaged inputs are refused with a reason. MakeFile builds file images by
 * hand: a 35-byte header, 3-byte data records and 5-byte gap records. Scan runs ScanDataFile on an
 * image and fails the test on any error text. RecordsOf scans every output back and gathers its
 * records by time. Most tests build images, scan them, pass the ScannedFile list to
 * SplitIntoDayFiles, and compare the outputs or the records scanned back from them.
 */
#include "engine/DayFiles.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

using namespace lumlog;

namespace {

// A current-layout file with one all-the-time channel: every record is the kind byte 2 and two
// body bytes. The body bytes encode the record's time so that every record is distinct.
// value < 0 in `present` leaves a gap.
std::vector<uint8_t> MakeFile(int64_t firstTime, int interval, const std::vector<bool>& present,
                              uint8_t flavour = 0) {
    // The 35 header bytes start zeroed and only the fields set below are filled, each written
    // big-endian.
    std::vector<uint8_t> img(35, 0);
    img[0] = 13;
    // The interval goes big-endian into both bytes 10–11 and 12–13.
    img[10] = static_cast<uint8_t>(interval >> 8);
    img[11] = static_cast<uint8_t>(interval);
    img[12] = static_cast<uint8_t>(interval >> 8);
    img[13] = static_cast<uint8_t>(interval);
    // The start time is split into a day number in bytes 14–15 and a second of the day in bytes
    // 16–18; for firstTime = kDay + 3600 these are day 45000 and second 3600.
    int32_t day = static_cast<int32_t>(firstTime / 86400), sec = static_cast<int32_t>(firstTime % 86400);
    img[14] = static_cast<uint8_t>(day >> 8);
    img[15] = static_cast<uint8_t>(day);
    img[16] = static_cast<uint8_t>(sec >> 16);
    img[17] = static_cast<uint8_t>(sec >> 8);
    img[18] = static_cast<uint8_t>(sec);
    img[27] = 1; // AllTimeMask = channel 0
    // Counts absent rows not yet written. flush turns them into gap records of at most 50000 rows
    // each: a 254 byte, then a 4-byte big-endian count. So 60000 missing rows become 50000 and
    // then 10000.
    uint32_t missing = 0;
    auto flush = [&]() {
        while (missing) {
            uint32_t g = std::min<uint32_t>(missing, 50000);
            img.insert(img.end(), {254, static_cast<uint8_t>(g >> 24), static_cast<uint8_t>(g >> 16),
                                   static_cast<uint8_t>(g >> 8), static_cast<uint8_t>(g)});
            missing -= g;
        }
    };
    for (size_t i = 0; i < present.size(); ++i) {
        if (!present[i]) {
            ++missing;
            continue;
        }
        // Pending missing rows are written before the record so the stream stays in time order.
        flush();
        int64_t t = firstTime + static_cast<int64_t>(i) * interval;
        // The body is t / interval in two bytes, with the high byte XORed with flavour. Equal
        // times therefore give equal bytes in every file unless flavour differs.
        img.insert(img.end(), {2, static_cast<uint8_t>((t / interval) >> 8 ^ flavour),
                               static_cast<uint8_t>(t / interval)});
    }
    // Absent rows at the end still close the stream as gap records.
    flush();
    // Bytes 31–33 hold the length of the stream after the header as a 24-bit big-endian count; the
    // archived-form test sets them to zero.
    uint32_t bc = static_cast<uint32_t>(img.size() - 35);
    img[31] = static_cast<uint8_t>(bc >> 16);
    img[32] = static_cast<uint8_t>(bc >> 8);
    img[33] = static_cast<uint8_t>(bc);
    return img;
}

// Fails the current test, naming the image, when ScanDataFile returns a non-empty error text, and
// still returns whatever was scanned.
ScannedFile Scan(const std::string& name, const std::vector<uint8_t>& img) {
    ScannedFile f;
    EXPECT_EQ(ScanDataFile(name, img, f), "") << name;
    return f;
}

std::map<int64_t, std::vector<uint8_t>> RecordsOf(const DaySplitResult& r) {
    std::map<int64_t, std::vector<uint8_t>> all;
    // Every output is scanned back; a time found in two outputs fails the emplace and is reported.
    for (const auto& [name, img] : r.outputs) {
        ScannedFile f = Scan(name, img);
        for (const auto& rec : f.records)
            EXPECT_TRUE(all.emplace(rec.time, rec.bytes).second) << "record twice at " << rec.time;
    }
    return all;
}

// The start of day 45000 in seconds. The local-day file names in the tests below show this day as
// 20230316.
const int64_t kDay = 45000LL * 86400; // some day in 2023

} // namespace

TEST(DayFiles, OverlappingDownloadsMergeToTheSameDayFilesInAnyOrder) {
    std::mt19937 rng(7);
    const int interval = 600;
    // Three downloads of one logger over three days, overlapping, each with a few holes.
    std::vector<std::vector<uint8_t>> downloads;
    std::map<int64_t, std::vector<uint8_t>> expected;
    // With 300 records of 600 s each, download 0 covers kDay+3600 to kDay+183000, download 1
    // covers kDay+79200 to kDay+258600, and download 2 covers kDay+172200 to kDay+351600, so each
    // overlaps the next.
    int64_t starts[] = {kDay + 3600, kDay + 86400 - 7200, kDay + 2 * 86400 - 600};
    for (int d = 0; d < 3; ++d) {
        std::vector<bool> present(300, true);
        // rng() % 300 can repeat, so each download loses up to 10 rows, not always exactly 10.
        for (int k = 0; k < 10; ++k)
            present[rng() % 300] = false;
        downloads.push_back(MakeFile(starts[d], interval, present));
        // Overlapping times carry identical bytes because the body depends only on the time, so
        // overwriting an entry of expected loses nothing.
        for (const auto& rec : Scan("x", downloads.back()).records)
            expected[rec.time] = rec.bytes;
    }
    DaySplitOptions o;
    o.timeZoneHours = -5;
    DaySplitResult reference;
    std::vector<int> order = {0, 1, 2};
    // Starting from the sorted order, next_permutation visits all six input orders. The first
    // result becomes the reference that every other order must match byte for byte.
    do {
        std::vector<ScannedFile> in;
        for (int i : order)
            in.push_back(Scan("D" + std::to_string(i) + ".xmd", downloads[static_cast<size_t>(i)]));
        DaySplitResult r = SplitIntoDayFiles(in, o);
        ASSERT_TRUE(r.ok);
        if (reference.outputs.empty())
            reference = r;
        EXPECT_EQ(r.outputs, reference.outputs);
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(RecordsOf(reference), expected);
    // At UTC-5 the earliest record, kDay+3600, falls at local kDay-14400, on the day before kDay.
    // The last, kDay+351600, falls at local kDay+333600, on the third day after kDay. That makes
    // five local days.
    EXPECT_EQ(reference.outputs.size(), 5u); // local days touched at UTC-5

    // Incremental: merge the first download alone, then fold each day file with the union, as
    // the day merge does with its Perm/Temp pair: the result is the same.
    std::vector<ScannedFile> first{Scan("D0.xmd", downloads[0])};
    // The first download is merged alone here, so that its day files can be fed back as Perm
    // inputs below.
    DaySplitResult partial = SplitIntoDayFiles(first, o);
    std::vector<ScannedFile> all;
    for (int i = 1; i < 3; ++i)
        all.push_back(Scan("D" + std::to_string(i) + ".xmd", downloads[static_cast<size_t>(i)]));
    // Each day file of the partial merge goes back in under a .Perm.xmd name, beside the two
    // downloads not yet merged.
    for (const auto& [name, img] : partial.outputs)
        all.push_back(Scan(name + ".Perm.xmd", img));
    EXPECT_EQ(SplitIntoDayFiles(all, o).outputs, reference.outputs);
}

TEST(DayFiles, LocalDayNamesAndGapRecords) {
    // 1-second records around local midnight at UTC+5:30, with 60000 missing records.
    std::vector<bool> present(70000, true);
    // Rows 5000 to 64999 are absent: 60000 missing rows, all in the second local day.
    std::fill(present.begin() + 5000, present.begin() + 65000, false);
    // UTC+5:30 is 19800 s, so the first record sits at local kDay+86400-10. Records 0–9 belong to
    // local day kDay, and record 10 onward to the next day.
    int64_t start = kDay + 86400 - 5 * 3600 - 1800 - 10; // 10 s before local midnight
    DaySplitOptions o;
    o.timeZoneHours = 5.5;
    DaySplitResult r = SplitIntoDayFiles({Scan("a.xmd", MakeFile(start, 1, present))}, o);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.outputs.size(), 2u);
    auto it = r.outputs.begin();
    EXPECT_EQ(it->first, "Day20230316.mtm");
    EXPECT_EQ(Scan(it->first, it->second).records.size(), 10u);
    ++it;
    EXPECT_EQ(it->first, "Day20230317.mtm");
    ScannedFile second = Scan(it->first, it->second);
    // The second day holds rows 10–4999 and 65000–69999, which is 9990 records.
    EXPECT_EQ(second.records.size(), 70000u - 60000u - 10u);
    // The 60000 missing rows need two gap records (at most 50000 each).
    int gapRecords = 0;
    // Walks the stream from the end of the header, stepping 5 bytes over gap records and 3 over
    // data records. Only kind bytes are examined, so body bytes are never mistaken for 254.
    for (size_t p = 35; p < it->second.size();)
        if (it->second[p] == 254) {
            ++gapRecords;
            p += 5;
        } else
            p += 3;
    EXPECT_EQ(gapRecords, 2);
}

TEST(DayFiles, SplitModeCutsAtLongGaps) {
    std::vector<bool> present(100, true);
    present[50] = present[51] = false; // 3 minutes between records 49 and 52
    DaySplitOptions o;
    o.split = true;
    o.prefix = "Other";
    // A 3-minute gap causes a cut with a 2-minute limit but not with a 3-minute one, as the two
    // results show.
    o.gapMinutes = 2;
    DaySplitResult r = SplitIntoDayFiles({Scan("a.xmd", MakeFile(kDay + 3600, 60, present))}, o);
    ASSERT_EQ(r.outputs.size(), 2u);
    // The first piece is named by the prefix and by its start time kDay+3600, which with the
    // default options reads as 01:00:00.
    EXPECT_EQ(r.outputs.begin()->first, "Other20230316-010000.xmd");
    o.gapMinutes = 3;
    EXPECT_EQ(SplitIntoDayFiles({Scan("a.xmd", MakeFile(kDay + 3600, 60, present))}, o).outputs.size(), 1u);
}

TEST(DayFiles, DisagreementsAreReportedWithTheToolsErrorWords) {
    std::vector<bool> present(10, true);
    auto a = Scan("a.xmd", MakeFile(kDay, 60, present));
    auto b = Scan("b.xmd", MakeFile(kDay, 60, present, 0x40)); // same times, other bytes
    // Equal times with different bytes make the merge fail, with a message containing (diff).
    DaySplitResult conflict = SplitIntoDayFiles({a, b}, {});
    EXPECT_FALSE(conflict.ok);
    ASSERT_FALSE(conflict.messages.empty());
    EXPECT_NE(conflict.messages.front().find("(diff)"), std::string::npos);

    // Inputs with different intervals are refused as a whole: no day file is written at all.
    auto c = Scan("c.xmd", MakeFile(kDay, 30, present)); // other intervals
    DaySplitResult different = SplitIntoDayFiles({a, c}, {});
    EXPECT_FALSE(different.ok);
    EXPECT_TRUE(different.outputs.empty());
    EXPECT_NE(different.messages.back().find("is different"), std::string::npos);
}

TEST(DayFiles, DamagedFilesAreRefusedWithAReason) {
    std::vector<bool> present(10, true);
    auto good = MakeFile(kDay, 60, present);
    // Each case must make ScanDataFile return a non-empty reason.
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
    } cases[] = {
        {"empty", {}},
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"truncated stream", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"bad kind",
         [&] {
             auto g = good;
             // Byte 35 is the kind byte of the first record; the scanner refuses 9 there.
             g[35] = 9;
             return g;
         }()},
        {"zero gap",
         [&] {
             // The image is a 3-byte record at 35 followed by the gap record at 38. Byte 42 is the
             // low byte of its count of 1, which is set to 0.
             auto g = MakeFile(kDay, 60, {true, false, true});
             g[35 + 3 + 4] = 0;
             return g;
         }()},
        {"unknown old revision", std::vector<uint8_t>(27, 79)},
    };
    for (const auto& c : cases) {
        ScannedFile f;
        EXPECT_NE(ScanDataFile("f.xmd", c.image, f), "") << c.what;
    }
}

TEST(DayFiles, ArchivedFileCutAtAnyRecordBoundaryIsRefused) {
    // The archived form: byte count 0, the stream ends with the end marker 255.
    std::vector<bool> present(12, true);
    present[4] = present[5] = false; // a gap record among the records
    // The stream is 4 records, one gap record for rows 4–5, then 6 records. It fills bytes 35–69,
    // and the end marker goes at 70.
    auto archived = MakeFile(kDay, 60, present);
    // A zero byte count marks the archived form, whose end is found from the 255 marker instead.
    archived[31] = archived[32] = archived[33] = 0;
    archived.push_back(255);
    ScannedFile whole;
    ASSERT_EQ(ScanDataFile("a.xmd", archived, whole), "");
    EXPECT_EQ(whole.records.size(), 10u);
    // Record boundaries: after the header, after each 3-byte record and after the 5-byte gap record,
    // the last one just before the end marker.
    std::vector<size_t> cuts{35};
    // The loop stops at the marker, so the last cut is 70. Together with the cut at 35, the 11
    // records give 12 cuts, and every cut prefix, even the header alone, lacks the marker.
    for (size_t p = 35; p < archived.size() - 1; p += archived[p] == 254 ? 5 : 3)
        cuts.push_back(p + (archived[p] == 254 ? 5 : 3));
    ASSERT_EQ(cuts.size(), 12u);
    for (size_t cut : cuts) {
        ScannedFile f;
        EXPECT_EQ(ScanDataFile(
                      "a.xmd",
                      std::vector<uint8_t>(archived.begin(), archived.begin() + static_cast<long>(cut)), f),
                  "archived file without its end marker (truncated)")
            << "cut at byte " << cut;
    }
}

#include "base/DateTime.h"
#include "engine/Synth.h"
#include "engine/Unpack.h"

TEST(DayFiles, DayFilesOfARealFileUnpackToEveryRecordOnce) {
    SynthParams p;
    p.startDay = DayNumber(6, 1, 2024);
    p.startSecond = 7 * 3600;
    p.days = 3;
    p.recordInterval = 60;
    p.sampleInterval = 15;
    p.shadowbandChannels = 3;
    p.allTimeAux = 1;
    p.gaps = 3;
    p.seed = 11;
    // A synthetic file starting at 07:00 over three days, with 60 s records, three shadowband
    // channels, one all-the-time channel and gaps set to 3. Seed 11 fixes its contents.
    std::vector<uint8_t> image = GenerateSynthetic(p).bytes;
    ScannedFile whole = Scan("w.xmd", image);
    DaySplitOptions o;
    o.timeZoneHours = -7;
    DaySplitResult r = SplitIntoDayFiles({whole}, o);
    ASSERT_TRUE(r.ok);
    // Merging the day files again with the original download changes nothing.
    std::vector<ScannedFile> again{whole};
    for (const auto& [name, img] : r.outputs)
        again.push_back(Scan(name + ".Perm.xmd", img));
    // Merging the download again with its own day files must reproduce the day files byte for
    // byte.
    EXPECT_EQ(SplitIntoDayFiles(again, o).outputs, r.outputs);

    // Unpacking: every row of the download appears in exactly one day file, same values.
    auto unpack = [](const std::vector<uint8_t>& img, DataHeader& h) {
        // Reserves room for (size + 1024) * 5 bytes as int16 cells, the reservation that unpack
        // factor 5 gives in the Solvane tests. UnpackBuffer takes this capacity in bytes.
        std::vector<int16_t> cells((img.size() + 1024) * 5 / 2);
        EXPECT_GT(UnpackBuffer(h, img.data(), static_cast<int32_t>(img.size()), cells.data(),
                               static_cast<int32_t>(cells.size() * 2), false),
                  0);
        // Only RecordCount × DataColumns cells are filled, so the rest is cut off.
        cells.resize(static_cast<size_t>(h.RecordCount) * static_cast<size_t>(h.DataColumns));
        return cells;
    };
    DataHeader h;
    std::vector<int16_t> all = unpack(image, h);
    // The download's column count is also used to slice the rows of every day file.
    const int cols = h.DataColumns;
    std::map<int64_t, std::vector<int16_t>> rows; // time -> row, gap rows left out
    auto collect = [&](const DataHeader& hh, const std::vector<int16_t>& cells, bool expectNew) {
        // Row times are rebuilt from the header's first day and second, because the unpacked cells
        // carry no explicit time here.
        int32_t day = hh.FirstDay, sec = hh.FirstSecond;
        for (int32_t i = 0; i < hh.RecordCount; ++i) {
            std::vector<int16_t> row(cells.begin() + i * cols, cells.begin() + (i + 1) * cols);
            // A row whose cells are all kMissing is a gap row; it is neither stored nor compared.
            bool gap = std::all_of(row.begin(), row.end(), [](int16_t v) { return v == kMissing; });
            int64_t t = int64_t{day} * 86400 + sec;
            if (!gap) {
                // The download's rows are collected first. Each day-file row must then equal the
                // download's row at the same time, and rows.at throws, failing the test, if that
                // time is unknown.
                if (expectNew)
                    EXPECT_TRUE(rows.emplace(t, row).second) << "row twice at " << t;
                else
                    EXPECT_EQ(rows.at(t), row) << t;
            }
            // Time advances one record interval per row, gap rows included, so the row times stay
            // aligned.
            AdvanceTime(day, sec, hh.RecordInterval);
        }
    };
    collect(h, all, true);
    size_t seen = 0;
    for (const auto& [name, img] : r.outputs) {
        DataHeader dh;
        std::vector<int16_t> cells = unpack(img, dh);
        collect(dh, cells, false);
        for (int32_t i = 0; i < dh.RecordCount; ++i)
            seen += !std::all_of(cells.begin() + i * cols, cells.begin() + (i + 1) * cols,
                                 [](int16_t v) { return v == kMissing; });
    }
    // The total number of non-gap rows across all day files must equal the number of download
    // rows.
    EXPECT_EQ(seen, rows.size());
}
