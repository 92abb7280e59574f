// screenshot_tour: a scripted walk through the real windows of LUMLOG Manager that saves PNG
// pictures of them (scripts/screenshots.sh runs it under Xvfb against the logger simulator). A
// program of its own beside the tests: it links the desktop library, so the shipped lumlogm carries
// no tour.
//
//   screenshot_tour NETWORK.net OUTPUT-DIR [DATA-FILE] [--logger "SITE\LOGGER"]
//
// Pictures: main-window.png (the main window at its first-start size with the expanded explorer),
// session-terminal.png (a connected session whose terminal shows a status reply), login-dialog.png
// (the supervisor login dialog), procwin-mdi.png (a processing window on DATA-FILE, filling the MDI
// area), window-tile.png (Window, Tile with the session and the processing window),
// realtime-chart.png and realtime-data.png (the raw real-time pages after an hour and more of
// packets from a second, fast simulator given with --realtime-sim HOST:PORT) and about-box.png.
// The logger to connect to is below the network's root, default "Boulder\Roof".
#include "app/config/AppSettings.h"
#include "app/kit/EngineWait.h"
#include "app/kit/UserDialogs.h"
#include "app/shell/Explorer.h"
#include "app/shell/MainWindow.h"
#include "app/ui/session/SessionManager.h"
#include "app/ui/session/RealTimePages.h"
#include "app/ui/session/SessionWindow.h"
#include "app/ui/session/TerminalView.h"
#include "comm/LUMLOGCom.h"
#include "model/Network.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabWidget>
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
    QString realTimeSim; // host:port of the fast simulator for the real-time pages
};

bool ParseArgs(const QStringList& args, Args& a) {
    QStringList positional;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--logger" && i + 1 < args.size())
            a.logger = args[++i];
        else if (args[i] == "--realtime-sim" && i + 1 < args.size())
            a.realTimeSim = args[++i];
        else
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

int RunTour(TfrmMain& window, const Args& a) {
    if (!window.Explorer()) {
        std::printf("no network open\n");
        return 1;
    }
    ShowExplorer(window, a.logger);
    Settle(400);
    Save(&window, a.folder, "main-window.png");

    const QString dir = ShowSession(window, a.folder);
    if (!dir.isEmpty()) {
        // The supervisor login dialog (closed without logging in).
        GrabNextModal(a.folder, "login-dialog.png");
        window.Sessions()->Login(dir);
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
                     "[--realtime-sim HOST:PORT]\n");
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
