// The keyboard across the desktop: every window and dialog gives each Alt letter to one control that
// can be reached at a time (every page of its tabs in turn, every menu of the main window and of the
// explorer's nodes), so that Alt+letter presses or focuses what it names instead of only moving
// between two controls.
#include "AppTestSupport.h"
#include "PelEditorFixture.h"
#include "ProcessingTestSupport.h"
#include "SessionTestSupport.h"

#include "app/config/AppSettings.h"
#include "app/shell/Explorer.h"
#include "app/shell/MainWindow.h"
#include "app/shell/TipDialog.h"
#include "app/ui/board/BoardWindow.h"
#include "app/ui/clock/ClockWindow.h"
#include "app/ui/commprofile/CommProfileWindow.h"
#include "app/ui/commprofile/ModemSettingsDialog.h"
#include "app/ui/commprofile/PhoneEntryWindow.h"
#include "app/ui/daysplit/SplitMergeWindow.h"
#include "app/ui/job/JobEditorWindow.h"
#include "app/ui/logger/LoggerWindow.h"
#include "app/ui/network/NetworkWindow.h"
#include "app/ui/network/WebServerDialog.h"
#include "app/ui/pel/PelDialogs.h"
#include "app/ui/pel/PelEditorWindow.h"
#include "app/ui/processing/ProcessingWindow.h"
#include "app/ui/processing/SolvaneOptionsDialog.h"
#include "app/ui/profile/ProfileWindow.h"
#include "app/ui/session/DialStatusWindow.h"
#include "app/ui/session/DownloadStatusWindow.h"
#include "app/ui/session/InitWindow.h"
#include "app/ui/session/PowerLossDialog.h"
#include "app/ui/session/SessionWindow.h"
#include "app/ui/session/StatusWindow.h"
#include "app/ui/session/SupervisorLoginDialog.h"
#include "app/ui/site/SiteWindow.h"
#include "app/ui/wizard/WizardDialog.h"
#include "app/ui/wizard/WizardStatusWindow.h"
#include "comm/PowerLoss.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>

using namespace lumlog;
using namespace lumlog::app;
using namespace lumlog::apptest;

namespace {

// The letter Alt presses for a text: the character after a single '&' ("&&" is a written '&').
QChar MnemonicOf(const QString& text) {
    // The loop stops one short of the end so text[i + 1] always exists, which means a trailing '&'
    // gives no letter. For example, "Save && &Quit" skips the pair at 5 and 6 and returns 'Q' from
    // index 9.
    for (int i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '&') {
            if (text[i + 1] != '&')
                return text[i + 1].toUpper();
            // This skips the second '&' of a pair, so "&&x" is not read as the mnemonic x.
            ++i;
        }
    // A null QChar means no mnemonic, and Add drops such texts.
    return {};
}

// The texts of the controls of window that can be reached now, by mnemonic letter.
using Letters = std::map<QChar, QStringList>;

void Add(Letters& letters, const QString& text) {
    // Letters are upper-cased, so "&save" and "&Site" land on the same key 'S' and count as a
    // clash.
    if (const QChar c = MnemonicOf(text); !c.isNull())
        letters[c] << text;
}

Letters LettersOf(const QWidget& window) {
    Letters letters;
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        // This skips controls of other top-level windows (child dialogs are surveyed on their
        // own), controls that would be hidden while the window shows, and disabled ones, because
        // Alt cannot reach them.
        if (w->window() != &window || !w->isVisibleTo(&window) || !w->isEnabled())
            continue;
        if (auto* b = qobject_cast<const QAbstractButton*>(w))
            Add(letters, b->text());
        else if (auto* g = qobject_cast<const QGroupBox*>(w))
            Add(letters, g->title());
        else if (auto* l = qobject_cast<const QLabel*>(w); l && l->buddy())
            Add(letters, l->text());
        else if (auto* t = qobject_cast<const QTabBar*>(w)) {
            // Hidden or disabled tabs are left out, because their letters cannot be pressed.
            for (int i = 0; i < t->count(); ++i)
                if (t->isTabVisible(i) && t->isTabEnabled(i))
                    Add(letters, t->tabText(i));
        } else if (auto* m = qobject_cast<const QMenuBar*>(w)) {
            // Menu-bar titles share the window's Alt letters, so they are counted with its
            // controls.
            for (const QAction* a : m->actions())
                if (a->isVisible())
                    Add(letters, a->text());
        }
    }
    return letters;
}

// This gives one line per letter held by two or more texts, e.g. "'S': &Save / &Site". The
// std::map keeps the lines in letter order.
QStringList Clashes(const Letters& letters) {
    QStringList out;
    for (const auto& [c, texts] : letters)
        if (texts.size() > 1)
            out << QString("'%1': %2").arg(c, texts.join(" / "));
    return out;
}

