// Dial-up set-up: the modem settings of the communication profile in the dialer's commands, the
// serial devices by their stable names, and the probe that asks a device for a modem's OK (never
// on a device a session holds).
#include "CommTestSupport.h"

#include "comm/CommPort.h"
#include "comm/Connect.h"
#include "comm/HayesDialer.h"
#include "comm/Line.h"
#include "comm/ModemProbe.h"
#include "comm/Wait.h"
#include "support/SimProcess.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>

#include <filesystem>
#include <fstream>

using namespace lumlog;
using namespace lumlog::test;
namespace fs = std::filesystem;

namespace {
// A base class listed first is constructed first, so EnsureApp has run before SimProcess starts.
struct AppFirst {
    AppFirst() { EnsureApp(); }
};
// Passes its arguments to SimProcess; Where gives the device path to open, and "--modem" makes
// that device answer OK like a modem.
struct Sim : AppFirst, test::SimProcess {
    explicit Sim(QStringList args = {}) : test::SimProcess(std::move(args)) {}
};
} // namespace

TEST(ModemSettings, TheDialerSendsTheProfilesCommands) {
    struct Case {
        ModemSettings modem;
        QString number;
        // Each case gives modem settings (initialisation, dial prefix, pulse, carrier wait), a
        // number and the expected commands. Default or empty initialisation sends ATZ; text
        // without AT gets it prefixed; pulse turns ATDT into ATDP; the prefix goes straight before
        // the number, with spaces kept.
        QByteArray init, dial;
    } cases[] = {
        {{}, "5551234", "ATZ\r", "ATDT5551234\r"},
        {{"AT&F E1 V1", "9,", true, 60}, "555 1234", "AT&F E1 V1\r", "ATDP9,555 1234\r"},
        {{"&F", "", false, 60}, "1", "AT&F\r", "ATDT1\r"},
        {{"", "", false, 60}, "1", "ATZ\r", "ATDT1\r"},
        // A line end in a setting or a number would start a second command.
        {{"ATZ\rATH1", "9\n", false, 60}, "555\r\nATH1", "ATZATH1\r", "ATDT9555ATH1\r"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModemInitCommand(c.modem), c.init) << c.init.constData();
        EXPECT_EQ(ModemDialCommand(c.modem, c.number), c.dial) << c.dial.constData();
    }

    // Through the dialer: the initialisation, its OK, the dial command, and the carrier wait (5 s
    // of 1-ms ticks: 90 ms) before the attempt fails.
    EnsureApp();
    // Each end of the memory pair reads what the other sends. The modem side answers OK only to
    // the initialisation and never reports a carrier, so the dial fails once the carrier wait runs
    // out.
    auto [ours, modem] = TMemoryLine::CreatePair();
    ASSERT_TRUE(ours->Open());
    ASSERT_TRUE(modem->Open());
    QByteArray received;
    QObject::connect(modem.get(), &TLine::DataAvailable, [&, m = modem.get()] {
        received += m->ReadAvailable();
        if (received.endsWith("AT&F E1\r"))
            m->Send("\r\nOK\r\n");
    });
    // The dialer does not read the line itself: the connect below hands every arrival to Feed.
    THayesDialer dialer(ours.get(), 1);
    QObject::connect(ours.get(), &TLine::DataAvailable,
                     [&, l = ours.get()] { dialer.Feed(l->ReadAvailable()); });
    // A carrier wait of 5 here, against 90 in the profile below, keeps the test short.
    dialer.SetModemSettings({"AT&F E1", "9,", true, 5});
    std::vector<THayesDialer::Event> events;
    QObject::connect(&dialer, &THayesDialer::LogEvent, [&](THayesDialer::Event e) { events.push_back(e); });
    bool failed = false;
    QObject::connect(&dialer, &THayesDialer::Failure, [&] { failed = true; });
    QElapsedTimer t;
    t.start();
    dialer.Dial("3035551234");
    // Waits at most 5000 ms, ending as soon as Failure has fired.
    PauseMs(5000, [&] { return failed; });
    ASSERT_TRUE(failed);
    EXPECT_GE(t.elapsed(), 5 * 18);
    // The dial command follows the initialisation's OK, so both commands appear in order with
    // nothing in between.
    EXPECT_TRUE(received.startsWith("AT&F E1\rATDP9,3035551234\r")) << received.constData();
    EXPECT_EQ(events, (std::vector<THayesDialer::Event>{
                          THayesDialer::Event::CallStarted, THayesDialer::Event::Dialing,
                          THayesDialer::Event::DialFailed, THayesDialer::Event::CallFinished}));

    // The profile's settings reach the dial-up line.
    CommProfileInfo profile;
    profile.CommPort = "Modem (/dev/ttyUSB0)";
    profile.Modem = {"ATZ", "9,", true, 90};
    // A port named "Modem (...)" makes the choice a dial-up line, and the profile's modem settings
    // travel with it unchanged.
    const LineChoice line =
        ChooseLine("Lab", profile, "Office", PhoneEntryInfo{"Office", "5551234", 3, 10}, true);
    EXPECT_TRUE(line.Dial);
    EXPECT_EQ(line.Modem.DialPrefix, "9,");
    EXPECT_TRUE(line.Modem.Pulse);
    EXPECT_EQ(line.Modem.CarrierWait, 90);
}

