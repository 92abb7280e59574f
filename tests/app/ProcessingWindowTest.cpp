// The processing window on generated files: the open sequence and angle correction, the step
// buttons and busy handling, messages of interactive and non-interactive windows, a damaged file,
// outputs with their save dialogs, the Langley report page, view settings and the engine's busy
// guard shared by several windows.
#include "AppTestSupport.h"
#include "ProcessingTestSupport.h"

#include "app/kit/DesktopViewer.h"
#include "app/ui/processing/ChartPage.h"
#include "app/ui/processing/GridModels.h"
#include "app/ui/processing/SolarPlotPage.h"
#include "app/ui/processing/OpenProcessing.h"
#include "app/ui/processing/ProcessingWindow.h"
#include "engine/Solvane.h"
#include "processing/IniProfileSettings.h"
#include "RecordingHome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTableView>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

using namespace lumlog;
using namespace lumlog::app;
using lumlog::apptest::ProfileDir;
using lumlog::apptest::WriteProfile;

namespace {

// A script that also keeps the proposed path and the filter of every save dialog.
struct Dialogs : ScriptedDialogs {
    // Kept in call order, so value(0) is the first save dialog and last() the latest; the tests
    // compare them with the name and filter each output proposes.
    QStringList savePaths, saveFilters;
    // Records before handing on to the script, so a cancelled answer still leaves its proposed
    // path and filter behind; the result is whatever the script answers.
    QString SaveFile(QWidget* parent, const QString& caption, const QString& path,
                     const QString& filter) override {
        savePaths << path;
        saveFilters << filter;
        return ScriptedDialogs::SaveFile(parent, caption, path, filter);
    }
};

// Each test gets the shared application and this fixture's Dialogs as the dialog hook, so boxes
// and save dialogs are answered by the script and never reach the screen.
struct ProcessingWindowTest : ::testing::Test {
    void SetUp() override {
        apptest::App();
        // Installed before any window is built, so even the boxes raised while a window opens go
        // to the script.
        SetDialogs(&dialogs);
    }
    // Unset again so that no later test reaches this fixture's Dialogs once the fixture is gone.
    void TearDown() override { SetDialogs(nullptr); }
    Dialogs dialogs;
};

// The bold flag of the log line with exactly this text; fails when there is none.
::testing::AssertionResult LogLineBold(QTextEdit* log, const QString& text, bool bold) {
    // The first block whose text matches exactly decides the result; a later duplicate of the same
    // text is not looked at.
    for (QTextBlock b = log->document()->begin(); b.isValid(); b = b.next())
        if (b.text() == text) {
            // Bold counts from the block's own format or from its first fragment, so a line bolded
            // through its text is seen too; an empty block has no fragment and is judged by the
            // block format alone.
            bool isBold =
                b.charFormat().fontWeight() == QFont::Bold ||
                (b.begin() != b.end() && b.begin().fragment().charFormat().fontWeight() == QFont::Bold);
            if (isBold == bold)
                return ::testing::AssertionSuccess();
            // The actual flag goes into the message, so a failing expectation shows which way it
            // differs.
            return ::testing::AssertionFailure() << "'" << text.toStdString() << "' bold=" << isBold;
        }
    return ::testing::AssertionFailure() << "no log line '" << text.toStdString() << "'";
}

// The log as the controller holds it, in the lines the log view shows.
QString ControllerLog(ProcessingController& c) {
    // Each entry of the controller's log becomes one entry of the list, joined by single newlines
    // as the view's plain text shows them.
    QStringList lines;
    for (const auto& l : c.Log()) {
        QString t = QString::fromStdString(l.Text);
        // CRLF is replaced before a lone CR, so "a\r\nb" becomes "a\nb" and not "a\n\nb".
        t.replace("\r\n", "\n").replace('\r', '\n');
        // One trailing newline is dropped because the join adds the separator: "x\n" and "y" join
        // to "x\ny", not "x\n\ny".
        if (t.endsWith('\n'))
            t.chop(1);
        lines << t;
    }
    return lines.join('\n');
}

// Counts exact matches, so a line written twice is caught, which LogLineBold, stopping at the
// first match, would not see.
int CountLines(QTextEdit* log, const QString& text) {
    int n = 0;
    for (QTextBlock b = log->document()->begin(); b.isValid(); b = b.next())
        n += b.text() == text;
    return n;
}

} // namespace

