// screenshot_tour: a scripted walk through the real windows of LUMLOG Manager that saves PNG
// pictures of them (scripts/screenshots.sh runs it under Xvfb against the logger simulator). A
// program of its own beside the tests: it links the desktop library, so the shipped lumlogm carries
// no tour.
//
//   screenshot_tour NETWORK.net OUTPUT-DIR [DATA-FILE] [--logger "SITE\LOGGER"]
//   screenshot_tour NETWORK.net OUTPUT-DIR --dial "SITE\LOGGER"
//
// Pictures: main-window.png (the main window at its first-start size with the expanded explorer),
// session-terminal.png (a connected session whose terminal shows a status reply), login-dialog.png
// (the supervisor login dialog), procwin-mdi.png (a processing window on DATA-FILE, filling the MDI
// area), window-tile.png (Window, Tile with the session and the processing window),
// status-window.png (the logger's status window with its memory card, after a supervisor login),
// init-window.png and init-window-recovery.png (the logger's initialisation window in its normal
// and its recovery mode), power-loss-dialog.png (the "Power Loss on LUMLOG" dialog),
// realtime-chart.png and realtime-data.png (the raw real-time pages after an hour and more of
// packets from a second, fast simulator given with --realtime-sim HOST:PORT), profile-channels.png,
// profile-memory.png and profile-datafiles.png (the profile window's channel grid, memory estimate
// and data files), logger-window.png, site-window.png and site-local-noon.png (the site's
// settings and its local-noon calendar), comm-profile-port.png and comm-profile-terminal.png (the
// logger's and the simulator line's property windows), wizard-network.png, wizard-site.png,
// wizard-logger.png, wizard-finish.png (the creation wizard's four pages, the logger page scanning the
// calibration files beside DATA-FILE), wizard-channels.png (its channel page), wizard-status.png (the "Wizard
// Status" window of a run into a network beside DATA-FILE's folder), network-window.png (the network
// window after a time-server check), network-contact.png (its contact page), network-webs.png (its Web
// Servers page with an entry whose server runs here and one of another computer), web-server-dialog.png and
// about-box.png. The logger to connect to is below the network's root, default "Boulder\Roof". With --dial
// the logger is reached by dial-up (a simulated modem that is busy twice) and the tour takes only
// dial-status.png (the "Dial Status" window as the call connects) and download-status.png (the "Download
// Status" window of a Receive Data, mid-transfer).
#include "app/config/AppSettings.h"
#include "app/kit/EngineWait.h"
#include "app/kit/UserDialogs.h"
#include "app/shell/Explorer.h"
#include "app/shell/MainWindow.h"
#include "app/ui/session/AttendantRunnerWindow.h"
#include "app/ui/logger/LoggerWindow.h"
#include "app/ui/job/JobEditorWindow.h"
#include "app/ui/logger/LoggerJobsPage.h"
#include "app/kit/ContactPage.h"
#include "app/ui/network/NetworkWindow.h"
#include "app/ui/network/WebServerDialog.h"
#include "app/ui/commprofile/CommProfileWindow.h"
#include "app/ui/profile/ProfileChecksPage.h"
#include "app/ui/profile/ProfileWindow.h"
#include "app/ui/session/DialStatusWindow.h"
#include "app/ui/session/DownloadStatusWindow.h"
#include "app/ui/session/InitWindow.h"
#include "app/ui/session/PowerLossDialog.h"
#include "app/ui/session/SessionManager.h"
#include "app/ui/session/RealTimePages.h"
#include "app/ui/session/SessionWindow.h"
#include "app/ui/session/StatusWindow.h"
#include "app/kit/TerminalView.h"
#include "app/ui/site/SiteWindow.h"
#include "app/ui/wizard/WizardDialog.h"
#include "app/ui/wizard/WizardStatusWindow.h"
#include "attendant/Scheduler.h"
#include "attendant/WebServer.h"
#include "comm/LUMLOGCom.h"
#include "base/BlockIO.h"
#include "base/FileLock.h"
#include "base/DateTime.h"
#include "engine/Solvane.h"
#include "engine/Synth.h"
#include "model/Network.h"
#include "solar/SolarInfoWriter.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QIcon>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <functional>

using namespace lumlog;
using namespace lumlog::app;

namespace {

void Settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool WaitUntil(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return cond();
}

bool Save(QWidget* w, const QString& folder, const QString& name) {
    const QString path = folder + "/" + name;
    const bool saved = w && w->grab().save(path);
    std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(path));
    std::fflush(stdout);
    return saved;
}

// Grabs the modal dialog that the next call opens, then closes it.
void GrabNextModal(const QString& folder, const QString& name) {
    QTimer::singleShot(700, qApp, [folder, name] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            GrabNextModal(folder, name);
            return;
        }
        Settle(300);
        Save(modal, folder, name);
        modal->close();
    });
}

