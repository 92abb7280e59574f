/*
 * Main application window that holds the document work area, the session manager, the home that
 * opens processing windows, and at most one network explorer docked on the left, together with the
 * menus, toolbar and status bar that drive them. Signals from the sessions and the explorer lead
 * back to UpdateActions, which sets each command's enabled and checked state from the explorer's
 * current action state. Opening a network always closes the current one first, and a close can be
 * refused when the sessions will not all close; that refusal cancels the open or the quit. Recent
 * networks and data files, the last selected item and the window placement are kept in the
 * settings object across runs.
 */
#include "app/shell/MainWindow.h"

#include "app/kit/BusyIndicator.h"
#include "app/shell/DesktopHome.h"
#include "app/shell/Explorer.h"
#include "app/kit/SharedPrinter.h"
#include "app/shell/TipDialog.h"
#include "app/ui/clock/ClockWindow.h"
#include "app/kit/UserDialogs.h"
#include "app/kit/TopWindows.h"
#include "app/kit/WindowSizes.h"
#include "app/ui/processing/OpenProcessing.h"
#include "app/ui/profile/ProfileWindow.h"
#include "app/ui/session/AttendantRunnerWindow.h"
#include "app/ui/logger/LoggerWindow.h"
#include "app/ui/network/NetworkWindow.h"
#include "app/ui/session/SessionManager.h"
#include "app/ui/wizard/WizardDialog.h"
#include "app/ui/wizard/WizardStatusWindow.h"

#include <QAction>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTimer>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#ifndef LUMLOGM_VERSION
// Used only in the About box, when the build does not define a version of its own.
#define LUMLOGM_VERSION "0.0.0"
#endif

namespace lumlog::app {

// One printer object, created on the first call and shared by every later caller for the rest of
// the run, so settings chosen in Print Setup carry over to later prints.
QPrinter& SharedPrinter() {
    static QPrinter printer(QPrinter::HighResolution);
    return printer;
}

namespace {
// File dialog filters list both letter cases so that upper-case extensions match on case-sensitive
// file systems.
const char* const kNetworkFilter = "LUMLOG Network (*.net *.NET)";
const char* const kDataFileFilter = "LUMLOG Data Files (*.xmd *.mtm *.XMD *.MTM)";
const char* const kFirstRunQuestion =
    "Since this is the first time LUMLOG Manager is run, would you like to proceed with the\r\n"
    "LUMLOG Manager Wizard to setup your Site, LUMLOG, and Profile?\r\n";
} // namespace

// Members are set up in order: the settings are read for debug mode, then the work area, the
// session manager with its signal wiring, the processing home, the menus, the status bar and the
// optional debug dock. UpdateActions comes last because it looks up actions that only exist after
// BuildMenus.
TfrmMain::TfrmMain(AppSettings* settings, QWidget* parent)
    : QMainWindow(parent), settings_(settings), debugMode_(settings->DebugMode()), mdi_(new QMdiArea(this)) {
    LumlogInitAppResources();
    setObjectName("TfrmMain");
    setWindowTitle(kAppTitle);
    setWindowIcon(QIcon(":/icons/lumlogm.svg"));
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdi_);
    sessions_ = new SessionManager(mdi_, this);
    // Session hints stay in the status bar for five seconds and are also copied to the debug
    // window when there is one.
    connect(sessions_, &SessionManager::Hint, this, [this](const QString& text) {
        statusBar()->showMessage(text, 5000);
        DebugLine(text);
    });
    connect(sessions_, &SessionManager::SessionsChanged, this, [this] { UpdateActions(); });
    // What a session asks of the main window: it selects its logger node first.
    auto selectLogger = [this](const QString& loggerDir) {
        if (!explorer_)
            return false;
        QTreeWidgetItem* node = explorer_->LoggerNode(loggerDir);
        if (node)
            explorer_->Select(node);
        UpdateActions();
        return node != nullptr;
    };
    connect(sessions_, &SessionManager::SessionActivated, this, selectLogger);
    // A status command typed in a terminal: the session manager has opened the status window; the
    // explorer follows with the logger selected.
    connect(sessions_, &SessionManager::StatusRequested, this, selectLogger);
    // The first argument is not used. The received file goes through OpenDataFile, so it is also
    // added to the recent data list.
    connect(sessions_, &SessionManager::DataReceived, this,
            [this](const QString&, const QString& file) { OpenDataFile(file); });
    connect(sessions_, &SessionManager::PropertiesRequested, this, [this, selectLogger](const QString& dir) {
        if (selectLogger(dir))
            explorer_->Properties();
    });
    // The explorer's popup for the newly selected node opens at the given screen position. exec
    // blocks until the menu closes, and deleteLater then frees the menu.
    connect(sessions_, &SessionManager::ContextMenuRequested, this,
            [this, selectLogger](const QString& dir, const QPoint& pos) {
                if (!selectLogger(dir))
                    return;
                QMenu* menu = explorer_->PopupMenu(explorer_->Selected());
                menu->exec(pos);
                menu->deleteLater();
            });
    // Windows open others in this window's area: processing windows (command line, dropped files, a
    // finished download, a profile's data files) and a job's Test Run with this window's sessions.
    home_ = std::make_unique<DesktopHome>(mdi_, sessions_);
    // The scope object refers to the home, so the destructor resets it while the home still
    // exists.
    homeScope_ = std::make_unique<HomeScope>(*home_);
    setAcceptDrops(true);
    BuildMenus();
    statusBar()->showMessage("Ready");
    locksWarning_ = new QLabel(this);
    locksWarning_->setObjectName("locksWarning");
    locksWarning_->setStyleSheet("color: #b00000;");
    locksWarning_->hide();
    statusBar()->addPermanentWidget(locksWarning_);
    // A wait of more than a second names its operation here (with the busy cursor) until it ends.
    SetBusyReporter([this](const QString& text) {
        // An empty text marks the end of the wait and clears the message.
        if (text.isEmpty())
            statusBar()->clearMessage();
        else
            statusBar()->showMessage(text);
    });
    // The debug dock and its view exist only in debug mode, so DebugLine does nothing in normal
    // runs. The view keeps at most 5000 lines, dropping the oldest.
    if (debugMode_) {
        debugDock_ = new QDockWidget("Debug Window", this);
        debugDock_->setObjectName("DebugWindow");
        debugView_ = new QPlainTextEdit(debugDock_);
        debugView_->setReadOnly(true);
        debugView_->setMaximumBlockCount(5000);
        debugDock_->setWidget(debugView_);
        addDockWidget(Qt::BottomDockWidgetArea, debugDock_);
    }
    UpdateActions();
}

