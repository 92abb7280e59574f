/*
 * These tests cover reading of Solar Info text: number tokens, splitting into tokens, and the
 * exact message for each parse failure, where the result must be null. For valid files they check
 * the stored header fields, channel entries and correction tables, as seen through ChannelTable
 * and LangleyDirectColumn. A final test checks the default Solar Info built from a data header for
 * each head model. Small helpers build the text of header lines, channel lines and correction
 * tables.
 */
#include "base/DataHeader.h"
#include "solar/SolarInfoLexer.h"
#include "solar/SolarInfoParse.h"

#include <gtest/gtest.h>
#include <cmath>
#include <string>

using namespace lumlog;

namespace {

// ParseSolarInfo receives the string's bytes and length, and reports through msg, which stays
// empty on success.
std::unique_ptr<SolarInfo> Parse(const std::string& text, std::string& msg) {
    return ParseSolarInfo(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()),
                          msg);
}

// 181 values make a complete table: with 180 the parser reports that the file ends early. A
// newline after every tenth value shows that line breaks act only as separators.
std::string Values(const std::string& v, int count = 181) {
    std::string s;
    for (int i = 0; i < count; ++i)
        s += v + (i % 10 == 9 ? "\n" : " ");
    return s;
}

// A complete correction table: its name token, 181 copies of one value, and END.
std::string Table(const std::string& head, const std::string& v = "1.0") {
    return head + "\n" + Values(v) + "END\n";
}

// A MULTIFILTER header with 7 shadowband channels, 23 data columns, unit ID 1234 and valid-from
// 40000. Channel lines follow after LAMBDAS.
const std::string kHead = "MULTIFILTER 7 23 1234 40000 LAMBDAS\n";

} // namespace

// Hex needs "$" and upper-case digits, and a trailing dot or a bare exponent is invalid. Seventeen
// digits are accepted but eighteen are not. An exponent that overflows still gives a Real equal to
// HUGE_VAL.
TEST(InfoLexer, Numbers) {
    struct Case {
        const char* tok;
        InfoNumberKind kind;
        double value;
    } cases[] = {
        {".5", InfoNumberKind::Real, 0.5},
        {"-3", InfoNumberKind::Integer, -3},
        {"+7", InfoNumberKind::Integer, 7},
        {"1.5E-3", InfoNumberKind::Real, 0.0015},
        {"2e3", InfoNumberKind::Real, 2000},
        {"$1F", InfoNumberKind::Integer, 31},
        {"$1f", InfoNumberKind::BadHex, 0},
        {"$", InfoNumberKind::Invalid, 0},
        {"12.", InfoNumberKind::Invalid, 0},
        {"-", InfoNumberKind::Invalid, 0},
        {"1e", InfoNumberKind::Invalid, 0},
        {"1.2.3", InfoNumberKind::Invalid, 0},
        {"12345678901234567", InfoNumberKind::Integer, 12345678901234567.0},
        {"123456789012345678", InfoNumberKind::Invalid, 0},
        {"0.12345678901234567", InfoNumberKind::Real, 0.12345678901234567},
        {"0.123456789012345678", InfoNumberKind::Invalid, 0},
        {"1e999", InfoNumberKind::Real, HUGE_VAL},
    };
    for (const auto& c : cases) {
        InfoNumber n = ParseInfoNumber(c.tok);
        EXPECT_EQ(n.kind, c.kind) << c.tok;
        // The value is compared only for valid kinds, because invalid tokens carry no meaningful
        // value.
        if (n.valid()) {
            EXPECT_DOUBLE_EQ(n.value, c.value) << c.tok;
        }
    }
    // Spaces, tabs, newlines and the control byte 0x01 separate tokens, while byte 0x80 stays part
    // of the token "\x80Z".
    InfoLexer lx(std::string_view("  A\x01\x80Z\tB \n"));
    std::string_view t;
    ASSERT_TRUE(lx.Next(t));
    EXPECT_EQ(t, "A");
    ASSERT_TRUE(lx.Next(t));
    EXPECT_EQ(t, "\x80Z");
    ASSERT_TRUE(lx.Next(t));
    EXPECT_EQ(t, "B");
    EXPECT_FALSE(lx.Next(t));
}