void Type(QWidget* target, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
}

struct Args {
    QString network, folder, dataFile, logger = QStringLiteral("Boulder\\Roof");
    bool dial = false;
    QString realTimeSim; // host:port of the fast simulator for the real-time pages
};

bool ParseArgs(const QStringList& args, Args& a) {
    QStringList positional;
    for (int i = 1; i < args.size(); ++i) {
        if ((args[i] == "--logger" || args[i] == "--dial") && i + 1 < args.size()) {
            a.dial = args[i] == "--dial";
            a.logger = args[++i];
        } else if (args[i] == "--realtime-sim" && i + 1 < args.size()) {
            a.realTimeSim = args[++i];
        } else
            positional << args[i];
    }
    if (positional.size() < 2 || positional.size() > 3)
        return false;
    a.network = QFileInfo(positional[0]).absoluteFilePath();
    a.folder = positional[1];
    if (positional.size() == 3)
        a.dataFile = QFileInfo(positional[2]).absoluteFilePath();
    return true;
}

// The explorer with every kind of node in sight.
void ShowExplorer(TfrmMain& window, const QString& logger) {
    TfrmExplorer* explorer = window.Explorer();
    const QString root = explorer->Root()->text(0);
    explorer->ExpandNode(explorer->Child(explorer->Root(), "Phonebook"));
    explorer->ExpandNode(explorer->Child(explorer->Root(), "Communication Profiles"));
    for (int i = 0; i < explorer->Root()->childCount(); ++i)
        if (TfrmExplorer::KindOf(explorer->Root()->child(i)) == NodeKind::Site)
            explorer->ExpandNode(explorer->Root()->child(i));
    explorer->SelectByPath(root + "\\" + logger);
    explorer->ExpandNode(explorer->Selected());
    window.UpdateActions();
}

// A session: connect, type a status command, wait for the reply. Returns the logger's directory,
// empty when the connection failed.
QString ShowSession(TfrmMain& window, const QString& folder) {
    TfrmExplorer* explorer = window.Explorer();
    if (!explorer->Connect())
        return {};
    KLUMLOG* l = explorer->LoggerOf(explorer->Selected());
    const QString dir = l ? QString::fromStdString(l->Directory()) : QString();
    SessionWindow* sw = window.Sessions()->Window(dir);
    if (!sw)
        return {};
    if (auto* sub = qobject_cast<QMdiSubWindow*>(sw->parentWidget()))
        sub->showMaximized();
    WaitUntil(
        [sw] {
            return sw->Terminal()->ScreenText().contains("!>") || sw->Terminal()->ScreenText().contains("?>");
        },
        15000);
    sw->Terminal()->setFocus();
    Type(sw->Terminal(), "S 0\r");
    WaitUntil([sw] { return sw->Terminal()->ScreenText().contains("ID $"); }, 15000);
    Settle(1500);
    window.UpdateActions();
    Save(&window, folder, "session-terminal.png");
    if (auto* sub = qobject_cast<QMdiSubWindow*>(sw->parentWidget()))
        sub->showNormal();
    return dir;
}

// A dial-up logger: its dial window when the call connects (after the simulated modem was busy
// twice), then its Receive Data with the download window mid-transfer.
int ShowDialAndDownload(TfrmMain& window, const Args& a) {
    ShowExplorer(window, a.logger);
    SessionManager* sessions = window.Sessions();
    bool dialSaved = false;
    QObject::connect(sessions, &SessionManager::DialWindowOpened, &window, [&](const QString& dir) {
        SessionWindow* sw = sessions->Window(dir);
        DialStatusWindow* dial = sw ? sw->DialWindow() : nullptr;
        if (!dial)
            return;
        QObject::connect(dial, &DialStatusWindow::LineAdded, dial, [&, dial](const QString& line) {
            if (!dialSaved && line.contains("Successful modem connection")) {
                dialSaved = true;
                Settle(400);
                Save(dial, a.folder, "dial-status.png");
            }
        });
    });
    if (!window.Explorer()->Connect() || !dialSaved)
        return 1;
    KLUMLOG* l = window.Explorer()->LoggerOf(window.Explorer()->Selected());
    const QString dir = l ? QString::fromStdString(l->Directory()) : QString();
    // The picture is of the transfer: no processing window afterwards.
    QObject::disconnect(sessions, &SessionManager::DataReceived, nullptr, nullptr);
    bool downloadSaved = false;
    QTimer watch;
    watch.setInterval(100);
    QObject::connect(&watch, &QTimer::timeout, &window, [&] {
        DownloadStatusWindow* w = sessions->DownloadWindow(dir);
        // "12,345 of ... bytes": some way in
        if (!w || downloadSaved || w->BytesText().section(QLatin1Char(' '), 0, 0).size() < 6)
            return;
        downloadSaved = true;
        watch.stop();
        Save(w, a.folder, "download-status.png");
    });
    watch.start();
    sessions->ReceiveData(dir);
    return downloadSaved ? 0 : 1;
}

