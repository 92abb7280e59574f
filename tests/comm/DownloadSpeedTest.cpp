// Download speed through a pseudo-terminal: lumlogsim sends its card at a paced 115200 baud and
// the session receives it over the pty. Efficiency = data bytes per second / (baud / 10).
// In CI the card holds 32 KB; LUMLOG_DOWNLOAD_BYTES sets another amount (2 MB for the figure in
// docs/performance.md).
#include "CommTestSupport.h"

#include "comm/Wait.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <cstdlib>

using namespace lumlog;
using namespace lumlog::test;

TEST(DownloadSpeed, CardThroughAPseudoTerminalRunsNearTheLineRate) {
    EnsureApp();
    const int baud = 115200;
    long long bytes = 32 * 1024;
    if (const char* env = std::getenv("LUMLOG_DOWNLOAD_BYTES"))
        bytes = std::atoll(env);
    const long long cardKB = (bytes + 1023) / 1024;
    QProcess sim;
    sim.setProgram(QStringLiteral(LUMLOGSIM_PATH));
    sim.setArguments({"--no-password", "--pattern-data", "--card-kb", QString::number(cardKB), "--card-used",
                      QString::number(bytes), "--baud", QString::number(baud)});
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start();
    ASSERT_TRUE(sim.waitForStarted(10000));
    QElapsedTimer wait;
    wait.start();
    while (!sim.canReadLine() && wait.elapsed() < 10000)
        sim.waitForReadyRead(100);
    const QString first = QString::fromLatin1(sim.readLine()).trimmed();
    ASSERT_TRUE(first.startsWith("PTY ")) << first.toStdString();

    TempDir dir;
    SerialSettings serial;
    serial.Baud = baud;
    QPointer<TLUMLOGCom> session =
        new TLUMLOGCom(QStringLiteral("Direct to COM1 (%1)").arg(first.mid(4)), serial);
    LogCapture log;
    log.Attach(session);
    session->Open({});
    session->Hello(QStringLiteral("lumlog"));
    QElapsedTimer transfer;
    qint64 transferMs = 0;
    QObject::connect(session, &TLUMLOGCom::DownloadProgress, session,
                     [&](int kind, qint64, qint64, const QString&) {
                         if (kind == 0)
                             transfer.start();
                         else if (kind == 2)
                             transferMs = transfer.elapsed();
                     });
    const QString path = QString::fromStdString(dir.file("card.xmd"));
    QElapsedTimer whole;
    whole.start();
    const std::string error = ErrorOf([&] { session->Download(path, true, false); });
    EXPECT_EQ(error, "") << log.lines.join('\n').toStdString();
    const qint64 wholeMs = whole.elapsed();
    const qint64 size = QFileInfo(path).size();
    EXPECT_EQ(size, (bytes + 127) / 128 * 128);
    const double line = baud / 10.0;
    const double efficiency = size / (transferMs / 1000.0) / line;
    const double overall = size / (wholeMs / 1000.0) / line;
    std::printf(
        "download of %lld bytes at %d baud: transfer %.2f s, efficiency %.3f; whole operation %.2f s, "
        "efficiency %.3f\n",
        static_cast<long long>(size), baud, transferMs / 1000.0, efficiency, wholeMs / 1000.0, overall);
    RecordProperty("efficiency", std::to_string(efficiency));
    // Frames are 132 bytes for 128 of data, and every block waits for its ACK.
    // Loose, for shared CI machines: a receiver that waited a tick per block would stay near 0.17.
    EXPECT_GT(efficiency, 0.3);
    EXPECT_LE(efficiency, 128.0 / 132.0 + 0.01);
    delete session.data();
    FlushDeletes();
    sim.terminate();
    sim.waitForFinished(3000);
}
