// lumlog net: building a network from the command line and printing it back.
#include "model/IniFile.h"
#include "support/TestSupport.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumlog::test;
namespace fs = std::filesystem;

namespace {
// Each call runs one lumlog command with "net " put before the given arguments, and returns the
// CommandResult whose status and output the tests check.
CommandResult Net(const std::string& args) { return RunLumlog("net " + args); }
} // namespace

TEST(NetCli, BuildsANetworkAndShowsItBack) {
    TempDir dir;
    // d is the folder that "net new" creates, and n is the lumlog.net inside it, which every later
    // command names.
    std::string d = dir.path().string() + "/net";
    std::string n = d + "/lumlog.net";
    ASSERT_EQ(Net("new " + d).status, 0);
    // Each step writes NET where the network file goes, and the loop puts n there before running
    // it. Objects are named by path: site, then site/logger, then site/logger/profile. Jobs are
    // named as logger/job:name when set, phones as phone:, comms as comm:, and "." names the
    // network itself.
    const char* steps[] = {
        "add site NET north Latitude=45.5 Longitude=-7.25",
        "add site NET south",
        "add logger NET north/L1 PCMCIASize=1024",
        "add logger NET north/L2",
        "add logger NET south/L3 PhoneEntry=Office",
        "add profile NET north/L1/Default SampleEvery=20 Logging9=1",
        "add profile NET north/L1/Winter",
        "add job NET north/L1/daily",
        "add job NET south/L3/hourly Enabled=0",
        "add phone NET Office Number=555-1234",
        "add comm NET Default 'CommPort=Direct to COM3' CommBaud=9600",
        "set NET north/L1/job:daily TargetHost=FIELDPC",
        "set NET . TSSelected=2",
    };
    // step is taken by value so that replace can edit a copy; the array holds const char*
    // literals.
    for (std::string step : steps) {
        // Only the first "NET" is replaced, and each step holds it exactly once.
        step.replace(step.find("NET"), 3, n);
        CommandResult r = Net(step);
        // EXPECT rather than ASSERT, so every step is still tried and each failing step is
        // reported with its output.
        EXPECT_EQ(r.status, 0) << step << "\n" << r.output;
    }
    CommandResult show = Net("show " + n);
    ASSERT_EQ(show.status, 0) << show.output;
    // L1 shows "phone (direct)" because no PhoneEntry was given. Default is marked current and
    // shows its SampleEvery=20. Winter was added without settings and shows 15 s, with a larger
    // daily size. The comm shows COM3 as /dev/ttyS2, and 9600 8-None-1 fills in the keys that were
    // not set. "Time server 2" comes from TSSelected=2.
    for (const char* text :
         {"north  latitude 45.5  longitude -7.25", "Logger L1  comm Default  phone (direct)  card 1024 KB",
          "Logger L2", "Logger L3  comm Default  phone Office",
          "Profile Default [current]  7 shadowband, 20 s x 4, 21,600 bytes/day",
          "Profile Winter  7 shadowband, 15 s x 4, 25,920 bytes/day", "Job daily  enabled  on FIELDPC",
          "Job hourly  disabled", "Office  555-1234", "Default  Direct to COM3 (/dev/ttyS2)  9600 8-None-1",
          "Time server 2: "}) {
        EXPECT_NE(show.output.find(text), std::string::npos) << text << "\n" << show.output;
    }
    // The order is checked as well as the presence: L1 must be listed before L2.
    EXPECT_LT(show.output.find("Logger L1"), show.output.find("Logger L2"));
    // The job daily got TargetHost=FIELDPC, so it is listed in the network folder's attendant file
    // as site\logger\job with a CRLF line end.
    EXPECT_EQ(ReadFileText(d + "/attendantFIELDPC.txt"), "north\\L1\\daily\r\n");

    // Refusals: bad values, bad names, objects still in use.
    for (const char* bad :
         {"set NET north Latitude=abc", "set NET north DaylightHours=x", "set NET north NoSuchKey=1",
          "add site NET bad:name", "add site NET north", "rm NET north", "set NET nowhere X=1"}) {
        // The refusals are: text where a number is needed, an unknown key, a name holding ':' (the
        // separator in job:daily), a duplicate site, removing a site that has loggers, and setting
        // an object that does not exist. Each one exits with status 1.
        std::string step = bad;
        step.replace(step.find("NET"), 3, n);
        EXPECT_EQ(Net(step).status, 1) << step;
    }
    // What still holds objects stays, in net rm's own words.
    for (const auto& [step, refusal] : {std::pair{"rm NET north", "the site still has loggers"},
                                        std::pair{"rm NET north/L1", "the logger still has profiles"}}) {
        std::string command = step;
        command.replace(command.find("NET"), 3, n);
        CommandResult r = Net(command);
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_NE(r.output.find(refusal), std::string::npos) << command << "\n" << r.output;
    }
    // The stored Latitude is still the text "45.5", so the refused Latitude=abc wrote nothing to
    // site.ini.
    lumlog::KINIFile site(d + "/north/site.ini");
    EXPECT_EQ(site.ReadString("SITE", "Latitude", ""), "45.5");
    site.Close();

    // Removing: a job leaves the attendant list, and so does an entry without its job (a writer
    // killed between the list and the logger's jobs.ini), said on standard error; a profile with
    // data files stays.
    WriteFileText(d + "/attendantFIELDPC.txt", "north\\L1\\daily\r\nnorth\\L1\\ghost\r\n");
    CommandResult rmJob = Net("rm " + n + " north/L1/job:daily");
    EXPECT_EQ(rmJob.status, 0) << rmJob.output;
    EXPECT_NE(rmJob.output.find("removed the attendant list entry north\\L1\\ghost: its job does not exist"),
              std::string::npos)
        << rmJob.output;
    // Both the removed job's entry and the ghost entry go, which leaves the attendant file empty
    // rather than deleted.
    EXPECT_EQ(ReadFileText(d + "/attendantFIELDPC.txt"), "");
    // An .xmd file in the profile folder counts as a data file and blocks removal of that profile.
    WriteFileText(d + "/north/L1/Winter/20260101-000000.xmd", "x");
    CommandResult rm = Net("rm " + n + " north/L1/Winter");
    EXPECT_EQ(rm.status, 1);
    EXPECT_NE(rm.output.find("Unable to delete this LUMLOG Profile due to existing data files."),
              std::string::npos);
    // net files lists the profile folder's contents in two groups, and the one .xmd file falls
    // under Downloaded Files.
    CommandResult files = Net("files " + d + "/north/L1/Winter");
    EXPECT_EQ(files.status, 0);
    EXPECT_NE(files.output.find("Downloaded Files (1)"), std::string::npos) << files.output;
    EXPECT_NE(files.output.find("20260101-000000.xmd"), std::string::npos);
    EXPECT_NE(files.output.find("Other Files (0)"), std::string::npos);
    // The logger's current profile stays although it has no data files.
    rm = Net("rm " + n + " north/L1/Default");
    EXPECT_EQ(rm.status, 1);
    EXPECT_NE(
        rm.output.find("Unable to delete LUMLOG Profile \"Default\": it is the current profile of LUMLOG "
                       "\"L1\"."),
        std::string::npos)
        << rm.output;
    // The refused removal leaves the profile's folder in place.
    EXPECT_TRUE(std::filesystem::is_directory(d + "/north/L1/Default"));
}