TEST_F(ProcessingWindowTest, OpenWithAutomateAngleCorrectionShowsTheCorrectedState) {
    ProfileDir p;
    // The extra ini text turns the automated angle correction on, so Open runs the correction
    // itself without Apply.
    WriteProfile(p, 2, true, "AutoAngleCorr=1\r\n");
    ProcessingWindow w;
    // Shown, so that visibility and the log's scroll position are those of a window on screen.
    w.show();
    ASSERT_TRUE(w.Open(QString::fromStdString(p.DataFile())));
    // On failure the controller's log is printed to show at which step it stopped.
    ASSERT_TRUE(w.Controller().AngleCorrected()) << w.Controller().LogText();

    EXPECT_EQ(w.windowTitle(), QString("Data Manager - ") + apptest::kDataFileName);
    EXPECT_EQ(w.CurrentPage(), ProcessingPage::Main);
    EXPECT_TRUE(w.TabBar()->isEnabled());
    EXPECT_EQ(w.TabBar()->count(), 7);
    EXPECT_EQ(w.TabBar()->tabText(2), "Raw &Data Graph");
    EXPECT_NE(qobject_cast<ChartPage*>(w.Page(ProcessingPage::RawDataGraph)), nullptr);
    EXPECT_NE(qobject_cast<SolarPlotPage*>(w.Page(ProcessingPage::SolarPlot)), nullptr);
    EXPECT_NE(qobject_cast<ChartPage*>(w.Page(ProcessingPage::CalibratedGraph)), nullptr);
    // Headings are bold and the success message is in normal weight; LogLineBold tells them apart.
    EXPECT_TRUE(LogLineBold(w.LogView(), QString::fromStdString(EngineBanner()), true));
    EXPECT_TRUE(LogLineBold(w.LogView(), "Datafile Header Information", true));
    EXPECT_TRUE(LogLineBold(w.LogView(), "Apply Solar Angle Correction", true));
    EXPECT_TRUE(LogLineBold(w.LogView(), "Solar Info File processed successfully.", false));
    // The log is scrolled to its end, so the newest line is in view after opening.
    EXPECT_EQ(w.LogView()->verticalScrollBar()->value(), w.LogView()->verticalScrollBar()->maximum());

    EXPECT_TRUE(w.AutomateAngleCorrection()->isChecked());
    // With the correction done, Apply and the Solar Info choice are disabled and the later steps
    // enabled.
    EXPECT_FALSE(w.ApplyButton()->isEnabled());
    EXPECT_FALSE(w.SolarInfoBox()->isEnabled());
    EXPECT_TRUE(w.CompletedLabel()->isEnabled());
    EXPECT_TRUE(w.LangleyButton()->isEnabled());
    EXPECT_TRUE(w.OutputCalibratedButton()->isEnabled());
    EXPECT_EQ(w.RawNote()->text(), "Data is Cosine Angle Corrected and Scaled up by a Factor of 4.");
    EXPECT_EQ(w.LangleyText()->toPlainText(), "Press the Langley Report button to proceed.");
    // The report file is proposed in the data directory, with the data file's base name and
    // ".lan".
    EXPECT_EQ(w.LangleyFileEdit()->text(), QString::fromStdString(p.path) + "20240601-000000.lan");
    // The raw grid of this generated file holds 2 * 1440 = 2880 rows.
    EXPECT_EQ(w.RawModel()->rowCount(), 2 * 1440);
    // An automated correction asks nothing: no dialog was raised while opening.
    EXPECT_TRUE(dialogs.AskedList().empty()) << dialogs.Texts().join("|").toStdString();

    // The calibrated page computes the calibrated data the first time it is shown.
    w.ShowPage(ProcessingPage::CalibratedData);
    ASSERT_TRUE(w.Controller().CalibratedInMemory()) << w.Controller().LogText();
    // The model shows one row fewer than the controller's calibrated grid reports, with the same
    // number of columns.
    EXPECT_EQ(w.CalibratedModel()->rowCount(), w.Controller().CalibGridRows() - 1);
    EXPECT_EQ(w.CalibratedModel()->columnCount(), w.Controller().CalibGridColumns());
    EXPECT_TRUE(w.CalibratedGrid()->isVisibleTo(&w));
    // close returns true because nothing is running.
    EXPECT_TRUE(w.close());
}

