/*
 * Runs TVBXSplitRun with the vbxsplit tool from the build over generated downloads, checking the
 * day files it installs in the data folder, the log lines it writes, the permissions it leaves on
 * the input files, how it fails on tool errors and on a held data lock, and what happens when two
 * runs share one work folder. Download makes the input images, Runner points a run at the built
 * tool and at a work folder inside a test's own temporary folder, and InstantLocks makes a held
 * lock fail without waiting. All tests run under a QCoreApplication created in main.
 */
#include "daysplit/VBXSplit.h"
#include "engine/DayFiles.h"
#include "base/FileLock.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

using namespace lumlog;
using namespace lumlog::test;

namespace {

// One all-the-time channel, 10-minute records; record bytes encode their time.
std::vector<unsigned char> Download(int64_t firstTime, int count, uint8_t flavour = 0) {
    // A 35-byte header followed by 3-byte records; the multi-byte header fields are stored high
    // byte first.
    std::vector<unsigned char> img(35, 0);
    img[0] = 13;
    img[11] = img[13] = 0; // intervals set below
    // Both 16-bit interval fields, bytes 10-11 and 12-13, hold 600 seconds.
    img[10] = img[12] = 600 >> 8;
    img[11] = img[13] = 600 & 0xFF;
    // Splits the time into a day count, bytes 14-15, and a second of the day, bytes 16-18; kDay +
    // 3600 gives day 45000 and second 3600.
    int32_t day = static_cast<int32_t>(firstTime / 86400), sec = static_cast<int32_t>(firstTime % 86400);
    img[14] = static_cast<uint8_t>(day >> 8);
    img[15] = static_cast<uint8_t>(day);
    img[16] = static_cast<uint8_t>(sec >> 16);
    img[17] = static_cast<uint8_t>(sec >> 8);
    img[18] = static_cast<uint8_t>(sec);
    img[27] = 1;
    for (int i = 0; i < count; ++i) {
        // Each record stores its 10-minute slot number; kDay + 3600 gives slot 3888003600 / 600 =
        // 6480006. A non-zero flavour changes the high byte, so two downloads of the same times
        // disagree.
        int64_t slot = firstTime / 600 + i;
        img.insert(img.end(), {2, static_cast<uint8_t>((slot >> 8) ^ flavour), static_cast<uint8_t>(slot)});
    }
    // The byte count of the records after the header, 3 per record, stored in bytes 31, 32 and 33
    // with byte 31 holding bits 16 to 23.
    uint32_t bc = static_cast<uint32_t>(img.size() - 35);
    img[32] = static_cast<uint8_t>(bc >> 8);
    img[33] = static_cast<uint8_t>(bc);
    img[31] = static_cast<uint8_t>(bc >> 16);
    return img;
}

const int64_t kDay = 45000LL * 86400;

struct Runner : TVBXSplitRun {
    explicit Runner(const TempDir& work) {
        // The tool built for the tests; runs are not interactive, and each works in the folder W
        // inside its own temporary folder.
        ToolPath = QString(LUMLOG_TOOLS_DIR) + "/vbxsplit";
        WorkFolder = QString::fromStdString(work.file("W"));
        Interactive = false;
    }
    // Needs an exact match of a whole log line's text.
    bool Has(const QString& text) const {
        for (const auto& l : Log())
            if (l.text == text)
                return true;
        return false;
    }
};

// Replaces KFileLock's wait with one that returns at once, so a held lock fails the run without
// delay; the destructor restores the default wait for the tests that follow.
struct InstantLocks {
    InstantLocks() {
        KFileLock::SetWaitFunction([](int) {});
    }
    ~InstantLocks() { KFileLock::SetWaitFunction(nullptr); }
};

} // namespace

TEST(VBXSplitRun, TextsOfOffsetsAndErrorLines) {
    EXPECT_EQ(TVBXSplitRun::OffsetText(-300), "-05:00");
    EXPECT_EQ(TVBXSplitRun::OffsetText(330), "+05:30");
    EXPECT_EQ(TVBXSplitRun::OffsetText(-30), "-00:30");
    EXPECT_EQ(TVBXSplitRun::ToolHours(-300), "-5");
    // ToolHours gives the offset in hours, as the tool's -z option takes it: 330 minutes become
    // 5.5 and -300 become -5.
    EXPECT_EQ(TVBXSplitRun::ToolHours(330), "5.5");
    EXPECT_TRUE(TVBXSplitRun::IsErrorLine("AN ERROR OCCURRED"));
    EXPECT_TRUE(TVBXSplitRun::IsErrorLine("Warning... low disk"));
    EXPECT_TRUE(TVBXSplitRun::IsErrorLine("x isn't VBX data"));
    // Only "Warning..." counts as an error line, "Warning:" does not.
    EXPECT_FALSE(TVBXSplitRun::IsErrorLine("Warning: low disk"));
    EXPECT_FALSE(TVBXSplitRun::IsErrorLine("2 file(s) read, 1 file(s) written"));
}

