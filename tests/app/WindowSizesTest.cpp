// Window sizes: the main window's first start on most of the screen, Window, Tile inside the MDI area,
// a processing window over the whole area with a log that wraps, and dialogs wide enough for the
// caption the window manager writes above them.
#include "AppTestSupport.h"
#include "ProcessingTestSupport.h"
#include "app/config/AppSettings.h"
#include "app/shell/Explorer.h"
#include "app/shell/MainWindow.h"
#include "app/kit/WindowSizes.h"
#include "app/ui/processing/OpenProcessing.h"
#include "app/ui/processing/ProcessingWindow.h"
#include "app/ui/session/SupervisorLoginDialog.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::app;

TEST(WindowSizes, FirstStartTakesMostOfTheScreenCentred) {
    const QRect screens[] = {QRect(0, 0, 1600, 1000), QRect(0, 28, 1280, 772), QRect(1920, 0, 3840, 2160),
                             QRect(0, 0, 800, 600)};
    for (const QRect& s : screens) {
        const QRect g = FirstStartGeometry(s);
        EXPECT_TRUE(s.contains(g)) << s.width() << "x" << s.height();
        EXPECT_GE(g.width(), s.width() * 85 / 100) << s.width();
        EXPECT_GE(g.height(), s.height() * 85 / 100) << s.height();
        EXPECT_LE(std::abs(g.center().x() - s.center().x()), 1) << s.width();
        EXPECT_LE(std::abs(g.center().y() - s.center().y()), 1) << s.height();
    }

    // Without a stored placement the main window's normal size is that geometry (a window manager
    // that cannot maximise it leaves it there), and it is maximised.
    apptest::App();
    test::TempDir tmp;
    AppSettings none(QString::fromStdString(tmp.file("none.ini")));
    TfrmMain m(&none);
    m.RestorePlacement();
    EXPECT_TRUE(m.isMaximized());
    EXPECT_EQ(m.normalGeometry(), FirstStartGeometry(m.screen()->availableGeometry()));
}

TEST(WindowSizes, TilesFillTheAreaWithoutOverlaps) {
    const QRect area(0, 0, 1001, 703);
    for (int count = 1; count <= 10; ++count) {
        const std::vector<QRect> cells = TileRects(area, count);
        ASSERT_EQ(cells.size(), static_cast<size_t>(count));
        long covered = 0;
        for (size_t i = 0; i < cells.size(); ++i) {
            EXPECT_TRUE(area.contains(cells[i])) << count << " windows, cell " << i;
            EXPECT_GE(cells[i].width(), area.width() / 4) << count;
            covered += static_cast<long>(cells[i].width()) * cells[i].height();
            for (size_t j = 0; j < i; ++j)
                EXPECT_FALSE(cells[i].intersects(cells[j])) << count << " windows, cells " << i << " " << j;
        }
        EXPECT_EQ(covered, static_cast<long>(area.width()) * area.height()) << count << " windows";
    }
    EXPECT_TRUE(TileRects(area, 0).empty());
    // Two windows side by side, unless their content wants more width than half the area has and
    // fits stacked.
    EXPECT_EQ(TileRects(area, 2)[0].height(), area.height());
    EXPECT_EQ(TileRects(area, 2, QSize(600, 300))[0].width(), area.width());
    EXPECT_EQ(TileRects(area, 4, QSize(600, 300))[0].width(), area.width() / 2);
}

// Windows whose content wants more room than a tile has still tile inside the area, and the main
// window keeps its size.
TEST(WindowSizes, TileKeepsEveryWindowInsideTheArea) {
    apptest::App();
    test::TempDir tmp;
    AppSettings settings(QString::fromStdString(tmp.file("s.ini")));
    TfrmMain w(&settings);
    w.setGeometry(50, 50, 900, 640);
    w.show();
    QApplication::processEvents();
    const QSize before = w.size();
    for (int i = 0; i < 3; ++i) {
        auto* content = new QWidget;
        auto* wide = new QWidget;
        wide->setMinimumSize(700, 450);
        (new QVBoxLayout(content))->addWidget(wide);
        w.MdiArea()->addSubWindow(content)->show();
    }
    w.MdiArea()->subWindowList().first()->showMaximized();
    w.Action("actTile")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(w.size(), before);
    const QRect area = w.MdiArea()->viewport()->rect();
    for (QMdiSubWindow* sub : w.MdiArea()->subWindowList()) {
        EXPECT_FALSE(sub->isMaximized());
        EXPECT_TRUE(area.contains(sub->geometry()))
            << sub->geometry().x() << "," << sub->geometry().y() << " " << sub->geometry().width() << "x"
            << sub->geometry().height();
    }
    w.MdiArea()->closeAllSubWindows();
}

TEST(WindowSizes, ProcessingWindowFillsTheAreaAndItsLogWraps) {
    apptest::App();
    apptest::ScriptedDialogsScope scope;
    apptest::ProfileDir p;
    apptest::WriteProfile(p, 1, true, "AutoAngleCorr=1\r\n");
    QMdiArea area;
    area.resize(760, 520);
    area.show();
    QPointer<ProcessingWindow> w = OpenProcessingWindow(&area, QString::fromStdString(p.DataFile()));
    ASSERT_FALSE(w.isNull());
    QApplication::processEvents();
    ASSERT_EQ(area.subWindowList().size(), 1);
    EXPECT_EQ(area.subWindowList()[0]->geometry(), area.viewport()->rect());
    // The engine's banner and the file path are longer than the log is wide: nothing is cut at the
    // right, the lines wrap.
    EXPECT_EQ(w->LogView()->horizontalScrollBar()->maximum(), 0);
    EXPECT_TRUE(w->LogView()->toPlainText().contains("Unpacking file: "));
    area.closeAllSubWindows();
    EXPECT_TRUE(apptest::WaitFor([&] { return w.isNull(); }));
}

namespace {
// The least a title bar needs for the caption: the text in a bold font and three buttons.
int NeededForCaption(const QString& title) {
    QFont bold = QApplication::font();
    bold.setBold(true);
    const QString caption = title + QString::fromUtf8(" \u2014 ") + QGuiApplication::applicationDisplayName();
    return QFontMetrics(bold).horizontalAdvance(caption) + 3 * 24;
}
} // namespace

TEST(WindowSizes, DialogsAreWideEnoughForTheirCaptions) {
    apptest::App();
    const QString displayName = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName("LUMLOG Manager");

    SupervisorLoginDialog login;
    login.show();
    QApplication::processEvents();
    EXPECT_GE(login.width(), NeededForCaption(login.windowTitle()));
    login.close();

    // The input box of UserDialogs, as the explorer's Rename and New commands show it.
    for (const QString& caption :
         {QStringLiteral("Rename Communication Profile"), QStringLiteral("New Site")}) {
        int width = 0;
        QTimer::singleShot(0, qApp, [&width] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                width = box->width();
                box->close();
            }
        });
        QString value = "Simulator";
        EXPECT_FALSE(QtUserDialogs().InputText(nullptr, caption, "Name:", &value));
        EXPECT_GE(width, NeededForCaption(caption)) << caption.toStdString();
    }
    QGuiApplication::setApplicationDisplayName(displayName);
}
