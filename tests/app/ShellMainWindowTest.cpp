// The main window: start-up dispatch and the first-run question, recent files and placement across
// a restart, dropped files, opening failures, the debug self-test, "-job" staying headless, one
// desktop per display (a later start hands over), File > Open Data File and the recent data files, the status
// bar's line on a folder whose locks stay on this computer.
#include "AppTestSupport.h"
#include "ProcessingTestSupport.h"
#include "app/config/AppSettings.h"
#include "app/shell/DesktopInstance.h"
#include "app/shell/Explorer.h"
#include "app/shell/MainWindow.h"
#include "RecordingHome.h"
#include "app/shell/Startup.h"
#include "app/ui/clock/ClockWindow.h"
#include "app/ui/network/NetworkWindow.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QTableWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
    // Files are named absolutely: a running instance that takes them over has its own folder.
    EXPECT_EQ(ParseStartCommand({"day.XMD"}).path, QDir::current().absoluteFilePath("day.XMD"));
    EXPECT_EQ(ParseStartCommand({"/n/LUMLOG.NET"}).path, "/n/LUMLOG.NET");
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

    // Yes: the creation wizard from its first page (cancelled here: no network opens).
    scope.dialogs.Clear();
    AppSettings fresh(QString::fromStdString(tmp.file("fresh.ini")));
    TfrmMain w2(&fresh);
    scope.dialogs.AnswerButton(BoxButton::Yes);
    w2.InteractiveStart();
    ASSERT_EQ(scope.dialogs.AskedList().size(), 2u);
    EXPECT_EQ(scope.dialogs.AskedList().at(1).kind, "dialog");
    EXPECT_EQ(scope.dialogs.AskedList().at(1).caption, "LUMLOG Wizard (Step 1 of 4)");
    EXPECT_EQ(w2.Explorer(), nullptr);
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
    apptest::RecordingHome home;
    QStringList& opened = home.dataFiles;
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

// File > Open Data File asks for a data file and opens it; every data file opened goes first in
// the File menu's recent data files (kept in the settings beside the recent networks); a recent
// file that is gone is said so and leaves the list.
TEST_F(ShellMainWindow, OpenDataFileAndTheRecentDataFiles) {
    // The script keeps the folder and the filter of every open dialog.
    struct Dialogs : ScriptedDialogs {
        QStringList dirs, filters;
        QString OpenFile(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override {
            dirs << dir;
            filters << filter;
            return ScriptedDialogs::OpenFile(parent, caption, dir, filter);
        }
    } dialogs;
    SetDialogs(&dialogs);
    struct Restore {
        ScriptedDialogs* scoped;
        ~Restore() { SetDialogs(scoped); }
    } restore{&scope.dialogs};

    const QString a = QString::fromStdString(tmp.file("a.xmd")),
                  b = QString::fromStdString(tmp.file("b.MTM"));
    for (const QString& f : {a, b})
        test::WriteFileText(f.toStdString(), "x");
    AppSettings settings(settingsFile);
    TfrmMain w(&settings);
    apptest::RecordingHome home;
    QStringList& opened = home.dataFiles;
    QAction* open = w.Action("actOpenDataFile");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->shortcut(), QKeySequence("Ctrl+Shift+O"));
    EXPECT_TRUE(open->isEnabled()); // without a network too

    dialogs.AnswerText(a);
    open->trigger();
    ASSERT_EQ(dialogs.AskedList().size(), 1u);
    EXPECT_EQ(dialogs.AskedList()[0].kind, "open");
    EXPECT_EQ(dialogs.AskedList()[0].caption, "Open Data File");
    EXPECT_EQ(dialogs.filters.value(0), "LUMLOG Data Files (*.xmd *.mtm *.XMD *.MTM)");
    w.DropFiles({b});
    EXPECT_EQ(opened, (QStringList{a, b}));
    EXPECT_EQ(settings.RecentDataFiles(), (QStringList{b, a}));
    EXPECT_EQ(settings.Store().value("Recent Data Files").toStringList(), (QStringList{b, a}));
    // The menu lists them after the networks; the next dialog starts in the last file's folder.
    EXPECT_TRUE(w.Action("actRecentData0")->isVisible());
    EXPECT_EQ(w.Action("actRecentData0")->text(), "&1 " + b);
    EXPECT_EQ(w.Action("actRecentData1")->data().toString(), a);
    EXPECT_FALSE(w.Action("actRecentData2")->isVisible());
    dialogs.AnswerCancel();
    open->trigger();
    EXPECT_EQ(dialogs.dirs.value(1), QString::fromStdString(tmp.path().string()));
    EXPECT_EQ(opened.size(), 2);

    w.Action("actRecentData1")->trigger();
    EXPECT_EQ(opened.last(), a);
    EXPECT_EQ(settings.RecentDataFiles(), (QStringList{a, b}));

    // Gone since: said so, and out of the list.
    QFile::remove(b);
    dialogs.Clear();
    w.Action("actRecentData1")->trigger();
    EXPECT_EQ(dialogs.Texts(), QStringList{"Unable to open file \"" + b + "\""});
    EXPECT_EQ(settings.RecentDataFiles(), QStringList{a});
    EXPECT_EQ(opened.size(), 3);

    // A file of another kind (a name typed into the dialog) is refused.
    dialogs.Clear();
    dialogs.AnswerText(settingsFile);
    open->trigger();
    ASSERT_EQ(dialogs.Texts().size(), 2);
    EXPECT_TRUE(dialogs.Texts()[1].startsWith("LUMLOG Manager processes data files (*.xmd, *.mtm)"));
    EXPECT_EQ(opened.size(), 3);
}

