// Initialisation without its window: clock, zone, adjustments, network time (against xinetd's
// Time Protocol service on loopback) and the OK sequence.
#include "comm/InitController.h"
#include "comm/TimeProtocol.h"
#include "QtApp.h"
#include "support/TestSupport.h"
#include "support/Xinetd.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace lumlog;

namespace {

// Builds a clock value from local calendar fields through ClockFromFields, with the time of day
// defaulting to midnight. The values count seconds from 1900, which is why the network tests
// subtract kUnixEpochFrom1900 before comparing with std::time.
int64_t At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return ClockFromFields({y, mo, d, h, mi, s});
}

// Records each window call as one text line, so a test can check the window's share of a sequence
// by comparing log with an expected vector. The fields confirm, init, start and view are the
// answers that Confirm hands back.
struct Window : TInitWindow {
    std::vector<std::string> log;
    bool confirm = true, init = true, start = true, view = true;
    void ShowError(const std::string& t) override { log.push_back("error: " + t); }
    void ShowInformation(const std::string& t) override { log.push_back("info: " + t); }
    // Writes the three choices through its reference parameters and returns confirm. When that is
    // false the controller sends nothing, as the cancelled case shows.
    bool Confirm(bool& i, bool& s, bool& v) override {
        log.push_back("confirm");
        i = init;
        s = start;
        v = view;
        return confirm;
    }
    void WriteTerminal(const std::string& t) override { log.push_back("terminal: " + t); }
    void MinimizeAndHideButtons() override { log.push_back("minimize"); }
    void CloseWindow() override { log.push_back("close"); }
};

// Turns each target call into a text line in calls and can be made to throw on one of them, so the
// OK tests check both the order of commands and where a failure stops the sequence.
struct Target : TInitTarget {
    std::vector<std::string> calls;
    std::string failOn; // the call that throws
    // The call is recorded before the throw, so a failing command still ends the expected list.
    // The check is a prefix match: failOn "U" fails the clock line "U 3 2000 ...", and an empty
    // failOn never fails.
    void Call(const std::string& c) {
        calls.push_back(c);
        if (!failOn.empty() && c.rfind(failOn, 0) == 0)
            throw std::runtime_error("failed " + failOn);
    }
    // In the OK cases a is TimeAdjust and the rest are UTC fields. Local 07:08:09 in the bias -60
    // zone gives "U 3 2000 3 5 6 8 9"; with bias 0 and default settings the line is "U 0 2000 3 5
    // 7 8 9".
    void SetTime(int a, int y, int mo, int d, int h, int mi, int s) override {
        char buf[80];
        std::snprintf(buf, sizeof buf, "U %d %d %d %d %d %d %d", a, y, mo, d, h, mi, s);
        Call(buf);
    }
    // Each float is truncated to int so the expected text stays exact: BandOffset 2, MotorAngle
    // 10, Longitude 105 and Latitude 40 give "Locate 2 10 105 40".
    void Locate(float b, float m, float lon, float lat) override {
        Call("Locate " + std::to_string(int(b)) + " " + std::to_string(int(m)) + " " +
             std::to_string(int(lon)) + " " + std::to_string(int(lat)));
    }
    void SendProfile() override { Call("Profile"); }
    void Go(bool s) override { Call(s ? "G 1" : "G 0"); }
    void MemoryRecover() override { Call("M 3"); }
    void ViewStatus() override { Call("Status"); }
    void ConfigurationSent() override { Call("Read status"); }
    void RawRealTimeOn() override { Call("S -1"); }
    void Pause(int t) override { Call("Pause " + std::to_string(t)); }
    // Pushes straight into calls rather than through Call, so a log line can never throw; it shows
    // up as "log: ..." among the commands.
    void Log(const std::string& text) override { calls.push_back("log: " + text); }
};

} // namespace

