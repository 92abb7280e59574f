// lumlog logger download | init | realtime against the lumlogsim program, on a logger of a network.
#include "CommTestSupport.h"
#include "TranscriptReplay.h"

#include "model/Network.h"
#include "support/SimProcess.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

using namespace lumlog;
using namespace lumlog::test;

namespace {

// lumlogsim on a TCP port; stopped with the object.
struct Sim {
    explicit Sim(const QStringList& args) : proc_((EnsureApp(), QStringList{"--tcp", "0"} + args)) {}
    SimProcess proc_;
    const QString where_ = proc_.Where();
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

// A TCP relay between one client and the simulator that records every byte the client sent,
// including what arrives just before the client closes the connection. It serves one
// connection; Recorded() waits until the client has closed it.
class RecordingRelay {
  public:
    explicit RecordingRelay(const QString& simWhere) {
        target_ = static_cast<uint16_t>(simWhere.section(':', -1).toUInt());
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listen_, 1) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            ADD_FAILURE() << "relay cannot listen";
        where_ = QStringLiteral("tcp://127.0.0.1:%1").arg(ntohs(a.sin_port));
        thread_ = std::thread([this] { Serve(); });
    }
    ~RecordingRelay() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        ::close(listen_);
    }
    QString where_;
    std::string Recorded() {
        if (thread_.joinable())
            thread_.join();
        return recorded_;
    }

