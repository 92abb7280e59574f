// The profile window: the channel grid's rules inside the window and the lock that freezes them,
// the shadowband rules, the memory estimate, the lock texts asked of a connected simulator, the
// Apply / Cancel / unsaved-changes flow, the Data Files page with its filters and limits, and
// "Open and Graph" showing the calibrated graph.
#include "ProcessingTestSupport.h"
#include "SessionTestSupport.h"

#include "app/kit/ChannelGrid.h"
#include "app/shell/Explorer.h"
#include "app/ui/processing/ChartPage.h"
#include "app/ui/processing/ProcessingWindow.h"
#include "app/ui/profile/ProfileChecksPage.h"
#include "app/ui/profile/ProfileWindow.h"
#include "RecordingHome.h"
#include "base/BlockIO.h"
#include "engine/Solvane.h"
#include "engine/Synth.h"

#include <QProgressBar>
#include <QPainter>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

#include <QSvgRenderer>
#include <QSvgWidget>
#include <atomic>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::app;
using namespace lumlog::apptest;
namespace fs = std::filesystem;

namespace {

// A network with one site and logger and the profile "Default"; no communication needed.
struct ProfileNet {
    AppFirst appFirst;
    test::TempDir dir;
    KNetwork net;
    KSite* site = nullptr;
    KLUMLOG* logger = nullptr;
    KLUMLOGProfile* profile = nullptr;
    ScriptedDialogsScope scope;
    ProfileNet() {
        net.New(dir.path().string());
        net.Open(dir.file("lumlog.net"));
        site = net.Sites->Add("Boulder");
        site->DaylightHours = 12;
        site->Latitude = 40.125f;
        site->Update();
        logger = site->LUMLOGs->Add("Roof");
        logger->LUMLOGProfile = "Winter"; // another profile is the logger's current one
        logger->Update();
        profile = logger->Profiles->Add("Default");
        profile->Update();
    }
    ScriptedDialogs& dialogs() { return scope.dialogs; }
    std::string Dir() const { return profile->Directory(); }
    // The profile as stored.
    std::unique_ptr<KLUMLOGProfile> Stored() const {
        auto p = std::make_unique<KLUMLOGProfile>(logger->Profiles.get());
        p->Name = profile->Name;
        p->Edit();
        return p;
    }
};

QString Cell(ProfileWindow& w, int row, int column) {
    return w.Grid()->ChannelTable()->item(row, column)->text();
}

void Click(ProfileWindow& w, int row, int column) {
    QTableWidget* t = w.Grid()->ChannelTable();
    const QRect r = t->visualRect(t->model()->index(row, column));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, r.center());
}

} // namespace

// The grid's mouse and key rules reach the window: each edit marks it changed, an edit that
// changes nothing does not; a locked profile takes none of them.
TEST(ProfileWindow, GridEditsMarkTheWindowChangedUnlessLocked) {
    struct Case {
        const char* name;
        bool locked;
        const char* input; // "click r c" or "key c text"
        int channel;
        int32_t expected;
        bool changed;
    };
    const Case cases[] = {
        {"click A", false, "click 1 12", 11, kAllTime, true},
        {"click D", false, "click 2 12", 11, kDaytimeOnly, true},
        {"click on S", false, "click 1 3", 2, kShadowband, false},
        {"key a", false, "key 12 a", 11, kAllTime, true},
        {"key d on S", false, "key 3 d", 2, kShadowband, false},
        {"locked click", true, "click 1 12", 11, kNotLogged, false},
        {"locked key", true, "key 12 a", 11, kNotLogged, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileNet n;
        if (c.locked)
            test::WriteFileText(n.Dir() + "20240601-000000.xmd", "x");
        ProfileWindow w(*n.profile, nullptr);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        EXPECT_EQ(w.Lock().Locked(), c.locked);
        EXPECT_FALSE(w.ApplyButton()->isEnabled());
        const QStringList parts = QString(c.input).split(' ');
        if (parts[0] == "click") {
            Click(w, parts[1].toInt(), parts[2].toInt());
        } else {
            QTableWidget* t = w.Grid()->ChannelTable();
            t->setFocus();
            t->setCurrentCell(1, parts[1].toInt());
            QTest::keyClicks(t, parts[2]);
        }
        EXPECT_EQ(w.CurrentConfig().Logging[c.channel], c.expected);
        EXPECT_EQ(w.Changed(), c.changed);
        EXPECT_EQ(w.ApplyButton()->isEnabled(), c.changed);
        if (c.locked) {
            EXPECT_FALSE(w.Grid()->ChannelTable()->isEnabled());
            EXPECT_FALSE(w.Grid()->ShadowbandBox()->isEnabled());
            EXPECT_FALSE(w.SampleEveryBox()->isEnabled());
            EXPECT_FALSE(w.Grid()->CounterBox(0)->isEnabled());
            EXPECT_FALSE(w.StopSign()->isVisible());
            EXPECT_TRUE(w.BandOffsetBox()->isEnabled()); // not subject to the lock
            EXPECT_TRUE(w.FilePrefixEdit()->isEnabled());
        } else {
            EXPECT_TRUE(w.StopSign()->isVisible());
        }
        w.Cancel();
    }
}

// 7 -> 3 turns channels 4..7 into not-logged channels, "A" and "D" set there meanwhile are
// overridden by 3 -> 7; at 0 the head's controls are cleared and disabled, the band offset keeps
// its value, and above 0 they come back with the shadowband instrument set.
TEST(ProfileWindow, ShadowbandSevenThreeSevenAndTheHeadControls) {
    ProfileNet n;
    n.profile->BandOffset = -110;
    n.profile->MotorAngle = 30;
    n.profile->Config.UVSHD = true;
    n.profile->Config.LowPowerShadowbandMode = true;
    n.profile->Config.Logging[12] = kAllTime;
    n.profile->Update();
    ProfileWindow w(*n.profile, nullptr);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.MotorAngleBox()->currentText(), "30");
    EXPECT_EQ(w.MotorAngleBox()->itemText(0), "Site Lat 40.125 N");
    QSpinBox* sb = w.Grid()->ShadowbandBox();

    sb->setValue(3);
    for (int ch = 4; ch <= 7; ++ch)
        EXPECT_EQ(w.CurrentConfig().Logging[ch], kNotLogged) << ch;
    EXPECT_EQ(w.CurrentConfig().Logging[3], kShadowband);
    Click(w, 1, 5); // channel 4: "A"
    Click(w, 2, 7); // channel 6: "D"
    EXPECT_EQ(Cell(w, 1, 5), "A");
    sb->setValue(7);
    for (int ch = 1; ch <= 7; ++ch)
        EXPECT_EQ(w.CurrentConfig().Logging[ch], kShadowband) << ch;
    EXPECT_EQ(Cell(w, 1, 5), "");
    EXPECT_EQ(Cell(w, 2, 7), "S");
    EXPECT_EQ(w.CurrentConfig().Logging[12], kAllTime);

    sb->setValue(0);
    EXPECT_FALSE(w.UvshdBox()->isChecked());
    EXPECT_FALSE(w.UvshdBox()->isEnabled());
    EXPECT_EQ(w.MotorAngleBox()->currentIndex(), 0);
    EXPECT_FALSE(w.MotorAngleBox()->isEnabled());
    EXPECT_FALSE(w.FlagBox(3)->isChecked()); // shadowband instrument
    EXPECT_FALSE(w.FlagBox(4)->isChecked()); // low-power mode
    EXPECT_FALSE(w.FlagBox(4)->isEnabled());
    EXPECT_FALSE(w.BandOffsetBox()->isEnabled());
    EXPECT_EQ(w.BandOffsetBox()->value(), -110);
    EXPECT_EQ(w.SampleEveryBox()->value(), 15); // clearing UV-SHD here sets no head defaults

    sb->setValue(2);
    EXPECT_TRUE(w.UvshdBox()->isEnabled());
    EXPECT_TRUE(w.MotorAngleBox()->isEnabled());
    EXPECT_TRUE(w.FlagBox(3)->isChecked());
    EXPECT_FALSE(w.FlagBox(3)->isEnabled()); // never edited directly
    EXPECT_TRUE(w.BandOffsetBox()->isEnabled());
    // Choosing the UV head sets its sampling defaults and band offset.
    w.UvshdBox()->click();
    EXPECT_EQ(w.SampleEveryBox()->value(), 20);
    EXPECT_EQ(w.AverageEveryBox()->value(), 3);
    EXPECT_EQ(w.BandOffsetBox()->value(), -110);
    w.UvshdBox()->click();
    EXPECT_EQ(w.SampleEveryBox()->value(), 15);
    EXPECT_EQ(w.BandOffsetBox()->value(), 0);
    w.Cancel();
}

