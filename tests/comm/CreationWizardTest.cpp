// The creation wizard without its window: the communication profile's name made from the port,
// the configuration-path scan, and the run that creates the objects, checked against what
// `lumlog net show` lists afterwards.
#include "comm/CommPort.h"
#include "comm/CreationWizard.h"
#include "model/HostInfo.h"
#include "model/Network.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace lumlog::test {
namespace {

TEST(WizardCommProfileName, MadeFromThePortsNumberOrDeviceAndAlwaysAValidName) {
    struct Case {
        const char* port;
        const char* name;
    } cases[] = {
        {"Direct to COM1 (/dev/ttyS0)", "Communication Profile 1"},
        {"Direct to COM2", "Communication Profile 2"},
        {"Direct to COM12 (/dev/ttyUSB0)", "Communication Profile 12"},
        {"Direct to COM (/dev/pts/7)", "Communication Profile 7"},
        {"tcp://192.168.1.20:4001", "Communication Profile 192.168.1.20 port 4001"},
        {"tcp://[fe80::1]:4001", "Communication Profile fe80__1 port 4001"},
        {"USB modem (/dev/ttyACM0)", "Communication Profile ttyACM0"},
        {"/dev/ttyS1", "Communication Profile ttyS1"}, // a modem, apart from "Direct to COM2"
        {"", "Communication Profile"},
    };
    // The name comes from the COM number. Without one it comes from the digits that end the device
    // (/dev/pts/7 gives 7), then from a tcp host and port, with IPv6 brackets dropped and colons
    // turned into underscores. Failing those it uses the device's base name, and an empty port
    // leaves the bare prefix.
    for (const auto& c : cases) {
        const std::string name = CommProfileNameForPort(QString::fromUtf8(c.port)).toStdString();
        EXPECT_EQ(name, c.name) << c.port;
        // "the two characters after COM" of "Direct to COM1 (/dev/ttyS0)" were "1 ": a name with a
        // trailing blank that the model refuses.
        EXPECT_TRUE(IsValidObjectName(name)) << c.port;
    }
}

TEST(WizardChannelPage, OkSetsTheHeadTypesSamplingAndTheShadowbandInstrument) {
    ProfileConfig uv;
    uv.UVSHD = true;
    // A UV shadowband head gives 20 s sampling averaged over 3 and sets ShadowbandInstrument.
    ProfileConfig r = WizardChannelRecord(uv);
    EXPECT_EQ(r.SampleEvery, 20);
    EXPECT_EQ(r.AverageEvery, 3);
    EXPECT_TRUE(r.ShadowbandInstrument);
    ProfileConfig none;
    none.ShadowbandChannels = 0;
    none.SampleEvery = 99;
    // With no shadowband channels the record is reset to 15 × 4 whatever it held (99 here), and
    // ShadowbandInstrument is off.
    r = WizardChannelRecord(none);
    EXPECT_EQ(r.SampleEvery, 15);
    EXPECT_EQ(r.AverageEvery, 4);
    EXPECT_FALSE(r.ShadowbandInstrument);
}

TEST(WizardConfigScan, FindsCalAndSolFilesAndSaysWhenThePathCannotBeRead) {
    TempDir tmp;
    const std::string root = tmp.path().string() + "/";
    // Creates a subfolder holding placeholder files and returns its path with a trailing slash,
    // the form the scan is given.
    auto folder = [&](const std::string& name, std::vector<std::string> files) {
        fs::create_directories(root + name);
        for (const auto& f : files)
            WriteFileText(root + name + "/" + f, "x");
        return root + name + "/";
    };
    const std::string notReady =
        "Disk drive not ready.  Select a different Cal/Sol Path or choose Back followed by Next.";
    const std::string none = "No *.cal or *.sol configuration files found in specified path.";

    // A missing folder, a plain file and an empty path all give the same single "not ready"
    // status.
    ConfigPathScan s = ScanConfigurationPath(root + "missing/");
    EXPECT_FALSE(s.Ready);
    EXPECT_EQ(s.Status, std::vector<std::string>{notReady});
    WriteFileText(root + "plain", "x");
    EXPECT_EQ(ScanConfigurationPath(root + "plain").Status, std::vector<std::string>{notReady});
    EXPECT_EQ(ScanConfigurationPath("").Status, std::vector<std::string>{notReady});

    // A readable folder without configuration files is Ready, but Next stays disabled.
    s = ScanConfigurationPath(folder("empty", {"readme.txt"}));
    EXPECT_TRUE(s.Ready);
    EXPECT_EQ(s.Status, std::vector<std::string>{none});
    EXPECT_FALSE(s.NextEnabled);

    // Extensions match regardless of case, and the list puts "A.CAL" before "b.cal".
    s = ScanConfigurationPath(folder("calonly", {"b.cal", "A.CAL"}));
    EXPECT_EQ(s.CalFiles, (std::vector<std::string>{"A.CAL", "b.cal"}));
    EXPECT_TRUE(s.SolFiles.empty());
    EXPECT_EQ(s.Status,
              (std::vector<std::string>{"Searching for configuration files...", "-> *.cal files found"}));
    EXPECT_FALSE(s.NextEnabled); // until a file is chosen in a list (the window's rule)

    // With both a .cal and a .sol file Next is enabled, and profile.ini adds a status line of its
    // own.
    s = ScanConfigurationPath(folder("full", {"Default.CAL", "Default.SOL", "profile.ini"}));
    EXPECT_TRUE(s.NextEnabled);
    EXPECT_TRUE(s.ProfileIni);
    EXPECT_EQ(s.Status,
              (std::vector<std::string>{"Searching for configuration files...", "-> *.cal files found",
                                        "-> *.sol files found",
                                        "-> profile.ini found (overrides above instrument selection)"}));

    if (::geteuid() != 0) { // root reads every folder
        // Mode 0 makes the folder unreadable. It is set back to 0755 afterwards so the temporary
        // directory can be removed.
        const std::string locked = folder("locked", {"a.cal"});
        ::chmod(locked.c_str(), 0);
        EXPECT_EQ(ScanConfigurationPath(locked).Status, std::vector<std::string>{notReady});
        ::chmod(locked.c_str(), 0755);
    }
}

// A wizard run with its steps, errors and warnings recorded.
struct RunRecord {
    // One entry per Step, Error and Warning event. Steps are kept as "<number> <text>".
    std::vector<std::string> steps, errors, warnings;
    WizardOutcome outcome;
};

// Records the run's events and runs it against `current`, or against no network when a new one is
// to be made.
RunRecord RunWizard(const WizardAnswers& answers, KNetwork* current) {
    RunRecord r;
    WizardRunEvents events;
    events.Step = [&](int n, const std::string& text) { r.steps.push_back(std::to_string(n) + " " + text); };
    events.Error = [&](const std::string& text) { r.errors.push_back(text); };
    events.Warning = [&](const std::string& text) { r.warnings.push_back(text); };
    CreationWizardRun run(answers, events);
    r.outcome = run.Run(current);
    return r;
}

// The path is single-quoted because the network folder's name contains spaces.
std::string NetShow(const std::string& netFile) {
    // A fixed time zone: the sites follow the host's zone.
    CommandResult r =
        RunCommand("TZ=UTC " + std::string(LUMLOG_BINARY_DIR) + "/tools/lumlog net show '" + netFile + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
}

// Each test gets a configuration folder with Default.CAL and Default.SOL. Their contents are
// distinct strings, so copies can be recognised later.
class WizardRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = tmp.path().string() + "/";
        config = root + "floppy/";
        fs::create_directories(config);
        WriteFileText(config + "Default.CAL", "calibration");
        WriteFileText(config + "Default.SOL", "solar info");
    }
    // The answers of a user who went through every page.
    WizardAnswers FromRoot() const {
        WizardAnswers a;
        a.NewNetwork = true;
        a.NetworkPath = root + "My LUMLOG Network/";
        a.SiteName = "Golden";
        a.Unit = AngleUnit::DegreesMinutesSeconds;
        // 40°30'36" is 40 + 30/60 + 36/3600 = 40.51, which net show prints. 105°15'0" is 105.25,
        // and with East set the listing shows it as -105.25.
        a.Position.Latitude = ReadAngle({"40", "30", "36"}, a.Unit, AngleAxis::Latitude).Value;
        a.Position.Longitude = ReadAngle({"105", "15", "0"}, a.Unit, AngleAxis::Longitude).Value;
        a.Position.East = true;
        a.CommPort = "Direct to COM1 (/dev/ttyS0)";
        a.ConfigPath = config;
        a.CalFile = "Default.CAL";
        a.SolFile = "Default.SOL";
        // The listing shows this card as 1024 KB.
        a.MemoryCard = 2; // "1 MB"
        return a;
    }
    TempDir tmp;
    std::string root, config;
};