// The busy reporter lambda captures this window and its status bar, so it is removed before the
// window is gone.
TfrmMain::~TfrmMain() {
    SetBusyReporter(nullptr);
    homeScope_.reset(); // the home holds this window's area and sessions
}

// The object name is the key that Action() and UpdateActions use to find the action later. A hint
// fills both the status tip and the tooltip, and the icon name is looked up as a resource under
// ":/icons/".
QAction* TfrmMain::MakeAction(const char* name, const QString& text, const QString& hint,
                              const QString& icon) {
    auto* a = new QAction(text, this);
    a->setObjectName(name);
    if (!hint.isEmpty()) {
        a->setStatusTip(hint);
        a->setToolTip(hint);
    }
    if (!icon.isEmpty())
        a->setIcon(QIcon(":/icons/" + icon + ".svg"));
    return a;
}

// Searches this window's children by object name and returns null for an unknown name.
QAction* TfrmMain::Action(const QString& name) const { return findChild<QAction*>(name); }

void TfrmMain::BuildMenus() {
    // File
    QAction* actNew = MakeAction("actNew", "&New...",
                                 "Create a new Network, Site, LUMLOG, Profile using the Wizard", "act-new");
    actNew->setShortcut(QKeySequence::New);
    connect(actNew, &QAction::triggered, this, &TfrmMain::RunNew);
    QAction* actOpen = MakeAction("actOpen", "&Open LUMLOG Network...", "Open a LUMLOG Network", "act-open");
    actOpen->setShortcut(QKeySequence::Open);
    connect(actOpen, &QAction::triggered, this, &TfrmMain::RunOpen);
    QAction* actOpenData = MakeAction("actOpenDataFile", "Open &Data File...",
                                      "Open a data file (*.xmd, *.mtm) in a processing window");
    actOpenData->setShortcut(QKeySequence("Ctrl+Shift+O"));
    connect(actOpenData, &QAction::triggered, this, &TfrmMain::RunOpenDataFile);
    QAction* actClose = MakeAction("actClose", "&Close LUMLOG Network", "Close the LUMLOG Network");
    connect(actClose, &QAction::triggered, this, [this] {
        CloseNetwork();
        UpdateActions();
    });
    QAction* actPrint = MakeAction("actPrintSetup", "P&rint Setup...", "Choose the printer and its settings");
    connect(actPrint, &QAction::triggered, this, [this] {
        // The printer and page chosen here are the ones the processing window's prints start with.
        QPageSetupDialog dialog(&SharedPrinter(), this);
        dialog.exec();
    });
    QAction* actExit = MakeAction("actExit", "E&xit", "Close the network and quit LUMLOG Manager");
    actExit->setShortcut(QKeySequence::Quit);
    connect(actExit, &QAction::triggered, this, &QWidget::close);

    fileMenu_ = menuBar()->addMenu("&File");
    fileMenu_->addAction(actNew);
    fileMenu_->addAction(actOpen);
    fileMenu_->addAction(actClose);
    fileMenu_->addSeparator();
    fileMenu_->addAction(actOpenData);
    fileMenu_->addSeparator();
    fileMenu_->addAction(actPrint);
    recentSeparator_ = fileMenu_->addSeparator();
    // Every slot for a recent entry is created up front and hidden; RebuildRecentMenu only changes
    // the text, data and visibility of these slots, so the menu order never changes.
    for (int i = 0; i < AppSettings::kMaxRecentFiles; ++i) {
        auto* a = new QAction(this);
        a->setObjectName(QString("actRecent%1").arg(i));
        a->setVisible(false);
        // The path is read from the action's data when it is triggered, so the slot opens whatever
        // file the last rebuild put there. Passing true restores the last selected item.
        connect(a, &QAction::triggered, this, [this, a] { OpenNetwork(a->data().toString(), true); });
        fileMenu_->addAction(a);
        recentActions_ << a;
    }
    recentDataSeparator_ = fileMenu_->addSeparator();
    for (int i = 0; i < AppSettings::kMaxRecentFiles; ++i) {
        auto* a = new QAction(this);
        a->setObjectName(QString("actRecentData%1").arg(i));
        a->setVisible(false);
        connect(a, &QAction::triggered, this, [this, a] { OpenRecentDataFile(a->data().toString()); });
        fileMenu_->addAction(a);
        recentDataActions_ << a;
    }
    fileMenu_->addSeparator();
    fileMenu_->addAction(actExit);
    // This first fill shows the lists saved by earlier runs before any network is opened.
    RebuildRecentMenu();

    // LUMLOG commands (toolbar and menu)
    QAction* actConnect = MakeAction("actConnect", "&Connect", kConnectHint, "act-connect");
    // Qt flips a checkable action's state when it is clicked. UpdateActions, which runs after each
    // command, sets the state back to what the explorer reports.
    actConnect->setCheckable(true);
    connect(actConnect, &QAction::triggered, this, &TfrmMain::ToolbarConnect);
    QAction* actLogin = MakeAction("actLogin", "&Login as Supervisor...", "Login as Supervisor", "act-login");
    actLogin->setCheckable(true);
    // Each logger command is a member function pointer of the explorer, run through
    // ToolbarLoggerCommand, which ignores the call when no network is open.
    connect(actLogin, &QAction::triggered, this, [this] { ToolbarLoggerCommand(&TfrmExplorer::Login); });
    QAction* actInit = MakeAction("actInitialize", "&Initialize...", "Initialize LUMLOG", "act-initialize");
    connect(actInit, &QAction::triggered, this, [this] { ToolbarLoggerCommand(&TfrmExplorer::Initialize); });
    QAction* actStart =
        MakeAction("actStart", "St&art Data Collection...", "Start Data Collection", "act-start");
    connect(actStart, &QAction::triggered, this, [this] { ToolbarLoggerCommand(&TfrmExplorer::Start); });
    QAction* actStop = MakeAction("actStop", "St&op Data Collection...", "Stop Data Collection", "act-stop");
    connect(actStop, &QAction::triggered, this, [this] { ToolbarLoggerCommand(&TfrmExplorer::Stop); });
    QAction* actDownload = MakeAction("actDownload", "Recei&ve Data...", "Receive Data", "act-receive");
    connect(actDownload, &QAction::triggered, this,
            [this] { ToolbarLoggerCommand(&TfrmExplorer::ReceiveData); });
    QAction* actStatus = MakeAction("actStatus", "&Status", "LUMLOG Status", "act-status");
    connect(actStatus, &QAction::triggered, this, [this] { ToolbarLoggerCommand(&TfrmExplorer::Status); });
    QAction* actRaw = MakeAction("actRawRealTime", "Ra&w Real-Time Data",
                                 "Display Raw Real Time Data Graph (disables Terminal)", "act-realtime");
    actRaw->setCheckable(true);
    connect(actRaw, &QAction::triggered, this, [this] { ToolbarLoggerCommand(&TfrmExplorer::RawRealTime); });
    QAction* actProps =
        MakeAction("actProperties", "&Properties...", "Display Object Properties", "act-properties");
    connect(actProps, &QAction::triggered, this, [this] {
        if (explorer_)
            explorer_->Properties();
    });

    QToolBar* bar = addToolBar("Toolbar");
    bar->setObjectName("Toolbar");
    bar->setIconSize(QSize(22, 22));
    bar->addAction(actNew);
    bar->addAction(actOpen);
    bar->addSeparator();
    bar->addAction(actConnect);
    bar->addAction(actLogin);
    bar->addAction(actInit);
    bar->addAction(actStart);
    bar->addAction(actStop);
    bar->addAction(actDownload);
    bar->addAction(actStatus);
    bar->addAction(actRaw);
    bar->addSeparator();
    bar->addAction(actProps);

    QMenu* logger = menuBar()->addMenu("&LUMLOG");
    for (QAction* a : {actConnect, actLogin, actInit, actStart, actStop, actDownload, actStatus, actRaw})
        logger->addAction(a);
    logger->addSeparator();
    logger->addAction(actProps);

    // Tools
    QMenu* tools = menuBar()->addMenu("&Tools");
    // The clock of this computer against the network's time servers, with the system's own time
    // synchronisation: what the time-setting programs of other platforms were for.
    QAction* actClock = MakeAction("actClock", "Computer &Clock...",
                                   "Compare this computer's clock with the network's time servers");
    connect(actClock, &QAction::triggered, this, &TfrmMain::ShowClock);
    tools->addAction(actClock);

    // Window
    QMenu* window = menuBar()->addMenu("&Window");
    QAction* actTile = MakeAction("actTile", "&Tile", "Arrange the windows side by side");
    connect(actTile, &QAction::triggered, this, [this] { TileSubWindows(*mdi_); });
    QAction* actCascade = MakeAction("actCascade", "&Cascade", "Arrange the windows overlapping");
    connect(actCascade, &QAction::triggered, mdi_, &QMdiArea::cascadeSubWindows);
    QAction* actArrange = MakeAction("actArrangeAll", "&Arrange All", "Arrange the minimised windows");
    connect(actArrange, &QAction::triggered, this, [this] {
        // Minimised windows line up along the bottom edge.
        int x = 0;
        for (QMdiSubWindow* w : mdi_->subWindowList())
            if (w->isMinimized()) {
                // For two minimised windows 160 pixels wide, the first goes to x 0 and the second
                // to x 160. Each sits at the viewport height minus its own height, so it touches
                // the bottom edge.
                w->move(x, mdi_->viewport()->height() - w->height());
                x += w->width();
            }
    });
    window->addAction(actTile);
    window->addAction(actCascade);
    window->addAction(actArrange);
    // The open windows below the commands, numbered, the active one checked: the document windows
    // of the work area first, then the windows of their own (property windows, the
    // initialisation window, ...). Choosing one brings it forward.
    connect(window, &QMenu::aboutToShow, this, [this, window] { RebuildWindowList(*window); });

    // Help
    QMenu* help = menuBar()->addMenu("&Help");
    QAction* actTips = MakeAction("actTips", "Tip of the Day...", "Show the tips of the day");
    connect(actTips, &QAction::triggered, this, [this] { ShowTips(false); });
    QAction* actAbout = MakeAction("actAbout", "About...", "Program name, version and licence");
    connect(actAbout, &QAction::triggered, this, &TfrmMain::ShowAbout);
    help->addAction(actTips);
    // The self-test entry exists only in debug mode, because its output goes to the debug window.
    if (debugMode_) {
        QAction* actDebug =
            MakeAction("actDebugging", "LUMLOGMDebugging", "Run the model self-test into the debug window");
        connect(actDebug, &QAction::triggered, this, &TfrmMain::RunDebugSelfTest);
        help->addAction(actDebug);
    }
    help->addSeparator();
    help->addAction(actAbout);
}