// The worked example, a profile that stores nothing, and the captions that say whether the
// chosen memory size and daylight are the logger's and the site's.
TEST(ProfileWindow, MemoryUsageTexts) {
    ProfileNet n;
    ProfileWindow w(*n.profile, nullptr);
    w.show();
    w.ShowPage(ProfilePage::Memory);
    EXPECT_EQ(w.MemorySizeBox()->currentText(), "32 KB");
    EXPECT_EQ(w.DaylightBox()->value(), 12);
    const QString g = QLocale().groupSeparator();
    EXPECT_EQ(w.MemoryLabel("daily")->text(), "25" + g + "920");
    EXPECT_EQ(w.MemoryLabel("days")->text(), "1.264");
    EXPECT_EQ(w.MemoryLabel("hours")->text(), "30.3");
    EXPECT_EQ(w.MemoryLabel("shadowband")->text(), "7");
    EXPECT_EQ(w.MemoryLabel("interval")->text(), "60");
    auto captionsEnabled = [&] {
        int enabled = 0;
        for (QLabel* l : w.Pages()->widget(2)->findChildren<QLabel*>())
            if (l->text().startsWith("(Based on") && l->isEnabled())
                ++enabled;
        return enabled;
    };
    EXPECT_EQ(captionsEnabled(), 2);
    w.MemorySizeBox()->setCurrentIndex(2); // 1 MB
    EXPECT_EQ(captionsEnabled(), 1);
    EXPECT_EQ(w.MemoryLabel("days")->text(), "40.454");
    EXPECT_FALSE(w.Changed()); // the chosen size is not part of the profile

    // The estimate follows the controls before they are applied.
    w.Grid()->ShadowbandBox()->setValue(0);
    EXPECT_EQ(w.MemoryLabel("daily")->text(), "25" + g + "920") << "recomputed on the inputs' change";
    w.DaylightBox()->setValue(11);
    EXPECT_EQ(w.MemoryLabel("daily")->text(), "0");
    EXPECT_EQ(w.MemoryLabel("days")->text(), "-");
    EXPECT_EQ(w.MemoryLabel("hours")->text(), "-");
    w.Cancel();
}