// The clashes of a window as it is and with each page of each of its tab widgets shown in turn.
QStringList WindowClashes(QWidget& window) {
    // The window is first read as it is, with every tab widget on its current page.
    QStringList out = Clashes(LettersOf(window));
    // Nested tab widgets are found too. Each one is cycled on its own while the others stay on
    // their current pages.
    for (QTabWidget* tabs : window.findChildren<QTabWidget*>()) {
        if (tabs->window() != &window)
            continue;
        // The page is remembered so that the window is left as it was found.
        const int was = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            // The whole window is read again, so a clash outside the tabs shows here once per
            // page, with that page's name in front.
            for (const QString& c : Clashes(LettersOf(window)))
                out << tabs->tabText(i) + " page: " + c;
        }
        tabs->setCurrentIndex(was);
    }
    // This removes exact repeats only, such as the same clash on pages with equal names in
    // different tab widgets.
    out.removeDuplicates();
    return out;
}

// Each menu level is checked on its own, because Alt letters only compete within the menu that is
// open. Submenus recurse and report under their own titles.
QStringList MenuClashes(const QMenu& menu) {
    Letters letters;
    QStringList out;
    for (const QAction* a : menu.actions()) {
        if (!a->isVisible() || a->isSeparator())
            continue;
        Add(letters, a->text());
        if (a->menu())
            for (const QString& c : MenuClashes(*a->menu()))
                out << c;
    }
    for (const QString& c : Clashes(letters))
        out << menu.title() + ": " + c;
    return out;
}

// Collects the clashes of every window looked at, by the window's title.
struct Survey {
    QStringList faults;
    void Window(QWidget& w, const QString& name) {
        // The window is shown and events are processed first, so visibility and enabled states
        // have settled before they are read.
        w.show();
        QApplication::processEvents();
        for (const QString& c : WindowClashes(w))
            faults << name + ": " + c;
    }
    void Menu(QMenu& m, const QString& name) {
        for (const QString& c : MenuClashes(m))
            faults << name + ": " + c;
    }
    // A dialog that runs modally: looked at when it is up, then closed.
    void Modal(const QString& name, const std::function<void()>& run) {
        // The timer is queued before run() and fires inside the modal dialog's own event loop, so
        // the dialog is then the active modal widget. If nothing modal is up at that moment, the
        // dialog is reported as not opened.
        QTimer::singleShot(0, [this, name] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                for (const QString& c : WindowClashes(*w))
                    faults << name + ": " + c;
                // Closing ends the modal loop, so run() returns and the test goes on.
                w->close();
            } else {
                faults << name + ": did not open";
            }
        });
        run();
    }
};

} // namespace

