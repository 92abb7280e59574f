// The Langley history of a profile folder: report lines in every output format, the history
// rebuilt from the folder's reports when missing, appended without repeating a line, a re-run
// half day superseding the earlier one, and a cut-short last line.
#include "engine/LangleyHistory.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace lumlog;
using lumlog::test::TempDir;

namespace {

// Two half days of two channels, as the engine writes them with tabs, one day field and CR LF.
const char* const kReport = "45443.25\t2\t110\t77\t0.2182\t2908.5842\t0.0009\t1.0141\t2991.3581\r\n"
                            "45443.25\t3\t110\t78\t0.1462\t3106.2047\t0.0014\t1.0141\t3194.6026\r\n"
                            "45443.75\t2\t110\t71\t0.2218\t2924.1312\t0.0011\t1.0141\t3007.7563\r\n"
                            "45443.75\t3\t110\t77\t0.1489\t3119.1881\t0.0015\t1.0141\t3208.3915\r\n";

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

} // namespace

TEST(LangleyHistory, ReadsEveryReportFormat) {
    struct Case {
        const char* name;
        const char* line;
        int32_t day;
        bool pm;
        int channel;
    } cases[] = {
        {"tab, one day field", "45443.25\t2\t110\t77\t0.2182\t2908.5842\t0.0009\t1.0141\t2991.3581\r\n",
         45443, false, 2},
        {"comma, split day", "45443,0.75,3,110,77,0.2182,2908.5842,0.0009,1.0141,2991.3581\r\n", 45443, true,
         3},
        {"space, padded, CR only",
         " 45443.75  4  110   77     0.2182  2908.5842     0.0009     1.0141  2991.3581\r", 45443, true, 4},
        {"split day, padded, tabs",
         " 45444\t0.25\t 5\t 110\t  77\t    0.2182\t 2908.5842\t    0.0009\t    "
         "1.0141\t 2991.3581\n",
         45444, false, 5},
    };
    for (const Case& c : cases) {
        const ParsedReport r = ParseLangleyReport(c.line, "a.lan");
        ASSERT_EQ(r.points.size(), 1u) << c.name;
        const LangleyPoint& p = r.points[0];
        EXPECT_EQ(r.skipped, 0) << c.name;
        EXPECT_EQ(p.day, c.day) << c.name;
        EXPECT_EQ(p.afternoon, c.pm) << c.name;
        EXPECT_EQ(p.channel, c.channel) << c.name;
        EXPECT_EQ(p.available, 110) << c.name;
        EXPECT_EQ(p.used, 77) << c.name;
        EXPECT_DOUBLE_EQ(p.v0r2, 2991.3581) << c.name;
        EXPECT_DOUBLE_EQ(p.tau, 0.2182) << c.name;
        EXPECT_EQ(p.report, "a.lan");
    }
    // Lines that are not report lines are counted, not read: a wrong half, too few fields, text,
    // more points used than available.
    const ParsedReport bad = ParseLangleyReport("45443.50\t2\t110\t77\t0.2\t2908\t0.0009\t1.01\t2991\r\n"
                                                "45443.25\t2\t110\t77\t0.2\r\n"
                                                "Langley report\r\n"
                                                "45443.25\t2\t10\t77\t0.2\t2908\t0.0009\t1.01\t2991\r\n\r\n",
                                                "b.lan");
    EXPECT_TRUE(bad.points.empty());
    EXPECT_EQ(bad.skipped, 4);
    EXPECT_EQ(bad.firstSkipped.substr(0, 8), "45443.50");
}