// Values outside their ranges are refused with the key, the value and the range, and nothing
// is stored.
TEST(NetCli, SetRefusesValuesOutsideTheirRanges) {
    TempDir dir;
    std::string d = dir.path().string() + "/net";
    std::string n = d + "/lumlog.net";
    ASSERT_EQ(Net("new " + d).status, 0);
    // One object of each kind, so that every kind of range check has a target.
    for (const char* step :
         {"add site NET S1", "add logger NET S1/L1", "add profile NET S1/L1/P1", "add job NET S1/L1/J1",
          "add phone NET Office", "add comm NET Serial", "add web NET Main"}) {
        std::string s = step;
        s.replace(s.find("NET"), 3, n);
        ASSERT_EQ(Net(s).status, 0) << s;
    }
    // Snapshots taken before the refused sets; they are compared byte for byte afterwards to prove
    // that nothing was written.
    const std::string profileIni = ReadFileText(d + "/S1/L1/P1/profile.ini");
    const std::string jobsIni = ReadFileText(d + "/S1/L1/jobs.ini");
    // Each case gives an object, one key=value and the exact message. Keys match in any letter
    // case: shadowbandchannels is reported as ShadowbandChannels. 2e7 is read as the number
    // 20,000,000, which is above 10,000,000. Some ranges are a list of values, such as PCMCIASize,
    // or a choice of words, such as CommParity.
    const struct {
        const char* object;
        const char* setting;
        const char* refusal;
    } cases[] = {
        {"S1/L1/P1", "SampleEvery=0", "invalid value for SampleEvery: 0 (allowed: 1..43200)"},
        {"S1/L1/P1", "SampleEvery=43201", "invalid value for SampleEvery: 43201 (allowed: 1..43200)"},
        {"S1/L1/P1", "AverageEvery=0", "invalid value for AverageEvery: 0 (allowed: 1..43200)"},
        {"S1/L1/P1", "ShadowbandChannels=99", "invalid value for ShadowbandChannels: 99 (allowed: 0..7)"},
        {"S1/L1/P1", "shadowbandchannels=-1", "invalid value for ShadowbandChannels: -1 (allowed: 0..7)"},
        {"S1/L1/P1", "Counter0=77", "invalid value for Counter0: 77 (allowed: 0..14)"},
        {"S1/L1/P1", "Logging31=4", "invalid value for Logging31: 4 (allowed: 0..3)"},
        {"S1/L1/P1", "BandOffset=21", "invalid value for BandOffset: 21 (allowed: -800..20)"},
        {"S1/L1/P1", "MemoryUnpackFactor=0", "invalid value for MemoryUnpackFactor: 0 (allowed: 1..50)"},
        {"S1/L1/job:J1", "ConnectRetry=0", "invalid value for ConnectRetry: 0 (allowed: 1 or more)"},
        {"S1/L1/job:J1", "ConnectRetry=-3", "invalid value for ConnectRetry: -3 (allowed: 1 or more)"},
        {"S1/L1", "PCMCIASize=100", "invalid value for PCMCIASize: 100 (allowed: 0, 512, 1024 or 2048)"},
        {"S1/L1", "TimeAdjust=201", "invalid value for TimeAdjust: 201 (allowed: -200..200)"},
        {"S1/L1", "LogSize=-1", "invalid value for LogSize: -1 (allowed: 0 or more)"},
        {"S1", "Altitude=2e7", "invalid value for Altitude: 2e7 (allowed: -10000000..10000000)"},
        {"web:Main", "MaxDataManagerObjects=60",
         "invalid value for MaxDataManagerObjects: 60 (allowed: 3..50)"},
        {"S1", "DaylightHours=25", "invalid value for DaylightHours: 25 (allowed: 0..24)"},
        {"S1", "Latitude=91", "invalid value for Latitude: 91 (allowed: -90..90)"},
        {"phone:Office", "Retries=31", "invalid value for Retries: 31 (allowed: 0..30)"},
        {"comm:Serial", "CommDataBits=9", "invalid value for CommDataBits: 9 (allowed: 5..8)"},
        {"comm:Serial", "CommParity=Mark",
         "invalid value for CommParity: Mark (allowed: \"None\", \"Odd\" or \"Even\")"},
        {".", "TSSelected=6", "invalid value for TSSelected: 6 (allowed: 1..5)"},
    };
    for (const auto& c : cases) {
        CommandResult r = Net("set " + n + " " + c.object + " " + c.setting);
        // Each refusal exits with status 1, and its message carries the key, the value as typed
        // and the allowed range.
        EXPECT_EQ(r.status, 1) << c.setting << "\n" << r.output;
        EXPECT_NE(r.output.find(c.refusal), std::string::npos) << c.setting << "\n" << r.output;
    }
    EXPECT_EQ(ReadFileText(d + "/S1/L1/P1/profile.ini"), profileIni);
    EXPECT_EQ(ReadFileText(d + "/S1/L1/jobs.ini"), jobsIni);
    // A refused value of a new object leaves no object behind.
    EXPECT_EQ(Net("add profile " + n + " S1/L1/P2 SampleEvery=0").status, 1);
    EXPECT_FALSE(std::filesystem::exists(d + "/S1/L1/P2"));
    EXPECT_EQ(Net("add job " + n + " S1/L1/J2 ConnectRetry=0").status, 1);
    EXPECT_EQ(ReadFileText(d + "/S1/L1/jobs.ini").find("[J2]"), std::string::npos);
    // The ends of each range are accepted.
    EXPECT_EQ(Net("set " + n + " S1/L1/P1 SampleEvery=43200 AverageEvery=1 ShadowbandChannels=0 Counter5=14")
                  .status,
              0);
    EXPECT_EQ(Net("set " + n + " S1/L1/job:J1 ConnectRetry=1").status, 0);
}