TEST(VBXSplitRun, MergeInstallsNewAndChangedDayFilesAndFlagsInputsReadOnly) {
    TempDir dir, work;
    const QString folder = QString::fromStdString(dir.path().string()) + "/";
    // 200 records ten minutes apart from 01:00: 138 of them fall on the first day (01:00 to 23:50)
    // and 62 on the second (00:00 to 10:10).
    WriteFileBytes(dir.file("A.xmd"), Download(kDay + 3600, 200)); // 01:00 on day 1 to 10:10 on day 2
    Runner run(work);
    QStringList changed;
    ASSERT_TRUE(run.Run({"A.xmd"}, folder, &changed, false, 0, 1440, "Day")) << run.LogText().toStdString();
    EXPECT_EQ(changed, QStringList({folder + "Day20230316.mtm", folder + "Day20230317.mtm"}));
    EXPECT_TRUE(run.Has("File: Day20230316.mtm new Permanent file, copying from Temp."));
    EXPECT_TRUE(run.Has("Data File Split/Merge Wizard completed successfully."));
    // A successful merge leaves the input download without write permission for its owner.
    EXPECT_FALSE(QFile::permissions(folder + "A.xmd") & QFileDevice::WriteOwner);
    EXPECT_TRUE(run.UsedWorkFolder().startsWith(run.WorkFolder + "/KVS-"));
    // The run worked in a KVS- subfolder of the work folder, and that subfolder is gone once the
    // run has ended.
    EXPECT_FALSE(QFileInfo::exists(run.UsedWorkFolder()));

    // A second download overlapping the end of the first: its day file differs from the one in
    // place and is merged from the Perm and Temp versions.
    WriteFileBytes(dir.file("B.xmd"), Download(kDay + 86400 + 9 * 3600, 30)); // 09:00 to 13:50
    // A new runner in the same work folder, as a second merge into the folder that already holds
    // A's day files.
    Runner again(work);
    changed.clear();
    ASSERT_TRUE(again.Run({"B.xmd"}, folder, &changed, false, 0, 1440, "Day"))
        << again.LogText().toStdString();
    EXPECT_TRUE(again.Has("File: Day20230317.mtm differs and requires merge."));
    EXPECT_EQ(changed, QStringList({folder + "Day20230317.mtm"}));
    ScannedFile merged;
    ASSERT_EQ(ScanDataFile("d", ReadFileBytes(dir.file("Day20230317.mtm")), merged), "");
    // A has 62 records on day 2 (00:00 to 10:10); B adds 10:20 to 13:50: 84, each once.
    EXPECT_EQ(merged.records.size(), 84u);
}

TEST(VBXSplitRun, ToolErrorsFailTheRunAndInstallNothing) {
    TempDir dir, work;
    const QString folder = QString::fromStdString(dir.path().string()) + "/";
    WriteFileBytes(dir.file("A.xmd"), Download(kDay, 10));
    WriteFileBytes(dir.file("B.xmd"), Download(kDay, 10, 0x40)); // disagrees with A
    Runner run(work);
    QStringList changed;
    // B's records for the same ten minutes carry different values, which the tool reports as an
    // error.
    EXPECT_FALSE(run.Run({"A.xmd", "B.xmd"}, folder, &changed, false, 0, 1440, "Day"));
    EXPECT_EQ(run.FailureMessage(),
              "Error executing the splitter/concatenator.  Review the log for more detail.");
    ASSERT_GE(run.FirstErrorLine(), 0);
    // FirstErrorLine indexes Log, and the line it points to is styled as an error.
    EXPECT_EQ(run.Log()[static_cast<size_t>(run.FirstErrorLine())].style, LogStyle::ErrorLine);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder + "Day20230316.mtm"));
    // A failed run leaves the input writable, as it was before.
    EXPECT_TRUE(QFile::permissions(folder + "A.xmd") & QFileDevice::WriteOwner);
}

TEST(VBXSplitRun, HeldDataLockFailsBeforeAnythingIsCopied) {
    TempDir dir, work;
    InstantLocks instant;
    WriteFileBytes(dir.file("A.xmd"), Download(kDay, 10));
    KFileLock other;
    // Another lock already holds the data folder's lock file, so the run cannot take it.
    ASSERT_TRUE(other.Acquire(dir.file("lockDATA.lock")));
    Runner run(work);
    EXPECT_FALSE(
        run.Run({"A.xmd"}, QString::fromStdString(dir.path().string()), nullptr, false, 0, 1440, "Day"));
    EXPECT_EQ(run.FailureMessage(), "Failed to lock data directory.");
    // The run stops before the first copy line is logged.
    EXPECT_FALSE(run.Has("\tCopying file A.xmd"));
}