// A zone holds bias, daylight bias, daylight flag and name. UTC minus local is the bias, plus the
// daylight bias only while daylight is active, so Mountain gives 420 + (-60) = 360 minutes. The
// text shows the bias with its sign reversed, in hours and minutes: bias -330 reads +05:30 and
// bias 0 reads -00:00.
TEST(InitClock, ZoneTextAndUtcFollowBiasAndDaylight) {
    struct Case {
        ZoneInfo zone;
        const char* text;
        int utcMinusLocalMinutes;
    };
    const Case cases[] = {
        {{-60, -60, false, "W. Europe Standard Time"}, "(GMT +01:00) W. Europe Standard Time", -60},
        {{-60, -60, true, "W. Europe Standard Time"},
         "(GMT +01:00) W. Europe Standard Time, Daylight Savings Active",
         -120},
        {{420, -60, true, "Mountain Standard Time"},
         "(GMT -07:00) Mountain Standard Time, Daylight Savings Active",
         360},
        {{-330, 0, false, "India Standard Time"}, "(GMT +05:30) India Standard Time", -330},
        {{0, -60, false, "GMT Standard Time"}, "(GMT -00:00) GMT Standard Time", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ZoneText(c.zone), c.text);
        const int64_t local = At(2000, 3, 5, 7, 8, 9);
        EXPECT_EQ(UtcFromLocal(local, c.zone) - local, c.utcMinusLocalMinutes * 60);
        // Converting back to local must give the same value in every case, daylight included.
        EXPECT_EQ(LocalFromUtc(UtcFromLocal(local, c.zone), c.zone), local);
    }
}

TEST(InitClock, ManualAdjustmentsShiftByTheChangeAndMonthsStayInTheMonth) {
    test::EnsureApp();
    Window w;
    // There is no target and the settings and zone are defaults, so only the clock and its
    // adjustment positions are exercised. SetNow replaces the computer's clock, so each Tick reads
    // the fixed now.
    TInitController c(w, nullptr, {}, {});
    int64_t now = At(2001, 1, 31, 10, 0, 0);
    c.SetNow([&] { return now; });
    c.Tick();
    // Before any adjustment OK is available and Reset is not; Reset turns on only once a position
    // has moved.
    EXPECT_TRUE(c.OkEnabled());
    EXPECT_FALSE(c.ResetEnabled());
    c.Adjust(TInitController::Months, 1);
    EXPECT_EQ(c.Local(), At(2001, 2, 28, 10)); // 31 January + 1 month: last day of February
    // From 28 February the next month lands on 28 March: the day clamped by the first step is not
    // restored.
    c.Adjust(TInitController::Months, 2);
    EXPECT_EQ(c.Local(), At(2001, 3, 28, 10)); // only the change since the last click counts
    c.Adjust(TInitController::Years, -1);
    EXPECT_EQ(c.Local(), At(2000, 3, 28, 10));
    // Starting from 2000-03-28 10:00:00, three days give 03-31 10:00, minus eleven hours gives
    // 03-30 23:00, plus ninety minutes gives 03-31 00:30, and minus five seconds gives 00:29:55.
    c.Adjust(TInitController::Days, 3);
    c.Adjust(TInitController::Hours, -11);
    c.Adjust(TInitController::Minutes, 90);
    c.Adjust(TInitController::Seconds, -5);
    EXPECT_EQ(c.Local(), At(2000, 3, 31, 0, 29, 55));
    // The hint names the field and its current position, not the last step: months went to 1 and
    // then 2, and the hint says 2.
    EXPECT_EQ(c.Hint(TInitController::Months), "Month adjusted by 2");
    EXPECT_EQ(c.Hint(TInitController::Seconds), "Seconds adjusted by -5");
    EXPECT_TRUE(c.ResetEnabled());
    c.Tick();
    EXPECT_EQ(c.Local(), At(2000, 3, 31, 0, 29, 56)); // the clock runs on from the adjusted value
    // The days position is clamped at 1000, so a request for 5000 is held there.
    c.Adjust(TInitController::Days, 5000);
    EXPECT_EQ(c.Position(TInitController::Days), 1000);
    // Reset turns Reset off, and the next Tick reads the computer's time again, with the status
    // line saying that UTC comes from local time.
    c.Reset();
    EXPECT_FALSE(c.ResetEnabled());
    c.Tick();
    EXPECT_EQ(c.Local(), now); // restarted from the computer's clock
    EXPECT_EQ(c.StatusLine(), "UTC Time based on Local Time");
    // AddMonths clamps the same way: 29 February 2000 plus twelve months is 28 February 2001,
    // while thirteen months back from 15 January keeps the day.
    EXPECT_EQ(AddMonths(At(2000, 2, 29, 1), 12), At(2001, 2, 28, 1));
    EXPECT_EQ(AddMonths(At(2000, 1, 15), -13), At(1998, 12, 15));
}

