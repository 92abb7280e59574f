// The session against the lumlogsim program: over a pseudo-terminal, over TCP and through the
// simulated Hayes modem. The simulator runs 50 times faster than real time and the session's
// ticks are 5 ms, so a 20-second time-out lasts 1.8 s and a 1-second redial pause 90 ms.
#include "CommTestSupport.h"

#include "comm/Wait.h"

#include "model/Network.h"
#include "support/SimProcess.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

using namespace lumlog;
using namespace lumlog::test;

namespace {

// Each simulated second counts 18 ticks, so at 5 ms a tick a second lasts 90 ms; the time bounds
// below are built as seconds × 18 × kTickMs.
constexpr int kTickMs = 5;

// Base classes are built in declaration order, so listing this first makes EnsureApp run before
// test::SimProcess starts the simulator.
struct AppFirst {
    AppFirst() { EnsureApp(); }
};
// lumlogsim with the application object created first.
struct SimProcess : AppFirst, test::SimProcess {
    // Arguments go unchanged to test::SimProcess; AppFirst has already run by the time its
    // constructor starts.
    explicit SimProcess(QStringList args = {}) : test::SimProcess(std::move(args)) {}
};

// Owns one session for one test. The QPointer turns null if the session is deleted elsewhere, so
// the destructor's delete then does nothing.
struct Connection {
    QPointer<TLUMLOGCom> session;
    LogCapture log;
    // The body runs before the members are destroyed, so the session is deleted while the
    // LogCapture attached to it still exists.
    ~Connection() {
        delete session.data();
        FlushDeletes();
    }
};

// A direct line to the simulator: "Direct to COM1 (<pty>)" or "tcp://...".
void OpenDirect(Connection& c, const SimProcess& sim) {
    // The tick is set before Open so that every wait in the session, from the first, uses 5 ms
    // ticks.
    c.session = new TLUMLOGCom(sim.CommPort(), SerialSettings{});
    c.session->SetTickMs(kTickMs);
    c.log.Attach(c.session);
    c.session->Open({});
}

// Records what the session sends to the dial monitor. Empty lines are dropped, and each
// acknowledgement request is counted, so the modem tests can check it was asked for once when
// retries ran out and never after a success or a cancel.
struct DialLog : TDialMonitor {
    QStringList lines;
    QString text;
    int acknowledged = 0;
    void AddLine(const QString& t) override {
        if (!t.isEmpty())
            lines << t;
    }
    void AddText(const QString& t) override { text += t; }
    void WaitAcknowledge(const QString& t) override {
        lines << t;
        ++acknowledged;
    }
};

// Each TEST_P below runs once with "pty" and once with "tcp"; the instantiation is near the end of
// the file.
class EndToEnd : public ::testing::TestWithParam<const char*> {};

// A whole working session: sign-on, status, supervisor login, halt, clock, restart, sign-off.
TEST_P(EndToEnd, GoodSession) {
    QStringList args;
    if (QString::fromLatin1(GetParam()) == QLatin1String("tcp"))
        args << QStringLiteral("--tcp") << QStringLiteral("0");
    // The card is 512 KB with 10240 bytes used, so the status later shows CardSizeKB 512 and about
    // 10240 / 1024 = 10 KB used.
    args << QStringLiteral("--card-kb") << QStringLiteral("512") << QStringLiteral("--card-used")
         << QStringLiteral("10240");
    SimProcess sim(args);
    // An empty Where means the simulator reported no line, and every later step would fail; the
    // assertion stops the test here.
    ASSERT_FALSE(sim.Where().isEmpty());
    Connection c;
    OpenDirect(c, sim);
    auto banner = c.session->Hello(QStringLiteral("lumlog"));
    EXPECT_EQ(banner.Type, QStringLiteral("LUMLOG-2"));
    c.session->GetStatus();
    EXPECT_EQ(c.session->Status().BoardId, "$0A12");
    EXPECT_FALSE(c.session->Status().CardStatusKnown);
    c.session->Login(QStringLiteral("super"));
    c.session->Pause(18);
    // Go(false) comes after Login because the expected log shows the supervisor login before "Go G
    // 0 ". The status read next must then show bit 0 of SystemFlags set.
    c.session->Go(false);
    c.session->SetTime(0, 2024, 6, 30, 23, 59, 50);
    c.session->GetStatus();
    const LUMLOGStatus& s = c.session->Status();
    EXPECT_EQ(s.SystemFlags & 1, 1);
    EXPECT_EQ(s.Date, "06/30/2024");
    // The clock was set to 23:59:50, and the simulator runs 50 times faster, so by the time status
    // is read the time may have rolled past midnight.
    EXPECT_TRUE(s.Time.rfind("23:59:5", 0) == 0 || s.Time.rfind("00:00:", 0) == 0) << s.Time;
    EXPECT_TRUE(s.CardStatusKnown);
    EXPECT_EQ(s.CardSizeKB, 512);
    EXPECT_NEAR(s.CardUsedKB, 10.0f, 0.15f); // a generated data file of at most 10240 bytes
    c.session->Go(true);
    c.session->Disconnect();
    // InOrder checks the sequence of log lines; the login line carries stars where the password
    // was sent.
    EXPECT_TRUE(c.log.InOrder({"Hello Start", "Hello End", "Status Start", "Status S 0 ", "Status End",
                               "Status Memcard Start", "Status Memcard End", "Login Start", "Login H 0 *****",
                               "Login End", "Go Start", "Go G 0 ", "Go End", "Time Start",
                               "Time U 0 2024 6 30 23 59 50 ", "Time End", "Disconnect Start",
                               "Disconnect H 0", "Disconnect End"}))
        << c.log.lines.join('\n').toStdString();
}

// With the silence fault the simulator never answers, so Hello must fail on its 20-second
// time-out.
TEST_P(EndToEnd, SilentLoggerTimesOut) {
    QStringList args{QStringLiteral("--fault"), QStringLiteral("silence")};
    if (QString::fromLatin1(GetParam()) == QLatin1String("tcp"))
        args << QStringLiteral("--tcp") << QStringLiteral("0");
    SimProcess sim(args);
    Connection c;
    OpenDirect(c, sim);
    QElapsedTimer t;
    t.start();
    std::string err = ErrorOf([&] { c.session->Hello(QStringLiteral("lumlog")); });
    // The message names the line as this computer knows it: the device, or the device server.
    QString where = sim.Where();
    const QString place = where.startsWith(QLatin1String("tcp://"))
                              ? where.mid(6).replace(QLatin1Char(':'), QLatin1String(" port "))
                              : QStringLiteral("port 1 (%1)").arg(where);
    EXPECT_EQ(err, "LUMLOG.Hello on " + place.toStdString() +
                       ": failed timing out and was expected to complete within 20 seconds.");
    // 20 s × 18 ticks × 5 ms = 1800 ms; the 50 ms margin gives 1750 ms as the least that counts as
    // a real time-out.
    EXPECT_GE(t.elapsed(), 20 * 18 * kTickMs - 50);
}

// The line drops while the status command waits, and right after a reply.
TEST_P(EndToEnd, LineDrop) {
    bool tcp = QString::fromLatin1(GetParam()) == QLatin1String("tcp");
    // over TCP the connection is the carrier (109); a vanished serial device is a line error (101)
    const char* expected = tcp ? "The Carrier Detect signal was lost." : "The line was disconnected.";
    // line-drop=1 cuts the line while the first status command waits. line-drop-idle=2 cuts it
    // after a reply, during the pause, so the second GetStatus finds the line gone. Either way the
    // error must start with "LUMLOG.Status".
    for (const char* fault : {"line-drop=1", "line-drop-idle=2"}) {
        SCOPED_TRACE(fault);
        QStringList args{QStringLiteral("--fault"), QString::fromLatin1(fault)};
        if (tcp)
            args << QStringLiteral("--tcp") << QStringLiteral("0");
        SimProcess sim(args);
        Connection c;
        OpenDirect(c, sim);
        c.session->Hello(QStringLiteral("lumlog"));
        std::string err = ErrorOf([&] {
            c.session->GetStatus();
            c.session->Pause(100); // the drop after the reply arrives while idle
            c.session->GetStatus();
        });
        EXPECT_NE(err.find(expected), std::string::npos) << err;
        // rfind with a start position of 0 can only match at the beginning, so this checks that
        // the error starts with the prefix.
        EXPECT_EQ(err.rfind("LUMLOG.Status", 0), 0u) << err;
    }
}

// Gives the parameter values "pty" and "tcp" read by GetParam above.
INSTANTIATE_TEST_SUITE_P(Lines, EndToEnd, ::testing::Values("pty", "tcp"));

// Dial-up through the simulated modem on a pseudo-terminal.
struct ModemCall {
    // Members are built in declaration order, so sim exists before the body reads sim.Where(), and
    // dial exists before its address is passed to the session.
    explicit ModemCall(const QStringList& faults) : sim(QStringList{QStringLiteral("--modem")} + faults) {
        session = new TLUMLOGCom(QStringLiteral("Modem (%1)").arg(sim.Where()), SerialSettings{});
        session->SetTickMs(kTickMs);
        session->SetDialMonitor(&dial);
        log.Attach(session);
    }
    // The session is deleted first, while dial, which it reports to, and sim still exist.
    ~ModemCall() {
        delete session.data();
        FlushDeletes();
    }
    // pause is the redial wait in seconds, default 1. Both the phone number and the device name
    // are passed with the dial options.
    void Open(int attempts, int pause = 1) {
        session->Open({.Dial = true,
                       .PhoneNumber = QStringLiteral("5551234"),
                       .Device = QStringLiteral("Modem (%1)").arg(sim.Where()),
                       .MaxAttempts = attempts,
                       .RedialWait = pause});
    }
    SimProcess sim;
    QPointer<TLUMLOGCom> session;
    DialLog dial;
    LogCapture log;
};

// A clean call: one attempt connects at 9600 bps. After Disconnect the logger hangs up, and the
// session must close itself without being deleted here.
TEST(Modem, ConnectsAndHangsUpWhenTheLoggerSignsOff) {
    ModemCall call({});
    call.Open(3);
    EXPECT_TRUE(call.session->Dialed());
    EXPECT_TRUE(call.session->Connected());
    EXPECT_TRUE(call.dial.lines.contains(QStringLiteral("Successful modem connection (9600) bps")));
    EXPECT_TRUE(call.log.InOrder({"Attempt #1", "TAPI Dial Start", "Phone #5551234", "Call was started",
                                  "Dialing...", "Successful modem connection (9600) bps", "TAPI Dial End"}))
        << call.log.lines.join('\n').toStdString();
    call.session->Hello(QStringLiteral("lumlog"));
    call.session->GetStatus();
    EXPECT_EQ(call.session->Status().HeadId, "SHD-0042");
    call.session->Disconnect();
    // the logger hangs up: the modem's NO CARRIER closes the session
    WaitUntil([&] { return call.session.isNull() || call.log.Has("RECEIVED A CARRIER BREAK!!!!!"); });
    FlushDeletes();
    EXPECT_TRUE(call.session.isNull());
    EXPECT_TRUE(call.log.Has("Connection dropped"));
}

TEST(Modem, BusyTwiceThenConnects) {
    // modem-busy=2 answers busy twice. With 3 attempts and a 2-second pause, the third attempt
    // connects after two pauses.
    ModemCall call({QStringLiteral("--fault"), QStringLiteral("modem-busy=2")});
    QElapsedTimer t;
    t.start();
    call.Open(3, 2);
    EXPECT_TRUE(call.session->Connected());
    EXPECT_EQ(call.log.lines.count(QStringLiteral("The called number was busy")), 2);
    EXPECT_EQ(call.log.lines.count(QStringLiteral("Waiting 2 seconds before redial")), 2);
    EXPECT_TRUE(call.log.Has("Attempt #3"));
    // 2 pauses × 2 s × 18 ticks × 5 ms = 720 ms at least.
    EXPECT_GE(t.elapsed(), 2 * 2 * 18 * kTickMs); // two redial pauses
    EXPECT_EQ(call.dial.acknowledged, 0);
    call.session->Hello(QStringLiteral("lumlog"));
}

TEST(Modem, NoAnswerExhaustsTheAttempts) {
    // No answer and no dial tone must both end the same way: each attempt used, then one request
    // for acknowledgement.
    for (const char* fault : {"modem-no-answer", "modem-no-dialtone"}) {
        SCOPED_TRACE(fault);
        ModemCall call({QStringLiteral("--fault"), QString::fromLatin1(fault)});
        QElapsedTimer t;
        t.start();
        // A modem on a device without a COM number: the device names the line.
        EXPECT_EQ(ErrorOf([&] { call.Open(2); }), "LUMLOG.TAPI Dial on " + call.sim.Where().toStdString() +
                                                      ": Tapi Dial Failure (no dialtone, no answer, busy)");
        // the pause follows the last failed attempt as well
        EXPECT_EQ(call.log.lines.count(QStringLiteral("Waiting 1 seconds before redial")), 2);
        // Two pauses of 1 s each follow the two attempts, so at least 2 × 18 × 5 = 180 ms.
        EXPECT_GE(t.elapsed(), 2 * 18 * kTickMs);
        EXPECT_TRUE(call.log.Has(
            "A modem connection was not established due to no dialtone, no answer, or some other error"));
        EXPECT_EQ(call.dial.acknowledged, 1);
        EXPECT_TRUE(
            call.dial.lines.contains(QStringLiteral("Number of retries exceeded.  Please acknowledge.")));
        EXPECT_FALSE(call.session->Connected());
    }
}

TEST(Modem, CancelStopsDialingAtOnce) {
    ModemCall call({QStringLiteral("--fault"), QStringLiteral("modem-no-answer")});
    // The cancel is queued rather than called inside the log signal, so it runs from the event
    // loop while Open is still dialing. The failure must come before a second attempt starts.
    QObject::connect(call.session, &TLUMLOGCom::SessionLog, call.session, [&](TLUMLOGCom* s) {
        if (s->LogText() == QLatin1String("Dialing..."))
            QMetaObject::invokeMethod(
                s, [s] { s->CancelDial(); }, Qt::QueuedConnection);
    });
    EXPECT_EQ(ErrorOf([&] { call.Open(5); }), "LUMLOG.TAPI Dial on " + call.sim.Where().toStdString() +
                                                  ": Tapi Dial Failure (no dialtone, no answer, busy)");
    EXPECT_TRUE(call.log.Has("TAPI acknowledged Cancel (Yes)"));
    EXPECT_TRUE(call.log.Has("User cancelled call - please wait"));
    EXPECT_TRUE(call.log.Has("Call was cancelled"));
    EXPECT_FALSE(call.log.Has("Attempt #2"));
    EXPECT_EQ(call.dial.acknowledged, 0); // no acknowledgement after a cancel
}

// The operators' command line against the simulator: the demo of the logger status.
TEST(LoggerCommand, StatusGoAndHalt) {
    // Error flags 04 make the status report "Err #4" and "Error $04".
    SimProcess sim({QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--error-flags"),
                    QStringLiteral("04")});
    // Runs the command-line tool against this simulator with 5 ms ticks. It waits up to 30 s,
    // stores the exit code through rc, and returns stdout and stderr together.
    auto run = [&](QStringList args, int* rc) {
        QProcess p;
        p.setProgram(QStringLiteral(LUMLOG_BINARY_DIR "/tools/lumlog"));
        p.setArguments(QStringList{QStringLiteral("logger")} + args +
                       QStringList{QStringLiteral("--port"), sim.Where(), QStringLiteral("--tick-ms"),
                                   QStringLiteral("5")});
        p.start();
        p.waitForFinished(30000);
        *rc = p.exitCode();
        return QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    };
    int rc = -1;
    QString out =
        run({QStringLiteral("status"), QStringLiteral("--supervisor"), QStringLiteral("super")}, &rc);
    EXPECT_EQ(rc, 0) << out.toStdString();
    for (const char* line : {"Board ID:            $0A12", "SHD Head ID:         SHD-0042",
                             "Firmware:            LUMLOG-2   Author: Field Systems   Date: 1999-03-01",
                             "System Status:       LUMLOG is running (Err #4)",
                             "Memory Card:         No Card", "Error $04", "Status Memcard M 0  NO CARD  >"})
        EXPECT_TRUE(out.contains(QLatin1String(line))) << line << "\n" << out.toStdString();
    // Each run is a separate process, so the halted state seen by the next plain status call is
    // kept by the simulator.
    out = run({QStringLiteral("halt"), QStringLiteral("--supervisor"), QStringLiteral("super")}, &rc);
    EXPECT_EQ(rc, 0) << out.toStdString();
    out = run({QStringLiteral("status")}, &rc);
    EXPECT_TRUE(out.contains(QLatin1String("LUMLOG is halted"))) << out.toStdString();
    // A wrong supervisor password must fail with exit code 1. The message names the line by host
    // and port.
    out = run({QStringLiteral("go"), QStringLiteral("--supervisor"), QStringLiteral("wrong")}, &rc);
    EXPECT_EQ(rc, 1);
    // A device server is named by its host and port.
    EXPECT_TRUE(out.contains(QLatin1String("LUMLOG.Go on 127.0.0.1 port "))) << out.toStdString();
    // A bad operator password fails at sign-on, before any supervisor step.
    out = run({QStringLiteral("status"), QStringLiteral("--password"), QStringLiteral("bad")}, &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(out.contains(QLatin1String("invalid operator password."))) << out.toStdString();
}

// The plain terminal: what is typed goes to the logger, a typed "S 0" shows the decoded status.
TEST(LoggerCommand, Terminal) {
    // Drives the interactive terminal through the process's stdin and stdout.
    SimProcess sim({QStringLiteral("--tcp"), QStringLiteral("0")});
    QProcess p;
    p.setProgram(QStringLiteral(LUMLOG_BINARY_DIR "/tools/lumlog"));
    p.setArguments({QStringLiteral("logger"), QStringLiteral("terminal"), QStringLiteral("--port"),
                    sim.Where(), QStringLiteral("--tick-ms"), QStringLiteral("5")});
    p.start();
    p.waitForStarted(10000);
    p.write("X 1\ns 0");
    QElapsedTimer t;
    t.start();
    QByteArray out;
    // Reads until the decoded status appears, or 20 s pass, before closing stdin. Closing stdin is
    // what lets the tool exit with code 0.
    while (!out.contains("Board ID:") && t.elapsed() < 20000) {
        p.waitForReadyRead(200);
        out += p.readAllStandardOutput();
    }
    p.closeWriteChannel();
    p.waitForFinished(20000);
    out += p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(out.contains("X 1\r\n??\r\n>")) << out.toStdString(); // the logger's own answer
    EXPECT_TRUE(out.contains("Board ID:            $0A12")) << out.toStdString();
}

// The command line finds the logger, its communication profile and passwords in a network and
// writes every step into the logger's text log.
TEST(LoggerCommand, LoggerOfANetwork) {
    // The simulator uses passwords other than the ones in the other tests, so signing on only
    // works if the tool takes them from the network's logger record.
    SimProcess sim({QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--password"),
                    QStringLiteral("Op3n"), QStringLiteral("--supervisor"), QStringLiteral("Sup3r")});
    TempDir dir;
    {
        KNetwork net;
        ASSERT_EQ(net.New(dir.path().string()), 0);
        ASSERT_EQ(net.Open(dir.file("lumlog.net")), 0);
        KCommProfile* cp = net.CommProfiles->Add("Simulator");
        ASSERT_NE(cp, nullptr);
        cp->CommPort = sim.Where().toStdString();
        cp->Update();
        KSite* site = net.Sites->Add("Boulder");
        ASSERT_NE(site, nullptr);
        site->Update();
        KLUMLOG* logger = site->LUMLOGs->Add("Roof");
        ASSERT_NE(logger, nullptr);
        logger->CommProfile = "Simulator";
        logger->UserPassword = "Op3n";
        logger->SupervisorPassword = "Sup3r";
        logger->Update();
    }
    QProcess p;
    p.setProgram(QStringLiteral(LUMLOG_BINARY_DIR "/tools/lumlog"));
    // "Boulder/Roof" names the logger by site and logger name. Its text log is read from the
    // matching Boulder/Roof folder under the network.
    p.setArguments({QStringLiteral("logger"), QStringLiteral("halt"),
                    QString::fromStdString(dir.file("lumlog.net")), QStringLiteral("Boulder/Roof"),
                    QStringLiteral("--tick-ms"), QStringLiteral("5")});
    p.start();
    p.waitForFinished(30000);
    QString out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("Data collection stopped."))) << out.toStdString();
    std::string log = ReadFileText(dir.file("Boulder/Roof/lumlog.log"));
    for (const char* step : {"Hello Start", "Hello FirmWareType LUMLOG-2", "Login H 0 *****", "Go G 0 ",
                             "Disconnect End", "Ending Communication Session."})
        EXPECT_NE(log.find(step), std::string::npos) << step << "\n" << log;
    // The supervisor password must appear nowhere in the log, only stars in its place.
    EXPECT_EQ(log.find("Sup3r"), std::string::npos); // no password in the log

    // "Boulder/Attic" was never added to the network, so the tool must fail before any
    // communication. That is why no tick option is given.
    p.setArguments({QStringLiteral("logger"), QStringLiteral("status"),
                    QString::fromStdString(dir.file("lumlog.net")), QStringLiteral("Boulder/Attic")});
    p.start();
    p.waitForFinished(30000);
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardError())
                    .contains(QLatin1String("Unable to find the LUMLOG")));
}

} // namespace