TEST(VBXSplitRun, SplitModeCopiesNewFilesAndLeavesInputsAlone) {
    TempDir dir, work;
    const QString folder = QString::fromStdString(dir.path().string()) + "/";
    WriteFileBytes(dir.file("A.xmd"), Download(kDay + 3600, 10));
    Runner run(work);
    // Split mode with an offset of -300 minutes and 60 as the -g value; the log line checked below
    // shows how these arguments reach the tool.
    ASSERT_TRUE(run.Run({"A.xmd"}, folder, nullptr, true, -300, 60, "Other")) << run.LogText().toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder + "Other20230315-200000.xmd"));
    EXPECT_TRUE(QFile::permissions(folder + "A.xmd") & QFileDevice::WriteOwner);
    EXPECT_TRUE(run.Has("Using Site's Time Zone Offset of (UTC -05:00)"));
    EXPECT_TRUE(run.Has("vbxsplit -z -5 -g 60 -s -1 -i -r -y -V -f Other *.*"));
}

// Two merges in one process at once (the split/merge window's worker thread and a Test Run, or two
// profile windows): each works in its own folder, so neither removes the other's files. The first
// run's tool waits until the second run has ended.
TEST(VBXSplitRun, TwoMergesAtOnceInOneProcessKeepTheirWork) {
    TempDir first, second, sync;
    InstantLocks instant;
    WriteFileBytes(first.file("A.xmd"), Download(kDay + 3600, 200));
    WriteFileBytes(second.file("B.xmd"), Download(kDay + 5 * 86400, 100));
    const std::string waiting = sync.file("waiting"), done = sync.file("done");
    const std::string tool = sync.file("slow-vbxsplit");
    // The wrapper touches the waiting file, polls for the done file for at most 400 * 0.05 s = 20
    // s, and then runs the real tool with the same arguments; a call whose first argument is -v
    // skips the wait.
    WriteFileText(tool, "#!/bin/sh\n"
                        "if [ \"$1\" != -v ]; then\n"
                        "  touch '" +
                            waiting +
                            "'\n"
                            "  i=0; while [ ! -e '" +
                            done +
                            "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                            "fi\n"
                            "exec '" LUMLOG_TOOLS_DIR "/vbxsplit' \"$@\"\n");
    // Owner read and execute only, enough for the script to be run.
    QFile::setPermissions(QString::fromStdString(tool), QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    TempDir work; // both runs make their folders in one place, as in the temporary folder
    Runner a(work), b(work);
    a.ToolPath = QString::fromStdString(tool);
    // Both runs share one work folder, so they are told apart only by the subfolders they create
    // in it.
    a.WorkFolder = b.WorkFolder = QString::fromStdString(work.path().string());
    QStringList changedA, changedB;
    bool okA = false;
    std::thread worker([&] {
        okA =
            a.Run({"A.xmd"}, QString::fromStdString(first.path().string()), &changedA, false, 0, 1440, "Day");
    });
    // Waits up to 400 * 10 ms = 4 s for a's tool to start, so that all of b's run falls inside
    // a's.
    for (int i = 0; i < 400 && !QFileInfo::exists(QString::fromStdString(waiting)); ++i)
        QThread::msleep(10);
    const bool okB =
        b.Run({"B.xmd"}, QString::fromStdString(second.path().string()), &changedB, false, 0, 1440, "Day");
    // Only now is a's tool allowed to go on; b has already finished and cleaned up.
    WriteFileText(done, "");
    worker.join();

    EXPECT_TRUE(okB) << b.LogText().toStdString();
    ASSERT_TRUE(okA) << a.LogText().toStdString();
    EXPECT_NE(a.UsedWorkFolder(), b.UsedWorkFolder());
    EXPECT_EQ(changedA.size(), 2);
    // B's 100 records from 00:00 on its day end at 16:30, so they all fall on a single day file.
    EXPECT_EQ(changedB.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(first.file("Day20230316.mtm"))));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(second.file("Day20230321.mtm"))));
    // After both runs the shared folder is empty: each run removed its own subfolder and left the
    // other's alone.
    EXPECT_TRUE(QDir(a.WorkFolder).isEmpty());
}

int main(int argc, char** argv) {
    // The Qt application object is created before any test runs and lives until the last one has
    // finished.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