// Runs each time the Window menu is about to show, so the list reflects the windows open at that
// moment.
void TfrmMain::RebuildWindowList(QMenu& menu) {
    // Only entries added by earlier rebuilds carry the marker property, so the fixed Tile, Cascade
    // and Arrange commands are kept.
    for (QAction* a : menu.actions())
        if (a->property("windowListEntry").toBool())
            delete a;
    struct Entry {
        QString title;
        QWidget* window;
        bool active;
    };
    QList<Entry> entries;
    // Work-area windows come in creation order, so their numbers do not shift when another window
    // becomes active. Hidden windows that are not minimised are left out.
    for (QMdiSubWindow* w : mdi_->subWindowList(QMdiArea::CreationOrder))
        if (w->isVisible() || w->isMinimized())
            entries.push_back({w->windowTitle(), w, w == mdi_->activeSubWindow()});
    for (QWidget* w : OpenTopWindows(this))
        entries.push_back({w->windowTitle(), w, w->isActiveWindow()});
    if (entries.isEmpty())
        return;
    QAction* separator = menu.addSeparator();
    separator->setProperty("windowListEntry", true);
    for (int i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        // The first nine by their number (Alt+1 ... Alt+9 in the open menu).
        QString text = QString(e.title).replace('&', "&&");
        // With eleven windows, entries one to nine read "&1 Title" to "&9 Title" and get a
        // mnemonic key, while entries ten and eleven read "10 Title" and "11 Title" without one.
        // Doubling '&' makes a title such as "A&B" show literally instead of underlining B.
        text = i < 9 ? QString("&%1 %2").arg(i + 1).arg(text) : QString("%1 %2").arg(i + 1).arg(text);
        QAction* a = menu.addAction(text);
        a->setObjectName(QString("actWindow%1").arg(i + 1));
        a->setProperty("windowListEntry", true);
        a->setCheckable(true);
        a->setChecked(e.active);
        // The guarded pointer becomes null if the window is destroyed while the menu entry still
        // exists, and the slot then returns without doing anything.
        QPointer<QWidget> target = e.window;
        connect(a, &QAction::triggered, this, [this, target] {
            if (!target)
                return;
            // Work-area windows are activated through the area. Separate top-level windows are
            // restored, raised and given focus themselves.
            if (auto* sub = qobject_cast<QMdiSubWindow*>(target.data())) {
                if (sub->isMinimized())
                    sub->showNormal();
                mdi_->setActiveSubWindow(sub);
                return;
            }
            if (target->isMinimized())
                target->showNormal();
            target->raise();
            target->activateWindow();
        });
    }
}