// The logger's initialisation window with its clock running (closed without sending anything),
// and the power-loss dialog of a logger with a memory card.
void ShowInitialisation(TfrmMain& window, const QString& folder, const QString& dir) {
    window.Explorer()->OpenInitWindow(dir);
    if (InitWindow* w = window.Explorer()->InitWindowOf(dir)) {
        WaitUntil([w] { return w->OkButton()->isEnabled(); }, 3000);
        Settle(600);
        Save(w, folder, "init-window.png");
        w->close();
    }
    // The compact window of the card recovery, as after the power-loss dialog's second option.
    if (TLUMLOGCom* s = window.Sessions()->Session(dir)) {
        const int action = s->PowerLossAction();
        s->SetPowerLossAction(1);
        window.Explorer()->OpenInitWindow(dir);
        s->SetPowerLossAction(action);
        if (InitWindow* w = window.Explorer()->InitWindowOf(dir)) {
            WaitUntil([w] { return w->OkButton()->isEnabled(); }, 3000);
            Settle(600);
            Save(w, folder, "init-window-recovery.png");
            w->close();
        }
    }
    TPowerLossChoice choice(true);
    PowerLossDialog dialog(choice, &window);
    dialog.show();
    Settle(500);
    Save(&dialog, folder, "power-loss-dialog.png");
    dialog.close();
}

// The logger's status window as the explorer's Status shows it, refreshed after a supervisor
// login so that the memory card is read too (the simulator's supervisor password is "super").
void ShowStatusWindow(TfrmMain& window, const QString& folder, const QString& dir) {
    SessionManager* sessions = window.Sessions();
    sessions->SetSupervisorPrompt([](QWidget*) { return SupervisorAnswer{true, "super", false}; });
    sessions->Login(dir);
    sessions->SetSupervisorPrompt({});
    window.Explorer()->Status();
    StatusWindow* w = sessions->StatusWindowOf(dir);
    if (!w) {
        std::printf("no status window\n");
        return;
    }
    w->Refresh();
    Settle(800);
    Save(w, folder, "status-window.png");
    w->close();
}

// The raw real-time pages: a logger of a small network of its own on the fast simulator, real-time
// data on, four channels checked, pictures once an hour and more of scans have arrived. The
// session ends afterwards, so that later pictures do not show it.
void ShowRealTime(TfrmMain& window, const Args& a) {
    if (a.realTimeSim.isEmpty())
        return;
    QTemporaryDir dir;
    KNetwork net;
    KSite* site = nullptr;
    KLUMLOG* logger = nullptr;
    try {
        net.New(dir.path().toStdString());
        net.Open(dir.filePath("lumlog.net").toStdString());
        KCommProfile* cp = net.CommProfiles->Add("Fast simulator");
        cp->CommPort = "tcp://" + a.realTimeSim.toStdString();
        cp->Update();
        site = net.Sites->Add("Golden");
        site->Update();
        logger = site->LUMLOGs->Add("Lookout");
        logger->CommProfile = "Fast simulator";
        logger->UserPassword = "lumlog";
        logger->LUMLOGProfile = "Summer";
        logger->Update();
        logger->Profiles->Add("Summer")->Update();
    } catch (const std::exception& e) {
        std::printf("no network for the real-time pages: %s\n", e.what());
        return;
    }
    SessionManager* sessions = window.Sessions();
    if (!sessions->Connect(net, *site, *logger)) {
        std::printf("could not connect to the real-time simulator\n");
        return;
    }
    const QString loggerDir = QString::fromStdString(logger->Directory());
    SessionWindow* sw = sessions->Window(loggerDir);
    TLUMLOGCom* session = sessions->Session(loggerDir);
    if (!sw || !session || !sessions->SetRealTime(loggerDir, true)) {
        std::printf("raw real-time data did not start\n");
        return;
    }
    if (auto* sub = qobject_cast<QMdiSubWindow*>(sw->parentWidget()))
        sub->showMaximized();
    for (const char* channel : {"CZA", "Ch 01 SHD", "Ch 08 All", "Ch 10 Day"})
        sw->RealTimeChart()->CheckChannel(QString::fromLatin1(channel), true);
    WaitUntil([session] { return session->RealTimeData().Stored() >= 300; }, 60000);
    Settle(600);
    window.UpdateActions();
    Save(&window, a.folder, "realtime-chart.png");
    sw->Tabs()->setCurrentIndex(SessionWindow::DataPage);
    Settle(600);
    Save(&window, a.folder, "realtime-data.png");
    // The session ends without the close question.
    sessions->SetRealTime(loggerDir, false);
    ScriptedDialogs yes;
    yes.AnswerButton(BoxButton::Yes);
    SetDialogs(&yes);
    if (auto* sub = qobject_cast<QMdiSubWindow*>(sw->parentWidget()))
        sub->close();
    SetDialogs(nullptr);
    WaitUntil([sessions, loggerDir] { return sessions->State(loggerDir) == SessionState::None; }, 10000);
}

