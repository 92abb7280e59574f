// Tools, Computer Clock: the offset of this computer's clock from each of the network's time servers
// (a server on loopback that runs five minutes ahead, one that refuses), the time synchronisation
// read through the commands, and the advice.
#include "AppTestSupport.h"

#include "app/ui/clock/ClockWindow.h"
#include "comm/TimeProtocol.h"
#include "support/Xinetd.h"

#include <QDateTime>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::app;
using namespace lumlog::apptest;

TEST(ClockWindow, ShowsEachServersOffsetTheSynchronisationAndTheAdvice) {
    App();
    // A Time Protocol server whose clock is 300 s ahead of this computer's.
    QTcpServer ahead;
    ASSERT_TRUE(ahead.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&ahead, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = ahead.nextPendingConnection();
        const uint32_t t =
            static_cast<uint32_t>(QDateTime::currentSecsSinceEpoch() + 300 + kUnixEpochFrom1900);
        // The seconds since 1900 go out as four bytes, most significant first: t >> 24 is the
        // first byte sent and the low byte is the last. This is the 32-bit big-endian reply of the
        // Time Protocol.
        const char b[4] = {char(t >> 24), char(t >> 16), char(t >> 8), char(t)};
        s->write(b, 4);
        s->disconnectFromHost();
    });
    // This address names a port that nothing listens on, so the second row must show the refused
    // connection.
    const QString refusing = QString("127.0.0.1:%1").arg(test::FreeTcpPort());
    const QString good = QString("127.0.0.1:%1").arg(ahead.serverPort());

    ClockWindow w({good, refusing});
    w.SetCommandRunner([](const QString& program, const QStringList& args, QString& out) {
        if (program == "timedatectl" && args == QStringList{"show"}) {
            out = "NTP=no\nNTPSynchronized=no\n";
            return true;
        }
        out = "not installed";
        return false;
    });
    EXPECT_EQ(w.ServerTable()->rowCount(), 2);
    EXPECT_EQ(w.ServerTable()->item(0, 0)->text(), good);
    EXPECT_TRUE(w.CloseButton()->isDefault());
    QSignalSpy checked(&w, &ClockWindow::Checked);
    w.Check();
    // Check() returns before the servers answer, so the test spins the event loop until Checked
    // has fired exactly once.
    ASSERT_TRUE(WaitFor([&] { return checked.count() == 1; }));

    ASSERT_EQ(w.Results().size(), 2u);
    ASSERT_TRUE(w.Results()[0].Offset);
    // A tolerance of one second covers a whole-second tick between the server stamping its reply
    // and the window reading this computer's clock.
    EXPECT_NEAR(static_cast<double>(*w.Results()[0].Offset), 300.0, 1.0);
    EXPECT_TRUE(w.ServerTable()->item(0, 1)->text().endsWith("s (this computer is behind)"));
    EXPECT_EQ(w.ServerTable()->item(1, 1)->text(), "Connection refused");
    // NTP=no becomes "Network time synchronisation: off" and NTPSynchronized=no becomes
    // "Synchronised: no". Both follow the line that names systemd-timesyncd.
    EXPECT_EQ(w.SyncView()->toPlainText().split('\n').mid(0, 3),
              (QStringList{"Time synchronisation: systemd-timesyncd", "Network time synchronisation: off",
                           "Synchronised: no"}));
    EXPECT_TRUE(w.SyncView()->toPlainText().contains("(chronyc tracking: not installed)"));
    const QString advice = w.AdviceLabel()->text();
    EXPECT_TRUE(advice.contains("seconds behind " + good)) << advice.toStdString();
    EXPECT_TRUE(advice.contains("sudo timedatectl set-ntp true")) << advice.toStdString();
    EXPECT_TRUE(advice.contains("use Net Time in the initialisation window")) << advice.toStdString();
    EXPECT_TRUE(w.CheckButton()->isEnabled());
}

TEST(ClockWindow, TheNetworksServersSelectedFirst) {
    // The first argument picks the network's own server by 1-based position, so 3 puts "c.example"
    // first. The empty entry and the second "a.example" are dropped, and " e.example " is trimmed.
    // In the second call, position 2 is empty, so only "a.example" remains.
    EXPECT_EQ(NetworkTimeServers(3, {"a.example", "", "c.example", "a.example", " e.example "}),
              (QStringList{"c.example", "a.example", "e.example"}));
    EXPECT_EQ(NetworkTimeServers(2, {"a.example", "", "", "", ""}), QStringList{"a.example"});
}