TEST_F(WizardRunTest, FromNothingToANetworkThatNetShowListsWithItsFirstProfile) {
    WizardAnswers a = FromRoot();
    RunRecord r = RunWizard(a, nullptr);
    ASSERT_TRUE(r.outcome.Completed) << (r.errors.empty() ? "" : r.errors[0]);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_TRUE(r.warnings.empty());
    const std::string dir = root + "My LUMLOG Network/";
    // A run from nothing goes through all five numbered steps in order. The communication profile
    // step names no object.
    EXPECT_EQ(r.steps,
              (std::vector<std::string>{"1 Creating Network \"" + dir + "\"", "2 Creating Site \"Golden\"",
                                        "3 Communication Profile ...", "4 Creating LUMLOG \"LUMLOG1\"",
                                        "5 Creating LUMLOG Channel Profile \"ChannelProfile1\""}));
    // The explorer path joins network, site and logger with backslashes.
    EXPECT_EQ(r.outcome.ExplorerPath, "My LUMLOG Network\\Golden\\LUMLOG1");
    EXPECT_TRUE(r.outcome.Connect);

    // The communication profile takes its name from COM1, and it is stored in an ini file named
    // after this computer.
    const std::string expected =
        "Network My LUMLOG Network (" + dir +
        "lumlog.net)\n"
        "  Time server 1: time.nist.gov\n"
        "  Sites\n"
        "    Golden  latitude 40.51  longitude -105.25  altitude 0 ft  time zone 0 min\n"
        "      Logger LUMLOG1  comm Communication Profile 1  phone (direct)  card 1024 KB\n"
        "        Profile ChannelProfile1 [current]  7 shadowband, 15 s x 4, 25,920 bytes/day\n"
        "  Phonebook\n"
        "  Communication Profiles (comm" +
        CurrentHost().ComputerName() +
        ".ini)\n"
        "    Communication Profile 1  Direct to COM1 (/dev/ttyS0)  19200 8-None-1\n"
        "  Webs\n";
    const std::string shown = NetShow(dir + "lumlog.net");
    EXPECT_EQ(shown, expected);

    // The base files in the logger's folder and in its first profile.
    const std::string logger = dir + "Golden/LUMLOG1/";
    // The chosen base files are copied into both the logger's folder and its first profile's
    // folder with their contents unchanged.
    EXPECT_EQ(ReadFileText(logger + "Default.CAL"), "calibration");
    EXPECT_EQ(ReadFileText(logger + "Default.SOL"), "solar info");
    EXPECT_EQ(ReadFileText(logger + "ChannelProfile1/Default.CAL"), "calibration");
    EXPECT_EQ(ReadFileText(logger + "ChannelProfile1/Default.SOL"), "solar info");
}

