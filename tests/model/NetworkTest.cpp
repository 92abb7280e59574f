#include "ModelFixture.h"
#include "model/ValueRanges.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace lumlog;
using namespace lumlog::test;
namespace fs = std::filesystem;

namespace {
// Keys of a section in file order, as "key=value".
std::vector<std::string> SectionLines(const std::string& path, const std::string& section) {
    KINIFile ini(path);
    std::vector<std::string> out;
    for (const auto& k : ini.ReadSection(section))
        out.push_back(k + "=" + ini.ReadString(section, k, ""));
    return out;
}
} // namespace

TEST_F(ModelTest, FreshObjectsStoreTheirDefaultsInKeyOrder) {
    KLUMLOG* logger = MakeLogger("site1", "logger1");
    ASSERT_NE(logger, nullptr);
    KSite* site = logger->Site();
    site->Update();
    EXPECT_EQ(
        ReadFileText(site->IniPath()),
        "[SITE]\r\nLatLonUnit=0\r\nLatitude=0\r\nLongitude=0\r\nTimeZoneOffset=0\r\nTimeZoneIndex=-1\r\n"
        "Altitude=0\r\nDaylightHours=12\r\nAltitudeUnit=0\r\n\r\n[INFO]\r\nTechContact=\r\nPhone=\r\nFax=\r\n"
        "MAPIProfile=\r\nEmail=\r\nSMTPSender=\r\nSMTPRecipients=\r\nSMTPServer=\r\n");
    logger->Update();
    EXPECT_EQ(
        ReadFileText(logger->IniPath()),
        "[COMMUNICATION]\r\nCommProfile=Default\r\nPhoneEntry=\r\n\r\n[LOG]\r\nLog=1\r\nLogSize=1024\r\n\r\n"
        "[LUMLOG]\r\nBaseCal=Default.CAL\r\nBaseSol=Default.SOL\r\nUserPassword=Rorurer!\r\n"
        "SupervisorPassword=\r\nLUMLOGProfile=Default\r\nPCMCIASize=0\r\nTransferBuffer=1\r\nTimeAdjust="
        "0\r\n");

    KLUMLOGProfile* profile = logger->Profiles->Add("Default");
    ASSERT_NE(profile, nullptr);
    profile->Update();
    std::string expected =
        "[CONFIGURATION]\r\nBandOffset=0\r\nFilePrefix=\r\nShadowbandChannels=7\r\nUVSHD=0\r\n"
        "Counter0=0\r\nCounter1=0\r\nCounter2=0\r\nCounter3=0\r\nCounter4=0\r\nCounter5=0\r\n"
        "SampleEvery=15\r\nAverageEvery=4\r\nDisplayAveragedData=0\r\nVoltageWatchdog=0\r\n"
        "CreateTestData=0\r\nShadowbandInstrument=1\r\nLowPowerShadowbandMode=0\r\n"
        "RawRealTimeData=1\r\nMotorAngle=-999\r\n\r\n[CHANNEL]\r\n";
    for (int c = 0; c < 32; ++c)
        expected += "Logging" + std::to_string(c) + "=" + (c >= 1 && c <= 7 ? "3" : "0") + "\r\n";
    expected += "\r\n[SolvaneOptions]\r\nMemoryUnpackFactor=5\r\n\r\n[Web]\r\nServers={}\r\n";
    EXPECT_EQ(ReadFileText(profile->IniPath()), expected);

    KLUMLOGJob* job = logger->Jobs->Add("daily"); // Add stores the defaults
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(SectionLines(logger->Directory() + "jobs.ini", "daily"),
              (std::vector<std::string>{"Enabled=1",
                                        "NextRun=0",
                                        "LastRun=0",
                                        "JobFreq=0",
                                        "RepeatInterval=15",
                                        "TargetHost=TESTPC",
                                        "ConnectRetry=5",
                                        "ConnectRetryWait=20",
                                        "AutoRestartPowerloss=1",
                                        "AutoRestartHalt=0",
                                        "InitTimeServer=0",
                                        "AutoDownload=1",
                                        "AutoDownloadRetry=5",
                                        "AutoDayMerge=1",
                                        "AutoZap=0",
                                        "EmailNetwork=0",
                                        "EmailSite=0",
                                        "EmailSubject=LUMLOG Attendant: \\%N\\%S\\%Y\\%P\\%J %C %E",
                                        "PostDownloadedLangley=0",
                                        "PostDownloadedLangleyFile=",
                                        "PostDownloadedCalib=0",
                                        "PostDownloadedCalibFile=",
                                        "PostDayLangley=0",
                                        "PostDayLangleyFile=",
                                        "PostDayCalib=0",
                                        "PostDayCalibFile=",
                                        "DeleteOldFiles=0",
                                        "OldFileAge=7"}));
    // The new job is enabled, so Add lists it for this computer before storing it.
    EXPECT_EQ(ReadFileText(dir + "attendantTESTPC.txt"), "site1\\logger1\\daily\r\n");

    ASSERT_NE(net->PhoneBook->Add("Office"), nullptr);
    EXPECT_EQ(SectionLines(dir + "phonebook.ini", "Office"),
              (std::vector<std::string>{"Number=", "Retries=5", "RetryPause=10"}));
    ASSERT_NE(net->CommProfiles->Add("Default"), nullptr);
    EXPECT_EQ(net->CommProfiles->FileName, "commTESTPC.ini");
    EXPECT_EQ(SectionLines(dir + "commTESTPC.ini", "Default"),
              (std::vector<std::string>{"TerminalFontColor=12632256", "TerminalFontName=FixedSys",
                                        "TerminalFontPitch=0", "TerminalFontSize=10", "TerminalFontStyle=0",
                                        "TerminalBackground=0", "CommPort=Direct to COM1", "CommBaud=19200",
                                        "CommDataBits=8", "CommParity=None", "CommStopBits=1", "CommDTRDSR=0",
                                        "CommRTSCTS=1"}));
    KWeb* web = net->Webs->Add("www");
    ASSERT_NE(web, nullptr);
    EXPECT_FALSE(fs::exists(dir + "web.ini")); // a web entry is stored by its editor only
    EXPECT_EQ(web->HostName, "testpc.example.org");
    web->Update();
    EXPECT_EQ(SectionLines(dir + "web.ini", "www"),
              (std::vector<std::string>{"HostName=testpc.example.org", "Port=80", "Address=", "Enabled=1",
                                        "FooterEmail=", "FooterText=LUMLOG Web Server",
                                        "MaxDataManagerObjects=5"}));
    host->host = "";
    EXPECT_EQ(KWeb(net->Webs.get()).HostName, "<unknown>");

    net->Update();
    EXPECT_EQ(SectionLines(dir + "lumlog.net", "Time Server"),
              (std::vector<std::string>{"TSSelected=1", "TS1=" + net->TS1, "TS2=" + net->TS2,
                                        "TS3=" + net->TS3, "TS4=" + net->TS4, "TS5="}));
    auto netKeys = SectionLines(dir + "lumlog.net", "LUMLOGNET");
    ASSERT_EQ(netKeys.size(), 10u); // Date Created, Time Created, then the eight contact keys
    EXPECT_EQ(netKeys[0].rfind("Date Created=", 0), 0u);
    EXPECT_EQ(netKeys[1].rfind("Time Created=", 0), 0u);
    EXPECT_EQ(netKeys[2], "TechContact=");
    EXPECT_EQ(netKeys[9], "SMTPServer=");
}