// A network file reached through a symbolic link is the network of the folder the link leads to.
TEST(NetCli, NetworkFileThroughASymbolicLinkIsTheRealNetwork) {
    TempDir dir;
    const std::string real = dir.path().string() + "/real", elsewhere = dir.path().string() + "/elsewhere";
    ASSERT_EQ(Net("new " + real).status, 0);
    std::filesystem::create_directories(elsewhere);
    // Only the file is linked; the folder "elsewhere" holds nothing else.
    std::filesystem::create_symlink(real + "/lumlog.net", elsewhere + "/lumlog.net");

    CommandResult add = Net("add site " + elsewhere + "/lumlog.net north");
    EXPECT_EQ(add.status, 0) << add.output;
    // The new site is made beside the real lumlog.net, found by following the link, and not beside
    // the link.
    EXPECT_TRUE(std::filesystem::is_directory(real + "/north"));
    EXPECT_FALSE(std::filesystem::exists(elsewhere + "/north"));
    CommandResult show = Net("show " + elsewhere + "/lumlog.net");
    // show prints the resolved network file in parentheses.
    EXPECT_NE(show.output.find("(" + real + "/lumlog.net)"), std::string::npos) << show.output;
    EXPECT_NE(show.output.find("    north  latitude"), std::string::npos) << show.output;
}

