// The logger window's attendant jobs and the job editor: the list texts, New/Rename/Delete/
// Properties keeping jobs.ini and the attendant list in step, Test Run's hook, the editor's rules
// on OK and Cancel, making sure the scheduler runs afterwards (private autostart folder, fake
// start), and the "..." buttons of the communication profile and phone entry.
#include "AppTestSupport.h"
#include "SessionTestSupport.h"

#include "RecordingHome.h"
#include "app/shell/Explorer.h"
#include "app/ui/commprofile/CommProfileWindow.h"
#include "app/ui/commprofile/PhoneEntryWindow.h"
#include "app/ui/job/JobEditorWindow.h"
#include "app/ui/logger/LoggerJobsPage.h"
#include "app/ui/logger/LoggerWindow.h"
#include "app/ui/session/SessionManager.h"
#include "attendant/NetworkJobStore.h"
#include "base/FileLock.h"
#include "model/EditorRules.h"
#include "model/HostInfo.h"
#include "model/IniFile.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

using namespace lumlog;
using namespace lumlog::app;
using namespace lumlog::apptest;

namespace {

// Remembers the text an input box opened with (the name already typed for the user).
struct PrefillDialogs : ScriptedDialogs {
    QStringList initial;
    bool InputText(QWidget* parent, const QString& caption, const QString& prompt, QString* value) override {
        initial << *value;
        return ScriptedDialogs::InputText(parent, caption, prompt, value);
    }
};

// A computer with a long name.
struct LongNamedHost : HostInfo {
    std::string ComputerName() const override { return "OBSERVATORY-ROOF-2"; }
    std::string HostName() const override { return "observatory-roof-2"; }
    HostTimeZone TimeZone() const override { return {}; }
};

// A network with the site "Boulder" and its logger "Roof" (1 MB card), the communication profile
// "Serial" and the phone entry "Office". Making sure the scheduler runs uses a private autostart
// and runtime folder, and a fake start that takes the scheduler's lock as lumloga would.
struct JobNet {
    AppFirst appFirst;
    test::TempDir dir;
    KNetwork net;
    KLUMLOG* logger = nullptr;
    PrefillDialogs dialogs;
    EnsureAttendantOptions savedOptions = AttendantStartOptions();
    std::vector<std::string> starts;
    KFileLock scheduler;
    JobNet() {
        SetDialogs(&dialogs);
        net.New(dir.file("Net 1"));
        net.Open(dir.file("Net 1/lumlog.net"));
        KSite* site = net.Sites->Add("Boulder");
        site->Update();
        net.CommProfiles->Add("Serial");
        KPhoneEntry* e = net.PhoneBook->Add("Office");
        e->Number = "555 1234";
        e->Update();
        logger = site->LUMLOGs->Add("Roof");
        logger->CommProfile = "Serial";
        logger->PhoneEntry = "Office";
        logger->PCMCIASize = 1024;
        logger->Update();
        EnsureAttendantOptions& o = AttendantStartOptions();
        o.AutostartDir = dir.file("autostart");
        o.RuntimeDir = dir.file("run");
        std::filesystem::create_directories(o.RuntimeDir);
        // lumloga is not beside the test program: it is found on the search path.
        std::filesystem::create_directories(dir.file("bin"));
        test::WriteFileText(dir.file("bin/lumloga"), "#!/bin/sh\n");
        std::filesystem::permissions(dir.file("bin/lumloga"), std::filesystem::perms::owner_all);
        o.SearchPath = dir.file("bin");
        o.StartDetached = [this](const std::string& program, const std::vector<std::string>& args) {
            starts.push_back(program + " " + args.at(0));
            return scheduler.TryAcquire(AttendantLockPath("Net 1", dir.file("run")));
        };
    }
    ~JobNet() {
        AttendantStartOptions() = savedOptions;
        SetDialogs(nullptr);
    }
    std::string ListPath(const std::string& host = CurrentHost().ComputerName()) const {
        return net.Directory + "attendant" + host + ".txt";
    }
    std::vector<std::string> Listed(const std::string& host = CurrentHost().ComputerName()) const {
        return ReadListFile(ListPath(host));
    }
    std::vector<std::string> Sections() const {
        KINIFile ini(logger->Directory() + "jobs.ini");
        return ini.ReadSections();
    }
    std::unique_ptr<KLUMLOGJob> Stored(const std::string& name) const {
        auto j = std::make_unique<KLUMLOGJob>(logger->Jobs.get());
        j->Name = name;
        j->Edit();
        return j;
    }
    // A job written directly (no list maintenance).
    KLUMLOGJob* Job(const std::string& name, bool enabled, double nextRun, double lastRun) {
        logger->Jobs->Requery();
        KLUMLOGJob* j = logger->Jobs->Add(name);
        j->Enabled = enabled;
        j->NextRun = nextRun;
        j->LastRun = lastRun;
        j->Update(true);
        return j;
    }
};

// The texts of the message boxes shown (not the prompts of input boxes or dialogs).
QStringList Messages(const ScriptedDialogs& d) {
    QStringList out;
    for (const auto& a : d.AskedList())
        if (a.kind == "message")
            out << a.text;
    return out;
}

// The open window of type W, or nullptr.
template <class W>
W* OpenWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<W*>(w); found && found->isVisible())
            return found;
    return nullptr;
}