  private:
    void Serve() {
        pollfd l{listen_, POLLIN, 0};
        while (!stop_ && ::poll(&l, 1, 100) == 0) {
        }
        if (stop_)
            return;
        const int client = ::accept(listen_, nullptr, nullptr);
        const int sim = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(target_);
        if (client < 0 || ::connect(sim, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(client);
            ::close(sim);
            return;
        }
        char buf[4096];
        bool simOpen = true;
        // Ends when the client has closed its side (or a guard of about a minute of silence).
        for (int idle = 0; !stop_ && idle < 600;) {
            pollfd f[2] = {{client, POLLIN, 0}, {sim, static_cast<short>(simOpen ? POLLIN : 0), 0}};
            if (::poll(f, 2, 100) <= 0) {
                ++idle;
                continue;
            }
            idle = 0;
            if (f[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t n = ::read(client, buf, sizeof buf);
                if (n <= 0)
                    break;
                recorded_.append(buf, static_cast<size_t>(n));
                if (simOpen && ::write(sim, buf, static_cast<size_t>(n)) != n)
                    simOpen = false;
            }
            if (simOpen && (f[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t n = ::read(sim, buf, sizeof buf);
                if (n <= 0) {
                    simOpen = false;
                    ::shutdown(client, SHUT_WR);
                } else if (::write(client, buf, static_cast<size_t>(n)) != n) {
                    break;
                }
            }
        }
        ::close(client);
        ::close(sim);
    }
    uint16_t target_ = 0;
    int listen_ = -1;
    std::atomic<bool> stop_{false};
    std::string recorded_;
    std::thread thread_;
};

// A network with the site Boulder and its logger Roof on this communication port.
void BuildNetwork(const TempDir& dir, const QString& commPort) {
    KNetwork net;
    ASSERT_EQ(net.New(dir.path().string()), 0);
    ASSERT_EQ(net.Open(dir.file("lumlog.net")), 0);
    KCommProfile* cp = net.CommProfiles->Add("Simulator");
    ASSERT_NE(cp, nullptr);
    cp->CommPort = commPort.toStdString();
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

void SetCommPort(const TempDir& dir, const QString& commPort) {
    KNetwork net;
    ASSERT_EQ(net.Open(dir.file("lumlog.net")), 0);
    KCommProfile* cp = net.CommProfiles->Find("Simulator");
    ASSERT_NE(cp, nullptr);
    cp->Edit();
    cp->CommPort = commPort.toStdString();
    cp->Update();
}

} // namespace

// The last bytes a command writes (the log-off, the download's final acknowledgement and the
// carriage return back to the prompt) reach the logger before the program exits.
TEST(TransferCommand, TheLoggerReceivesTheLastBytesOfEveryCommand) {
    Sim sim({});
    TempDir dir;
    BuildNetwork(dir, sim.where_);
    const QString netFile = QString::fromStdString(dir.file("lumlog.net"));
    int rc = -1;
    {
        RecordingRelay relay(sim.where_);
        SetCommPort(dir, relay.where_);
        QString out =
            Lumlog({"logger", "download", netFile, "Boulder/Roof", "--tick-ms", "5", "--no-unpack"}, &rc);
        ASSERT_EQ(rc, 0) << out.toStdString();
        const std::string sent = relay.Recorded();
        // After the NAK of the sender's first EOT: the ACK of its repeated EOT, the carriage
        // return that brings the logger back to its prompt, and in the end the log-off.
        const size_t nak = sent.rfind('\x15');
        ASSERT_NE(nak, std::string::npos);
        EXPECT_EQ(sent.substr(nak + 1, 2), std::string("\x06\r"))
            << QByteArray::fromStdString(sent.substr(nak)).toPercentEncoding().toStdString();
        EXPECT_EQ(sent.substr(sent.size() - 4), "H 0\r");
    }
    for (const char* command : {"status", "halt", "go"}) {
        RecordingRelay relay(sim.where_);
        SetCommPort(dir, relay.where_);
        QString out = Lumlog({"logger", command, netFile, "Boulder/Roof", "--tick-ms", "5"}, &rc);
        ASSERT_EQ(rc, 0) << command << ": " << out.toStdString();
        const std::string sent = relay.Recorded();
        EXPECT_TRUE(sent.size() >= 4 && sent.compare(sent.size() - 4, 4, "H 0\r") == 0)
            << command << " sent: " << QByteArray::fromStdString(sent).toPercentEncoding().toStdString();
    }
}

TEST(TransferCommand, DownloadInitAndRealTimeOnALoggerOfANetwork) {
    Sim sim({});
    TempDir dir;
    BuildNetwork(dir, sim.where_);
    const QString netFile = QString::fromStdString(dir.file("lumlog.net"));
    int rc = -1;
    QString out = Lumlog({"logger", "download", netFile, "Boulder/Roof", "--tick-ms", "5"}, &rc);
    ASSERT_EQ(rc, 0) << out.toStdString(); // downloaded and unpacked
    const QString path = out.section('\n', 0, 0).trimmed();
    EXPECT_TRUE(path.contains("/Boulder/Roof/") && path.contains("/BLD") && path.endsWith(".xmd"))
        << out.toStdString();
    EXPECT_EQ(std::filesystem::file_size(path.toStdString()) % 128, 0u);
    const std::string log = ReadFileText(dir.file("Boulder/Roof/lumlog.log"));
    EXPECT_NE(log.find("Download T 1; Ok '" + path.toStdString() + "' Size="), std::string::npos) << log;
    // The downloaded file unpacks with the default factor, at the site's night too (the simulator's
    // buffer then holds night records, which unpack to about seven times their size).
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

// A card with nothing on it (no supervisor, so its fill is not known beforehand): the command says
// that the logger had no data, leaves no file in the profile folder and unpacks nothing.
TEST(TransferCommand, DownloadFromAnEmptyCardKeepsNoFile) {
    Sim sim({"--card-kb", "512", "--card-used", "0"});
    TempDir dir;
    BuildNetwork(dir, sim.where_);
    {
        KNetwork net;
        ASSERT_EQ(net.Open(dir.file("lumlog.net")), 0);
        net.Sites->Requery();
        KSite* site = net.Sites->Find("Boulder/");
        ASSERT_NE(site, nullptr);
        site->LUMLOGs->Requery();
        KLUMLOG* logger = site->LUMLOGs->Find("Roof/");
        ASSERT_NE(logger, nullptr);
        logger->Edit();
        logger->PCMCIASize = 512;
        logger->SupervisorPassword.clear();
        logger->Update();
    }
    int rc = -1;
    const QString out = Lumlog({"logger", "download", QString::fromStdString(dir.file("lumlog.net")),
                                "Boulder/Roof", "--tick-ms", "5"},
                               &rc);
    EXPECT_EQ(rc, 1) << out.toStdString();
    EXPECT_TRUE(
        out.contains(QRegularExpression("lumlog: LUMLOG.Download on [^:]*port [0-9]+: the LUMLOG had no data "
                                        "to download.  No data file was written.")))
        << out.toStdString();
    EXPECT_FALSE(out.contains("unpack factor")) << out.toStdString();
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("Boulder/Roof/Default")))
        files.push_back(e.path().filename().string());
    EXPECT_TRUE(std::none_of(files.begin(), files.end(),
                             [](const std::string& f) { return f.find(".xmd") != std::string::npos; }));
}

// A transfer that ends before what the status reported has arrived fails the command with the
// amount missing; what arrived is kept under a partial name and nothing is unpacked.
TEST(TransferCommand, DownloadEndingEarlyFailsAndKeepsAPartialFile) {
    Sim sim({"--pattern-data", "--buffer-bytes", "4278", "--fault", "xmodem-short=4"});
    TempDir dir;
    BuildNetwork(dir, sim.where_);
    int rc = -1;
    const QString out = Lumlog({"logger", "download", QString::fromStdString(dir.file("lumlog.net")),
                                "Boulder/Roof", "--tick-ms", "5"},
                               &rc);
    EXPECT_EQ(rc, 1) << out.toStdString();
    EXPECT_TRUE(out.contains("512 of the 4,278 bytes in the LUMLOG's buffer arrived (3,766 bytes missing)."))
        << out.toStdString();
    EXPECT_FALSE(out.contains("unpack factor")) << out.toStdString();
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("Boulder/Roof/Default")))
        if (e.path().extension() == ".xmd")
            files.push_back(e.path().filename().string());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].ends_with("-partial.xmd")) << files[0];
}