TEST_F(ModelTest, EditKeepsCurrentValuesForMissingKeysAndRoundTrips) {
    KLUMLOG* logger = MakeLogger("site1", "logger1");
    KSite* site = logger->Site();
    WriteFileText(site->IniPath(), "[site]\r\nlatitude=-33.5\r\nAltitudeUnit=bad\r\nTimeZoneOffset=x\r\n");
    site->DaylightHours = 9;
    site->Edit();
    EXPECT_FLOAT_EQ(site->Latitude, -33.5f);
    EXPECT_EQ(site->AltitudeUnit, 0);   // malformed: default
    EXPECT_EQ(site->TimeZoneOffset, 0); // float-writer key: malformed gives the default
    EXPECT_EQ(site->DaylightHours, 9);  // missing: the current value

    KLUMLOGProfile* p = logger->Profiles->Add("prof");
    p->Config.Counter[5] = 14;
    p->Config.Logging[31] = kDaytimeOnly;
    p->MotorAngle = 30;
    p->WebServers = {"www", "with blank", "a,b", "q\"uote"};
    p->Update();
    EXPECT_NE(ReadFileText(p->IniPath()).find("Servers={www,\"with blank\",\"a,b\",\"q\"\"uote\"}"),
              std::string::npos);
    KLUMLOGProfile copy(logger->Profiles.get());
    copy.Name = "prof/";
    copy.Edit();
    EXPECT_EQ(copy.Config, p->Config);
    EXPECT_EQ(copy.WebServers, p->WebServers);
    EXPECT_FLOAT_EQ(copy.MotorAngle, 30);
}

TEST_F(ModelTest, TextFloatThatIsNotANumberFailsEditAndReleasesTheLock) {
    KLUMLOG* logger = MakeLogger("site1", "logger1");
    KSite* site = logger->Site();
    WriteFileText(site->IniPath(), "[SITE]\r\nLatitude=north\r\n");
    EXPECT_THROW(site->Edit(), EConvertError);
    KLUMLOGProfile* p = logger->Profiles->Add("p");
    WriteFileText(p->IniPath(), "[CONFIGURATION]\r\nMotorAngle=\r\n");
    EXPECT_THROW(p->Edit(), EConvertError);
    site->Latitude = 10;
    site->Update(); // the lock is free again: no waiting
    EXPECT_EQ(lockWaits, 0);
}

TEST_F(ModelTest, RequeryOfDirectoriesMarksKeepsAddsAndRemoves) {
    fs::create_directory(dir + "alpha");
    fs::create_directory(dir + "WebCache");
    fs::create_directory(dir + "webcache2");
    WriteFileText(dir + "notasite", "x");
    net->Sites->Requery();
    std::vector<std::string> names;
    for (auto& s : *net->Sites)
        names.push_back(s->Name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"alpha/", "webcache2/"}));

    KSite* alpha = net->Sites->Find("alpha/");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(net->Sites->Find("Alpha/"), nullptr); // exact comparison
    EXPECT_EQ(net->Sites->Find("alpha"), nullptr);
    alpha->Latitude = 12; // in-memory fields survive a Requery of a kept item

    fs::remove(dir + "webcache2");
    fs::create_directory(dir + "beta");
    trace.clear();
    net->Sites->Requery();
    ASSERT_EQ(net->Sites->Count(), 2);
    EXPECT_EQ(net->Sites->Items(0), alpha);
    EXPECT_FLOAT_EQ(alpha->Latitude, 12);
    EXPECT_EQ(net->Sites->Items(1)->Name, "beta/");
    EXPECT_FLOAT_EQ(net->Sites->Items(1)->Latitude, 0); // new item: defaults until loaded
    EXPECT_TRUE(Traced("KSites: Requery " + dir));
    EXPECT_TRUE(Traced("KSite: Destroy"));
    EXPECT_TRUE(Traced("KSites: Final List alpha/"));
    EXPECT_TRUE(Traced("KSites: Final List beta/"));

    // Add of an existing directory gives nothing and leaves the item alone.
    EXPECT_EQ(net->Sites->Add("alpha"), nullptr);
    EXPECT_EQ(net->Sites->Count(), 2);
    EXPECT_EQ(net->Sites->Items(0), alpha);
}