void TfrmMain::RebuildRecentMenu() {
    // The recent networks, then the recent data files; the numbers run on through both lists.
    int number = 1;
    // The shared counter carries on across both calls: with two recent networks and three data
    // files, the networks read &1 and &2 and the data files &3, &4 and &5. Slots beyond a list's
    // length are hidden.
    auto fill = [&number](const QList<QAction*>& actions, const QStringList& files, const QString& hint) {
        for (int i = 0; i < actions.size(); ++i) {
            QAction* a = actions[i];
            if (i < files.size()) {
                a->setText(QString("&%1 %2").arg(number++).arg(files[i]));
                a->setData(files[i]);
                a->setStatusTip(hint + files[i]);
                a->setVisible(true);
            } else {
                a->setVisible(false);
            }
        }
    };
    const QStringList networks = settings_->RecentFiles();
    const QStringList dataFiles = settings_->RecentDataFiles();
    fill(recentActions_, networks, "Open ");
    fill(recentDataActions_, dataFiles, "Process ");
    // Each separator shows only when its list has entries, so an empty list leaves no double
    // separator.
    recentSeparator_->setVisible(!networks.isEmpty());
    recentDataSeparator_->setVisible(!dataFiles.isEmpty());
}

// Copies the explorer's action state into the enabled, checked and tooltip state of the named
// actions. This is called after every command and on the explorer's and the sessions' change
// signals.
void TfrmMain::UpdateActions() {
    // With no network open, the state comes from an empty selection, so the logger commands get
    // the state ComputeActions gives for no node.
    const ActionState a = explorer_ ? explorer_->Actions() : ComputeActions(NodeKind::None, {});
    auto set = [this](const char* name, bool enabled) {
        if (QAction* act = Action(name))
            act->setEnabled(enabled);
    };
    set("actClose", a.closeNetwork);
    set("actConnect", a.connectButton);
    // These direct calls dereference without a null check, so they rely on BuildMenus having
    // created the actions.
    Action("actConnect")->setChecked(a.connectPressed);
    Action("actConnect")->setStatusTip(a.connectHint);
    Action("actConnect")->setToolTip(a.connectHint);
    set("actLogin", a.loginButton);
    Action("actLogin")->setChecked(a.loginPressed);
    set("actInitialize", a.initialize);
    set("actStart", a.start);
    set("actStop", a.stop);
    set("actDownload", a.receive);
    set("actStatus", a.status);
    set("actRawRealTime", a.rawRealTime);
    Action("actRawRealTime")->setChecked(a.rawRealTimeChecked);
    set("actProperties", a.properties);
}