// The lock of the logger's current profile, asked of the simulator through the session: without
// a session, running and halted.
TEST(ProfileWindow, LockTextsFromAConnectedLogger) {
    struct Case {
        const char* name;
        bool connect;
        bool halted;
        const char* text;
    };
    const Case cases[] = {
        {"no session", false, false,
         "This Default Profile is locked and requires an active Connection with the LUMLOG."},
        {"running", true, false,
         "This Default Profile is locked and requires the LUMLOG be stopped before editing."},
        {"halted", true, true, "This Profile is unlocked."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimProcess sim(c.halted ? QStringList{"--halted"} : QStringList{});
        ASSERT_FALSE(sim.Where().isEmpty());
        SessionNetwork n(sim.CommPort());
        n.logger->LUMLOGProfile = "Default";
        n.logger->Update();
        SessionDesk desk;
        if (c.connect) {
            ASSERT_TRUE(desk.manager.Connect(n.net, *n.site, *n.logger))
                << desk.dialogs().Texts().join('|').toStdString();
        }
        ProfileWindow w(*n.profile, &desk.manager.HaltQuery());
        w.show();
        EXPECT_EQ(w.LockLabel()->text(), c.text);
        EXPECT_EQ(w.Grid()->ChannelTable()->isEnabled(), c.halted);
        // A data file locks it whatever the logger says; "Refresh" decides again.
        test::WriteFileText(n.profile->Directory() + "RF20240601.xmd", "x");
        w.RefreshButton()->click();
        EXPECT_EQ(w.LockLabel()->text(), "This Profile is locked due to existing Data Files.");
        EXPECT_FALSE(w.Grid()->ChannelTable()->isEnabled());
        w.Cancel();
    }
}

// Apply stores and disables itself; Cancel and "No" leave the stored profile as it was; closing
// with changes asks, and "Cancel" there keeps the window; a value out of range is named and its
// field takes the focus; the PEL editor is refused while changes are unsaved.
TEST(ProfileWindow, ApplyCancelAndTheUnsavedQuestion) {
    ProfileNet n;
    test::WriteFileText(n.Dir() + "notes.txt", "roof notes");
    auto* w = new ProfileWindow(*n.profile, nullptr);
    QPointer<ProfileWindow> guard(w);
    w->show();
    EXPECT_EQ(w->windowTitle(), "LUMLOG Profile Default");
    EXPECT_EQ(n.profile->PropertyWindow, w);
    EXPECT_EQ(w->NotesEdit()->toPlainText(), "roof notes");
    EXPECT_FALSE(w->Changed());
    EXPECT_FALSE(w->ApplyButton()->isEnabled());

    w->SampleEveryBox()->setValue(30);
    w->FilePrefixEdit()->clear();
    QTest::keyClicks(w->FilePrefixEdit(), "RF");
    w->NotesEdit()->setPlainText("new notes");
    EXPECT_TRUE(w->ApplyButton()->isEnabled());
    w->PelButton()->click();
    EXPECT_EQ(n.dialogs().Texts().last(),
              "Your changes are not saved.  Choose the Apply button before proceeding with the PEL Program "
              "Editor.");
    w->ApplyButton()->click();
    EXPECT_FALSE(w->ApplyButton()->isEnabled());
    EXPECT_EQ(n.Stored()->Config.SampleEvery, 30);
    EXPECT_EQ(n.Stored()->FilePrefix, "RF");
    EXPECT_EQ(test::ReadFileText(n.Dir() + "notes.txt"), "new notes");
    {
        RecordingHome home;
        w->PelButton()->click();
        EXPECT_EQ(home.calls,
                  QStringList{"EditPelProgram " + QString::fromStdString(n.Stored()->Directory())});
        EXPECT_EQ(home.lastParent, w);
    }

    // Closing with changes: "Cancel" keeps the window, "No" closes without storing.
    w->AverageEveryBox()->setValue(8);
    n.dialogs().Clear();
    n.dialogs().AnswerButton(BoxButton::Cancel);
    EXPECT_FALSE(w->close());
    ASSERT_EQ(n.dialogs().AskedList().size(), 1u);
    EXPECT_EQ(n.dialogs().AskedList()[0].text, kUnsavedQuestion);
    n.dialogs().AnswerButton(BoxButton::No);
    EXPECT_TRUE(w->close());
    EXPECT_EQ(n.Stored()->Config.AverageEvery, 4);
    EXPECT_EQ(n.profile->Config.AverageEvery, 4); // the object is back to what is stored
    EXPECT_EQ(n.profile->PropertyWindow, nullptr);
    EXPECT_TRUE(WaitFor([&] { return guard.isNull(); }));

    // One window per profile: a second request brings the first forward; "Yes" stores.
    ProfileWindow* a = ProfileWindow::Open(*n.profile, nullptr, false);
    EXPECT_EQ(ProfileWindow::Open(*n.profile, nullptr, false), a);
    a->AverageEveryBox()->setValue(6);
    n.dialogs().AnswerButton(BoxButton::Yes);
    EXPECT_TRUE(a->close());
    EXPECT_EQ(n.Stored()->Config.AverageEvery, 6);

    // A stored value out of range: Apply names it, shows its field, and stores nothing.
    std::string ini = test::ReadFileText(n.Dir() + "profile.ini");
    const size_t at = ini.find("Logging20=0");
    ASSERT_NE(at, std::string::npos) << ini;
    ini.replace(at, 11, "Logging20=9");
    test::WriteFileText(n.Dir() + "profile.ini", ini);
    ProfileWindow* b = ProfileWindow::Open(*n.profile, nullptr, false);
    b->ShowPage(ProfilePage::Advanced);
    b->UnpackFactorBox()->setValue(7);
    n.dialogs().Clear();
    EXPECT_FALSE(b->Apply());
    ASSERT_EQ(n.dialogs().AskedList().size(), 1u);
    EXPECT_TRUE(n.dialogs().Texts()[0].contains("Logging20=9 is outside its range"))
        << n.dialogs().Texts()[0].toStdString();
    EXPECT_EQ(b->Pages()->currentIndex(), int(ProfilePage::Channels));
    EXPECT_EQ(n.Stored()->MemoryUnpackFactor, 5);
    b->Cancel();

    // Reload (after the calibration program editor stored the profile) shows it unchanged.
    ProfileWindow* c = ProfileWindow::Open(*n.profile, nullptr, false);
    c->SampleEveryBox()->setValue(20);
    auto stored = n.Stored();
    stored->Config.SampleEvery = 45;
    stored->Update();
    c->Reload();
    EXPECT_EQ(c->SampleEveryBox()->value(), 45);
    EXPECT_FALSE(c->Changed());
    EXPECT_FALSE(c->ApplyButton()->isEnabled());
    c->Cancel();
}

// The four tabs, the preview, the buttons a selection allows, the 1000-file limit and the
// split/merge run.
TEST(ProfileWindow, DataFilesTabsPreviewAndMergeLimit) {
    ProfileNet n;
    const std::string d = n.Dir();
    for (const char* f : {"RF20240601.xmd", "RF20240602.XMD", "merged.xmd", "day20240601.mtm", "other.mtm",
                          "site.sol", "site.cal", "readme.txt"})
        test::WriteFileText(d + f, std::string("text of ") + f);
    fs::permissions(d + "merged.xmd", fs::perms::owner_write, fs::perm_options::remove);
    fs::create_directory(d + "sub");
    test::WriteFileText(d + "notes.txt", "n");
    auto* w = ProfileWindow::Open(*n.profile, nullptr, true);
    EXPECT_EQ(w->Pages()->currentIndex(), int(ProfilePage::DataFiles));
    EXPECT_TRUE(w->CloseButton()->isVisible());
    EXPECT_FALSE(w->OkButton()->isVisible());
    EXPECT_FALSE(w->ApplyButton()->isVisible());

    struct Tab {
        DataFileTab tab;
        QStringList files;
    } tabs[] = {
        {DataFileTab::Downloaded, {"RF20240601.xmd", "RF20240602.XMD"}},
        {DataFileTab::Merged, {"merged.xmd"}},
        {DataFileTab::DayFiles, {"day20240601.mtm"}},
        {DataFileTab::Other, {"other.mtm", "readme.txt", "site.cal", "site.sol"}},
    };
    for (const Tab& t : tabs) {
        w->SelectFileTab(t.tab);
        EXPECT_EQ(w->ListedFiles(), t.files) << int(t.tab);
        EXPECT_EQ(w->FileButton("merge")->isVisible(),
                  t.tab == DataFileTab::Downloaded || t.tab == DataFileTab::Merged);
    }
    // The first file is selected: a Solar Info shows its text, and only data files graph.
    EXPECT_TRUE(w->PreviewShown().startsWith(
        "Preview (Last Data and Observations are unknown")); // other.mtm: the engine's word on it
    w->SelectFiles({"site.sol"});
    EXPECT_EQ(w->PreviewShown(), "text of site.sol");
    EXPECT_FALSE(w->FileButton("graph")->isEnabled());
    w->SelectFiles({"site.sol", "site.cal"});
    EXPECT_EQ(w->PreviewShown(), "2 files are selected.");

    w->SelectFileTab(DataFileTab::Downloaded);
    EXPECT_TRUE(w->PreviewShown().startsWith("Preview (Last Data and Observations are unknown"))
        << w->PreviewShown().toStdString();
    EXPECT_TRUE(w->FileButton("graph")->isEnabled());
    EXPECT_TRUE(w->FileButton("split")->isEnabled());
    // The split/merge run gets the selected files (the window itself has its own tests).
    RecordingHome home;
    w->SelectFiles({"RF20240601.xmd", "RF20240602.XMD"});
    w->MergeSplit();
    const QString dir = QString::fromStdString(d);
    EXPECT_EQ(home.calls, QStringList{"SplitMerge custom " + QString::fromStdString(n.profile->Directory()) +
                                      ": " + dir + "RF20240601.xmd, " + dir + "RF20240602.XMD"});

    for (int i = 0; i < kMaxMergeFiles + 1; ++i)
        test::WriteFileText(d + QString("RF%1.xmd").arg(i, 5, 10, QChar('0')).toStdString(), "x");
    w->RefreshFiles();
    w->FileList()->selectAll();
    home.calls.clear();
    n.dialogs().Clear();
    w->MergeWithDayFiles();
    EXPECT_TRUE(home.calls.isEmpty());
    ASSERT_EQ(n.dialogs().Texts().size(), 1);
    EXPECT_EQ(n.dialogs().Texts()[0], kMergeLimitText);
    w->CloseButton()->click();
}

// What the Data Files page and the board button ask of the window home: a data file opens or
// graphs (over all days from the Day Files tab), any other file and the folder go to the desktop.
TEST(ProfileWindow, FileCommandsAskTheWindowHome) {
    ProfileNet n;
    const std::string d = n.Dir();
    for (const char* f : {"RF20240601.xmd", "day20240601.mtm", "readme.txt"})
        test::WriteFileText(d + f, "x");
    auto* w = ProfileWindow::Open(*n.profile, nullptr, true);
    const QString dir = QString::fromStdString(d);
    const struct {
        DataFileTab tab;
        const char* file;
        const char* button;
        QString call;
    } cases[] = {
        {DataFileTab::Downloaded, "RF20240601.xmd", "open", "OpenDataFile " + dir + "RF20240601.xmd"},
        {DataFileTab::Downloaded, "RF20240601.xmd", "graph", "GraphDataFile " + dir + "RF20240601.xmd"},
        {DataFileTab::DayFiles, "day20240601.mtm", "graph",
         "GraphDataFile " + dir + "day20240601.mtm (all days)"},
        {DataFileTab::Other, "readme.txt", "open", "OpenOtherFile " + dir + "readme.txt"},
        {DataFileTab::Other, "readme.txt", "folder", "OpenOtherFile " + dir},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call.toStdString());
        RecordingHome home;
        w->SelectFileTab(c.tab);
        w->SelectFiles({c.file});
        w->FileButton(c.button)->click();
        EXPECT_EQ(home.calls, QStringList{c.call});
    }
    RecordingHome home;
    w->BoardButton()->click();
    EXPECT_EQ(home.calls, QStringList{"ShowBoard"});
    EXPECT_EQ(home.lastParent, w);
    w->CloseButton()->click();
}