// One test walks every window and gathers all clashes in survey.faults, so a single failure lists
// them all instead of stopping at the first.
TEST(Mnemonics, EveryWindowAndDialogGivesEachLetterToOneControl) {
    SimProcess sim;
    ASSERT_FALSE(sim.Where().isEmpty());
    SessionNetwork n(sim.CommPort());
    // The phone entry, web and job are stored so that the explorer shows their nodes and the
    // property windows below can open them.
    n.net.PhoneBook->Add("Office")->Update();
    KWeb* web = n.net.Webs->Add("Roof Web");
    web->Update();
    KLUMLOGJob* job = n.logger->Jobs->Add("Daily");
    job->Update();
    ProfileDir data;
    WriteProfile(data, 1, true, "");
    PelFolder pel;
    Survey survey;

    // The main window with the network open: its menus, the explorer's menus for each node.
    test::TempDir settingsDir;
    AppSettings settings(QString::fromStdString(settingsDir.file("settings.ini")));
    TfrmMain main(&settings);
    main.show();
    ScriptedDialogsScope scope;
    // The network must be open so that the explorer has nodes whose menus can be checked.
    ASSERT_TRUE(main.OpenNetwork(QString::fromStdString(n.net.FullPath()), false));
    survey.Window(main, "main window");
    // Each top-level menu of the menu bar is checked as a separate menu.
    for (QAction* a : main.menuBar()->actions())
        if (a->menu())
            survey.Menu(*a->menu(), "main window menu");
    QTreeWidget* tree = main.Explorer()->findChild<QTreeWidget*>();
    ASSERT_NE(tree, nullptr);
    tree->expandAll();
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        // PopupMenu can return null for a node without a menu. The unique_ptr deletes each menu
        // after it is checked.
        std::unique_ptr<QMenu> menu(main.Explorer()->PopupMenu(*it));
        if (menu)
            survey.Menu(*menu, "explorer menu of " + (*it)->text(0));
    }

    // The property windows and the dialogs they open.
    survey.Window(*NetworkWindow::Open(n.net), "network window");
    WebServerDialog webDialog(*web);
    survey.Window(webDialog, "web server dialog");
    survey.Window(*SiteWindow::Open(*n.site), "site window");
    survey.Window(*LoggerWindow::Open(*n.logger), "logger window");
    JobEditorWindow jobEditor(*job, {}, true, 45000.5);
    survey.Window(jobEditor, "job editor");
    survey.Window(*ProfileWindow::Open(*n.profile, nullptr, false), "profile window");
    survey.Window(*CommProfileWindow::Open(*n.net.CommProfiles->Find("Simulator")), "communication profile");
    survey.Window(*PhoneEntryWindow::Open(*n.net.PhoneBook->Find("Office")), "phone entry");
    ModemSettingsDialog modemSettings("/dev/ttyUSB0", ModemSettings{});
    survey.Window(modemSettings, "modem settings");
    ClockWindow clock(QStringList{"127.0.0.1:1"});
    survey.Window(clock, "computer clock");
    survey.Window(*ShowBoardLayout(nullptr), "board layout");
    SplitMergeWindow split;
    survey.Window(split, "split/merge window");
    SplitParametersDialog splitParameters;
    survey.Window(splitParameters, "split parameters");

    // The wizard on each of its pages, and its windows.
    WizardDialog wizard(WizardStart::Root, nullptr);
    // Next is called three times between four surveys, so each page is looked at once, with no
    // Next after the last page.
    for (int page = 0; page < 4; ++page) {
        survey.Window(wizard, QString("wizard page %1").arg(page + 1));
        if (page < 3)
            wizard.Next();
    }
    WizardStatusWindow wizardStatus;
    survey.Window(wizardStatus, "wizard status");
    WizardChannelDialog wizardChannel(n.profile->Config);
    survey.Window(wizardChannel, "wizard channel dialog");

    // The PEL program editor and its dialogs.
    PelEditorWindow pelEditor(pel.Path(), PelProfile(), nullptr);
    // The editor must have a program open, or its controls would not be in the state being
    // checked.
    ASSERT_TRUE(pelEditor.ChooseAndOpen());
    survey.Window(pelEditor, "PEL program editor");
    PelFileChooser chooser({"a.cal", "b.cal"}, {"a.sol", "b.sol"});
    survey.Window(chooser, "PEL file chooser");
    PelOutputWizard outputWizard;
    survey.Window(outputWizard, "PEL output wizard");

    // A data file's processing window in the main window, and its options.
    main.OpenDataFile(QString::fromStdString(data.DataFile()));
    // The data file opens as the active MDI subwindow, which is how its processing window is
    // found.
    QMdiSubWindow* processingSub = main.MdiArea()->activeSubWindow();
    ASSERT_NE(processingSub, nullptr);
    auto* processing = qobject_cast<ProcessingWindow*>(processingSub->widget());
    ASSERT_NE(processing, nullptr);
    // The main window is surveyed again because the processing window's controls now belong to it
    // and compete for its letters.
    survey.Window(main, "main window with a processing window");
    SolvaneOptionsDialog options(processing->Controller().Options().Output);
    survey.Window(options, "processing options");
    // The processing window is closed so that its controls do not join the main window's letters
    // in the session surveys that follow.
    processingSub->close();

    // A session with the simulator and its windows.
    ASSERT_TRUE(main.Sessions()->Connect(n.net, *n.site, *n.logger));
    SessionWindow* session = main.Sessions()->Window(n.LoggerDir());
    ASSERT_NE(session, nullptr);
    // This surveys the top-level window that holds the session window, where the session's
    // controls meet that window's own.
    survey.Window(*session->window(), "main window with a session");
    ASSERT_TRUE(main.Sessions()->ShowStatus(n.LoggerDir()));
    survey.Window(*main.Sessions()->StatusWindowOf(n.LoggerDir()), "status window");
    DownloadStatusWindow download(main.Sessions()->Session(n.LoggerDir()), "RF.xmd");
    survey.Window(download, "download status");
    DialStatusWindow dial;
    survey.Window(dial, "dial status");
    SupervisorLoginDialog login;
    survey.Window(login, "supervisor login");
    TPowerLossChoice choice(true);
    PowerLossDialog powerLoss(choice);
    survey.Window(powerLoss, "power loss");
    auto* init = new InitWindow(InitWindowDataOf(n.net, *n.site, *n.logger, *n.profile, "Roof", false), {},
                                ZoneInfo{});
    // The window is closed right after, so it is not left open for the surveys that follow.
    survey.Window(*init, "initialisation window");
    init->close();
    InitConfirmDialog confirm;
    survey.Window(confirm, "initialisation question");

    TipDialog tips(TipsOfTheDay(), &settings);
    survey.Window(tips, "tip of the day");
    // Dialogs that run modally are checked through Survey::Modal, because the calls that show them
    // block until they close.
    survey.Modal("about", [&] { main.ShowAbout(); });
    NewProfileAnswer answer;
    survey.Modal("new profile", [&] { AskNewProfile(&main, {"Standard"}, &answer); });

    // Every clash found is printed one per line in the failure message.
    EXPECT_TRUE(survey.faults.isEmpty()) << survey.faults.join("\n").toStdString();
    // The sessions, property windows and other visible top-level windows are closed, so later
    // tests do not start with them still open.
    main.Sessions()->CloseAll();
    PropertyWindow::DiscardAll();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w != &main)
            w->close();
}
