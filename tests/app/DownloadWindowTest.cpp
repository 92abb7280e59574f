// The "Download Status" window: its texts and coalesced repaints, and, end to end against
// lumlogsim on a paced line, a download that opens and closes it and one cancelled from it.
#include "SessionTestSupport.h"

#include "app/ui/session/DownloadStatusWindow.h"
#include "app/ui/session/SessionWindow.h"
#include "app/kit/TerminalView.h"
#include "comm/LUMLOGCom.h"

#include <QDir>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace lumlog;
using namespace lumlog::app;
using namespace lumlog::apptest;

namespace {

QStringList DataFiles(const std::string& folder) {
    // Hidden names too: a partial file under a temporary name must not stay either.
    return QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden);
}

// What the window showed while the transfer ran, sampled as the user would see it.
struct Watch {
    QPointer<DownloadStatusWindow> window;
    QStringList files, bytes, blocks, statuses, timesLeft;
    QString title, group;
    bool sawOpen = false;
    void Sample() {
        if (!window)
            return;
        files << window->FileText();
        bytes << window->BytesText();
        blocks << window->BlocksLabelText();
        statuses << window->StatusText();
        timesLeft << window->TimeLeftLabelText();
    }
};

} // namespace

TEST(DownloadWindow, TextsAndCoalescedRepaints) {
    App();
    const QString g = QLocale().groupSeparator();
    EXPECT_EQ(GroupedCount(0), QStringLiteral("0"));
    EXPECT_EQ(GroupedCount(999), QStringLiteral("999"));
    EXPECT_EQ(GroupedCount(1234567),
              QStringLiteral("1") + g + QStringLiteral("234") + g + QStringLiteral("567"));
    EXPECT_EQ(BlocksText(12), QStringLiteral("12 blocks (128 bytes/block)"));
    EXPECT_EQ(TransferredText(1280, -1), QStringLiteral("1") + g + QStringLiteral("280 bytes"));
    EXPECT_EQ(TransferredText(1280, 4278),
              QStringLiteral("1") + g + QStringLiteral("280 of 4") + g + QStringLiteral("278 bytes (29 %)"));
    EXPECT_EQ(TransferredText(4352, 4278),
              QStringLiteral("4") + g + QStringLiteral("352 of 4") + g + QStringLiteral("278 bytes (100 %)"));
    struct Left {
        qint64 bytes, total, elapsedMs;
        const char* text;
    };
    for (const Left l : {Left{0, 4278, 0, "unknown"}, Left{1000, -1, 5000, "unknown"},
                         Left{1000, 4000, 1000, "3 s"}, Left{1000, 100000, 1000, "1 min 39 s"},
                         Left{1, 10000, 1000, "2 h 46 min"}, Left{4352, 4278, 9000, "0 s"}})
        EXPECT_EQ(TimeLeftText(l.bytes, l.total, l.elapsedMs), QString::fromLatin1(l.text)) << l.bytes;

    const QString longName =
        QStringLiteral("/home/field/networks/Colorado Front Range/Boulder/Roof/Default/") +
        QStringLiteral("RF20261213-142301.xmd");
    DownloadStatusWindow w(nullptr, longName);
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Download Status"));
    EXPECT_TRUE(w.FileText().contains(QChar(0x2026))) << w.FileText().toStdString(); // shortened ...
    EXPECT_TRUE(w.FileText().startsWith(QStringLiteral("/home/")));                  // in the middle
    EXPECT_TRUE(w.FileText().endsWith(QStringLiteral("-142301.xmd")));
    EXPECT_EQ(w.FullFileName(), longName);

    // The first event shows at once; a burst after it becomes one repaint with its last values.
    w.Progress(128, 1, QStringLiteral("Receiving"));
    EXPECT_EQ(w.Repaints(), 1);
    for (int i = 2; i <= 100; ++i)
        w.Progress(i * 128LL, i, QStringLiteral("Receiving"));
    EXPECT_EQ(w.Repaints(), 1);
    EXPECT_EQ(w.BlocksLabelText(), QStringLiteral("1 blocks (128 bytes/block)"));
    ASSERT_TRUE(WaitFor([&] { return w.Repaints() == 2; }));
    EXPECT_EQ(w.BytesText(), QStringLiteral("12") + g + QStringLiteral("800 bytes"));
    EXPECT_EQ(w.BlocksLabelText(), QStringLiteral("100 blocks (128 bytes/block)"));
    EXPECT_EQ(w.StatusText(), QStringLiteral("Receiving"));
    EXPECT_EQ(w.TimeLeftLabelText(), QStringLiteral("unknown")); // no session: no total
    // With the total the logger holds: the share and the time left at the rate so far.
    w.SetTotal(25600);
    w.SetClock([] { return qint64(2000); });
    w.Progress(6400, 50, QStringLiteral("Receiving"));
    w.Flush();
    EXPECT_EQ(w.BytesText(),
              QStringLiteral("6") + g + QStringLiteral("400 of 25") + g + QStringLiteral("600 bytes (25 %)"));
    EXPECT_EQ(w.TimeLeftLabelText(), QStringLiteral("6 s"));
    // Without a session Cancel only disables itself; Esc does what Cancel does.
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(w.CancelRequested());
    EXPECT_FALSE(w.CancelButton()->isEnabled());
    EXPECT_TRUE(w.isVisible());
}

