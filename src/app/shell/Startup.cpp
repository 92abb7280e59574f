/*
 * Starts the desktop program. It reads the first command-line argument into a StartCommand, prints
 * the usage for -h before any display is used, claims the single instance per user and display,
 * shows a splash, builds the main window and runs the event loop. The start command is carried out
 * by Dispatch on the loop's first turn, while commands handed over by later starts go to
 * TakeHandedCommand, which brings the window forward first. The settings are synced once the loop
 * has ended.
 */
#include "app/shell/Startup.h"

#include "app/kit/AppText.h"
#include "app/config/AppSettings.h"
#include "app/shell/DesktopInstance.h"
#include "app/kit/EngineWait.h"
#include "app/shell/Explorer.h"
#include "app/shell/MainWindow.h"
#include "app/kit/UserDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QSplashScreen>
#include <QSvgRenderer>
#include <QTimer>

#include <cstdio>
#include <iostream>

#ifndef LUMLOGM_VERSION
// The version shown in the log, the splash and the application data when the build defines none.
#define LUMLOGM_VERSION "0.0.0"
#endif

namespace lumlog::app {

const char* const kDesktopUsage =
    "usage: lumlogm                      start LUMLOG Manager with the last network\n"
    "       lumlogm NETWORK.net          open that network\n"
    "       lumlogm FILE.xmd | FILE.mtm  open the last network and process the data file\n"
    "                                    (with LUMLOG Manager running on this display, the running\n"
    "                                    one opens the network or the file, and this start ends)\n"
    "       lumlogm -job NETWORK-FILE SITE\\LOGGER\\JOB\n"
    "                                    run one Attendant job unattended (no display needed)\n";

// Only the first argument is read, and its extension is matched regardless of case: "Plant.NET"
// gives Network with its absolute path, "a.MTM" gives DataFile, and anything else gives Unknown,
// carrying the argument unchanged for the error text.
StartCommand ParseStartCommand(const QStringList& args) {
    if (args.isEmpty())
        return {StartKind::Interactive, {}};
    const QString first = args.first();
    if (first == "-h" || first == "--help")
        return {StartKind::Help, {}};
    const QString lower = first.toLower();
    if (lower.endsWith(".net"))
        return {StartKind::Network, QFileInfo(first).absoluteFilePath()};
    if (lower.endsWith(".xmd") || lower.endsWith(".mtm"))
        return {StartKind::DataFile, QFileInfo(first).absoluteFilePath()};
    return {StartKind::Unknown, first};
}

void Dispatch(TfrmMain& window, const StartCommand& command) {
    switch (command.kind) {
    case StartKind::Interactive: window.InteractiveStart(); break;
    case StartKind::Network: window.OpenNetwork(QFileInfo(command.path).absoluteFilePath(), true); break;
    case StartKind::DataFile: {
        // The data file is processed in the last stored network when that file still exists;
        // otherwise it opens with no network, and a failed OpenNetwork does not stop the data
        // file.
        AppSettings settings;
        const QString last = settings.LastNet();
        if (!last.isEmpty() && QFileInfo(last).isFile())
            window.OpenNetwork(last, true);
        window.OpenDataFile(QFileInfo(command.path).absoluteFilePath());
        break;
    }
    case StartKind::Help:
    case StartKind::Unknown:
        // An argument that is neither kind of file leads to this error, then to the normal
        // interactive start, so the program still comes up.
        Dialogs().Error(&window, kAppCaption,
                        "LUMLOG Manager opens LUMLOG Networks (*.net) and data files (*.xmd, *.mtm); \"" +
                            command.path + "\" is neither.");
        window.InteractiveStart();
        break;
    }
}

// Writes the handed path (or "no file") to stderr, restores a minimised window and raises it, then
// carries the command out. Unlike Dispatch, a data file does not open the last network first, and
// an unknown argument only shows the error.
void TakeHandedCommand(TfrmMain& window, const StartCommand& command) {
    std::cerr << "LUMLOG Manager: a later start handed over "
              << (command.path.isEmpty() ? std::string("no file") : "\"" + command.path.toStdString() + "\"")
              << "\n";
    if (window.isMinimized())
        window.showNormal();
    window.raise();
    window.activateWindow();
    switch (command.kind) {
    case StartKind::Interactive: break; // only to the front
    case StartKind::Network: window.OpenNetwork(command.path, true); break;
    case StartKind::DataFile: window.OpenDataFile(command.path); break;
    case StartKind::Help:
    case StartKind::Unknown:
        Dialogs().Error(&window, kAppCaption,
                        "LUMLOG Manager opens LUMLOG Networks (*.net) and data files (*.xmd, *.mtm); \"" +
                            command.path + "\" is neither.");
        break;
    }
}

namespace {

QPixmap SplashPixmap() {
    // Drawn at the screen's device pixel ratio: at a ratio of 2 the pixmap holds 840 by 400
    // pixels, while all the coordinates below stay in the 420 by 200 logical space.
    const qreal dpr = qApp->devicePixelRatio();
    QPixmap pm(QSize(420, 200) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(QColor("#1d3f66"));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QSvgRenderer(QString(":/icons/lumlogm.svg")).render(&p, QRectF(24, 52, 96, 96));
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPointSize(20);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(140, 60, 270, 40), Qt::AlignLeft | Qt::AlignVCenter, "LUMLOG Manager");
    f.setPointSize(10);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRectF(140, 100, 270, 40), Qt::AlignLeft | Qt::AlignVCenter,
               QString("Version ") + LUMLOGM_VERSION);
    return pm;
}

// Benchmarks: LUMLOGM_EXIT_AFTER_PAINT=1 prints the milliseconds from the program's start to the
// first painted main window (with the explorer) and quits.
class FirstPaintProbe : public QObject {
  public:
    FirstPaintProbe(QElapsedTimer* clock, QObject* parent) : QObject(parent), clock_(clock) {}
    // Installed on the application, so it sees every object's events. The first Paint of the
    // object named ExplorerTree is reported once (done_), and the exit is posted with a zero timer
    // so that this paint completes first; returning false leaves every event to its target.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !done_ && watched->objectName() == "ExplorerTree") {
            done_ = true;
            QTimer::singleShot(0, qApp, [this] {
                std::printf("first paint after %lld ms\n", static_cast<long long>(clock_->elapsed()));
                std::fflush(stdout);
                qApp->exit(0);
            });
        }
        return false;
    }

  private:
    QElapsedTimer* clock_;
    bool done_ = false;
};

} // namespace