// Runs the given explorer member on the current selection. The actions are refreshed even when no
// explorer is open, to undo the automatic toggle of checkable actions.
void TfrmMain::ToolbarLoggerCommand(void (TfrmExplorer::*cmd)()) {
    if (explorer_)
        (explorer_->*cmd)();
    UpdateActions();
}

// Toggles the connection: it disconnects only when the selected node belongs to a logger whose
// session is open and not disconnected, and in every other case it asks the explorer to connect.
void TfrmMain::ToolbarConnect() {
    if (!explorer_)
        return;
    KLUMLOG* logger = explorer_->LoggerOf(explorer_->Selected());
    const SessionView session = explorer_->SessionOf(logger);
    if (logger && session.open && !session.disconnected)
        explorer_->Disconnect();
    else
        explorer_->Connect();
    UpdateActions();
}

void TfrmMain::ShowClock() {
    std::vector<std::string> servers;
    int selected = 0;
    if (KNetwork* net = explorer_ ? explorer_->Network() : nullptr) {
        // Edit is called before the time server fields are read. If it throws, an error is shown
        // and the clock opens with no servers and index 0.
        try {
            net->Edit();
            servers = {net->TS1, net->TS2, net->TS3, net->TS4, net->TS5};
            selected = net->TSSelected;
        } catch (const std::exception& e) {
            Dialogs().Error(this, kAppTitle, QString::fromLocal8Bit(e.what()));
        }
    }
    // The window deletes itself when closed and does not block this window.
    auto* clock = new ClockWindow(NetworkTimeServers(selected, servers), this);
    clock->setAttribute(Qt::WA_DeleteOnClose);
    clock->show();
    // Asked once the window shows; closing the window before that asks nothing.
    QTimer::singleShot(0, clock, [clock] {
        // The clock is the timer's context object, so if it has already been deleted the slot
        // never runs.
        if (clock->isVisible())
            clock->Check();
    });
}

// --- networks ----------------------------------------------------------------------------------------

