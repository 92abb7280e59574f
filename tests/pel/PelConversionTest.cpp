// The integrated calibration profile: opening a .sol/.cal pair with the profile, and writing it back.
#include "model/ModelFixture.h"
#include "pel/CalibInfo.h"
#include "pel/PelConversion.h"
#include "pel/SampleCal.h"
#include "solar/SolarInfoParse.h"
#include "solar/SolarInfoWriter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace lumlog::test {
namespace {

namespace fs = std::filesystem;

// ---- fixtures -----------------------------------------------------------------------------------

// 181 table values, with uneven spacing that the writer must keep.
std::string Table(const std::string& head) {
    // A value is "0.99000\t" when k is a multiple of 3 and "1.0 " otherwise. A line break follows
    // every 20th value (k = 19, 39, ... 179). A blank line and END close each table.
    std::string s = head + "\n";
    for (int k = 0; k <= 180; ++k)
        s += (k % 3 ? "1.0 " : "0.99000\t") + std::string(k % 20 == 19 ? "\n" : "");
    return s + "\nEND\n";
}

// Counter 0 (column 0), all-the-time channel 9 (1), shadowband channels 1 and 2 (totals 2 3,
// diffuse 4 5, direct 6 7) and the daytime-only channel 10 (8).
ProfileConfig BaseConfig() {
    // Every channel is first set to kNotLogged, so that only the channels listed below take output
    // columns. The value 2 stored in Counter[0] reappears in the log line "Counter[0]=2".
    ProfileConfig c;
    for (auto& k : c.Logging)
        k = kNotLogged;
    c.ShadowbandChannels = 2;
    c.Logging[1] = c.Logging[2] = kShadowband;
    c.Logging[9] = kAllTime;
    c.Logging[10] = kDaytimeOnly;
    c.Counter[0] = 2;
    return c;
}

// The two tables' heads end in 4, the place of Filter_2 among the LAMBDAS lines. When Filter_2
// moves to third place, they are written as SN3 and WE3. The text after the last table must come
// back too.
const std::string kTables = Table("SN4") + Table("WE4") + "\n  notes after the tables\n";

// The head gives the label, the shadowband channel count 2, the output column count 9, the board
// ID 101 and the head ID 201; the mismatch cases in OpeningMessages change each in turn. Each
// LAMBDAS line gives a channel name, its total, diffuse and direct columns (-1 where it has none)
// and its type. For a shadowband channel, diffuse = total + 2 and direct = total + 4, so Filter_1
// uses columns 2, 4 and 6.
const std::string kBaseSol = "MULTIFILTER32 2 9 101 201 45444\n"
                             "LAMBDAS\n"
                             "Wind 0 -1 -1 NOLANG\n"
                             "Battery 1 -1 -1 NOLANG\n"
                             "Filter_1 2 4 6 NONE\n"
                             "Filter_2 3 5 7 KEY TABLE\n"
                             "Temp 8 -2 -1 NOLANG\n"
                             "END\n" +
                             kTables;

// The program holds things the conversion must leave alone: SETERRORS texts with quotes and
// "OUT(", a comment containing an output statement, a lower-case "out" with a blank before its
// parenthesis, and a trailing comment that quotes DATA(0,7). DATA's second argument counts columns
// from 1. DATA(0,1) reads column 0 (Wind), DATA(0,7) reads column 6 (Filter_1's direct) and
// DATA(-1, 9) reads column 8 (Temp).
const std::string kBaseProgram = "SETERRORS NA \"gap\" OUT( ;\n"
                                 "# \"quoted\" words and OUT(1,2) in a comment stay as they are\n"
                                 "DECLARE K;\n"
                                 "K := 2;\n"
                                 "REPEAT\n"
                                 "OUT(5,0) := DATA(0,1); OUT(5,2) := DATA(0,2) * 5 / 4096;\n"
                                 "out (2,4) := DATA(0, 7) * K;   # direct-normal of DATA(0,7)\n"
                                 "IOUT(6) := DATA(0,8) + DATA(-1, 9);\n";

// There are four PRODUCES entries, two of them on one line, for the four output statements in
// kBaseProgram.
const std::string kBaseCal = "MULTIFILTER32 2 9 101 201 45444 NONSTANDARD\n"
                             "PRODUCES\n"
                             "  Wind, counts;\n"
                             "  Battery, V;  Direct_1, W/m2/nm;\n"
                             "  Direct_2, W/m2/nm;\n"
                             "END\n" +
                             kBaseProgram;

// The same program in integrated form: every output statement carries its heading and unit (also
// the second one of a line), DATA names its column.
const std::string kIntegrated =
    "SETERRORS NA \"gap\" OUT( ;\n"
    "# \"quoted\" words and OUT(1,2) in a comment stay as they are\n"
    "DECLARE K;\n"
    "K := 2;\n"
    "REPEAT\n"
    "OUT(\"Wind\",\"counts\",5,0) := DATA(0,\"Wind!Total\"); OUT(\"Battery\",\"V\",5,2) := "
    "DATA(0,\"Battery!Total\") * 5 / 4096;\n"
    "out (\"Direct 1\",\"W/m2/nm\",2,4) := DATA(0, \"Filter 1!Direct\") * K;   # direct-normal of DATA(0,7)\n"
    "IOUT(\"Direct 2\",\"W/m2/nm\",6) := DATA(0,\"Filter 2!Direct\") + DATA(-1, \"Temp!Total\");\n";

// The file is read in binary, so CR LF bytes reach the comparisons unchanged. A file that cannot
// be opened yields an empty string.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
// The file is written in binary, so no newline translation alters the text.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Only the first occurrence is replaced. When from is missing, the EXPECT records a failure and
// the text comes back unchanged, so a case that edits nothing cannot pass unnoticed.
std::string Replaced(std::string s, const std::string& from, const std::string& to) {
    size_t p = s.find(from);
    EXPECT_NE(p, std::string::npos) << from;
    if (p != std::string::npos)
        s.replace(p, from.size(), to);
    return s;
}

// ---- what the files mean: compiled code and Solar Info --------------------------------------------

struct CalMeaning {
    // These are the parts of a compiled .cal text that a round trip must keep. When error is not
    // empty, the other fields keep their defaults.
    std::string error, listing;
    std::vector<std::string> names, units;
    CalibHead head;
    bool standard = false;
};

CalMeaning CompileCal(const std::string& text) {
    CalMeaning m;
    CalibState st;
    // Code gets kWorkAreaSize zero bytes before CompileCalibInfo writes into it. CodeStart and
    // kCodeSpace later bound the listing.
    st.Code.assign(CalibState::kWorkAreaSize, 0);
    m.error = CompileCalibInfo(text.data(), static_cast<int32_t>(text.size()), '\n', st);
    // After a compile error, only error is set. The callers compare errors before anything else.
    if (!m.error.empty())
        return m;
    // Line marks only count source lines: PRODUCES is laid out one entry per line when written.
    std::istringstream in(
        ListPEL(st.CodeStart(), CalibState::kCodeSpace, st.RepeatEntry, st.Variables(), st.VariableSize()));
    for (std::string line; std::getline(in, line);)
        if (line != "LINE")
            m.listing += line + "\n";
    m.names = st.OutputNames;
    m.units = st.OutputUnits;
    m.head = st.Head;
    m.standard = st.Standard;
    return m;
}

void ExpectSameSolarInfo(const std::string& a, const std::string& b) {
    std::string ma, mb;
    // Both texts go through ParseSolarInfo. Their messages must match and both must parse or
    // neither. Only then are the fields compared.
    auto ia = ParseSolarInfo(reinterpret_cast<const uint8_t*>(a.data()), static_cast<int32_t>(a.size()), ma);
    auto ib = ParseSolarInfo(reinterpret_cast<const uint8_t*>(b.data()), static_cast<int32_t>(b.size()), mb);
    ASSERT_EQ(ma, mb);
    ASSERT_EQ(!ia, !ib);
    if (!ia)
        return;
    EXPECT_EQ(ia->UnitId, ib->UnitId);
    EXPECT_EQ(ia->HeadId, ib->HeadId);
    EXPECT_EQ(ia->ShadowbandChannels, ib->ShadowbandChannels);
    EXPECT_EQ(ia->DataColumns, ib->DataColumns);
    EXPECT_EQ(ia->HeadModel, ib->HeadModel);
    EXPECT_EQ(ia->ValidFrom, ib->ValidFrom);
    EXPECT_EQ(ia->KeyChannel, ib->KeyChannel);
    ASSERT_EQ(ia->ChannelCount, ib->ChannelCount);
    // Channels are compared from index 1 through ChannelCount, so the entry at index 0 is never
    // looked at.
    for (int i = 1; i <= ia->ChannelCount; ++i) {
        const SolarChannel &x = ia->Channels[static_cast<size_t>(i)],
                           &y = ib->Channels[static_cast<size_t>(i)];
        EXPECT_EQ(x.Name, y.Name);
        EXPECT_EQ(x.TotalColumn, y.TotalColumn);
        EXPECT_EQ(x.DiffuseColumn, y.DiffuseColumn);
        EXPECT_EQ(x.DirectColumn, y.DirectColumn);
        EXPECT_EQ(x.Type, y.Type);
    }
    EXPECT_EQ(ia->Tables, ib->Tables);
}

// Open, Apply (built in memory), reopen: the written files mean the same as the originals, and
// reading them again gives the same integrated program and channels.
void ExpectRoundTrip(const std::string& sol, const std::string& cal, const ProfileConfig& config) {
    PelConversion c;
    ASSERT_TRUE(c.OpenTexts(sol, cal, config)) << c.Error() << "\n" << cal;
    std::string sol2, cal2;
    ASSERT_TRUE(c.BuildFiles(sol2, cal2)) << c.Error() << "\n" << c.Program;

    // The original .cal and the written one must compile to the same code, names, units, head
    // fields and STANDARD flag. Only LINE marks may differ, because CompileCal drops them.
    const CalMeaning a = CompileCal(cal), b = CompileCal(cal2);
    EXPECT_EQ(a.error, b.error) << cal2;
    EXPECT_EQ(a.listing, b.listing) << cal << "\n----\n" << cal2;
    EXPECT_EQ(a.names, b.names);
    EXPECT_EQ(a.units, b.units);
    EXPECT_EQ(a.head.HeadModel, b.head.HeadModel);
    EXPECT_EQ(a.head.ShadowbandChannels, b.head.ShadowbandChannels);
    EXPECT_EQ(a.head.DataColumns, b.head.DataColumns);
    EXPECT_EQ(a.head.UnitId, b.head.UnitId);
    EXPECT_EQ(a.head.HeadId, b.head.HeadId);
    EXPECT_EQ(a.head.ValidFrom, b.head.ValidFrom);
    EXPECT_EQ(a.standard, b.standard);
    ExpectSameSolarInfo(sol, sol2);

    // Reopening the written pair must give back the same integrated program and channel list.
    PelConversion d;
    ASSERT_TRUE(d.OpenTexts(sol2, cal2, config)) << d.Error() << "\n" << cal2;
    EXPECT_EQ(d.Program, c.Program);
    EXPECT_EQ(d.ProducesCount(), c.ProducesCount());
    // The entry count is checked only when the original compiled, since names is empty otherwise.
    if (a.error.empty()) { // as many PRODUCES entries as the compiler counts output statements
        EXPECT_EQ(static_cast<size_t>(d.ProducesCount()), a.names.size());
    }
    ASSERT_EQ(d.Channels.size(), c.Channels.size());
    for (size_t i = 0; i < c.Channels.size(); ++i) {
        EXPECT_EQ(d.Channels[i].Name, c.Channels[i].Name);
        EXPECT_EQ(d.Channels[i].TypeText, c.Channels[i].TypeText);
        EXPECT_EQ(d.Channels[i].Total, c.Channels[i].Total);
        EXPECT_EQ(d.Channels[i].Source, c.Channels[i].Source);
        EXPECT_EQ(d.Channels[i].Index, c.Channels[i].Index);
    }
    // Building from the reopened pair must give byte-identical files, so a second Apply rewrites
    // nothing.
    std::string sol3, cal3;
    ASSERT_TRUE(d.BuildFiles(sol3, cal3));
    EXPECT_EQ(sol3, sol2);
    EXPECT_EQ(cal3, cal2);
}

// A profile and a .sol file for a head: n shadowband channels and all-the-time channels for the
// other columns, every channel named.
ProfileConfig ConfigFor(int n, int columns) {
    // ConfigFor logs channels n+1 onward as all-the-time channels, one for each column left after
    // the 3n shadowband columns. For example, n = 2 and 8 columns log channels 3 and 4.
    ProfileConfig c;
    for (auto& k : c.Logging)
        k = kNotLogged;
    ApplyShadowbandChannels(c, n);
    for (int i = 0; i < columns - 3 * n; ++i)
        c.Logging[n + 1 + i] = kAllTime;
    return c;
}
std::string SolFor(const std::string& head, int n, int columns) {
    // The all-the-time channels take columns 0 to aux-1, and each is named after the profile
    // channel number ConfigFor logs for it. The filters follow, with total, diffuse and direct
    // columns aux + i, aux + n + i and aux + 2n + i. For n = 2 and 8 columns this gives Aux_3 0,
    // Aux_4 1, Filter_1 2 4 6 and Filter_2 3 5 7.
    std::string s = head + "\nLAMBDAS\n";
    const int aux = columns - 3 * n;
    for (int i = 0; i < aux; ++i)
        s += "Aux_" + std::to_string(n + 1 + i) + " " + std::to_string(i) + " -1 -1 NOLANG\n";
    for (int i = 0; i < n; ++i)
        s += "Filter_" + std::to_string(i + 1) + " " + std::to_string(aux + i) + " " +
             std::to_string(aux + n + i) + " " + std::to_string(aux + 2 * n + i) + " NONE\n";
    return s + "END\n";
}

// ---- opening ------------------------------------------------------------------------------------

TEST(PelConversion, OpensThePairIntoTheIntegratedProgram) {
    PelConversion c;
    ASSERT_TRUE(c.OpenTexts(kBaseSol, kBaseCal, BaseConfig())) << c.Error();
    EXPECT_EQ(c.Program, kIntegrated);
    EXPECT_EQ(c.ProducesCount(), 4);
    // The columns follow the log. Counter 0 takes column 0 and channel 9 takes column 1. The
    // shadowband totals take 2 and 3, and their diffuse and direct columns take 4 to 7, which
    // leaves 8 for daytime-only channel 10.
    const std::vector<std::string> log = {
        "Processing Sol file header",
        "Processing Cal file header",
        "Verifying LUMLOG Profile channels with Solar Information",
        "Counter[0]=2 (OutputColumn=0)",
        "All-the-Time Ch[9] (OutputColumn=1)",
        "Shadowband Channel[1] (OutputColumn=2)",
        "Shadowband Channel[2] (OutputColumn=3)",
        // The daytime-only channel follows the shadowband channels' diffuse and direct columns.
        "Daytime-Only Ch[10] (OutputColumn=8)",
        "Found 4 PRODUCES entries",
    };
    EXPECT_EQ(c.Log(), log);
    EXPECT_EQ(c.SolHead().Label, "MULTIFILTER32");
    EXPECT_EQ(c.SolHead().HeadId, 201);
    EXPECT_FALSE(c.Standard());
    // DataColumnNames lists the 9 columns in column order, each as the channel name with
    // underscores read as blanks, "!", then its role.
    const std::vector<std::string> columns = {"Wind!Total",      "Battery!Total",    "Filter 1!Total",
                                              "Filter 2!Total",  "Filter 1!Diffuse", "Filter 2!Diffuse",
                                              "Filter 1!Direct", "Filter 2!Direct",  "Temp!Total"};
    EXPECT_EQ(c.DataColumnNames(), columns);
    // Channels follow the LAMBDAS order: Wind (the counter), Battery, Filter 1, Filter 2, Temp.
    // Temp holds column 8, which the log gives to channel 10, so Channels[4].Index is 10.
    ASSERT_EQ(c.Channels.size(), 5u);
    EXPECT_EQ(c.Channels[0].Source, PelChannelSource::Counter);
    EXPECT_EQ(c.Channels[3].Name, "Filter 2");
    EXPECT_EQ(c.Channels[3].TypeText, "KEY TABLE");
    EXPECT_EQ(c.Channels[4].Index, 10);
    // Only the first DECLARE statement is read, whatever its case. The bounds of A are dropped,
    // and Z from the second DECLARE is not listed.
    EXPECT_EQ(PelConversion::DeclaredVariables("# x\n  declare K, A[3,2], TEMP1 ;\nDECLARE Z;"),
              (std::vector<std::string>{"K", "A", "TEMP1"}));
}

// One shadowband channel in column 0 and one daytime-only channel: the daytime channel is looked
// up at column 3, after the shadowband channel's total, diffuse and direct columns.
TEST(PelConversion, DaytimeOnlyChannelAfterTheShadowbandColumns) {
    ProfileConfig c;
    for (auto& k : c.Logging)
        k = kNotLogged;
    ApplyShadowbandChannels(c, 1);
    c.Logging[12] = kDaytimeOnly;
    // Band uses columns 0, 1 and 2, and UV uses column 3. DATA(0,4) therefore names column 3,
    // which becomes "UV!Total".
    const std::string sol = "MULTIFILTER 1 4 7 40000\nLAMBDAS\nBand 0 1 2 NONE\nUV 3 -1 -1 NOLANG\nEND\n";
    const std::string cal =
        "MULTIFILTER 1 4 7 40000\nSTANDARD\nPRODUCES A,u; END\nREPEAT\nOUT(1,1) := DATA(0,4);\n";
    PelConversion conv;
    ASSERT_TRUE(conv.OpenTexts(sol, cal, c)) << conv.Error();
    EXPECT_EQ(conv.Log().back(), "Found 1 PRODUCES entries");
    EXPECT_NE(std::find(conv.Log().begin(), conv.Log().end(), "Daytime-Only Ch[12] (OutputColumn=3)"),
              conv.Log().end());
    EXPECT_EQ(conv.Program, "REPEAT\nOUT(\"A\",\"u\",1,1) := DATA(0,\"UV!Total\");\n");
    ExpectRoundTrip(sol, cal, c);
}

TEST(PelConversion, OpeningMessages) {
    // The first "END\n" in kBaseSol closes LAMBDAS, so cutting there also drops the tables.
    const std::string noEnd = kBaseSol.substr(0, kBaseSol.find("END\n"));
    const struct {
        // Each case changes one thing in the sol text, the cal text or the profile. The exact
        // error is expected both from Error() and as the last log line.
        std::string sol, cal;
        ProfileConfig config;
        std::string error;
    } cases[] = {
        {"MULTIFILTER32 2 9 101 201 45444", kBaseCal, BaseConfig(), "Sol file is too short."},
        {kBaseSol, "MULTIFILTER32 2 9 101 201 45444 NONSTANDARD", BaseConfig(), "Cal file is too short."},
        {Replaced(kBaseSol, "2 9 101", "2 5 101"), kBaseCal, BaseConfig(),
         "There are too few output columns defined in the Sol file."},
        {kBaseSol, Replaced(kBaseCal, "MULTIFILTER32 2 9 101 201", "PHOTOMETER 2 9 101"), BaseConfig(),
         "The instrument labels is/are different in the Sol and Cal files.  (PHOTOMETER)"},
        {kBaseSol, Replaced(kBaseCal, "2 9 101", "3 9 101"), BaseConfig(),
         "The Number of Shadowband channels is/are different in the Sol and Cal files."},
        {kBaseSol, Replaced(kBaseCal, "2 9 101", "2 10 101"), BaseConfig(),
         "The Number of Output Columns is/are different in the Sol and Cal files."},
        {kBaseSol, Replaced(kBaseCal, "101 201", "102 201"), BaseConfig(),
         "The Board ID is/are different in the Sol and Cal files."},
        {kBaseSol, Replaced(kBaseCal, "101 201", "101 202"), BaseConfig(),
         "The Head ID is/are different in the Sol and Cal files."},
        {kBaseSol, Replaced(kBaseCal, "NONSTANDARD", "STANDARDS"), BaseConfig(),
         "The label STANDARD or NONSTANDARD was not found."},
        {Replaced(kBaseSol, "LAMBDAS", "LAMBDA"), kBaseCal, BaseConfig(),
         "LAMBDAS section not found in Sol file."},
        {noEnd, kBaseCal, BaseConfig(), "Could not find the END clause of the LAMBDAS section"},
        {kBaseSol, kBaseCal,
         [] {
             ProfileConfig c = BaseConfig();
             c.ShadowbandChannels = 3;
             return c;
         }(),
         "The configured Shadowband Channels is/are different in the Sol File and LUMLOG Profile.  Close "
         "this "
         "window and configure your LUMLOG Profile properly!"},
        {Replaced(kBaseSol, "Wind 0 -1 -1", "Wind 0 0 -1"), kBaseCal, BaseConfig(),
         "Expected only a single output column for this counter. Offending Info[1]"},
        {Replaced(kBaseSol, "Battery 1 -1 -1", "Battery 1 1 -1"), kBaseCal, BaseConfig(),
         "Expected only a single output column for this channel. Offending Info[2]"},
        {Replaced(kBaseSol, "Filter_1 2 4 6", "Filter_1 2 5 6"), kBaseCal, BaseConfig(),
         "The diffuse offset is not correct OR incorrect number of shadowband channels. Offending Info[3]"},
        {Replaced(kBaseSol, "Filter_1 2 4 6", "Filter_1 2 4 7"), kBaseCal, BaseConfig(),
         "The direct offset is not correct OR incorrect number of shadowband channels. Offending Info[3]"},
        {kBaseSol, kBaseCal,
         [] {
             ProfileConfig c = BaseConfig();
             c.Logging[11] = kDaytimeOnly;
             return c;
         }(),
         "More channels are configured in LUMLOG Profile than in Sol file."},
        {kBaseSol, kBaseCal,
         [] {
             ProfileConfig c = BaseConfig();
             c.Logging[10] = kNotLogged;
             return c;
         }(),
         "There are unassigned Sol entries which require a channel definition in the LUMLOG Profile. "
         "Offending "
         "Info[5]"},
        {kBaseSol, Replaced(kBaseCal, "PRODUCES", "PRODUCE"), BaseConfig(),
         "PRODUCES section not found in Cal file."},
        {kBaseSol, Replaced(kBaseCal, "  Direct_2, W/m2/nm;\n", ""), BaseConfig(),
         "There are too many OUT/IOUT statments without an associated PRODUCES entry in the Cal file."},
        // Beyond the literal reading: what could not come back is refused when opening.
        {kBaseSol, Replaced(kBaseCal, "  Direct_2, W/m2/nm;\n", "  Direct_2, W/m2/nm; Spare, V;\n"),
         BaseConfig(), "There are more PRODUCES entries than OUT/IOUT statements in the Cal file."},
        {kBaseSol, Replaced(kBaseCal, "Battery, V;", "Battery, \"V\";"), BaseConfig(),
         "PRODUCES entry 2 of the Cal file holds a double quote, which an output statement cannot show."},
        {kBaseSol, Replaced(kBaseCal, "K := 2;", "K := \"2\";"), BaseConfig(),
         "Line 4 of the Cal program holds a double quote, which the integrated program keeps for names."},
        {kBaseSol, Replaced(kBaseCal, "MULTIFILTER32 2 9 101 201 45444", "MULTIFILTER32 2 9 101 201 4544"),
         BaseConfig(), "Cal file header: Impossible Valid-from date!"},
    };
    // Every case uses a fresh PelConversion, so no state carries over from a refused opening.
    for (const auto& t : cases) {
        PelConversion c;
        EXPECT_FALSE(c.OpenTexts(t.sol, t.cal, t.config)) << t.error;
        EXPECT_EQ(c.Error(), t.error);
        ASSERT_FALSE(c.Log().empty());
        EXPECT_EQ(c.Log().back(), t.error);
    }
    // After a failed opening, BuildFiles refuses with its own error rather than writing half-read
    // files.
    PelConversion c;
    EXPECT_FALSE(c.OpenTexts(kBaseSol, "x\ny", BaseConfig()));
    std::string sol, cal;
    EXPECT_FALSE(c.BuildFiles(sol, cal)); // nothing to write after a failed opening
    EXPECT_EQ(c.Error(), "No Sol and Cal files are open.");
    EXPECT_FALSE(c.OpenTexts(kBaseSol, "x\ny", BaseConfig()));
    // OpeningFailureText puts a fixed sentence and a CR LF blank line before the last error. Here
    // the cal header starts with "x", which is no known instrument label.
    EXPECT_EQ(c.OpeningFailureText(),
              "An error occurred opening and processing the Sol, Cal, and configuration.  "
              "Review the log for details.\r\n\r\nCal file header: Found  \"x\"  "
              "......Expected \"MULTIFILTER32, MULTIFILTER, PHOTOMETER, or RADIOMETER\".");
}

TEST(PelConversion, FindsThePairAndOpensFromTheDirectory) {
    TempDir dir;
    // An empty directory offers nothing to choose.
    PelFileChoice none = FindCalSolFiles(dir.path().string());
    EXPECT_FALSE(none.CanChoose());
    WriteText(dir.file("head.sol"), kBaseSol);
    WriteText(dir.file("head.cal"), kBaseCal);
    WriteText(dir.file("notes.txt"), "x");
    // A directory named old.cal is skipped and notes.txt is ignored, so exactly one .sol and one
    // .cal remain.
    fs::create_directory(dir.file("old.cal")); // a folder is no file
    PelFileChoice one = FindCalSolFiles(dir.path().string());
    EXPECT_TRUE(one.SinglePair());
    EXPECT_EQ(one.CalFiles, std::vector<std::string>{"head.cal"});
    PelConversion c;
    ASSERT_TRUE(c.Open(dir.path().string(), one.SolFiles[0], one.CalFiles[0], BaseConfig())) << c.Error();
    // The first three log lines record the path and the two file names.
    const std::vector<std::string> head(c.Log().begin(), c.Log().begin() + 3);
    EXPECT_EQ(head, (std::vector<std::string>{"Path to Cal/Sol files:  " + dir.path().string(),
                                              "Sol File: head.sol", "Cal File: head.cal"}));
    EXPECT_EQ(c.SolText(), kBaseSol);
    EXPECT_EQ(c.CalText(), kBaseCal);

    // A second .cal with an upper-case extension is found too. With two .cal files there is no
    // single pair, but a choice can still be offered.
    WriteText(dir.file("B.CAL"), kBaseCal);
    PelFileChoice two = FindCalSolFiles(dir.path().string());
    EXPECT_FALSE(two.SinglePair());
    EXPECT_TRUE(two.CanChoose());
    EXPECT_EQ(two.CalFiles, (std::vector<std::string>{"B.CAL", "head.cal"}));

    // A missing file is refused, and the error names it.
    EXPECT_FALSE(c.Open(dir.path().string(), "missing.sol", "head.cal", BaseConfig()));
    EXPECT_NE(c.Error().find("missing.sol"), std::string::npos) << c.Error();
}

// ---- writing back ---------------------------------------------------------------------------------

TEST(PelConversion, ApplyWritesBackupsTheExactLinesAndTheTablesAsTheyWere) {
    TempDir dir;
    WriteText(dir.file("head.sol"), kBaseSol);
    WriteText(dir.file("head.cal"), kBaseCal);
    PelConversion c;
    // The directory is given with a trailing "/" here and without one elsewhere; both forms open.
    // Apply(nullptr) writes the files without touching any profile.
    ASSERT_TRUE(c.Open(dir.path().string() + "/", "head.sol", "head.cal", BaseConfig())) << c.Error();
    ASSERT_TRUE(c.Apply(nullptr)) << c.Error();
    // The backups hold the original bytes of both files.
    EXPECT_EQ(ReadText(dir.file("head.sol.backup")), kBaseSol);
    EXPECT_EQ(ReadText(dir.file("head.cal.backup")), kBaseCal);
    // The head line is rewritten with fixed spacing and the valid-from value with five decimals.
    // PRODUCES gets one entry per line. The program after END matches the original byte for byte,
    // because the headings and units leave the output statements again.
    EXPECT_EQ(ReadText(dir.file("head.cal")), "MULTIFILTER32 2 9  101  201   45444.00000  NONSTANDARD\n"
                                              "PRODUCES\n"
                                              "Wind,counts;\n"
                                              "Battery,V;\n"
                                              "Direct_1,W/m2/nm;\n"
                                              "Direct_2,W/m2/nm;\n"
                                              "END\n" +
                                                  kBaseProgram);
    // LAMBDAS lines are rewritten in fixed-width columns. The tables after END are copied exactly,
    // including their uneven spacing.
    EXPECT_EQ(ReadText(dir.file("head.sol")), "MULTIFILTER32 2 9  101  201   45444.00000\n"
                                              "LAMBDAS\n"
                                              "Wind              0      -1      -1  NOLANG\n"
                                              "Battery           1      -1      -1  NOLANG\n"
                                              "Filter_1          2       4       6  NONE\n"
                                              "Filter_2          3       5       7  KEY TABLE\n"
                                              "Temp              8      -2      -1  NOLANG\n"
                                              "END\n" +
                                                  kTables);
    ExpectRoundTrip(kBaseSol, kBaseCal, BaseConfig());
}

// A unit that is a whole number, and a heading that is one, move into PRODUCES like any other:
// they are recognised by their quotes.
TEST(PelConversion, QuotedWholeNumberHeadingsAndUnitsMoveIntoProduces) {
    PelConversion c;
    ASSERT_TRUE(c.OpenTexts(kBaseSol, kBaseCal, BaseConfig()));
    // The integrated program is edited directly: Battery's heading becomes "2" with unit "1" and
    // blanks around them. Wind's heading gets blanks around it and an empty unit. The built .cal
    // must carry these into PRODUCES as Ratio,; and 2,1; and return the output statements to
    // OUT(5,0) and OUT(5,2).
    c.Program = Replaced(c.Program, "\"Battery\",\"V\"", "\"2\", \"1\" ");
    c.Program = Replaced(c.Program, "\"Wind\",\"counts\",", " \"Ratio\" ,\"\",");
    std::string sol, cal;
    ASSERT_TRUE(c.BuildFiles(sol, cal)) << c.Error();
    EXPECT_NE(cal.find("PRODUCES\nRatio,;\n2,1;\nDirect_1,W/m2/nm;\n"), std::string::npos) << cal;
    EXPECT_NE(cal.find("OUT(5,0) := DATA(0,1); OUT(5,2) := DATA(0,2)"), std::string::npos) << cal;
    const CalMeaning m = CompileCal(cal);
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(m.names, (std::vector<std::string>{"Ratio", "2", "Direct 1", "Direct 2"}));
    EXPECT_EQ(m.units, (std::vector<std::string>{"", "1", "W/m2/nm", "W/m2/nm"}));
}

// Apply gives DATA the column numbers of the channels as the profile logs them now.
TEST(PelConversion, ApplyNumbersTheColumnsFromTheProfile) {
    PelConversion c;
    ASSERT_TRUE(c.OpenTexts(kBaseSol, kBaseCal, BaseConfig()));
    c.Config.Logging[9] = kDaytimeOnly; // Battery now follows the shadowband columns, before Temp
    std::string sol, cal;
    ASSERT_TRUE(c.BuildFiles(sol, cal)) << c.Error();
    // With channel 9 daytime-only, the counter keeps column 0, the totals take 1 and 2, diffuse 3
    // and 4, and direct 5 and 6. Daytime-only channels 9 and 10 then take 7 and 8. So Battery
    // becomes DATA(0,8), Filter 1!Direct DATA(0,6), Filter 2!Direct DATA(0,7) and Temp DATA(-1,
    // 9). The comment still says DATA(0,7).
    EXPECT_NE(cal.find("OUT(5,0) := DATA(0,1); OUT(5,2) := DATA(0,8) * 5 / 4096;\n"
                       "out (2,4) := DATA(0, 6) * K;   # direct-normal of DATA(0,7)\n"
                       "IOUT(6) := DATA(0,7) + DATA(-1, 9);\n"),
              std::string::npos)
        << cal;
    // The sol text moves Battery to column 7 and Filter_1 to columns 1, 3 and 5.
    EXPECT_NE(sol.find("Battery           7      -1      -1  NOLANG\n"
                       "Filter_1          1       3       5  NONE\n"),
              std::string::npos)
        << sol;
    PelConversion d;
    // Reopened with the changed profile, the integrated program is unchanged, because it names
    // columns rather than numbering them.
    ASSERT_TRUE(d.OpenTexts(sol, cal, c.Config)) << d.Error();
    EXPECT_EQ(d.Program, c.Program);

    // A logged channel without a channel of the Sol file, and one that is no longer logged.
    c.Config.Logging[20] = kAllTime;
    // Channel 20 is logged, but no channel of the sol file covers it, so nothing is built.
    EXPECT_FALSE(c.BuildFiles(sol, cal));
    EXPECT_EQ(c.Error(),
              "The LUMLOG Profile logs Ch[20] but no channel of the Sol file belongs to it.  Give it a "
              "name.");
    c.Config.Logging[20] = kNotLogged;
    c.Config.Logging[10] = kNotLogged;
    // With channel 10 no longer logged, Temp is left without a logged channel.
    EXPECT_FALSE(c.BuildFiles(sol, cal));
    EXPECT_EQ(c.Error(), "The channel \"Temp\" belongs to no channel that the LUMLOG Profile logs.");
}

// The grid's edits: a renamed channel takes its data column names in the program along (in
// quotes only), a new channel is written after those of the file, a deleted one is not written.
TEST(PelConversion, ChannelsRenamedAddedAndDeleted) {
    PelConversion c;
    ASSERT_TRUE(
        c.OpenTexts(kBaseSol, Replaced(kBaseCal, "K := 2;", "K := 2; # Filter 1!Direct"), BaseConfig()));
    // FindChannel returns a place in Channels, not a channel number: profile channel 1 is Filter
    // 1, third in the list. There is no counter 1, so the result is -1.
    const int filter1 = c.FindChannel(PelChannelSource::Channel, 1);
    ASSERT_EQ(filter1, 2);
    EXPECT_EQ(c.FindChannel(PelChannelSource::Counter, 1), -1);
    // The rename rewrites quoted column names only: "Filter 1!Direct" inside DATA becomes "Band
    // A!Direct", while the comment keeps the old name.
    c.RenameChannel(static_cast<size_t>(filter1), "Band A");
    EXPECT_NE(c.Program.find("DATA(0, \"Band A!Direct\") * K;"), std::string::npos) << c.Program;
    EXPECT_NE(c.Program.find("# Filter 1!Direct"), std::string::npos);

    c.Config.Logging[11] = kDaytimeOnly;
    // Rain is appended after the five channels of the file, at place 5. Channel 11 is logged first
    // so that it has a column.
    EXPECT_EQ(c.AddChannel(PelChannelSource::Channel, 11, "Rain"), 5u);
    c.Config.Counter[0] = 0;
    c.DeleteChannel(static_cast<size_t>(c.FindChannel(PelChannelSource::Counter, 0)));
    // Wind's counter is unlogged and its channel deleted, so its DATA is pointed at Rain to keep
    // the program valid.
    c.Program = Replaced(c.Program, "DATA(0,\"Wind!Total\")", "DATA(0,\"Rain!Total\")");
    std::string sol, cal;
    ASSERT_TRUE(c.BuildFiles(sol, cal)) << c.Error();
    // The new layout puts Battery (channel 9, all-time) in column 0, Band_A in 1 3 5 and Filter_2
    // in 2 4 6, then daytime-only Temp (10) in 7 and Rain (11) in 8. The blank in "Band A" is
    // written as "_".
    EXPECT_NE(sol.find("LAMBDAS\n"
                       "Battery           0      -1      -1  NOLANG\n"
                       "Band_A            1       3       5  NONE\n"
                       "Filter_2          2       4       6  KEY TABLE\n"
                       "Temp              7      -2      -1  NOLANG\n"
                       "Rain              8      -1      -1  NOLANG\n"
                       "END\n"),
              std::string::npos)
        << sol;
    // Rain's column 8 gives DATA(0,9), Battery's column 0 gives DATA(0,1), and Band A's direct
    // column 5 gives DATA(0,6).
    EXPECT_NE(cal.find("OUT(5,0) := DATA(0,9); OUT(5,2) := DATA(0,1) * 5 / 4096;\n"
                       "out (2,4) := DATA(0, 6) * K;"),
              std::string::npos)
        << cal;
    std::string message;
    EXPECT_NE(ParseSolarInfo(reinterpret_cast<const uint8_t*>(sol.data()), static_cast<int32_t>(sol.size()),
                             message),
              nullptr)
        << message;
    EXPECT_EQ(CompileCal(cal).error, "");
    // Filter_2 moved from the fourth place to the third: its tables name it so.
    EXPECT_NE(sol.find("END\n" + Table("SN3") + Table("WE3") + "\n  notes after the tables\n"),
              std::string::npos)
        << sol;
    PelConversion d;
    ASSERT_TRUE(d.OpenTexts(sol, cal, c.Config)) << d.Error();
    EXPECT_EQ(d.Program, c.Program);

    // A Langley "No" that would not read back is refused.
    PelConversion e;
    ASSERT_TRUE(e.OpenTexts(kBaseSol, kBaseCal, BaseConfig()));
    // A KEY channel marked NOLANG is refused before anything is written. The message is the one
    // the sol reader would give.
    e.Channels[3].TypeText = "KEY NOLANG";
    EXPECT_FALSE(e.BuildFiles(sol, cal));
    EXPECT_EQ(e.Error(), "The Sol file would not read back: KEY channel must permit Langley Analysis.");
}

// A deleted channel's tables are left out; the tables of the channels after it are renumbered.
TEST(PelConversion, DeletedChannelsTablesAreLeftOut) {
    // A and B are all-the-time channels, and four tables follow in the order WE1, SN1, SN2, WE2.
    const std::string sol = "MULTIFILTER 0 2 7 40000\nLAMBDAS\nA 0 -1 -1 TABLENL\nB 1 -1 -1 TABLE\nEND\n" +
                            Table("WE1") + Table("SN1") + Table("SN2") + Table("WE2");
    const std::string cal =
        "MULTIFILTER 0 2 7 40000 NONSTANDARD\nPRODUCES B,u; END\nREPEAT\nOUT(1,1) := DATA(0,2);\n";
    ProfileConfig config = ConfigFor(0, 2);
    PelConversion c;
    ASSERT_TRUE(c.OpenTexts(sol, cal, config)) << c.Error();
    // Deleting A and unlogging profile channel 1 leave B as the only channel.
    c.DeleteChannel(0);
    c.Config.Logging[1] = kNotLogged;
    std::string sol2, cal2;
    ASSERT_TRUE(c.BuildFiles(sol2, cal2)) << c.Error();
    // Only B's tables remain, renumbered from 2 to 1 and kept in their order, SN then WE. The
    // column count falls from 2 to 1, and DATA(0,2) becomes DATA(0,1) because B moves to column 0.
    EXPECT_EQ(sol2,
              "MULTIFILTER 0 1  7   40000.00000\nLAMBDAS\nB                 0      -1      -1  TABLE\nEND\n" +
                  Table("SN1") + Table("WE1"));
    EXPECT_EQ(cal2, "MULTIFILTER 0 1  7   40000.00000  NONSTANDARD\nPRODUCES\nB,u;\nEND\nREPEAT\nOUT(1,1) := "
                    "DATA(0,1);\n");
}

TEST(PelConversion, ApplyRefusesWhatWouldNotReadBackAndWritesNothing) {
    const struct {
        std::string from, to, error;
    } cases[] = {
        {"OUT(\"Wind\",\"counts\",5,0)", "OUT(5,0)",
         "Line 6: the output statement needs its quoted column heading and unit: OUT(\"heading\", \"unit\", "
         "..."},
        {"\"Wind\",\"counts\"", "\"Wind_speed\",\"counts\"",
         "Line 6: the column heading \"Wind_speed\" holds \"_\", which the file reads as a blank."},
        {"\"Wind\",\"counts\"", "\"Wind\",\"m/s, mean\"",
         "Line 6: the unit \"m/s, mean\" holds \",\" or \";\", which end it in the PRODUCES section."},
        {"\"Wind\",\"counts\"", "\"end\",\"counts\"",
         "Line 6: the column heading \"end\" reads as the keyword END."},
        {"\"Wind\",\"counts\"", "\"\",\"counts\"", "Line 6: the column heading \"\" is empty."},
        {"\"Wind\",\"counts\"", "\"" + std::string(33, 'W') + "\",\"counts\"",
         "Line 6: the column heading \"" + std::string(33, 'W') + "\" has more than 32 characters."},
        {"\"Temp!Total\"", "\"Tmp!Total\"", "Line 8: \"Tmp!Total\" is not the name of a data column."},
        // A statement over two lines is named by the line it begins on.
        {"OUT(\"Battery\",", "OUT(\n \"Battery_V\",",
         "Line 6: the column heading \"Battery_V\" holds \"_\", which the file reads as a blank."},
        {"DATA(0,\"Battery!Total\")", "DATA(0,\n\"Batt!Total\")",
         "Line 6: \"Batt!Total\" is not the name of a data column."},
        {"K := 2;", "K := \"2\";",
         "Line 4: the quoted text \"2\" stands neither as an output statement's heading or unit nor as "
         "DATA's "
         "column."},
        {"K := 2;", "K := \"2;", "Line 4: a quoted text does not end on its line."},
    };
    // The files are written once. Every case is refused, so each reopening sees the original
    // files.
    TempDir dir;
    WriteText(dir.file("head.sol"), kBaseSol);
    WriteText(dir.file("head.cal"), kBaseCal);
    for (const auto& t : cases) {
        PelConversion c;
        ASSERT_TRUE(c.Open(dir.path().string(), "head.sol", "head.cal", BaseConfig()));
        c.Program = Replaced(c.Program, t.from, t.to);
        EXPECT_FALSE(c.Apply(nullptr)) << t.error;
        EXPECT_EQ(c.Error(), t.error);
    }
    PelConversion c;
    ASSERT_TRUE(c.Open(dir.path().string(), "head.sol", "head.cal", BaseConfig()));
    // An underscore in a channel name is refused as well.
    c.Channels[1].Name = "Battery_1";
    EXPECT_FALSE(c.Apply(nullptr));
    EXPECT_EQ(c.Error(), "The channel name \"Battery_1\" holds \"_\", which the file reads as a blank.");
    // After all the refusals, the files keep their original bytes and no backup exists, so every
    // check runs before anything is written.
    EXPECT_EQ(ReadText(dir.file("head.sol")), kBaseSol);
    EXPECT_EQ(ReadText(dir.file("head.cal")), kBaseCal);
    EXPECT_FALSE(fs::exists(dir.file("head.sol.backup")));
    EXPECT_FALSE(fs::exists(dir.file("head.cal.backup")));
}

// Apply carries the channel kinds and counter modes into the profile and stores it.
class PelConversionProfile : public ModelTest {};
TEST_F(PelConversionProfile, ApplyUpdatesTheProfile) {
    KLUMLOG* logger = MakeLogger("s", "Roof");
    ASSERT_NE(logger, nullptr);
    KLUMLOGProfile* profile = logger->Profiles->Add("Winter");
    ASSERT_NE(profile, nullptr);
    profile->Config = BaseConfig();
    // BandOffset is not part of the conversion, and Apply must keep it.
    profile->BandOffset = -110;
    profile->Update();
    WriteText(profile->Directory() + "head.sol", kBaseSol);
    WriteText(profile->Directory() + "head.cal", kBaseCal);

    PelConversion c;
    ASSERT_TRUE(c.Open(profile->Directory(), "head.sol", "head.cal", profile->Config)) << c.Error();
    // Channel 9 becomes daytime-only and the counter value becomes 5, so the stored profile must
    // change.
    c.Config.Logging[9] = kDaytimeOnly;
    c.Config.Counter[0] = 5;
    ASSERT_TRUE(c.Apply(profile)) << c.Error();

    // Config is cleared first, so the values checked after Edit must come from what Apply stored.
    profile->Config = ProfileConfig{};
    profile->Edit();
    EXPECT_EQ(profile->Config.Logging[9], kDaytimeOnly);
    EXPECT_EQ(profile->Config.Counter[0], 5);
    EXPECT_EQ(profile->Config.ShadowbandChannels, 2);
    EXPECT_EQ(profile->BandOffset, -110);
    PelConversion d;
    ASSERT_TRUE(d.Open(profile->Directory(), "head.sol", "head.cal", profile->Config)) << d.Error();
    EXPECT_EQ(d.Program, c.Program);
}

// ---- the round trip on the programs we have ---------------------------------------------------------

std::string SourceFile(const std::string& relative) {
    // Files are read relative to LUMLOG_SOURCE_DIR. A missing file gives an empty string, which
    // the callers' checks catch.
    return ReadText(std::string(LUMLOG_SOURCE_DIR) + "/" + relative);
}

// The complete programs of the PEL guide (code blocks that begin with a head).
TEST(PelConversionRoundTrip, PelGuideExamples) {
    const std::string guide = SourceFile("docs/pel-guide.md");
    ASSERT_FALSE(guide.empty());
    int examples = 0;
    // Each "```\n" found opens a block that ends at the next one. p then moves past the closing
    // fence, so that fence is not taken as the start of the next block.
    for (size_t p = 0; (p = guide.find("```\n", p)) != std::string::npos;) {
        const size_t end = guide.find("```\n", p + 4);
        ASSERT_NE(end, std::string::npos);
        const std::string block = guide.substr(p + 4, end - p - 4);
        p = end + 4;
        std::istringstream in(block);
        std::string label;
        int n = 0, columns = 0;
        in >> label >> n >> columns;
        if (label.rfind("MULTIFILTER", 0) != 0 && label != "PHOTOMETER" && label != "RADIOMETER")
            continue;
        ++examples;
        ASSERT_EQ(CompileCal(block).error, "") << block;
        // The sol head is the first line without " STANDARD" or " NONSTANDARD". " STANDARD" cannot
        // match inside " NONSTANDARD", because there the blank is followed by N.
        std::string headLine = block.substr(0, block.find('\n'));
        headLine = headLine.substr(0, headLine.find(" STANDARD"));
        headLine = headLine.substr(0, headLine.find(" NONSTANDARD"));
        SCOPED_TRACE(block);
        ExpectRoundTrip(SolFor(headLine, n, columns), block, ConfigFor(n, columns));
    }
    // Exactly two complete programs are expected, so a block lost to a formatting change is
    // noticed.
    EXPECT_EQ(examples, 2);
}

// The sample programs of "lumlog pel sample" with the Solar Info that "lumlog solinfo" writes, and
// the PEL fuzzer's seed programs under a head.
TEST(PelConversionRoundTrip, SampleProgramsAndSeeds) {
    // For n = 1, 3 and 7, the header holds only the 3n shadowband columns, so ConfigFor logs no
    // all-the-time channels. The sol text comes from SolarInfoForHeader, and both the nonstandard
    // and the standard sample program must round-trip.
    for (int n : {1, 3, 7}) {
        DataHeader h;
        h.HeadModel = kMultifilter;
        h.HasShadowband = true;
        h.ShadowbandChannels = static_cast<int16_t>(n);
        h.FirstShadowbandColumn = 1;
        h.DataColumns = static_cast<int16_t>(3 * n);
        h.UnitId = 101;
        h.HeadId = 201;
        h.FirstDay = 45444;
        const std::string sol = SolarInfoForHeader(h);
        ASSERT_FALSE(sol.empty());
        const ProfileConfig config = ConfigFor(n, 3 * n);
        SCOPED_TRACE(n);
        ExpectRoundTrip(sol, SampleCalibInfoNonstandard(h, {}), config);
        ExpectRoundTrip(sol, SampleCalibInfoStandard(h, {2800.0}), config);
    }
    for (const char* seed : {"seed1", "seed2", "seed3"}) {
        const std::string body = SourceFile(std::string("fuzz/corpus_pel/") + seed);
        ASSERT_FALSE(body.empty()) << seed;
        // The seeds carry no head. A head with 0 shadowband channels and 4 columns is put before
        // them, for which SolFor names Aux_1 to Aux_4 in columns 0 to 3.
        const std::string head = "MULTIFILTER 0 4 1 36000";
        const std::string cal = head + " NONSTANDARD\n" + body;
        ASSERT_EQ(CompileCal(cal).error, "") << seed;
        SCOPED_TRACE(seed);
        ExpectRoundTrip(SolFor(head, 0, 4), cal, ConfigFor(0, 4));
    }
    // CR LF files stay CR LF files.
    auto crlf = [](const std::string& s) {
        // Every "\n" becomes "\r\n", and every other character is copied as it is.
        std::string out;
        for (char ch : s)
            out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        return out;
    };
    ExpectRoundTrip(crlf(kBaseSol), crlf(kBaseCal), BaseConfig());
    PelConversion c;
    ASSERT_TRUE(c.OpenTexts(crlf(kBaseSol), crlf(kBaseCal), BaseConfig()));
    // The integrated program holds LF lines even for a CR LF file. The written .cal still ends
    // with the original program in CR LF.
    EXPECT_EQ(c.Program, kIntegrated);
    std::string sol, cal;
    ASSERT_TRUE(c.BuildFiles(sol, cal));
    EXPECT_EQ(cal.substr(cal.size() - crlf(kBaseProgram).size()), crlf(kBaseProgram));
}

// Random programs: PRODUCES laid out in several ways, output statements written in several ways
// (several on a line, lower case, a blank before the parenthesis, arguments over two lines),
// DATA with and without a column name, nested DATA, SETERRORS texts and comments that look like
// statements.
std::string RandomProgram(std::mt19937& rng, int columns) {
    // pick(n) gives 0 to n-1, and column() gives 1 to columns, matching DATA's numbering from 1.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto column = [&] { return std::to_string(1 + pick(columns)); };
    // The names include underscores, and the units include "end", "2" and an empty text, all of
    // which PRODUCES must carry through.
    const char* const names[] = {"Total_415nm", "A", "Ratio", "x1", "Sum_of_all"};
    const char* const units[] = {"W/m2/nm", "1", "", "V", "%", "2", "end"};
    const int outputs = 1 + pick(6);
    std::string s = "PRODUCES";
    // Layout 0 puts each entry on its own line, layout 1 puts all of them on one line, and layout
    // 2 adds blanks around the comma.
    const int layout = pick(3);
    for (int i = 0; i < outputs; ++i) {
        s += layout == 0 ? "\n" : " ";
        s += std::string(names[pick(5)]) + (layout == 2 ? " , " : ",") + units[pick(7)] + ";";
    }
    s += layout == 0 ? "\nEND\n" : " END\n";
    if (pick(2))
        s += "SETERRORS NA \"x\" OUT( #h DATA(0,1) NIL;\n";
    if (pick(2))
        s += "# OUT(1,2) := DATA(0, 3); \"quoted\"\n";
    // The DECLARE has a comment after a comma, and DATA is already used before REPEAT.
    s += "DECLARE A, # comment after a comma\n B[3];\nA := DATA(0, " + column() + ");\nREPEAT\n";
    const char* const targets[] = {"OUT(5,2)",  "out (4,1)",  "IOUT(6)",
                                   "iout( 3 )", "OUT(\n2,4)", "Out #c\n(3,3)"};
    for (int i = 0; i < outputs; ++i) {
        const std::string c = column();
        // Beyond plain DATA, these forms give the column a leading "0", nest DATA as the first
        // argument, or write the column as an expression, "c * 1".
        const std::string exprs[] = {"DATA(0, " + c + ")",
                                     "DATA(-1," + c + ") * 2",
                                     "A + DATA(0,0" + c + ")",
                                     "B[1] / DATA(0, " + c + " )",
                                     "HEAL(LN(DATA(0," + c + ")), 0)",
                                     "MAX(DATA(0," + c + "), DATA(1, " + column() + "))",
                                     "DATA(DATA(0,1)*0, " + c + ")",
                                     "DATA(0, " + c + " * 1)"};
        s += std::string(targets[pick(6)]) + " := " + exprs[pick(8)] + ";";
        // After a statement, one time in three a blank follows, so the next statement shares the
        // line. Otherwise a newline follows, half the time after a comment that looks like an
        // output statement.
        s += pick(3) == 0 ? " " : (pick(2) ? "  # OUT(\"x\") DATA(0,1)\n" : "\n");
    }
    return s;
}

TEST(PelConversionRoundTrip, GeneratedPrograms) {
    // A fixed seed makes every run draw the same 300 programs.
    std::mt19937 rng(20261213);
    // The second head declares 9 columns, but SolFor covers 8: its 2 shadowband channels take 6
    // and 2 all-the-time channels take the rest. Column 9 has no channel, so a DATA naming it
    // keeps its number. RandomProgram draws columns up to columns + extra.
    const struct {
        std::string head;
        int n, columns;
        int extra; // head columns that no channel names: DATA keeps their numbers
    } heads[] = {{"MULTIFILTER32 7 21 101 201 45444.5", 7, 21, 0},
                 {"MULTIFILTER 2 9 $0C9 40000", 2, 8, 1},
                 {"RADIOMETER 1 5 7 50000.123456789", 1, 5, 0}};
    for (int i = 0; i < 300; ++i) {
        const auto& h = heads[static_cast<size_t>(i) % 3];
        std::string sol = SolFor(h.head, h.n, h.columns);
        const std::string program = RandomProgram(rng, h.columns + h.extra);
        // Odd i put STANDARD on the head line, and even i put NONSTANDARD on a line of its own.
        const std::string cal = h.head + (i % 2 ? " STANDARD\n" : "\nNONSTANDARD\n") + program;
        ASSERT_EQ(CompileCal(cal).error, "") << cal;
        SCOPED_TRACE(cal);
        ExpectRoundTrip(sol, cal, ConfigFor(h.n, h.columns));
        // The loop stops at the first fatal failure, so one fault is not reported for every
        // remaining program.
        if (HasFatalFailure())
            return;
    }
}

} // namespace
} // namespace lumlog::test