// Each malformed text must yield a null result and exactly its message. One case is listed for
// each distinct failure the parser reports.
TEST(ParseSolarInfo, EveryFailureMessage) {
    std::string names;
    // Sixty-five channel lines, each well formed, are enough to hit the channel-count limit.
    for (int i = 0; i < 65; ++i)
        names += "C" + std::to_string(i) + " 1 2 3 NONE\n";
    // One TABLE channel and END. A WE1 table alone still ends with the missing-table message, so
    // such a channel needs both its WE and SN tables.
    const std::string tableCh = kHead + "T 1 2 3 TABLE END\n";
    struct Case {
        std::string text, message;
    } cases[] = {
        {" \r\n\t ", "Empty File."},
        {"FOO 7",
         "Found  \"FOO\"  ......Expected \"MULTIFILTER32, MULTIFILTER, PHOTOMETER, or RADIOMETER\"."},
        {"multifilter 7",
         "Found  \"multifilter\"  ......Expected \"MULTIFILTER32, MULTIFILTER, PHOTOMETER, or RADIOMETER\"."},
        {"MULTIFILTER 8 23", "The number of shadowband channels must be 0 - 7"},
        {"MULTIFILTER 99999999999 23", "The number of shadowband channels must be 0 - 7"},
        {"MULTIFILTER -1 23", "The number of shadowband channels must be 0 - 7"},
        {"MULTIFILTER 7 0 1", "The number of data columns must be 0 < #cols < 65"},
        {"MULTIFILTER 7 65 1", "The number of data columns must be 0 < #cols < 65"},
        {"MULTIFILTER 7 23 65536 40000", "IIllegal UnitID!"},
        {"MULTIFILTER 7 23 -1 40000", "IIllegal UnitID!"},
        {"MULTIFILTER 7 23 7.0 40000", "7.0  .....Must be integer."},
        {"MULTIFILTER 7.5 23", "7.5  .....Must be integer."},
        {"MULTIFILTER 7 23 $1f 40000", "$1f contains invalid hexadecimal digit."},
        {"MULTIFILTER 7 23 abc 40000", "abc  .....This is not a valid number . "},
        {"MULTIFILTER 7 23 12. 40000", "12.  .....This is not a valid number . "},
        {"MULTIFILTER32 7 23 1 65536 40000", "IIllegal HeadID!"},
        {"MULTIFILTER 7 23", "File ends where valid number expected."},
        {"MULTIFILTER 7 23 1", "File ends where valid number expected."},
        {"MULTIFILTER 7 23 1 soon", "Valid-from date not legal number expression."},
        {"MULTIFILTER 7 23 1 31999.99 LAMBDAS END", "Impossible Valid-from date!"},
        {"MULTIFILTER 7 23 1 64000.01 LAMBDAS END", "Impossible Valid-from date!"},
        {"MULTIFILTER 7 23 1 40000", "File ends before \"LAMBDAS\"."},
        {"MULTIFILTER 7 23 1 40000 LAMBDA", "Found  \"LAMBDA ......Expected \"LAMBDAS\". (Wrong Info type?)"},
        {kHead, "File ends where channel name or END required."},
        {kHead + "A 1 2 3 NONE", "File ends where channel name or END required."},
        {kHead + std::string(33, 'N') + " 1 2 3 NONE END", "Name has too many characters."},
        {kHead + names + "END", "Too many channels."},
        {kHead + "A 1 2 3 KEY NONE B 4 5 6 KEY NONE END", "More than one key channel."},
        {kHead + "A 1 2", "File ends where valid number expected."},
        {kHead + "A 1 2 x NONE END", "x  .....This is not a valid number . "},
        {kHead + "A 1 2 3", "File ends where NONE, NOLANG, LICOR, SIRAD, TABLE, TABLENL, or VOID required."},
        {kHead + "A 1 2 3 KEY",
         "File ends where NONE, NOLANG, LICOR, SIRAD, TABLE, TABLENL, or VOID required."},
        {kHead + "A 1 2 3 none END",
         "Found  \"none\"  .... Must be  NONE, NOLANG, LICOR, SIRAD, TABLE, TABLENL, or VOID."},
        {kHead + "A 1 2 3 KEY KEY NONE END",
         "Found  \"KEY\"  .... Must be  NONE, NOLANG, LICOR, SIRAD, TABLE, TABLENL, or VOID."},
        {kHead + "A 1 2 -1 KEY NONE END", "KEY channel must have Direct-Normal component."},
        {kHead + "A 1 2 3 KEY SIRAD END", "KEY channel must permit Langley Analysis."},
        {kHead + "A 1 2 3 KEY NOLANG END", "KEY channel must permit Langley Analysis."},
        {kHead + "A 1 2 3 KEY TABLENL END", "KEY channel must permit Langley Analysis."},
        {kHead + "A 1 2 3 KEY VOID END", "KEY channel must permit Langley Analysis."},
        {tableCh, "End of File without needed TABLE"},
        {tableCh + Table("WE1"), "End of File without needed TABLE"},
        {tableCh + "XY1 1.0", "Expected \"WEnn\" or \"SNnn\" (where nn are n or nn digits) table."},
        {tableCh + "WEx 1.0", "\"WEnn\" or \"SNnn\" digits not valid."},
        {tableCh + "WE 1.0", "\"WEnn\" or \"SNnn\" digits not valid."},
        {tableCh + "WE1.5 1.0", "\"WEnn\" or \"SNnn\" digits not valid."},
        {tableCh + "WE0 1.0", "\"WEnn\" or \"SNnn\" digits not valid."},
        {tableCh + "SN2 1.0", "\"WEnn\" or \"SNnn\" digits not valid."},
        {kHead + "A 1 2 3 LICOR T 4 5 6 TABLE END " + Table("WE1"),
         "Table(s) present for channel(s) identified as NONE, NOLANG, LICOR, SIRAD."},
        {tableCh + Table("WE1") + Table("WE1"), "Duplicate Table Entries."},
        // A VOID channel takes two tables in all; its third fails like a table for NONE.
        {kHead + "V 1 2 3 VOID T 4 5 6 TABLE END " + Table("WE1") + Table("SN1") + Table("WE1"),
         "Table(s) present for channel(s) identified as NONE, NOLANG, LICOR, SIRAD."},
        {tableCh + Table("WE1", "2.0"), "Correction range must be 0 to < 2.0"},
        {tableCh + Table("WE1", "-0.01"), "Correction range must be 0 to < 2.0"},
        {tableCh + Table("WE1", "1e999"), "Correction range must be 0 to < 2.0"},
        {tableCh + Table("WE1", "one"), "one  .....This is not a valid number . "},
        {tableCh + "WE1 " + Values("1.0", 180), "File ends where valid number expected."},
        {tableCh + "WE1 " + Values("1.0"), "File ends where END (of TABLE) required."},
        {tableCh + "WE1 " + Values("1.0") + "FIN", "END (of table) required . "},
    };
    for (const auto& c : cases) {
        std::string msg;
        auto info = Parse(c.text, msg);
        EXPECT_EQ(info, nullptr) << c.text.substr(0, 80);
        EXPECT_EQ(msg, c.message) << c.text.substr(0, 80);
    }
    std::string msg;
    // A null buffer of length 0 gives "No File." rather than "Empty File.".
    EXPECT_EQ(ParseSolarInfo(nullptr, 0, msg), nullptr);
    EXPECT_EQ(msg, "No File.");
}

