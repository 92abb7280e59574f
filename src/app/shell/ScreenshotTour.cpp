/*
 * Drives the main window from a timer to take its pictures: it expands the explorer, connects to a
 * logger's session, types a status command into the terminal, grabs the login dialog and the about
 * box, and saves each picture as a PNG in the given folder. Settle and WaitUntil keep the event
 * loop running while the script waits, so the windows paint and the session receives data.
 * GrabNextModal must be armed before the call that opens a modal dialog, because that call does
 * not return until the dialog closes.
 */
#include "app/shell/ScreenshotTour.h"

#include "app/shell/Explorer.h"
#include "app/shell/MainWindow.h"
#include "app/ui/session/SessionManager.h"
#include "app/ui/session/SessionWindow.h"
#include "app/ui/session/TerminalView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

namespace lumlog::app {

namespace {

// Spins the event loop for ms milliseconds, handling events in slices of at most 20 ms, so pending
// paints and input are processed during the pause.
void Settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Returns once cond holds or ms milliseconds have passed; the final cond() tells which, e.g. false
// after 15000 ms with no prompt seen.
bool WaitUntil(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return cond();
}

// Prints the outcome with the path on stdout and flushes at once, so a calling script sees each
// result as it happens; a null widget counts as a failure.
void Save(QWidget* w, const QString& folder, const QString& name) {
    const QString path = folder + "/" + name;
    if (w && w->grab().save(path))
        std::printf("saved %s\n", qPrintable(path));
    else
        std::printf("could not save %s\n", qPrintable(path));
    std::fflush(stdout);
}

// Grabs the modal dialog that the next call opens, then closes it.
void GrabNextModal(const QString& folder, const QString& name) {
    // The timer fires inside the modal dialog's own event loop. If no modal widget is up yet it
    // arms itself again for another 700 ms; once one is found it waits 300 ms for painting, saves
    // the dialog and closes it, which lets the blocked call return.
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
        // Each character is sent as a press and a release with key code 0 and the character as
        // text, so the widget receives typed text rather than key codes; the trailing carriage
        // return of "S 0\r" arrives the same way.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
}

} // namespace

void StartScreenshotTour(TfrmMain& window, const QString& folder) {
    QDir().mkpath(folder);
    // The walk starts after 500 ms on the event loop; with no network open it prints the reason
    // and exits with 1.
    QTimer::singleShot(500, &window, [&window, folder] {
        TfrmExplorer* explorer = window.Explorer();
        if (!explorer) {
            std::printf("no network open\n");
            qApp->exit(1);
            return;
        }
        const QString logger = qEnvironmentVariable("LUMLOGM_SCREENSHOT_LOGGER", "Boulder\\Roof");
        // The root's text begins the explorer path and is joined with '\' to the logger path, e.g.
        // root Net1 with the default gives Net1\Boulder\Roof.
        const QString root = explorer->Root()->text(0);
        // The explorer with every kind of node in sight.
        explorer->ExpandNode(explorer->Child(explorer->Root(), "Phonebook"));
        explorer->ExpandNode(explorer->Child(explorer->Root(), "Communication Profiles"));
        for (int i = 0; i < explorer->Root()->childCount(); ++i)
            if (TfrmExplorer::KindOf(explorer->Root()->child(i)) == NodeKind::Site)
                explorer->ExpandNode(explorer->Root()->child(i));
        explorer->SelectByPath(root + "\\" + logger);
        explorer->ExpandNode(explorer->Selected());
        window.UpdateActions();
        Settle(400);
        Save(&window, folder, "main-window.png");

        // A session: connect, type a status command, wait for the reply.
        const bool connected = explorer->Connect();
        KLUMLOG* l = explorer->LoggerOf(explorer->Selected());
        const QString dir = l ? QString::fromStdString(l->Directory()) : QString();
        // The session window is looked up by the logger's directory; without a connection nothing
        // of the session is grabbed and the run ends with 1.
        SessionWindow* sw = connected ? window.Sessions()->Window(dir) : nullptr;
        if (sw) {
            if (auto* sub = qobject_cast<QMdiSubWindow*>(sw->parentWidget()))
                sub->showMaximized();
            // Waits up to 15 s for either prompt, types the status command, then waits up to 15 s
            // more for its reply; a timeout does not stop the walk, so the picture is taken either
            // way.
            WaitUntil(
                [sw] {
                    return sw->Terminal()->ScreenText().contains("!>") ||
                           sw->Terminal()->ScreenText().contains("?>");
                },
                15000);
            sw->Terminal()->setFocus();
            Type(sw->Terminal(), "S 0\r");
            WaitUntil([sw] { return sw->Terminal()->ScreenText().contains("ID $"); }, 15000);
            Settle(1500);
            window.UpdateActions();
            Save(&window, folder, "session-terminal.png");
            // The supervisor login dialog (closed without logging in).
            GrabNextModal(folder, "login-dialog.png");
            window.Sessions()->Login(dir);
        } else {
            std::printf("could not connect to %s\n", qPrintable(logger));
        }
        // The about box.
        GrabNextModal(folder, "about-box.png");
        window.ShowAbout();
        std::fflush(stdout);
        // The exit code follows only the connect result, not whether the saves succeeded.
        qApp->exit(connected ? 0 : 1);
    });
}

} // namespace lumlog::app