namespace lumlog::test {
namespace {

// The live check of the editor: faults are placed in the program as typed, after the headings and
// units that the compiled text no longer holds.
TEST(PelConversion, CheckProgramPlacesFaultsInTheIntegratedProgram) {
    PelConversion c;
    ASSERT_TRUE(c.OpenTexts(kBaseSol, kBaseCal, BaseConfig())) << c.Error();
    const std::vector<std::string> names = c.DataColumnNames();

    // CheckProgram takes the program and the data column names without opening files. When the
    // program is accepted, Produces lists the headings and units in statement order.
    const PelProgramCheck ok = PelConversion::CheckProgram(c.Program, names);
    EXPECT_TRUE(ok.Ok) << ok.Report;
    ASSERT_EQ(ok.Produces.size(), 4u);
    EXPECT_EQ(ok.Produces[1].Name, "Battery");
    EXPECT_EQ(ok.Produces[3].Unit, "W/m2/nm");

    // Line and Column are 1-based positions in the program as typed, headings and units counted.
    // "K := 2 +;" marks column 9, the ";" after the "+". "K := \"2;" marks column 6, the
    // unterminated quote. A missing heading marks column 1, where IOUT begins.
    const struct {
        std::string from, to, message;
        int line, column;
    } cases[] = {
        // The second "/" of line 6, after the headings and units of both statements.
        {"* 5 / 4096", "* 5 / / 4096", "Syntax error = ", 6, 107},
        {"K := 2;", "K := 2 +;", "Syntax error = ", 4, 9},
        {"\"Temp!Total\"", "\"Tmp!Total\"", "\"Tmp!Total\" is not the name of a data column.", 8, 70},
        {"IOUT(\"Direct 2\",\"W/m2/nm\",", "IOUT(", "The output statement needs its quoted column heading", 8,
         1},
        {"K := 2;", "K := \"2;", "A quoted text does not end on its line.", 4, 6},
        // In a statement over two lines the fault itself is marked, not where the statement begins.
        {"OUT(\"Battery\",", "OUT(\n \"Battery_V\",", "The column heading \"Battery_V\" holds \"_\"", 7, 2},
        {"DATA(0,\"Battery!Total\")", "DATA(0,\n\"Batt!Total\")", "\"Batt!Total\" is not the name", 7, 1},
    };
    for (const auto& t : cases) {
        const std::string program = Replaced(c.Program, t.from, t.to);
        const PelProgramCheck r = PelConversion::CheckProgram(program, names);
        EXPECT_FALSE(r.Ok) << t.to;
        // rfind(t.message, 0) only matches at position 0, so this checks that the message starts
        // with the expected text.
        EXPECT_EQ(r.Message.rfind(t.message, 0), 0u) << r.Message;
        EXPECT_EQ(r.Line, t.line) << t.to << "\n" << r.Report;
        EXPECT_EQ(r.Column, t.column) << t.to << "\n" << r.Report;
    }
}

} // namespace
} // namespace lumlog::test