TEST_F(ModelTest, ObjectNamesWithOddCharactersAreRefusedOrKeptAsTheyAre) {
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:d", "x*", "why?", "q\"", "<", ">", "sec]",
                            " lead", "trail ", "tab\tname", "new\nline"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(net->Sites->Add(bad), nullptr);
        EXPECT_EQ(net->PhoneBook->Add(bad), nullptr);
    }
    // Names the file system and the INI format take are fine, and so is UTF-8.
    for (const char* good : {"Site #1 (north)", "Mauna Loa – 3397 m", "a=b", "semi;colon", "x.y", "-dash"}) {
        SCOPED_TRACE(good);
        KSite* s = net->Sites->Add(good);
        ASSERT_NE(s, nullptr);
        s->Latitude = 19.5f;
        s->Update();
        KPhoneEntry* e = net->PhoneBook->Add(good);
        ASSERT_NE(e, nullptr);
        e->Number = "555";
        e->Update();
    }
    KNetwork other;
    ASSERT_EQ(other.Open(dir + "lumlog.net"), 0);
    other.Sites->Requery();
    EXPECT_EQ(other.Sites->Count(), 6);
    EXPECT_EQ(other.PhoneBook->Count(), 6);
    KPhoneEntry* e = other.PhoneBook->Find("a=b");
    ASSERT_NE(e, nullptr);
    e->Edit();
    EXPECT_EQ(e->Number, "555");
    // A site directory created by hand with a character the model refuses still lists.
    fs::create_directory(dir + "odd:name");
    other.Sites->Requery();
    EXPECT_NE(other.Sites->Find("odd:name/"), nullptr);
    // An overlong name is refused by the file system.
    EXPECT_EQ(net->Sites->Add(std::string(300, 'x')), nullptr);
}

TEST_F(ModelTest, DirectoryObjectsRenameAndDelete) {
    KLUMLOG* logger = MakeLogger("s", "l");
    KSite* site = logger->Site();
    net->Sites->Add("taken");
    EXPECT_EQ(site->Rename("taken"), -1); // never replaces an existing directory, even an empty one
    EXPECT_EQ(site->Name, "s/");
    EXPECT_EQ(site->Rename("a/b"), -1);
    EXPECT_EQ(site->Rename("WebCache"), -1); // the network's web cache folder, hidden from the sites
    EXPECT_EQ(site->Name, "s/");
    EXPECT_EQ(site->Rename("moved"), 0);
    EXPECT_EQ(site->Name, "moved/");
    EXPECT_EQ(logger->Directory(), dir + "moved/l/");
    EXPECT_TRUE(fs::is_directory(dir + "moved/l"));
    EXPECT_EQ(site->DisplayName(), "moved");

    logger->Update();
    EXPECT_EQ(site->LUMLOGs->Count(), 1);
    EXPECT_EQ(logger->Delete(), 0);
    EXPECT_EQ(site->LUMLOGs->Count(), 0);
    EXPECT_FALSE(fs::exists(dir + "moved/l"));
    EXPECT_TRUE(Traced("KLUMLOG: Delete object " + dir + "moved/l/"));
    EXPECT_TRUE(Traced("KLUMLOG: Destroy"));
}

// The logger's current profile stays, even without data files: the logger would point at nothing.
// The logger's file decides, not an object in memory that another program has overtaken.
TEST_F(ModelTest, TheLoggersCurrentProfileIsNotDeleted) {
    KLUMLOG* logger = MakeLogger("s", "Roof");
    logger->LUMLOGProfile = "Winter";
    logger->Update();
    KLUMLOGProfile* winter = logger->Profiles->Add("Winter");
    KLUMLOGProfile* summer = logger->Profiles->Add("Summer");
    ASSERT_TRUE(winter && summer);
    const std::string refusal =
        "Unable to delete LUMLOG Profile \"Winter\": it is the current profile of LUMLOG "
        "\"Roof\".";
    EXPECT_EQ(winter->DeleteRefusal(), refusal);
    EXPECT_EQ(winter->Delete(), -1);
    EXPECT_TRUE(fs::is_directory(dir + "s/Roof/Winter"));
    EXPECT_EQ(logger->Profiles->Count(), 2);

    // Another program makes Summer current: this object still says Winter.
    {
        KINIFile ini(logger->IniPath());
        ini.WriteString("LUMLOG", "LUMLOGProfile", "Summer");
        ini.UpdateFile();
    }
    EXPECT_EQ(logger->LUMLOGProfile, "Winter");
    EXPECT_EQ(summer->DeleteRefusal(),
              "Unable to delete LUMLOG Profile \"Summer\": it is the current profile of LUMLOG \"Roof\".");
    EXPECT_EQ(winter->DeleteRefusal(), "");
    EXPECT_EQ(winter->Delete(), 0);
    EXPECT_FALSE(fs::exists(dir + "s/Roof/Winter"));
}