// Renaming the network renames its folder: the title and the recent files follow.
TEST_F(ShellMainWindow, RenamingTheNetworkUpdatesTheTitle) {
    AppSettings settings(settingsFile);
    settings.AddRecentFile(NetFile("One"));
    TfrmMain w(&settings);
    ASSERT_TRUE(w.OpenNetwork(NetFile("One"), false));
    EXPECT_EQ(w.windowTitle(), "LUMLOG Manager - " + NetFile("One"));
    w.Explorer()->Select(w.Explorer()->Root());
    scope.dialogs.AnswerText("Uno");
    w.Explorer()->Rename();
    const QString renamed = QString::fromStdString(tmp.path().string() + "/Uno/lumlog.net");
    ASSERT_EQ(w.Explorer()->NetworkFile(), renamed) << scope.dialogs.Texts().join('|').toStdString();
    EXPECT_EQ(w.windowTitle(), "LUMLOG Manager - " + renamed);
    EXPECT_FALSE(settings.RecentFiles().contains(NetFile("One")));
    EXPECT_TRUE(w.CloseNetwork());
    EXPECT_EQ(settings.RecentFiles().value(0), renamed);
}

// A network whose folder keeps its locks on this computer is said in the status bar for as long as
// it is open; another network, or none, leaves the line hidden.
TEST_F(ShellMainWindow, StatusBarSaysWhileTheOpenNetworksLocksStayOnThisComputer) {
    const auto saved = NetworkWindow::SharedLocksCheck();
    std::vector<std::string> checked;
    const std::string warning = "Other computers cannot see the locks of this network's folder.";
    const std::string one = tmp.path().string() + "/One";
    NetworkWindow::SharedLocksCheck() = [&](const std::string& directory) {
        checked.push_back(directory);
        return directory == one ? warning : std::string();
    };
    AppSettings settings(settingsFile);
    TfrmMain w(&settings);
    w.show();
    QLabel* line = w.LocksWarningLabel();
    EXPECT_FALSE(line->isVisible());
    ASSERT_TRUE(w.OpenNetwork(NetFile("One"), false));
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text().toStdString(), warning);
    ASSERT_TRUE(w.OpenNetwork(NetFile("Two"), false));
    EXPECT_FALSE(line->isVisible());
    ASSERT_TRUE(w.OpenNetwork(NetFile("One"), false));
    EXPECT_TRUE(line->isVisible());
    EXPECT_TRUE(w.CloseNetwork());
    EXPECT_FALSE(line->isVisible());
    EXPECT_TRUE(line->text().isEmpty());
    EXPECT_EQ(checked, (std::vector<std::string>{one, tmp.path().string() + "/Two", one}));
    NetworkWindow::SharedLocksCheck() = saved;
}