// The web cache's folder name cannot become a site, in any letter case.
TEST(NetCli, ReservedSiteNamesAreRefused) {
    TempDir dir;
    const std::string d = dir.path().string() + "/net", n = d + "/lumlog.net";
    ASSERT_EQ(Net("new " + d).status, 0);
    // The name is compared without regard to letter case.
    for (const char* name : {"webcache", "WebCache", "WEBCACHE"}) {
        CommandResult r = Net("add site " + n + " " + name);
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.output.find(std::string("Unable to create site \"") + name +
                                "\": the name is reserved for the network's web cache."),
                  std::string::npos)
            << r.output;
        // A refused name creates no folder.
        EXPECT_FALSE(std::filesystem::exists(d + "/" + name)) << name;
    }
    // Only the exact reserved name is refused; a longer name that starts with it is accepted.
    EXPECT_EQ(Net("add site " + n + " webcache2").status, 0);
}

// One site with a malformed value is reported with its value (cut to 80 characters in the
// message), its key, section and file; the other sites, loggers and jobs are still shown and the command
// fails.
TEST(NetCli, ShowReportsAMalformedValueAndShowsTheRest) {
    TempDir dir;
    const std::string d = dir.path().string() + "/net", n = d + "/lumlog.net";
    ASSERT_EQ(Net("new " + d).status, 0);
    for (std::string step : {"add site NET north", "add site NET south", "add logger NET north/L1",
                             "add job NET north/L1/daily", "add logger NET south/L2"}) {
        step.replace(step.find("NET"), 3, n);
        ASSERT_EQ(Net(step).status, 0) << step;
    }
    // 100,000 characters test that the message is cut and the output stays small.
    const std::string huge(100000, 'x');
    const struct {
        std::string value;
        std::string quoted; // as the message quotes it
    } cases[] = {
        {"north", "'north'"},
        {huge, "'" + std::string(80, 'x') + "\u2026'"},
        {std::string(79, 'y') + "\u00e9\u00e9", "'" + std::string(79, 'y') + "\u00e9\u2026'"},
    };
    for (const auto& c : cases) {
        {
            // The scope ends the KINIFile before show runs; UpdateFile writes the changed value to
            // disk.
            lumlog::KINIFile site(d + "/north/site.ini");
            site.WriteString("SITE", "Latitude", c.value);
            site.UpdateFile();
        }
        CommandResult show = Net("show " + n);
        // The output is printed cut to 2000 characters so that a failure stays readable.
        EXPECT_EQ(show.status, 1) << show.output.substr(0, 2000);
        EXPECT_NE(show.output.find("lumlog: " + c.quoted +
                                   " is not a valid floating point value: the key Latitude in the section "
                                   "[SITE] of " +
                                   d + "/north/site.ini\n"),
                  std::string::npos)
            << show.output.substr(0, 2000);
        // Even with the 100,000-character value, the whole output stays under 2000 bytes.
        EXPECT_LT(show.output.size(), 2000u);
        // north is "(unreadable)", yet its logger and job are still listed; south, with no
        // Latitude set, shows latitude 0.
        for (const char* text : {"    north  (unreadable)", "      Logger L1", "        Job daily  enabled",
                                 "    south  latitude 0", "      Logger L2"})
            EXPECT_NE(show.output.find(text), std::string::npos) << text << "\n"
                                                                 << show.output.substr(0, 2000);
    }
}