// The deletion rules the explorer and `lumlog net rm` share: what still holds objects on disk
// (also folders made outside the program), data files in any letter case, the logger's current
// profile. A refused object keeps its directory; the others go.
TEST_F(ModelTest, DeleteRefusalsFollowTheDisk) {
    KLUMLOG* roof = MakeLogger("s", "Roof");
    KLUMLOG* spare = MakeLogger("s", "Spare");
    ASSERT_TRUE(roof && spare && net->Sites->Add("empty"));
    roof->LUMLOGProfile = "Winter";
    roof->Update();
    for (const char* p : {"Winter", "Summer", "Dusk"})
        ASSERT_TRUE(roof->Profiles->Add(p)) << p;
    fs::create_directory(dir + "s/Outside"); // a logger folder the model has not read yet
    WriteFileText(dir + "s/Roof/Dusk/dusk20260101.MTM", "data");
    WriteFileText(dir + "s/Spare/notes.txt", "a file, not a profile");
    WriteFileText(dir + "s/Roof/Summer/readme.txt", "no data");

    struct Case {
        const char* name;
        KDirObject* object;
        std::string refusal;
    };
    const Case cases[] = {
        {"site with loggers", net->Sites->Find("s/"),
         "Unable to delete this Site due to 3 existing LUMLOG(es).\r\n\r\nRemove all existing LUMLOG(es) "
         "first, before removing a Site."},
        {"logger with profiles", roof,
         "Unable to delete this LUMLOG due to 3 existing LUMLOG Profile(s).\r\n\r\nRemove all existing "
         "LUMLOG Profiles first, before removing a LUMLOG."},
        {"profile with data files", roof->Profiles->Find("Dusk/"),
         "Unable to delete this LUMLOG Profile due to existing data files."},
        {"the logger's current profile", roof->Profiles->Find("Winter/"),
         "Unable to delete LUMLOG Profile \"Winter\": it is the current profile of LUMLOG \"Roof\"."},
        {"profile without data files", roof->Profiles->Find("Summer/"), ""},
        {"logger without profiles", spare, ""},
        {"site without loggers", net->Sites->Find("empty/"), ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.object) << c.name;
        EXPECT_EQ(c.object->DeleteRefusal(), c.refusal) << c.name;
    }
    for (const Case& c : cases) {
        const std::string directory = c.object->Directory();
        EXPECT_EQ(c.object->Delete(), c.refusal.empty() ? 0 : -1) << c.name;
        EXPECT_EQ(fs::is_directory(directory), !c.refusal.empty()) << c.name;
    }
}

TEST_F(ModelTest, SectionCollectionsAddRenameDeleteRequery) {
    KLUMLOG* logger = MakeLogger("s", "l");
    EXPECT_EQ(logger->Jobs->Add(""), nullptr);
    EXPECT_EQ(net->Webs->Add(""), nullptr);

    KPhoneEntry* a = net->PhoneBook->Add("A");
    a->Number = "111";
    a->Update();
    KPhoneEntry* b = net->PhoneBook->Add("B");
    b->Number = "222";
    b->Update();
    std::string before = ReadFileText(dir + "phonebook.ini");
    // A section that exists in the file (written by another program) cannot be added again.
    EXPECT_EQ(net->PhoneBook->Add("a"), nullptr);
    EXPECT_EQ(ReadFileText(dir + "phonebook.ini"), before);
    // Renaming onto an existing name changes nothing.
    EXPECT_EQ(b->Rename("A"), -1);
    EXPECT_EQ(ReadFileText(dir + "phonebook.ini"), before);
    // Renaming moves the stored values, not the unsaved ones.
    b->Number = "unsaved";
    EXPECT_EQ(b->Rename("C"), 0);
    EXPECT_EQ(b->Name, "C");
    EXPECT_EQ(b->Number, "222");
    KINIFile* none = nullptr;
    (void)none;
    {
        KINIFile ini(dir + "phonebook.ini");
        EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"A", "C"}));
        EXPECT_EQ(ini.ReadString("C", "Number", ""), "222");
    }
    // Delete erases the section; the object goes at the next Requery.
    a->Delete();
    EXPECT_EQ(net->PhoneBook->Count(), 2);
    net->PhoneBook->Requery();
    ASSERT_EQ(net->PhoneBook->Count(), 1);
    EXPECT_EQ(net->PhoneBook->Items(0), b);
    EXPECT_TRUE(Traced("KPhoneBook: Requery Phonebook"));
    EXPECT_TRUE(Traced("KPhoneBook: Final List C"));
    net->CommProfiles->Requery();
    EXPECT_TRUE(Traced("KCommProfiles: Requery Comm Profiles"));
}

