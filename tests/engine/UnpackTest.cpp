// The unpacker: field reader, both header layouts, record decoding and the header report.
// Record bodies whose bit layout matters are written out byte by byte; larger streams come from
// the data-file writer, whose bytes are themselves pinned against the literal bodies below.
#include "engine/DataWriter.h"
#include "base/DateTime.h"
#include "engine/HeaderReport.h"
#include "engine/Unpack.h"
#include "solar/SolarPosition.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using namespace lumlog;
using namespace lumlog::test;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a revision 13 header with a fixed unit, head and site, starting at day 44000, second 0.
// The masks, diode count, counters, intervals and control byte come from the caller.
DataHeader Current(uint32_t allTime, int diodes, uint32_t daytime = 0, int32_t counters = 0, int sample = 15,
                   int record = 60, int control = 0x21) {
    DataHeader h;
    h.Revision = 13;
    h.UnitId = 1234;
    h.HeadId = 567;
    h.Latitude = 22.5;
    h.Longitude = 112.5;
    h.ControlByte = static_cast<int16_t>(control);
    h.SampleInterval = sample;
    h.RecordInterval = record;
    h.FirstDay = 44000;
    h.FirstSecond = 0;
    h.ShadowbandChannels = static_cast<int16_t>(diodes);
    h.AllTimeMask = static_cast<int32_t>(allTime);
    h.DaytimeMask = static_cast<int32_t>(daytime);
    h.CounterControl = counters;
    return h;
}

// Builds an older-layout header, where DaytimeMask holds the bipolar channel mask.
DataHeader Older(int revision, uint32_t allTime, int diodes, uint32_t bipolar = 0, int control = 0x21) {
    DataHeader h;
    h.Revision = static_cast<int16_t>(revision);
    h.UnitId = 77;
    h.Latitude = 45;
    h.Longitude = 90;
    h.ControlByte = static_cast<int16_t>(control);
    h.AllTimeMask = static_cast<int32_t>(allTime);
    h.DaytimeMask = static_cast<int32_t>(bipolar);
    h.SampleInterval = 20;
    h.RecordInterval = 60;
    h.FirstDay = 30000;
    h.FirstSecond = 0;
    h.ShadowbandChannels = static_cast<int16_t>(diodes);
    return h;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// at() takes a 1-based column, the numbering used in the header and the report.
struct Unpacked {
    int32_t result = 0;
    DataHeader header;
    std::vector<int16_t> table;
    int16_t at(int row, int col) const {
        return table[static_cast<size_t>(row) * header.DataColumns + col - 1];
    }
};

Unpacked Unpack(const Bytes& file, int32_t capacityBytes = 1 << 22) {
    Unpacked u;
    // Every cell starts as 0x5A5A, and 8 spare cells follow the reservation. Any cell written
    // beyond the expected rows or the capacity therefore shows up.
    u.table.assign(static_cast<size_t>(capacityBytes) / 2 + 8, 0x5A5A);
    u.result = UnpackBuffer(u.header, file.data(), static_cast<int32_t>(file.size()), u.table.data(),
                            capacityBytes, false);
    return u;
}

// Uses the same convention as the decoder: longitude is west-positive and is negated for the solar
// position.
double SinElevation(const DataHeader& h, int32_t day, int32_t second) {
    const double rad = 3.14159265 / 180.0;
    return std::sin(SolarPosition(day, second / 3600.0, h.Latitude * rad, -h.Longitude * rad).elevation);
}

} // namespace

