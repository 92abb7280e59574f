// Windows of their own beside the main window: where they open (inside the work area beside the
// explorer, never past the screen), Return and Escape in the property windows and the
// initialisation window, the initialisation window kept above the main window, and the Window
// menu's list of the open windows.
#include "AppTestSupport.h"
#include "SessionTestSupport.h"

#include "app/config/AppSettings.h"
#include "app/kit/PropertyWindow.h"
#include "app/kit/TopWindows.h"
#include "app/shell/Explorer.h"
#include "app/shell/MainWindow.h"
#include "app/ui/commprofile/PhoneEntryWindow.h"
#include "app/ui/logger/LoggerWindow.h"
#include "app/ui/session/InitWindow.h"
#include "app/ui/site/SiteWindow.h"

#include <QAction>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>

#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::app;
using namespace lumlog::apptest;

namespace {

const ZoneInfo kZone{-60, 0, false, "Test Standard Time"};

QMenu* WindowMenu(TfrmMain& main) {
    for (QAction* a : main.menuBar()->actions())
        if (a->text() == "&Window")
            return a->menu();
    return nullptr;
}

} // namespace

// A new window's rectangle: at the work area's corner, cascaded, no larger than the screen's free
// area (less the frame), moved back where it would run past it.
TEST(TopWindows, PlacementRect) {
    const QRect screen(0, 0, 1920, 1000);
    const QRect work(300, 80, 1620, 920); // beside a 300-pixel explorer, below the menus
    struct Case {
        QSize wanted, minimum;
        int cascade;
        QRect expected;
    };
    const Case cases[] = {
        {{700, 500}, {400, 300}, 0, {300, 80, 700, 500}},
        {{700, 500}, {400, 300}, 2, {364, 144, 700, 500}},
        // Taller than the screen: as tall as its free area, from its top.
        {{700, 1400}, {400, 300}, 0, {300, 32, 700, 1000 - 32 - 6}},
        // Wider than the room right of the explorer: moved left as far as it must.
        {{1800, 500}, {400, 300}, 0, {1920 - 6 - 1800, 80, 1800, 500}},
        // A minimum above the wanted size wins.
        {{300, 200}, {400, 300}, 0, {300, 80, 400, 300}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlacementRect(work, screen, c.wanted, c.minimum, c.cascade), c.expected)
            << c.wanted.width() << "x" << c.wanted.height() << " cascade " << c.cascade;
}

// The site and logger windows fit a 1000-pixel screen; windows open beside the explorer, below
// the menus, and one after another they cascade.
TEST(TopWindows, NewWindowsOpenInTheWorkAreaAndFitTheScreen) {
    SessionNetwork n("/dev/null");
    n.net.PhoneBook->Add("Office")->Update();
    n.net.PhoneBook->Add("Home")->Update();
    ScriptedDialogsScope scope;
    test::TempDir settingsDir;
    AppSettings settings(QString::fromStdString(settingsDir.file("settings.ini")));
    TfrmMain main(&settings);
    const QRect available = main.screen()->availableGeometry();
    main.setGeometry(available.adjusted(0, kFrameTop, 0, 0));
    main.show();
    ASSERT_TRUE(main.OpenNetwork(QString::fromStdString(n.net.FullPath()), false));
    QApplication::processEvents();
    const QRect work = WorkAreaOf(&main);
    ASSERT_GT(work.left(), available.left()) << "the explorer is left of the work area";
    ASSERT_GT(work.top(), available.top()) << "the menus are above it";

    for (PropertyWindow* w : std::initializer_list<PropertyWindow*>{SiteWindow::Open(*n.site, &main),
                                                                    LoggerWindow::Open(*n.logger, &main)}) {
        SCOPED_TRACE(w->windowTitle().toStdString());
        EXPECT_LE(w->minimumSizeHint().height() + kFrameTop + kFrameSide, 1000 - 40)
            << "room for a panel on a 1000-pixel screen";
        const QRect frame = w->frameGeometry();
        EXPECT_TRUE(available.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        w->close();
    }

    PhoneEntryWindow* first = PhoneEntryWindow::Open(*n.net.PhoneBook->Find("Office"), &main);
    PhoneEntryWindow* second = PhoneEntryWindow::Open(*n.net.PhoneBook->Find("Home"), &main);
    EXPECT_EQ(first->pos(), work.topLeft());
    EXPECT_EQ(second->pos(), work.topLeft() + QPoint(kFrameTop, kFrameTop));
    PropertyWindow::DiscardAll();
}

// Return presses OK (a field's edit is stored and the window closes), Escape is Cancel and asks
// about unsaved changes first.
TEST(TopWindows, ReturnAndEscapeInAPropertyWindow) {
    SessionNetwork n("/dev/null");
    ScriptedDialogsScope scope;
    const auto stored = [&] {
        KSite s(n.site->Collection());
        s.Name = n.site->Name;
        s.Edit();
        return s.TechContact;
    };

    SiteWindow* w = SiteWindow::Open(*n.site);
    QPointer<SiteWindow> alive(w);
    auto* contact = w->findChild<QLineEdit*>("techContact");
    ASSERT_NE(contact, nullptr);
    for (int i = 0; i < w->Pages()->count(); ++i)
        if (w->Pages()->widget(i)->isAncestorOf(contact))
            w->Pages()->setCurrentIndex(i);

    // Escape without changes closes.
    QTest::keyClick(contact, Qt::Key_Escape);
    EXPECT_TRUE(WaitFor([&] { return !alive; }));

    // Escape with a change asks; "No" closes without storing.
    w = SiteWindow::Open(*n.site);
    alive = w;
    contact = w->findChild<QLineEdit*>("techContact");
    QTest::keyClicks(contact, "Ada");
    scope.dialogs.AnswerButton(BoxButton::No);
    QTest::keyClick(contact, Qt::Key_Escape);
    ASSERT_EQ(scope.dialogs.Texts().size(), 1);
    EXPECT_EQ(scope.dialogs.Texts()[0], kUnsavedQuestion);
    EXPECT_TRUE(WaitFor([&] { return !alive; }));
    EXPECT_EQ(stored(), "");

    // Return in the field presses OK.
    w = SiteWindow::Open(*n.site);
    alive = w;
    contact = w->findChild<QLineEdit*>("techContact");
    QTest::keyClicks(contact, "Ada");
    QTest::keyClick(contact, Qt::Key_Return);
    EXPECT_TRUE(WaitFor([&] { return !alive; }));
    EXPECT_EQ(stored(), "Ada");
    EXPECT_EQ(scope.dialogs.Texts().size(), 1); // nothing more was asked
}

// The initialisation window: a tool window of the session that stays above the main window; Return
// presses OK (here: no session, which it says), Escape is Cancel.
TEST(TopWindows, ReturnAndEscapeInTheInitialisationWindow) {
    SessionNetwork n("/dev/null");
    ScriptedDialogsScope scope;
    QWidget main;
    main.show();
    auto* w = new InitWindow(InitWindowDataOf(n.net, *n.site, *n.logger, *n.profile, "Roof", false), {},
                             kZone, &main);
    QPointer<InitWindow> alive(w);
    EXPECT_EQ(w->windowType(), Qt::Dialog);
    w->Controller().SetTickMs(60000);
    w->show();
    w->Start();
    w->Controller().Tick();
    ASSERT_TRUE(w->OkButton()->isEnabled());

    QTest::keyClick(w, Qt::Key_Return);
    ASSERT_EQ(scope.dialogs.Texts().size(), 1);
    EXPECT_TRUE(scope.dialogs.Texts()[0].startsWith("There is no session with the LUMLOG"))
        << scope.dialogs.Texts()[0].toStdString();
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_TRUE(WaitFor([&] { return !alive; }));
}

// Window lists the document windows and the windows of their own; choosing one brings it forward.
TEST(TopWindows, WindowMenuListsTheOpenWindows) {
    SessionNetwork n("/dev/null");
    ScriptedDialogsScope scope;
    test::TempDir settingsDir;
    AppSettings settings(QString::fromStdString(settingsDir.file("settings.ini")));
    TfrmMain main(&settings);
    main.show();
    ASSERT_TRUE(main.OpenNetwork(QString::fromStdString(n.net.FullPath()), false));
    QMenu* menu = WindowMenu(main);
    ASSERT_NE(menu, nullptr);
    const auto listed = [&] {
        emit menu->aboutToShow();
        QStringList texts;
        for (QAction* a : menu->actions())
            if (a->objectName().startsWith("actWindow"))
                texts << a->text() + (a->isChecked() ? " *" : "");
        return texts;
    };
    EXPECT_TRUE(listed().isEmpty());

    QMdiSubWindow* one = main.MdiArea()->addSubWindow(new QWidget);
    one->setWindowTitle("Chart A&B");
    one->show();
    QMdiSubWindow* two = main.MdiArea()->addSubWindow(new QWidget);
    two->setWindowTitle("Chart C");
    two->show();
    main.MdiArea()->setActiveSubWindow(two);
    SiteWindow* site = SiteWindow::Open(*n.site, &main);
    site->showMinimized();
    const QString siteTitle = site->windowTitle();
    EXPECT_EQ(listed(), (QStringList{"&1 Chart A&&B", "&2 Chart C *", "&3 " + siteTitle}));

    menu->findChild<QAction*>("actWindow1")->trigger();
    EXPECT_EQ(main.MdiArea()->activeSubWindow(), one);
    menu->findChild<QAction*>("actWindow3")->trigger();
    EXPECT_FALSE(site->isMinimized());

    // A closed window leaves the list.
    site->close();
    QApplication::processEvents();
    EXPECT_EQ(listed().size(), 2);
}
