// The Attendant job against the logger simulator over TCP: the whole road from the network
// directory to the day files, and a power loss recovered from the memory card.
#include "attendant/JobRunner.h"
#include "attendant/Mail.h"
#include "attendant/SessionLink.h"
#include "model/Network.h"
#include "support/SimProcess.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <filesystem>
#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::test;

namespace {

struct NoLocalMail : LocalMailRoute {
    bool Available() const override { return false; }
    bool Send(const std::string&, const std::vector<std::string>&, const std::string&,
              const std::string&) override {
        return false;
    }
};

// lumlogsim on a free loopback port; stopped with the object. Address() is its "host:port".
class Simulator {
  public:
    explicit Simulator(const QStringList& extra) : proc_(QStringList{"--tcp", "0"} + extra) {}
    QString Address() const { return proc_.Where().mid(QStringLiteral("tcp://").size()); }

  private:
    lumlog::test::SimProcess proc_;
};

class JobEndToEnd : public ::testing::Test {
  protected:
    TempDir dir;
    NoLocalMail noMail;
    std::string netFile, profileDir;

    void MakeNetwork(const QString& address, int cardKB) {
        KNetwork net;
        std::string d = dir.path().string() + "/net/";
        ASSERT_EQ(net.New(d), 0);
        ASSERT_EQ(net.Open(d + "lumlog.net"), 0);
        netFile = d + "lumlog.net";
        KCommProfile* comm = net.CommProfiles->Add("Sim");
        ASSERT_NE(comm, nullptr);
        comm->CommPort = "tcp://" + address.toStdString();
        comm->Update();
        KSite* site = net.Sites->Add("Boulder");
        site->TimeZoneIndex = 0;
        site->TimeZoneOffset = -420;
        site->Update();
        KLUMLOG* logger = site->LUMLOGs->Add("Roof");
        logger->CommProfile = "Sim";
        logger->UserPassword = "lumlog";
        logger->SupervisorPassword = "super";
        logger->PCMCIASize = cardKB;
        logger->Update();
        KLUMLOGProfile* profile = logger->Profiles->Add("Default");
        ASSERT_NE(profile, nullptr);
        profileDir = profile->Directory();
        KLUMLOGJob* job = logger->Jobs->Add("Daily");
        job->ConnectRetry = 2;
        job->ConnectRetryWait = 0;
        job->AutoDownloadRetry = 2;
        job->AutoDayMerge = true;
        job->EmailSubject = "%Y %C %E";
        job->Update();
    }

    std::unique_ptr<TLUMLOGAttendant> Run() {
        auto r = std::make_unique<TLUMLOGAttendant>(SessionLinkFactory(3));
        r->TickMs = 3;
        r->LocalMail = &noMail;
        r->ToolDir = LUMLOG_TOOLS_DIR;
        r->RunJob({QString::fromStdString(netFile), "Boulder", "Roof", "Daily"});
        return r;
    }
};

} // namespace

TEST_F(JobEndToEnd, DownloadUnpackAndDayMergeFromTheSimulatedCard) {
    Simulator sim({"--card-kb", "512", "--card-used", "60000"});
    ASSERT_FALSE(sim.Address().isEmpty());
    MakeNetwork(sim.Address(), 512);
    auto r = Run();
    ASSERT_FALSE(r->JobFailed) << r->LogText().toStdString();
    EXPECT_EQ(r->Subject, "Roof Success ");
    EXPECT_TRUE(QFile::exists(r->DownloadedFile));
    EXPECT_TRUE(r->Log().filter("Download/Unpack was successful.").size() == 1);
    EXPECT_FALSE(r->ChangedDayFiles.isEmpty());
    for (const QString& f : r->ChangedDayFiles)
        EXPECT_TRUE(QFile::exists(f)) << f.toStdString();
    // The logger's own text log tells the story too.
    std::string loggerLog = ReadFileText(dir.path().string() + "/net/Boulder/Roof/lumlog.log");
    EXPECT_NE(loggerLog.find("Download End"), std::string::npos);
}

TEST_F(JobEndToEnd, PowerLossRecoversTheCardAndRestarts) {
    Simulator sim({"--card-kb", "512", "--card-used", "30000", "--fault", "lost-clock"});
    ASSERT_FALSE(sim.Address().isEmpty());
    MakeNetwork(sim.Address(), 512);
    auto r = Run();
    EXPECT_TRUE(r->JobFailed);
    EXPECT_EQ(r->LastJobError.toStdString(),
              "Time was lost due to a power failure. Data was recovered from Memory "
              "Card. LUMLOG has been restarted.")
        << r->LogText().toStdString();
    EXPECT_TRUE(QFile::exists(r->DownloadedFile));
}