// The profile window of a profile that is not the logger's current one: its channel grid (a few
// channels and a counter added for the picture) and its memory estimate; then the Data Files page
// of a second profile holding the data file with its Solar Info and calibration program.
void ShowProfileWindow(TfrmMain& window, const Args& a) {
    TfrmExplorer* explorer = window.Explorer();
    const QString loggerPath = explorer->Root()->text(0) + "\\" + a.logger + "\\";
    explorer->SelectByPath(loggerPath + "Langley campaign");
    auto* profile = dynamic_cast<KLUMLOGProfile*>(explorer->DirObjectOf(explorer->Selected()));
    if (!profile) {
        std::printf("no profile \"Langley campaign\"\n");
        return;
    }
    profile->Edit();
    profile->Config.Logging[0] = kAllTime;
    profile->Config.Logging[9] = kDaytimeOnly;
    profile->Config.Logging[10] = kDaytimeOnly;
    profile->Config.Counter[4] = 2;
    profile->Update();
    explorer->Properties();
    auto* w = qobject_cast<ProfileWindow*>(PropertyWindow::Of(profile));
    if (!w)
        return;
    Settle(600);
    Save(w, a.folder, "profile-channels.png");
    w->ShowPage(ProfilePage::Memory);
    Settle(400);
    Save(w, a.folder, "profile-memory.png");
    w->Cancel();

    explorer->SelectByPath(loggerPath + "Winter");
    auto* winter = dynamic_cast<KLUMLOGProfile*>(explorer->DirObjectOf(explorer->Selected()));
    if (!winter || a.dataFile.isEmpty())
        return;
    const QString dir = QString::fromStdString(winter->Directory());
    const QFileInfo data(a.dataFile);
    QFile::copy(a.dataFile, dir + data.fileName());
    QFile::copy(a.dataFile, dir + "20240604-000000.xmd");
    for (const char* f : {"site.sol", "site.cal"})
        QFile::copy(data.absolutePath() + "/" + f, dir + f);
    explorer->DataFiles();
    auto* files = qobject_cast<ProfileWindow*>(PropertyWindow::Of(winter));
    if (!files)
        return;
    files->RefreshFiles();
    Settle(600);
    Save(files, a.folder, "profile-datafiles.png");
    files->CloseButton()->click();
}

// The profile window's trend page after seven generated weeks with a slow V0 drift on two
// channels and their Langley report, then its completeness calendar.
void ShowProfileChecks(TfrmMain& window, const Args& a) {
    TfrmExplorer* explorer = window.Explorer();
    explorer->SelectByPath(explorer->Root()->text(0) + "\\" + a.logger + "\\Langley campaign");
    auto* profile = dynamic_cast<KLUMLOGProfile*>(explorer->DirObjectOf(explorer->Selected()));
    if (!profile)
        return;
    const std::string dir = profile->Directory();
    SynthParams p;
    p.startDay = DayNumber(5, 1, 2024);
    p.days = 49;
    p.v0Drift = {0, -0.03, 0, 0.01, -0.02, 0, 0};
    p.tauDailyVariation = 0.2;
    p.cloudFraction = 0.1;
    p.gaps = 3;
    p.seed = 7;
    p.keepTruth = false;
    const SynthFile f = GenerateSynthetic(p);
    const std::string data = dir + "20240501.xmd", sol = dir + "site.sol";
    // Channel names with their wavelengths, as a site names its filters: the aerosol optical depth
    // takes the wavelengths from them.
    std::string solText = SolarInfoForHeader(f.header);
    const char* names[][2] = {{"Filter_1 ", "F415nm   "}, {"Filter_2 ", "F500nm   "},
                              {"Filter_3 ", "F615nm   "}, {"Filter_4 ", "F673nm   "},
                              {"Filter_5 ", "F870nm   "}, {"Filter_6 ", "F940nm   "},
                              {"Filter_7 ", "F1625nm  "}};
    for (const auto& [from, to] : names)
        if (const size_t at = solText.find(from); at != std::string::npos)
            solText.replace(at, std::string(from).size(), to);
    WriteBlockFile(data, f.bytes.data(), static_cast<int32_t>(f.bytes.size()));
    WriteBlockFile(sol, solText.data(), static_cast<int32_t>(solText.size()));
    TSolvane engine;
    bool langley = false;
    if (engine.Unpack(nullptr, data, 5) != 0 || engine.RunSolarInfo(nullptr, sol, langley) != 0 ||
        engine.RunLangleyReport(nullptr, dir + "20240501.lan", OutputOptions{}) != 0) {
        std::printf("no Langley report: %s\n", engine.LastError().c_str());
        return;
    }
    explorer->Properties();
    auto* w = qobject_cast<ProfileWindow*>(PropertyWindow::Of(profile));
    if (!w)
        return;
    w->resize(w->width(), 860);
    w->ShowPage(ProfilePage::Checks);
    Settle(800);
    // The page works its results out on a worker thread: the pictures show them, not the progress.
    if (auto* page = w->findChild<ProfileChecksPage*>())
        for (int i = 0; i < 600 && page->Busy(); ++i)
            Settle(100);
    Save(w, a.folder, "profile-trend.png");
    if (auto* page = w->findChild<ProfileChecksPage*>()) {
        page->Tabs()->setCurrentIndex(1);
        Settle(400);
        Save(w, a.folder, "profile-completeness.png");
        page->Tabs()->setCurrentIndex(2);
        Settle(400);
        Save(w, a.folder, "profile-aod.png");
    }
    w->CloseButton()->click();
}