// Tools, Computer Clock opens the clock check on the network's time servers, the selected one first.
TEST_F(ShellMainWindow, ToolsComputerClockAsksTheNetworksTimeServers) {
    {
        KNetwork net;
        ASSERT_EQ(net.Open(NetFile("One").toStdString()), 0);
        net.Edit();
        net.TS1 = "time.example.org";
        net.TS2 = "127.0.0.1:1037";
        net.TS3 = net.TS4 = net.TS5 = "";
        net.TSSelected = 2;
        net.Update();
    }
    AppSettings settings(settingsFile);
    TfrmMain w(&settings);
    ASSERT_TRUE(w.OpenNetwork(NetFile("One"), false));
    auto* action = w.findChild<QAction*>("actClock");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), "Computer &Clock...");
    action->trigger();
    auto* clock = w.findChild<ClockWindow*>();
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->windowTitle(), "Computer Clock");
    ASSERT_EQ(clock->ServerTable()->rowCount(), 2);
    EXPECT_EQ(clock->ServerTable()->item(0, 0)->text(), "127.0.0.1:1037");
    EXPECT_EQ(clock->ServerTable()->item(1, 0)->text(), "time.example.org");
    clock->close(); // before it asks anything
    EXPECT_TRUE(scope.dialogs.AskedList().empty());
}

// Two starts on one display: the second hands its data file to the first and ends; the first
// opens it (without reopening the last network) and, never having had a network open, leaves the
// stored last network alone when it closes.
TEST_F(ShellMainWindow, ALaterStartHandsItsFileToTheRunningOne) {
    const QString server = QString::fromStdString(tmp.file("lumlogm-test-display"));
    DesktopInstance first(server);
    ASSERT_EQ(first.Claim({StartKind::Interactive, {}}), DesktopInstance::Role::Primary)
        << first.ErrorString().toStdString();

    AppSettings settings(settingsFile);
    settings.SetLastNet(NetFile("Two"));
    std::vector<StartCommand> received;
    first.SetHandler([&received](const StartCommand& c) { received.push_back(c); });

    // The later start runs on its own thread here, as it would in its own process: it waits for
    // the first one's answer while this thread serves it.
    auto handOver = [&server](const StartCommand& command) {
        DesktopInstance::Role role = DesktopInstance::Role::Alone;
        std::atomic<bool> done = false;
        std::thread later([&] {
            DesktopInstance second(server);
            role = second.Claim(command);
            done = true;
        });
        apptest::WaitFor([&done] { return done.load(); });
        later.join();
        return role;
    };
    const QString odd = QString::fromStdString(tmp.file("day \"one\"\n\u00e9.xmd"));
    {
        // While a question is open the commands are taken (the later starts end) but wait.
        QDialog question;
        question.setModal(true);
        question.show();
        ASSERT_EQ(QApplication::activeModalWidget(), &question);
        EXPECT_EQ(handOver({StartKind::DataFile, odd}), DesktopInstance::Role::HandedOver);
        EXPECT_EQ(handOver({StartKind::Network, NetFile("One")}), DesktopInstance::Role::HandedOver);
        QApplication::processEvents();
        EXPECT_TRUE(received.empty());
    }
    ASSERT_TRUE(apptest::WaitFor([&received] { return received.size() == 2; }));
    EXPECT_EQ(received[0].kind, StartKind::DataFile);
    EXPECT_EQ(received[0].path, odd);
    EXPECT_EQ(received[1].kind, StartKind::Network);

    {
        TfrmMain w(&settings);
        apptest::RecordingHome home;
        QStringList& opened = home.dataFiles;
        TakeHandedCommand(w, received[0]);
        EXPECT_EQ(opened, QStringList{odd});
        EXPECT_EQ(w.Explorer(), nullptr); // the last network is not opened for a handed file
        w.close();
    }
    EXPECT_EQ(settings.LastNet(), NetFile("Two"));
    {
        TfrmMain w(&settings);
        TakeHandedCommand(w, received[1]);
        ASSERT_NE(w.Explorer(), nullptr);
        EXPECT_EQ(w.Explorer()->NetworkFile(), NetFile("One"));
        w.close();
    }
    EXPECT_EQ(settings.LastNet(), NetFile("One"));
    EXPECT_TRUE(scope.dialogs.AskedList().empty()) << scope.dialogs.Texts().join('|').toStdString();

    // Garbage on the socket is not a command.
    StartCommand c;
    EXPECT_FALSE(DecodeStartCommand("{\"kind\":\"format-disk\",\"path\":\"/\"}", &c));
    EXPECT_FALSE(DecodeStartCommand("not json", &c));
    EXPECT_TRUE(DecodeStartCommand(EncodeStartCommand({StartKind::Unknown, "x"}), &c));
}