TEST_F(ProcessingWindowTest, StepsWaitForAngleCorrectionAlsoAfterAFinishedStep) {
    ProfileDir p;
    // No automation this time: Open stops after unpacking and leaves the correction to Apply.
    WriteProfile(p, 1, true, "");
    ProcessingWindow w;
    ASSERT_TRUE(w.Open(QString::fromStdString(p.DataFile())));
    ASSERT_TRUE(w.Controller().Unpacked());
    EXPECT_FALSE(w.Controller().AngleCorrected());
    EXPECT_TRUE(w.ApplyButton()->isEnabled());
    EXPECT_FALSE(w.CompletedLabel()->isEnabled());
    EXPECT_FALSE(w.LangleyButton()->isEnabled());
    EXPECT_FALSE(w.OutputCalibratedButton()->isEnabled());
    EXPECT_EQ(
        w.LangleyText()->toPlainText(),
        "Solar Angle Correction is required before viewing the result of the Automated Langley Analysis.");
    // Before the correction column 3 is headed by its output column number; after it, by the
    // caption of the first column map entry.
    EXPECT_EQ(w.RawModel()->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), "Output\nColumn\n1");

    // A raw output finishes (busy started and finished); the two steps stay disabled. The save
    // dialog proposes BaseName.txt in the data directory; a name without extension gets ".txt".
    apptest::RecordingHome home;
    // RecordingHome takes the requests to show a file; otherFiles collects each path asked to be
    // shown.
    QStringList& viewed = home.otherFiles;
    w.ViewRawOutput()->setChecked(true);
    // The answer has no extension, so the file written is raw.txt.
    dialogs.AnswerText(QString::fromStdString(p.path) + "raw");
    w.OutputAsciiButton()->click();
    ASSERT_EQ(dialogs.AskedList().size(), 1u);
    EXPECT_EQ(dialogs.AskedList()[0].kind, "save");
    EXPECT_EQ(dialogs.AskedList()[0].caption, "Output ASCII Data");
    EXPECT_EQ(dialogs.savePaths.value(0), QString::fromStdString(p.path) + "20240601-000000.txt");
    EXPECT_EQ(dialogs.saveFilters.value(0), "ASCII Data Files (*.txt)");
    EXPECT_TRUE(std::filesystem::exists(p.path + "raw.txt")) << w.Controller().LogText();
    // "View File after Output" is checked, so the written file is passed to the viewer exactly
    // once.
    EXPECT_EQ(viewed, QStringList{QString::fromStdString(p.path) + "raw.txt"});
    EXPECT_TRUE(LogLineBold(w.LogView(), "Generating ASCII Output Data", true));
    EXPECT_FALSE(w.LangleyButton()->isEnabled());
    EXPECT_FALSE(w.OutputCalibratedButton()->isEnabled());
    // The busy state is over after the output: the tabs are enabled again and the title has no
    // busy suffix.
    EXPECT_TRUE(w.TabBar()->isEnabled());
    EXPECT_EQ(w.windowTitle(), QString("Data Manager - ") + apptest::kDataFileName);

    // Cancelled save dialog: nothing happens.
    dialogs.AnswerCancel();
    // Cancelled: nothing is written or shown, and the viewed list keeps its one entry.
    w.OutputAsciiButton()->click();
    EXPECT_EQ(viewed.size(), 1);

    // Apply now runs the correction that the automation ran in the first test.
    w.ApplyButton()->click();
    ASSERT_TRUE(w.Controller().AngleCorrected()) << w.Controller().LogText();
    EXPECT_FALSE(w.ApplyButton()->isEnabled());
    EXPECT_TRUE(w.LangleyButton()->isEnabled());
    EXPECT_TRUE(w.OutputCalibratedButton()->isEnabled());
    // After the correction the header changes from the output column number to the first column
    // map caption.
    EXPECT_EQ(w.RawModel()->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(),
              QString::fromStdString(w.Controller().ColumnMap()[0].Caption));

    // Langley report: "..." chooses the file, the button writes it and the page shows it.
    dialogs.AnswerText(QString::fromStdString(p.path) + "morning");
    w.ShowPage(ProcessingPage::LangleyReport);
    w.ChooseLangleyReportFile();
    EXPECT_EQ(dialogs.AskedList().back().caption, "Output Langley Report");
    EXPECT_EQ(dialogs.savePaths.last(), QString::fromStdString(p.path) + "20240601-000000.lan");
    EXPECT_EQ(dialogs.saveFilters.last(), "Langley Report Files (*.lan)");
    // ".lan" is appended to a name without extension, as ".txt" was for the ASCII output.
    EXPECT_EQ(w.LangleyFileEdit()->text(), QString::fromStdString(p.path) + "morning.lan");
    w.LangleyButton()->click();
    ASSERT_TRUE(std::filesystem::exists(p.path + "morning.lan")) << w.Controller().LogText();
    QString report = QString::fromStdString(test::ReadFileText(p.path + "morning.lan"));
    // Line ends are normalised as the text view shows them, so the page can be compared with the
    // file's content.
    report.replace("\r\n", "\n").replace('\r', '\n');
    EXPECT_EQ(w.LangleyText()->toPlainText(), report);
    // More than five lines: the report holds data, not a single message.
    EXPECT_GT(report.count('\n'), 5);
    EXPECT_TRUE(w.LangleyExplanation()->toPlainText().startsWith(
        "Each line of the output contains the following columns in order:\n> Spreadsheet Time"));

    // Calibrated output with its own "View File after Output".
    w.ViewCalibratedOutput()->setChecked(true);
    // The calibrated output has its own view checkbox, apart from the raw one checked earlier.
    dialogs.AnswerText(QString::fromStdString(p.path) + "cal.txt");
    w.OutputCalibratedButton()->click();
    EXPECT_GT(std::filesystem::file_size(p.path + "cal.txt"), 1000u) << w.Controller().LogText();
    EXPECT_EQ(viewed.last(), QString::fromStdString(p.path) + "cal.txt");
    // The last dialog is still the save dialog: a viewer that starts raises no message.
    EXPECT_EQ(dialogs.AskedList().back().kind, "save"); // the viewer started: nothing to say

    // No viewer: the window says why instead of staying silent.
    home.otherFileFailure = "cannot show this file";
    dialogs.AnswerText(QString::fromStdString(p.path) + "cal2.txt");
    w.OutputCalibratedButton()->click();
    EXPECT_EQ(dialogs.Texts().last(), "cannot show this file");
}