// The logger window of the demo logger: its connection, memory card and clock adjustment.
void ShowLoggerWindow(TfrmMain& window, const Args& a) {
    TfrmExplorer* explorer = window.Explorer();
    explorer->SelectByPath(explorer->Root()->text(0) + "\\" + a.logger);
    explorer->Properties();
    auto* w = qobject_cast<LoggerWindow*>(PropertyWindow::Of(explorer->DirObjectOf(explorer->Selected())));
    if (!w) {
        std::printf("no logger window for %s\n", qPrintable(a.logger));
        return;
    }
    Settle(600);
    Save(w, a.folder, "logger-window.png");
    w->Cancel();
}

// The site window of the demo logger's site: its settings page, its local-noon page, whose first
// visit makes this year's report and shows it as a calendar, and its contact page.
void ShowSiteWindow(TfrmMain& window, const Args& a) {
    TfrmExplorer* explorer = window.Explorer();
    explorer->SelectByPath(explorer->Root()->text(0) + "\\" + a.logger.section('\\', 0, 0));
    explorer->Properties();
    auto* w = qobject_cast<SiteWindow*>(PropertyWindow::Of(explorer->DirObjectOf(explorer->Selected())));
    if (!w) {
        std::printf("no site window\n");
        return;
    }
    w->UnitBox()->setCurrentIndex(2);
    Settle(500);
    Save(w, a.folder, "site-window.png");
    w->Pages()->setCurrentIndex(SiteWindow::LocalNoonPage);
    WaitUntil([w] { return !w->Generating(); }, 10000);
    Settle(500);
    Save(w, a.folder, "site-local-noon.png");
    // The contact page as the site's operator fills it in (not stored), its MAPI tab in front.
    ContactPage* contact = w->Contact();
    contact->TechContactEdit()->setText("Golden field station");
    contact->PhoneEdit()->setText("+1 303 555 0142");
    contact->EmailEdit()->setText("golden-site@example.org; radiometry@example.org");
    contact->MailTabs()->setCurrentIndex(0);
    w->Pages()->setCurrentIndex(SiteWindow::ContactInfoPage);
    Settle(400);
    Save(w, a.folder, "site-contact.png");
    w->Cancel();
    explorer->SelectByPath(explorer->Root()->text(0) + "\\" + a.logger); // the session connects to it
}

