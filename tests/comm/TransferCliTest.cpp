// lumlog logger download | init | realtime against the lumlogsim program, on a logger of a network.
#include "CommTestSupport.h"
#include "TranscriptReplay.h"

#include "model/Network.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>

#include <filesystem>

using namespace lumlog;
using namespace lumlog::test;

namespace {

// lumlogsim on a TCP port; stopped (by its process id) with the object.
class Sim {
public:
    explicit Sim(QStringList args) {
        EnsureApp();
        proc_.setProgram(QStringLiteral(LUMLOGSIM_PATH));
        proc_.setArguments(QStringList{"--tcp", "0", "--speed", "50"} + args);
        proc_.start();
        proc_.waitForStarted(10000);
        QElapsedTimer t;
        t.start();
        while (!proc_.canReadLine() && t.elapsed() < 10000)
            proc_.waitForReadyRead(100);
        where_ = QStringLiteral("tcp://") + QString::fromLatin1(proc_.readLine()).trimmed().mid(4);
    }
    ~Sim() {
        proc_.terminate();
        if (!proc_.waitForFinished(3000))
            proc_.kill();
    }
    QString where_;

private:
    QProcess proc_;
};

QString Lumlog(const QStringList& args, int* rc) {
    QProcess p;
    p.setProgram(QStringLiteral(LUMLOG_BINARY_DIR "/tools/lumlog"));
    p.setArguments(args);
    p.start();
    p.waitForFinished(60000);
    *rc = p.exitCode();
    return QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
}

} // namespace

TEST(TransferCommand, DownloadInitAndRealTimeOnALoggerOfANetwork) {
    Sim sim({});
    TempDir dir;
    {
        KNetwork net;
        ASSERT_EQ(net.New(dir.path().string()), 0);
        ASSERT_EQ(net.Open(dir.file("lumlog.net")), 0);
        KCommProfile* cp = net.CommProfiles->Add("Simulator");
        ASSERT_NE(cp, nullptr);
        cp->CommPort = sim.where_.toStdString();
        cp->Update();
        KSite* site = net.Sites->Add("Boulder");
        ASSERT_NE(site, nullptr);
        site->Latitude = 39.75f;
        site->Longitude = 105.5f;
        site->Update();
        KLUMLOG* logger = site->LUMLOGs->Add("Roof");
        ASSERT_NE(logger, nullptr);
        logger->CommProfile = "Simulator";
        logger->UserPassword = "lumlog";
        logger->SupervisorPassword = "super";
        logger->PCMCIASize = 0; // the 32 KB buffer
        logger->TransferBuffer = false;
        logger->Update();
        logger->Profiles->Requery();
        KLUMLOGProfile* p = logger->Profiles->Find(logger->LUMLOGProfile + "/");
        if (!p)
            p = logger->Profiles->Add(logger->LUMLOGProfile);
        ASSERT_NE(p, nullptr);
        p->FilePrefix = "BLD";
        p->Config.SampleEvery = 10;
        p->Config.AverageEvery = 6;
        p->Update();
    }
    const QString netFile = QString::fromStdString(dir.file("lumlog.net"));
    int rc = -1;
    QString out = Lumlog({"logger", "download", netFile, "Boulder/Roof", "--tick-ms", "5"}, &rc);
    ASSERT_EQ(rc, 0) << out.toStdString(); // downloaded and unpacked
    const QString path = out.section('\n', 0, 0).trimmed();
    EXPECT_TRUE(path.contains("/Boulder/Roof/") && path.contains("/BLD") && path.endsWith(".xmd")) << out.toStdString();
    EXPECT_EQ(std::filesystem::file_size(path.toStdString()) % 128, 0u);
    const std::string log = ReadFileText(dir.file("Boulder/Roof/lumlog.log"));
    EXPECT_NE(log.find("Download T 1; Ok '" + path.toStdString() + "' Size="), std::string::npos) << log;
    // The downloaded file unpacks.
    out = Lumlog({"unpack", path}, &rc);
    EXPECT_EQ(rc, 0) << out.toStdString();

    out = Lumlog({"logger", "init", netFile, "Boulder/Roof", "--tick-ms", "5"}, &rc);
    ASSERT_EQ(rc, 0) << out.toStdString();
    EXPECT_TRUE(out.contains("initialised and started")) << out.toStdString();
    out = Lumlog({"logger", "status", netFile, "Boulder/Roof", "--tick-ms", "5"}, &rc);
    EXPECT_EQ(rc, 0) << out.toStdString();
    EXPECT_TRUE(out.contains("39.75")) << out.toStdString();
    EXPECT_TRUE(out.contains("105.5")) << out.toStdString();
    EXPECT_TRUE(out.contains("LUMLOG is running")) << out.toStdString();

    out = Lumlog({"logger", "realtime", netFile, "Boulder/Roof", "--count", "2", "--tick-ms", "5"}, &rc);
    EXPECT_EQ(rc, 0) << out.toStdString();
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3) << out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("Date/Time\tCZA\t")) << out.toStdString();
}