TEST(SerialDevices, StableNamesAndOnlyBuiltInPortsThatExist) {
    TempDir root;
    // This builds a fake root: device files under dev, a by-id link to ttyUSB0, a link to a
    // missing ttyUSB7, and sys/class/tty device directories for ttyS0, ttyS2 and ttyS10 only.
    const std::string dev = root.path().string() + "/dev";
    fs::create_directories(dev + "/serial/by-id");
    for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyACM0", "ttyS0", "ttyS1", "ttyS2", "ttyS10"})
        std::ofstream(dev + "/" + name) << "";
    for (const char* name : {"ttyS0", "ttyS2", "ttyS10"})
        fs::create_directories(root.path().string() + "/sys/class/tty/" + name + "/device");
    fs::create_symlink("../../ttyUSB0", dev + "/serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0");
    fs::create_symlink("../../ttyUSB7", dev + "/serial/by-id/usb-unplugged-if00-port0"); // points nowhere

    const QString r = QString::fromStdString(root.path().string());
    const QString d = r + "/dev/";
    // ttyUSB0 appears only as its by-id link and the dangling link is dropped. ttyS1 is left out
    // because it lacks a device directory, while ACM and USB devices need none. ttyS10 comes after
    // ttyS2, so numbers sort by value.
    EXPECT_EQ(SerialDevices(r),
              (QStringList{d + "serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0", d + "ttyACM0", d + "ttyS0",
                           d + "ttyS2", d + "ttyS10", d + "ttyUSB1"}));
    // Every device gets a Direct entry, then every device a Modem entry, in the same order. A ttyS
    // n port is COM n+1, so ttyS10 is COM11; the others take COM12, COM13 and COM14 in list order.
    EXPECT_EQ(CommPortChoices(r),
              (QStringList{"Direct to COM12 (" + d + "serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0)",
                           "Direct to COM13 (" + d + "ttyACM0)", "Direct to COM1 (" + d + "ttyS0)",
                           "Direct to COM3 (" + d + "ttyS2)", "Direct to COM11 (" + d + "ttyS10)",
                           "Direct to COM14 (" + d + "ttyUSB1)",
                           "Modem (" + d + "serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0)",
                           "Modem (" + d + "ttyACM0)", "Modem (" + d + "ttyS0)", "Modem (" + d + "ttyS2)",
                           "Modem (" + d + "ttyS10)", "Modem (" + d + "ttyUSB1)"}));
    // Each modem entry names its device as a modem line.
    const CommPortSpec modem = ParseCommPort("Modem (" + d + "ttyACM0)");
    EXPECT_EQ(modem.kind, CommPortSpec::Modem);
    EXPECT_EQ(modem.Device, d + "ttyACM0");
}

TEST(ModemProbe, AModemAnswersALoggerDoesNotAndAHeldPortIsLeftAlone) {
    Sim modem({"--modem"});
    ASSERT_FALSE(modem.Where().isEmpty());
    // The third argument is the wait in milliseconds, as the no-answer text for 500 shows.
    ModemProbeResult r = ProbeModem(modem.Where(), 9600, 3000);
    EXPECT_EQ(r.Result, ModemProbeResult::Answered) << r.Text.toStdString();
    EXPECT_EQ(r.Text, "A modem answered OK on " + modem.Where() + ".");
    // The port list's text works as well as the device.
    EXPECT_EQ(ProbeModem("Modem (" + modem.Where() + ")", 9600, 3000).Result, ModemProbeResult::Answered);

    // While a session's line holds the device the probe sends nothing.
    {
        SerialSettings s;
        s.Device = modem.Where();
        // The held line stays open to the end of the block, so the probe refuses with InUse; once
        // the line is destroyed, the device is no longer held.
        TSerialLine held(s);
        ASSERT_TRUE(held.Open()) << held.ErrorString().toStdString();
        r = ProbeModem(modem.Where(), 9600, 3000);
        EXPECT_EQ(r.Result, ModemProbeResult::InUse);
        EXPECT_EQ(r.Text,
                  modem.Where() + " is in use by a LUMLOG session: disconnect it before probing the port.");
        EXPECT_TRUE(SerialDeviceHeld(modem.Where()));
    }
    EXPECT_FALSE(SerialDeviceHeld(modem.Where()));

    // A logger on a direct line does not answer AT with OK.
    Sim logger;
    ASSERT_FALSE(logger.Where().isEmpty());
    // The plain simulator is a logger on a direct line, so AT gets no OK and the 500 ms wait
    // expires.
    r = ProbeModem(logger.Where(), 9600, 500);
    EXPECT_EQ(r.Result, ModemProbeResult::NoAnswer) << r.Text.toStdString();
    EXPECT_TRUE(r.Text.startsWith("No modem answered on " + logger.Where() + ": no OK within 0.5 seconds."))
        << r.Text.toStdString();

    TempDir dir;
    std::ofstream(dir.file("plain")) << "x";
    // A regular file is rejected as CannotOpen, and the text gives the reason.
    r = ProbeModem(QString::fromStdString(dir.file("plain")), 9600, 500);
    EXPECT_EQ(r.Result, ModemProbeResult::CannotOpen);
    EXPECT_TRUE(r.Text.endsWith("it is a regular file, not a serial device")) << r.Text.toStdString();
}