// "Open and Graph" unpacks the data file in a processing window, corrects the solar angle and
// shows the calibrated graph; from the Day Files tab over all days.
TEST(ProfileWindow, OpenAndGraphShowsTheCalibratedGraph) {
    ProfileNet n;
    ProfileDir p;
    WriteProfile(p, 2, true, "");
    fs::copy_file(p.DataFile(), n.Dir() + kDataFileName);
    fs::copy_file(p.DataFile(), n.Dir() + "day20240601.mtm");
    for (const char* f : {"site.sol", "site.cal"})
        fs::copy_file(p.path + f, n.Dir() + f);
    auto* w = ProfileWindow::Open(*n.profile, nullptr, true);
    for (DataFileTab tab : {DataFileTab::Downloaded, DataFileTab::DayFiles}) {
        SCOPED_TRACE(int(tab));
        w->SelectFileTab(tab);
        ASSERT_EQ(w->ListedFiles().size(), 1);
        // The preview: the heading, then the header summary the engine reads without unpacking.
        const QStringList preview = w->PreviewShown().split('\n');
        ASSERT_GT(preview.size(), 3) << w->PreviewShown().toStdString();
        EXPECT_TRUE(preview[0].startsWith("Preview (Last Data"));
        EXPECT_TRUE(w->PreviewShown().contains("Unit ID = 101")) << w->PreviewShown().toStdString();
        // What is not read is unknown, not 0 or -1; the heading wraps, so that its reason shows.
        EXPECT_TRUE(w->PreviewShown().contains(", Last Data at = unknown"));
        EXPECT_TRUE(w->PreviewShown().contains("observations reported in the data = unknown"));
        EXPECT_EQ(w->findChild<QPlainTextEdit*>("preview")->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        const std::vector<ProcessingWindow*> opened = w->OpenAndGraph();
        ASSERT_EQ(opened.size(), 1u);
        ProcessingWindow* pw = opened[0];
        EXPECT_TRUE(pw->Controller().AngleCorrected()) << pw->Controller().LogText();
        EXPECT_TRUE(pw->Controller().CalibratedInMemory()) << pw->Controller().LogText();
        EXPECT_EQ(pw->CurrentPage(), ProcessingPage::CalibratedGraph);
        auto* chart = qobject_cast<ChartPage*>(pw->Page(ProcessingPage::CalibratedGraph));
        ASSERT_NE(chart, nullptr);
        EXPECT_EQ(chart->AllDays()->isChecked(), tab == DataFileTab::DayFiles);
        EXPECT_TRUE(pw->close());
    }
    w->CloseButton()->click();
}

namespace {

// The Langley reports the checks-page tests give the profile: two fitted half days, the first alone.
const char* const kFirstHalfDay = "45443.25\t2\t110\t77\t0.2182\t2908.5842\t0.0009\t1.0141\t2991.3581\r\n";
const std::string kTwoHalfDays =
    std::string(kFirstHalfDay) + "45443.75\t2\t110\t71\t0.2218\t2924.1312\t0.0011\t1.0141\t3007.7563\r\n";

// The profile's folder with a generated two-channel data file and its Solar Info, and, when lan is
// given, the Langley report "a.lan".
void FillChecksFolder(ProfileNet& n, const std::string& lan = "") {
    ProfileDir p;
    WriteProfile(p, 2, true, "");
    fs::copy_file(p.DataFile(), n.Dir() + kDataFileName);
    fs::copy_file(p.path + "site.sol", n.Dir() + "site.sol");
    if (!lan.empty())
        test::WriteFileText(n.Dir() + "a.lan", lan);
}

} // namespace

// The trend page: the calibration trend rebuilt from the profile's Langley report and the
// completeness of its data files, worked out when the page is shown; it only browses.
TEST(ProfileWindow, TrendAndCompletenessPage) {
    ProfileNet n;
    FillChecksFolder(n, kTwoHalfDays);
    auto* w = ProfileWindow::Open(*n.profile, nullptr, true);
    auto* page = w->findChild<ProfileChecksPage*>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->TrendText()->toPlainText().isEmpty()); // nothing is read before the page is shown
    w->Pages()->setCurrentIndex(int(ProfilePage::Checks));
    ASSERT_TRUE(WaitFor([&] { return !page->Busy(); })); // worked out on a worker thread
    EXPECT_TRUE(page->TrendText()->toPlainText().contains("Langley history 2024-06-01 to 2024-06-01"))
        << page->TrendText()->toPlainText().toStdString();
    EXPECT_TRUE(fs::exists(n.Dir() + "langley-history.csv"));
    EXPECT_TRUE(page->CompletenessText()->toPlainText().contains("one record expected every"))
        << page->CompletenessText()->toPlainText().toStdString();
    EXPECT_TRUE(page->TrendPicture()->renderer()->isValid());
    EXPECT_TRUE(page->CalendarPicture()->renderer()->isValid());
    EXPECT_GT(page->CalendarPicture()->width(), 500);
    // The aerosol tab says that the history the trend shows is still too short for a V0, in lines
    // that wrap.
    const QString aod = page->AodText()->toPlainText();
    EXPECT_TRUE(aod.startsWith("Too few fitted half days in the Langley history (2 at most per channel): "))
        << aod.toStdString();
    EXPECT_EQ(page->AodText()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_TRUE(w->ApplyButton()->isHidden());
    EXPECT_FALSE(w->CloseButton()->isHidden());
    w->CloseButton()->click();
}

// The page is worked out on a worker thread: a progress bar and Cancel while it runs, the same texts
// and pictures as worked out in place once done; Cancel stops the work between steps and keeps what
// is shown.
TEST(ProfileWindow, ChecksPageWorksInTheBackground) {
    ProfileNet n;
    FillChecksFolder(n, kTwoHalfDays);
    const std::atomic<bool> never{false};
    std::vector<int> steps;
    ProfileChecksPage::Outcome expected;
    ASSERT_TRUE(ProfileChecksPage::WorkOut(n.Dir(), true, "", expected, never,
                                           [&](int step, int) { steps.push_back(step); }));
    EXPECT_EQ(steps, (std::vector<int>{0, 1, 2}));

    auto* w = ProfileWindow::Open(*n.profile, nullptr, true);
    auto* page = w->findChild<ProfileChecksPage*>();
    ASSERT_NE(page, nullptr);
    w->Pages()->setCurrentIndex(int(ProfilePage::Checks));
    EXPECT_TRUE(page->Busy());
    EXPECT_TRUE(page->Progress()->isVisibleTo(page));
    EXPECT_TRUE(page->CancelButton()->isVisibleTo(page));
    EXPECT_FALSE(page->RefreshButton()->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return !page->Busy(); }));
    EXPECT_FALSE(page->Progress()->isVisibleTo(page));
    EXPECT_FALSE(page->CancelButton()->isVisibleTo(page));
    EXPECT_TRUE(page->RefreshButton()->isEnabled());
    EXPECT_EQ(page->TrendText()->toPlainText().toStdString(), expected.trendText);
    EXPECT_EQ(page->CompletenessText()->toPlainText().toStdString(), expected.completenessText);
    EXPECT_EQ(page->AodText()->toPlainText().toStdString(), expected.aodText);
    EXPECT_EQ(page->AodFile()->currentText().toStdString(), kDataFileName);

    // Cancelled: what was shown stays, although the data file is gone; a later Refresh shows it.
    fs::remove(n.Dir() + kDataFileName);
    const QString before = page->CompletenessText()->toPlainText();
    QSignalSpy finished(page, &ProfileChecksPage::Finished);
    page->Refresh();
    page->CancelButton()->click();
    EXPECT_FALSE(page->Busy());
    EXPECT_EQ(finished.count(), 1);
    page->Refresh();
    ASSERT_TRUE(WaitFor([&] { return !page->Busy(); }));
    EXPECT_EQ(finished.count(), 2);
    EXPECT_NE(page->CompletenessText()->toPlainText(), before);
    EXPECT_EQ(page->AodText()->toPlainText(), "No data files (.xmd, .mtm) in this profile yet.");

    // The worker stops at the step after Cancel.
    std::atomic<bool> stop{false};
    steps.clear();
    ProfileChecksPage::Outcome partial;
    EXPECT_FALSE(ProfileChecksPage::WorkOut(n.Dir(), true, "", partial, stop, [&](int step, int) {
        steps.push_back(step);
        stop = true;
    }));
    EXPECT_EQ(steps, std::vector<int>{0});
    EXPECT_TRUE(partial.aodText.empty());
    w->CloseButton()->click();
}