// A transfer that ends before what the status reported has arrived is no download: the job fails
// with the amount missing, what arrived is kept under a partial name, and the logger is never
// erased although the job asks for it.
TEST_F(JobEndToEnd, TransferEndingEarlyNeverErasesTheLogger) {
    Simulator sim({"--pattern-data", "--buffer-bytes", "4278", "--fault", "xmodem-short=4"});
    ASSERT_FALSE(sim.Address().isEmpty());
    MakeNetwork(sim.Address(), 0);
    {
        KNetwork net;
        ASSERT_EQ(net.Open(netFile), 0);
        net.Sites->Requery();
        KSite* site = net.Sites->Find("Boulder/");
        ASSERT_NE(site, nullptr);
        site->LUMLOGs->Requery();
        KLUMLOG* logger = site->LUMLOGs->Find("Roof/");
        ASSERT_NE(logger, nullptr);
        logger->Jobs->Requery();
        KLUMLOGJob* job = logger->Jobs->Find("Daily");
        ASSERT_NE(job, nullptr);
        job->Edit();
        job->AutoZap = true;
        job->Update();
    }
    auto r = Run();
    const std::string log = r->LogText().toStdString();
    EXPECT_TRUE(r->JobFailed) << log;
    EXPECT_NE(log.find("512 of the 4,278 bytes in the LUMLOG's buffer arrived (3,766 bytes missing)."),
              std::string::npos)
        << log;
    for (const char* absent : {"Download/Unpack was successful.", "Memory Buffer Clear", "Z $7FFF"})
        EXPECT_EQ(log.find(absent), std::string::npos) << absent << "\n" << log;
    const QStringList files = QDir(QString::fromStdString(profileDir)).entryList({"*.xmd"}, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& f : files)
        EXPECT_TRUE(f.endsWith("-partial.xmd")) << f.toStdString();
}

// The restart of a halted logger checks what it would send before it sends anything.
TEST_F(JobEndToEnd, RestartRefusesAProfileOutsideItsRanges) {
    Simulator sim({"--halted"});
    ASSERT_FALSE(sim.Address().isEmpty());
    MakeNetwork(sim.Address(), 0);
    {
        KNetwork net;
        ASSERT_EQ(net.Open(netFile), 0);
        net.Sites->Requery();
        KSite* site = net.Sites->Find("Boulder/");
        ASSERT_NE(site, nullptr);
        site->LUMLOGs->Requery();
        KLUMLOG* logger = site->LUMLOGs->Find("Roof/");
        ASSERT_NE(logger, nullptr);
        logger->Jobs->Requery();
        KLUMLOGJob* job = logger->Jobs->Find("Daily");
        ASSERT_NE(job, nullptr);
        job->Edit();
        job->AutoRestartHalt = true;
        job->Update();
        logger->Profiles->Requery();
        KLUMLOGProfile* profile = logger->Profiles->Find("Default/");
        ASSERT_NE(profile, nullptr);
        profile->Edit();
        profile->Config.AverageEvery = 0;
        profile->Update();
    }
    auto r = Run();
    EXPECT_TRUE(r->JobFailed);
    EXPECT_NE(r->LogText().toStdString().find("AverageEvery=0 is outside its range 1..43200"),
              std::string::npos)
        << r->LogText().toStdString();
}

// A logger with nothing to send: the empty card downloaded as it is (no supervisor, so its fill is
// unknown beforehand), and buffer and card both empty when the buffer is moved onto the card first
// (refused by the status). Either way the job says so once, keeps no file, retries nothing, merges
// nothing and goes on to its end without counting a failure.
TEST_F(JobEndToEnd, EmptyLoggerLeavesNoFileAndNoRetries) {
    const struct {
        const char* legend;
        QStringList simArgs;
        bool transferBuffer;
        const char* sessionText;
    } cases[] = {
        {"empty card",
         {"--card-kb", "512", "--card-used", "0"},
         false,
         "the LUMLOG had no data to download."},
        {"empty buffer moved onto an empty card",
         {"--card-kb", "512", "--card-used", "0", "--buffer-bytes", "0"},
         true,
         "the download procedure requires more than 128 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        Simulator sim(c.simArgs);
        ASSERT_FALSE(sim.Address().isEmpty());
        std::filesystem::remove_all(dir.path() / "net");
        MakeNetwork(sim.Address(), 512);
        {
            KNetwork net;
            ASSERT_EQ(net.Open(netFile), 0);
            net.Sites->Requery();
            KSite* site = net.Sites->Find("Boulder/");
            site->LUMLOGs->Requery();
            KLUMLOG* logger = site->LUMLOGs->Find("Roof/");
            logger->Edit();
            logger->TransferBuffer = c.transferBuffer;
            logger->Update();
            logger->Jobs->Requery();
            KLUMLOGJob* job = logger->Jobs->Find("Daily");
            job->Edit();
            job->AutoZap = true;
            job->PostDownloadedCalib = true;
            job->Update();
        }
        auto r = Run();
        const std::string log = r->LogText().toStdString();
        EXPECT_FALSE(r->JobFailed) << log;
        EXPECT_EQ(r->Subject, "Roof Success ");
        EXPECT_TRUE(r->DownloadedFile.isEmpty());
        EXPECT_TRUE(QDir(QString::fromStdString(profileDir)).entryList({"*.xmd"}, QDir::Files).isEmpty());
        EXPECT_NE(log.find(c.sessionText), std::string::npos) << log;
        EXPECT_EQ(r->Log()
                      .filter("The LUMLOG had no data to download: no file was written, nothing to unpack, "
                              "erase or merge.")
                      .size(),
                  1)
            << log;
        // One download in all: neither a download retry nor a new connection for another one (a
        // connection attempt may still fail before the download on a loaded machine).
        EXPECT_EQ(r->Log().filter("Download Attempt #").size(), 1) << log;
        for (const char* absent :
             {"Unpack was not successful", "Data File Split/Merge Wizard", "Memory Card Clear"})
            EXPECT_EQ(log.find(absent), std::string::npos) << absent << "\n" << log;
        EXPECT_NE(log.find("No file was downloaded: no post processing of a downloaded file."),
                  std::string::npos);
        EXPECT_NE(log.find("Done waiting!"), std::string::npos); // the session was closed as always
    }
}
