// The raw real-time pages of the session window, end to end against lumlogsim: the tab questions
// on a halted and on a running logger, the chart and the data sheet while packets arrive, the
// 2880 limits, and the explorer's check item following the session.
#include "SessionTestSupport.h"

#include "app/config/AppSettings.h"
#include "app/kit/ChartView.h"
#include "app/shell/Explorer.h"
#include "app/shell/MainWindow.h"
#include "app/ui/session/RealTimePages.h"
#include "app/ui/session/SessionWindow.h"
#include "app/kit/TerminalView.h"
#include "comm/LUMLOGCom.h"

#include <QAction>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::app;
using namespace lumlog::apptest;

namespace {

const QString kHalted = QStringLiteral("The LUMLOG is halted.  You should login, and check the status/error "
                                       "condition or start the data logger.");
const QString kQuestion = QStringLiteral("Would you like to enable Raw Real Time Data Collection?");

QStringList ListNames(QListWidget* list) {
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    return names;
}

// Packet i of a made-up scan every 15 seconds from `start` (a time value near the logger's clock):
// time, CZA and `points` data points, eight to a line.
std::string PacketLines(int i, int points, double start) {
    char head[64];
    std::snprintf(head, sizeof head, "%.5f %.4f", start + i * 15.0 / 86400, 0.5);
    std::string text = head;
    for (int j = 0; j < points; ++j)
        text += (j > 0 && j % 8 == 0 ? "\r\n" : " ") + std::to_string(100 + (i + j) % 1000);
    return text + "\r\n";
}

struct Connected {
    SimProcess sim;
    SessionNetwork n;
    SessionDesk desk;
    QString dir;
    SessionWindow* window = nullptr;
    TLUMLOGCom* session = nullptr;
    explicit Connected(QStringList args) : sim(std::move(args)), n(sim.CommPort()) {
        if (!desk.manager.Connect(n.net, *n.site, *n.logger))
            return;
        dir = n.LoggerDir();
        window = desk.manager.Window(dir);
        session = desk.manager.Session(dir);
    }
};

} // namespace

// A halted logger: choosing a real-time page reads the status, says the logger is halted and
// stays on the terminal; the explorer's command says the same and leaves real-time data off.
TEST(RealTimePages, HaltedLoggerRefusesTheTab) {
    Connected c({"--halted"});
    ASSERT_NE(c.window, nullptr) << c.desk.dialogs().Texts().join('|').toStdString();
    for (int page : {SessionWindow::GraphPage, SessionWindow::DataPage}) {
        c.desk.dialogs().Clear();
        c.window->Tabs()->setCurrentIndex(page);
        EXPECT_EQ(c.desk.dialogs().Texts(), QStringList{kHalted});
        EXPECT_EQ(c.window->Tabs()->currentIndex(), SessionWindow::TerminalPage);
        EXPECT_FALSE(c.session->RealTimeOn());
    }
    // A right-click on a real-time page selects the logger, as one on the terminal does.
    QSignalSpy activated(&c.desk.manager, &SessionManager::SessionActivated);
    emit c.window->RealTimeChart()->View()->ContextMenuAt(QPoint(10, 10));
    EXPECT_EQ(activated.count(), 1);
    c.desk.dialogs().Clear();
    EXPECT_FALSE(c.desk.manager.SetRealTime(c.dir, true));
    EXPECT_EQ(c.desk.dialogs().Texts(), QStringList{kHalted});
    EXPECT_FALSE(c.desk.manager.RealTime(c.dir));
    EXPECT_TRUE(c.window->Terminal()->Active());
}

