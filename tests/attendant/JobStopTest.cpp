// A job program stopped by SIGTERM, as a service manager stops it at shutdown: the job ends at its
// next safe step (here the wait between two connection attempts) with a complete job log and one
// mail, as Cancel ends a Test Run.
#include "attendant/JobRunner.h"
#include "model/Network.h"
#include "support/SmtpSink.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumlog;
using lumlog::test::TempDir;

namespace {

// A loopback port with nothing listening on it (bound, then closed).
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

} // namespace

TEST(JobStop, SigtermEndsTheRunningJobWithItsLogAndOneMail) {
    test::SmtpSink sink;
    ASSERT_TRUE(sink.Start()) << sink.Error();
    TempDir dir;
    const std::string d = dir.path().string() + "/net/";
    {
        KNetwork net;
        ASSERT_EQ(net.New(d), 0);
        ASSERT_EQ(net.Open(d + "lumlog.net"), 0);
        net.Edit();
        net.SMTPSender = "attendant@example.org";
        net.SMTPRecipients = "ops@example.org";
        net.SMTPServer = sink.Server();
        net.Update();
        KLUMLOG* logger = net.Sites->Add("Boulder")->LUMLOGs->Add("L1");
        ASSERT_NE(logger->Profiles->Add("Default"), nullptr);
        // A port where nothing listens: each attempt fails at once.
        KCommProfile* comm = net.CommProfiles->Add("Default");
        ASSERT_NE(comm, nullptr);
        comm->CommPort = "tcp://127.0.0.1:" + std::to_string(ClosedPort());
        comm->Update();
        KLUMLOGJob* job = logger->Jobs->Add("daily");
        // No logger answers: the job waits ten minutes before its next attempt.
        job->ConnectRetry = 3;
        job->ConnectRetryWait = 600;
        job->EmailNetwork = true;
        job->EmailSubject = "%Y %C %E";
        job->Update();
    }

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(LUMLOGM_PATH, LUMLOGM_PATH, "-job", (d + "lumlog.net").c_str(), "Boulder\\L1\\daily",
                nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    // The job's log lines as it writes them, up to the wait before the second attempt.
    std::string seen;
    char buf[4096];
    while (seen.find("Retrying after timeout of 600 seconds") == std::string::npos) {
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        seen.append(buf, static_cast<size_t>(n));
    }
    ASSERT_NE(seen.find("Retrying after timeout of 600 seconds"), std::string::npos) << seen;
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    while (::read(out[0], buf, sizeof buf) > 0) {
    }
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string log = test::ReadFileText(d + "Boulder/L1/jobdaily.log");
    EXPECT_NE(log.find(TLUMLOGAttendant::kStoppedText.toStdString()), std::string::npos) << log;
    const auto mails = sink.WaitForMails(1);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_NE(mails[0].subject.find("L1 Failure"), std::string::npos) << mails[0].subject;
    EXPECT_NE(mails[0].body.find(TLUMLOGAttendant::kStoppedText.toStdString()), std::string::npos);
    EXPECT_EQ(sink.Mails().size(), 1u);
}
