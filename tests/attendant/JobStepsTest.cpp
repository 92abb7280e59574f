#include "attendant/JobSteps.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <iterator>
#include <utime.h>

using namespace lumlog;
using namespace lumlog::test;

TEST(JobSteps, SubjectPlaceholders) {
    SubjectFields f{"Net", "Boulder", "L1", "Summer", "Daily", "No carrier", false};
    struct Case {
        const char* pattern;
        bool failed;
        const char* expected;
    } cases[] = {
        {"%Y %Y %C", false, "L1 L1 Success"},
        {"%N/%S/%Y/%P/%J: %C%E", true, "Net/Boulder/L1/Summer/Daily: FailureNo carrier"},
        {"%C%E", false, "Success"},
        {"100%% %X %", false, "100%% %X %"},
    };
    for (const auto& c : cases) {
        f.failed = c.failed;
        EXPECT_EQ(SubstituteSubject(c.pattern, f).toStdString(), c.expected) << c.pattern;
    }
    // Replacement texts are not searched again.
    SubjectFields g{"%S", "site", "", "", "", "", false};
    EXPECT_EQ(SubstituteSubject("%N", g).toStdString(), "%S");
}

TEST(JobSteps, ListsAndJobArgument) {
    EXPECT_EQ(CommaList({}).toStdString(), " <none>");
    EXPECT_EQ(CommaList({"/a/Day1.mtm", "/b c/Day2.mtm"}).toStdString(), "/a/Day1.mtm,\"/b c/Day2.mtm\"");
    QString s, l, j;
    ASSERT_TRUE(SplitJobArgument("Boulder\\L1\\Daily\\extra", s, l, j));
    EXPECT_EQ(s.toStdString(), "Boulder");
    EXPECT_EQ(l.toStdString(), "L1");
    EXPECT_EQ(j.toStdString(), "Daily\\extra");
    EXPECT_FALSE(SplitJobArgument("Boulder\\L1", s, l, j));
}

// Only downloads the day merge has filed (read-only) and that are older than OldFileAge go; a
// download that was never merged (day merging off, a failed merge) is the only copy of its data.
TEST(JobSteps, PurgeRemovesOnlyOldMergedDownloads) {
    TempDir dir;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
    struct Case {
        const char* name;
        double daysOld;
        bool merged;
        bool kept;
        const char* logEnd;
    } cases[] = {
        {"a-exact.xmd", 10, true, true, " 10 day(s) old."},
        {"b-older.xmd", 10.5, true, false, " 10 day(s) old and will be removed."},
        {"c-unmerged.xmd", 30, false, true, " 30 day(s) old but not merged into day files: kept."},
        {"d-young.xmd", 1, false, true, " 1 day(s) old."},
    };
    auto make = [&](const char* name, double daysOld, bool readOnly) {
        std::string p = dir.file(name);
        WriteFileText(p, "x");
        struct utimbuf t;
        t.actime = t.modtime =
            static_cast<time_t>(now.toSecsSinceEpoch() - static_cast<qint64>(daysOld * 86400));
        utime(p.c_str(), &t);
        if (readOnly)
            QFile::setPermissions(QString::fromStdString(p), QFileDevice::ReadOwner);
    };
    for (const auto& c : cases)
        make(c.name, c.daysOld, c.merged);
    make("other.txt", 100, false);
    QStringList lines;
    PurgeOldFiles(QString::fromStdString(dir.path().string()), 10, now,
                  [&](const QString& l) { lines << l; });
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir.file("other.txt"))));
    ASSERT_EQ(lines.size(), 1 + static_cast<qsizetype>(std::size(cases)));
    EXPECT_EQ(lines[0].toStdString(), "Starting File Purge");
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(QFileInfo::exists(QString::fromStdString(dir.file(c.name))), c.kept) << c.name;
        const QString& line = lines[static_cast<qsizetype>(i) + 1];
        EXPECT_TRUE(line.startsWith(c.name)) << line.toStdString();
        EXPECT_TRUE(line.endsWith(c.logEnd)) << line.toStdString();
    }
}