int RunDesktop(int argc, char** argv) {
    QElapsedTimer clock;
    // Started before anything else, so the paint probe measures from the program's start,
    // including the application and window set-up.
    clock.start();
    std::cerr << "LUMLOG Manager " << LUMLOGM_VERSION << "\n";
    QStringList rawArgs;
    for (int i = 1; i < argc; ++i)
        rawArgs << QString::fromLocal8Bit(argv[i]);
    const StartCommand command = ParseStartCommand(rawArgs);
    // Help is answered before QApplication exists, so the usage prints without a display and
    // without the single-instance check.
    if (command.kind == StartKind::Help) {
        std::cout << kDesktopUsage;
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setOrganizationName("LUMLOG");
    QApplication::setApplicationName("LUMLOGM");
    QApplication::setApplicationDisplayName(kAppCaption);
    QApplication::setApplicationVersion(LUMLOGM_VERSION);
    QApplication::setDesktopFileName("lumlogm");
    QApplication::setWindowIcon(QIcon(":/icons/lumlogm.svg"));
    InstallDesktopEngineWait();
    LumlogInitAppResources();

    // One desktop per user and display: a later start hands its command over and ends here.
    DesktopInstance instance(DesktopInstancePath());
    // HandedOver: a running instance took the command, so this process ends with 0. Alone: the
    // instance could not be set up, so the reason is printed and this start carries on by itself.
    switch (instance.Claim(command)) {
    case DesktopInstance::Role::HandedOver:
        std::cerr << "LUMLOG Manager is already running on this display: it takes over.\n";
        return 0;
    case DesktopInstance::Role::Alone:
        std::cerr << "lumlogm: " << instance.ErrorString().toStdString() << "; this start runs on its own.\n";
        break;
    case DesktopInstance::Role::Primary: break;
    }

    QSplashScreen splash(SplashPixmap());
    splash.show();
    // Processes events once so that the splash paints before the slower set-up below.
    app.processEvents();

    // settings is declared before window and is therefore destroyed after it, as the window's
    // constructor requires.
    AppSettings settings;
    settings.EnsureWindowStateKey();
    TfrmMain window(&settings);
    if (qEnvironmentVariableIsSet("LUMLOGM_EXIT_AFTER_PAINT"))
        app.installEventFilter(new FirstPaintProbe(&clock, &app));
    window.RestorePlacement();
    splash.finish(&window);
    // The dispatch runs once the event loop runs, so that its questions sit on a shown window.
    QTimer::singleShot(0, &window, [&window, command] { Dispatch(window, command); });
    // Commands handed over by later starts arrive through this handler while the event loop runs.
    instance.SetHandler([&window](const StartCommand& handed) { TakeHandedCommand(window, handed); });
    const int rc = app.exec();
    // Writes the settings to storage after the event loop has returned and before the exit code is
    // passed back.
    settings.Sync();
    return rc;
}

} // namespace lumlog::app