TEST_F(ModelTest, NetworkNewOpenRenameTimeServer) {
    EXPECT_TRUE(Traced("KNetwork: Created"));
    EXPECT_EQ(net->DisplayName(), "net");
    EXPECT_EQ(net->FullPath(), dir + "lumlog.net");

    KNetwork other;
    EXPECT_EQ(other.Open(dir + "missing.net"), -1);
    KNetwork fresh;
    std::string deep = tmp.path().string() + "/a/b/c/";
    EXPECT_EQ(fresh.New(deep), 0);
    EXPECT_TRUE(fs::exists(deep + "lumlog.net"));
    EXPECT_EQ(fresh.Directory, ""); // New does not open
    WriteFileText(tmp.file("plainfile"), "x");
    EXPECT_EQ(fresh.New(tmp.file("plainfile") + "/sub/"), -1);

    net->TSSelected = 3;
    net->TS3 = "time.example";
    net->Update();
    net->TSSelected = 1;
    EXPECT_EQ(net->TimeServer(), "time.example"); // reloaded first
    for (int sel : {0, 6, -1}) {
        net->TSSelected = sel;
        net->Update();
        EXPECT_EQ(net->TimeServer(), "");
    }

    EXPECT_EQ(net->Rename("renamed"), 0);
    EXPECT_EQ(net->Directory, tmp.path().string() + "/renamed/");
    EXPECT_EQ(net->DisplayName(), "renamed");
    EXPECT_TRUE(fs::exists(tmp.path() / "renamed" / "lumlog.net"));
    EXPECT_EQ(net->Rename("a"), -1); // "a" exists
}

TEST_F(ModelTest, CommProfilePortAndParity) {
    KCommProfile* c = net->CommProfiles->Add("x");
    const std::pair<const char*, int> ports[] = {{"Direct to COM1", 1},
                                                 {"Direct to COM12", 12},
                                                 {"Direct to COM3 (/dev/ttyUSB0)", 3},
                                                 {"Direct to COM123", 12},
                                                 {"USB modem (/dev/ttyACM0)", 0},
                                                 {"COMx", 0},
                                                 {"", 0}};
    for (auto& [text, n] : ports) {
        c->CommPort = text;
        EXPECT_EQ(c->PortNumber(), n) << text;
    }
    const std::pair<const char*, int> parities[] = {
        {"None", 0}, {"Odd", 1}, {"Even", 2}, {"odd", 0}, {"Mark", 0}};
    for (auto& [text, n] : parities) {
        c->CommParity = text;
        EXPECT_EQ(c->ParityCode(), n) << text;
    }
    // The font is what the editor changes; Update stores it, Edit reloads it.
    c->Font.Name = "Monospace";
    c->Font.Size = 12;
    c->Update();
    KCommProfile again(net->CommProfiles.get());
    again.Name = "x";
    again.Edit();
    EXPECT_EQ(again.TerminalFontName, "Monospace");
    EXPECT_EQ(again.Font.Size, 12);
}

// A modem's settings are kept with a dial-up line; a direct line's section keeps its keys alone.
TEST_F(ModelTest, CommProfileModemSettings) {
    KCommProfile* c = net->CommProfiles->Add("lab");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ModemInit, "ATZ");
    EXPECT_EQ(c->ModemCarrierWait, 60);
    c->CommPort = "Modem (/dev/ttyUSB0)";
    c->ModemInit = "AT&F E1";
    c->ModemDialPrefix = "9,";
    c->ModemPulseDial = true;
    c->ModemCarrierWait = 90;
    c->Update();
    const std::vector<std::string> lines = SectionLines(dir + net->CommProfiles->FileName, "lab");
    const std::vector<std::string> modem(lines.end() - 4, lines.end());
    EXPECT_EQ(modem, (std::vector<std::string>{"ModemInit=AT&F E1", "ModemDialPrefix=9,", "ModemPulseDial=1",
                                               "ModemCarrierWait=90"}));
    KCommProfile again(net->CommProfiles.get());
    again.Name = "lab";
    again.Edit();
    EXPECT_EQ(again.ModemInit, "AT&F E1");
    EXPECT_EQ(again.ModemDialPrefix, "9,");
    EXPECT_TRUE(again.ModemPulseDial);
    EXPECT_EQ(again.ModemCarrierWait, 90);
    c->ModemCarrierWait = 300;
    EXPECT_EQ(CheckValues(*c).size(), 1u);

    KCommProfile* direct = net->CommProfiles->Add("direct");
    direct->CommPort = "Direct to COM1";
    direct->Update();
    for (const std::string& line : SectionLines(dir + net->CommProfiles->FileName, "direct"))
        EXPECT_NE(line.rfind("Modem", 0), 0u) << line;
}

TEST_F(ModelTest, SiteAltitudeUnitAndEffectiveTimeZone) {
    KSite* site = net->Sites->Add("s");
    site->Altitude = 1000;
    site->SetAltitudeUnit(1);
    EXPECT_NEAR(site->Altitude, 304.8f, 1e-4);
    site->SetAltitudeUnit(1); // same unit: unchanged
    EXPECT_NEAR(site->Altitude, 304.8f, 1e-4);
    site->SetAltitudeUnit(0);
    EXPECT_NEAR(site->Altitude, 1000.0f, 1e-3);

    host->zone = {300, -60, true}; // UTC-05:00 during daylight saving time
    EXPECT_FLOAT_EQ(site->EffectiveTimeZoneOffset(), -240);
    host->zone.DaylightInEffect = false;
    EXPECT_FLOAT_EQ(site->EffectiveTimeZoneOffset(), -300);
    site->TimeZoneIndex = 4;
    site->TimeZoneOffset = 330;
    EXPECT_FLOAT_EQ(site->EffectiveTimeZoneOffset(), 330);
}