// Each case gives a template, input bytes, a pending byte (−1 for none), the fields expected and
// the bytes left afterwards. For example, "TT" over AB CD EF reads 0xABC and 0xDEF. Also, "tt"
// over 80 07 FF reads 0x800 as −2048 and 0x7FF as 2047, each doubled to −4096 and 4094.
TEST(FieldTemplate, ReadsEveryLetter) {
    struct Case {
        const char* legend;
        const char* tmpl;
        Bytes bytes;
        int pending;
        std::vector<int32_t> expect; // fields read
        int32_t leftAfter;
    };
    const Case cases[] = {
        {"byte, word, signed word", "CIi", {0xFE, 0x12, 0x34, 0xFF, 0xFE}, -1, {254, 0x1234, -2}, 0},
        {"24 and 32 bits, blanks skipped",
         "X L",
         {1, 2, 3, 0x80, 0, 0, 1},
         -1,
         {0x010203, int32_t(0x80000001u)},
         0},
        {"a pair of 12-bit values in 3 bytes", "TT", {0xAB, 0xCD, 0xEF}, -1, {0xABC, 0xDEF}, 0},
        {"signed 12-bit doubled", "tt", {0x80, 0x07, 0xFF}, -1, {-4096, 4094}, 0},
        {"odd run leaves the low nibble unused",
         "TTTC",
         {0x11, 0x12, 0x22, 0x33, 0x3F, 0x44},
         -1,
         {0x111, 0x222, 0x333, 0x44},
         0},
        {"pairing restarts after another letter",
         "TCT",
         {0x12, 0x3F, 0x09, 0x45, 0x60},
         -1,
         {0x123, 9, 0x456},
         0},
        {"pending byte supplies the top nibble", "TT", {0xBC, 0xDE, 0xF0}, 0x9A, {0xABC, 0xDEF}, 0},
        {"short read stops every later field", "CIC", {1, 2}, -1, {1}, 1},
        {"second value of a pair missing", "TT", {0x12, 0x34}, -1, {0x123}, 0},
        {"unknown letter ends the read", "CZC", {1, 2}, -1, {1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        // Slots are 1-based: field k lands in slot k + 1.
        FieldSlots slots{};
        const uint8_t* p = c.bytes.data();
        int32_t left = static_cast<int32_t>(c.bytes.size());
        const int n = FieldTemplate(c.tmpl, p, left, slots, c.pending);
        ASSERT_EQ(n, static_cast<int>(c.expect.size()));
        for (int k = 0; k < n; ++k)
            EXPECT_EQ(slots[k + 1], c.expect[static_cast<size_t>(k)]) << "field " << k + 1;
        EXPECT_EQ(left, c.leftAfter);
    }
}

TEST(FieldTemplate, NeverMoreThan64Fields) {
    Bytes bytes(200, 7);
    FieldSlots slots{};
    const uint8_t* p = bytes.data();
    int32_t left = 200;
    // Reading stops at 64 fields even though the template asks for 100 bytes, so 200 − 64 = 136
    // bytes are left.
    EXPECT_EQ(FieldTemplate(std::string(100, 'C'), p, left, slots), 64);
    EXPECT_EQ(left, 136);
}

// Each check sets its own bit, and the messages are joined with a comma and a space. Short or
// over-counted: 1. Unknown revision: 2. Bad time: 8. More than 64 columns: 16. Bad averaging
// interval: 32. Bad diode count: 128.
TEST(DecodeHeader, ChecksAndMessages) {
    const Bytes good = Concat(EncodeHeader(Current(1, 3, 3), 2), {0, 0}); // one night record of 0
    struct Case {
        const char* legend;
        Bytes file;
        int16_t bits;
        const char* message;
    };
    auto with = [](DataHeader h, int32_t byteCount, size_t streamBytes) {
        return Concat(EncodeHeader(h, byteCount), Bytes(streamBytes, 0));
    };
    DataHeader badTime = Current(1, 3);
    badTime.FirstSecond = 100020; // a whole number of intervals: not rounded
    DataHeader badBoth = badTime;
    badBoth.ShadowbandChannels = 0;
    // Two full 32-bit masks plus 7 diodes give far more than 64 columns.
    DataHeader wide = Current(0xFFFFFFFF, 7, 0xFFFFFFFF);
    DataHeader older79 = Older(79, 1, 1);
    DataHeader older11 = Older(11, 1, 8);
    DataHeader olderNoInterval = Older(77, 1, 1);
    olderNoInterval.RecordInterval = 0;
    DataHeader badTimeNoInterval = badTime;
    badTimeNoInterval.RecordInterval = 0;
    const Case cases[] = {
        {"valid current layout", good, 0, ""},
        {"34 bytes of revision 13", Bytes(good.begin(), good.begin() + 34), 1,
         "File too short to contain header!"},
        {"byte count = file length - 35", with(Current(1, 3), 10, 10), 0, ""},
        {"byte count one beyond", with(Current(1, 3), 11, 10), 1, "Internal byte count > file length!"},
        {"shadowband with 0 diodes", with(Current(1, 0), 2, 2), 128, "Bad Diode Count"},
        {"shadowband with 8 diodes", with(Current(1, 8), 2, 2), 128, "Bad Diode Count"},
        {"no shadowband: diode byte ignored", with(Current(1, 9, 0, 0, 15, 60, 0x01), 2, 2), 0, ""},
        {"bad time alone: no leading comma", with(badTime, 2, 2), 8, "Bad Time"},
        {"bad diodes and bad time", with(badBoth, 2, 2), 136, "Bad Diode Count, Bad Time"},
        {"more than 64 columns refused", with(wide, 2, 2), 16, "More than 64 Data Columns"},
        {"first byte 79 selects the older layout", with(older79, 2, 2), 2, "Unknown Revision"},
        {"older layout, 8 diodes", with(older11, 2, 2), 128, "Bad Diode Count"},
        {"older layout, 26 bytes", Bytes(26, 11), 1, "File too short to contain header!"},
        {"older byte count one beyond", with(Older(77, 1, 1), 3, 2), 1, "Internal byte count > file length!"},
        {"empty image", {}, 1, "File too short to contain header!"},
        // Every record of a file with a record interval of 0 would carry the same time.
        {"record interval 0", with(Current(1, 3, 0, 0, 15, 0), 2, 2), 32, "Bad Averaging Interval"},
        {"older layout, record interval 0", with(olderNoInterval, 2, 2), 32, "Bad Averaging Interval"},
        {"bad time and record interval 0", with(badTimeNoInterval, 2, 2), 40,
         "Bad Time, Bad Averaging Interval"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        DataHeader h;
        // The message starts stale, so every case, even a valid one, proves that it is
        // overwritten.
        std::string message = "stale";
        EXPECT_EQ(DecodeHeader(h, c.file.data(), static_cast<int32_t>(c.file.size()), message), c.bits);
        EXPECT_EQ(message, c.message);
    }
}

// The header of a file of any size, from its first bytes and the file's length: the byte count is
// checked against the file, not against the bytes at hand, and lengths beyond 32 bits are taken.
TEST(DecodeHeader, FromTheFirstBytesAndTheFileLength) {
    const Bytes head = EncodeHeader(Current(1, 3), 10000000);
    const struct {
        int64_t fileLength;
        int16_t bits;
    } cases[] = {
        {10000000 + 35, 0}, {3000000000LL, 0}, {(1LL << 40), 0}, {10000000 + 34, 1}, {35, 1}, {0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileLength);
        DataHeader h;
        std::string message;
        EXPECT_EQ(DecodeFileHeader(h, head.data(), static_cast<int32_t>(head.size()), c.fileLength, message),
                  c.bits);
        EXPECT_EQ(message, c.bits ? "Internal byte count > file length!" : "");
        // The byte count is stored even when the check against the file length fails.
        EXPECT_EQ(h.ByteCount, 10000000);
    }
}

TEST(DecodeHeader, StoresFieldsAndRoundsTheFirstTime) {
    struct Case {
        int32_t second, interval, expectSecond, expectDay;
        int16_t bits;
    };
    const Case cases[] = {
        {86399, 60, 0, 44001, 0},     // rounds up across midnight
        {86400, 60, 86400, 44000, 0}, // stays, not greater than 86400
        {29, 60, 0, 44000, 0},
        {30, 60, 60, 44000, 0},   // half an interval rounds up
        {31, 61, 61, 44000, 0},   // 61 div 2 = 30
        {100, 0, 100, 44000, 32}, // no interval: left as it is, and the header refused
        {100020, 60, 100020, 44000, 8},
        {100000, 60, 13620, 44001, 0}, // rounding up subtracts one day's seconds
    };
    for (const Case& c : cases) {
        // Control 0x29 marks dummy data, as the later check of DummyData confirms.
        DataHeader in = Current(1, 2, 0, 0x000100, 15, c.interval, 0x29);
        in.FirstSecond = c.second;
        Bytes file = Concat(EncodeHeader(in, 2), {0, 0});
        DataHeader h;
        std::string message;
        EXPECT_EQ(DecodeHeader(h, file.data(), static_cast<int32_t>(file.size()), message), c.bits)
            << c.second;
        // Rounding goes to the nearest interval, with half rounding up. A result of more than
        // 86400 moves into the next day: 100000 rounds to 100020, which becomes 13620 on day
        // 44001. An input that is already a whole interval past 86400 is not rounded and is
        // flagged.
        EXPECT_EQ(h.FirstSecond, c.expectSecond) << c.second;
        EXPECT_EQ(h.FirstDay, c.expectDay) << c.second;
    }
    DataHeader h;
    std::string message;
    Bytes file = Concat(EncodeHeader(Current(0x8001, 2, 0x6, 0x000100, 15, 60, 0x29), 2), {0, 0});
    // Index 34 is the 35th and last byte of the current header.
    file[34] = 0x42; // logger error flags
    ASSERT_EQ(DecodeHeader(h, file.data(), static_cast<int32_t>(file.size()), message), 0);
    EXPECT_EQ(h.UnitId, 1234);
    EXPECT_EQ(h.HeadId, 567);
    EXPECT_DOUBLE_EQ(h.Latitude, 22.5);
    EXPECT_DOUBLE_EQ(h.Longitude, 112.5);
    EXPECT_EQ(h.ErrorFlags, 0x42);
    EXPECT_TRUE(h.DummyData);
    EXPECT_TRUE(h.HasShadowband);
    EXPECT_FALSE(h.Archived);
    EXPECT_EQ(h.HeadModel, kMultifilter);
    EXPECT_EQ(h.DataColumns, 3 + 6 + 2);
    // Three columns come before the shadowband block, so it starts at column 4. The count 3 + 6 +
    // 2 is these three, plus 6 shadowband columns for 2 diodes, plus 2 daytime channels.
    EXPECT_EQ(h.FirstShadowbandColumn, 4);
}

TEST(DecodeHeader, ByteCountFailureStillDerivesTheLayout) {
    // A header read from the first bytes of a long file: the head model and channel count are
    // still set so that the report can be built.
    Bytes file = Concat(EncodeHeader(Older(12, 0x3, 3), 5000), Bytes(101, 0));
    DataHeader h;
    std::string message;
    // Only 128 bytes are passed, against a byte count of 5000.
    EXPECT_EQ(DecodeHeader(h, file.data(), 128, message), 1);
    EXPECT_EQ(message, "Internal byte count > file length!");
    EXPECT_EQ(h.HeadModel, kMultifilter);
    EXPECT_EQ(h.ShadowbandChannels, 3);
}

TEST(DecodeRecords, CurrentLayoutNightAndDayRows) {
    // AllTimeMask 1, three shadowband channels, DaytimeMask 3: night kind 2, day kind 20.
    DataHeader h = Current(1, 3, 3);
    const Bytes night = {2, 0x00, 0x07}; // value 7, no sign
    // Twelve values take 12 sign bits plus 12 × 12 magnitude bits, which is 19.5 bytes. With the
    // kind byte that makes 21 bytes.
    Bytes day = {20,   0x81, 0x91, 0x01, 0x20, 0x23, 0x03, 0x40, 0x45, 0x05, 0x60,
                 0x67, 0x07, 0x80, 0x89, 0x09, 0xA0, 0xAB, 0x0B, 0xC0, 0xC0};
    const Bytes stream = Concat(Concat(night, day), night);
    Unpacked u = Unpack(Concat(EncodeHeader(h, static_cast<int32_t>(stream.size())), stream));
    ASSERT_EQ(u.result, 3 * 12 * 2);
    EXPECT_EQ(u.header.DataColumns, 12);
    EXPECT_EQ(u.header.FirstShadowbandColumn, 2);
    EXPECT_EQ(u.header.RecordCount, 3);
    EXPECT_EQ(u.at(0, 1), 7);
    for (int c = 2; c <= 12; ++c)
        EXPECT_EQ(u.at(0, c), kMissing) << c;
    // Sign bits: byte 1 holds values 1..8 (bit 7 = value 1), the high nibble of byte 2 values
    // 9..12; the first magnitude starts in byte 2's low nibble. Signs set: 1, 8, 9, 12.
    const int16_t expect[12] = {-257, 514, 771, 1028, 1285, 1542, 1799, -2056, -2313, 2570, 2827, -3084};
    for (int c = 1; c <= 12; ++c)
        EXPECT_EQ(u.at(1, c), expect[c - 1]) << c; // averaged data: direct block 8..10 stored as read
    EXPECT_EQ(u.at(2, 1), 7);
    // CurrentSecond is the first time plus rows × interval: 3 × 60 = 180.
    EXPECT_EQ(u.header.CurrentSecond, 180);
    // Three rows of 12 cells fill indexes 0 to 35.
    EXPECT_EQ(u.table[36], 0x5A5A); // nothing written beyond the rows

    // The writer produces exactly these bodies.
    DataWriter w(h);
    int16_t nightRow[12] = {7};
    w.NightRow(nightRow);
    w.DayRow(expect);
    // The stream byte count is 24, the 3 bytes of the night record plus the 21 of the day record.
    EXPECT_EQ(w.Finish(), Concat(EncodeHeader(h, 24), Concat(night, day)));
}

TEST(DecodeRecords, SignNibblesForFourAndFiveValues) {
    struct Case {
        uint32_t mask;
        Bytes record;
        std::vector<int16_t> expect;
    };
    const Case cases[] = {
        // 4 values: one sign nibble; the first magnitude starts in the low nibble of the sign byte.
        {0xF, {7, 0x50, 0x01, 0x00, 0x20, 0x03, 0x00, 0x40}, {1, -2, 3, -4}},
        // 5 values: one whole sign byte, magnitudes from the next byte.
        {0x1F, {9, 0x88, 0x00, 0x10, 0x02, 0x00, 0x30, 0x04, 0x00, 0x50}, {-1, 2, 3, 4, -5}},
        // 1 value: M(1) = 2.
        {0x1, {2, 0x8F, 0xFF}, {-4095}},
    };
    for (const Case& c : cases) {
        // Control 0x01 has no shadowband, and the sample and record intervals are equal, so only
        // the auxiliary values are stored.
        DataHeader h = Current(c.mask, 0, 0, 0, 60, 60, 0x01);
        Unpacked u = Unpack(Concat(EncodeHeader(h, static_cast<int32_t>(c.record.size())), c.record));
        ASSERT_EQ(u.result, static_cast<int32_t>(c.expect.size() * 2)) << c.mask;
        for (size_t j = 0; j < c.expect.size(); ++j)
            EXPECT_EQ(u.table[j], c.expect[j]) << c.mask << " value " << j + 1;
        DataWriter w(h);
        w.DayRow(c.expect.data());
        EXPECT_EQ(w.Finish(), Concat(EncodeHeader(h, static_cast<int32_t>(c.record.size())), c.record));
    }
}

TEST(DecodeRecords, NightRecordWithoutAlwaysChannelsIsOneByte) {
    DataHeader h = Current(0, 1, 0x1);
    DataWriter w(h);
    const int16_t day[4] = {10, 20, 30, 40};
    w.NightRow(day);
    w.DayRow(day);
    w.NightRow(day);
    Bytes file = w.Finish();
    // Each night record is one kind byte. The day record is a kind byte plus CurrentRecordBytes(4)
    // for its 3 shadowband values and 1 daytime value.
    EXPECT_EQ(file.size(), 35u + 1 + 1 + CurrentRecordBytes(4) + 1);
    // The first stream byte, at index 35, is the night kind 0.
    EXPECT_EQ(file[35], 0);
    Unpacked u = Unpack(file);
    ASSERT_EQ(u.result, 3 * 4 * 2);
    EXPECT_EQ(u.at(0, 1), kMissing);
    EXPECT_EQ(u.at(1, 4), 40);
    EXPECT_EQ(u.at(2, 4), kMissing);
}

TEST(DecodeRecords, StreamErrorsAndGaps) {
    const DataHeader h = Current(0x3, 1, 0, 0, 15, 60, 0x21); // 5 columns; night kind 4, day kind 9
    const int16_t row[5] = {1, 2, 3, 4, 5};
    struct Case {
        const char* legend;
        std::function<void(DataWriter&)> build;
        StreamEnd end;
        int32_t rows; // -1: invalid stream
        bool gaps;
    };
    const Case cases[] = {
        {"gap of 0",
         [&](DataWriter& w) {
             w.DayRow(row);
             // A gap of 0 rows is refused.
             w.Gap(0);
         },
         StreamEnd::Counted, -1, true},
        {"gap of 50000",
         [&](DataWriter& w) {
             w.DayRow(row);
             w.Gap(50000);
             w.NightRow(row);
         },
         StreamEnd::Counted, 50002, true},
        {"gap of 50001", [&](DataWriter& w) { w.Gap(50001); }, StreamEnd::Counted, -1, true},
        {"gap count cut short",
         [&](DataWriter& w) {
             w.DayRow(row);
             w.Raw({254, 0, 0});
         },
         StreamEnd::Counted, -1, true},
        {"unknown kind byte",
         [&](DataWriter& w) {
             w.DayRow(row);
             w.Raw({3});
         },
         StreamEnd::Counted, -1, false},
        {"body runs past the stream",
         [&](DataWriter& w) {
             w.DayRow(row);
             w.Raw({9, 1, 2});
         },
         StreamEnd::Counted, -1, false},
        {"255 in a counted stream",
         [&](DataWriter& w) {
             w.DayRow(row);
             w.Raw({255});
         },
         StreamEnd::Counted, -1, false},
        {"archived: data end at 255",
         [&](DataWriter& w) {
             w.DayRow(row);
             w.NightRow(row);
         },
         StreamEnd::Archived, 2, false},
        {"archived without its end byte", [&](DataWriter& w) { w.DayRow(row); }, StreamEnd::Uncounted, -1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        DataWriter w(h);
        c.build(w);
        Bytes file = w.Finish(c.end);
        if (c.end == StreamEnd::Archived)
            file.insert(file.end(), {3, 3, 3}); // bytes after the end byte are not read
        // The reservation holds 50,010 rows of 5 cells at 2 bytes each, enough for the largest
        // valid gap.
        Unpacked u = Unpack(file, 50010 * 5 * 2);
        if (c.rows < 0) {
            EXPECT_EQ(u.result, -2);
        } else {
            ASSERT_EQ(u.result, c.rows * 5 * 2);
            EXPECT_EQ(u.header.RecordCount, c.rows);
        }
        // HasGaps is set as soon as a gap record is met, even in a stream that is then refused.
        EXPECT_EQ(u.header.HasGaps, c.gaps);
    }
    // Gap rows are missing in every column and advance the time.
    DataWriter w(h);
    w.DayRow(row);
    // A gap of 1440 rows at 60 s covers one day.
    w.Gap(1440);
    w.DayRow(row);
    Unpacked u = Unpack(w.Finish());
    ASSERT_EQ(u.header.RecordCount, 1442);
    for (int c = 1; c <= 5; ++c)
        EXPECT_EQ(u.at(700, c), kMissing);
    EXPECT_EQ(u.at(1441, 5), 5);
    // 1442 rows × 60 s = 86520 s, which is one day and 120 s after the start.
    EXPECT_EQ(u.header.CurrentDay, 44001);
    EXPECT_EQ(u.header.CurrentSecond, 120);
}

TEST(DecodeRecords, TableCapacityIsRespectedExactly) {
    const DataHeader h = Current(0x3, 1, 0, 0, 15, 60, 0x21);
    const int16_t row[5] = {1, 2, 3, 4, 5};
    DataWriter w(h);
    for (int i = 0; i < 10; ++i)
        w.DayRow(row);
    w.Gap(5);
    const Bytes file = w.Finish();
    // Ten rows of 5 cells at 2 bytes is 100 bytes, and the gap of 5 rows adds 50, so 150 bytes fit
    // exactly and 149 do not.
    EXPECT_EQ(Unpack(file, 15 * 10).result, 150);
    EXPECT_EQ(Unpack(file, 15 * 10 - 1).result, -2);
    DataWriter rowsOnly(h);
    for (int i = 0; i < 10; ++i)
        rowsOnly.DayRow(row);
    EXPECT_EQ(Unpack(rowsOnly.Finish(), 100).result, 100);
    Unpacked small = Unpack(rowsOnly.Finish(), 99);
    EXPECT_EQ(small.result, -2);
    // With 99 bytes only nine rows fit. Cell 44 is the last cell of the ninth row, and cell 45
    // still holds the fill.
    EXPECT_EQ(small.table[44], 5);
    EXPECT_EQ(small.table[45], 0x5A5A); // the tenth row did not fit: nothing of it written
    Unpacked gapShort = Unpack(file, 14 * 10);
    EXPECT_EQ(gapShort.result, -2);
    // With 140 bytes the 5-row gap does not fit, and none of its rows is written from cell 70 on.
    EXPECT_EQ(gapShort.table[70], 0x5A5A);
    DataHeader header;
    // A null table is refused as a data error.
    EXPECT_EQ(UnpackBuffer(header, file.data(), static_cast<int32_t>(file.size()), nullptr, 1000, false), -2);
}

TEST(DecodeRecords, DirectNormalConversionWithoutAveraging) {
    // 1 shadowband channel, no auxiliary channels: columns total, diffuse, direct.
    DataHeader h = Current(0, 1, 0, 0, 60, 60, 0x21);
    h.Latitude = 40;
    h.Longitude = 105; // west
    h.FirstDay = DayNumber(6, 21, 2020);
    h.FirstSecond = 13 * 3600; // shortly after sunrise at the site
    const double sinE = SinElevation(h, h.FirstDay, h.FirstSecond);
    ASSERT_GT(sinE, 0.05);
    ASSERT_LT(sinE, 0.4);
    // The readings are 4095, which converts beyond the range and is clipped, and −4095, which
    // converts to a missing value in the current layout. The last row repeats the first at a later
    // time.
    const int16_t rows[4][3] = {{500, 100, 100}, {500, 100, 4095}, {500, 100, -4095}, {500, 100, 100}};
    DataWriter w(h);
    for (auto& r : rows)
        w.DayRow(r);
    Unpacked u = Unpack(w.Finish());
    ASSERT_EQ(u.result, 24);
    // The direct normal reading is the horizontal count divided by sin(elevation), rounded to the
    // nearest count.
    EXPECT_EQ(u.at(0, 3), static_cast<int16_t>(std::nearbyint(100 / sinE)));
    EXPECT_EQ(u.at(1, 3), 8191);
    EXPECT_EQ(u.at(2, 3), kMissing);
    const double sinE3 = SinElevation(h, h.FirstDay, h.FirstSecond + 180); // each row at its own time
    EXPECT_EQ(u.at(3, 3), static_cast<int16_t>(std::nearbyint(100 / sinE3)));
    EXPECT_NE(u.at(3, 3), u.at(0, 3));
    EXPECT_EQ(u.at(0, 1), 500);
    EXPECT_EQ(u.at(0, 2), 100);

    DataHeader dummy = h;
    dummy.ControlByte = 0x29;
    DataWriter wd(dummy);
    wd.DayRow(rows[1]);
    EXPECT_EQ(Unpack(wd.Finish()).at(0, 3), 4095); // dummy data: stored as read
    DataHeader averaged = h;
    // A sample interval of 10 s within a 60 s record means averaging, so the reading is kept.
    averaged.SampleInterval = 10;
    DataWriter wa(averaged);
    wa.DayRow(rows[1]);
    EXPECT_EQ(Unpack(wa.Finish()).at(0, 3), 4095); // averaged data: already normal

    // Older layout (revision 11): the same conversion, unsigned readings.
    DataHeader older = h;
    older.Revision = 11;
    DataWriter wo(older);
    wo.DayRow(rows[0]);
    wo.DayRow(rows[1]);
    EXPECT_THROW(wo.DayRow(rows[2]), std::invalid_argument); // no sign in the older stream
    Unpacked uo = Unpack(wo.Finish());
    ASSERT_EQ(uo.result, 12);
    EXPECT_EQ(uo.at(0, 3), static_cast<int16_t>(std::nearbyint(100 / sinE)));
    EXPECT_EQ(uo.at(1, 3), 8191);
}

TEST(DirectNormalReading, ClippingRules) {
    struct Case {
        int16_t value;
        double sinE;
        int16_t current, older;
    };
    // The current layout clips large positive results to 8191 and turns large negative ones into
    // kMissing, while small negative ones remain. The older layout turns every negative result
    // into 0. At sinE = 0 only a 0 reading stays 0. Ties round to the even count.
    const Case cases[] = {
        {100, 0.5, 200, 200},    {1000, 0.1, 8191, 8191}, {-1000, 0.1, kMissing, 0},
        {-100, 0.5, -200, 0},    {5, 0.4, 12, 12},        {3, 0.4, 8, 8}, // 12.5 -> 12, 7.5 -> 8
        {0, 0.0, 0, 0},          {7, 0.0, 8191, 8191},    {-7, 0.0, kMissing, 0},
        {8191, 1.0, 8191, 8191}, {100, -0.5, -200, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DirectNormalReading(c.value, c.sinE, true), c.current) << c.value << " " << c.sinE;
        EXPECT_EQ(DirectNormalReading(c.value, c.sinE, false), c.older) << c.value << " " << c.sinE;
    }
}

TEST(DecodeRecords, OlderLayoutRowsAndBipolarChannels) {
    // Revision 11, two diodes, standard meteorology (TTT) and aux channels 1 and 3, channel 3 bipolar:
    // always part TTT T t (night length 8), day = 6 shadowband values first (length 17).
    DataHeader h = Older(11, 0x5, 2, 0x4, 0x31);
    DataWriter w(h);
    EXPECT_EQ(w.Layout().nightBytes, 8);
    EXPECT_EQ(w.Layout().dayBytes, 17);
    // There are 6 shadowband values, 3 standard meteorology values and 2 auxiliary values. The
    // last value is the bipolar channel, which may be negative.
    const int16_t day[11] = {900, 800, 300, 250, 600, 500, 11, 12, 13, 14, -100};
    const int16_t night[11] = {0, 0, 0, 0, 0, 0, 21, 22, 23, 24, -4096};
    w.NightRow(night);
    w.DayRow(day);
    w.Gap(2);
    Unpacked u = Unpack(w.Finish());
    ASSERT_EQ(u.result, 4 * 11 * 2);
    EXPECT_EQ(u.header.FirstShadowbandColumn, 1);
    for (int c = 1; c <= 6; ++c)
        EXPECT_EQ(u.at(0, c), kMissing);
    for (int c = 7; c <= 11; ++c)
        EXPECT_EQ(u.at(0, c), night[c - 1]);
    for (int c = 1; c <= 11; ++c)
        EXPECT_EQ(u.at(1, c), day[c - 1]); // averaged: direct stored as read
    EXPECT_EQ(u.at(3, 1), kMissing);
    EXPECT_TRUE(u.header.HasGaps);
    EXPECT_TRUE(u.header.StandardMet);

    // Length bytes that fit neither record.
    for (uint8_t bad : {uint8_t{7}, uint8_t{9}, uint8_t{18}}) {
        DataWriter wb(h);
        wb.DayRow(day);
        wb.Raw({bad});
        wb.Raw(Bytes(40, 0));
        EXPECT_EQ(Unpack(wb.Finish()).result, -2) << int(bad);
    }
}

TEST(DecodeRecords, OlderLayoutDamagedTailIsTolerated) {
    // Revision 11, four diodes and one aux channel: day records of 13 values = 20 bytes.
    DataHeader h = Older(11, 0x1, 4);
    const int16_t day[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    struct Case {
        const char* legend;
        Bytes tail;
        int32_t result;
    };
    const Case cases[] = {
        {"length 20, only 5 bytes left", {20, 1, 2, 3, 4, 5}, 3 * 26},
        {"bad length near the end", Concat({7}, Bytes(16, 0)), 3 * 26},
        {"bad length with much data after it", Concat({7}, Bytes(17, 0)), -2},
        {"255 near the end of a counted stream", {255, 1, 2}, 3 * 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        DataWriter w(h);
        for (int i = 0; i < 3; ++i)
            w.DayRow(day);
        w.Raw(c.tail);
        Unpacked u = Unpack(w.Finish());
        EXPECT_EQ(u.result, c.result);
        if (c.result > 0) {
            EXPECT_EQ(u.header.RecordCount, 3);
        }
    }
    // A table that is too small is never taken for a damaged tail.
    DataWriter w(h);
    for (int i = 0; i < 3; ++i)
        w.DayRow(day);
    // A table of 52 bytes holds only two of the three rows. That must fail rather than pass as a
    // damaged tail.
    EXPECT_EQ(Unpack(w.Finish(), 2 * 26).result, -2);
    // Uncounted older stream (byte count 0) runs to the end of the file; 255 also ends it.
    DataWriter wu(h);
    wu.DayRow(day);
    EXPECT_EQ(Unpack(wu.Finish(StreamEnd::Uncounted)).result, 26);
    // The 255 end byte stops the read, so the 50 bytes after it do not count.
    EXPECT_EQ(Unpack(Concat(wu.Finish(StreamEnd::Archived), Bytes(50, 9))).result, 26);
}

TEST(DecodeRecords, OlderSingleChannelBecomesPhotometer) {
    DataHeader h = Older(77, 0x1, 1);
    DataWriter w(h);
    const int16_t radiometer[5] = {800, 200, 600, 3000, 40};
    const int16_t photometer[5] = {800, 200, 600, 1000, 41};
    w.DayRow(radiometer);
    // A single radiometer row leaves the head model as radiometer. After a photometer row has been
    // read, the whole file is reported as photometer.
    Unpacked first = Unpack(w.Finish());
    ASSERT_EQ(first.result, 10);
    EXPECT_EQ(first.header.HeadModel, kRadiometer);
    EXPECT_NE(HeaderReportText(first.header).find("Old Single-ChannelRadiometer"), std::string::npos);
    EXPECT_NE(HeaderReportText(first.header).find("  The detector temperature (last output column)."),
              std::string::npos);
    w.DayRow(photometer);
    w.DayRow(radiometer);
    Unpacked u = Unpack(w.Finish());
    ASSERT_EQ(u.result, 30);
    EXPECT_EQ(u.header.HeadModel, kPhotometer);
    const std::string text = HeaderReportText(u.header);
    EXPECT_NE(text.find("Revision Number = 77, Old Single-Channel Photometer\r\n"), std::string::npos);
    EXPECT_NE(text.find("  An unused output (last output column).\r\n"), std::string::npos);
    // Rows are stored as read, whichever head model the file is reported as.
    EXPECT_EQ(u.at(2, 5), 40);
}

TEST(UnpackBuffer, LogsFailures) {
    CaptureSink sink;
    DataHeader h;
    Bytes bad = Concat(EncodeHeader(Current(1, 0), 2), {0, 0});
    // A header error returns −1, while a data error returns −2.
    EXPECT_EQ(UnpackBuffer(h, bad.data(), static_cast<int32_t>(bad.size()), nullptr, 0, true), -1);
    EXPECT_TRUE(sink.contains("Header Error(s): Bad Diode Count"));
    Bytes broken = Concat(EncodeHeader(Current(1, 1), 2), {3, 0});
    std::vector<int16_t> table(100);
    EXPECT_EQ(UnpackBuffer(h, broken.data(), static_cast<int32_t>(broken.size()), table.data(), 200, true),
              -2);
    EXPECT_TRUE(sink.contains("Internal data error in this file...."));
    EXPECT_EQ(UnpackBuffer(h, broken.data(), static_cast<int32_t>(broken.size()), table.data(), 200, false),
              -2);
    // Only the two calls with logging turned on add a line.
    EXPECT_EQ(sink.lines().size(), 2u);
}

TEST(HeaderReport, CurrentLayoutText) {
    DataHeader h = Current(0x5, 2, 0x100, 0x21, 600, 3600, 0x21);
    DataWriter w(h);
    int16_t row[2 + 2 + 6 + 1] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    w.DayRow(row);
    w.Gap(1);
    w.DayRow(row);
    Unpacked u = Unpack(w.Finish());
    ASSERT_GT(u.result, 0);
    char out[2048];
    // The report uses '|' to end each line, and n excludes the terminating zero checked below.
    const int32_t n = HeaderReport(u.header, out, sizeof out, '|');
    // The last data time is 44000 plus 3 records × 3600 s = 10800 s, which is 0.125 of a day. The
    // gap row counts as one of the 3 observations.
    const std::string expect = "Unit ID = 1234, Head ID = 567, Location = 22.5000 N 112.5000 W|"
                               "Revision Number = 13, Multi-Filter with 32 channel Logger|"
                               "First Data Observed at = 44000.00000, Last Data at = 44000.12500|"
                               "Sample interval = 600 (sec), Averaging interval = 3600 (sec)|"
                               "The Initialization Command Was: I   $21 $00000005 $00000100 600 6|"
                               "Counter Control Initialization Command Was : J 1 2 0 0 0 0 |"
                               "The number of averaged observations reported in the data = 3|"
                               "Data has internal gaps of missing observations.|"
                               "|"
                               "Data being taken: |"
                               "  2 Shadowband channels.|"
                               "   (6 output columns: global , diffuse , & direct irradiances)|"
                               "|"
                               "  Active All-the-time Auxiliary channels (1-32) are: |"
                               "   1, 3|"
                               "  Active Daytime-Only Auxiliary channels (1-32) are: |"
                               "   9|";
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), expect);
    EXPECT_EQ(out[n], 0);
}

TEST(HeaderReport, OlderLayoutTextAndFlags) {
    DataHeader h;
    h.Revision = 12;
    h.UnitId = 42;
    h.Latitude = 100; // beyond 90: shown as south
    h.Longitude = 200;
    h.ControlByte = 0x38;
    h.DummyData = true;
    h.Archived = true;
    h.StandardMet = true;
    h.HasShadowband = false;
    h.AllTimeMask = 0x8003;
    h.DaytimeMask = 0x8000;
    h.SampleInterval = 0; // no samples per average: shown as 0
    h.RecordInterval = 60;
    h.HeadModel = kMultifilter;
    // With no marker given, lines end in CR LF. A longitude of 200 is shown as 160 E, which is 360
    // − 200.
    const std::string text = HeaderReportText(h);
    const std::string expect =
        "DATA ARE TEST DATA GENERATED BY \"DUMMY DATA\" OPERATING MODE\r\n"
        "Data are from an Archived File\r\n"
        "Unit ID = 42, Location = 260.0000 S 160.0000 E\r\n"
        "Revision Number = 12, VAV/QL 32 channel (mimics 16 chan code)\r\n"
        "First Data Observed at = 0.00000, Last Data at = 0.00000\r\n"
        "Sample interval = 0 (sec), Averaging interval = 60 (sec)\r\n"
        "The Initialization Command Was: I   $38 $8003 $8000 0 0\r\n"
        "The number of averaged observations reported in the data = 0\r\n"
        "\r\n"
        "Data being taken: \r\n"
        "  No Shadowband channels.\r\n"
        "  Taking 11 VAV/QL defined channels in lieu of the Standard Meteorology suite.\r\n"
        "  Active All-the-time Auxiliary channels (1-16) are: \r\n"
        "   1, 2, 16\r\n"
        "  Of these the following are bipolar (can report + or minus values): \r\n"
        "   16\r\n";
    EXPECT_EQ(text, expect);
    h.DaytimeMask = 0;
    h.Revision = 11;
    h.StandardMet = true;
    EXPECT_NE(
        HeaderReportText(h).find("  Taking 4 \"Standard Meteorology\" channels.\r\n  Active All-the-time "
                                 "Auxiliary channels (1-16) are: \r\n   1, 2, 16\r\n   (These auxiliary "
                                 "channels can report only positive values.)\r\n"),
        std::string::npos);
    h.Revision = 200;
    // An unrecognised revision is still reported, with a warning in place of the model name.
    EXPECT_NE(HeaderReportText(h).find("Revision Number = 200, Unknown Revision Number!\r\n"),
              std::string::npos);
}

TEST(HeaderReport, CapacityAndMarker) {
    DataHeader h = Current(0xFFFFFFFF, 7, 0, 0x654321);
    h.HasShadowband = true;
    char out[400];
    std::fill(std::begin(out), std::end(out), 'x');
    // Below 250 bytes nothing is written and −1 is returned. This is also what happens with a null
    // buffer.
    EXPECT_EQ(HeaderReport(h, out, 249, '\x01'), -1);
    EXPECT_EQ(out[0], 'x');
    EXPECT_EQ(HeaderReport(h, nullptr, 1000, '\x01'), -1);
    // At 250 bytes the report is cut to 249 characters and a zero, and nothing beyond it is
    // touched.
    EXPECT_EQ(HeaderReport(h, out, 250, '\x01'), 249); // the report is longer: cut, zero-terminated
    EXPECT_EQ(out[249], 0);
    EXPECT_EQ(out[250], 'x');
    // A marker of 0 or 200 is not used as a line end. Lines then end in CR LF, so a CR comes just
    // before "Revision".
    for (char marker : {'\0', static_cast<char>(200)}) {
        ASSERT_GT(HeaderReport(h, out, 400, marker), 0);
        EXPECT_EQ(std::string(out).find('\r'), std::string(out).find("Revision") - 1);
    }
}
