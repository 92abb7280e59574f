// The "Download Status" window: its texts and coalesced repaints, and, end to end against
// lumlogsim on a paced line, a download that opens and closes it and one cancelled from it.
#include "SessionTestSupport.h"

#include "app/ui/session/DownloadStatusWindow.h"
#include "app/ui/session/SessionWindow.h"
#include "comm/LUMLOGCom.h"

#include <QDir>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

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
    QStringList files, bytes, blocks, statuses;
    QString title, group;
    bool sawOpen = false;
    void Sample() {
        if (!window)
            return;
        files << window->FileText();
        bytes << window->BytesText();
        blocks << window->BlocksLabelText();
        statuses << window->StatusText();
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
    const QRegularExpression grouped(QStringLiteral("^\\d{1,3}(%1\\d{3})* bytes$")
                                         .arg(QRegularExpression::escape(QLocale().groupSeparator())));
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
    EXPECT_TRUE(watch.statuses.contains(QStringLiteral("Receiving")))
        << watch.statuses.join('|').toStdString();
    EXPECT_TRUE(desk.dialogs().Texts().isEmpty());
}

// Cancel mid-download: the transfer fails with the protocol error naming the cancel, no file
// (nor a partial one) is left, no processing window is asked for, and the session goes on.
TEST(DownloadWindow, CancelMidDownloadLeavesNoFileAndTheSessionGoesOn) {
    SimProcess sim({"--pattern-data", "--card-kb", "32", "--card-used", "32768", "--baud", "19200"});
    ASSERT_FALSE(sim.Where().isEmpty());
    SessionNetwork n(sim.CommPort());
    n.logger->PCMCIASize = 32;
    n.logger->Update();
    SessionDesk desk;
    QSignalSpy received(&desk.manager, &SessionManager::DataReceived);
    ASSERT_TRUE(desk.manager.Connect(n.net, *n.site, *n.logger));
    const QString dir = n.LoggerDir();

    QPointer<DownloadStatusWindow> window;
    QTimer clicker;
    clicker.setInterval(10);
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        // A few blocks in, the user presses Cancel.
        if (window && window->CancelButton()->isEnabled() &&
            window->BytesText() != QStringLiteral("0 bytes") &&
            window->BytesText() != QStringLiteral("128 bytes")) {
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
    ASSERT_EQ(desk.dialogs().Texts().size(), 1) << desk.dialogs().Texts().join('|').toStdString();
    const QString text = desk.dialogs().Texts()[0];
    EXPECT_TRUE(text.startsWith(QStringLiteral("LUMLOG.Download on "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("protocol error 'Transfer cancelled by the user (")))
        << text.toStdString();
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
