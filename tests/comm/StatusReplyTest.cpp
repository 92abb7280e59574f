// Decoding of the logger's status and card replies, the error explanation and the status-window
// figures.
#include "comm/StatusProfile.h"
#include "comm/StatusReply.h"
#include "model/AcquisitionProfile.h"

#include <gtest/gtest.h>

using namespace lumlog;

namespace {

// The documented reply layout of lumlogsim (variant 0).
const char* kStandard = "S 0\r\nID $0A12 SHD-0042 V2.31\r\nShadowband [7] 40.125 -105.250\r\n"
                        "12:34:56 03/05/2000 36590.52426 Adjust (-3)\r\n"
                        "Flags $A1 All $00000300 Day $00000400 Counters $12F000\r\n"
                        "15 60 4096 78\r\nErrors=13\r\n>";

// The 32-bit masks are kept as four bytes in written order, so "All $00000300" gives byte 2 =
// 0x03, whose two low bits are channels 8 and 9, and "Day $00000400" sets only channel 10.
// "Counters $12F000" gives one mode per hex digit (1, 2, F = 15, then zeros), and "Errors=13" is
// read as hex, 0x13.
TEST(StatusReply, DecodesEveryFieldOfTheStandardLayout) {
    LUMLOGStatus s;
    DecodeStatusReply(kStandard, s);
    EXPECT_EQ(s.BoardId, "$0A12");
    EXPECT_EQ(s.HeadId, "SHD-0042");
    EXPECT_EQ(s.PromVersion, "V2.31");
    EXPECT_EQ(s.ShadowbandChannels, 7);
    EXPECT_FLOAT_EQ(s.Latitude, 40.125f);
    EXPECT_FLOAT_EQ(s.Longitude, -105.25f);
    EXPECT_EQ(s.Time, "12:34:56");
    EXPECT_EQ(s.Date, "03/05/2000");
    EXPECT_EQ(s.SpreadsheetTime, "36590.52426");
    EXPECT_EQ(s.TimeAdjust, -3);
    EXPECT_EQ(s.SystemFlags, 0xA1);
    EXPECT_EQ(s.AllTimeMask, (std::array<uint8_t, 4>{0, 0, 3, 0}));
    EXPECT_TRUE(MaskHasChannel(s.AllTimeMask, 8));
    EXPECT_TRUE(MaskHasChannel(s.AllTimeMask, 9));
    EXPECT_FALSE(MaskHasChannel(s.AllTimeMask, 0));
    EXPECT_TRUE(MaskHasChannel(s.DaytimeMask, 10));
    EXPECT_EQ(s.CounterModes, (std::array<uint8_t, 6>{1, 2, 15, 0, 0, 0}));
    EXPECT_EQ(s.SampleEvery, 15);
    EXPECT_EQ(s.AveragingInterval, 60);
    EXPECT_EQ(s.BufferBytes, 4096);
    EXPECT_EQ(s.BufferRecords, 78);
    EXPECT_EQ(s.ErrorFlags, 0x13);
}

// Expected results of one firmware layout: only these four fields are checked, which is enough to
// show the decoder found the channel count, the error part, the buffer size and the identifiers in
// each layout.
struct VariantCase {
    const char* legend;
    const char* reply;
    int shadowband;
    int errorFlags;
    int bufferBytes;
    std::string headId;
};

// The decoder finds its items by their markers ('$', brackets, parentheses) and by their order
// rather than by labels, so one-line, labelled and unlabelled replies all decode.
TEST(StatusReply, FirmwareVariants) {
    const VariantCase cases[] = {
        {"one line without labels",
         "S 0 $0A12 H1 P2 [3] 1.5 -2.5 t d s (0) $20 $00000000 $00000000 $000000 15 60 200 3 E=80", 3, 0x80,
         200, "H1"},
        {"no error part (older firmware)",
         "S 0\r\nLUMLOG ID $0A12 H1 P2\r\nSHD [7] 1 2\r\nt d s\r\nTime Adjust (0)\r\nSystem $20 All $0 Day "
         "$0 Ctr $0\r\n15 60 300 3\r\n>",
         7, 0, 300, "H1"},
        {"flag byte without $20 forces 0 shadowband channels",
         "S 0 $1 H P [7] 0 0 t d s (0) $01 $0 $0 $0 15 60 10 1 E=00", 0, 0, 10, "H"},
        {"last part not beginning with E gives no error flags",
         "S 0 $1 H P [2] 0 0 t d s (0) $20 $0 $0 $0 15 60 10 1 no errors", 2, 0, 10, "H"},
        {"numbers read as far as they parse",
         "$1 H P [1] 12abc -3x t d s (7x) $20 $0 $0 $0 15s 6o 99z 1 E=0F", 1, 0x0F, 99, "H"},
    };
    // SCOPED_TRACE puts the legend on any failure, so the failing layout is named.
    for (const VariantCase& c : cases) {
        SCOPED_TRACE(c.legend);
        LUMLOGStatus s;
        DecodeStatusReply(c.reply, s);
        EXPECT_EQ(s.ShadowbandChannels, c.shadowband);
        EXPECT_EQ(s.ErrorFlags, c.errorFlags);
        EXPECT_EQ(s.BufferBytes, c.bufferBytes);
        EXPECT_EQ(s.HeadId, c.headId);
    }
}

// A reply that lacks an item the decoder reads is refused with the first missing item: prompt
// junk, a cut reply or a garbled one that lost a separator is no status of zeros.
TEST(StatusReply, IncompleteRepliesAreRefusedWithTheMissingItem) {
    // The positive control: this shortest reply with every item decodes, so each refusal below
    // comes from the item its case removes or spoils.
    const char* full = "$1 H P [2] 0 0 t d s (0) $20 $0 $0 $0 15 60 10 1";
    const struct {
        const char* reply;
        const char* missing;
    } cases[] = {
        {"", "no board ID after '$'"},
        {"S 0\r\n>", "no board ID after '$'"},
        {"S 0\r\n#%&*junk\r\n>", "no board ID after '$'"},
        {"S 0 $0A12 HEAD", "no board, head and PROM identifiers"},
        {"S 0 $0A12 HEAD PROM", "no shadowband channel count in brackets"},
        // the garbled reply of the committed transcript: the PROM text swallowed the bracket
        {"S 0\r\nID $0A1K-SHD6004b V2Z31\r\nShadowtandh[:] 40.125 -10^.250\r\n]f:17:08 12/13/hY28 "
         "*636Hvd2023\"Adjust6(t)\r\nF_a`s $A0 Al- $000d0300 Day $00000401 Cou!tyVs $000000\r\n15D60 p03- "
         "77\r\nErrorsF00\r\n>",
         "no shadowband channel count in brackets"},
        {"$1 H P [2] 0", "no latitude and longitude"},
        {"$1 H P [2] N40 W105 t d s (0) $20 $0 $0 $0 15 60 10 1", "no latitude and longitude"},
        {"$1 H P [2] 0 0 t d", "no time, date and day number"},
        {"$1 H P [2] 0 0 t d s 0 $20 $0 $0 $0 15 60 10 1", "no time adjustment in parentheses"},
        {"$1 H P [2] 0 0 t d s (0 $20 $0 $0 $0 15 60 10 1", "no time adjustment in parentheses"},
        {"$1 H P [2] 0 0 t d s (0) 20 0 0 0 15 60 10 1", "no system flags after '$'"},
        {"$1 H P [2] 0 0 t d s (0) $G0 $0 $0 $0 15 60 10 1", "system flags that are not hexadecimal"},
        {"$1 H P [2] 0 0 t d s (0) $20 $0 $0", "no counter modes after '$'"},
        {"$1 H P [2] 0 0 t d s (0) $20 $0 $0 $0 15 60 10\r\n>", "no sampling and buffer figures"},
        {"$1 H P [2] 0 0 t d s (0) $20 $0 $0 $0 15 60 x 1", "no sampling and buffer figures"},
    };
    // Each case must throw StatusFormatError, and its message must name the first item the decoder
    // could not read; a decode that returns counts as a failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        LUMLOGStatus s;
        try {
            DecodeStatusReply(c.reply, s);
            ADD_FAILURE() << "accepted";
        } catch (const StatusFormatError& e) {
            EXPECT_EQ(e.what(), std::string("the reply has ") + c.missing);
        }
    }
    LUMLOGStatus s;
    EXPECT_NO_THROW(DecodeStatusReply(full, s));
}