// The page's outcome is kept in the profile folder: a second opening shows it at once and reads no
// data file; a data file changed since (its size or time) is worked out again.
TEST(ProfileWindow, ChecksPageKeepsItsOutcome) {
    ProfileNet n;
    FillChecksFolder(n);
    const auto open = [&] {
        auto* w = ProfileWindow::Open(*n.profile, nullptr, true);
        auto* page = w->findChild<ProfileChecksPage*>();
        w->Pages()->setCurrentIndex(int(ProfilePage::Checks));
        return std::pair{w, page};
    };
    const int before = ProfileChecksPage::WorkCount();
    auto [w, page] = open();
    ASSERT_TRUE(WaitFor([&] { return !page->Busy(); }));
    EXPECT_EQ(ProfileChecksPage::WorkCount(), before + 1);
    ASSERT_TRUE(fs::exists(n.Dir() + ProfileChecksPage::kCacheName));
    const QString completeness = page->CompletenessText()->toPlainText(),
                  aod = page->AodText()->toPlainText();
    w->CloseButton()->click();

    std::tie(w, page) = open();
    EXPECT_EQ(page->CompletenessText()->toPlainText(), completeness); // before the worker has looked
    EXPECT_TRUE(page->CalendarPicture()->renderer()->isValid());
    EXPECT_EQ(page->AodText()->toPlainText(), aod);
    ASSERT_TRUE(WaitFor([&] { return !page->Busy(); }));
    EXPECT_EQ(ProfileChecksPage::WorkCount(), before + 1);
    EXPECT_EQ(page->CompletenessText()->toPlainText(), completeness);

    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const std::string data = n.Dir() + kDataFileName;
    const Change changes[] = {
        {"time", [&] { fs::last_write_time(data, fs::last_write_time(data) + std::chrono::seconds(60)); }},
        {"size", [&] { fs::resize_file(data, fs::file_size(data) - 1); }},
        {"new file", [&] { fs::copy_file(data, n.Dir() + "20240602.xmd"); }},
    };
    int expected = before + 1;
    for (const Change& c : changes) {
        c.make();
        page->Refresh();
        ASSERT_TRUE(WaitFor([&] { return !page->Busy(); })) << c.what;
        EXPECT_EQ(ProfileChecksPage::WorkCount(), ++expected) << c.what;
        page->Refresh(); // and kept again
        ASSERT_TRUE(WaitFor([&] { return !page->Busy(); })) << c.what;
        EXPECT_EQ(ProfileChecksPage::WorkCount(), expected) << c.what;
    }
    EXPECT_EQ(page->AodFile()->count(), 2);
    w->CloseButton()->click();
}