// The desktop's viewer: a program that is not there is said at once; one that starts but fails
// (xdg-open without a viewer for the type ends with an error) is said when it ends.
TEST_F(ProcessingWindowTest, AViewerThatCannotShowTheFileSaysSo) {
    const QString file = "/tmp/written.txt";
    // The third argument names the viewer program; this one does not exist, so the message comes
    // back at once and no box is raised.
    const QString missing = StartDesktopViewer(file, nullptr, "lumlog-no-such-viewer");
    EXPECT_EQ(missing,
              "The file \"/tmp/written.txt\" was written, but it cannot be shown: no program to show "
              "files is set up on this computer (\"lumlog-no-such-viewer\" was not found; it comes "
              "with the package xdg-utils).");
    EXPECT_TRUE(dialogs.AskedList().empty());

    // "false" starts and exits with code 1: the call returns an empty string, and the message
    // comes later as a box, once the process has ended.
    EXPECT_EQ(StartDesktopViewer(file, nullptr, "false"), QString());
    // The process's end is delivered through the event loop, hence the wait.
    ASSERT_TRUE(apptest::WaitFor([&] { return !dialogs.AskedList().empty(); }));
    EXPECT_TRUE(dialogs.Texts()[0].startsWith(
        "The file \"/tmp/written.txt\" was written, but it cannot be shown: \""))
        << dialogs.Texts()[0].toStdString();
    EXPECT_TRUE(dialogs.Texts()[0].endsWith("false\" ended with code 1."))
        << dialogs.Texts()[0].toStdString();
}