// A socket left behind by an instance that ended without closing it: the next start takes over.
TEST_F(ShellMainWindow, AStaleSocketIsTakenOver) {
    const QString server = QString::fromStdString(tmp.file("lumlogm-test-stale"));
    test::WriteFileText(server.toStdString(), "");
    DesktopInstance next(server);
    EXPECT_EQ(next.Claim({StartKind::Interactive, {}}, 2000), DesktopInstance::Role::Primary)
        << next.ErrorString().toStdString();
}

// The real program: with one LUMLOG Manager running on the display (offscreen here, with its own
// runtime and settings folders), "lumlogm FILE" hands the file over and ends at once, while
// "lumlogm -job" stays on its own.
TEST_F(ShellMainWindow, TheProgramHandsOverToTheRunningOne) {
    const QString run = QString::fromStdString(tmp.path().string() + "/run");
    const QString config = QString::fromStdString(tmp.path().string() + "/config");
    QDir().mkpath(run);
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        QSettings stored(config + "/LUMLOG/LUMLOGM.conf", QSettings::IniFormat);
        stored.setValue("LastNet", NetFile("One"));
        stored.setValue("Window State/Tip", false);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", run);
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("DISPLAY", ":lumlogm-test");
    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(LUMLOGM_PATH, {});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(
        apptest::WaitFor([&] { return !QDir(run).entryList({"lumlogm-*"}, QDir::System).isEmpty(); }, 60000))
        << first.readAll().toStdString();

    auto runLater = [&env](const QStringList& args) {
        QProcess later;
        later.setProcessEnvironment(env);
        later.setProcessChannelMode(QProcess::MergedChannels);
        later.start(LUMLOGM_PATH, args);
        later.waitForFinished(60000);
        return std::make_pair(later.exitCode(), QString::fromLocal8Bit(later.readAll()));
    };
    const QString data = QString::fromStdString(tmp.file("handed.xmd"));
    const auto [code, output] = runLater({data});
    EXPECT_EQ(code, 0) << output.toStdString();
    EXPECT_TRUE(output.contains("LUMLOG Manager is already running on this display: it takes over."))
        << output.toStdString();
    EXPECT_TRUE(apptest::WaitFor(
        [&] {
            return QString::fromLocal8Bit(first.peek(1 << 20))
                .contains("a later start handed over \"" + data + "\"");
        },
        30000))
        << QString::fromLocal8Bit(first.peek(1 << 20)).toStdString();

    const auto [jobCode, jobOutput] = runLater({"-job"});
    EXPECT_EQ(jobCode, 2) << jobOutput.toStdString();
    EXPECT_TRUE(jobOutput.contains("usage: lumlogm -job")) << jobOutput.toStdString();

    first.kill();
    first.waitForFinished();
}