// Adding a job or setting any of its keys stores the job in one write of jobs.ini: a kill at any
// moment leaves the job as it was or as it was set, never disabled or with defaults in between.
// The attendant lists follow.
TEST(NetCli, AddingOrSettingAJobWritesTheJobOnce) {
    TempDir dir;
    const std::string d = dir.path().string() + "/net", n = d + "/lumlog.net";
    for (const std::string& step : {"new " + d, "add site " + n + " north", "add logger " + n + " north/L1"})
        ASSERT_EQ(Net(step).status, 0) << step;
    // The command's writes of the logger's jobs.ini, seen as renames onto it.
    auto jobWrites = [&](const std::string& command) {
        // A non-blocking descriptor makes read return -1 once the queue is empty, which ends the
        // loop rather than waiting.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // IN_MOVED_TO sees each write that renames a file onto jobs.ini; a write in place would
        // not be counted.
        EXPECT_GE(::inotify_add_watch(watch, (d + "/north/L1").c_str(), IN_MOVED_TO), 0);
        CommandResult r = Net(command);
        EXPECT_EQ(r.status, 0) << command << "\n" << r.output;
        int writes = 0;
        // The buffer is aligned so that inotify_event can be read from it.
        alignas(inotify_event) char buffer[8192];
        for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(at);
                // An event with len 0 carries no name.
                if (e->len && std::string(e->name) == "jobs.ini")
                    ++writes;
                // Each event takes its fixed header plus len bytes of name.
                at += sizeof(inotify_event) + e->len;
            }
        ::close(watch);
        return writes;
    };
    // Two keys given with the add still make exactly one rename onto jobs.ini.
    EXPECT_EQ(jobWrites("add job " + n + " north/L1/daily TargetHost=FIELDPC RepeatInterval=20"), 1);
    EXPECT_EQ(ReadFileText(d + "/attendantFIELDPC.txt"), "north\\L1\\daily\r\n");
    const struct {
        const char* setting;
        const char* fieldList; // attendantFIELDPC.txt afterwards
        const char* otherList; // attendantOTHERPC.txt afterwards
    } cases[] = {
        {"RepeatInterval=30", "north\\L1\\daily\r\n", ""},
        {"Enabled=0", "", ""},
        {"ConnectRetry=3", "", ""},
        {"Enabled=1", "north\\L1\\daily\r\n", ""},
        {"TargetHost=OTHERPC", "", "north\\L1\\daily\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(jobWrites("set " + n + " north/L1/job:daily " + c.setting), 1);
        EXPECT_EQ(ReadFileText(d + "/attendantFIELDPC.txt"), c.fieldList);
        // attendantOTHERPC.txt does not exist until it gets its first entry, and a missing file
        // counts as empty.
        EXPECT_EQ(fs::exists(d + "/attendantOTHERPC.txt") ? ReadFileText(d + "/attendantOTHERPC.txt") : "",
                  c.otherList);
    }
    lumlog::KINIFile jobs(d + "/north/L1/jobs.ini");
    // The values left by the cases: RepeatInterval 30 from the first case, ConnectRetry 3 and
    // Enabled on.
    EXPECT_EQ(jobs.ReadInteger("daily", "RepeatInterval", 0), 30);
    EXPECT_EQ(jobs.ReadInteger("daily", "ConnectRetry", 0), 3);
    EXPECT_TRUE(jobs.ReadBool("daily", "Enabled", false));
    jobs.Close();
    // Refused settings store nothing.
    EXPECT_EQ(Net("add job " + n + " north/L1/bad ConnectRetry=0").status, 1);
    lumlog::KINIFile after(d + "/north/L1/jobs.ini");
    EXPECT_FALSE(after.SectionExists("bad"));
}
