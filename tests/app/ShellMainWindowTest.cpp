// The main window: start-up dispatch and the first-run question, recent files and placement across
// a restart, dropped files, opening failures, the debug self-test, and "-job" staying headless.
#include "AppTestSupport.h"
#include "ProcessingTestSupport.h"
#include "app/config/AppSettings.h"
#include "app/shell/Explorer.h"
#include "app/shell/MainWindow.h"
#include "app/shell/Startup.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::app;

namespace {

class ShellMainWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        apptest::App();
        settingsFile = QString::fromStdString(tmp.file("settings.ini"));
        for (const char* name : {"One", "Two"}) {
            KNetwork net;
            const std::string d = tmp.path().string() + "/" + name;
            ASSERT_EQ(net.New(d), 0);
            ASSERT_EQ(net.Open(d + "/lumlog.net"), 0);
            net.Sites->Add("Site")->Update();
            net.Sites->Find("Site/")->LUMLOGs->Add("Logger")->Update();
        }
    }
    QString NetFile(const char* name) const {
        return QString::fromStdString(tmp.path().string() + "/" + name + "/lumlog.net");
    }

    test::TempDir tmp;
    QString settingsFile;
    apptest::ScriptedDialogsScope scope;
};

} // namespace

TEST_F(ShellMainWindow, CommandLineForms) {
    struct Row {
        QStringList args;
        StartKind kind;
    };
    const Row rows[] = {
        {{}, StartKind::Interactive},       {{"/n/LUMLOG.NET"}, StartKind::Network},
        {{"day.XMD"}, StartKind::DataFile}, {{"a.mtm"}, StartKind::DataFile},
        {{"--help"}, StartKind::Help},      {{"notes.txt"}, StartKind::Unknown},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ParseStartCommand(r.args).kind, r.kind) << r.args.join(' ').toStdString();
}

TEST_F(ShellMainWindow, FirstRunAsksThenOpensTheChosenNetwork) {
    AppSettings settings(settingsFile);
    TfrmMain w(&settings);
    scope.dialogs.AnswerButton(BoxButton::No); // not the wizard: the open dialog
    scope.dialogs.AnswerText(NetFile("One"));
    w.InteractiveStart();
    ASSERT_GE(scope.dialogs.AskedList().size(), 2u);
    EXPECT_TRUE(scope.dialogs.Texts().at(0).startsWith("Since this is the first time LUMLOG Manager is run"));
    EXPECT_EQ(scope.dialogs.AskedList().at(1).kind, "open");
    ASSERT_NE(w.Explorer(), nullptr);
    EXPECT_EQ(w.Explorer()->NetworkFile(), NetFile("One"));
    EXPECT_TRUE(w.Action("actClose")->isEnabled());
    EXPECT_FALSE(w.Action("actConnect")->isEnabled()); // the root is selected

    // Yes: the wizard, which says it is not there yet.
    scope.dialogs.Clear();
    AppSettings fresh(QString::fromStdString(tmp.file("fresh.ini")));
    TfrmMain w2(&fresh);
    scope.dialogs.AnswerButton(BoxButton::Yes);
    w2.InteractiveStart();
    ASSERT_EQ(scope.dialogs.Texts().size(), 2);
    EXPECT_TRUE(scope.dialogs.Texts().at(1).startsWith("The LUMLOG Manager Wizard window is not available"));
}

TEST_F(ShellMainWindow, RecentFilesLastItemAndPlacementSurviveARestart) {
    {
        AppSettings settings(settingsFile);
        TfrmMain w(&settings);
        w.setProperty("jobMode", false);
        ASSERT_TRUE(w.OpenNetwork(NetFile("One"), false));
        ASSERT_TRUE(w.OpenNetwork(NetFile("Two"), false)); // One goes to the recent files
        w.Explorer()->SelectByPath("Two\\Site\\Logger");
        w.setGeometry(120, 90, 700, 500);
        w.show();
        QApplication::processEvents();
        w.close();
        settings.Sync();
    }
    AppSettings settings(settingsFile);
    EXPECT_EQ(settings.LastNet(), NetFile("Two"));
    EXPECT_EQ(settings.RecentFiles(), (QStringList{NetFile("Two"), NetFile("One")}));
    EXPECT_EQ(settings.LastItem(), "Two\\Site\\Logger");
    ASSERT_TRUE(settings.Placement().has_value());
    EXPECT_EQ(settings.Placement()->normal.size(), QSize(700, 500));
    EXPECT_EQ(settings.Placement()->state, 0);

    // The next start opens the last network at the last item, and lists the recent files.
    settings.SetShowTips(false);
    TfrmMain w(&settings);
    w.RestorePlacement();
    EXPECT_EQ(w.size(), QSize(700, 500));
    w.InteractiveStart();
    ASSERT_NE(w.Explorer(), nullptr);
    EXPECT_EQ(TfrmExplorer::PathOf(w.Explorer()->Selected()), "Two\\Site\\Logger");
    EXPECT_TRUE(w.Action("actConnect")->isEnabled());
    EXPECT_EQ(w.Action("actConnect")->statusTip(), "Connect with LUMLOG");
    EXPECT_EQ(w.Action("actRecent1")->data().toString(), NetFile("One"));
    EXPECT_TRUE(scope.dialogs.AskedList().empty());
    w.close();

    // Without a stored placement the window starts maximised.
    AppSettings none(QString::fromStdString(tmp.file("none.ini")));
    TfrmMain m(&none);
    m.RestorePlacement();
    EXPECT_TRUE(m.isMaximized());
}