// A long history's trend is shown a part at a time once worked out: the page ends up with the whole
// table, line ends at the cuts included, scrolled to its start, and the picture drawn part by part
// is the picture drawn at once.
TEST(ProfileWindow, ChecksPageShowsALongTrendWhole) {
    ProfileNet n;
    std::string report;
    for (int day = 44000; day < 45000; ++day)
        for (const char* half : {".25", ".75"})
            for (int channel = 2; channel <= 5; ++channel)
                report += std::to_string(day) + half + "\t" + std::to_string(channel) +
                          "\t110\t77\t0.2182\t2900.5\t" + "0.0009\t1.0141\t" +
                          std::to_string(2950 + (day * 37 + channel * 11) % 97) + ".3581\r\n";
    test::WriteFileText(n.Dir() + "a.lan", report);
    const std::atomic<bool> never{false};
    ProfileChecksPage::Outcome expected;
    ASSERT_TRUE(ProfileChecksPage::WorkOut(n.Dir(), true, "", expected, never, [](int, int) {}));
    ASSERT_GT(expected.trendText.size(), 2 * 64 * 1024u); // shown in three parts or more
    ASSERT_GT(std::count(expected.trendSvg.begin(), expected.trendSvg.end(), '\n'), 4000); // drawn in parts
    auto* w = ProfileWindow::Open(*n.profile, nullptr, true);
    auto* page = w->findChild<ProfileChecksPage*>();
    w->Pages()->setCurrentIndex(int(ProfilePage::Checks));
    ASSERT_TRUE(WaitFor([&] { return !page->Busy(); }));
    EXPECT_EQ(page->TrendText()->toPlainText().toStdString(), expected.trendText);
    EXPECT_EQ(page->TrendText()->verticalScrollBar()->value(), 0);

    QSvgWidget* picture = page->TrendPicture();
    QImage whole(picture->size() * picture->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    whole.setDevicePixelRatio(picture->devicePixelRatioF());
    whole.fill(Qt::white); // as the picture's own white background
    {
        QSvgRenderer renderer(QByteArray::fromStdString(expected.trendSvg));
        ASSERT_EQ(renderer.defaultSize(), picture->size());
        QPainter painter(&whole);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(picture->size())));
    }
    // The same pixels, blending's rounding aside (two levels of 255).
    const auto same = [&] {
        const QImage a = picture->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (a.size() != whole.size())
            return false;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = whole.pixel(x, y);
                if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 ||
                    std::abs(qBlue(p) - qBlue(q)) > 2)
                    return false;
            }
        return true;
    };
    EXPECT_TRUE(WaitFor(same));
    w->CloseButton()->click();
}

