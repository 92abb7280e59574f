/*
 * Carries out the window requests on the desktop: each one is handed to the window family that
 * serves it. Data files open as processing windows in the MDI area given at construction, and the
 * Test Run needs both that area and the session manager. Logger requests go through the explorer
 * whose tree holds the logger's node; without one they do nothing or return false. Callbacks run
 * through connections made with the parent widget as context, so nothing is connected without a
 * parent.
 */
#include "app/shell/DesktopHome.h"

#include "app/kit/DesktopViewer.h"
#include "app/shell/Explorer.h"
#include "app/ui/board/BoardWindow.h"
#include "app/ui/daysplit/SplitMergeWindow.h"
#include "app/ui/job/JobEditorWindow.h"
#include "app/ui/pel/PelEditorWindow.h"
#include "app/ui/processing/ChartPage.h"
#include "app/ui/processing/OpenProcessing.h"
#include "app/ui/processing/ProcessingWindow.h"
#include "app/ui/session/AttendantRunnerWindow.h"
#include "app/ui/session/SessionManager.h"
#include "model/Network.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QMdiArea>
#include <QTreeWidget>

namespace lumlog::app {

namespace {

// The explorer whose tree shows the logger, or nullptr.
TfrmExplorer* ExplorerOf(KLUMLOG& logger) {
    // The node is taken as a tree item; a logger without a node yields nullptr at once. From the
    // item's tree widget the search climbs the QObject parents until it meets an explorer.
    auto* item = static_cast<QTreeWidgetItem*>(logger.TreeNode);
    for (QObject* o = item ? item->treeWidget() : nullptr; o; o = o->parent())
        if (auto* explorer = qobject_cast<TfrmExplorer*>(o))
            return explorer;
    return nullptr;
}

} // namespace

DesktopHome::DesktopHome(QMdiArea* area, SessionManager* sessions) : area_(area), sessions_(sessions) {}

ProcessingWindow* DesktopHome::OpenDataFile(const QString& path) { return OpenProcessingWindow(area_, path); }

ProcessingWindow* DesktopHome::GraphDataFile(const QString& path, bool wholeDays) {
    ProcessingWindow* w = OpenDataFile(path);
    if (!w || !w->Controller().Unpacked())
        return w; // the window shows why on its Main page
    // When the window's automatic correction box is checked, the window corrects the angle itself;
    // otherwise it is applied here. Either way the graph is shown only if the controller then
    // reports the angle corrected.
    if (!w->AutomateAngleCorrection()->isChecked())
        w->ApplySolarAngleCorrection();
    if (!w->Controller().AngleCorrected())
        return w;
    w->ShowPage(ProcessingPage::CalibratedGraph);
    if (auto* chart = qobject_cast<ChartPage*>(w->Page(ProcessingPage::CalibratedGraph)); chart && wholeDays)
        chart->AllDays()->setChecked(true);
    return w;
}

QString DesktopHome::OpenOtherFile(const QString& path, QWidget* parent) {
    return StartDesktopViewer(path, parent);
}

QString DesktopHome::OpenAddress(const QString& url, QWidget* parent) {
    return StartDesktopBrowser(url, parent);
}

void DesktopHome::ShowBoard(QWidget* parent) { ShowBoardLayout(parent); }

void DesktopHome::EditPelProgram(KLUMLOGProfile& profile, QWidget* parent, std::function<void()> closed) {
    PelEditorWindow* editor = OpenPelEditor(profile, parent);
    // With parent as the connection's context, closed never runs once the parent is gone. It is
    // not connected at all without an editor, a callback or a parent.
    if (editor && closed && parent)
        QObject::connect(editor, &QObject::destroyed, parent, [closed] { closed(); });
}

// The day files of the profile's folder, with its site's time-zone offset.
void DesktopHome::SplitMerge(KLUMLOGProfile& profile, const QStringList& files, bool custom, QWidget* parent,
                             std::function<void()> finished) {
    QStringList names;
    for (const QString& path : files)
        names << QFileInfo(path).fileName();
    int tzMinutes = 0;
    // Without a logger or a site the offset stays 0 minutes.
    if (KLUMLOG* logger = profile.Logger(); logger && logger->Site())
        tzMinutes = static_cast<int>(logger->Site()->EffectiveTimeZoneOffset());
    const QString folder = QString::fromStdString(profile.Directory());
    // Only the names are passed on, read in the profile's folder.
    SplitMergeWindow* run = custom ? RunSplitMerge(folder, names, tzMinutes, parent)
                                   : MergeWithDayFiles(folder, names, tzMinutes, parent);
    if (run && finished && parent)
        QObject::connect(run, &SplitMergeWindow::Finished, parent, [finished] { finished(); });
}

bool DesktopHome::ReachesInTree(KLUMLOG& logger) { return ExplorerOf(logger) != nullptr; }

// The logger's node expanded with its profiles read again, the profile's node selected and its
// window opened.
bool DesktopHome::OpenLoggerProfile(KLUMLOG& logger, const QString& name) {
    TfrmExplorer* explorer = ExplorerOf(logger);
    // An empty name is refused before the explorer is asked.
    if (!explorer || name.isEmpty())
        return false;
    return explorer->OpenProfileOf(static_cast<QTreeWidgetItem*>(logger.TreeNode), name);
}

void DesktopHome::OpenNetworkEntry(KLUMLOG& logger, NetworkEntry kind, const QString& name) {
    if (TfrmExplorer* explorer = ExplorerOf(logger))
        explorer->OpenOrCreateEntry(
            kind == NetworkEntry::CommProfile ? NodeKind::CommProfiles : NodeKind::PhoneBook, name);
}

bool DesktopHome::EditJob(KLUMLOGJob& job, QWidget* parent) { return EditAttendantJob(job, parent); }

// The runner and its session windows open in the main window's area, and a logger with a session
// there is refused.
bool DesktopHome::TestRun(KLUMLOGJob& job, QWidget* parent) {
    // Returning false lets the caller report that no runner is there.
    if (!area_ || !sessions_)
        return false;
    StartTestRun(job, {.area = area_, .sessions = sessions_}, parent);
    return true;
}

} // namespace lumlog::app