TEST(InitClock, NetworkTimeSetsTheClockAndReportsTheOffset) {
    test::EnsureApp();
    Window w;
    ZoneInfo zone{-60, -60, false, "X"};
    // The zone is one hour east of Greenwich without daylight, so local is always UTC plus one
    // hour.
    TInitController c(w, nullptr, {}, zone);
    // The computer thinks it is 2000-01-01 01:00:10 local = 00:00:10 UTC.
    c.SetNow([] { return At(2000, 1, 1, 1, 0, 10); });
    c.Tick();
    // The five-hour adjustment is dropped when network time arrives: its position goes back to
    // zero and the offset report leaves it out.
    c.Adjust(TInitController::Hours, 5);
    c.NetTimeArrived("timehost", 0xBC17C200u); // 3155673600 s: 2000-01-01 00:00:00 UTC
    EXPECT_EQ(c.Utc(), At(2000, 1, 1));
    EXPECT_EQ(c.Local(), At(2000, 1, 1, 1));
    EXPECT_EQ(c.Position(TInitController::Hours), 0);
    // The offset is the computer's UTC minus the network's, without the manual adjustment:
    // 00:00:10 minus 00:00:00 gives 10 seconds, where counting the adjustment would have given
    // 18010.
    EXPECT_EQ(w.log.back(), "info: UTC offset by 0 days and 10 seconds.");
    EXPECT_EQ(c.StatusLine(), "UTC from: timehost");
    EXPECT_TRUE(c.NetTimeDone());
    // The message splits the difference into whole calendar days between the two dates plus the
    // rest in seconds. These values are 10 seconds apart across midnight, giving 1 day and 10 -
    // 86400 = -86390 seconds.
    EXPECT_EQ(UtcOffsetMessage(At(2000, 1, 2, 0, 0, 5), At(2000, 1, 1, 23, 59, 55)),
              "UTC offset by 1 days and -86390 seconds.");
    // The count wraps in 2036; small counts belong to the next era.
    EXPECT_EQ(FieldsOfClock(ClockFromTimeProtocol(10)), (ClockFields{2036, 2, 7, 6, 28, 26}));

    // On failure the status line carries only the error description, while the window message and
    // StatusText hold host, port and description separated by CR LF pairs.
    c.NetTimeFailed("nohost", 37, "Connection refused");
    EXPECT_EQ(c.StatusLine(), "Connection refused");
    EXPECT_EQ(w.log.back(), "info: Network Time Host: nohost\r\nNetwork Time Port: 37\r\n\r\n"
                            "Error Description: Connection refused");
    EXPECT_NE(c.StatusText().find("Error Description: Connection refused"), std::string::npos);
}

// --- the Time Protocol client against real peers on loopback ---

namespace {
quint16 FreePort() { return test::FreeTcpPort(); }
using test::Xinetd;
} // namespace