TEST_F(ProcessingWindowTest, TwoSolarInfoFilesWarnOnceAndTheFirstIsUsed) {
    ProfileDir p;
    WriteProfile(p, 1, true, "");
    // A second .sol file in the folder; the warning about several matches must be logged once, and
    // none is logged for the single .cal.
    test::WriteFileText(p.path + "zz-other.sol", "not a solar info file\n");
    ProcessingWindow w;
    ASSERT_TRUE(w.Open(QString::fromStdString(p.DataFile())));
    EXPECT_EQ(CountLines(w.LogView(), "Warning: multiple files matched the search pattern '*.sol'"), 1);
    EXPECT_EQ(CountLines(w.LogView(), "Warning: multiple files matched the search pattern '*.cal'"), 0);
    ASSERT_EQ(w.SolarInfoBox()->count(), 2);
    // Both files are offered and site.sol is the current choice; applying it succeeds, so the
    // other file is not used.
    EXPECT_EQ(w.SolarInfoBox()->currentText(), "site.sol");
    w.ApplyButton()->click();
    EXPECT_TRUE(w.Controller().AngleCorrected()) << w.Controller().LogText();
}

TEST_F(ProcessingWindowTest, UnsuitableSolarInfoIsShownAndTheStepStaysAvailable) {
    ProfileDir p;
    // The third argument is false and the automation is on: Open tries the correction and the
    // engine refuses the Solar Info with a message naming the Unit ID.
    WriteProfile(p, 1, false, "AutoAngleCorr=1\r\n");
    ProcessingWindow w;
    ASSERT_TRUE(w.Open(QString::fromStdString(p.DataFile())));
    ASSERT_TRUE(w.Controller().Unpacked());
    EXPECT_FALSE(w.Controller().AngleCorrected());
    // The refusal is raised as exactly one box.
    ASSERT_EQ(dialogs.AskedList().size(), 1u);
    const QString message = dialogs.AskedList()[0].text;
    EXPECT_TRUE(message.contains("Unit ID")) << message.toStdString();
    // The same text is logged once, with its CRLF turned into the newline the view shows.
    EXPECT_EQ(w.LogView()->toPlainText().count(QString(message).replace("\r\n", "\n")), 1); // logged too
    // The step stays available: Apply is enabled while the later steps are not.
    EXPECT_TRUE(w.ApplyButton()->isEnabled());
    EXPECT_FALSE(w.CompletedLabel()->isEnabled());
    EXPECT_FALSE(w.LangleyButton()->isEnabled());
}

TEST_F(ProcessingWindowTest, NonInteractiveWindowNeverShowsABoxAndLogsEverything) {
    ProfileDir p;
    WriteProfile(p, 1, false, "AutoAngleCorr=1\r\n");
    // 300 copies of one byte make a file the engine cannot unpack.
    test::WriteFileText(p.path + "damaged.xmd", std::string(300, '\x7f'));
    // false makes the window non-interactive: messages go to the log only.
    ProcessingWindow w(false);
    ASSERT_TRUE(w.Open(QString::fromStdString(p.DataFile())));
    // Run again after the automated attempt, so the heading is logged twice.
    w.ApplySolarAngleCorrection();
    ProcessingWindow damaged(false);
    ASSERT_TRUE(damaged.Open(QString::fromStdString(p.path + "damaged.xmd")));
    // Neither window raised a box, neither for the refused Solar Info nor for the damaged file.
    EXPECT_TRUE(dialogs.AskedList().empty()) << dialogs.Texts().join("|").toStdString();
    EXPECT_EQ(CountLines(w.LogView(), "Apply Solar Angle Correction"), 2);
    // The view's text equals the controller's log line for line, so every message that a box would
    // show is in the log.
    EXPECT_EQ(w.LogView()->toPlainText(), ControllerLog(w.Controller()));
    EXPECT_EQ(damaged.LogView()->toPlainText(), ControllerLog(damaged.Controller()));
    EXPECT_FALSE(damaged.Controller().Unpacked());
}