TEST_F(ModelTest, AttendantListFollowsTheMaintenanceProtocol) {
    KLUMLOG* l1 = MakeLogger("site1", "logger1");
    KLUMLOG* l2 = MakeLogger("Site0", "logger2");
    KLUMLOGJob* daily = l1->Jobs->Add("daily");
    KLUMLOGJob* hourly = l2->Jobs->Add("hourly");
    std::string list = dir + "attendantTESTPC.txt";
    daily->Update(true);
    hourly->Update(true);
    daily->Update(true); // no duplicate
    EXPECT_EQ(ReadFileText(list), "Site0\\logger2\\hourly\r\nsite1\\logger1\\daily\r\n");

    // Moving a job to another computer: store disabled with the flag, change, store again.
    daily->Edit();
    bool enabled = daily->Enabled;
    daily->Enabled = false;
    daily->Update(true);
    daily->TargetHost = "OTHERPC";
    daily->Enabled = enabled;
    daily->Update(true);
    EXPECT_EQ(ReadFileText(list), "Site0\\logger2\\hourly\r\n");
    EXPECT_EQ(ReadFileText(dir + "attendantOTHERPC.txt"), "site1\\logger1\\daily\r\n");

    // Deleting: disabled with the flag, then erase. The emptied list is still written.
    hourly->Enabled = false;
    hourly->Update(true);
    hourly->Delete();
    EXPECT_EQ(ReadFileText(list), "");
    EXPECT_TRUE(fs::exists(list));
    // Lines written by hand in another case or order are folded into the sorted list (lines whose
    // jobs do not exist are dropped, see below).
    WriteFileText(list, "site1\\logger1\\x\nSITE1\\LOGGER1\\DAILY\r\nSite0\\logger2\\hourly\r\n\r\n");
    hourly->Enabled = true;
    hourly->StoreNew();
    daily->TargetHost = "TESTPC";
    daily->Update(true);
    EXPECT_EQ(ReadFileText(list), "Site0\\logger2\\hourly\r\nSITE1\\LOGGER1\\DAILY\r\n");
}

// Entries whose job does not exist (a writer killed between the list and jobs.ini, a line by hand)
// are dropped by the next update of the list, with a trace line; entries whose job may exist stay:
// another case, a jobs.ini locked by a program that is writing a job, an unreadable jobs.ini.
TEST_F(ModelTest, AttendantListUpdateDropsEntriesWithoutTheirJob) {
    KLUMLOG* roof = MakeLogger("north", "Roof");
    KLUMLOG* mast = MakeLogger("north", "Mast");
    KLUMLOG* busy = MakeLogger("north", "Busy");
    KLUMLOG* odd = MakeLogger("north", "Odd");
    ASSERT_TRUE(roof && mast && busy && odd);
    mast->Jobs->Add("hourly");
    const std::string list = dir + "attendantTESTPC.txt";
    WriteFileText(list, std::string("north\\Roof\\ghost\r\n"    // logger there, job not
                                    "gone\\Roof\\daily\r\n"     // no such site
                                    "north\\Gone\\daily\r\n"    // no such logger
                                    "junk\r\n"                  // names no job
                                    "NORTH\\MAST\\HOURLY\r\n"   // the job, in another case
                                    "north\\Busy\\new\r\n"      // being written: jobs.ini locked
                                    "north\\Odd\\weekly\r\n") + // jobs.ini cannot be read
                            "");
    KFileLock writing;
    ASSERT_TRUE(writing.TryAcquire(busy->Directory() + "lockINI.lock"));
    fs::create_directory(odd->Directory() + "jobs.ini"); // a folder: reading it fails
    KLUMLOGJob* daily = roof->Jobs->Add("daily");
    ASSERT_NE(daily, nullptr);
    EXPECT_EQ(ReadFileText(list), "north\\Busy\\new\r\nNORTH\\MAST\\HOURLY\r\nnorth\\Odd\\weekly\r\n"
                                  "north\\Roof\\daily\r\n");
    const std::vector<std::string> dropped = {"gone\\Roof\\daily", "junk", "north\\Gone\\daily",
                                              "north\\Roof\\ghost"};
    EXPECT_EQ(daily->DroppedAttendantEntries, dropped);
    EXPECT_TRUE(
        Traced("KLUMLOGJob: Dropped attendant list entry north\\Roof\\ghost: its job does not exist"));

    // Once the writer is done without storing its job, the entry goes at the next update, and the
    // scheduler's single drop takes only an entry whose job is missing.
    writing.Release();
    EXPECT_FALSE(DropMissingAttendantEntry(list, "NORTH\\MAST\\HOURLY"));
    EXPECT_TRUE(DropMissingAttendantEntry(list, "north\\Busy\\new"));
    EXPECT_FALSE(DropMissingAttendantEntry(list, "north\\Busy\\new")); // no longer listed
    EXPECT_EQ(ReadFileText(list), "NORTH\\MAST\\HOURLY\r\nnorth\\Odd\\weekly\r\nnorth\\Roof\\daily\r\n");
}