// A user download on a paced line: the window opens on the first progress event, shows the file,
// the bytes, the blocks and the status, closes at the end, and the new file is reported for its
// processing window.
TEST(DownloadWindow, OpensDuringTheDownloadAndClosesAtItsEnd) {
    SimProcess sim({"--pattern-data", "--buffer-bytes", "8192", "--baud", "38400"});
    ASSERT_FALSE(sim.Where().isEmpty());
    SessionNetwork n(sim.CommPort());
    SessionDesk desk;
    QSignalSpy received(&desk.manager, &SessionManager::DataReceived);
    ASSERT_TRUE(desk.manager.Connect(n.net, *n.site, *n.logger));
    const QString dir = n.LoggerDir();

    Watch watch;
    QTimer sampler;
    sampler.setInterval(20);
    QObject::connect(&sampler, &QTimer::timeout, [&] { watch.Sample(); });
    QObject::connect(&desk.manager, &SessionManager::DownloadWindowOpened, [&](const QString& d) {
        watch.sawOpen = d == dir;
        watch.window = desk.manager.DownloadWindow(dir);
        if (watch.window) {
            watch.title = watch.window->windowTitle();
            watch.window->Flush();
        }
        sampler.start();
    });
    ASSERT_TRUE(desk.manager.ReceiveData(dir)) << desk.dialogs().Texts().join('|').toStdString();
    sampler.stop();
    EXPECT_TRUE(watch.sawOpen);
    EXPECT_EQ(watch.title, QStringLiteral("Download Status"));
    EXPECT_EQ(desk.manager.DownloadWindow(dir), nullptr);
    EXPECT_TRUE(watch.window.isNull() || !watch.window->isVisible()); // closed
    ASSERT_EQ(received.count(), 1);
    const QString file = received.at(0).at(1).toString();
    EXPECT_EQ(QFileInfo(file).size(), 8192);

    ASSERT_GE(watch.bytes.size(), 5) << "the transfer was too short to watch";
    // The status read before the transfer gives the total: 8,192 bytes.
    const QString sep = QRegularExpression::escape(QLocale().groupSeparator());
    const QRegularExpression grouped(QStringLiteral("^\\d{1,3}(") + sep + QStringLiteral("\\d{3})* of 8") +
                                     sep + QStringLiteral("192 bytes \\(\\d{1,3} %\\)$"));
    bool sawThousands = false;
    for (int i = 0; i < watch.bytes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(grouped.match(watch.bytes[i]).hasMatch()) << watch.bytes[i].toStdString();
        sawThousands |= watch.bytes[i].contains(QLocale().groupSeparator());
        EXPECT_TRUE(watch.blocks[i].endsWith(QStringLiteral(" blocks (128 bytes/block)")));
        const QString f = watch.files[i];
        EXPECT_TRUE(f == file ||
                    (f.contains(QChar(0x2026)) && f.endsWith(QFileInfo(file).fileName().right(8))))
            << f.toStdString();
    }
    EXPECT_TRUE(sawThousands);
    EXPECT_TRUE(std::any_of(watch.timesLeft.begin(), watch.timesLeft.end(), [](const QString& t) {
        return t.endsWith(QStringLiteral(" s"));
    })) << watch.timesLeft.join('|').toStdString();
    EXPECT_TRUE(watch.statuses.contains(QStringLiteral("Receiving")))
        << watch.statuses.join('|').toStdString();
    EXPECT_TRUE(desk.dialogs().Texts().isEmpty());
}