TEST(NetTime, ReadsTheTimeFromXinetdAndTheInitClockFollowsIt) {
    // The test is skipped where the xinetd binary is absent. The Xinetd helper runs in the
    // temporary directory and serves on a loopback port, and the test goes on only once Ready is
    // true.
    if (!std::filesystem::exists("/usr/sbin/xinetd"))
        GTEST_SKIP() << "xinetd is needed";
    test::EnsureApp();
    test::TempDir dir;
    Xinetd server(dir.path().string());
    ASSERT_TRUE(server.Ready());
    TNetTimeClient client;
    client.Start("127.0.0.1", server.Port());
    // The client finishes asynchronously, so the test waits with ProcessUntil until Done is true.
    ASSERT_TRUE(test::ProcessUntil([&] { return client.Done(); }));
    ASSERT_EQ(client.Error(), NetTimeError::None) << client.ErrorText().toStdString();
    const int64_t unixNow = std::time(nullptr);
    // Seconds1900 counts from 1900; minus kUnixEpochFrom1900 it must be within two seconds of the
    // system's Unix time.
    EXPECT_NEAR(static_cast<double>(client.Seconds1900()) - kUnixEpochFrom1900, static_cast<double>(unixNow),
                2.0);

    Window w;
    TInitController c(w, nullptr, {}, {-60, -60, false, "X"});
    c.SetNow([] { return At(1999, 12, 31, 23, 0, 0); }); // a computer clock that is far off
    c.Activate();
    // The server text is host:port, and while the request runs the status line names only the
    // host.
    c.StartNetTime(QString("127.0.0.1:%1").arg(server.Port()));
    EXPECT_EQ(c.StatusLine(), "Contacting Host: 127.0.0.1");
    ASSERT_TRUE(test::ProcessUntil([&] { return c.NetTimeDone(); }));
    EXPECT_EQ(c.StatusLine(), "UTC from: 127.0.0.1");
    EXPECT_NEAR(static_cast<double>(c.Utc() - kUnixEpochFrom1900), static_cast<double>(std::time(nullptr)),
                2.0);
    ASSERT_FALSE(w.log.empty());
    // The computer clock sits far behind real time, so computer UTC minus network UTC is negative
    // and the message starts with a minus.
    EXPECT_EQ(w.log.back().rfind("info: UTC offset by -", 0), 0u) << w.log.back();
}

TEST(NetTime, FailuresEndWithTheirTexts) {
    test::EnsureApp();
    // Nobody listens on a fresh port: refused.
    {
        TNetTimeClient client;
        client.Start("127.0.0.1", FreePort());
        ASSERT_TRUE(test::ProcessUntil([&] { return client.Done(); }));
        EXPECT_EQ(client.ErrorText(), "Connection refused");
    }
    // A server that accepts but never answers: timed out.
    {
        QTcpServer silent;
        ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
        TNetTimeClient client;
        // SetTimeoutMs shortens the client's wait to 300 ms, so only the timer ends the request
        // against the silent server and the test stays short.
        client.SetTimeoutMs(300);
        client.Start("127.0.0.1", silent.serverPort());
        ASSERT_TRUE(test::ProcessUntil([&] { return client.Done(); }));
        EXPECT_EQ(client.ErrorText(), "Connection timed out");
    }
    // A server that closes after two bytes: the answer is incomplete.
    {
        QTcpServer shortServer;
        ASSERT_TRUE(shortServer.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&shortServer, &QTcpServer::newConnection, [&] {
            QTcpSocket* s = shortServer.nextPendingConnection();
            s->write("\x01\x02", 2);
            s->disconnectFromHost();
        });
        TNetTimeClient client;
        client.Start("127.0.0.1", shortServer.serverPort());
        ASSERT_TRUE(test::ProcessUntil([&] { return client.Done(); }));
        // Two bytes fall short of the Time Protocol's four-byte answer, and closing before the
        // rest arrives is reported with the reset text.
        EXPECT_EQ(client.ErrorText(), "Connection reset by peer");
    }
    // Through the controller: the error message, and the clock goes on from the computer's time.
    Window w;
    TInitController c(w, nullptr, {}, {});
    c.SetNow([] { return At(2010, 6, 1, 12); });
    c.Activate();
    const quint16 port = FreePort();
    // For a refused request through the controller, the status line takes the bare error text and
    // the window gets the full message built by NetTimeErrorMessage.
    c.StartNetTime(QString("127.0.0.1:%1").arg(port));
    ASSERT_TRUE(test::ProcessUntil([&] { return c.NetTimeDone(); }));
    EXPECT_EQ(c.StatusLine(), "Connection refused");
    EXPECT_EQ(w.log.back(), "info: " + NetTimeErrorMessage("127.0.0.1", port, "Connection refused"));
    // OK may not be available at once after the failure, so the test waits up to 3000 ms for it.
    // The next Tick runs on from the computer's time, at or after the set now.
    ASSERT_TRUE(test::ProcessUntil([&] { return c.OkEnabled(); }, 3000));
    c.Tick();
    EXPECT_GE(c.Local(), At(2010, 6, 1, 12));

    QString host;
    quint16 p = 0;
    // SplitTimeServer takes the port after the colon; without one it falls back to 37, the Time
    // Protocol port.
    SplitTimeServer("time.example:1037", &host, &p);
    EXPECT_EQ(host, "time.example");
    EXPECT_EQ(p, 1037);
    SplitTimeServer("time.example", &host, &p);
    EXPECT_EQ(p, 37);
    // NetTimeErrorText maps each error code to a fixed text; Other has its own text.
    EXPECT_STREQ(NetTimeErrorText(NetTimeError::HostNotFound), "Host not found");
    EXPECT_STREQ(NetTimeErrorText(NetTimeError::Other), "Not a WinSock error");
}