// A job store interrupted at either write never leaves an enabled job missing from the attendant
// list, and the job can be added again once the cause is gone.
TEST_F(ModelTest, InterruptedJobStoreNeverLeavesAnUnlistedEnabledJob) {
    KLUMLOG* logger = MakeLogger("site1", "logger1");
    const std::string jobsIni = logger->Directory() + "jobs.ini", list = dir + "attendantTESTPC.txt";
    const struct {
        const char* name;
        std::string blocked; // this write fails
    } cases[] = {
        {"jobs.ini write fails", jobsIni},
        {"list write fails", list},
    };
    for (const auto& c : cases) {
        SetWriteFaultForTests([&](const std::string& path) { return path == c.blocked ? ENOSPC : 0; });
        EXPECT_ANY_THROW(logger->Jobs->Add("daily")) << c.name;
        SetWriteFaultForTests(nullptr);
        {
            KINIFile jobs(jobsIni);
            const bool listed = ReadFileText(list).find("site1\\logger1\\daily") != std::string::npos;
            EXPECT_TRUE(!jobs.SectionExists("daily") || listed) << c.name;
        }
        logger->Jobs->Requery();
        KLUMLOGJob* job = logger->Jobs->Find("daily");
        if (!job)
            job = logger->Jobs->Add("daily");
        ASSERT_NE(job, nullptr) << c.name;
        EXPECT_EQ(ReadFileText(list), "site1\\logger1\\daily\r\n") << c.name;
        job->Enabled = false;
        job->Update(true);
        job->Delete();
        logger->Jobs->Requery();
    }
}

// A temporary file left by a writer of this computer killed before its rename is removed by the
// next writer of its file.
TEST_F(ModelTest, StaleTemporaryFilesAreRemoved) {
    KLUMLOG* logger = MakeLogger("site1", "logger1");
    // Named as a writer of this computer names it, with a process ID no process has.
    auto leftover = [](const std::string& path) {
        std::string name = TemporaryPathFor(path);
        const size_t dot = name.rfind('.', name.rfind('-'));
        return name.substr(0, dot + 1) + "999999999-0.tmp";
    };
    const std::string jobsTmp = leftover(logger->Directory() + "jobs.ini"),
                      listTmp = leftover(dir + "attendantTESTPC.txt");
    WriteFileText(jobsTmp, "[half");
    WriteFileText(listTmp, "site1\\lo");
    logger->Jobs->Add("daily");
    EXPECT_FALSE(fs::exists(jobsTmp));
    EXPECT_FALSE(fs::exists(listTmp));
}

TEST_F(ModelTest, ProfileUpdateMaintainsWebPublishLists) {
    KLUMLOG* logger = MakeLogger("site1", "logger1");
    for (const char* name : {"north", "south"}) {
        KWeb* w = net->Webs->Add(name);
        w->Update();
    }
    KLUMLOGProfile* p = logger->Profiles->Add("prof");
    p->WebServers = {"NORTH"};
    p->Update();
    EXPECT_EQ(ReadFileText(dir + "webnorth.txt"), "site1\\logger1\\prof\r\n");
    EXPECT_EQ(ReadFileText(dir + "websouth.txt"), "");
    p->WebServers = {"south"};
    p->Update();
    EXPECT_EQ(ReadFileText(dir + "webnorth.txt"), "");
    EXPECT_EQ(ReadFileText(dir + "websouth.txt"), "site1\\logger1\\prof\r\n");
}

TEST_F(ModelTest, SeedingANewProfileFromTemplates) {
    KLUMLOG* logger = MakeLogger("s", "l");
    WriteFileText(logger->Directory() + "Default.CAL", "cal");
    KLUMLOGProfile* first = logger->Profiles->Add("first");
    auto messages = SeedProfile(*first, kBaseFilesTemplate);
    ASSERT_EQ(messages.size(), 1u); // Default.SOL is missing
    EXPECT_EQ(messages[0], "Unable to copy Base Sol File: \r\n\r\n" + logger->Directory() +
                               "Default.SOL\r\n\r\nto \r\n\r\n" + first->Directory() +
                               "Default.SOL\r\n\r\n (No such file or directory)");
    EXPECT_EQ(ReadFileText(first->Directory() + "Default.CAL"), "cal");
    EXPECT_FALSE(fs::exists(first->Directory() + "profile.ini"));

    first->Config.SampleEvery = 30;
    first->Update();
    WriteFileText(first->Directory() + "b.sol", "sol b");
    WriteFileText(first->Directory() + "a.SOL", "sol a");
    KLUMLOGProfile* second = logger->Profiles->Add("second");
    EXPECT_EQ(ProfileTemplates(*logger), (std::vector<std::string>{"<KVS Cal/Sol>", "first", "second"}));
    messages = SeedProfile(*second, "first");
    EXPECT_TRUE(messages.empty()) << messages[0];
    EXPECT_EQ(ReadFileText(second->Directory() + "a.SOL"), "sol a");
    EXPECT_FALSE(fs::exists(second->Directory() + "b.sol"));
    second->Edit();
    EXPECT_EQ(second->Config.SampleEvery, 30);

    KLUMLOGProfile* bare = logger->Profiles->Add("bare");
    KLUMLOGProfile* third = logger->Profiles->Add("third");
    messages = SeedProfile(*third, "bare"); // nothing there: "default.cal" and "default.sol" are tried
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(
        messages[0].rfind("Unable to copy Base Cal File: \r\n\r\n" + bare->Directory() + "default.cal", 0),
        0u);
    EXPECT_EQ(
        messages[1].rfind("Unable to copy Base Sol File: \r\n\r\n" + bare->Directory() + "default.sol", 0),
        0u);
    EXPECT_EQ(messages[2].rfind("Unable to copy Profile: ", 0), 0u);
    // A target that cannot be created is reported too, and the other copies still run.
    KLUMLOGProfile* fourth = logger->Profiles->Add("fourth");
    fs::create_directory(fourth->Directory() + "profile.ini");
    messages = SeedProfile(*fourth, "first");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Unable to copy Profile: ", 0), 0u);
    EXPECT_TRUE(fs::exists(fourth->Directory() + "a.SOL"));
}