bool TfrmMain::OpenNetwork(const QString& path, bool restore) {
    // A refused close (a session that would not close) leaves the current network open and aborts
    // this open.
    if (!CloseNetwork())
        return false;
    // The explorer is created without a parent and only becomes owned by the dock once the open
    // succeeds; on failure it is deleted here.
    auto* explorer = new TfrmExplorer(sessions_, nullptr);
    // A file that fails to open is dropped from the recent list so the menu does not offer it
    // again.
    if (!explorer->Open(path)) {
        delete explorer;
        settings_->RemoveRecentFile(path);
        RebuildRecentMenu();
        Dialogs().Error(this, kAppTitle, "Unable to open file \"" + path + "\"");
        UpdateActions();
        return false;
    }
    explorer_ = explorer;
    hadNetwork_ = true;
    explorerDock_ = new QDockWidget("LUMLOG Explorer", this);
    explorerDock_->setObjectName("ExplorerDock");
    explorerDock_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    explorerDock_->setWidget(explorer);
    addDockWidget(Qt::LeftDockWidgetArea, explorerDock_);
    // The dock starts at a quarter of the window width, but never less than 260: 400 for a
    // 1600-pixel window and 260 for an 800-pixel one.
    resizeDocks({explorerDock_}, {qMax(260, width() / 4)}, Qt::Horizontal);
    connect(explorer, &TfrmExplorer::ActionsChanged, this, &TfrmMain::UpdateActions);
    connect(explorer, &TfrmExplorer::Hint, this,
            [this](const QString& t) { statusBar()->showMessage(t, 5000); });
    connect(explorer, &TfrmExplorer::NetworkRenamed, this,
            [this](const QString& oldFile, const QString& newFile) {
                // The title names the network's file; the old path is gone from the disk and the list.
                setWindowTitle(QString(kAppTitle) + " - " + newFile);
                settings_->RemoveRecentFile(oldFile);
                RebuildRecentMenu();
            });
    setWindowTitle(QString(kAppTitle) + " - " + explorer->NetworkFile());
    // Jobs and web servers on other computers rely on the locks in the network's folder: a folder
    // whose locks they cannot see is said once, for as long as the network is open.
    if (KNetwork* network = explorer->Network()) {
        // A trailing slash is removed before the check, so "/data/net/" is checked as "/data/net".
        std::string folder = network->Directory;
        if (!folder.empty() && folder.back() == '/')
            folder.pop_back();
        // An empty result means there is nothing to report; any other text stays in the permanent
        // status label until the network is closed.
        const QString warning = QString::fromStdString(NetworkWindow::SharedLocksCheck()(folder));
        locksWarning_->setText(warning);
        locksWarning_->setToolTip(warning);
        locksWarning_->setVisible(!warning.isEmpty());
        if (!warning.isEmpty())
            DebugLine(warning);
    }
    // Only restoring opens (start-up and the recent list) go back to the last selected item. Opens
    // from the file dialog and the wizard start with no restored selection.
    if (restore) {
        const QString last = settings_->LastItem();
        if (!last.isEmpty())
            explorer->SelectByPath(last);
    }
    explorer->Tree()->setFocus();
    UpdateActions();
    return true;
}

// Returns true when no network is open or when it closed; returns false when the session manager
// refuses to close all sessions, and nothing else changes in that case.
bool TfrmMain::CloseNetwork() {
    if (!explorer_)
        return true;
    if (!sessions_->CloseAll())
        return false;
    // The explorer goes: remember the network and where the user was.
    settings_->AddRecentFile(explorer_->NetworkFile());
    if (QTreeWidgetItem* node = explorer_->Selected())
        settings_->SetLastItem(TfrmExplorer::PathOf(node));
    RebuildRecentMenu();
    // The dock is deleted later through the event loop, while the explorer it shows is deleted at
    // once.
    explorerDock_->deleteLater();
    delete explorer_;
    explorerDock_ = nullptr;
    locksWarning_->clear();
    locksWarning_->hide();
    setWindowTitle(kAppTitle);
    UpdateActions();
    return true;
}

// --- start-up ----------------------------------------------------------------------------------------

void TfrmMain::RestorePlacement() {
    // With no saved placement, the first start sets a normal size that covers most of the screen
    // and then maximises.
    const auto p = settings_->Placement();
    if (!p) {
        // Most of the screen as the normal size, also where the window cannot be maximised.
        setGeometry(FirstStartGeometry(screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768)));
        showMaximized();
        return;
    }
    // The state codes are those written by StorePlacement: 2 is maximised, 1 minimised and 0
    // normal.
    if (p->state == 2) {
        const QRect desk = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
        // A maximised window gets a normal size with a 100-pixel margin: on a 1920 by 1080 desktop
        // that is 1720 by 880 at 100,100, used when the user restores it.
        setGeometry(100, 100, desk.width() - 200, desk.height() - 200);
        showMaximized();
    } else {
        setGeometry(p->normal);
        if (p->state == 1)
            showMinimized();
        else
            showNormal();
    }
}