// A count that is not a whole number, is empty, has only a sign or overflows an int is refused,
// but the items decoded before it stay written in s.
TEST(StatusReply, MalformedChannelCountIsAConversionError) {
    for (const char* reply : {"$1 H P [7x] 0 0", "$1 H P [ ] 0", "$1 H P [99999999999] 0", "$1 H P [+]"}) {
        SCOPED_TRACE(reply);
        LUMLOGStatus s;
        EXPECT_THROW(DecodeStatusReply(reply, s), StatusFormatError);
        EXPECT_EQ(s.HeadId, "H"); // what came before the count is kept
    }
    LUMLOGStatus s;
    // Spaces inside the brackets are allowed; only the text between them has to be a number.
    EXPECT_NO_THROW(DecodeStatusReply("$1 H P [ 5 ] 0 0 t d s (0) $20 $0 $0 $0 15 60 10 1", s));
    EXPECT_EQ(s.ShadowbandChannels, 5);
}

// Bytes that are no status reply are refused with a StatusFormatError; a reply cut anywhere is
// either refused or decoded with the same fields as the whole one. A card reply of junk leaves the
// card sizes never negative.
TEST(StatusReply, GarbageAndCutRepliesAreRefusedOrDecoded) {
    // The junk is a fixed byte pattern, so every run tests the same input; because 131 is odd,
    // each block of 256 bytes holds every byte value once.
    std::string junk;
    for (int i = 0; i < 4000; ++i)
        junk += static_cast<char>((i * 131 + 7) % 256);
    // Starting every 97 bytes gives 42 different tails of the junk. Each tail must be refused as a
    // status, and the card decoder must not leave a negative size for it.
    for (size_t cut = 0; cut < junk.size(); cut += 97) {
        SCOPED_TRACE(cut);
        LUMLOGStatus s;
        EXPECT_THROW(DecodeStatusReply(junk.substr(cut), s), StatusFormatError);
        DecodeCardReply(junk.substr(cut), s);
        EXPECT_GE(s.CardSizeKB, 0);
        EXPECT_GE(s.CardUsedKB, 0);
    }
    LUMLOGStatus whole;
    DecodeStatusReply(kStandard, whole);
    const std::string standard = kStandard;
    int decoded = 0;
    // Every prefix of the standard reply, from empty to whole, is either refused or decodes to the
    // same leading fields. Only fields before the trailing numbers are compared, since a cut
    // inside a number can shorten it.
    for (size_t length = 0; length <= standard.size(); ++length) {
        SCOPED_TRACE(standard.substr(0, length));
        LUMLOGStatus s;
        try {
            DecodeStatusReply(standard.substr(0, length), s);
        } catch (const StatusFormatError&) {
            continue;
        }
        ++decoded;
        EXPECT_EQ(s.BoardId, whole.BoardId);
        EXPECT_EQ(s.HeadId, whole.HeadId);
        EXPECT_EQ(s.Time, whole.Time);
        EXPECT_EQ(s.SystemFlags, whole.SystemFlags);
        EXPECT_EQ(s.SampleEvery, whole.SampleEvery);
        EXPECT_EQ(s.AveragingInterval, whole.AveragingInterval);
    }
    // The whole reply is the last prefix and always decodes, so at least one decode is expected.
    EXPECT_GT(decoded, 0);
}