// A network made by a first run, opened as the explorer holds it.
class WizardOnNetworkTest : public WizardRunTest {
  protected:
    void SetUp() override {
        WizardRunTest::SetUp();
        // Every test of this fixture starts from a completed first run and holds its network open,
        // as the explorer would.
        RunRecord first = RunWizard(FromRoot(), nullptr);
        ASSERT_TRUE(first.outcome.Completed);
        dir = root + "My LUMLOG Network/";
        net = std::make_unique<KNetwork>(CurrentApiTraceSink());
        ASSERT_EQ(net->Open(dir + "lumlog.net"), 0);
    }
    std::unique_ptr<KNetwork> net;
    std::string dir;
};

TEST_F(WizardOnNetworkTest, StartedAtTheSitePageAddsASiteWithAUvHeadAndReusesAnExistingCommProfile) {
    // A profile of the port's name that the user made by hand stays as it is.
    KCommProfile* own = net->CommProfiles->Add("Communication Profile 2");
    ASSERT_TRUE(own);
    own->CommPort = "Direct to COM2 (/dev/ttyUSB7)";
    own->Update();

    WizardAnswers a = FromRoot();
    a.NewNetwork = false; // the page "Skip this step ..." of an open network
    a.SiteName = "Santiago";
    a.Unit = AngleUnit::DegreesMinutes;
    // Stored values are taken as they are, and net show prints them back as latitude -33.5 and
    // longitude 70.75.
    a.Position = SitePosition::FromStored(-33.5, 70.75); // 33.5 South, 70.75 West
    a.LoggerName = "Roof";
    a.CommPort = "Direct to COM2";
    a.MemoryCard = 0;
    ProfileConfig uv;
    uv.UVSHD = true;
    a.Profile = WizardChannelRecord(uv);
    a.ConnectAfter = false;
    RunRecord r = RunWizard(a, net.get());
    ASSERT_TRUE(r.outcome.Completed) << (r.errors.empty() ? "" : r.errors[0]);
    // With the network already open, the steps start at 2.
    EXPECT_EQ(r.steps, (std::vector<std::string>{"2 Creating Site \"Santiago\"",
                                                 "3 Communication Profile ...", "4 Creating LUMLOG \"Roof\"",
                                                 "5 Creating LUMLOG Channel Profile \"ChannelProfile1\""}));
    EXPECT_FALSE(r.outcome.Connect);
    // The outcome hands back the network that was passed in rather than a new one.
    EXPECT_EQ(r.outcome.Network, net.get());

    const std::string shown = NetShow(dir + "lumlog.net");
    EXPECT_NE(shown.find("    Santiago  latitude -33.5  longitude 70.75  altitude 0 ft  time zone 0 min\n"
                         "      Logger Roof  comm Communication Profile 2  phone (direct)  card 0 KB\n"
                         "        Profile ChannelProfile1 [current]  7 shadowband, 20 s x 3, "),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("    Communication Profile 2  Direct to COM2 (/dev/ttyUSB7)  "), std::string::npos)
        << shown;

    KSite* site = net->Sites->Find("Santiago/");
    ASSERT_TRUE(site);
    site->Edit();
    // The DegreesMinutes unit chosen in the answers is saved as LatLonUnit 1.
    EXPECT_EQ(site->LatLonUnit, 1);
    // The site's loggers, and then the logger's profiles, are requeried before Find looks for the
    // new entries.
    site->LUMLOGs->Requery();
    KLUMLOG* logger = site->LUMLOGs->Find("Roof/");
    ASSERT_TRUE(logger);
    logger->Profiles->Requery();
    KLUMLOGProfile* p = logger->Profiles->Find("ChannelProfile1/");
    ASSERT_TRUE(p);
    p->Edit();
    // The profile reads back with BandOffset -110 and exactly the Config that was given.
    EXPECT_EQ(p->BandOffset, -110);
    EXPECT_EQ(p->Config, a.Profile);
}