void TfrmMain::StorePlacement() {
    WindowPlacement p;
    // While the window is maximised or minimised, geometry() gives the current size and not the
    // restored one, so normalGeometry is stored.
    p.normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    p.state = isMaximized() ? 2 : isMinimized() ? 1 : 0;
    // Falls back to the current geometry when normalGeometry is not valid, for example a window
    // that has never been shown in its normal state.
    if (!p.normal.isValid())
        p.normal = geometry();
    settings_->SetPlacement(p);
}

// Reopens the network from the last run when that file still exists, and shows tips if the
// settings ask for them after the open succeeds. Otherwise it asks the first-run question.
void TfrmMain::InteractiveStart() {
    const QString last = settings_->LastNet();
    if (!last.isEmpty() && QFileInfo(last).isFile()) {
        if (OpenNetwork(last, true) && settings_->ShowTips())
            ShowTips(true);
        return;
    }
    // Yes starts the wizard and No opens the file dialog.
    if (Dialogs().YesNo(this, kAppTitle, kFirstRunQuestion))
        RunNew();
    else
        RunOpen();
}

// With a network open, the wizard runs inside the explorer on that network.
void TfrmMain::RunNew() {
    // With a network open the wizard adds to it; otherwise it makes a new one and opens it.
    if (explorer_) {
        explorer_->RunWizard(WizardStart::Root);
        UpdateActions();
        return;
    }
    WizardDialog wizard(WizardStart::Root, nullptr, {}, this);
    if (Dialogs().Exec(wizard) != QDialog::Accepted)
        return;
    const WizardOutcome outcome =
        ApplyWizard(this, wizard.Answers(), nullptr, [this](const std::string& file) -> KNetwork* {
            if (!OpenNetwork(QString::fromStdString(file), false) || !explorer_)
                return nullptr;
            return explorer_->Network();
        });
    // FinishWizard runs only if the callback left an explorer open.
    if (explorer_)
        explorer_->FinishWizard(outcome);
    UpdateActions();
}

void TfrmMain::RunOpen() {
    // The dialog starts in the open network's folder, otherwise in the folder of the most recent
    // network, otherwise in the dialog's default.
    QString dir;
    if (explorer_)
        dir = QFileInfo(explorer_->NetworkFile()).absolutePath();
    else if (!settings_->RecentFiles().isEmpty())
        dir = QFileInfo(settings_->RecentFiles().first()).absolutePath();
    const QString path = Dialogs().OpenFile(this, "Open LUMLOG Network", dir, kNetworkFilter);
    if (!path.isEmpty())
        OpenNetwork(path, false);
}

void TfrmMain::OpenDataFile(const QString& path) {
    settings_->AddRecentDataFile(path);
    RebuildRecentMenu();
    Home().OpenDataFile(path);
}

void TfrmMain::RunOpenDataFile() {
    QString dir;
    // Here the most recent data file's folder comes first, and the open network's folder is only
    // the second choice.
    if (!settings_->RecentDataFiles().isEmpty())
        dir = QFileInfo(settings_->RecentDataFiles().first()).absolutePath();
    else if (explorer_)
        dir = QFileInfo(explorer_->NetworkFile()).absolutePath();
    const QString path = Dialogs().OpenFile(this, "Open Data File", dir, kDataFileFilter);
    if (path.isEmpty())
        return;
    // The filter can be overridden in the dialog, so the chosen file is checked again before it is
    // opened.
    if (!IsProcessingFile(path)) {
        Dialogs().Error(this, kAppTitle,
                        "LUMLOG Manager processes data files (*.xmd, *.mtm); \"" + path + "\" is not one.");
        return;
    }
    OpenDataFile(path);
}

// A recent entry whose file is gone is removed from the list and reported, and is not opened.
void TfrmMain::OpenRecentDataFile(const QString& path) {
    if (!QFileInfo(path).isFile()) {
        settings_->RemoveRecentDataFile(path);
        RebuildRecentMenu();
        Dialogs().Error(this, kAppTitle, "Unable to open file \"" + path + "\"");
        return;
    }
    OpenDataFile(path);
}

void TfrmMain::DropFiles(const QStringList& paths) {
    for (const QString& path : paths) {
        const QString suffix = QFileInfo(path).suffix().toLower();
        // The suffix is compared in lower case, so "A.XMD" is accepted. The first file that fails
        // stops the loop: for a.xmd, b.txt and c.mtm, a.xmd opens, the error is shown and c.mtm is
        // not opened.
        if (suffix != "xmd" && suffix != "mtm") {
            Dialogs().Error(this, kAppTitle, "You can only drop *.xmd or *.mtm files into this application.");
            return;
        }
        OpenDataFile(path);
    }
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
    // Any drag that carries URLs is accepted here; the file types are only checked at the drop.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event) {
    QStringList paths;
    // Non-local URLs are skipped without a message.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    // The drop is accepted before the files are checked, so a rejected file still ends the drag as
    // accepted.
    event->acceptProposedAction();
    DropFiles(paths);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (TestRunActive()) {
        // The job runs inside this program's event loop: it ends first, with its log and mail.
        Dialogs().Info(this, kAppTitle, "A Test Run is running.  Wait until it has ended.");
        event->ignore();
        return;
    }
    // The path is read before CloseNetwork deletes the explorer.
    const QString open = explorer_ ? explorer_->NetworkFile() : QString();
    if (!CloseNetwork()) {
        event->ignore();
        return;
    }
    // Once a network has been open during this run, the path is stored even when it is empty, so a
    // network closed before quitting is not reopened at the next start.
    if (hadNetwork_)
        settings_->SetLastNet(open);
    // The placement is not saved when the window's "jobMode" property is set.
    if (!property("jobMode").toBool())
        StorePlacement();
    settings_->Sync();
    event->accept();
}

