// The message table and the configuration command encoders.
#include "comm/CommPort.h"
#include "comm/CommTexts.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace lumlog;

namespace {

// For every known id, the formatted text must have no '%' left over. All ids outside 110–118 must
// start with "LUMLOG.<operation> on port <n>: ".
TEST(CommTexts, EveryIdFormats) {
    for (int id : CommTextIds()) {
        SCOPED_TRACE(id);
        std::string m = FormatCommError(id, "Status", 3, 20, "Timeout (2)");
        EXPECT_EQ(m.find('%'), std::string::npos);
        if (id < 110 || id > 118) {
            EXPECT_EQ(m.rfind("LUMLOG.Status on port 3: ", 0), 0u) << m;
        }
    }
    // Id 100 uses the time-out seconds in its text. Id 106 quotes the detail string in single
    // quotes.
    EXPECT_EQ(FormatCommError(100, "Hello", 1, 20),
              "LUMLOG.Hello on port 1: failed timing out and was expected to complete within 20 seconds.");
    EXPECT_EQ(FormatCommError(106, "Download", 2, 0, "Block timeout (3)"),
              "LUMLOG.Download on port 2: protocol error 'Block timeout (3)'.");
    EXPECT_EQ(FormatCommError(119, "TAPI Dial", 0),
              "LUMLOG.TAPI Dial on port 0: Tapi Dial Failure (no dialtone, no answer, busy)");
    EXPECT_EQ(FormatCommError(121, "Status", 1, 0, "the reply has no board ID after '$'"),
              "LUMLOG.Status on port 1: the logger's status reply cannot be read (the reply has no board ID "
              "after '$').");
    EXPECT_EQ(FormatCommError(kErrNoData, "Download", 2),
              "LUMLOG.Download on port 2: the LUMLOG had no data to download.  No data file was written.");
    // An id with no text of its own falls back to "communication error <id>".
    EXPECT_EQ(FormatCommError(555, "Go", 1), "LUMLOG.Go on port 1: communication error 555.");
    // Named by the device: the place stands where the text says "port %d".
    EXPECT_EQ(FormatCommErrorAt(100, "Hello", "port 1 (/dev/ttyS0)", 20),
              "LUMLOG.Hello on port 1 (/dev/ttyS0): failed timing out and was expected to complete within 20 "
              "seconds.");
    EXPECT_EQ(FormatCommErrorAt(555, "Go", "/dev/ttyUSB0"),
              "LUMLOG.Go on /dev/ttyUSB0: communication error 555.");
    // A place text that holds '%d%s' comes out literally, so the place is inserted as text rather
    // than used as a format.
    EXPECT_EQ(FormatCommErrorAt(106, "Download", "port 3 (/dev/%d%s)", 0, "late"),
              "LUMLOG.Download on port 3 (/dev/%d%s): protocol error 'late'.");
    EXPECT_STREQ(CommText(114), "Successful modem connection");
}

TEST(Encoders, ShaftOffset) {
    // The first argument -999 gives AROT 0, ROTA 90 and Sent 16384.
    ShaftOffset a = ComputeShaftOffset(-999, 40);
    EXPECT_FLOAT_EQ(a.AROT, 0);
    EXPECT_FLOAT_EQ(a.ROTA, 90);
    EXPECT_EQ(a.Sent, 16384);
    // For (10, -30) the motor angle is -10, AROT 20 and ROTA 70. Both cases fit O = ROTA × 16384 /
    // 90: 70 × 16384 / 90 = 12743.111. Sent drops the fraction, giving 12743.
    ShaftOffset b = ComputeShaftOffset(10, -30);
    EXPECT_FLOAT_EQ(b.MotorAngle, -10);
    EXPECT_FLOAT_EQ(b.AROT, 20);
    EXPECT_FLOAT_EQ(b.ROTA, 70);
    EXPECT_NEAR(b.O, 12743.111, 1e-3);
    EXPECT_EQ(b.Sent, 12743);
    // Significant7 keeps seven significant digits: 12743.111 becomes "12743.11".
    EXPECT_EQ(Significant7(b.O), "12743.11");
}

TEST(Encoders, CommandLines) {
    ProfileMirror p;
    p.ShadowbandInstrument = true;
    p.RawRealTimeData = true;
    p.Logging[8] = p.Logging[9] = 1;
    p.Logging[10] = 2;
    p.Logging[3] = 3; // shadowband channels set no mask bit
    // The Logging values 1 on channels 8 and 9 set bits 8 and 9 of the first mask ($00000300).
    // Value 2 on channel 10 sets bit 10 of the second ($00000400).
    EXPECT_EQ(ProfileILine(p), "I $A0 $00000300 $00000400 15 4");
    p.Counters = {1, 0, 14, 0, 0, 2};
    // The J line lists the six counter settings, each followed by a blank, so the line ends with a
    // space.
    EXPECT_EQ(ProfileJLine(p), "J 1 0 14 0 0 2 ");
    p.Logging[31] = 1;
    p.DisplayAveragedData = p.VoltageWatchdog = p.CreateTestData = p.LowPowerShadowbandMode = true;
    // Channel 31 with value 1 adds the top bit to the first mask ($80000300). The four flags
    // change only the first hex field, from $A0 to $EE.
    EXPECT_EQ(ProfileILine(p), "I $EE $80000300 $00000400 15 4");
    EXPECT_EQ(SetTimeLine(-2, 2000, 3, 5, 7, 8, 9), "U -2 2000 3 5 7 8 9");
    // Latitude and longitude are written with three decimals, so -105.25 appears as -105.250.
    EXPECT_EQ(LocateLine(12, 40.125f, -105.25f), "L 12 40.125 -105.250");
    ProfileMirror d = ProfileMirror::Default();
    EXPECT_EQ(d.ShadowbandChannels, 7);
    // The default mirror has 7 shadowband channels, empty logging masks and "15 4" at the end.
    EXPECT_EQ(ProfileILine(d), "I $A0 $00000000 $00000000 15 4");
}

// What the user reads for a stored CommPort text: the line with the device this computer knows it
// by; the stored text itself stays as it is.
TEST(CommPort, PlacesAndDisplayTexts) {
    struct Case {
        const char* text;
        const char* place;
        const char* display;
    } cases[] = {
        {"Direct to COM1", "port 1 (/dev/ttyS0)", "Direct to COM1 (/dev/ttyS0)"},
        {"Direct to COM3 (/dev/ttyUSB0)", "port 3 (/dev/ttyUSB0)", "Direct to COM3 (/dev/ttyUSB0)"},
        {"tcp://192.168.1.20:4001", "192.168.1.20 port 4001", "tcp://192.168.1.20:4001"},
        {"US Robotics (/dev/ttyUSB1)", "/dev/ttyUSB1", "US Robotics (/dev/ttyUSB1)"},
        {"/dev/ttyS1", "port 2 (/dev/ttyS1)", "/dev/ttyS1"},
        {"Direct to COM", "port 0", "Direct to COM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // COMn without a device maps to /dev/ttyS(n-1), while a device in parentheses is used as
        // given. A tcp place reads "host port N", and a modem place is just its device. A bare
        // /dev/ttyS1 still gets port 2. "Direct to COM" with no number is port 0. Display text
        // adds the device only when it is missing.
        EXPECT_EQ(CommPlace(ParseCommPort(QString::fromLatin1(c.text))).toStdString(), c.place);
        EXPECT_EQ(CommPortDisplayText(QString::fromLatin1(c.text)).toStdString(), c.display);
    }
}

TEST(CommPort, Texts) {
    struct Case {
        const char* text;
        CommPortSpec::Kind kind;
        int port;
        const char* device;
        bool direct;
    } cases[] = {
        {"Direct to COM1", CommPortSpec::Direct, 1, "/dev/ttyS0", true},
        {"Direct to COM12", CommPortSpec::Direct, 12, "/dev/ttyS11", true},
        {"Direct to COM3 (/tmp/lumlogsim)", CommPortSpec::Direct, 3, "/tmp/lumlogsim", true},
        {"tcp://127.0.0.1:4001", CommPortSpec::Tcp, 4001, "", true},
        {"US Robotics (/dev/ttyUSB0)", CommPortSpec::Modem, 0, "/dev/ttyUSB0", false},
        {"/dev/ttyS1", CommPortSpec::Modem, 2, "/dev/ttyS1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CommPortSpec s = ParseCommPort(QString::fromLatin1(c.text));
        EXPECT_TRUE(s.Valid);
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(s.PortNumber, c.port);
        EXPECT_EQ(s.Device.toStdString(), c.device);
        // Direct and tcp ports count as direct, and the modem forms do not. The bare /dev/ttyS1 is
        // a modem with port number 2.
        EXPECT_EQ(IsDirectCommPort(QString::fromLatin1(c.text)), c.direct);
    }
    EXPECT_EQ(ParseCommPort(QStringLiteral("tcp://host:4001")).Host, QStringLiteral("host"));
    // A tcp address needs a port, and a port above 65535 is invalid. An empty text is invalid as
    // well.
    EXPECT_FALSE(ParseCommPort(QStringLiteral("tcp://host")).Valid);
    EXPECT_FALSE(ParseCommPort(QStringLiteral("tcp://host:99999")).Valid);
    EXPECT_FALSE(ParseCommPort(QStringLiteral("")).Valid);
}

// The port list a communication profile offers: each of this computer's serial devices once, as a
// direct line that opens that very device, with distinct port numbers.
TEST(CommPort, AvailablePortsOpenTheirOwnDevices) {
    // Collects the port numbers seen so far, so that a repeated number fails the test.
    QSet<int> numbers;
    for (const QString& entry : AvailableCommPorts()) {
        SCOPED_TRACE(entry.toStdString());
        const CommPortSpec s = ParseCommPort(entry);
        EXPECT_TRUE(s.Valid);
        EXPECT_EQ(s.kind, CommPortSpec::Direct);
        // Each entry must name the very device it opens, in parentheses at its end.
        EXPECT_TRUE(entry.endsWith(QStringLiteral(" (") + s.Device + QStringLiteral(")")));
        EXPECT_FALSE(numbers.contains(s.PortNumber));
        numbers.insert(s.PortNumber);
    }
}

} // namespace