TEST_F(ProcessingWindowTest, DamagedFileOpensOnTheMainPageWithTheEnginesMessageOnly) {
    ProfileDir p;
    WriteProfile(p, 1, true, "AutoAngleCorr=1\r\n");
    const std::string damaged = p.path + "damaged.xmd";
    test::WriteFileText(damaged, std::string(300, '\x7f'));
    ProcessingWindow w;
    ASSERT_TRUE(w.Open(QString::fromStdString(damaged)));
    EXPECT_FALSE(w.Controller().Unpacked());
    ASSERT_EQ(dialogs.AskedList().size(), 1u);
    EXPECT_EQ(dialogs.AskedList()[0].kind, "message");
    const std::string message = w.Controller().Engine().LastError();
    EXPECT_FALSE(message.empty());
    // The one box shows the engine's last error text unchanged.
    EXPECT_EQ(dialogs.AskedList()[0].text.toStdString(), message);
    EXPECT_EQ(w.CurrentPage(), ProcessingPage::Main);
    // Nothing is unpacked, so the tabs, all four step buttons and the raw grid stay unavailable or
    // empty.
    EXPECT_FALSE(w.TabBar()->isEnabled());
    for (QPushButton* b :
         {w.ApplyButton(), w.OutputAsciiButton(), w.LangleyButton(), w.OutputCalibratedButton()})
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    EXPECT_EQ(w.RawModel()->rowCount(), 0);
    EXPECT_TRUE(w.close());
}

// A window that is unpacking refuses to close, shows its busy state, and a second window meets the
// engine's busy guard: it is not opened and says so.
TEST_F(ProcessingWindowTest, BusyWindowRefusesToCloseAndASecondWindowMeetsTheBusyGuard) {
    ProfileDir p;
    WriteProfile(p, 1, true, "");
    ProfileDir other;
    WriteProfile(other, 1, true, "");

    // The hook holds the first window's data lock until the timer's lambda sets release, keeping
    // the engine busy while the checks run.
    std::atomic<bool> release{false};
    TSolvane::SetDataLockHookForTest([&](const std::string&) {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    });

    // The lambda fills these while OpenProcessingWindow waits on the held unpack; they are checked
    // only after that call returns.
    struct Seen {
        bool busyCaption = false, tabsDisabled = false, waitCursor = false, closeRefused = false;
        bool progressHiddenOnMain = false, secondRefused = false;
        QStringList dialogTexts;
    } seen;
    QTimer::singleShot(0, [&] {
        ProcessingWindow* first = nullptr;
        // Waits for Busy and for the title suffix both, since the busy notification reaches the
        // window after the controller's flag is set.
        apptest::WaitFor([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                // Busy, and the notification has reached the window.
                if (auto* pw = qobject_cast<ProcessingWindow*>(top);
                    pw && pw->Controller().Busy() && pw->windowTitle().endsWith("busy..."))
                    first = pw;
            return first != nullptr;
        });
        if (first) {
            seen.busyCaption = first->windowTitle() == QString("Data Manager - ") + apptest::kDataFileName +
                                                           " - Data Manager is busy...";
            seen.tabsDisabled = !first->TabBar()->isEnabled();
            seen.waitCursor =
                QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            // On the main page the progress bar stays hidden even while busy.
            seen.progressHiddenOnMain = !first->Progress()->isVisibleTo(first);
            seen.closeRefused = !first->close();
        }
        // The second open meets the engine's busy guard: it returns nullptr and raises one
        // message.
        seen.secondRefused =
            OpenProcessingWindow(nullptr, QString::fromStdString(other.DataFile())) == nullptr;
        seen.dialogTexts = dialogs.Texts();
        // Released last, so every check above sees the busy state; without it the first unpack
        // would never end.
        release = true;
    });
    ProcessingWindow* w = OpenProcessingWindow(nullptr, QString::fromStdString(p.DataFile()));
    // Cleared so that later tests unpack without waiting.
    TSolvane::SetDataLockHookForTest({});
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(seen.busyCaption);
    EXPECT_TRUE(seen.tabsDisabled);
    EXPECT_TRUE(seen.waitCursor);
    EXPECT_TRUE(seen.progressHiddenOnMain);
    EXPECT_TRUE(seen.closeRefused);
    EXPECT_TRUE(seen.secondRefused);
    EXPECT_EQ(seen.dialogTexts,
              QStringList{"The system is currently busy working on another Solvane operation."});
    EXPECT_TRUE(w->Controller().Unpacked());
    EXPECT_EQ(w->windowTitle(), QString("Data Manager - ") + apptest::kDataFileName);
    // Busy is over: no override cursor is left, the tabs are enabled and the title has no suffix.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(w->TabBar()->isEnabled());
    // The refused window wrote nothing into the other profile.
    EXPECT_EQ(other.Ini(), "[SolvaneOptions]\r\n");
    EXPECT_TRUE(w->close());
}

