// TfrmMain: the application's frame — the explorer of the one open network as a dock, a
// multiple-document area for session and processing windows, the menus, the toolbar and the
// status-bar hints; it opens and closes networks, keeps the recent networks and its placement in
// the settings, and accepts dropped data files.
#pragma once
#include "app/config/AppSettings.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QDockWidget;
class QLabel;
class QMdiArea;
class QMenu;
class QPlainTextEdit;

namespace lumlog {
class KLUMLOGJob;
}

namespace lumlog::app {

class DesktopHome;
class HomeScope;
class SessionManager;
class TfrmExplorer;

class TfrmMain : public QMainWindow {
    Q_OBJECT
  public:
    // settings: not owned; must outlive the window.
    explicit TfrmMain(AppSettings* settings, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // --- networks ---
    // Closes the current network (may be refused by a session), then opens path. restore selects
    // the stored Last Item. A failure is shown, and the path leaves the recent files.
    bool OpenNetwork(const QString& path, bool restore);
    // Asks every session; false when one refused (everything then stays open).
    bool CloseNetwork();
    TfrmExplorer* Explorer() const { return explorer_; }
    // The status bar's lasting line while a network whose folder keeps its locks on this computer
    // is open (NetworkWindow::SharedLocksCheck); hidden otherwise.
    QLabel* LocksWarningLabel() const { return locksWarning_; }
    SessionManager* Sessions() const { return sessions_; }
    QMdiArea* MdiArea() const { return mdi_; }

    // --- start-up ---
    // Restores the stored placement (or starts maximised); not in job mode.
    void RestorePlacement();
    // Interactive start: the last network, or the first-run question.
    void InteractiveStart();
    void RunNew();
    void RunOpen();
    // Data files from the command line, a drop, File > Open Data File or a download: a processing
    // window each (through the window home); the file goes first in the recent data files of the File
    // menu.
    void OpenDataFile(const QString& path);
    // File > Open Data File... (Ctrl+Shift+O): asks for an .xmd or .mtm file and opens it.
    void RunOpenDataFile();
    // A recent data file from the File menu; one that is gone is said so and leaves the list.
    void OpenRecentDataFile(const QString& path);
    // Dropped files: .xmd/.mtm open processing windows; the first other file stops with the message.
    void DropFiles(const QStringList& paths);

    // --- help ---
    void ShowTips(bool atStart);
    void ShowAbout();
    bool DebugMode() const { return debugMode_; }
    void DebugLine(const QString& text);
    // Builds a small network through the model in a temporary folder, tracing every operation.
    void RunDebugSelfTest();
    QPlainTextEdit* DebugView() const { return debugView_; }

    // The action of a menu or toolbar command by its object name ("actConnect", "actTile", ...).
    QAction* Action(const QString& name) const;
    void UpdateActions();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    QAction* MakeAction(const char* name, const QString& text, const QString& hint, const QString& icon = {});
    void BuildMenus();
    void RebuildRecentMenu();
    // The Window menu's list of the open windows, made again each time the menu opens.
    void RebuildWindowList(QMenu& menu);
    void ToolbarLoggerCommand(void (TfrmExplorer::*cmd)());
    void ToolbarConnect();
    void ShowClock();
    void StorePlacement();

    AppSettings* settings_;
    bool debugMode_ = false;
    // A network was open at some time: only then does closing store the last network (an
    // instance that never had one leaves the stored one alone).
    bool hadNetwork_ = false;
    QMdiArea* mdi_;
    SessionManager* sessions_;
    QPointer<TfrmExplorer> explorer_;
    QDockWidget* explorerDock_ = nullptr;
    QLabel* locksWarning_ = nullptr;
    QDockWidget* debugDock_ = nullptr;
    QPlainTextEdit* debugView_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QAction* recentSeparator_ = nullptr;
    QList<QAction*> recentActions_;
    QAction* recentDataSeparator_ = nullptr;
    QList<QAction*> recentDataActions_;
    std::unique_ptr<DesktopHome> home_;
    std::unique_ptr<HomeScope> homeScope_;
};

} // namespace lumlog::app
