// Download, raw real-time data, initialisation and power-loss recovery through a real session
// against the in-process simulator.
#include "CommTestSupport.h"

#include "comm/Download.h"
#include "comm/PowerLoss.h"
#include "comm/Wait.h"
#include "comm/Xmodem.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <filesystem>

using namespace lumlog;
using namespace lumlog::test;
using lumlog::sim::SimFault;
using lumlog::sim::SimOptions;

namespace {

QByteArray Padded(QByteArray data) {
    if (data.size() % 128)
        data.append(QByteArray(128 - data.size() % 128, 0x1A));
    return data;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList DataFiles(const TempDir& dir) {
    QStringList names;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        names << QString::fromStdString(e.path().filename().string());
    return names;
}

} // namespace

TEST(Download, BufferArrivesWhole) {
    TempDir dir;
    SimRig rig;
    rig.session->Hello(QStringLiteral("lumlog"));
    const QString path = QString::fromStdString(dir.file("a.xmd"));
    QList<int> kinds;
    QObject::connect(rig.session, &TLUMLOGCom::DownloadProgress, rig.session,
                     [&](int kind, qint64, qint64, const QString&) { kinds << kind; });
    rig.session->Download(path, false, false);
    EXPECT_EQ(ReadAll(path), Padded(rig.sim->Buffer()));
    EXPECT_TRUE(rig.log.InOrder({"Status Start", "Download Start",
                                 QStringLiteral("Download T 1; Ok '%1' Size=%2 bytes")
                                     .arg(path)
                                     .arg(Padded(rig.sim->Buffer()).size()),
                                 "Download End"}))
        << rig.log.lines.join('\n').toStdString();
    ASSERT_FALSE(kinds.isEmpty());
    EXPECT_EQ(kinds.front(), static_cast<int>(XmodemProgress::First));
    EXPECT_EQ(kinds.back(), static_cast<int>(XmodemProgress::Last));
    // The session is usable afterwards and the user-command triggers are back.
    rig.session->GetStatus();
    EXPECT_EQ(rig.session->GetState(), TLUMLOGCom::State::Idle);
    EXPECT_EQ(DataFiles(dir), QStringList{"a.xmd"});
}

TEST(Download, TooLittleDataIsRefusedWith108) {
    struct Case {
        const char* legend;
        int bufferBytes, cardKB, cardUsed;
        bool card, login;
        bool refused;
    };
    const Case cases[] = {
        {"buffer of 127 bytes", 127, 0, 0, false, false, true},
        {"buffer of 128 bytes", 128, 0, 0, false, false, false},
        {"empty card, no supervisor: attempted", 4096, 64, 0, true, false, false},
        {"empty card, supervisor: refused", 4096, 64, 0, true, true, true},
        {"card with data, supervisor", 4096, 64, 1024, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        TempDir dir;
        SimOptions o;
        o.BufferBytes = c.bufferBytes;
        o.CardSizeKB = c.cardKB;
        o.CardUsedBytes = c.cardUsed;
        SimRig rig(o);
        rig.session->Hello(QStringLiteral("lumlog"));
        if (c.login) {
            rig.session->Login(QStringLiteral("super"));
            rig.session->Pause(18);
        }
        const QString path = QString::fromStdString(dir.file("x.xmd"));
        const std::string err = ErrorOf([&] { rig.session->Download(path, c.card, false); });
        if (c.refused) {
            EXPECT_EQ(err.rfind("LUMLOG.Download on port 1: the download procedure requires more than 128 bytes", 0),
                      0u)
                << err;
            EXPECT_NE(err.find(c.card ? "Downloading from MemCard" : "Downloading from Buffer"), std::string::npos);
            EXPECT_NE(err.find("Buffer has " + std::to_string(c.bufferBytes) + " bytes of data"), std::string::npos);
            EXPECT_TRUE(DataFiles(dir).isEmpty());
        } else {
            EXPECT_EQ(err, "");
            EXPECT_EQ(ReadAll(path).size() % 128, 0);
            EXPECT_TRUE(QFile::exists(path));
        }
    }
}

TEST(Download, UserTypedCommandDownloadsWithoutStatusOrOwnCommand) {
    TempDir dir;
    SimOptions o;
    o.CardSizeKB = 64;
    o.CardUsedBytes = 2000;
    SimRig rig(o);
    rig.session->Hello(QStringLiteral("lumlog"));
    const QString path = QString::fromStdString(dir.file("typed.xmd"));
    bool requested = false;
    QObject::connect(rig.session, &TLUMLOGCom::UserDownloadRequest, rig.session, [&](TLUMLOGCom* s) {
        requested = true;
        s->Download(path, s->UserDownloadFromCard(), false);
    });
    const int before = rig.sim->Commands().size();
    rig.session->TerminalInput("t 2");
    WaitUntil([&] { return requested && rig.session->GetState() == TLUMLOGCom::State::Idle && QFile::exists(path); });
    const QStringList after = rig.sim->Commands().mid(before);
    EXPECT_EQ(after, QStringList{"t 2"}) << after.join('|').toStdString();
    EXPECT_EQ(ReadAll(path).size(), Padded(QByteArray(2000, 'x')).size());
}

TEST(Download, FileNameFromLocalStartAndPrefix) {
    const QDateTime start(QDate(2000, 3, 5), QTime(7, 8, 9));
    EXPECT_EQ(DownloadFileName("/net/site/logger/profile", "", start), "/net/site/logger/profile/20000305-070809.xmd");
    EXPECT_EQ(DownloadFileName("/p/", "BLD", QDateTime(QDate(2012, 11, 30), QTime(23, 59, 0))),
              "/p/BLD20121130-235900.xmd");
}