// The logger window's "Attendant Jobs" page with a nightly job that has run, a scheduled one that
// has not, and a disabled one; then each page of the job editor on the nightly job (shown without
// its modal run, so that the tour neither writes an autostart entry nor starts a scheduler).
void ShowAttendantJobs(TfrmMain& window, const Args& a) {
    TfrmExplorer* explorer = window.Explorer();
    explorer->SelectByPath(explorer->Root()->text(0) + "\\" + a.logger);
    auto* logger = static_cast<KLUMLOG*>(explorer->DirObjectOf(explorer->Selected()));
    if (!logger) {
        std::printf("no logger %s for the jobs\n", qPrintable(a.logger));
        return;
    }
    KLUMLOGJob* nightly = nullptr;
    try {
        logger->Jobs->Requery();
        struct Demo {
            const char* name;
            bool enabled;
            double next, last;
            int freq, interval;
        };
        for (const Demo& d : {Demo{"Nightly", true, 46369.0625, 46368.0625, kFreqDays, 1},
                              Demo{"Hourly Check", true, 46368.5, 0, kFreqHours, 6},
                              Demo{"Winter Campaign", false, 46380.25, 0, kFreqDays, 7}}) {
            KLUMLOGJob* job = logger->Jobs->Find(d.name);
            if (!job)
                job = logger->Jobs->Add(d.name);
            if (!job)
                continue;
            job->Enabled = d.enabled;
            job->NextRun = d.next;
            job->LastRun = d.last;
            job->JobFreq = d.freq;
            job->RepeatInterval = d.interval;
            job->EmailSubject = "%S %Y: %C";
            job->EmailNetwork = true;
            job->Update(true);
            if (std::string(d.name) == "Nightly")
                nightly = job;
        }
    } catch (const std::exception& e) {
        std::printf("could not write the demo jobs: %s\n", e.what());
        return;
    }
    explorer->Properties();
    auto* w = qobject_cast<LoggerWindow*>(PropertyWindow::Of(logger));
    if (!w || !nightly) {
        std::printf("no logger window for the jobs\n");
        return;
    }
    w->ShowPage(LoggerPage::Jobs);
    Settle(500);
    Save(w, a.folder, "logger-jobs.png");
    w->Cancel();

    QFile log(QString::fromStdString(JobLogPath(*nightly)));
    if (log.open(QIODevice::WriteOnly))
        log.write("2026-12-12 01:30:00 Job Nightly of Boulder\\Roof started\n"
                  "2026-12-12 01:30:02 Connected to LUMLOG\n"
                  "2026-12-12 01:31:40 Downloaded 215000 bytes\n"
                  "2026-12-12 01:31:44 Merged into 2 day files\n"
                  "2026-12-12 01:31:45 Success\n");
    log.close();
    JobEditorWindow editor(*nightly, QString::fromStdString(JobLogPath(*nightly)), logger->PCMCIASize != 0,
                           nightly->NextRun, &window);
    editor.show();
    const char* names[] = {"job-schedule.png", "job-options.png", "job-maintenance.png",
                           "job-postprocessing.png", "job-lastlog.png"};
    for (int page = 0; page < 5; ++page) {
        editor.ShowPage(static_cast<JobEditorPage>(page));
        Settle(400);
        Save(&editor, a.folder, names[page]);
    }
    editor.reject();
}

// A Test Run of a job "Nightly" of the demo logger (download from its card, day merge, no erase, no
// mail): the runner window with the whole log at its end. The logger downloads its card without a
// supervisor login for this (its transfer-buffer setting is put back afterwards).
void ShowTestRun(TfrmMain& window, const Args& a) {
    TfrmExplorer* explorer = window.Explorer();
    explorer->SelectByPath(explorer->Root()->text(0) + "\\" + a.logger);
    auto* logger = dynamic_cast<KLUMLOG*>(explorer->DirObjectOf(explorer->Selected()));
    if (!logger) {
        std::printf("no logger %s for the Test Run\n", qPrintable(a.logger));
        return;
    }
    logger->Edit();
    const bool transferBuffer = logger->TransferBuffer;
    logger->TransferBuffer = false;
    logger->Update();
    logger->Jobs->Requery();
    KLUMLOGJob* job = logger->Jobs->Find("Nightly");
    if (!job)
        job = logger->Jobs->Add("Nightly");
    job->ConnectRetry = 3;
    job->ConnectRetryWait = 30;
    job->AutoDownload = true;
    job->AutoDownloadRetry = 2;
    job->AutoDayMerge = true;
    job->AutoZap = false;
    job->EmailNetwork = job->EmailSite = false;
    job->EmailSubject = "%Y %C %E";
    job->Update();
    TestRunSettings settings{.area = window.MdiArea(),
                             .sessions = window.Sessions(),
                             .tickMs = 10,
                             .toolDir = QApplication::applicationDirPath() + "/../tools"};
    AttendantRunnerWindow* w = StartTestRun(*job, settings, &window);
    if (w) {
        bool finished = false;
        QObject::connect(w, &AttendantRunnerWindow::Finished, [&finished] { finished = true; });
        // The main window while the job's session is connected (taken during the download).
        QObject::connect(w, &AttendantRunnerWindow::SessionShown, [&window, a](SessionWindow*) {
            QTimer::singleShot(400, &window,
                               [&window, a] { Save(&window, a.folder, "test-run-session.png"); });
        });
        if (!WaitUntil([&] { return finished; }, 120000))
            std::printf("the Test Run did not end\n");
        Settle(600);
        Save(w->parentWidget(), a.folder, "test-run.png");
        w->CancelButton()->click();
    }
    logger->Edit();
    logger->TransferBuffer = transferBuffer;
    logger->Update();
}