TEST(ModelNames, SharedInvalidNameText) {
    EXPECT_STREQ(
        kInvalidObjectNameText,
        "\r\n\r\nA LUMLOG Manager Object cannot contain\r\nany of the following characters: \\ / : * ? \" < >"
        "\r\n\r\nDuplicate LUMLOG Manager Object Names are also not valid.");
}

TEST(ModelNames, RefusalsSayWhatIsWrongWithTheName) {
    const struct {
        std::string name;
        std::string text; // appended to the caller's first line
    } cases[] = {
        {"", "\r\n\r\nThe name is empty."},
        {"..", "\r\n\r\nThe name cannot be \".\" or \"..\"."},
        {std::string(256, 'x'), "\r\n\r\nThe name is too long: 256 bytes, at most 255."},
        {" Boulder", "\r\n\r\nThe name begins or ends with a blank."},
        {"Boulder ", "\r\n\r\nThe name begins or ends with a blank."},
        {"Roof\tMast", "\r\n\r\nThe name contains a control character (such as a tab or a line break)."},
        {"Roof\xc2\x85", "\r\n\r\nThe name contains a control character (such as a tab or a line break)."},
        {"Roof\xe2\x80\xaetxt.exe",
         "\r\n\r\nThe name contains a character that changes the writing direction (such as U+202E)."},
        {"a\xe2\x81\xa6"
         "b",
         "\r\n\r\nThe name contains a character that changes the writing direction (such as U+202E)."},
        {"M\xfcller", "\r\n\r\nThe name is not valid text (it is not UTF-8)."},
        {"a/b", kInvalidObjectNameText},
        {"a[1]", kInvalidObjectNameText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ShownObjectName(c.name));
        EXPECT_FALSE(IsValidObjectName(c.name));
        EXPECT_EQ(ObjectNameRefusalText(c.name), c.text);
    }
    for (const std::string& good : {std::string("Müller"), std::string(255, 'x'), std::string("a b"),
                                    std::string("Mast 2 (north)"), std::string("שלום")}) {
        EXPECT_TRUE(IsValidObjectName(good)) << good;
        EXPECT_EQ(ObjectNameRefusalText(good), kInvalidObjectNameText);
    }
    EXPECT_EQ(ShownObjectName("Roof\xe2\x80\xaetxt\r"), "Roof<U+202E>txt<U+000D>");
}

// The attendant lists and the scheduler compare names without regard to letter case: two names of
// one parent that differ only in it would share one list entry.
TEST_F(ModelTest, NamesDifferingOnlyInLetterCaseAreDuplicates) {
    KLUMLOG* logger = MakeLogger("Boulder", "Roof");
    ASSERT_NE(logger, nullptr);
    ASSERT_NE(logger->Profiles->Add("Daily"), nullptr);
    ASSERT_NE(logger->Jobs->Add("Daily"), nullptr);
    EXPECT_EQ(net->Sites->Add("boulder"), nullptr);
    EXPECT_EQ(logger->Site()->LUMLOGs->Add("ROOF"), nullptr);
    EXPECT_EQ(logger->Profiles->Add("daily"), nullptr);
    EXPECT_EQ(logger->Jobs->Add("DAILY"), nullptr);
    EXPECT_FALSE(fs::exists(dir + "boulder"));

    // Renames: onto another's name in another letter case no; a change of one's own letter case yes.
    KSite* other = net->Sites->Add("Golden");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->Rename("BOULDER"), -1);
    EXPECT_TRUE(fs::is_directory(dir + "Golden"));
    EXPECT_EQ(other->Rename("GOLDEN"), 0);
    EXPECT_TRUE(fs::is_directory(dir + "GOLDEN"));
    KLUMLOG* mast = logger->Site()->LUMLOGs->Add("Mast");
    ASSERT_NE(mast, nullptr);
    EXPECT_EQ(mast->Rename("roof"), -1);
    KLUMLOGProfile* winter = logger->Profiles->Add("Winter");
    ASSERT_NE(winter, nullptr);
    EXPECT_EQ(winter->Rename("DAILY"), -1);
}

// An unreadable number names its key, section and file, and every other key is still loaded.
TEST_F(ModelTest, UnreadableValueIsNamedAndTheRestIsLoaded) {
    KSite* site = net->Sites->Add("north");
    ASSERT_NE(site, nullptr);
    site->Latitude = 12;
    const std::string path = dir + "north/site.ini";
    WriteFileText(path, "[SITE]\r\nLatitude=\r\nLongitude=-7.25\r\nAltitude=1e99\r\nDaylightHours=9\r\n"
                        "[INFO]\r\nTechContact=Ann\r\n");
    try {
        site->Edit();
        ADD_FAILURE() << "loaded";
    } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "'' is not a valid floating point value: the key Latitude in the section [SITE] of " +
                      path);
    }
    EXPECT_FLOAT_EQ(site->Latitude, 12); // as it was
    EXPECT_FLOAT_EQ(site->Longitude, -7.25f);
    EXPECT_EQ(site->DaylightHours, 9);
    EXPECT_EQ(site->TechContact, "Ann");
}