// A profile value the logger would reject stops the initialisation before the logger is halted.
TEST(TransferCommand, InitRefusesAProfileOutsideItsRangesBeforeHaltingTheLogger) {
    Sim sim({});
    TempDir dir;
    BuildNetwork(dir, sim.where_);
    {
        KNetwork net;
        ASSERT_EQ(net.Open(dir.file("lumlog.net")), 0);
        net.Sites->Requery();
        KSite* site = net.Sites->Find("Boulder/");
        ASSERT_NE(site, nullptr);
        site->LUMLOGs->Requery();
        KLUMLOG* logger = site->LUMLOGs->Find("Roof/");
        ASSERT_NE(logger, nullptr);
        logger->Profiles->Requery();
        KLUMLOGProfile* p = logger->Profiles->Find("Default/");
        ASSERT_NE(p, nullptr);
        p->Edit();
        p->Config.SampleEvery = 0; // as a hand-edited profile.ini can hold
        p->Config.Counter[2] = 77;
        p->Update();
    }
    const QString netFile = QString::fromStdString(dir.file("lumlog.net"));
    int rc = -1;
    QString out = Lumlog({"logger", "init", netFile, "Boulder/Roof", "--tick-ms", "5"}, &rc);
    EXPECT_NE(rc, 0) << out.toStdString();
    EXPECT_TRUE(out.contains("SampleEvery=0 is outside its range 1..43200")) << out.toStdString();
    EXPECT_TRUE(out.contains("Counter2=77 is outside its range 0..14")) << out.toStdString();
    EXPECT_TRUE(out.contains("No setting was sent to the LUMLOG.")) << out.toStdString();
    EXPECT_NE(ReadFileText(dir.file("Boulder/Roof/lumlog.log")).find("SampleEvery=0 is outside its range"),
              std::string::npos);
    out = Lumlog({"logger", "status", netFile, "Boulder/Roof", "--tick-ms", "5"}, &rc);
    EXPECT_EQ(rc, 0) << out.toStdString();
    EXPECT_TRUE(out.contains("LUMLOG is running")) << out.toStdString();
}