TEST(ParseSolarInfo, ChoicesWhereTheFormatIsOpen) {
    // Tables are registered for channels 1..20 only.
    std::string chans;
    for (int i = 1; i <= 20; ++i)
        chans += "C" + std::to_string(i) + " 1 2 3 NONE\n";
    std::string msg;
    // Twenty channels come before the TABLE channel, so its table is named WE21. That number is
    // outside the accepted 1 to 20 range, and the message quotes the table name.
    auto info = Parse(kHead + chans + "T21 1 2 3 TABLE END " + Table("WE21"), msg);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(msg, "Correction tables are accepted for channels 1 to 20 only: \"WE21\".");
    // Messages never exceed 255 characters, even for a huge token.
    info = Parse("MULTIFILTER 7 23 " + std::string(1000, 'x'), msg);
    EXPECT_EQ(msg.size(), 255u);
    EXPECT_EQ(msg.substr(0, 3), "xxx");
    // "$" alone is no number.
    info = Parse("MULTIFILTER $ 23", msg);
    EXPECT_EQ(msg, "$  .....This is not a valid number . ");
}

TEST(ParseSolarInfo, ValidFiles) {
    std::string msg;
    // Zero channels are allowed, and text after the closing END is not read. Plain MULTIFILTER has
    // no head ID field, so HeadId is set equal to UnitId.
    auto info = Parse("MULTIFILTER 0 1 0 32000 LAMBDAS END trailing garbage is ignored", msg);
    ASSERT_NE(info, nullptr) << msg;
    EXPECT_EQ(msg, "");
    EXPECT_EQ(info->ChannelCount, 0);
    EXPECT_EQ(info->KeyChannel, -1);
    EXPECT_FALSE(info->IsDefault);
    EXPECT_EQ(info->HeadId, info->UnitId);

    // Newlines separate tokens like spaces, the unit ID may be hex, and valid-from may be written
    // with an exponent. MULTIFILTER32 stores HeadModel 3, PHOTOMETER 0 and RADIOMETER 1, and the
    // bounds 32000 and 64000 are both accepted.
    info = Parse("MULTIFILTER32\n7\n23\n$1F\n4660\n3.2E4 LAMBDAS\nEND", msg);
    ASSERT_NE(info, nullptr) << msg;
    EXPECT_EQ(info->UnitId, 31);
    EXPECT_EQ(info->HeadId, 4660);
    EXPECT_EQ(info->HeadModel, 3);
    EXPECT_DOUBLE_EQ(info->ValidFrom, 32000);

    info = Parse("PHOTOMETER 1 3 5 64000 LAMBDAS END", msg);
    ASSERT_NE(info, nullptr) << msg;
    EXPECT_EQ(info->HeadModel, 0);
    info = Parse("RADIOMETER 1 3 5 40000.75 LAMBDAS END", msg);
    ASSERT_NE(info, nullptr) << msg;
    EXPECT_EQ(info->HeadModel, 1);

    // "KEY" in the name position is a name, and the underscore in "Band_1" becomes a space. Tables
    // may appear in any order. SN3 ends with 0 after 180 values of 1.99999, and TABLENL gets the
    // out-of-range direct column 40000.
    const std::string text = kHead +
                             "KEY 0 7 14 NOLANG\n"
                             "Band_1 1 8 15 KEY LICOR\n"
                             "T3 2 9 16 TABLE\n"
                             "V4 3 10 17 VOID\n"
                             "N5 4 11 40000 TABLENL\n"
                             "END\n" +
                             Table("SN5", "0.5") + Table("WE3", "1.0") + Table("SN4") + Table("WE4") +
                             "SN3 " + Values("1.99999", 180) + "0 END\n" + Table("WE5", "1.5");
    info = Parse(text, msg);
    ASSERT_NE(info, nullptr) << msg;
    EXPECT_EQ(info->ChannelCount, 5);
    EXPECT_EQ(info->Channels[1].Name, "KEY"); // KEY in the place of a name is a name
    EXPECT_EQ(info->Channels[2].Name, "Band 1");
    EXPECT_EQ(info->KeyChannel, 2);
    EXPECT_EQ(info->Channels[2].Type, kChanLicor);
    EXPECT_EQ(info->Channels[5].DirectColumn, 0); // magnitude >= 32768 is taken as 0
    ASSERT_EQ(info->Tables.size(), 2u);           // VOID tables are not kept
    const CorrectionBlock* t3 = ChannelTable(*info, 3);
    const CorrectionBlock* t5 = ChannelTable(*info, 5);
    ASSERT_TRUE(t3 && t5);
    EXPECT_EQ(t3, &info->Tables[0]);
    EXPECT_EQ(t5, &info->Tables[1]);
    // Entries are stored as the value times 32768: 0.5 gives 16384, 1.0 gives 32768 and 1.5 gives
    // 49152. 1.99999 would give 65535.67 and is capped at 65535. SN values occupy indexes 0..180,
    // and WE values start at kTableEntries.
    EXPECT_EQ((*t3)[0], 65535);                  // 1.99999 -> capped
    EXPECT_EQ((*t3)[180], 0);                    // SN half, +90 degrees
    EXPECT_EQ((*t3)[kTableEntries], 32768);      // WE half = 1.0
    EXPECT_EQ((*t5)[0], 16384);                  // SN 0.5
    EXPECT_EQ((*t5)[kTableEntries + 90], 49152); // WE 1.5
    // VOID channel 4 keeps no table, and channels 0 and 6 are outside the parsed channels, so all
    // three give null.
    EXPECT_EQ(ChannelTable(*info, 4), nullptr);
    EXPECT_EQ(ChannelTable(*info, 0), nullptr);
    EXPECT_EQ(ChannelTable(*info, 6), nullptr);

    // Langley-usable direct columns: NOLANG, SIRAD, TABLENL and absent columns are not.
    EXPECT_EQ(LangleyDirectColumn(*info, 1), -1);
    EXPECT_EQ(LangleyDirectColumn(*info, 2), 15);
    EXPECT_EQ(LangleyDirectColumn(*info, 3), 16);
    EXPECT_EQ(LangleyDirectColumn(*info, 4), 17); // VOID is usable
    EXPECT_EQ(LangleyDirectColumn(*info, 5), -1);
    EXPECT_EQ(LangleyDirectColumn(*info, 6), -1);
}