// --- help ------------------------------------------------------------------------------------------

void TfrmMain::ShowTips(bool atStart) {
    // Not modal and deleted on close, so several tip dialogs can be open at once.
    auto* dialog = new TipDialog(TipsOfTheDay(), settings_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName("TipDialog");
    dialog->show(); // not modal: the window behind stays usable
    Q_UNUSED(atStart);
}

// A modal box with the icon, version and the Qt version used at run time; it closes with OK.
void TfrmMain::ShowAbout() {
    QDialog dialog(this);
    dialog.setObjectName("AboutBox");
    dialog.setWindowTitle("About LUMLOG Manager");
    auto* layout = new QVBoxLayout(&dialog);
    auto* icon = new QLabel(&dialog);
    icon->setPixmap(QIcon(":/icons/lumlogm.svg").pixmap(64, 64));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* text = new QLabel(&dialog);
    text->setAlignment(Qt::AlignCenter);
    text->setTextFormat(Qt::RichText);
    text->setText(QString("<h2>LUMLOG Manager</h2><p>Version %1</p>"
                          "<p>Networks of LUMLOG solar-radiometry data loggers:<br>"
                          "sessions, downloads, processing and unattended jobs.</p>"
                          "<p>Copyright &copy; 2026 the LUMLOG Manager developers. All rights reserved.</p>"
                          "<p><small>Qt %2</small></p>")
                      .arg(LUMLOGM_VERSION, qVersion()));
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.exec();
}

// Every line is stamped with the local date and time, for example "[2024-05-01 14:03:07] text",
// and is dropped when the debug view does not exist.
void TfrmMain::DebugLine(const QString& text) {
    if (!debugView_)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    debugView_->appendPlainText("[" + now.toString("yyyy-MM-dd") + " " + now.toString("HH:mm:ss") + "] " +
                                text);
    // The view scrolls to the bottom so the newest line stays in sight.
    debugView_->verticalScrollBar()->setValue(debugView_->verticalScrollBar()->maximum());
}

// Builds a network in a temporary folder, adds a site, a logger, a profile, a job, a phone book
// entry and a communication profile, and reads them back. API trace lines and the network's own
// messages go to the debug window.
void TfrmMain::RunDebugSelfTest() {
    DebugLine("LUMLOGM API Debug Start");
    // The temporary folder and the test network are removed when this function returns.
    QTemporaryDir tmp;
    {
        // The trace sink is cleared after the try block, so a thrown exception does not leave it
        // pointing at the debug window.
        SetApiTraceSink([this](const std::string& line) { DebugLine(QString::fromStdString(line)); });
        try {
            const std::string dir = tmp.path().toStdString() + "/DebugNet";
            KNetwork net([this](const std::string& line) { DebugLine(QString::fromStdString(line)); });
            // A non-zero result from New or Open is treated as failure, and the same message is
            // shown for both.
            if (net.New(dir) != 0 || net.Open(dir + "/lumlog.net") != 0) {
                DebugLine("Unable to create directory \"" + QString::fromStdString(dir) + "\"");
            } else {
                KSite* site = net.Sites->Add("Site");
                KLUMLOG* logger = site ? site->LUMLOGs->Add("LUMLOG") : nullptr;
                if (site)
                    site->Update();
                if (logger) {
                    logger->Update();
                    if (KLUMLOGProfile* profile = logger->Profiles->Add("Profile"))
                        profile->Update();
                    if (KLUMLOGJob* job = logger->Jobs->Add("Job"))
                        job->Update();
                }
                net.PhoneBook->Add("Phone");
                net.CommProfiles->Add("Comm");
                net.Sites->Requery();
                for (const auto& s : *net.Sites) {
                    s->LUMLOGs->Requery();
                    for (const auto& l : *s->LUMLOGs)
                        l->Profiles->Requery();
                }
                // Passes only when exactly one logger and one profile come back after the requery.
                if (site && site->LUMLOGs->Count() == 1 && logger && logger->Profiles->Count() == 1)
                    DebugLine("Self-test network built and read back: 1 site, 1 LUMLOG, 1 profile");
                else
                    DebugLine("Self-test network could not be read back");
            }
        } catch (const std::exception& e) {
            DebugLine(QString("Self-test failed: ") + e.what());
        }
        SetApiTraceSink(nullptr);
    }
    DebugLine("LUMLOGM API Debug End");
}

} // namespace lumlog::app