// --- the OK sequence ---

TEST(InitOk, SequencesForUserAttendantAndRecovery) {
    test::EnsureApp();
    struct Case {
        const char* legend;
        bool recovery, byUser, realTime;
        bool confirm, init, start, view;
        std::string failOn;
        std::vector<std::string> calls;
        std::vector<std::string> window;
    };
    // This is the expected clock line: TimeAdjust 3, then the UTC fields of local 2000-03-05
    // 07:08:09 in a zone one hour east, which is 06:08:09.
    const std::string U = "U 3 2000 3 5 6 8 9";
    // The fields are positional: legend, recovery, byUser, realTime, then the window's confirm,
    // init, start and view answers, failOn, the expected target calls and the expected window
    // lines.
    const std::vector<Case> cases = {
        {"user, everything",
         false,
         true,
         true,
         true,
         true,
         true,
         true,
         "",
         {U, "Locate 2 10 105 40", "Profile", "G 1", "Pause 18", "Read status", "Status", "Pause 18", "S -1"},
         {"confirm", "minimize", "close"}},
        {"attendant: initialise and start, no status, no real-time",
         false,
         false,
         true,
         true,
         true,
         true,
         true,
         "",
         {U, "Locate 2 10 105 40", "Profile", "G 1", "Pause 18", "Read status"},
         {"minimize", "close"}},
        {"user cancels the confirmation", false, true, false, false, true, true, true, "", {}, {"confirm"}},
        {"user: start only",
         false,
         true,
         true,
         true,
         false,
         true,
         false,
         "",
         {"G 1", "Pause 18", "Read status", "Pause 18", "S -1"},
         {"confirm", "minimize", "close"}},
        {"rejected location stops the sequence",
         false,
         true,
         false,
         true,
         true,
         true,
         true,
         "Locate",
         {U, "Locate 2 10 105 40"},
         {"confirm", "minimize", "error: failed Locate", "close"}},
        {"failed start is shown and the status still comes",
         false,
         true,
         false,
         true,
         true,
         true,
         true,
         "G 1",
         {U, "Locate 2 10 105 40", "Profile", "G 1", "Read status", "Status"},
         {"confirm", "minimize", "error: failed G 1", "close"}},
        {"recovery: clock and card",
         true,
         true,
         false,
         true,
         true,
         true,
         true,
         "",
         {U, "M 3"},
         {"terminal: Proceed with the Download immediately.", "close"}},
        {"recovery: rejected clock",
         true,
         true,
         false,
         true,
         true,
         true,
         true,
         "U",
         {U},
         {"error: failed U", "close"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.legend);
        Window w;
        w.confirm = k.confirm;
        w.init = k.init;
        w.start = k.start;
        w.view = k.view;
        Target t;
        t.failOn = k.failOn;
        InitSettings s;
        s.Recovery = k.recovery;
        s.TimeAdjust = 3;
        s.Latitude = 40;
        s.Longitude = 105;
        s.BandOffset = 2;
        s.MotorAngle = 10;
        s.RawRealTimeData = k.realTime;
        s.Explorer = k.byUser;
        // Local 2000-03-05 07:08:09 in a zone one hour east of Greenwich: UTC 06:08:09.
        TInitController c(w, &t, s, {-60, 0, false, "X"});
        c.SetNow([] { return At(2000, 3, 5, 7, 8, 9); });
        c.Tick();
        // The OK caller and Explorer both follow byUser. An attendant run has no confirm and sends
        // neither Status nor S -1, though view and real-time are on. A failed G 1 skips its pause
        // but the status read still follows. Recovery sends only the clock and M 3, and shows a
        // terminal line instead of minimizing.
        c.Ok(k.byUser);
        EXPECT_EQ(t.calls, k.calls);
        EXPECT_EQ(w.log, k.window);
    }
}

// A sequence that fails after the caller halted the logger says so in the error and in the
// logger's log; one that restarts collection says nothing of it.
TEST(InitOk, AFailureAfterTheHaltSaysThatTheLoggerIsHalted) {
    test::EnsureApp();
    const std::string halted = kLoggerLeftHalted;
    const struct {
        const char* failOn;
        std::vector<std::string> errors;
    } cases[] = {
        {"Profile", {"error: failed Profile\r\n" + halted}},
        {"G 1", {"error: failed G 1\r\n" + halted}},
        {"", {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.failOn);
        Window w;
        Target t;
        t.failOn = k.failOn;
        InitSettings s;
        // Halted tells the controller that the logger is already halted, so a failure after that
        // point appends kLoggerLeftHalted to the error after CR LF and logs it through the target.
        s.Halted = true;
        TInitController c(w, &t, s, {0, 0, false, "X"});
        c.SetNow([] { return At(2000, 3, 5, 7, 8, 9); });
        c.Tick();
        // Ok(false) is the attendant path, so no confirmation is asked.
        c.Ok(false);
        std::vector<std::string> errors;
        for (const auto& line : w.log)
            if (line.rfind("error: ", 0) == 0)
                errors.push_back(line);
        EXPECT_EQ(errors, k.errors);
        // The halted text reaches the target's log exactly when an error was shown; a successful
        // run restarts collection with G 1 and logs nothing.
        const bool logged = std::find(t.calls.begin(), t.calls.end(), "log: " + halted) != t.calls.end();
        EXPECT_EQ(logged, !k.errors.empty());
    }
}

// A target that halts the logger itself is asked once, before the first configuration line and
// only when one is sent; a failure afterwards says that the logger is halted and ends the
// sequence, a failed halt sends nothing else.
TEST(InitOk, ATargetThatHaltsItselfIsAskedBeforeTheFirstConfigurationLine) {
    test::EnsureApp();
    struct Halting : Target {
        // Records a G 0 and reports success. Because it goes through Call, failOn "G 0" makes the
        // halt itself throw.
        bool HaltForConfiguration() override {
            Call("G 0");
            return true;
        }
    };
    const std::string halted = kLoggerLeftHalted;
    const struct {
        const char* legend;
        bool init;
        const char* failOn;
        std::vector<std::string> calls;
        std::vector<std::string> errors;
    } cases[] = {
        {"halt first",
         true,
         "",
         {"G 0", "U 0 2000 3 5 7 8 9", "Locate 0 -999 0 0", "Profile", "G 1", "Pause 18", "Read status"},
         {}},
        {"failed profile after the halt",
         true,
         "Profile",
         {"G 0", "U 0 2000 3 5 7 8 9", "Locate 0 -999 0 0", "Profile", "log: " + halted},
         {"error: failed Profile\r\n" + halted}},
        {"failed halt", true, "G 0", {"G 0"}, {"error: failed G 0"}},
        {"start only: no halt", false, "", {"G 1", "Pause 18", "Read status"}, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.legend);
        Window w;
        w.init = k.init;
        // Turning view off keeps Status out of the expected calls.
        w.view = false;
        Halting t;
        t.failOn = k.failOn;
        // Settings are left at their defaults. The halted text after a failed profile follows from
        // the target's own halt, while a failed halt reports the bare error.
        TInitController c(w, &t, {}, {0, 0, false, "X"});
        c.SetNow([] { return At(2000, 3, 5, 7, 8, 9); });
        c.Tick();
        c.Ok(true);
        std::vector<std::string> errors;
        for (const auto& line : w.log)
            if (line.rfind("error: ", 0) == 0)
                errors.push_back(line);
        EXPECT_EQ(t.calls, k.calls);
        EXPECT_EQ(errors, k.errors);
    }
}
