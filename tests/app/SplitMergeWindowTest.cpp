// The split/merge window and its parameters dialog against the real vbxsplit tool, and the board
// layout window. SplitMergeScreenshots writes the pictures of both for the documentation when
// LUMLOG_SCREENSHOT_DIR names a folder:
//   LUMLOG_SCREENSHOT_DIR=docs/screenshots build/tests/test_app --gtest_filter='SplitMergeScreenshots.*'
#include "app/AppTestSupport.h"
#include "app/ui/board/BoardWindow.h"
#include "app/ui/daysplit/SplitMergeWindow.h"
#include "base/FileLock.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace lumlog;
using namespace lumlog::app;
using namespace lumlog::test;

namespace {

// A download of one all-the-time channel with 10-minute records from firstTime (seconds since
// 1 January 1900 as the logger counts); flavour changes the readings, so that two downloads of
// the same times disagree.
std::vector<unsigned char> Download(int64_t firstTime, int count, uint8_t flavour = 0) {
    // The image is a 35-byte zeroed header, followed by 3 bytes per record.
    std::vector<unsigned char> img(35, 0);
    img[0] = 13;
    // The value 600 goes in big-endian order into bytes 10 and 11, and again into bytes 12 and 13.
    img[10] = img[12] = 600 >> 8;
    img[11] = img[13] = 600 & 0xFF;
    // The start is split into whole days and the seconds into that day. For kDay + 3600 that gives
    // day 45000 and sec 3600.
    const auto day = static_cast<int32_t>(firstTime / 86400), sec = static_cast<int32_t>(firstTime % 86400);
    // The day fills two big-endian bytes and the seconds fill three. Seconds below 86400 need 17
    // bits, so two bytes would not be enough.
    img[14] = static_cast<uint8_t>(day >> 8);
    img[15] = static_cast<uint8_t>(day);
    img[16] = static_cast<uint8_t>(sec >> 16);
    img[17] = static_cast<uint8_t>(sec >> 8);
    img[18] = static_cast<uint8_t>(sec);
    img[27] = 1;
    for (int i = 0; i < count; ++i) {
        // The slot counts 10-minute steps from zero, so the records go up by one slot each. For
        // kDay the first slot is 45000 * 144 = 6480000.
        const int64_t slot = firstTime / 600 + i;
        // A flavour of 0x40 flips one bit of every record's high byte, so two downloads of the
        // same times disagree on every record.
        img.insert(img.end(), {2, static_cast<uint8_t>((slot >> 8) ^ flavour), static_cast<uint8_t>(slot)});
    }
    // The byte count covers only the records after the header, 3 per record. Ten records give 30,
    // written as three big-endian bytes.
    const auto bc = static_cast<uint32_t>(img.size() - 35);
    img[31] = static_cast<uint8_t>(bc >> 16);
    img[32] = static_cast<uint8_t>(bc >> 8);
    img[33] = static_cast<uint8_t>(bc);
    return img;
}

// The value is a whole number of days, so a download starting here has 0 for its seconds into the
// day.
const int64_t kDay = 45000LL * 86400;

// The fixture provides a temporary folder whose path ends in a slash, scripted dialogs that last
// as long as the fixture, and the vbxsplit tool taken from the folder of LUMLOGM_PATH.
struct SplitMergeFixture : apptest::AppFirst {
    TempDir dir;
    QString folder = QString::fromStdString(dir.path().string()) + "/";
    apptest::ScriptedDialogsScope scripted;
    SplitMergeFixture() {
        SplitMergeWindow::SetToolPath(QFileInfo(LUMLOGM_PATH).absolutePath() + "/vbxsplit");
    }
    // The tool path is cleared again so later tests do not inherit it.
    ~SplitMergeFixture() { SplitMergeWindow::SetToolPath({}); }

