#include "attendant/JobSteps.h"
#include "base/DateTime.h"
#include "engine/LangleyHistory.h"
#include "engine/Synth.h"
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
    // %C stays exactly "Success" or "Failure" (mail filters match it); the station health findings
    // have their own placeholder, empty when there are none.
    f.failed = false;
    EXPECT_EQ(SubstituteSubject("%Y: %C [%H]", f).toStdString(), "L1: Success []");
    f.findings = {"V0 drift 415nm -3.1 %", "accepted half days 12 % (was 64 %)"};
    EXPECT_EQ(SubstituteSubject("%Y: %C [%H]", f).toStdString(),
              "L1: Success [V0 drift 415nm -3.1 %; accepted half days 12 % (was 64 %)]");
    f.failed = true;
    EXPECT_EQ(SubstituteSubject("%C", f).toStdString(), "Failure");
}

// The trend after a job's Langley reports: its summary for the log, a drift beyond the profile's own
// limit for the subject; nothing without a history.
TEST(JobSteps, CalibrationTrendCheck) {
    TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    EXPECT_TRUE(CheckCalibrationTrend(folder).log.isEmpty());
    std::string csv = std::string(kLangleyHistoryHeading) + "\n";
    for (int i = 0; i < 90; ++i) { // 45 days, -3 % in 30 days
        LangleyPoint p;
        p.day = 45413 + i / 2;
        p.afternoon = i % 2;
        p.channel = 2;
        p.available = 100;
        p.used = 80;
        p.v0r2 = 3000 * (1 - 0.03 * (p.Time() - 45413) / 30);
        csv += HistoryLine(p) + "\n";
    }
    WriteFileText(dir.file(kLangleyHistoryName), csv);
    TrendCheck check = CheckCalibrationTrend(folder);
    ASSERT_EQ(check.findings.size(), 1);
    EXPECT_EQ(check.findings[0].toStdString(), "V0 drift channel 2 -3.0 %");
    EXPECT_TRUE(check.log.contains("Finding: V0 drift channel 2 -3.0 %"))
        << check.log.join("\n").toStdString();
    EXPECT_TRUE(check.log.join("\n").contains("DRIFT beyond the limit"))
        << check.log.join("\n").toStdString();
    WriteFileText(dir.file("profile.ini"), "[CalibrationTrend]\r\nDriftPercent=4\r\n");
    check = CheckCalibrationTrend(folder);
    EXPECT_TRUE(check.findings.isEmpty());
    EXPECT_TRUE(check.log.join("\n").contains("drift limit 4.0 %")) << check.log.join("\n").toStdString();
}

// Yesterday's completeness for the job's mail: the whole UTC day counts, whatever the files hold.
TEST(JobSteps, YesterdaysCompleteness) {
    TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    SynthParams p;
    p.startDay = DayNumber(6, 9, 2024);
    p.startSecond = 6 * 3600; // yesterday from 06:00 on: a quarter of it is missing
    p.days = 2;
    p.recordInterval = 120;
    p.sampleInterval = 15;
    WriteFileBytes(dir.file("a.xmd"), GenerateSynthetic(p).bytes);
    const QDateTime now(QDate(2024, 6, 11), QTime(3, 0), Qt::UTC);
    // Only files changed in the three days before `now` count: give the file that age.
    utimbuf times{now.toSecsSinceEpoch(), now.toSecsSinceEpoch()};
    ASSERT_EQ(utime(dir.file("a.xmd").c_str(), &times), 0);
    EXPECT_EQ(YesterdaysCompleteness(folder, now).toStdString(),
              "Completeness of 2024-06-10 (UTC): 720 of 720 records (100.0 %), 0 gap(s), no clock step");
    EXPECT_EQ(YesterdaysCompleteness(folder, now.addDays(-1)).toStdString(),
              "Completeness of 2024-06-09 (UTC): 540 of 720 records (75.0 %), 0 gap(s), no clock step");
    EXPECT_EQ(YesterdaysCompleteness(folder, now.addDays(10)).toStdString(),
              "Completeness of 2024-06-20 (UTC): none (no readable data files (.xmd, .mtm) in " +
                  dir.path().string() + ")");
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