// --capture: the transcript of a real session (passwords masked) replays to the same status; a
// failed session still leaves its transcript; a transcript that cannot be written fails the command.
TEST(TransferCommand, CaptureWritesAReplayableTranscript) {
    TempDir dir;
    const QString file = QString::fromStdString(dir.file("status.transcript"));
    int rc = -1;
    {
        Sim sim({"--card-kb", "1024", "--card-used", "20000"});
        QString out = Lumlog({"logger", "status", "--port", sim.where_, "--supervisor", "super", "--tick-ms",
                              "5", "--capture", file},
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

// Passwords given on the command line are masked by the bytes that went on the line (Latin-1 for
// the logger), in the commands, their echoes and the header's lengths, and a password that
// contains the other one is masked as a whole.
TEST(TransferCommand, CaptureMasksThePasswordsAsTheyWentOnTheLine) {
    TempDir dir;
    const QString file = QString::fromStdString(dir.file("status.transcript"));
    const struct {
        QString password, supervisor;
    } cases[] = {{QStringLiteral("pässwörd"), QStringLiteral("sü")}, {"lumlog", "lumlog2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.supervisor.toStdString());
        int rc = -1;
        {
            Sim sim({"--password", c.password, "--supervisor", c.supervisor, "--card-kb", "64"});
            const QString out = Lumlog({"logger", "status", "--port", sim.where_, "--password", c.password,
                                        "--supervisor", c.supervisor, "--tick-ms", "5", "--capture", file},
                                       &rc);
            ASSERT_EQ(rc, 0) << out.toStdString();
            EXPECT_FALSE(out.contains("Requires Supervisor Login!")) << out.toStdString();
        }
        const QByteArray text = QByteArray::fromStdString(ReadFileText(file.toStdString()));
        for (const QString& secret : {c.password, c.supervisor})
            for (const QByteArray& bytes : {secret.toLatin1(), secret.toUtf8()})
                EXPECT_FALSE(text.contains(Transcript::Escape(bytes))) << text.toStdString();
        EXPECT_FALSE(text.contains("*2")) << text.toStdString();
        QString error;
        auto t = Transcript::Load(file, &error);
        ASSERT_TRUE(t) << error.toStdString();
        const QByteArray operatorStars(c.password.toLatin1().size(), '*');
        const QByteArray supervisorStars(c.supervisor.toLatin1().size(), '*');
        EXPECT_EQ(t->Field("password"), QString::fromLatin1(operatorStars));
        EXPECT_EQ(t->Field("supervisor"), QString::fromLatin1(supervisorStars));
        EXPECT_TRUE(t->Stream(TranscriptRecord::Kind::Sent)
                        .startsWith("\r" + operatorStars + "\rH 0 " + supervisorStars + "\r"))
            << text.toStdString();
        EXPECT_TRUE(t->Stream(TranscriptRecord::Kind::Received).contains("H 0 " + supervisorStars + "\r\n>"))
            << text.toStdString();
        QString problem;
        const std::string replayed = Replay(*t, &problem);
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        EXPECT_NE(replayed.find("status: card known, 64 KB"), std::string::npos) << replayed;
    }
}

// A FIFO or a device named as the transcript is written in place and stays what it was; a device
// that takes nothing (a full disk) fails the command with the reason.
TEST(TransferCommand, CaptureWritesFifosAndDevicesInPlace) {
    Sim sim({});
    TempDir dir;
    const std::string fifo = dir.file("capture.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Read without blocking: a program that replaced the FIFO would never open it.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    std::atomic<bool> stop{false};
    std::string got;
    std::thread reader([&] {
        bool seen = false;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char buf[4096];
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0) {
                    got.append(buf, static_cast<size_t>(n));
                    seen = true;
                    continue;
                }
                if (n == 0 && seen)
                    break; // the writer closed it
            }
            if (stop)
                break;
        }
    });
    int rc = -1;
    QString out = Lumlog({"logger", "status", "--port", sim.where_, "--tick-ms", "5", "--capture",
                          QString::fromStdString(fifo)},
                         &rc);
    stop = true;
    reader.join();
    ::close(fd);
    EXPECT_EQ(rc, 0) << out.toStdString();
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(got.rfind("# LUMLOG session transcript 1\n", 0), 0u) << got;
    EXPECT_NE(got.find("> S 0\\r\n"), std::string::npos) << got;

    const std::string full = FullDevice(dir);
    out = Lumlog({"logger", "status", "--port", sim.where_, "--tick-ms", "5", "--capture",
                  QString::fromStdString(full)},
                 &rc);
    EXPECT_EQ(rc, 1) << out.toStdString();
    EXPECT_TRUE(out.contains(
        QString::fromStdString("lumlog: cannot write the transcript " + full + ": No space left on device")))
        << out.toStdString();
    ASSERT_EQ(::stat(full.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A logger that takes "S -1" and then sends nothing: the command ends after the sample interval
// and the session's time-out, says so, switches the printing off and signs off.
TEST(TransferCommand, RealTimeWithoutPacketsEndsWithTheTimeOut) {
    Sim sim({"--fault", "realtime-silent"});
    TempDir dir;
    BuildNetwork(dir, sim.where_);
    int rc = -1;
    const QString out = Lumlog({"logger", "realtime", QString::fromStdString(dir.file("lumlog.net")),
                                "Boulder/Roof", "--count", "2", "--tick-ms", "2"},
                               &rc);
    EXPECT_EQ(rc, 1) << out.toStdString();
    // 15 seconds between samples (the simulator's) and the 20 of the time-out
    EXPECT_TRUE(
        out.contains("LUMLOG.RawRealTime on port ") &&
        out.contains(": failed timing out and was expected to complete within 35 seconds. No real-time "
                     "packet came (0 of 2 printed)."))
        << out.toStdString();
    const std::string log = ReadFileText(dir.file("Boulder/Roof/lumlog.log"));
    EXPECT_NE(log.find("within 35 seconds"), std::string::npos) << log;
    EXPECT_NE(log.find("RawRealTime S -4"), std::string::npos) << log;
    EXPECT_NE(log.find("Disconnect End"), std::string::npos) << log;
}

// A status reply the decoder cannot read fails the command with the reason instead of printing a
// status of zeros; a status typed in the terminal is never printed with empty fields.
TEST(TransferCommand, AStatusReplyThatCannotBeReadIsNoStatus) {
    int rc = -1;
    {
        Sim sim({"--fault", "partial"});
        const QString out = Lumlog({"logger", "status", "--port", sim.where_, "--tick-ms", "5"}, &rc);
        EXPECT_EQ(rc, 1) << out.toStdString();
        EXPECT_TRUE(out.contains("lumlog: LUMLOG.Status on ") &&
                    out.contains(": the logger's status reply cannot be read (the reply has no "))
            << out.toStdString();
        EXPECT_FALSE(out.contains("Board ID:")) << out.toStdString();
    }
    Sim sim({});
    QProcess p;
    p.setProgram(QStringLiteral(LUMLOG_BINARY_DIR "/tools/lumlog"));
    p.setArguments({"logger", "terminal", "--port", sim.where_, "--tick-ms", "5"});
    p.start();
    ASSERT_TRUE(p.waitForStarted());
    p.write("S 0\r");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    // The logger answered the pasted line before the status operation began: that reply is the
    // status, printed once in the terminal (the logger is asked once) and decoded.
    EXPECT_TRUE(out.contains("Board ID:            $0A12\n")) << out.toStdString();
    EXPECT_EQ(out.count("ID $0A12 SHD-0042 V2.31\r\n"), 1) << out.toStdString(); // not the log line
    EXPECT_FALSE(out.contains("Board ID:            $\n")) << out.toStdString();
}