    // Waits for the window's end; true when it finished.
    static bool Finish(SplitMergeWindow* w) {
        QSignalSpy finished(w, &SplitMergeWindow::Finished);
        // Polls for up to 60 seconds until the run stops.
        return apptest::WaitFor([&] { return !w->Running(); }, 60000);
    }
    // Two downloads that disagree about the same records: the tool reports "(diff)" lines.
    SplitMergeWindow* FailingMerge() {
        // Both files hold the same ten times, but the second file's readings are flipped by the
        // flavour.
        WriteFileBytes(dir.file("A.xmd"), Download(kDay, 10));
        WriteFileBytes(dir.file("B.xmd"), Download(kDay, 10, 0x40));
        return MergeWithDayFiles(folder, {"A.xmd", "B.xmd"}, 0, nullptr);
    }
};

// Returns the index of the first line styled as an error, or -1 if there is none.
int FirstErrorIndex(const std::vector<StyledLine>& log) {
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].style == LogStyle::ErrorLine)
            return static_cast<int>(i);
    return -1;
}

void CloseAndForget(SplitMergeWindow* w) {
    // The guarded pointer becomes null once the window is deleted after close, and the test waits
    // for that.
    QPointer<SplitMergeWindow> p(w);
    w->close();
    EXPECT_TRUE(apptest::WaitFor([&] { return p.isNull(); }));
}

} // namespace

TEST(SplitMergeWindow, FailedRunSelectsTheFirstErrorLineInBoldDarkRed) {
    SplitMergeFixture f;
    SplitMergeWindow* w = f.FailingMerge();
    ASSERT_TRUE(w);
    ASSERT_TRUE(SplitMergeFixture::Finish(w));
    // The run ended without completing, and Close is now enabled.
    EXPECT_FALSE(w->Completed());
    EXPECT_TRUE(w->CloseButton()->isEnabled());

    const auto& log = w->Log();
    const int first = FirstErrorIndex(log);
    // The first error must come after at least one line, so reading the block at first - 1 below
    // stays in range.
    ASSERT_GT(first, 0);
    EXPECT_EQ(log.back().text, "Fatal Error: Error executing the splitter/concatenator.  Review the log for "
                               "more detail.");
    // Exactly one message was shown, and it is this one.
    EXPECT_EQ(f.scripted.dialogs.Texts(), QStringList({"Errors have been found and are highlighted."}));

    // One block per log line; the caret selects the first error line, shown bold in dark red.
    QTextDocument* doc = w->LogView()->document();
    // Each log line is one text block, so the block numbers match the log indexes.
    ASSERT_EQ(doc->blockCount(), static_cast<int>(log.size()));
    const QTextCursor caret = w->LogView()->textCursor();
    EXPECT_EQ(caret.blockNumber(), first);
    EXPECT_EQ(caret.selectedText(), log[static_cast<size_t>(first)].text);
    const QTextCharFormat error = caret.charFormat();
    EXPECT_EQ(error.foreground().color(), QColor(0x80, 0, 0));
    EXPECT_EQ(error.fontWeight(), QFont::Bold);
    // The line before it is an ordinary one: neither bold nor red.
    QTextCursor plain(doc->findBlockByNumber(first - 1));
    // At the end of a block, charFormat reports the format of the text just before the cursor.
    plain.movePosition(QTextCursor::EndOfBlock);
    EXPECT_NE(plain.charFormat().foreground().color(), QColor(0x80, 0, 0));
    EXPECT_NE(plain.charFormat().fontWeight(), QFont::Bold);
    CloseAndForget(w);
}