// Cache files that cannot be used are read around: the page works its outcome out again from the
// data files (the same as worked out in place) and writes caches that serve the next opening.
TEST(ProfileWindow, ChecksPageReadsAroundDamagedCaches) {
    ProfileNet n;
    FillChecksFolder(n);
    const std::atomic<bool> never{false};
    ProfileChecksPage::Outcome expected;
    ASSERT_TRUE(ProfileChecksPage::WorkOut(n.Dir(), true, "", expected, never, [](int, int) {}));
    auto* w = ProfileWindow::Open(*n.profile, nullptr, true);
    auto* page = w->findChild<ProfileChecksPage*>();
    w->Pages()->setCurrentIndex(int(ProfilePage::Checks));
    ASSERT_TRUE(WaitFor([&] { return !page->Busy(); }));
    const std::string outcome = n.Dir() + ProfileChecksPage::kCacheName,
                      series = n.Dir() + ProfileChecksPage::kSeriesCacheName;
    const std::string goodOutcome = test::ReadFileText(outcome), goodSeries = test::ReadFileText(series);
    struct Damage {
        const char* what;
        std::string outcome, series;
    };
    std::string flipped = goodOutcome;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x20);
    const Damage damages[] = {
        {"both empty", "", ""},
        {"both cut short", goodOutcome.substr(0, goodOutcome.size() / 3), goodSeries.substr(0, 40)},
        {"a byte of the outcome changed", flipped, goodSeries},
        {"each the other's", goodSeries, goodOutcome},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        test::WriteFileText(outcome, d.outcome);
        test::WriteFileText(series, d.series);
        std::string key;
        ProfileChecksPage::Outcome cached;
        EXPECT_FALSE(ProfileChecksPage::ReadCache(n.Dir(), key, cached));
        const int before = ProfileChecksPage::WorkCount();
        page->Refresh();
        ASSERT_TRUE(WaitFor([&] { return !page->Busy(); }));
        EXPECT_EQ(ProfileChecksPage::WorkCount(), before + 1);
        EXPECT_EQ(page->CompletenessText()->toPlainText().toStdString(), expected.completenessText);
        EXPECT_EQ(page->TrendText()->toPlainText().toStdString(), expected.trendText);
        EXPECT_EQ(page->AodText()->toPlainText().toStdString(), expected.aodText);
        EXPECT_TRUE(ProfileChecksPage::ReadCache(n.Dir(), key, cached));
        EXPECT_EQ(cached.completenessText, expected.completenessText);
    }
    w->CloseButton()->click();
}

// The optical depth of the chosen data file is taken over from the earlier outcome while the data
// file, the Solar Info and the Langley history are those it was worked out from; a change of any of
// them works it out again.
TEST(ProfileWindow, ChecksPageKeepsTheOpticalDepthOfUnchangedFiles) {
    ProfileNet n;
    FillChecksFolder(n, kFirstHalfDay);
    const std::atomic<bool> never{false};
    const auto none = [](int, int) {};
    ProfileChecksPage::Outcome previous;
    ASSERT_TRUE(ProfileChecksPage::WorkOut(n.Dir(), true, "", previous, never, none));
    ASSERT_FALSE(previous.aodKey.empty());
    previous.aodText = "kept";
    const auto later = [&](const std::string& path) {
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(30));
    };
    struct Change {
        const char* what;
        std::function<void()> make;
        bool kept;
    };
    const Change changes[] = {
        {"another data file", [&] { fs::copy_file(n.Dir() + kDataFileName, n.Dir() + "0older.xmd"); }, true},
        {"the data file", [&] { later(n.Dir() + kDataFileName); }, false},
        {"the Solar Info", [&] { later(n.Dir() + "site.sol"); }, false},
        {"the Langley history", [&] { later(n.Dir() + "langley-history.csv"); }, false},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.make();
        ProfileChecksPage::Outcome out;
        ASSERT_TRUE(ProfileChecksPage::WorkOut(n.Dir(), true, kDataFileName, out, never, none, &previous));
        EXPECT_EQ(out.aodText == "kept", c.kept) << out.aodText;
        previous.aodKey = out.aodKey; // the next change against this state
        previous.aodText = "kept";
    }
}