// --capture: the transcript of a real session (passwords masked) replays to the same status; a
// failed session still leaves its transcript; a transcript that cannot be written fails the command.
TEST(TransferCommand, CaptureWritesAReplayableTranscript) {
    TempDir dir;
    const QString file = QString::fromStdString(dir.file("status.transcript"));
    int rc = -1;
    {
        Sim sim({"--card-kb", "1024", "--card-used", "20000"});
        QString out = Lumlog({"logger", "status", "--port", sim.where_, "--supervisor", "super", "--tick-ms", "5",
                              "--capture", file},
                             &rc);
        ASSERT_EQ(rc, 0) << out.toStdString();
    }
    const std::string text = ReadFileText(file.toStdString());
    EXPECT_EQ(text.find("H 0 super"), std::string::npos) << text;
    EXPECT_EQ(text.find("lumlog\\r"), std::string::npos) << text;
    QString error;
    auto t = Transcript::Load(file, &error);
    ASSERT_TRUE(t) << error.toStdString();
    EXPECT_TRUE(t->Field("logger").startsWith("tcp://127.0.0.1:"));
    EXPECT_EQ(t->Field("firmware"), "LUMLOG-2, Field Systems, 1999-03-01");
    EXPECT_EQ(t->Field("operation"), "status");
    EXPECT_EQ(t->Field("tick-ms"), "5");
    EXPECT_EQ(t->Field("password"), "******");
    EXPECT_EQ(t->Field("supervisor"), "*****");
    EXPECT_TRUE(t->Field("date").endsWith(" UTC"));
    QString problem;
    const std::string replayed = Replay(*t, &problem);
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    EXPECT_NE(replayed.find("status: card known, 1024 KB"), std::string::npos) << replayed;
    EXPECT_NE(replayed.find("log: Disconnect End"), std::string::npos) << replayed;

    {
        Sim silent({"--fault", "silence"});
        Lumlog({"logger", "status", "--port", silent.where_, "--tick-ms", "2", "--capture", file}, &rc);
        EXPECT_NE(rc, 0);
    }
    t = Transcript::Load(file, &error);
    ASSERT_TRUE(t) << error.toStdString();
    EXPECT_EQ(t->Field("firmware"), "unknown (no sign-on)");
    EXPECT_TRUE(t->Stream(TranscriptRecord::Kind::Sent).startsWith("\r"));
    EXPECT_TRUE(t->Stream(TranscriptRecord::Kind::Received).isEmpty());

    {
        Sim sim({});
        const QString out = Lumlog({"logger", "status", "--port", sim.where_, "--tick-ms", "5", "--capture",
                                    QString::fromStdString(dir.file("no/such/folder/x.transcript"))},
                                   &rc);
        EXPECT_EQ(rc, 1);
        EXPECT_TRUE(out.contains("lumlog: cannot write the transcript ")) << out.toStdString();
    }
}