TEST(SplitMergeWindow, CloseIsEnabledOnlyAtTheEnd) {
    SplitMergeFixture f;
    // The merge of 200 records gives the worker enough to do while the lock is held.
    WriteFileBytes(f.dir.file("A.xmd"), Download(kDay + 3600, 200));
    // The folder's data lock is held elsewhere: the run waits for it on its worker.
    KFileLock other;
    // The data lock in the folder is taken by another holder, so the run cannot go on.
    ASSERT_TRUE(other.Acquire(f.dir.file("lockDATA.lock")));
    std::atomic<bool> waiting = false, released = false;
    KFileLock::SetWaitFunction([&](int) {
        waiting = true;
        while (!released)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    SplitMergeWindow* w = MergeWithDayFiles(f.folder, {"A.xmd"}, 0, nullptr);
    ASSERT_TRUE(w);
    QSignalSpy finished(w, &SplitMergeWindow::Finished);
    // The checks below run only once the worker is blocked inside the hook.
    ASSERT_TRUE(apptest::WaitFor([&] { return waiting.load(); }));
    EXPECT_TRUE(w->Running());
    EXPECT_FALSE(w->CloseButton()->isEnabled());
    // Neither closing nor Escape may end the window while the run is going on.
    w->close();
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_TRUE(w->isVisible()) << "closed while running";

    // The lock is released before the hook is let go, so the resumed wait can succeed.
    other.Release();
    released = true;
    ASSERT_TRUE(apptest::WaitFor([&] { return finished.count() == 1; }, 60000));
    KFileLock::SetWaitFunction(nullptr);
    // The Finished signal's argument is true for a successful run.
    EXPECT_TRUE(finished[0][0].toBool());
    EXPECT_TRUE(w->Completed());
    EXPECT_TRUE(w->CloseButton()->isEnabled());
    EXPECT_EQ(w->Log().back().text, "Data File Split/Merge Wizard completed successfully.");
    EXPECT_TRUE(w->LogView()->toPlainText().endsWith("completed successfully."));
    EXPECT_TRUE(f.scripted.dialogs.AskedList().empty());
    EXPECT_TRUE(QFileInfo::exists(f.folder + "Day20230316.mtm"));
    CloseAndForget(w);
}

TEST(SplitMergeWindow, ParameterRules) {
    struct Case {
        QString typed;
        double gap;
        GapUnit unit;
        // Each case gives the typed prefix, the gap and unit, and the expected prefix and minutes.
        // An empty expected prefix means the input must be refused.
        QString prefix; // empty: refused
        int minutes;
    } cases[] = {
        {"Other", 1, GapUnit::Hours, "Other", 60},
        {"day", 1, GapUnit::Hours, "Other", 60},
        {"DaY", 2, GapUnit::Days, "Other", 2880},
        {" Night ", 1.5, GapUnit::Hours, "Night", 90},
        {"Daytime", 45.9, GapUnit::Minutes, "Daytime", 45},
        {"Split", 0.25, GapUnit::Days, "Split", 360},
        {"../x", 1, GapUnit::Hours, "", 0},
        {"  ", 1, GapUnit::Hours, "", 0},
        {"x", 0.5, GapUnit::Minutes, "", 0},
        {"x", 0, GapUnit::Hours, "", 0},
    };
    for (const Case& c : cases) {
        SplitParameters p;
        // An empty string returned means the parameters were accepted and stored in p.
        const QString refusal = SplitParametersFrom(c.typed, c.gap, c.unit, &p);
        if (c.prefix.isEmpty()) {
            EXPECT_FALSE(refusal.isEmpty()) << c.typed.toStdString() << " " << c.gap;
            continue;
        }
        EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
        EXPECT_EQ(p.prefix, c.prefix);
        EXPECT_EQ(p.gapMinutes, c.minutes) << c.typed.toStdString();
    }
    // The limit is 1000 files. One more file gives the refusal text with CRLF line breaks.
    EXPECT_EQ(SplitMergeLimitRefusal(1000), "");
    EXPECT_EQ(SplitMergeLimitRefusal(1001),
              "There is currently a limit of 1000 files that can be merged or split "
              "at once.\r\n\r\nSelect fewer files and try again.");
}

TEST(SplitMergeWindow, SplitAsksForTheParametersAndRefusesTooManyFiles) {
    SplitMergeFixture f;
    QStringList many;
    for (int i = 0; i < 1001; ++i)
        many << QStringLiteral("F%1.xmd").arg(i);
    // Too many files are refused before any window opens, with a single message.
    EXPECT_EQ(RunSplitMerge(f.folder, many, 0, nullptr), nullptr);
    ASSERT_EQ(f.scripted.dialogs.AskedList().size(), 1u);
    EXPECT_TRUE(f.scripted.dialogs.Texts()[0].startsWith("There is currently a limit of 1000 files"));
    // The recorded dialogs are cleared so the next part starts from none.
    f.scripted.dialogs.Clear();

    WriteFileBytes(f.dir.file("A.xmd"), Download(kDay + 3600, 10));
    // The callback checks the dialog's defaults, enters the prefix DAY with a 30-minute gap, and
    // presses OK. The prefix field afterwards reads "Other".
    f.scripted.dialogs.AnswerDialog([](QDialog& d) {
        auto& dialog = static_cast<SplitParametersDialog&>(d);
        EXPECT_EQ(d.windowTitle(), "Merge/Split Parameters");
        EXPECT_EQ(dialog.PrefixEdit()->text(), "Other");
        EXPECT_EQ(dialog.PrefixEdit()->toolTip(), "The file prefix cannot be 'Day'.");
        EXPECT_EQ(dialog.GapEdit()->value(), 1.0);
        EXPECT_EQ(dialog.UnitBox()->currentText(), "Hour(s)");
        dialog.PrefixEdit()->setText("DAY");
        dialog.GapEdit()->setValue(30);
        dialog.UnitBox()->setCurrentIndex(static_cast<int>(GapUnit::Minutes));
        dialog.OkButton()->click();
        EXPECT_EQ(dialog.PrefixEdit()->text(), "Other");
        return d.result();
    });
    // The -300 argument appears as "-z -5" in the logged command line, next to the 30-minute gap
    // and the prefix Other.
    SplitMergeWindow* w = RunSplitMerge(f.folder, {"A.xmd"}, -300, nullptr);
    ASSERT_TRUE(w);
    ASSERT_TRUE(SplitMergeFixture::Finish(w));
    EXPECT_TRUE(w->Completed()) << w->LogView()->toPlainText().toStdString();
    EXPECT_TRUE(w->LogView()->toPlainText().contains("vbxsplit -z -5 -g 30 -s -1 -i -r -y -V -f Other *.*"));
    // The split output carries the Other prefix.
    EXPECT_TRUE(QFileInfo::exists(f.folder + "Other20230315-200000.xmd"));
    CloseAndForget(w);
}

TEST(BoardWindow, OneWindowAtATime) {
    apptest::App();
    BoardWindow* first = ShowBoardLayout(nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->windowTitle(), "LUMLOG-2 Board Layout");
    first->showMinimized();
    // A second request returns the same window and restores it from minimized.
    EXPECT_EQ(ShowBoardLayout(nullptr), first);
    EXPECT_FALSE(first->isMinimized());
    EXPECT_EQ(CurrentBoardLayout(), first);
    first->close();
    // After the window closes, the current-window tracker becomes null, so the next request builds
    // a new window.
    ASSERT_TRUE(apptest::WaitFor([] { return CurrentBoardLayout() == nullptr; }));
    BoardWindow* again = ShowBoardLayout(nullptr);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isVisible());
    again->close();
    EXPECT_TRUE(apptest::WaitFor([] { return CurrentBoardLayout() == nullptr; }));
}

TEST(SplitMergeScreenshots, WriteDocsPictures) {
    const char* out = std::getenv("LUMLOG_SCREENSHOT_DIR");
    if (!out || !*out)
        GTEST_SKIP() << "LUMLOG_SCREENSHOT_DIR not set";
    const QString folder = QString::fromLocal8Bit(out) + "/";
    QDir().mkpath(folder);
    SplitMergeFixture f;
    SplitMergeWindow* w = f.FailingMerge();
    ASSERT_TRUE(w);
    ASSERT_TRUE(SplitMergeFixture::Finish(w));
    // The short wait lets pending paint events run before the grab.
    QTest::qWait(100);
    EXPECT_TRUE(w->grab().save(folder + "split-merge-log.png"));
    CloseAndForget(w);

    // The parameters dialog is built directly and shown with its default values.
    SplitParametersDialog parameters;
    parameters.show();
    QTest::qWait(100);
    EXPECT_TRUE(parameters.grab().save(folder + "split-parameters.png"));
    parameters.close();

    BoardWindow* board = ShowBoardLayout(nullptr);
    // The 24 and 60 pixels added to the drawing size leave room for the window around the drawing.
    board->resize(BoardView::kWidth + 24, BoardView::kHeight + 60); // the drawing at its own size
    QTest::qWait(100);
    EXPECT_TRUE(board->grab().save(folder + "board-layout.png"));
    board->close();
}