TEST_F(WizardOnNetworkTest, StartedAtTheLoggerPageCopiesTheConfigurationsProfileUnchanged) {
    // A profile.ini in the configuration folder is copied as it is. Its SampleEvery=30 shows in
    // the listing as "30 s x 4".
    const std::string profileIni = "[CONFIGURATION]\r\nSampleEvery=30\r\nBandOffset=-42\r\n";
    WriteFileText(config + "profile.ini", profileIni);
    WizardAnswers a = FromRoot();
    a.NewNetwork = false;
    a.NewSite = false; // the site of the explorer's "New LUMLOG..."
    a.LoggerName = "LUMLOG2";
    a.ProfileIni = ScanConfigurationPath(config).ProfileIni;
    RunRecord r = RunWizard(a, net.get());
    ASSERT_TRUE(r.outcome.Completed) << (r.errors.empty() ? "" : r.errors[0]);
    // With network and site both existing, the steps start at 3, and the logger is added to the
    // first run's site Golden.
    EXPECT_EQ(r.steps,
              (std::vector<std::string>{"3 Communication Profile ...", "4 Creating LUMLOG \"LUMLOG2\"",
                                        "5 Creating LUMLOG Channel Profile \"ChannelProfile1\""}));
    EXPECT_EQ(r.outcome.ExplorerPath, "My LUMLOG Network\\Golden\\LUMLOG2");
    const std::string profileDir = dir + "Golden/LUMLOG2/ChannelProfile1/";
    EXPECT_EQ(ReadFileText(profileDir + "profile.ini"), profileIni);
    EXPECT_EQ(ReadFileText(profileDir + "Default.CAL"), "calibration");

    const std::string shown = NetShow(dir + "lumlog.net");
    EXPECT_NE(shown.find("      Logger LUMLOG2  comm Communication Profile 1  phone (direct)  card 1024 KB\n"
                         "        Profile ChannelProfile1 [current]  7 shadowband, 30 s x 4, "),
              std::string::npos)
        << shown;
}