// The communication profile of the simulator: its port page with the device server typed as
// tcp://host:port, and its terminal page with the sample drawn by the session's terminal.
void ShowCommProfileWindow(TfrmMain& window, const QString& folder) {
    TfrmExplorer* explorer = window.Explorer();
    explorer->SelectByPath(explorer->Root()->text(0) + "\\Communication Profiles\\Simulator");
    explorer->Properties();
    auto* w = qobject_cast<CommProfileWindow*>(QApplication::activeWindow());
    for (QWidget* top : QApplication::topLevelWidgets())
        if (!w)
            w = qobject_cast<CommProfileWindow*>(top);
    if (!w) {
        std::printf("no communication profile window\n");
        return;
    }
    Settle(500);
    Save(w, folder, "comm-profile-port.png");
    w->Pages()->setCurrentIndex(1);
    Settle(400);
    Save(w, folder, "comm-profile-terminal.png");
    w->Cancel();
}

// The creation wizard's pages as a first start shows them, its channel page, and the status
// window of a run that creates a network beside the data folder (the demo network is left alone).
// calSolFolder holds the *.cal and *.sol files the logger page finds.
void ShowWizard(TfrmMain& window, const QString& folder, const QString& calSolFolder) {
    // Beside the data folder, so that the pictures show the same paths at every run.
    const QString scratch = QFileInfo(calSolFolder).absolutePath();
    const QString config = scratch + "/Calibration/";
    QDir().mkpath(config);
    for (const QString& f : QDir(calSolFolder).entryList({"*.cal", "*.sol"}, QDir::Files))
        QFile::copy(calSolFolder + "/" + f, config + f);
    WizardDialog wizard(WizardStart::Root, nullptr, {}, &window);
    wizard.SetNetworkPath(QDir::homePath() + "/My LUMLOG Network");
    wizard.show();
    const char* names[] = {"wizard-network.png", "wizard-site.png", "wizard-logger.png", "wizard-finish.png"};
    for (int page = 0; page < 4; ++page) {
        if (page == 1) {
            wizard.SiteNameEdit()->setText("Boulder");
            wizard.UnitBox()->setCurrentIndex(2);
            wizard.LatitudeEditor()->Show(40.0125, AngleUnit::DegreesMinutesSeconds);
            wizard.LongitudeEditor()->Show(105.2508, AngleUnit::DegreesMinutesSeconds);
        }
        if (page == 2) {
            wizard.SetConfigPath(config);
            wizard.PortBox()->setEditText("tcp://192.168.1.20:4001");
        }
        Settle(400);
        Save(&wizard, folder, names[page]);
        if (page == 2) {
            WizardChannelDialog channels(wizard.Answers().Profile, &wizard);
            channels.show();
            Settle(400);
            Save(&channels, folder, "wizard-channels.png");
            channels.close();
        }
        wizard.Next();
    }
    WizardAnswers answers = wizard.Answers();
    answers.NetworkPath = (scratch + "/Wizard Network/").toStdString();
    wizard.close();
    SetWizardStatusObserver([folder](WizardStatusWindow& w) {
        if (w.Value() == 4) {
            Settle(300);
            Save(&w, folder, "wizard-status.png");
        }
    });
    ApplyWizard(&window, answers, nullptr, {});
    SetWizardStatusObserver(nullptr);
}