// Cancel mid-download: the user reads that the download was cancelled (the logger's log keeps the
// transfer's text), no file (nor a partial one) is left, no processing window is asked for, and
// the session goes on.
TEST(DownloadWindow, CancelMidDownloadLeavesNoFileAndTheSessionGoesOn) {
    SimProcess sim({"--pattern-data", "--card-kb", "32", "--card-used", "32768", "--baud", "19200"});
    ASSERT_FALSE(sim.Where().isEmpty());
    SessionNetwork n(sim.CommPort());
    n.logger->PCMCIASize = 32;
    n.logger->Update();
    SessionDesk desk;
    // The kind of every box, beside the scripted answers.
    struct KindDialogs : ScriptedDialogs {
        std::vector<BoxKind> kinds;
        BoxButton Message(QWidget* parent, BoxKind kind, const QString& caption, const QString& text,
                          BoxButtons buttons, BoxButton defaultButton) override {
            kinds.push_back(kind);
            return ScriptedDialogs::Message(parent, kind, caption, text, buttons, defaultButton);
        }
    } dialogs;
    SetDialogs(&dialogs);
    struct Restore {
        SessionDesk& desk;
        ~Restore() { SetDialogs(&desk.dialogs()); }
    } restore{desk};
    QSignalSpy received(&desk.manager, &SessionManager::DataReceived);
    ASSERT_TRUE(desk.manager.Connect(n.net, *n.site, *n.logger));
    const QString dir = n.LoggerDir();

    QPointer<DownloadStatusWindow> window;
    QTimer clicker;
    clicker.setInterval(10);
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        // A few blocks in, the user presses Cancel.
        if (window && window->CancelButton()->isEnabled() &&
            !window->BytesText().startsWith(QStringLiteral("0 ")) &&
            !window->BytesText().startsWith(QStringLiteral("128 "))) {
            window->CancelButton()->click();
            clicker.stop();
        }
    });
    QObject::connect(&desk.manager, &SessionManager::DownloadWindowOpened, [&](const QString&) {
        window = desk.manager.DownloadWindow(dir);
        clicker.start();
    });
    EXPECT_FALSE(desk.manager.ReceiveData(dir));
    clicker.stop();
    ASSERT_FALSE(!window.isNull() && window->isVisible()) << "the window stayed open";
    // Said as information, and in the terminal.
    const QString cancelled =
        QStringLiteral("The download from Roof was cancelled: no data file was written.");
    EXPECT_EQ(dialogs.Texts(), QStringList{cancelled});
    EXPECT_EQ(dialogs.kinds, std::vector<BoxKind>{BoxKind::Information});
    EXPECT_TRUE(desk.manager.Window(dir)->Terminal()->AllText().contains(cancelled));
    EXPECT_TRUE(n.LogText().find("protocol error 'Transfer cancelled by the user (") != std::string::npos)
        << n.LogText();
    EXPECT_EQ(received.count(), 0);
    EXPECT_EQ(DataFiles(n.profile->Directory()).filter(QStringLiteral("xmd")), QStringList{});
    EXPECT_EQ(desk.manager.DownloadWindow(dir), nullptr);

    // The session is still usable: a status read works and the session is connected.
    EXPECT_EQ(desk.manager.State(dir), SessionState::Connected);
    TLUMLOGCom* s = desk.manager.Session(dir);
    ASSERT_NE(s, nullptr);
    s->GetStatus();
    EXPECT_EQ(s->Status().BoardId, "$0A12");
}
