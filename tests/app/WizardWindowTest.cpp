// The creation wizard's window driven through its pages: from nothing (File, New) to a network
// that `lumlog net show` lists exactly, started at the site and the logger page from the explorer,
// an existing logger name that fails at the logger step in the status window, and the connect
// afterwards against lumlogsim, reached from the first-run question.
#include "SessionTestSupport.h"

#include "app/config/AppSettings.h"
#include "app/kit/ChannelGrid.h"
#include "app/shell/Explorer.h"
#include "app/shell/MainWindow.h"
#include "app/ui/wizard/WizardDialog.h"
#include "app/ui/wizard/WizardStatusWindow.h"
#include "comm/CommPort.h"
#include "model/HostInfo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

// Texts in failure messages.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
using namespace lumlog;
using namespace lumlog::app;
using namespace lumlog::apptest;

namespace {

std::string NetShow(const std::string& netFile) {
    // A fixed time zone: the sites follow the host's zone.
    test::CommandResult r = test::RunCommand("TZ=UTC " + std::string(LUMLOG_BINARY_DIR) +
                                             "/tools/lumlog net show '" + netFile + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
}

// The answer to a folder dialog: the folder is chosen there and OK pressed.
std::function<int(QDialog&)> ChooseFolder(const QString& heading, const QString& folder) {
    return [heading, folder](QDialog& d) {
        auto* fd = qobject_cast<QFileDialog*>(&d);
        EXPECT_NE(fd, nullptr);
        EXPECT_EQ(d.windowTitle(), heading);
        if (fd)
            fd->setDirectory(folder);
        return int(QDialog::Accepted);
    };
}

const QString kConfigHeading = QStringLiteral("Specify the directory for *.cal, *.sol files:");

// The logger page and the last page as a user fills them; the folder dialog of "B&rowse..." is
// answered from the script.
struct LoggerPage {
    QString name = QStringLiteral("LUMLOG1");
    QString port;
    bool connect = false;
};
void FinishFromLoggerPage(WizardDialog& wiz, const LoggerPage& p) {
    EXPECT_EQ(wiz.Page(), 2);
    wiz.findChild<QPushButton*>("browseConfig")->click();
    wiz.LoggerNameEdit()->setText(p.name);
    wiz.PortBox()->setEditText(p.port);
    EXPECT_TRUE(wiz.NextButton()->isEnabled()) << wiz.StatusPanel()->toPlainText().toStdString();
    wiz.NextButton()->click();
    EXPECT_EQ(wiz.Page(), 3);
    wiz.ConnectBox()->setChecked(p.connect);
    wiz.FinishButton()->click();
}

struct WizardWindow : ::testing::Test {
    AppFirst appFirst;
    ScriptedDialogsScope scope;
    test::TempDir tmp;
    std::string root, config;
    QStringList stepsSeen; // the status window's text at each step
    bool statusOnTop = false;
    QPointer<WizardStatusWindow> statusWindow;

    void SetUp() override {
        root = tmp.path().string() + "/";
        config = root + "floppy/";
        fs::create_directories(config);
        test::WriteFileText(config + "Default.CAL", "calibration");
        test::WriteFileText(config + "Default.SOL", "solar info");
        SetWizardStatusObserver([this](WizardStatusWindow& w) {
            statusWindow = &w;
            stepsSeen << QString::number(w.Value()) + " " + w.Text();
            statusOnTop = w.isVisible() && (w.windowFlags() & Qt::WindowStaysOnTopHint) &&
                          !(w.windowFlags() & Qt::WindowCloseButtonHint);
        });
    }
    void TearDown() override { SetWizardStatusObserver(nullptr); }
    QString Config() const { return QString::fromStdString(config); }
    QString Settings() const { return QString::fromStdString(root + "settings.ini"); }
};

// A network made through the model with one site "Alpha" and its logger "Roof".
std::string SmallNetwork(const std::string& dir) {
    KNetwork net;
    net.New(dir);
    net.Open(dir + "lumlog.net");
    KSite* site = net.Sites->Add("Alpha");
    site->Update();
    KLUMLOG* logger = site->LUMLOGs->Add("Roof");
    logger->CommProfile = "Direct";
    logger->Update();
    logger->Profiles->Add("Winter")->Update();
    return dir + "lumlog.net";
}

} // namespace

TEST_F(WizardWindow, FromNothingThroughEveryPageToANetworkThatNetShowLists) {
    AppSettings settings(Settings());
    TfrmMain w(&settings);
    const QString netDir = QString::fromStdString(root) + "Field Network/";
    fs::create_directories(netDir.toStdString()); // made in the folder dialog
    QStringList titles;
    scope.dialogs.AnswerDialog([&](QDialog& d) {
        auto& wiz = dynamic_cast<WizardDialog&>(d);
        wiz.show();
        // Page 1: no network is open, so only a new one can be made.
        titles << wiz.windowTitle();
        EXPECT_FALSE(wiz.BackButton()->isEnabled());
        EXPECT_FALSE(wiz.FinishButton()->isEnabled());
        EXPECT_TRUE(wiz.NewNetworkChoice()->isChecked());
        EXPECT_FALSE(wiz.SkipNetworkChoice()->isEnabled());
        EXPECT_TRUE(wiz.NetworkPathEdit()->isReadOnly());
        wiz.findChild<QPushButton*>("browseNetwork")->click();
        EXPECT_EQ(wiz.NetworkPathEdit()->text(), netDir);
        wiz.NextButton()->click();

        // Page 2: a new site (no network to hold existing ones); the limit of a latitude, then
        // 40°30'36" N 105°15' E in degrees, minutes and seconds.
        titles << wiz.windowTitle();
        EXPECT_FALSE(wiz.ExistingSiteChoice()->isEnabled());
        wiz.SiteNameEdit()->setText("Golden");
        wiz.LatitudeEditor()->DegreesEdit()->setText("95");
        wiz.LatitudeEditor()->Read();
        EXPECT_EQ(wiz.LatitudeEditor()->DegreesEdit()->text(), "90.000");
        wiz.UnitBox()->setCurrentIndex(2);
        EXPECT_EQ(wiz.LatitudeEditor()->MinutesEdit()->text(), "0");
        EXPECT_FALSE(wiz.LatitudeEditor()->SecondsEdit()->isHidden());
        wiz.LatitudeEditor()->DegreesEdit()->setText("40");
        wiz.LatitudeEditor()->MinutesEdit()->setText("30");
        wiz.LatitudeEditor()->SecondsEdit()->setText("36");
        wiz.LongitudeEditor()->DegreesEdit()->setText("105");
        wiz.LongitudeEditor()->MinutesEdit()->setText("15");
        wiz.LongitudeEditor()->NegativeChoice()->click(); // East
        wiz.NextButton()->click();

        // Page 3: the folder is scanned; the channel page takes three shadowband channels and
        // the UV head; a device server is typed.
        titles << wiz.windowTitle();
        wiz.findChild<QPushButton*>("browseConfig")->click();
        EXPECT_EQ(wiz.ConfigPathEdit()->text(), Config());
        EXPECT_EQ(wiz.StatusPanel()->toPlainText(),
                  "Searching for configuration files...\n-> *.cal files found\n-> *.sol files found");
        EXPECT_EQ(wiz.CalList()->currentItem()->text(), "Default.CAL");
        EXPECT_TRUE(wiz.ChannelButton()->isEnabled());
        wiz.ChannelButton()->click();
        wiz.PortBox()->setEditText("tcp://127.0.0.1:4001");
        wiz.MemoryBox()->setCurrentIndex(2); // "1 MB"
        EXPECT_FALSE(wiz.FinishButton()->isEnabled());
        wiz.NextButton()->click();

        // Page 4.
        titles << wiz.windowTitle();
        EXPECT_FALSE(wiz.NextButton()->isEnabled());
        EXPECT_TRUE(wiz.ConnectBox()->isChecked());
        wiz.ConnectBox()->setChecked(false);
        wiz.FinishButton()->click();
        return wiz.result();
    });
    scope.dialogs.AnswerDialog(
        ChooseFolder(QStringLiteral("Specify the directory for a new LUMLOG Network:"), netDir));
    scope.dialogs.AnswerButton(BoxButton::Ok); // the latitude's limit
    scope.dialogs.AnswerDialog(ChooseFolder(kConfigHeading, Config()));
    scope.dialogs.AnswerDialog([](QDialog& d) {
        auto& page = dynamic_cast<WizardChannelDialog&>(d);
        EXPECT_EQ(d.windowTitle(), "Channel Configuration");
        page.Grid()->ShadowbandBox()->setValue(0);
        EXPECT_FALSE(page.UvshdBox()->isEnabled());
        page.Grid()->ShadowbandBox()->setValue(3);
        EXPECT_TRUE(page.UvshdBox()->isEnabled());
        page.UvshdBox()->setChecked(true);
        return int(QDialog::Accepted);
    });
    w.RunNew();

    EXPECT_EQ(titles, (QStringList{"LUMLOG Wizard (Step 1 of 4)", "LUMLOG Wizard (Step 2 of 4)",
                                   "LUMLOG Wizard (Step 3 of 4)", "LUMLOG Wizard (Step 4 of 4)"}));
    EXPECT_EQ(scope.dialogs.Texts().filter("Latitude"),
              QStringList{QString::fromUtf8("Latitude must be less than or equal to 90°.")});
    EXPECT_EQ(stepsSeen, (QStringList{"1 Creating Network \"" + netDir + "\"", "2 Creating Site \"Golden\"",
                                      "3 Communication Profile ...", "4 Creating LUMLOG \"LUMLOG1\"",
                                      "5 Creating LUMLOG Channel Profile \"ChannelProfile1\""}));
    EXPECT_TRUE(statusOnTop);
    EXPECT_TRUE(statusWindow.isNull() || !statusWindow->isVisible());

    // The new network is open with its logger selected.
    ASSERT_NE(w.Explorer(), nullptr);
    EXPECT_EQ(w.Explorer()->NetworkFile(), netDir + "lumlog.net");
    EXPECT_EQ(TfrmExplorer::PathOf(w.Explorer()->Selected()), "Field Network\\Golden\\LUMLOG1");
    const std::string expected =
        "Network Field Network (" + netDir.toStdString() +
        "lumlog.net)\n"
        "  Time server 1: time.nist.gov\n"
        "  Sites\n"
        "    Golden  latitude 40.51  longitude -105.25  altitude 0 ft  time zone 0 min\n"
        "      Logger LUMLOG1  comm Communication Profile 127.0.0.1 port 4001  phone (direct)  card 1024 KB\n"
        "        Profile ChannelProfile1 [current]  3 shadowband, 20 s x 3, 11,520 bytes/day\n"
        "  Phonebook\n"
        "  Communication Profiles (comm" +
        CurrentHost().ComputerName() +
        ".ini)\n"
        "    Communication Profile 127.0.0.1 port 4001  tcp://127.0.0.1:4001  19200 8-None-1\n"
        "  Webs\n";
    EXPECT_EQ(NetShow(netDir.toStdString() + "lumlog.net"), expected);
}

// "New Site..." starts at the site page (Back leads to the skipped network page; no existing
// sites there), "New LUMLOG..." at the logger page with its site chosen; File, New with a
// network open can only add to it.
TEST_F(WizardWindow, StartedAtTheSiteAndTheLoggerPageFromTheExplorer) {
    const std::string dir = root + "Net/";
    const std::string netFile = SmallNetwork(dir);
    AppSettings settings(Settings());
    TfrmMain w(&settings);
    ASSERT_TRUE(w.OpenNetwork(QString::fromStdString(netFile), false));
    TfrmExplorer* explorer = w.Explorer();

    explorer->Select(explorer->Root());
    scope.dialogs.AnswerDialog([&](QDialog& d) {
        auto& wiz = dynamic_cast<WizardDialog&>(d);
        wiz.show();
        EXPECT_EQ(wiz.Page(), 1);
        EXPECT_EQ(wiz.windowTitle(), "LUMLOG Wizard (Step 2 of 4)");
        EXPECT_TRUE(wiz.BackButton()->isEnabled());
        EXPECT_TRUE(wiz.ExistingSiteChoice()->isHidden());
        EXPECT_TRUE(wiz.ExistingSiteList()->isHidden());
        wiz.BackButton()->click();
        EXPECT_TRUE(wiz.SkipNetworkChoice()->isChecked());
        EXPECT_FALSE(wiz.NewNetworkChoice()->isEnabled());
        wiz.NextButton()->click();
        // 33°30' South, 70°45' West.
        wiz.SiteNameEdit()->setText("Santiago");
        wiz.UnitBox()->setCurrentIndex(1);
        wiz.LatitudeEditor()->DegreesEdit()->setText("33");
        wiz.LatitudeEditor()->MinutesEdit()->setText("30");
        wiz.LatitudeEditor()->NegativeChoice()->click();
        wiz.LongitudeEditor()->DegreesEdit()->setText("70");
        wiz.LongitudeEditor()->MinutesEdit()->setText("45");
        wiz.NextButton()->click();
        FinishFromLoggerPage(wiz, {"LUMLOG1", "Direct to COM2 (/dev/ttyUSB1)"});
        return wiz.result();
    });
    scope.dialogs.AnswerDialog(ChooseFolder(kConfigHeading, Config()));
    explorer->NewSite();
    EXPECT_EQ(TfrmExplorer::PathOf(explorer->Selected()), "Net\\Santiago\\LUMLOG1");

    // A second logger at the existing site "Alpha"; its port's communication profile is reused.
    explorer->SelectByPath("Net\\Alpha");
    scope.dialogs.AnswerDialog([&](QDialog& d) {
        auto& wiz = dynamic_cast<WizardDialog&>(d);
        wiz.show();
        EXPECT_EQ(wiz.Page(), 2);
        EXPECT_EQ(wiz.windowTitle(), "LUMLOG Wizard (Step 3 of 4)");
        wiz.BackButton()->click();
        EXPECT_TRUE(wiz.ExistingSiteChoice()->isChecked());
        EXPECT_FALSE(wiz.ExistingSiteChoice()->isHidden());
        EXPECT_EQ(wiz.ExistingSiteList()->currentText(), "Alpha");
        EXPECT_EQ(wiz.ExistingSiteList()->count(), 2); // Alpha, Santiago
        wiz.NextButton()->click();
        FinishFromLoggerPage(wiz, {"Mast", "Direct to COM2 (/dev/ttyUSB1)"});
        return wiz.result();
    });
    scope.dialogs.AnswerDialog(ChooseFolder(kConfigHeading, Config()));
    explorer->NewLogger();
    EXPECT_EQ(TfrmExplorer::PathOf(explorer->Selected()), "Net\\Alpha\\Mast");
    EXPECT_EQ(stepsSeen.filter("Creating Site").size(), 1); // the existing site is not created again

    // File, New with the network open: only "Skip this step ..." (cancelled here: nothing made).
    scope.dialogs.AnswerDialog([](QDialog& d) {
        auto& wiz = dynamic_cast<WizardDialog&>(d);
        EXPECT_EQ(wiz.Page(), 0);
        EXPECT_TRUE(wiz.SkipNetworkChoice()->isChecked());
        EXPECT_FALSE(wiz.NewNetworkChoice()->isEnabled());
        return int(QDialog::Rejected);
    });
    w.Action("actNew")->trigger();
    EXPECT_EQ(scope.dialogs.AskedList().back().caption, "LUMLOG Wizard (Step 1 of 4)");

    const std::string shown = NetShow(netFile);
    EXPECT_EQ(shown,
              "Network Net (" + netFile +
                  ")\n"
                  "  Time server 1: time.nist.gov\n"
                  "  Sites\n"
                  "    Alpha  latitude 0  longitude 0  altitude 0 ft  time zone 0 min\n"
                  "      Logger Mast  comm Communication Profile 2  phone (direct)  card 2048 KB\n"
                  "        Profile ChannelProfile1 [current]  7 shadowband, 15 s x 4, 25,920 bytes/day\n"
                  "      Logger Roof  comm Direct  phone (direct)  card 0 KB\n"
                  "        Profile Winter  7 shadowband, 15 s x 4, 25,920 bytes/day\n"
                  "    Santiago  latitude -33.5  longitude 70.75  altitude 0 ft  time zone 0 min\n"
                  "      Logger LUMLOG1  comm Communication Profile 2  phone (direct)  card 2048 KB\n"
                  "        Profile ChannelProfile1 [current]  7 shadowband, 15 s x 4, 25,920 bytes/day\n"
                  "  Phonebook\n"
                  "  Communication Profiles (comm" +
                  CurrentHost().ComputerName() +
                  ".ini)\n"
                  "    Communication Profile 2  Direct to COM2 (/dev/ttyUSB1)  19200 8-None-1\n"
                  "  Webs\n");
}

// A logger name the site already has: the status window gets to the logger step, closes, and the
// error names the logger; the existing logger is left as it was.
TEST_F(WizardWindow, AnExistingLoggerNameFailsAtTheLoggerStep) {
    const std::string dir = root + "Net/";
    const std::string netFile = SmallNetwork(dir);
    const std::string loggerIni = test::ReadFileText(dir + "Alpha/Roof/lumlog.ini");
    AppSettings settings(Settings());
    TfrmMain w(&settings);
    ASSERT_TRUE(w.OpenNetwork(QString::fromStdString(netFile), false));
    w.Explorer()->SelectByPath("Net\\Alpha");
    scope.dialogs.AnswerDialog([&](QDialog& d) {
        auto& wiz = dynamic_cast<WizardDialog&>(d);
        FinishFromLoggerPage(wiz, {"Roof", "tcp://127.0.0.1:4001"});
        return wiz.result();
    });
    scope.dialogs.AnswerDialog(ChooseFolder(kConfigHeading, Config()));
    w.Explorer()->NewLogger();

    EXPECT_EQ(stepsSeen, (QStringList{"3 Communication Profile ...", "4 Creating LUMLOG \"Roof\""}));
    EXPECT_TRUE(statusWindow.isNull() || !statusWindow->isVisible());
    EXPECT_EQ(scope.dialogs.Texts().last(),
              "Unable to create LUMLOG \"Roof\"." + QString::fromUtf8(kInvalidObjectNameText));
    EXPECT_EQ(test::ReadFileText(dir + "Alpha/Roof/lumlog.ini"), loggerIni);
    EXPECT_FALSE(fs::exists(dir + "Alpha/Roof/ChannelProfile1"));
    EXPECT_FALSE(fs::exists(dir + "Alpha/Roof/Default.CAL"));
    EXPECT_EQ(TfrmExplorer::PathOf(w.Explorer()->Selected()), "Net");
}

// The first-run question's "Yes" runs the wizard from nothing; with its connect box checked the
// new logger is connected at once (the simulator keeps a new logger's factory password).
TEST_F(WizardWindow, FirstRunYesCreatesANetworkAndConnectsToTheNewLogger) {
    SimProcess sim({"--password", "Rorurer!"});
    ASSERT_FALSE(sim.Where().isEmpty());
    AppSettings settings(Settings());
    TfrmMain w(&settings);
    w.Sessions()->SetTickMs(5);
    const QString netDir = QString::fromStdString(root) + "First/";
    fs::create_directories(netDir.toStdString());
    scope.dialogs.AnswerButton(BoxButton::Yes);
    scope.dialogs.AnswerDialog([&](QDialog& d) {
        auto& wiz = dynamic_cast<WizardDialog&>(d);
        wiz.SetNetworkPath(netDir);
        wiz.NextButton()->click();
        wiz.NextButton()->click();
        FinishFromLoggerPage(wiz, {"LUMLOG1", sim.CommPort(), true});
        return wiz.result();
    });
    scope.dialogs.AnswerDialog(ChooseFolder(kConfigHeading, Config()));
    w.InteractiveStart();
    EXPECT_TRUE(scope.dialogs.Texts().at(0).startsWith("Since this is the first time LUMLOG Manager is run"));
    ASSERT_NE(w.Explorer(), nullptr);
    EXPECT_EQ(TfrmExplorer::PathOf(w.Explorer()->Selected()), "First\\Site1\\LUMLOG1");
    KLUMLOG* logger = w.Explorer()->LoggerOf(w.Explorer()->Selected());
    ASSERT_NE(logger, nullptr);
    const QString loggerDir = QString::fromStdString(logger->Directory());
    EXPECT_EQ(w.Sessions()->State(loggerDir), SessionState::Connected)
        << scope.dialogs.Texts().join('|').toStdString();
    EXPECT_TRUE(w.Action("actConnect")->isChecked());
}

// The logger page's rules on the scanned folder: with only calibration files "Next >" waits for
// a file chosen in a list; a "profile.ini" there takes the channel page's place.
TEST_F(WizardWindow, TheLoggerPageFollowsTheScannedFolder) {
    const std::string calOnly = root + "calonly/";
    fs::create_directories(calOnly);
    test::WriteFileText(calOnly + "b.cal", "x");
    test::WriteFileText(calOnly + "A.CAL", "x");
    test::WriteFileText(config + "profile.ini", "[Profile]\r\n");

    WizardDialog wiz(WizardStart::Root, nullptr);
    wiz.show();
    wiz.Next();
    wiz.Next();
    ASSERT_EQ(wiz.Page(), 2);
    wiz.SetConfigPath(QString::fromStdString(calOnly));
    EXPECT_FALSE(wiz.NextButton()->isEnabled());
    EXPECT_EQ(wiz.SolList()->count(), 0);
    QListWidgetItem* second = wiz.CalList()->item(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->text(), "b.cal");
    QTest::mouseClick(wiz.CalList()->viewport(), Qt::LeftButton, {},
                      wiz.CalList()->visualItemRect(second).center());
    EXPECT_TRUE(wiz.NextButton()->isEnabled());
    EXPECT_EQ(wiz.Answers().CalFile, "b.cal");

    wiz.SetConfigPath(Config());
    EXPECT_TRUE(wiz.NextButton()->isEnabled());
    EXPECT_FALSE(wiz.ChannelButton()->isEnabled());
    EXPECT_FALSE(wiz.ChannelNote()->isEnabled());
    EXPECT_TRUE(wiz.StatusPanel()->toPlainText().endsWith(
        "-> profile.ini found (overrides above instrument selection)"));
    EXPECT_TRUE(wiz.Answers().ProfileIni);

    // A port that names no line stops the page with the parser's text (an empty one gave a logger
    // that could never connect).
    ScriptedDialogs& dialogs = scope.dialogs;
    for (const QString& bad : {QString(), QStringLiteral("tcp://host")}) {
        wiz.PortBox()->setEditText(bad);
        dialogs.Clear();
        wiz.Next();
        EXPECT_EQ(wiz.Page(), 2) << bad.toStdString();
        ASSERT_EQ(dialogs.Texts().size(), 1) << bad.toStdString();
        EXPECT_EQ(dialogs.Texts()[0], ParseCommPort(bad).ErrorText);
    }
    // A modem asks for the number to dial, and a page without it does not go on.
    EXPECT_TRUE(wiz.PhoneEdit()->isHidden());
    wiz.PortBox()->setEditText("Modem (/dev/ttyUSB0)");
    EXPECT_FALSE(wiz.PhoneEdit()->isHidden());
    dialogs.Clear();
    wiz.Next();
    EXPECT_EQ(wiz.Page(), 2);
    EXPECT_EQ(dialogs.Texts(), QStringList{"A LUMLOG reached by modem needs the phone number to dial."});
    wiz.PhoneEdit()->setText("5551234");
    EXPECT_EQ(wiz.Answers().PhoneNumber, "5551234");
    wiz.PortBox()->setEditText("tcp://127.0.0.1:4001");
    EXPECT_TRUE(wiz.PhoneEdit()->isHidden());
    EXPECT_EQ(wiz.Answers().PhoneNumber, "");
    wiz.Next();
    EXPECT_EQ(wiz.Page(), 3);
    wiz.Back();

    wiz.SetConfigPath(QString::fromStdString(root + "missing"));
    EXPECT_FALSE(wiz.NextButton()->isEnabled());
    EXPECT_EQ(wiz.StatusPanel()->toPlainText(),
              "Disk drive not ready.  Select a different Cal/Sol Path or choose Back followed by Next.");
}