// The network window after a successful time-server check: the fifth server is a Time Protocol
// server of the tour's own on loopback that answers this computer's time. Then the dialog of a web
// entry that is never stored (nothing is written into the demo network).
void ShowNetworkWindow(TfrmMain& window, const QString& folder) {
    QTcpServer timeServer;
    timeServer.listen(QHostAddress::LocalHost);
    QObject::connect(&timeServer, &QTcpServer::newConnection, [&timeServer] {
        while (QTcpSocket* s = timeServer.nextPendingConnection()) {
            const quint32 v = quint32(QDateTime::currentSecsSinceEpoch() + 2208988800LL);
            const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
            s->write(bytes, 4);
            s->disconnectFromHost();
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    TfrmExplorer* explorer = window.Explorer();
    QTreeWidgetItem* before = explorer->Selected(); // the later pictures need the logger selected
    explorer->Select(explorer->Root());
    explorer->Properties();
    explorer->Select(before);
    auto* w = qobject_cast<NetworkWindow*>(PropertyWindow::Of(explorer->Network()));
    if (!w) {
        std::printf("no network window\n");
        return;
    }
    w->TimeServerEdit(4)->setText(QString("localhost:%1").arg(timeServer.serverPort()));
    w->TimeServerButton(4)->setChecked(true);
    w->CheckTimeServer();
    WaitUntil([w] { return w->TimeCheckDone(); }, 5000);
    Settle(400);
    Save(w, folder, "network-window.png");
    // The contact page as a network's operator fills it in (not stored).
    ContactPage* contact = w->Contact();
    contact->TechContactEdit()->setText("Radiometry group");
    contact->PhoneEdit()->setText("+1 303 555 0100");
    contact->EmailEdit()->setText("radiometry@example.org");
    contact->SenderEdit()->setText("lumlog@example.org");
    contact->RecipientsEdit()->setText("radiometry@example.org, night-shift@example.org");
    contact->ServerEdit()->setText("mail.example.org:587");
    contact->MailTabs()->setCurrentIndex(1);
    w->ShowPage(NetworkPage::Contact);
    Settle(400);
    Save(w, folder, "network-contact.png");

    // The Web Servers page: an entry of this computer whose server runs (the tour holds its lock as
    // the server would) and one another computer serves; both are removed again afterwards.
    {
        KNetwork* network = explorer->Network();
        KFileLock serving;
        const char* const names[] = {"Front Range Web", "Lab mirror"};
        KWeb* here = network->Webs->Add(names[0]);
        KWeb* lab = network->Webs->Add(names[1]);
        if (here && lab) {
            here->Address = "";
            here->Port = 8080;
            here->FooterEmail = "radiometry@example.org";
            here->Update();
            lab->HostName = "labserver";
            lab->Update();
            serving.TryAcquire(WebServerLockPath(network->DisplayName(), names[0], RuntimeDirectory()));
            w->ShowPage(NetworkPage::WebServers);
            w->RefreshWebs();
            Settle(400);
            Save(w, folder, "network-webs.png");
        }
        network->Webs->Requery();
        for (const char* name : names)
            if (KWeb* entry = network->Webs->Find(name))
                entry->Delete();
        network->Webs->Requery();
    }

    KWeb* web = explorer->Network()->Webs->Add("Front Range Web");
    if (web) {
        web->FooterEmail = "radiometry@example.org";
        WebServerDialog dialog(*web, w);
        dialog.show();
        Settle(400);
        Save(&dialog, folder, "web-server-dialog.png");
        dialog.close();
        explorer->Network()->Webs->Requery(); // the entry was never stored: it goes again
    }
    w->Cancel();
}

int RunTour(TfrmMain& window, const Args& a) {
    if (!window.Explorer()) {
        std::printf("no network open\n");
        return 1;
    }
    if (a.dial)
        return ShowDialAndDownload(window, a);
    ShowExplorer(window, a.logger);
    Settle(400);
    Save(&window, a.folder, "main-window.png");
    ShowLoggerWindow(window, a);
    ShowSiteWindow(window, a);
    ShowAttendantJobs(window, a);
    ShowNetworkWindow(window, a.folder);
    ShowTestRun(window, a);

    const QString dir = ShowSession(window, a.folder);
    if (!dir.isEmpty()) {
        // The supervisor login dialog (closed without logging in).
        GrabNextModal(a.folder, "login-dialog.png");
        window.Sessions()->Login(dir);
        ShowStatusWindow(window, a.folder, dir);
        ShowInitialisation(window, a.folder, dir);
        ShowProfileWindow(window, a);
        ShowProfileChecks(window, a);
        ShowCommProfileWindow(window, a.folder);
    } else {
        std::printf("could not connect to %s\n", qPrintable(a.logger));
    }
    if (!a.dataFile.isEmpty()) {
        // A processing window over the whole MDI area, then every window tiled.
        window.OpenDataFile(a.dataFile);
        Settle(1500);
        Save(&window, a.folder, "procwin-mdi.png");
        window.Action("actTile")->trigger();
        Settle(800);
        Save(&window, a.folder, "window-tile.png");
    }
    ShowRealTime(window, a);
    ShowWizard(window, a.folder, QFileInfo(a.dataFile).absolutePath());
    GrabNextModal(a.folder, "about-box.png");
    window.ShowAbout();
    return dir.isEmpty() ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Args a;
    if (!ParseArgs(QApplication::arguments(), a)) {
        std::fprintf(stderr,
                     "usage: screenshot_tour NETWORK.net OUTPUT-DIR [DATA-FILE] [--logger SITE\\LOGGER] "
                     "[--realtime-sim HOST:PORT]\n"
                     "       screenshot_tour NETWORK.net OUTPUT-DIR --dial SITE\\LOGGER\n");
        return 2;
    }
    // The desktop's own start, without the single instance and the splash screen.
    QApplication::setOrganizationName("LUMLOG");
    QApplication::setApplicationName("LUMLOGM");
    QApplication::setApplicationDisplayName(kAppTitle);
    QApplication::setWindowIcon(QIcon(":/icons/lumlogm.svg"));
    InstallDesktopEngineWait();
    LumlogInitAppResources();
    QDir().mkpath(a.folder);

    AppSettings settings;
    settings.EnsureWindowStateKey();
    TfrmMain window(&settings);
    window.RestorePlacement();
    window.OpenNetwork(a.network, true);
    int rc = 1;
    QTimer::singleShot(500, &window, [&] {
        rc = RunTour(window, a);
        qApp->exit(rc);
    });
    app.exec();
    return rc;
}