TEST_F(WizardOnNetworkTest, AnExistingLoggerNameStopsTheRunAndLeavesThatLoggerUntouched) {
    const std::string loggerDir = dir + "Golden/LUMLOG1/";
    // Before the clash, the logger's ini is kept, its profile folder removed and the source
    // Default.CAL changed. Any write by the failed run would then show up.
    const std::string before = ReadFileText(loggerDir + "lumlog.ini");
    fs::remove_all(loggerDir + "ChannelProfile1");
    WriteFileText(config + "Default.CAL", "another calibration");

    WizardAnswers a = FromRoot();
    a.NewNetwork = false;
    a.NewSite = false;
    a.CommPort = "tcp://127.0.0.1:4001";
    RunRecord r = RunWizard(a, net.get());
    EXPECT_FALSE(r.outcome.Completed);
    // The run stops at step 4 with the invalid-name text appended. lumlog.ini and Default.CAL stay
    // as they were, and no profile folder is made.
    EXPECT_EQ(r.errors, std::vector<std::string>{std::string("Unable to create LUMLOG \"LUMLOG1\".") +
                                                 kInvalidObjectNameText});
    EXPECT_EQ(r.steps.back(), "4 Creating LUMLOG \"LUMLOG1\"");
    EXPECT_EQ(ReadFileText(loggerDir + "lumlog.ini"), before);
    EXPECT_EQ(ReadFileText(loggerDir + "Default.CAL"), "calibration");
    EXPECT_FALSE(fs::exists(loggerDir + "ChannelProfile1"));
    // The communication profile of step 3 is complete: it names its port.
    const std::string shown = NetShow(dir + "lumlog.net");
    // Step 3 finished before the failure, so a tcp profile named from its host and port remains in
    // the network.
    EXPECT_NE(shown.find("    Communication Profile 127.0.0.1 port 4001  tcp://127.0.0.1:4001  "),
              std::string::npos)
        << shown;
}

// A logger reached by modem gets a phone-book entry with its number; an entry of the logger's name
// that holds another number is left alone.
TEST_F(WizardOnNetworkTest, AModemLoggerGetsItsPhoneEntry) {
    // An existing phone entry named "Remote" with another number.
    KPhoneEntry* taken = net->PhoneBook->Add("Remote");
    ASSERT_TRUE(taken);
    taken->Number = "111";
    taken->Update();
    WizardAnswers a = FromRoot();
    a.NewNetwork = false;
    a.NewSite = false;
    a.LoggerName = "Remote";
    a.CommPort = "Modem (/dev/ttyUSB0)";
    a.PhoneNumber = "1 303 555 0100";
    RunRecord r = RunWizard(a, net.get());
    ASSERT_TRUE(r.outcome.Completed) << (r.errors.empty() ? "" : r.errors[0]);
    EXPECT_TRUE(r.warnings.empty());
    // A second KNetwork opened from disk, so the checks read what was saved rather than what is in
    // memory.
    KNetwork again;
    ASSERT_EQ(again.Open(dir + "lumlog.net"), 0);
    again.Sites->Requery();
    KSite* site = again.Sites->Find("Golden/");
    ASSERT_NE(site, nullptr);
    site->LUMLOGs->Requery();
    KLUMLOG* logger = site->LUMLOGs->Find("Remote/");
    ASSERT_NE(logger, nullptr);
    logger->Edit();
    // The name "Remote" is taken, so the new entry becomes "Remote 2" and holds the logger's
    // number. The old entry keeps 111.
    EXPECT_EQ(logger->PhoneEntry, "Remote 2");
    again.PhoneBook->Requery();
    KPhoneEntry* entry = again.PhoneBook->Find("Remote 2");
    ASSERT_NE(entry, nullptr);
    entry->Edit();
    EXPECT_EQ(entry->Number, "1 303 555 0100");
    KPhoneEntry* kept = again.PhoneBook->Find("Remote");
    ASSERT_NE(kept, nullptr);
    kept->Edit();
    EXPECT_EQ(kept->Number, "111");
}

TEST_F(WizardRunTest, ANetworkOrSiteThatCannotBeCreatedStopsTheRunAtThatStep) {
    // A plain file where a folder is needed makes root/file/net/ impossible to create. The run
    // stops after step 1 with that path in its error.
    WriteFileText(root + "file", "x");
    WizardAnswers a = FromRoot();
    a.NetworkPath = root + "file/net/";
    RunRecord r = RunWizard(a, nullptr);
    EXPECT_FALSE(r.outcome.Completed);
    EXPECT_EQ(r.errors, std::vector<std::string>{"Unable to create directory \"" + root + "file/net/\""});
    EXPECT_EQ(r.steps.size(), 1u);

    a = FromRoot();
    // A slash makes the site name invalid, so the run stops at step 2. The network made in step 1
    // is not removed.
    a.SiteName = "North/South";
    r = RunWizard(a, nullptr);
    EXPECT_EQ(r.errors, std::vector<std::string>{std::string("Unable to create site \"North/South\".") +
                                                 kInvalidObjectNameText});
    EXPECT_EQ(r.steps.size(), 2u);
    EXPECT_TRUE(fs::exists(root + "My LUMLOG Network/lumlog.net")); // the network of step 1 stays
}

} // namespace
} // namespace lumlog::test