// Photometer and radiometer heads get one channel with direct 0, diffuse 1 and total 2, differing
// only in name and type. For a multifilter head, totals start at FirstShadowbandColumn and diffuse
// and direct follow 7 and 14 columns later, so channel 2 gets 3, 10 and 17. Channels 1 and 7 are
// NOLANG. Without a shadowband there are no channels and direct columns are -1.
TEST(DefaultSolarInfo, FromHeaders) {
    DataHeader h;
    h.HeadModel = kPhotometer;
    h.HasShadowband = true;
    h.ShadowbandChannels = 1;
    h.DataColumns = 3;
    SolarInfo d = DefaultSolarInfo(h);
    EXPECT_TRUE(d.IsDefault);
    EXPECT_EQ(d.UnitId, -1);
    EXPECT_EQ(d.ChannelCount, 1);
    EXPECT_EQ(d.Channels[1].Name, "Photopic");
    EXPECT_EQ(d.Channels[1].Type, kChanLicor);
    EXPECT_EQ(d.Channels[1].DirectColumn, 0);
    EXPECT_EQ(d.Channels[1].DiffuseColumn, 1);
    EXPECT_EQ(d.Channels[1].TotalColumn, 2);

    h.HeadModel = kRadiometer;
    d = DefaultSolarInfo(h);
    EXPECT_EQ(d.Channels[1].Name, "Si Radiometer");
    EXPECT_EQ(d.Channels[1].Type, kChanSirad);

    h.HeadModel = kMultifilter;
    h.ShadowbandChannels = 7;
    h.FirstShadowbandColumn = 3;
    h.DataColumns = 23;
    d = DefaultSolarInfo(h);
    EXPECT_EQ(d.ChannelCount, 7);
    EXPECT_EQ(d.Channels[2].Name, "Channel 2");
    EXPECT_EQ(d.Channels[2].TotalColumn, 3);
    EXPECT_EQ(d.Channels[2].DiffuseColumn, 10);
    EXPECT_EQ(d.Channels[2].DirectColumn, 17);
    EXPECT_EQ(d.Channels[1].Type, kChanNoLang);
    EXPECT_EQ(d.Channels[7].Type, kChanNoLang);
    EXPECT_EQ(d.Channels[4].Type, kChanNone);

    h.HasShadowband = false;
    d = DefaultSolarInfo(h);
    EXPECT_EQ(d.ChannelCount, 0);
    EXPECT_EQ(d.ShadowbandChannels, 0);
    EXPECT_EQ(d.Channels[1].DirectColumn, -1);
    EXPECT_EQ(d.Channels[1].Type, kChanNoLang);
}