TEST_F(ShellMainWindow, AMissingNetworkIsReportedAndLeavesTheRecentFiles) {
    AppSettings settings(settingsFile);
    const QString gone = QString::fromStdString(tmp.file("gone/lumlog.net"));
    settings.AddRecentFile(gone);
    TfrmMain w(&settings);
    EXPECT_FALSE(w.OpenNetwork(gone, true));
    EXPECT_EQ(scope.dialogs.Texts(), QStringList{"Unable to open file \"" + gone + "\""});
    EXPECT_TRUE(settings.RecentFiles().isEmpty());
    EXPECT_EQ(w.Explorer(), nullptr);
    EXPECT_FALSE(w.Action("actClose")->isEnabled());
}

TEST_F(ShellMainWindow, DroppedFilesOpenDataFilesUntilTheFirstOtherType) {
    AppSettings settings(settingsFile);
    TfrmMain w(&settings);
    QStringList opened;
    w.SetDataFileOpener([&opened](const QString& p) { opened << p; });
    w.DropFiles({"/d/a.xmd", "/d/b.txt", "/d/c.MTM"});
    EXPECT_EQ(opened, QStringList{"/d/a.xmd"});
    EXPECT_EQ(scope.dialogs.Texts(),
              QStringList{"You can only drop *.xmd or *.mtm files into this application."});
    opened.clear();
    scope.dialogs.Clear();
    w.DropFiles({"/d/c.MTM", "/d/d.xmd"});
    EXPECT_EQ(opened, (QStringList{"/d/c.MTM", "/d/d.xmd"}));
    EXPECT_TRUE(scope.dialogs.Texts().isEmpty());
}

// A data file handed to the main window (command line, drop, finished download) opens a processing
// window in its MDI area, unpacked.
TEST_F(ShellMainWindow, DataFilesOpenProcessingWindows) {
    AppSettings settings(settingsFile);
    TfrmMain w(&settings);
    apptest::ProfileDir p;
    apptest::WriteProfile(p, 1, true, "");
    w.DropFiles({QString::fromStdString(p.DataFile())});
    ASSERT_EQ(w.MdiArea()->subWindowList().size(), 1);
    EXPECT_TRUE(w.MdiArea()->subWindowList()[0]->windowTitle().startsWith("Data Manager - "))
        << w.MdiArea()->subWindowList()[0]->windowTitle().toStdString();
    EXPECT_TRUE(scope.dialogs.Texts().isEmpty()) << scope.dialogs.Texts().join("|").toStdString();
    w.MdiArea()->closeAllSubWindows();
}

TEST_F(ShellMainWindow, DebugModeShowsTheDebugWindowAndRunsTheSelfTest) {
    {
        AppSettings plain(settingsFile);
        TfrmMain w(&plain);
        EXPECT_FALSE(w.DebugMode());
        EXPECT_EQ(w.Action("actDebugging"), nullptr);
    }
    AppSettings settings(settingsFile);
    settings.Store().setValue("Debug/On", 1);
    TfrmMain w(&settings);
    ASSERT_TRUE(w.DebugMode());
    ASSERT_NE(w.Action("actDebugging"), nullptr);
    w.Action("actDebugging")->trigger();
    const QStringList lines = w.DebugView()->toPlainText().split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines.first().endsWith("] LUMLOGM API Debug Start"));
    EXPECT_TRUE(lines.first().startsWith("["));
    EXPECT_TRUE(lines.last().endsWith("] LUMLOGM API Debug End"));
    EXPECT_TRUE(w.DebugView()->toPlainText().contains("1 site, 1 LUMLOG, 1 profile"));
    EXPECT_TRUE(w.DebugView()->toPlainText().contains("KSites"));
}

// "-job" needs no display: run the real program without one.
TEST(ShellJobMode, JobRunsHeadlessWithoutADisplay) {
    const auto r = test::RunCommand(std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ") +
                                    LUMLOGM_PATH + " -job");
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("usage: lumlogm -job NETWORK-FILE SITE\\LOGGER\\JOB"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("could not connect to display"), std::string::npos) << r.output;
    const auto help = test::RunCommand(std::string("env -u DISPLAY ") + LUMLOGM_PATH + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("lumlogm NETWORK.net"), std::string::npos) << help.output;
}