// A running logger: No shows the page without data; Yes switches real-time data on, the terminal
// off, and the pages fill as packets arrive. Checked channels get the palette's colours in turn,
// CZA grey on the right axis; off empties the pages and returns to the terminal. A new session
// in the same window starts the colours again at red.
TEST(RealTimePages, RunningLoggerAsksThenChartAndSheetFollowThePackets) {
    Connected c({});
    ASSERT_NE(c.window, nullptr) << c.desk.dialogs().Texts().join('|').toStdString();
    RealTimeChartPage* chart = c.window->RealTimeChart();
    RealTimeSheetPage* sheet = c.window->RealTimeSheet();

    c.desk.dialogs().AnswerButton(BoxButton::No);
    c.window->Tabs()->setCurrentIndex(SessionWindow::DataPage);
    EXPECT_EQ(c.desk.dialogs().Texts(), QStringList{kQuestion});
    EXPECT_EQ(c.window->Tabs()->currentIndex(), SessionWindow::DataPage);
    EXPECT_FALSE(c.session->RealTimeOn());
    EXPECT_EQ(sheet->Model()->rowCount(), 0);

    c.desk.dialogs().Clear();
    c.desk.dialogs().AnswerButton(BoxButton::Yes);
    c.window->Tabs()->setCurrentIndex(SessionWindow::GraphPage);
    EXPECT_EQ(c.desk.dialogs().Texts(), QStringList{kQuestion});
    ASSERT_TRUE(c.session->RealTimeOn());
    EXPECT_EQ(c.window->Tabs()->currentIndex(), SessionWindow::GraphPage);
    EXPECT_FALSE(c.window->Terminal()->Active());
    // Switching on toggles the title, as its menu item does: shown after the first switch-on.
    // "Chart 3D" (Ctrl+D) is in the chart's menu and makes the chart a box.
    EXPECT_TRUE(chart->View()->TitleVisible());
    emit chart->Menu()->aboutToShow();
    QAction* threeD = nullptr;
    for (QAction* a : chart->Menu()->actions())
        if (a->text() == "Chart 3&D")
            threeD = a;
    ASSERT_NE(threeD, nullptr);
    EXPECT_EQ(threeD->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
    EXPECT_TRUE(threeD->isEnabled());
    EXPECT_FALSE(threeD->isChecked());
    threeD->trigger();
    EXPECT_TRUE(chart->View()->Is3D());
    emit chart->Menu()->aboutToShow();
    for (QAction* a : chart->Menu()->actions())
        if (a->text() == "Chart 3&D") {
            EXPECT_TRUE(a->isChecked());
            a->trigger();
        }
    EXPECT_FALSE(chart->View()->Is3D());

    // The simulator's layout: channels 8 and 9 all the time, 7 shadowband channels, 10 by day.
    const QStringList names = ListNames(chart->Channels());
    EXPECT_EQ(names, (QStringList{"CZA", "Ch 01 SHD", "Ch 02 SHD", "Ch 03 SHD", "Ch 04 SHD", "Ch 05 SHD",
                                  "Ch 06 SHD", "Ch 07 SHD", "Ch 08 All", "Ch 09 All", "Ch 10 Day"}));
    const int points = c.session->RealTimeData().Layout().Points;
    EXPECT_EQ(points, 24);
    EXPECT_EQ(sheet->Model()->rowCount(), 2880);
    EXPECT_EQ(sheet->Model()->columnCount(), points + 2);
    EXPECT_EQ(sheet->Model()->headerData(0, Qt::Horizontal).toString(), "Date/Time");
    EXPECT_EQ(sheet->Model()->headerData(3, Qt::Horizontal).toString(), "Ch 09 All");
    EXPECT_EQ(sheet->Model()->headerData(4, Qt::Horizontal).toString(), "Ch 01 SHD Total");
    EXPECT_EQ(sheet->Model()->headerData(11, Qt::Horizontal).toString(), "Ch 01 SHD Diffuse");
    EXPECT_EQ(sheet->Model()->headerData(0, Qt::Vertical).toInt(), 1);

    ASSERT_TRUE(chart->CheckChannel("CZA", true));
    ASSERT_TRUE(chart->CheckChannel("Ch 01 SHD", true));
    ASSERT_TRUE(WaitFor([&] { return c.session->RealTimeData().Stored() >= 3; }, 20000));
    const auto& series = chart->View()->Series();
    ASSERT_EQ(series.size(), 4u);
    EXPECT_EQ(series[0].Title, "CZA");
    EXPECT_EQ(series[0].Colour, QColor(0x80, 0x80, 0x80));
    EXPECT_TRUE(series[0].RightAxis);
    EXPECT_EQ(series[1].Title, "Ch 01 SHD Total");
    EXPECT_EQ(series[3].Title, "Ch 01 SHD Direct");
    EXPECT_EQ(series[1].Colour, QColor(255, 0, 0)); // red, blue, fuchsia
    EXPECT_EQ(series[2].Colour, QColor(0, 0, 255));
    EXPECT_EQ(series[3].Colour, QColor(255, 0, 255));
    EXPECT_FALSE(series[1].RightAxis);
    double first = 0, last = 0;
    ASSERT_TRUE(series[1].Source->XRange(first, last));
    EXPECT_GT(last, first);
    EXPECT_LE(chart->View()->ViewFrom(), first); // the view follows the data
    EXPECT_GE(chart->View()->ViewTo(), last);
    // The newest record's row is the current one, with its date and the zenith angle.
    const QModelIndex current = sheet->Table()->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(static_cast<size_t>(current.row()), c.session->RealTimeData().NewestSlot());
    const QString when = sheet->Model()->index(current.row(), 0).data().toString();
    EXPECT_EQ(when.size(), 19) << when.toStdString();                       // mm-dd-yyyy hh:nn:ss
    EXPECT_EQ(sheet->Model()->index(2879, 0).data().toString(), QString()); // never written

    // Cosine mode rebuilds the CZA series and the sheet's CZA column.
    chart->SetZenithAngle(false);
    const double cza = c.session->RealTimeData().SlotCza(current.row());
    EXPECT_EQ(sheet->Model()->index(current.row(), 1).data().toString(), QString::asprintf("%8.4f", cza));

    // The explorer's command switches it off: the pages empty, the terminal comes back.
    ASSERT_TRUE(c.desk.manager.SetRealTime(c.dir, false));
    EXPECT_FALSE(c.session->RealTimeOn());
    EXPECT_EQ(c.window->Tabs()->currentIndex(), SessionWindow::TerminalPage);
    EXPECT_TRUE(c.window->Terminal()->Active());
    EXPECT_EQ(chart->Channels()->count(), 0);
    EXPECT_TRUE(chart->View()->Series().empty());
    EXPECT_EQ(sheet->Model()->rowCount(), 0);
    EXPECT_NE(c.n.LogText().find("RawRealTime S -4"), std::string::npos);

    // On again in the same session: the colour cycle goes on (aqua, lime, grey); the title is
    // toggled again.
    ASSERT_TRUE(c.desk.manager.SetRealTime(c.dir, true));
    EXPECT_FALSE(chart->View()->TitleVisible());
    ASSERT_TRUE(chart->CheckChannel("Ch 02 SHD", true));
    ASSERT_EQ(chart->View()->Series().size(), 3u);
    EXPECT_EQ(chart->View()->Series()[0].Colour, QColor(0, 255, 255));

    // A new session in the same window: red again.
    c.desk.dialogs().Clear();
    c.desk.dialogs().AnswerButton(BoxButton::Yes);
    ASSERT_TRUE(c.desk.manager.Disconnect(c.dir));
    EXPECT_EQ(chart->Channels()->count(), 0);
    ASSERT_TRUE(c.desk.manager.Connect(c.n.net, *c.n.site, *c.n.logger));
    ASSERT_EQ(c.desk.manager.Window(c.dir), c.window);
    ASSERT_TRUE(c.desk.manager.SetRealTime(c.dir, true));
    ASSERT_TRUE(chart->CheckChannel("Ch 02 SHD", true));
    ASSERT_EQ(chart->View()->Series().size(), 3u);
    EXPECT_EQ(chart->View()->Series()[0].Colour, QColor(255, 0, 0));
}

// 3000 packets: the buffer keeps the newest 2880 slots, every series at most 2880 points, the
// sheet's current row follows the newest slot until "Suspend Auto Row Selection" holds it. The
// packets are given to the session's data object as the line would (the simulator stays silent).
TEST(RealTimePages, ThreeThousandPacketsKeep2880) {
    Connected c({"--fault", "realtime-silent"});
    ASSERT_NE(c.window, nullptr) << c.desk.dialogs().Texts().join('|').toStdString();
    ASSERT_TRUE(c.desk.manager.SetRealTime(c.dir, true));
    RealTimeChartPage* chart = c.window->RealTimeChart();
    RealTimeSheetPage* sheet = c.window->RealTimeSheet();
    ASSERT_TRUE(chart->CheckChannel("CZA", true));
    ASSERT_TRUE(chart->CheckChannel("Ch 07 SHD", true));
    ASSERT_TRUE(chart->CheckChannel("Ch 10 Day", true));
    TRealTimeData& data = c.session->RealTimeData();
    const int points = data.Layout().Points;
    const double start = std::floor(LeadingReal(c.session->Status().SpreadsheetTime)) + 0.25;
    ASSERT_GT(start, 1) << "the status gave the logger's clock";
    auto feed = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            data.Feed(PacketLines(i, points, start));
            emit c.session->RealTimeStored(c.session);
        }
    };
    feed(0, 3001); // the 3001st line completes the 3000th packet
    ASSERT_EQ(data.Stored(), 3000);
    EXPECT_EQ(data.Records().size(), 2879u); // a full buffer: count - 1 readable records
    for (const auto& s : chart->View()->Series()) {
        double first = 0, last = 0;
        ASSERT_TRUE(s.Source->XRange(first, last));
        EXPECT_NEAR((last - first) * 86400 / 15, 2879, 0.1)
            << s.Title.toStdString(); // 2880 points (times to 1e-5 day)
        std::vector<ChartPoint> pts;
        s.Source->Points(first, last, 10000, pts);
        EXPECT_EQ(pts.size(), 2880u) << s.Title.toStdString();
    }
    ASSERT_EQ(chart->View()->Series().size(), 5u);
    EXPECT_EQ(data.Series(0, 0)->Size(), 2880u);
    // Every slot has been written; row 120 (slot 119) holds the newest packet, 2999.
    for (int row : {0, 119, 120, 2879})
        EXPECT_FALSE(sheet->Model()->index(row, 0).data().toString().isEmpty()) << row;
    EXPECT_EQ(sheet->Table()->currentIndex().row(), 119);
    EXPECT_EQ(sheet->Model()->index(119, 2).data().toString(), QString::number(100 + 2999 % 1000));
    EXPECT_EQ(sheet->Table()->selectionBehavior(), QAbstractItemView::SelectRows);

    sheet->SetSuspendAutoRow(true);
    feed(3001, 3006);
    EXPECT_EQ(data.Stored(), 3005);
    EXPECT_EQ(sheet->Table()->currentIndex().row(), 119);
    EXPECT_EQ(sheet->Table()->selectionBehavior(), QAbstractItemView::SelectItems);
    EXPECT_FALSE(sheet->Model()->index(124, 0).data().toString().isEmpty());

    // The chart saves its picture in the formats of the processing window's charts.
    for (const char* name : {"rt.png", "rt.jpg", "rt.svg"}) {
        QString error;
        const QString path = QString::fromStdString(c.n.dir.file(name));
        EXPECT_TRUE(chart->SavePicture(path, &error)) << error.toStdString();
        EXPECT_GT(QFileInfo(path).size(), 1000) << name;
    }
    EXPECT_TRUE(chart->ProposedPicturePath().startsWith(QString::fromStdString(c.n.logger->Directory())));
}