// The page's aerosol optical depth of a chosen data file: V0 from the profile's Langley history,
// wavelengths from the channel names; plain messages while there is nothing to work out.
TEST(ProfileWindow, AerosolOpticalDepthTab) {
    ProfileNet n;
    auto* w = ProfileWindow::Open(*n.profile, nullptr, true);
    auto* page = w->findChild<ProfileChecksPage*>();
    ASSERT_NE(page, nullptr);
    w->Pages()->setCurrentIndex(int(ProfilePage::Checks));
    ASSERT_TRUE(WaitFor([&] { return !page->Busy(); })); // worked out on a worker thread
    const auto shown = [&] { return page->AodText()->toPlainText().toStdString(); };
    EXPECT_EQ(shown(), "No data files (.xmd, .mtm) in this profile yet.");

    // Six days, aerosol depth 0.08 at 1 um with an Angstrom exponent of 1.3; the Solar Info names
    // the wavelengths of channels 1, 2, 5 and 7 only.
    SynthParams p;
    p.days = 6;
    p.aerosolBeta = 0.08;
    p.seed = 3;
    const SynthFile f = GenerateSynthetic(p);
    const std::string data = n.Dir() + "20240601.xmd", sol = n.Dir() + "site.sol";
    ASSERT_EQ(WriteBlockFile(data, f.bytes.data(), static_cast<int32_t>(f.bytes.size())), 0);
    std::string solText = SolarInfoForHeader(f.header);
    for (const auto& [from, to] : {std::pair{"Filter_1 ", "F415nm   "},
                                   {"Filter_2 ", "F500nm   "},
                                   {"Filter_5 ", "F870nm   "},
                                   {"Filter_7 ", "F1625nm  "}})
        solText.replace(solText.find(from), std::string(from).size(), to);
    test::WriteFileText(sol, solText);
    page->Refresh();
    ASSERT_TRUE(WaitFor([&] { return !page->Busy(); })); // worked out on a worker thread
    EXPECT_EQ(page->AodFile()->currentText(), "20240601.xmd");
    EXPECT_EQ(shown().rfind("No Langley history yet", 0), 0u) << shown();

    TSolvane engine;
    bool langley = false;
    ASSERT_EQ(engine.Unpack(nullptr, data, 5), 0);
    ASSERT_EQ(engine.RunSolarInfo(nullptr, sol, langley), 0) << engine.LastError();
    ASSERT_EQ(engine.RunLangleyReport(nullptr, n.Dir() + "20240601.lan", OutputOptions{}), 0);
    page->RefreshButton()->click();
    ASSERT_TRUE(WaitFor([&] { return !page->Busy(); })); // worked out on a worker thread
    const std::string text = shown();
    EXPECT_NE(text.find("Note: F415nm left out: no running median of V0"), std::string::npos) << text;
    EXPECT_NE(text.find("Note: Filter 3 left out: its name gives no wavelength"), std::string::npos) << text;
    const QRegularExpressionMatch tau500 =
        QRegularExpression("F500nm \\(500 nm\\): median aerosol optical depth ([0-9.]+)")
            .match(page->AodText()->toPlainText());
    ASSERT_TRUE(tau500.hasMatch()) << text;
    EXPECT_NEAR(tau500.captured(1).toDouble(), 0.08 * std::pow(0.5, -1.3), 0.01) << text;
    EXPECT_NE(text.find("Angstrom exponent: median 1.3"), std::string::npos) << text;
    EXPECT_TRUE(page->AodPicture()->renderer()->isValid());
    EXPECT_GT(page->AodPicture()->width(), 500);

    // Channel names without wavelengths.
    test::WriteFileText(n.Dir() + "plain.sol", SolarInfoForHeader(f.header));
    fs::last_write_time(n.Dir() + "plain.sol", fs::last_write_time(sol) + std::chrono::seconds(10));
    page->RefreshButton()->click();
    ASSERT_TRUE(WaitFor([&] { return !page->Busy(); })); // worked out on a worker thread
    EXPECT_EQ(shown().rfind("No channel name of the Solar Info gives a wavelength", 0), 0u) << shown();
    EXPECT_FALSE(page->AodPicture()->renderer()->isValid());
    w->CloseButton()->click();
}

// The explorer's profile commands open the window; "Data Files" on its Data Files page.
TEST(ProfileWindow, ExplorerOpensIt) {
    ProfileNet n;
    QMdiArea area;
    SessionManager sessions(&area);
    TfrmExplorer explorer(&sessions);
    ASSERT_TRUE(explorer.Open(QString::fromStdString(n.dir.file("lumlog.net"))));
    const QString root = explorer.Root()->text(0);
    explorer.SelectByPath(root + "\\Boulder\\Roof\\Default");
    ASSERT_EQ(TfrmExplorer::KindOf(explorer.Selected()), NodeKind::Profile);
    auto* profile = static_cast<KLUMLOGProfile*>(explorer.DirObjectOf(explorer.Selected()));
    explorer.Properties();
    auto* w = qobject_cast<ProfileWindow*>(PropertyWindow::Of(profile));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Pages()->currentIndex(), int(ProfilePage::Channels));
    explorer.DataFiles();
    EXPECT_EQ(PropertyWindow::Of(profile), w);
    EXPECT_EQ(w->Pages()->currentIndex(), int(ProfilePage::DataFiles));
    EXPECT_TRUE(w->CloseButton()->isVisible());
    // A new profile opens its window.
    explorer.SelectByPath(root + "\\Boulder\\Roof");
    explorer.SetNewProfileAsker([](QWidget*, const QStringList&, NewProfileAnswer* a) {
        a->name = "Autumn";
        a->style = "<KVS Cal/Sol>";
        return true;
    });
    explorer.NewProfile();
    ASSERT_EQ(explorer.Selected()->text(0), "Autumn");
    auto* autumn =
        qobject_cast<ProfileWindow*>(PropertyWindow::Of(explorer.DirObjectOf(explorer.Selected())));
    ASSERT_NE(autumn, nullptr);
    EXPECT_EQ(autumn->windowTitle(), "LUMLOG Profile Autumn");
    autumn->Cancel();
    explorer.SelectByPath(root + "\\Boulder\\Roof\\Default");

    // A profile folder removed outside the program: a refresh takes its window along before
    // the requery destroys the profile.
    explorer.SelectByPath(root + "\\Boulder\\Roof\\Autumn");
    explorer.Properties();
    QPointer<PropertyWindow> autumnAgain(PropertyWindow::Of(explorer.DirObjectOf(explorer.Selected())));
    ASSERT_FALSE(autumnAgain.isNull());
    fs::remove_all(n.dir.path() / "Boulder" / "Roof" / "Autumn");
    explorer.SelectByPath(root + "\\Boulder\\Roof");
    explorer.Refresh();
    EXPECT_TRUE(WaitFor([&] { return autumnAgain.isNull(); }));
    explorer.SelectByPath(root + "\\Boulder\\Roof\\Default");

    // Deleting the profile takes the window along.
    QPointer<ProfileWindow> guard(w);
    n.dialogs().AnswerButton(BoxButton::Yes);
    explorer.Delete();
    EXPECT_TRUE(WaitFor([&] { return guard.isNull(); }));
}