TEST(LangleyHistory, RebuiltWhenMissingAndAppendedWithoutRepeats) {
    TempDir dir;
    const std::string d = dir.path().string();
    test::WriteFileText(dir.file("old.lan"), kReport);
    std::filesystem::last_write_time(dir.file("old.lan"),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
    // A newer report of the next day that repeats one half day with the same figures.
    const std::string next = "45443.75\t2\t110\t71\t0.2218\t2924.1312\t0.0011\t1.0141\t3007.7563\r\n"
                             "45444.25\t2\t100\t70\t0.2000\t2900.0000\t0.0010\t1.0142\t2982.8000\r\n";
    test::WriteFileText(dir.file("next.lan"), next);

    HistoryUpdate u = RecordLangleyReport(d, dir.file("next.lan"));
    ASSERT_EQ(u.error, "");
    EXPECT_TRUE(u.rebuilt);
    const std::string path = dir.file(kLangleyHistoryName);
    std::string text = test::ReadFileText(path);
    EXPECT_EQ(text.substr(0, text.find('\n')), kLangleyHistoryHeading);
    EXPECT_EQ(Lines(text), 1 + 5) << text;
    EXPECT_NE(text.find("45443,2024-06-01,am,2,110,77,0.2182,2908.5842,0.0009,1.0141,2991.3581,old.lan\n"),
              std::string::npos)
        << text;

    // The same report again, and a report outside the folder that repeats the folder's lines: nothing.
    u = RecordLangleyReport(d, dir.file("next.lan"));
    EXPECT_FALSE(u.rebuilt);
    EXPECT_EQ(u.added, 0);
    EXPECT_EQ(u.duplicates, 2);
    TempDir elsewhere;
    test::WriteFileText(elsewhere.file("copy.lan"), kReport);
    u = RecordLangleyReport(d, elsewhere.file("copy.lan"));
    EXPECT_EQ(u.added, 0);
    EXPECT_EQ(test::ReadFileText(path), text);

    // A half day worked again from a more complete file: appended, and it supersedes the earlier one.
    test::WriteFileText(elsewhere.file("again.lan"),
                        "45443.25\t2\t120\t90\t0.2100\t2950.0000\t0.0008\t1.0141\t3033.8000\r\n");
    u = RecordLangleyReport(d, elsewhere.file("again.lan"));
    EXPECT_EQ(u.added, 1);
    std::vector<LangleyPoint> lines;
    ASSERT_EQ(ReadLangleyHistory(path, lines), "");
    EXPECT_EQ(lines.size(), 6u);
    const std::vector<LangleyPoint> effective = EffectiveHistory(lines);
    ASSERT_EQ(effective.size(), 5u);
    EXPECT_EQ(effective[0].day, 45443);
    EXPECT_EQ(effective[0].channel, 2);
    EXPECT_DOUBLE_EQ(effective[0].v0r2, 3033.8);
    EXPECT_EQ(effective[0].report, "again.lan");
}

TEST(LangleyHistory, CutShortLineIsLeftOutAndTheNextAppendStartsANewLine) {
    TempDir dir;
    const std::string path = dir.file(kLangleyHistoryName);
    test::WriteFileText(path,
                        std::string(kLangleyHistoryHeading) +
                            "\n45443,2024-06-01,am,2,110,77,0.2182,2908.5842,0.0009,1.0141,2991.3581,a.lan\n"
                            "45443,2024-06-01,pm,2,110,7");
    std::vector<LangleyPoint> lines;
    ASSERT_EQ(ReadLangleyHistory(path, lines), "");
    EXPECT_EQ(lines.size(), 1u);
    test::WriteFileText(dir.file("b.lan"), "45444.25\t2\t100\t70\t0.2\t2900\t0.001\t1.0142\t2982.8\r\n");
    ASSERT_EQ(RecordLangleyReport(dir.path().string(), dir.file("b.lan")).error, "");
    ASSERT_EQ(ReadLangleyHistory(path, lines), "");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].day, 45444);

    // A damaged line inside the file is an error naming the line, not a silent loss.
    test::WriteFileText(path,
                        std::string(kLangleyHistoryHeading) + "\nrubbish\n" +
                            "45443,2024-06-01,am,2,110,77,0.2182,2908.5842,0.0009,1.0141,2991.3581,a.lan\n");
    EXPECT_NE(ReadLangleyHistory(path, lines).find("line 2 is no Langley history line"), std::string::npos);
    EXPECT_NE(RecordLangleyReport(dir.path().string(), dir.file("b.lan")).error, "");
    EXPECT_NE(RecordLangleyReport(dir.file("missing"), dir.file("b.lan")).error, "");
}