TEST_F(ProcessingWindowTest, ViewSettingsAreReadAtOpenAndWrittenAtClose) {
    ProfileDir p;
    // Stored flags read at open: UTC time for the raw grid, cosine zenith for the calibrated grid.
    WriteProfile(p, 1, true,
                 "popRawDataUTCTime=1\r\npopRawDataMeridionalTime=0\r\npopCalibDataCZA=1\r\n"
                 "popCalibDataSZA=0\r\n");
    {
        ProcessingWindow w;
        ASSERT_TRUE(w.Open(QString::fromStdString(p.DataFile())));
        // Modes with no key in the profile show the raw grid's zenith angle and the calibrated
        // grid's meridional time.
        EXPECT_EQ(w.RawModel()->TimeMode(), GridTime::Utc);
        EXPECT_EQ(w.RawModel()->AngleMode(), GridAngle::ZenithAngle);
        EXPECT_EQ(w.CalibratedModel()->TimeMode(), GridTime::Meridional);
        EXPECT_EQ(w.CalibratedModel()->AngleMode(), GridAngle::CosineZenith);
        w.RawModel()->SetTimeMode(GridTime::Spreadsheet);
        w.RawModel()->SetAngleMode(GridAngle::CosineZenith);
        w.AutomateAngleCorrection()->setChecked(true);
        w.ViewCalibratedOutput()->setChecked(true);
        // Closing writes the view settings; the block ends the window before the profile is read
        // back.
        EXPECT_TRUE(w.close());
    }
    ViewSettings view;
    IniProfileSettings().ReadView(p.path, view);
    // Each mode is stored as one flag per choice: the chosen one true, the one it replaced false.
    EXPECT_TRUE(view.Get("popRawDataSpreadsheetTime"));
    EXPECT_FALSE(view.Get("popRawDataUTCTime"));
    EXPECT_TRUE(view.Get("popRawDataCZA"));
    EXPECT_FALSE(view.Get("popRawDataSZA"));
    EXPECT_TRUE(view.Get("AutoAngleCorr"));
    // Each "view after output" checkbox is stored under its own key; the raw one stays false.
    EXPECT_TRUE(view.Get("AutoCalibViewOutput"));
    EXPECT_FALSE(view.Get("AutoRawViewOutput"));
    // A setting not touched keeps the value read at open.
    EXPECT_TRUE(view.Get("popCalibDataCZA"));
}

TEST_F(ProcessingWindowTest, OpensInTheMdiAreaAndClosingFreesItAndStoresTheViewSettings) {
    ProfileDir p;
    WriteProfile(p, 1, true, "");
    QMdiArea area;
    // The QPointer becomes null when the window is deleted, which closing its subwindow must do.
    QPointer<ProcessingWindow> w = OpenProcessingWindow(&area, QString::fromStdString(p.DataFile()));
    ASSERT_FALSE(w.isNull());
    ASSERT_EQ(area.subWindowList().size(), 1);
    // The subwindow carries the window's title.
    EXPECT_EQ(area.subWindowList()[0]->windowTitle(), QString("Data Manager - ") + apptest::kDataFileName);
    w->AutomateAngleCorrection()->setChecked(true);
    area.closeAllSubWindows();
    // The deletion comes through the event loop, hence the wait.
    EXPECT_TRUE(apptest::WaitFor([&] { return w.isNull(); }));
    ViewSettings view;
    IniProfileSettings().ReadView(p.path, view);
    EXPECT_TRUE(view.Get("AutoAngleCorr"));
    // The check ignores case and folders: ".XMD" and ".mtm" are processing files, ".net" is not.
    EXPECT_TRUE(IsProcessingFile("/x/A.XMD") && IsProcessingFile("b.mtm") && !IsProcessingFile("c.net"));
}