QStringList Row(QTreeWidget* list, int i) {
    QStringList out;
    for (int c = 0; c < list->columnCount(); ++c)
        out << list->topLevelItem(i)->text(c);
    return out;
}

// The editor's answer: fn sets its controls, then OK.
std::function<int(QDialog&)> EditorOk(std::function<void(JobEditorWindow&)> fn = {}) {
    return [fn](QDialog& d) {
        auto& editor = dynamic_cast<JobEditorWindow&>(d);
        if (fn)
            fn(editor);
        editor.accept();
        return int(QDialog::Accepted);
    };
}

const std::string kHost = CurrentHost().ComputerName();
const std::vector<std::string> kNone;

} // namespace

// The list shows each job with its computer, last and next run; "(Job Disabled)" wins over any next
// run; the first job is selected and the commands that need a job follow the selection.
TEST(LoggerJobs, ListTexts) {
    JobNet n;
    const double at = 46368.75; // 2026-12-12 18:00:00
    const double before = 46367.25;
    struct Case {
        const char* name;
        bool enabled;
        double next, last;
        QString lastText, nextText;
    };
    const Case cases[] = {
        {"A never run", true, 0, 0, "(Never Run)", "(Not Scheduled)"},
        {"B scheduled", true, at, before, "2026-12-11 06:00:00", "2026-12-12 18:00:00"},
        {"C disabled", false, at, before, "2026-12-11 06:00:00", "(Job Disabled)"},
        {"D disabled new", false, 0, 0, "(Never Run)", "(Job Disabled)"},
    };
    LoggerWindow w(*n.logger);
    LoggerJobsPage* page = w.JobsPage();
    page->Refresh();
    EXPECT_EQ(page->List()->topLevelItemCount(), 0);
    EXPECT_TRUE(page->NewAction()->isEnabled());
    for (QAction* a :
         {page->PropertiesAction(), page->RenameAction(), page->DeleteAction(), page->TestRunAction()})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();

    for (const Case& c : cases)
        n.Job(c.name, c.enabled, c.next, c.last);
    w.ShowPage(LoggerPage::Jobs);
    page->RefreshAction()->trigger();
    ASSERT_EQ(page->List()->topLevelItemCount(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(Row(page->List(), i), (QStringList{cases[i].name, QString::fromStdString(kHost),
                                                     cases[i].lastText, cases[i].nextText}));
    }
    EXPECT_EQ(page->List()->currentItem(), page->List()->topLevelItem(0));
    for (QAction* a :
         {page->PropertiesAction(), page->RenameAction(), page->DeleteAction(), page->TestRunAction()})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    EXPECT_TRUE(Messages(n.dialogs).isEmpty()) << Messages(n.dialogs).join("|").toStdString();
    w.Cancel();
}

// New, Rename and Delete through the dialogs, each read back from jobs.ini and the attendant list.
TEST(LoggerJobs, NewRenameDeleteKeepJobsIniAndTheAttendantListInStep) {
    JobNet n;
    LoggerWindow w(*n.logger);
    LoggerJobsPage* page = w.JobsPage();
    page->Refresh();

    // New: named, edited (every 6 hours), stored and listed on this computer.
    n.dialogs.AnswerText("Nightly");
    n.dialogs.AnswerDialog(EditorOk([](JobEditorWindow& e) {
        e.HoursOption()->setChecked(true);
        e.HourCount()->setValue(6);
    }));
    page->NewAction()->trigger();
    ASSERT_EQ(n.dialogs.AskedList().at(0).caption, "New Job");
    EXPECT_EQ(n.dialogs.AskedList().at(0).text, "Enter new Job Name:");
    EXPECT_EQ(n.dialogs.AskedList().at(1).caption, "LUMLOG Attendant Job - Nightly");
    EXPECT_EQ(n.Sections(), std::vector<std::string>{"Nightly"});
    EXPECT_EQ(n.Stored("Nightly")->JobFreq, 1);
    EXPECT_EQ(n.Stored("Nightly")->RepeatInterval, 6);
    EXPECT_EQ(n.Listed(), std::vector<std::string>{"Boulder\\Roof\\Nightly"});
    ASSERT_EQ(page->List()->topLevelItemCount(), 1);
    EXPECT_EQ(page->List()->currentItem()->text(0), "Nightly");

    // A name in use, and an invalid one, create nothing.
    for (const char* bad : {"Nightly", "a/b"}) {
        n.dialogs.Clear();
        n.dialogs.AnswerText(bad);
        page->NewAction()->trigger();
        EXPECT_EQ(Messages(n.dialogs).last(), QString("Unable to create job \"") + bad + "\".");
        EXPECT_EQ(n.Sections(), std::vector<std::string>{"Nightly"});
    }

    // A new job meant for another computer ends up on that computer's list only.
    n.dialogs.Clear();
    n.dialogs.AnswerText("Remote");
    n.dialogs.AnswerDialog(EditorOk([](JobEditorWindow& e) { e.ComputerEdit()->setText("FIELDPC"); }));
    page->NewAction()->trigger();
    EXPECT_EQ(n.Listed(), std::vector<std::string>{"Boulder\\Roof\\Nightly"});
    EXPECT_EQ(n.Listed("FIELDPC"), std::vector<std::string>{"Boulder\\Roof\\Remote"});

    // Rename onto an existing job: the failure text, and the job, its keys and its entry as before.
    page->Refresh("Nightly");
    n.dialogs.Clear();
    n.dialogs.AnswerText("Remote");
    page->RenameAction()->trigger();
    EXPECT_EQ(n.dialogs.AskedList().at(0).caption, "Rename Job");
    EXPECT_EQ(n.dialogs.AskedList().at(0).text, "New Job Name:");
    EXPECT_EQ(Messages(n.dialogs).last(), "Unable to rename job to\"Remote\".");
    EXPECT_EQ(n.Sections(), (std::vector<std::string>{"Nightly", "Remote"}));
    EXPECT_TRUE(n.Stored("Nightly")->Enabled);
    EXPECT_EQ(n.Stored("Nightly")->RepeatInterval, 6);
    EXPECT_EQ(n.Stored("Remote")->TargetHost, "FIELDPC");
    EXPECT_EQ(n.Listed(), std::vector<std::string>{"Boulder\\Roof\\Nightly"});
    EXPECT_EQ(n.Listed("FIELDPC"), std::vector<std::string>{"Boulder\\Roof\\Remote"});

    // Rename: the section and the entry move together; a cancelled rename changes nothing.
    n.dialogs.Clear();
    n.dialogs.AnswerText("Daily");
    page->RenameAction()->trigger();
    EXPECT_TRUE(Messages(n.dialogs).isEmpty()) << Messages(n.dialogs).join("|").toStdString();
    EXPECT_EQ(n.Sections(), (std::vector<std::string>{"Remote", "Daily"}));
    EXPECT_TRUE(n.Stored("Daily")->Enabled);
    EXPECT_EQ(n.Stored("Daily")->RepeatInterval, 6);
    EXPECT_EQ(n.Listed(), std::vector<std::string>{"Boulder\\Roof\\Daily"});
    EXPECT_EQ(page->List()->currentItem()->text(0), "Daily");
    n.dialogs.AnswerCancel();
    page->RenameAction()->trigger();
    EXPECT_EQ(n.Listed(), std::vector<std::string>{"Boulder\\Roof\\Daily"});

    // Delete asks; "No" keeps the job, "Yes" removes the section and the entry.
    n.dialogs.Clear();
    n.dialogs.AnswerButton(BoxButton::No);
    page->DeleteAction()->trigger();
    EXPECT_EQ(Messages(n.dialogs), QStringList{"Are you sure you want to delete 'Daily'?"});
    EXPECT_EQ(n.Sections(), (std::vector<std::string>{"Remote", "Daily"}));
    n.dialogs.AnswerButton(BoxButton::Yes);
    page->DeleteAction()->trigger();
    EXPECT_EQ(n.Sections(), std::vector<std::string>{"Remote"});
    EXPECT_EQ(n.Listed(), kNone);
    ASSERT_EQ(page->List()->topLevelItemCount(), 1);
    EXPECT_EQ(page->List()->topLevelItem(0)->text(0), "Remote");
    w.Cancel();
}

// Properties: Cancel keeps the job listed as it was; clearing "Enable Job" takes it off the list;
// Test Run hands the loaded job to the runner, or says that there is none.
TEST(LoggerJobs, PropertiesAndTestRun) {
    JobNet n;
    n.Job("Nightly", true, 46368.75, 0);
    LoggerWindow w(*n.logger);
    LoggerJobsPage* page = w.JobsPage();
    page->Refresh();

    n.dialogs.AnswerButton(BoxButton::Cancel); // the editor
    page->PropertiesAction()->trigger();
    EXPECT_EQ(n.dialogs.AskedList().at(0).caption, "LUMLOG Attendant Job - Nightly");
    EXPECT_TRUE(n.Stored("Nightly")->Enabled);
    EXPECT_EQ(n.Stored("Nightly")->NextRun, 46368.75);
    EXPECT_EQ(n.Listed(), std::vector<std::string>{"Boulder\\Roof\\Nightly"});

    n.dialogs.AnswerDialog(EditorOk([](JobEditorWindow& e) { e.EnableBox()->setChecked(false); }));
    page->PropertiesAction()->trigger();
    EXPECT_FALSE(n.Stored("Nightly")->Enabled);
    EXPECT_EQ(n.Listed(), kNone);
    EXPECT_EQ(page->List()->topLevelItem(0)->text(3), "(Job Disabled)");

    {
        RecordingHome home; // a program without a runner, then one with
        n.dialogs.Clear();
        page->TestRunAction()->trigger();
        EXPECT_EQ(Messages(n.dialogs),
                  QStringList{"The LUMLOG Attendant runner is not available in this program."});
        home.runs = true;
        page->TestRunAction()->trigger();
        EXPECT_EQ(home.calls, QStringList{"TestRun Nightly"});
        EXPECT_EQ(home.lastParent, page);
    }

    // A job deleted by another program meanwhile is not written back by a command.
    n.Stored("Nightly")->Delete();
    n.dialogs.Clear();
    page->PropertiesAction()->trigger();
    EXPECT_EQ(Messages(n.dialogs), QStringList{"The job \"Nightly\" no longer exists."});
    EXPECT_EQ(n.Sections(), std::vector<std::string>{});
    EXPECT_EQ(page->List()->topLevelItemCount(), 0);
    w.Cancel();
}

// The editor opened on a job: caption, the memory-card texts, the frequency counts within their
// limits, the date keeping the time of day, a day-file option checking Merge, the file and folder
// dialogs, "My Computer", the last log, and OK storing the controls while Cancel stores nothing.
TEST(JobEditor, OkRules) {
    JobNet n;
    const double now = 46368.5; // 2026-12-12 12:00:00
    KLUMLOGJob* job = n.Job("Nightly", true, 0, 0);
    job->AutoDayMerge = false;

    // A new job opens with now, on the Schedule page, with the card's texts.
    {
        JobEditorWindow e(*job, QString::fromStdString(JobLogPath(*job)), true, now);
        EXPECT_EQ(e.windowTitle(), "LUMLOG Attendant Job - Nightly");
        EXPECT_EQ(e.Pages()->currentIndex(), 0);
        EXPECT_EQ(e.NextRunValue(), now);
        EXPECT_EQ(e.DatePicker()->date(), QDate(2026, 12, 12));
        EXPECT_EQ(e.TimePicker()->time(), QTime(12, 0));
        EXPECT_FALSE(e.MemoryCardNote()->isHidden());
        EXPECT_EQ(e.EraseBox()->text(), "Erase PCMCIA Memory Card Buffer after successful download");
        EXPECT_TRUE(e.LastLogView()->toPlainText().isEmpty());
        EXPECT_TRUE(e.LastLogWarning()->isHidden());
        e.reject();
    }
    {
        JobEditorWindow e(*job, {}, false, now);
        EXPECT_TRUE(e.MemoryCardNote()->isHidden());
        EXPECT_EQ(e.EraseBox()->text(), "Erase Memory Buffer after successful download");
    }

    // Frequencies: only the chosen count is enabled; counts stay within their limits.
    struct Freq {
        int option, typed, jobFreq, interval;
    };
    for (const Freq& f : {Freq{kFreqMinutes, 0, 0, 1}, Freq{kFreqMinutes, 75, 0, 59},
                          Freq{kFreqHours, 6, 1, 6}, Freq{kFreqDays, 9, 2, 7}, Freq{kFreqDays, 0, 2, 1}}) {
        SCOPED_TRACE(std::to_string(f.option) + " " + std::to_string(f.typed));
        JobEditorWindow e(*job, {}, false, now);
        QRadioButton* options[] = {e.MinutesOption(), e.HoursOption(), e.DaysOption()};
        QSpinBox* counts[] = {e.MinuteCount(), e.HourCount(), e.DayCount()};
        options[f.option]->setChecked(true);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(counts[i]->isEnabled(), i == f.option);
        counts[f.option]->setValue(f.typed);
        e.accept();
        EXPECT_EQ(job->JobFreq, f.jobFreq);
        EXPECT_EQ(job->RepeatInterval, f.interval);
    }

    // Another date keeps the time of day; a day-file option checks Merge; OK stores the controls.
    auto host = std::make_shared<LongNamedHost>();
    {
        JobEditorWindow e(*job, {}, true, now);
        e.TimePicker()->setTime(QTime(3, 30, 15));
        e.DatePicker()->setDate(QDate(2027, 1, 5));
        EXPECT_EQ(DateTimeText(e.NextRunValue()), "2027-01-05 03:30:15");
        EXPECT_FALSE(e.MergeBox()->isChecked());
        e.DayCalibBox()->setChecked(true);
        EXPECT_TRUE(e.MergeBox()->isChecked());

        n.dialogs.AnswerText("/data/out/roof.lan");
        e.ChooseDownloadedLangleyFile();
        EXPECT_EQ(e.DownloadedLangleyEdit()->text(), "/data/out/roof.lan");
        n.dialogs.AnswerCancel();
        e.ChooseDownloadedCalibFile();
        EXPECT_EQ(e.DownloadedCalibEdit()->text(), "");
        const QString folder = QString::fromStdString(n.dir.path().string());
        n.dialogs.AnswerDialog([&](QDialog& d) {
            auto& chooser = dynamic_cast<QFileDialog&>(d);
            EXPECT_EQ(chooser.fileMode(), QFileDialog::Directory);
            chooser.selectFile(folder);
            return int(QDialog::Accepted);
        });
        e.ChooseDayCalibFolder();
        EXPECT_EQ(e.DayCalibEdit()->text(), folder);
        const auto asked = n.dialogs.AskedList();
        ASSERT_EQ(asked.size(), 3u);
        EXPECT_EQ(asked[0].caption, "Output Langley Report");
        EXPECT_EQ(asked[1].caption, "Output ASCII Data");
        EXPECT_EQ(asked[2].caption, "Select Output Directory:");

        SetHostInfo(host);
        e.MyComputerButton()->click();
        SetHostInfo(nullptr);
        EXPECT_EQ(e.ComputerEdit()->text(), "OBSERVATORY-ROO"); // at most 15 characters

        e.SubjectEdit()->setText("%S %Y %C");
        e.EmailSiteBox()->setChecked(true);
        e.OldFileAgeBox()->setValue(3);
        e.ConnectRetryBox()->setValue(4);
        e.accept();
    }
    EXPECT_EQ(DateTimeText(job->NextRun), "2027-01-05 03:30:15");
    EXPECT_TRUE(job->PostDayCalib);
    EXPECT_EQ(job->PostDayCalibFile, n.dir.path().string());
    EXPECT_TRUE(job->AutoDayMerge);
    EXPECT_EQ(job->PostDownloadedLangleyFile, "/data/out/roof.lan");
    EXPECT_EQ(job->TargetHost, "OBSERVATORY-ROO");
    EXPECT_EQ(job->EmailSubject, "%S %Y %C");
    EXPECT_TRUE(job->EmailSite);
    EXPECT_EQ(job->OldFileAge, kMinOldFileAge);
    EXPECT_EQ(job->ConnectRetry, 4);

    // Cancel leaves the job alone, and the last log shows the job's log or the warning.
    test::WriteFileText(JobLogPath(*job), "Job started\nSuccess\n");
    {
        JobEditorWindow e(*job, QString::fromStdString(JobLogPath(*job)), true, now);
        EXPECT_EQ(e.DatePicker()->date(), QDate(2027, 1, 5)); // a scheduled job shows its next run
        EXPECT_EQ(e.LastLogView()->toPlainText(), "Job started\nSuccess\n");
        EXPECT_TRUE(e.LastLogView()->isReadOnly());
        e.SubjectEdit()->setText("changed");
        e.EnableBox()->setChecked(false);
        e.reject();
    }
    EXPECT_EQ(job->EmailSubject, "%S %Y %C");
    EXPECT_TRUE(job->Enabled);
    const std::string unreadable = n.dir.file("folder.log");
    std::filesystem::create_directories(unreadable);
    JobEditorWindow e(*job, QString::fromStdString(unreadable), true, now);
    EXPECT_FALSE(e.LastLogWarning()->isHidden());
    EXPECT_EQ(e.LastLogWarning()->text(), QString::fromStdString("Unable to load \"" + unreadable + "\""));
}

// After the editor, OK or Cancel, the scheduler is made sure of: the autostart entry is written
// once and lumloga started once with the network file; once it runs, further uses say nothing.
TEST(JobEditor, MakesSureTheSchedulerRuns) {
    JobNet n;
    KLUMLOGJob* job = n.Job("Nightly", true, 0, 0);
    const std::string netFile = n.net.FullPath();
    const std::string entry = n.dir.file("autostart/Net 1 Attendant.desktop");

    n.dialogs.AnswerButton(BoxButton::Cancel);
    EXPECT_FALSE(EditAttendantJob(*job, nullptr));
    const QString created = QString(kAutostartCreatedMessage).replace("\r\n", "\n");
    const QString started = QString(kAttendantStartedMessage).replace("\r\n", "\n");
    EXPECT_EQ(Messages(n.dialogs), (QStringList{created, started}));
    ASSERT_EQ(n.starts.size(), 1u);
    const std::string program = FindProgram(AttendantProgramPath(), AttendantStartOptions().SearchPath);
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(n.starts[0], program + " " + netFile);
    const std::string text = test::ReadFileText(entry);
    EXPECT_NE(text.find("Exec=" + DesktopExecArgument(program) + " " + DesktopExecArgument(netFile)),
              std::string::npos)
        << text;

    n.dialogs.Clear();
    n.dialogs.AnswerDialog(EditorOk());
    EXPECT_TRUE(EditAttendantJob(*job, nullptr));
    EXPECT_EQ(Messages(n.dialogs), QStringList{});
    EXPECT_EQ(n.starts.size(), 1u);
    EXPECT_EQ(QDir(QString::fromStdString(n.dir.file("autostart"))).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(test::ReadFileText(entry), text);

    // The scheduler stopped: the next use starts it again without a second entry.
    n.scheduler.Release();
    n.dialogs.Clear();
    n.dialogs.AnswerButton(BoxButton::Cancel);
    EditAttendantJob(*job, nullptr);
    EXPECT_EQ(Messages(n.dialogs), QStringList{started});
    EXPECT_EQ(n.starts.size(), 2u);
}

// The "..." beside the communication profile and the phone entry: an existing entry's window
// opens; a name without an entry starts its creation with the name already typed.
TEST(LoggerWindow, EntryButtonsOpenTheirWindows) {
    JobNet n;
    QMdiArea area;
    SessionManager sessions(&area);
    TfrmExplorer explorer(&sessions);
    ASSERT_TRUE(explorer.Open(QString::fromStdString(n.net.FullPath())));
    const QString root = explorer.Root()->text(0);
    explorer.SelectByPath(root + "\\Boulder\\Roof");
    auto* logger = static_cast<KLUMLOG*>(explorer.DirObjectOf(explorer.Selected()));
    explorer.Properties();
    auto* w = qobject_cast<LoggerWindow*>(PropertyWindow::Of(logger));
    ASSERT_NE(w, nullptr);

    ASSERT_TRUE(w->CommProfileButton()->isEnabled());
    w->CommProfileButton()->click();
    auto* profileWindow = OpenWindow<CommProfileWindow>();
    ASSERT_NE(profileWindow, nullptr);
    EXPECT_EQ(profileWindow->windowTitle(), "Communication Profile Serial");
    EXPECT_EQ(explorer.Selected()->text(0), "Serial");
    profileWindow->Cancel();

    ASSERT_TRUE(w->PhoneEntryButton()->isEnabled());
    w->PhoneEntryButton()->click();
    auto* phoneWindow = OpenWindow<PhoneEntryWindow>();
    ASSERT_NE(phoneWindow, nullptr);
    EXPECT_EQ(phoneWindow->windowTitle(), "Phone Entry Office");
    phoneWindow->Cancel();
    EXPECT_TRUE(Messages(n.dialogs).isEmpty()) << Messages(n.dialogs).join("|").toStdString();

    w->CommProfileBox()->setCurrentText("Spare");
    n.dialogs.AnswerText("Spare");
    w->CommProfileButton()->click();
    ASSERT_EQ(n.dialogs.AskedList().size(), 1u);
    EXPECT_EQ(n.dialogs.AskedList()[0].caption, "New Communication Profile");
    EXPECT_EQ(n.dialogs.initial, QStringList{"Spare"});
    n.net.CommProfiles->Requery();
    EXPECT_NE(n.net.CommProfiles->Find("Spare"), nullptr);
    EXPECT_EQ(explorer.Selected()->text(0), "Spare");

    w->PhoneEntryBox()->setCurrentText("");
    EXPECT_FALSE(w->PhoneEntryButton()->isEnabled());
    w->Cancel();
}