// Megabytes of repeated text that end in a prompt are a flood, not a status, even when every
// copy reads as one; a reply up to the bound still decodes.
TEST(StatusReply, FloodEndingInAPromptIsRefused) {
    // Dropping the prompt before repeating the body leaves a single prompt at the end of the whole
    // flood.
    std::string body = kStandard;
    body.pop_back(); // the prompt
    std::string flood;
    while (flood.size() < 4 * 1024 * 1024)
        flood += body;
    LUMLOGStatus s;
    try {
        DecodeStatusReply(flood + ">", s);
        ADD_FAILURE() << "accepted";
    } catch (const StatusFormatError& e) {
        EXPECT_NE(std::string(e.what()).find("bytes long, more than a status can be"), std::string::npos)
            << e.what();
    }
    // Leading spaces bring the reply to exactly kMaxStatusReplyBytes, which still decodes; one
    // more space goes over the bound and is refused.
    std::string padded = std::string(kMaxStatusReplyBytes - std::string(kStandard).size(), ' ') + kStandard;
    EXPECT_NO_THROW(DecodeStatusReply(padded, s));
    EXPECT_THROW(DecodeStatusReply(" " + padded, s), StatusFormatError);
}

// The decimals count the digits after the point in the used figure: "123.5k" gives 1 and "1.25 k"
// gives 2.
TEST(CardReply, Variants) {
    struct Case {
        const char* reply;
        bool known;
        int size;
        float used;
        int decimals; // how precisely the use was given
    } cases[] = {
        {"M 0\r\n??\r\n>", false, 0, 0, 0},
        {"M 0\r\nNO CARD\r\n>", true, 0, 0, 0},
        {"M 0\r\nCard size = 2048k, 123.5k used\r\n>", true, 2048, 123.5f, 1},
        {"M 0\r\nCard size = 2048k, 1.25 k used\r\n>", true, 2048, 1.25f, 2},
        {"M 0\r\nsize=512k,0k\r\n>", true, 512, 0, 0},
        {"M 0\r\n>", true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        LUMLOGStatus s;
        s.CardSizeKB = 99;
        s.CardUsedKB = 9;
        s.CardUsedDecimals = 3;
        DecodeCardReply(c.reply, s);
        EXPECT_EQ(s.CardStatusKnown, c.known);
        EXPECT_EQ(s.CardSizeKB, c.size);
        EXPECT_FLOAT_EQ(s.CardUsedKB, c.used);
        EXPECT_EQ(s.CardUsedDecimals, c.decimals);
    }
}

// Flags 0x20 and 0x40 give no text. Flags 0x01 and 0x02 share one block that starts the text and
// appears only once, and with every bit set the blocks follow in rising flag order.
TEST(ErrorExplanation, OneBlockPerFlagGroup) {
    EXPECT_EQ(ErrorExplanation(0), "");
    EXPECT_EQ(ErrorExplanation(0x20), "");
    EXPECT_EQ(ErrorExplanation(0x40), "");
    std::string both = ErrorExplanation(0x03);
    EXPECT_EQ(both.find("Error $01, $02\r\nShadowband motion is restricted.  Ensure that the band is not"),
              0u);
    EXPECT_EQ(both.find("Error $01, $02", 1), std::string::npos);
    EXPECT_TRUE(both.ends_with("Restart the band.\r\n\r\n"));
    std::string all = ErrorExplanation(0xFF);
    size_t a = all.find("Error $01, $02"), b = all.find("Error $04"), c = all.find("Error $08"),
           d = all.find("Error $10"), e = all.find("Error $80");
    EXPECT_TRUE(a < b && b < c && c < d && d < e && e != std::string::npos);
}

// From the standard status: error flags 0x13 show as Err #19, averaging 60 over sampling 15 gives
// 4, and shadowband channels 1 to 7 show "S" in the daytime row. Of the 32 KB buffer, 4096 bytes
// are 4.00 KB, or 12.5 %, shown as a bar of 12. The remaining bar is 14 / 16 = 87.5 %, shown as
// 87.
TEST(StatusFigures, WindowValues) {
    LUMLOGStatus s;
    DecodeStatusReply(kStandard, s);
    StatusFigures f = ComputeStatusFigures(s, 2048);
    EXPECT_EQ(f.SystemStatus, "LUMLOG is halted (Err #19)");
    EXPECT_TRUE(f.ShowExplain);
    EXPECT_EQ(f.FlagTexts[3], "Yes"); // shadowband instrument
    EXPECT_EQ(f.FlagTexts[0], "No");
    EXPECT_EQ(f.AverageEvery, "4");
    EXPECT_EQ(f.RowA[8], "A");
    EXPECT_EQ(f.RowD[10], "D");
    EXPECT_EQ(f.RowD[1], "S");
    EXPECT_EQ(f.RowD[7], "S");
    EXPECT_EQ(f.RowD[8], "");
    EXPECT_EQ(f.BufferUsed, "4.00");
    EXPECT_EQ(f.BufferPercent, "12.5");
    EXPECT_EQ(f.BufferBar, 12);
    EXPECT_TRUE(f.CardLoginRequired);
    // 32 KB at 2048 bytes a day: 16 days, 28 KB free: 14 days
    EXPECT_EQ(f.CapacityUnit, "days");
    EXPECT_EQ(f.Capacity, "16.00");
    EXPECT_EQ(f.Remaining, "14.00");
    EXPECT_EQ(f.RemainingBar, 87);

    s.BufferBytes = 0;
    s.ErrorFlags = 0;
    s.SystemFlags = 0x20;
    s.CardStatusKnown = true;
    s.CardSizeKB = 0;
    // At 64 KB a day the 32 KB buffer lasts half a day, so the capacity is shown in hours: 12.00.
    f = ComputeStatusFigures(s, 64 * 1024); // more than the buffer in one day: hours
    EXPECT_EQ(f.SystemStatus, "LUMLOG is running");
    EXPECT_FALSE(f.ShowExplain);
    EXPECT_EQ(f.BufferPercent, "n/a");
    EXPECT_EQ(f.CardSize, "No Card");
    EXPECT_EQ(f.CapacityUnit, "hours");
    EXPECT_EQ(f.RemainingUnit, "hours left");
    EXPECT_EQ(f.Capacity, "12.00");

    s.CardSizeKB = 2048;
    s.CardUsedKB = 512.5f;
    // With a 2048 KB card and 1024 bytes (1 KB) a day, the capacity is 2048 days, and 512.5 of
    // 2048 KB used shows as 25.0 %.
    f = ComputeStatusFigures(s, 1024);
    EXPECT_EQ(f.CardSize, "2048.0");
    EXPECT_EQ(f.CardUsed, "512.50");
    EXPECT_EQ(f.CardPercent, "25.0");
    EXPECT_EQ(f.Capacity, "2048.00");
    EXPECT_EQ(f.Remaining, "1536.00");

    // With no daily rate there is no estimate: both figures show "-" and the bar stays empty.
    f = ComputeStatusFigures(s, 0);
    EXPECT_EQ(f.Capacity, "-");
    EXPECT_EQ(f.Remaining, "-");
    EXPECT_EQ(f.RemainingBar, 0);
}

// The profile built from the status must give the same daily bytes as the estimate for that
// profile, so the status window and the memory estimate agree.
TEST(StatusFigures, ProfileOfTheStatusForTheMemoryEstimate) {
    LUMLOGStatus s;
    DecodeStatusReply(kStandard, s); // 7 shadowband, 8 and 9 all the time, 10 daytime, 15 s x 4
    ProfileConfig p = ProfileFromStatus(s);
    EXPECT_EQ(p.ShadowbandChannels, 7);
    EXPECT_EQ(p.SampleEvery, 15);
    EXPECT_EQ(p.AverageEvery, 4);
    EXPECT_EQ(p.Counter[0], 1);
    EXPECT_EQ(p.Counter[2], 15);
    EXPECT_EQ(p.Logging[8], kAllTime);
    EXPECT_EQ(p.Logging[10], kDaytimeOnly);
    EXPECT_EQ(p.Logging[1], kNotLogged);
    double perDay = StatusBytesPerDay(s, 12);
    EXPECT_DOUBLE_EQ(perDay, EstimateDailyBytes(p, 12).BytesPerDay);
    EXPECT_GT(perDay, 0);
    s.SampleEvery = 0; // sampling unknown: no estimate, the window shows "-"
    EXPECT_EQ(StatusBytesPerDay(s, 12), 0);
    EXPECT_EQ(ComputeStatusFigures(s, StatusBytesPerDay(s, 12)).Capacity, "-");
}

// Rounding happens before the separators go in: 999.999 rounds to 1000.00 and so gains a
// separator.
TEST(StatusFigures, ThousandsSeparators) {
    EXPECT_EQ(FormatThousands(1234567.891, 2), "1,234,567.89");
    EXPECT_EQ(FormatThousands(999.999, 2), "1,000.00");
    EXPECT_EQ(FormatThousands(-1234.5, 1), "-1,234.5");
    EXPECT_EQ(FormatThousands(12, 0), "12");
}

} // namespace

// The text that failed as a channel count is quoted in the message with its non-printable bytes
// escaped as \xNN, while its printable bytes stay as they are.
TEST(StatusReply, MessageShowsTheReplysBytesEscaped) {
    LUMLOGStatus s;
    try {
        // The literal is split after \xef because a hex escape in C++ takes every hex digit that
        // follows it, so without the split the next "C" would be read as part of the escape.
        DecodeStatusReply("$1 H P [C\xef"
                          "C|\x1b[0m] 0 0",
                          s);
        FAIL() << "the count was accepted";
    } catch (const StatusFormatError& e) {
        EXPECT_EQ(std::string(e.what()), "'C\\xefC|\\x1b[0m' is not a valid shadowband channel count");
    }
}