// "Output netCDF..." on the calibrated page: the save dialog proposes BaseName.nc, and the file
// names the network's site and logger and the site's altitude (feet in site.ini, metres in the file).
TEST_F(ProcessingWindowTest, OutputNetcdfWritesTheCalibratedDataWithTheStation) {
    ProfileDir p;
    // The profile folder serves as the network root, with site Boulder, logger Roof and profile
    // Summer below it.
    const std::string network = p.path;
    std::filesystem::create_directories(network + "Boulder/Roof/Summer");
    // An altitude of 1000 in feet is written to the file as 1000 * 0.3048 = 304.8 metres.
    test::WriteFileText(network + "Boulder/site.ini", "[SITE]\r\nAltitude=1000\r\nAltitudeUnit=0\r\n");
    test::WriteFileText(network + "Boulder/Roof/lumlog.ini", "[LUMLOG]\r\n");
    // The data file goes three folders down, so the writer finds the site and the logger in the
    // folders above it.
    p.path = network + "Boulder/Roof/Summer/";
    WriteProfile(p, 1, true, "AutoAngleCorr=1\r\n");
    ProcessingWindow w;
    ASSERT_TRUE(w.Open(QString::fromStdString(p.DataFile())));
    ASSERT_TRUE(w.Controller().AngleCorrected()) << w.Controller().LogText();
    w.ShowPage(ProcessingPage::CalibratedData);
    ASSERT_TRUE(w.OutputNetcdfButton()->isEnabled());

    // A cancelled dialog still records the proposed name and filter, and nothing is written.
    dialogs.AnswerCancel();
    w.OutputNetcdfButton()->click();
    EXPECT_EQ(dialogs.AskedList().back().caption, "Output netCDF");
    EXPECT_EQ(dialogs.savePaths.last(), QString::fromStdString(p.path) + "20240601-000000.nc");
    EXPECT_EQ(dialogs.saveFilters.last(), "netCDF Files (*.nc)");

    dialogs.AnswerText(QString::fromStdString(p.path) + "day");
    w.OutputNetcdfButton()->click();
    ASSERT_TRUE(std::filesystem::exists(p.path + "day.nc")) << w.Controller().LogText();
    EXPECT_TRUE(LogLineBold(w.LogView(), "Generating netCDF Output", true));
    // ncdump -h prints the header only; each expected attribute and dimension line must appear in
    // it.
    const test::CommandResult h = test::RunCommand("ncdump -h " + p.path + "day.nc");
    ASSERT_EQ(h.status, 0) << h.output;
    for (const char* line : {":site = \"Boulder\" ;", ":logger = \"Roof, unit 101, head 201\" ;",
                             ":calibration_info_file = \"site.cal\" ;", ":solar_info_file = \"site.sol\" ;",
                             "time = 1440 ;", "Total_415nm:units = \"W m-2 nm-1\" ;"})
        EXPECT_NE(h.output.find(line), std::string::npos) << line << "\n" << h.output;
    const test::CommandResult alt = test::RunCommand("ncdump -v altitude " + p.path + "day.nc");
    // The altitude variable holds the metres, not the feet of site.ini.
    EXPECT_NE(alt.output.find("altitude = 304.8 ;"), std::string::npos) << alt.output;

    // A file that cannot be written: the error box, the log line, no file.
    dialogs.AnswerText(QString::fromStdString(p.path) + "no/such/folder.nc");
    w.OutputNetcdfButton()->click();
    EXPECT_TRUE(dialogs.Texts().join("|").contains("ERROR: Writing netCDF output: "))
        << dialogs.Texts().join("|").toStdString();
    EXPECT_TRUE(w.close());
}