// The explorer's "Ra&w Real-Time Data" and the toolbar follow the session: checked in real-time
// mode with Login and Receive Data off, unchecked after the second toggle; a failing command
// leaves the mark as it was and shows the error.
TEST(RealTimeShell, ExplorerToggleFollowsTheSession) {
    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing);
        SimProcess sim(failing ? QStringList{"--fault", "reject-all"} : QStringList{});
        SessionNetwork n(sim.CommPort());
        ScriptedDialogsScope scope;
        AppSettings settings(QString::fromStdString(n.dir.file("settings.ini")));
        TfrmMain w(&settings);
        w.Sessions()->SetTickMs(5);
        ASSERT_TRUE(w.OpenNetwork(QString::fromStdString(n.net.FullPath()), false));
        TfrmExplorer* explorer = w.Explorer();
        explorer->SelectByPath(explorer->Root()->text(0) + "\\Boulder\\Roof");
        w.Action("actConnect")->trigger();
        ASSERT_EQ(w.Sessions()->State(n.LoggerDir()), SessionState::Connected)
            << scope.dialogs.Texts().join('|').toStdString();
        QAction* raw = w.Action("actRawRealTime");
        ASSERT_TRUE(raw->isEnabled());
        EXPECT_FALSE(raw->isChecked());

        raw->trigger();
        if (failing) {
            ASSERT_EQ(scope.dialogs.Texts().size(), 1);
            EXPECT_TRUE(scope.dialogs.Texts()[0].contains("LUMLOG.Status on"))
                << scope.dialogs.Texts()[0].toStdString();
            EXPECT_FALSE(raw->isChecked());
            EXPECT_FALSE(explorer->Actions().rawRealTimeChecked);
            EXPECT_TRUE(w.Action("actDownload")->isEnabled());
            continue;
        }
        EXPECT_TRUE(scope.dialogs.Texts().isEmpty()) << scope.dialogs.Texts().join('|').toStdString();
        EXPECT_TRUE(raw->isChecked());
        EXPECT_TRUE(explorer->Actions().rawRealTimeChecked);
        for (const char* a : {"actLogin", "actDownload"})
            EXPECT_FALSE(w.Action(a)->isEnabled()) << a;
        EXPECT_TRUE(w.Action("actConnect")->isChecked());

        explorer->RawRealTime(); // the tree's pop-up entry
        EXPECT_FALSE(raw->isChecked());
        EXPECT_FALSE(w.Sessions()->RealTime(n.LoggerDir()));
        EXPECT_TRUE(w.Action("actLogin")->isEnabled());
        EXPECT_TRUE(w.Action("actDownload")->isEnabled());
    }
}
