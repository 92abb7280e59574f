// Mail at the end of a job: order of the attempts, log lines, the sendmail interface, and SMTP
// against a real server (aiosmtpd on loopback).
#include "attendant/Mail.h"
#include "support/SmtpSink.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lumlog;
using lumlog::test::TempDir;

namespace {

// Holds one call to the fake local route, so a test can check which profile, recipients, subject
// and body reached it.
struct Sent {
    std::string profile;
    std::vector<std::string> to;
    std::string subject, body;
};

// Stands in for the local mail system: `available` decides what Available reports and `accept`
// what Send returns. Every Send is appended to `sent` whether accepted or not, so tests can count
// attempts and also check refusals.
class FakeLocal : public LocalMailRoute {
  public:
    bool available = true;
    bool accept = true;
    std::vector<Sent> sent;
    bool Available() const override { return available; }
    bool Send(const std::string& profile, const std::vector<std::string>& to, const std::string& subject,
              const std::string& body) override {
        sent.push_back({profile, to, subject, body});
        return accept;
    }
};

// Records only the server of each SMTP send and always reports success with an empty second
// member. The list of servers therefore shows the order of the SMTP attempts.
class FakeSmtp : public SmtpRoute {
  public:
    std::vector<std::string> servers;
    SmtpResult Send(const std::string&, const std::vector<std::string>&, const std::string& server,
                    const std::string&, const std::string&) override {
        servers.push_back(server);
        return {true, {}};
    }
};

// With smtp false the three SMTP fields keep their defaults, so the contact offers only the local
// route. Passing an empty server leaves SMTP incomplete while sender and recipients are set.
MailContact Contact(std::string email, std::string profile, bool smtp,
                    std::string server = "mail.example:25") {
    MailContact c;
    c.Email = std::move(email);
    c.MAPIProfile = std::move(profile);
    if (smtp) {
        c.SMTPSender = "attendant@example.org";
        c.SMTPRecipients = "ops@example.org";
        c.SMTPServer = std::move(server);
    }
    return c;
}

} // namespace

// Which attempts are made, in which order, for the combinations of job flags and settings.
TEST(JobMail, AttemptsFollowFlagsAndSettingsInOrder) {
    // The mailer is handed a path to this file; its content is not checked in this test.
    TempDir dir;
    std::string logFile = dir.file("jobDaily.log");
    test::WriteFileText(logFile, "the log\r\n");
    struct Case {
        const char* legend;
        bool net, site;
        MailContact n, s;
        std::vector<std::string> expected; // "M:<recipients>" or "S:<server>"
    } cases[] = {
        {"network with only Email: one MAPI mail, no SMTP",
         true,
         false,
         Contact("a@x", "", false),
         {},
         {"M:a@x"}},
        {"both flags, all settings: four attempts, network first",
         true,
         true,
         Contact("a@x", "", true, "n:25"),
         Contact("b@x", "", true, "s:25"),
         {"M:a@x", "S:n:25", "M:b@x", "S:s:25"}},
        {"flags off: nothing", false, false, Contact("a@x", "", true), Contact("b@x", "", true), {}},
        {"site only, SMTP incomplete (no server): MAPI only",
         false,
         true,
         {},
         Contact("b@x", "", true, ""),
         {"M:b@x"}},
        {"network flag with empty settings, site with SMTP only",
         true,
         true,
         {},
         Contact("", "", true, "s:1"),
         {"S:s:1"}},
    };
    // Fresh fakes and a fresh log for each case, so indexes and counts start at zero.
    for (const auto& c : cases) {
        FakeLocal local;
        FakeSmtp smtp;
        std::vector<std::string> log;
        JobMailer mailer(local, smtp, [&](const std::string& l) { log.push_back(l); });
        JobMail m;
        m.EmailNetwork = c.net;
        m.EmailSite = c.site;
        m.Network = c.n;
        m.Site = c.s;
        m.Subject = "subj";
        m.LogText = "body";
        m.LogFile = logFile;
        mailer.Send(m);
        std::vector<std::string> got;
        size_t mi = 0, si = 0;
        // Rebuilds the attempt order from the log: each MAPI line is paired with the next entry of
        // local.sent and each SMTP line with the next recorded server. For example, the case "both
        // flags" yields M:a@x, S:n:25, M:b@x, S:s:25. The at() calls throw if the log names more
        // attempts than the fakes saw.
        for (const auto& l : log) {
            if (l.rfind("MAPI Mail sent to '", 0) == 0)
                got.push_back("M:" + local.sent.at(mi++).to.at(0));
            else if (l.rfind("SMTP Mail from '", 0) == 0)
                got.push_back("S:" + smtp.servers.at(si++));
        }
        EXPECT_EQ(got, c.expected) << c.legend;
    }
}

TEST(JobMail, LocalRouteLogLinesProfileChoiceAndSubjectLimit) {
    FakeLocal local;
    FakeSmtp smtp;
    std::vector<std::string> log;
    JobMailer mailer(local, smtp, [&](const std::string& l) { log.push_back(l); });
    // A subject of 300 characters must arrive with exactly kMaxLocalSubject characters.
    std::string longSubject(300, 'S');
    // Recipients separated by ';' reach the route as separate entries, while the log line keeps
    // the text as given.
    mailer.SendLocal("", "a@x; b@y", longSubject, "body");
    mailer.SendLocal("Field Office", "c@z", "s", "body");
    // With an empty profile, the mailer reuses the last profile that was named.
    mailer.SendLocal("", "d@z", "s", "body"); // keeps the profile named before
    ASSERT_EQ(local.sent.size(), 3u);
    EXPECT_EQ(local.sent[0].to, (std::vector<std::string>{"a@x", "b@y"}));
    EXPECT_EQ(local.sent[0].subject.size(), kMaxLocalSubject);
    EXPECT_EQ(local.sent[2].profile, "Field Office");
    EXPECT_EQ(log, (std::vector<std::string>{"MAPI Mail sent to 'a@x; b@y' using Profile ''",
                                             "MAPI Mail sent to 'c@z' using Profile 'Field Office'",
                                             "MAPI Mail sent to 'd@z' using Profile 'Field Office'"}));
    // With accept false the fake refuses the mail, and the mailer logs the failure line instead of
    // the sent line.
    local.accept = false;
    mailer.SendLocal("", "a@x", "s", "b");
    EXPECT_EQ(log.back(), "MAPI Sendmail failed.  Check the profile and recipients address.");
}

// Without a local mail system the attempt is logged and the later mails still go out.
TEST(JobMail, MissingLocalMailSystemIsLoggedAndTheJobGoesOn) {
    TempDir dir;
    std::string logFile = dir.file("job.log");
    test::WriteFileText(logFile, "x\r\n");
    // No program exists at this path, so the route reports itself unavailable.
    SendmailRoute none(dir.file("no-such-sendmail"));
    EXPECT_FALSE(none.Available());
    FakeSmtp smtp;
    std::vector<std::string> log;
    JobMailer mailer(none, smtp, [&](const std::string& l) { log.push_back(l); });
    JobMail m;
    m.EmailNetwork = m.EmailSite = true;
    m.Network = Contact("a@x", "", true, "n:25");
    m.Site = Contact("b@x", "", false);
    m.LogFile = logFile;
    mailer.Send(m);
    // Each of the two local attempts (network, then site) logs the unavailable line. The network's
    // SMTP attempt still runs between them, and the site contact has no SMTP settings, so nothing
    // follows its local attempt.
    EXPECT_EQ(log,
              (std::vector<std::string>{"MAPI services are not available on this system",
                                        "SMTP Mail from 'attendant@example.org' to 'ops@example.org' using "
                                        "server 'n:25'",
                                        "MAPI services are not available on this system"}));
}

// The sendmail interface: recipients as arguments after "--", the message on standard input.
TEST(SendmailRoute, HandsTheMessageToTheMailProgram) {
    TempDir dir;
    std::string script = dir.file("sendmail");
    // The script writes each argument on its own line and standard input to the message file. It
    // exits with FAKE_SENDMAIL_EXIT, or 0 when that is unset, so a nonzero exit can be forced
    // later.
    test::WriteFileText(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + dir.file("args") + "\"\ncat > \"" +
                                    dir.file("msg") + "\"\nexit ${FAKE_SENDMAIL_EXIT:-0}\n");
    ::chmod(script.c_str(), 0755);
    SendmailRoute route(script);
    ASSERT_TRUE(route.Available());
    FakeSmtp smtp;
    std::vector<std::string> log;
    JobMailer mailer(route, smtp, [&](const std::string& l) { log.push_back(l); });
    // The whole send is logged as failed, even though the second address is an ordinary one.
    mailer.SendLocal("", "-oX@evil; ops@example.org", "s", "b"); // an option-like address is refused
    EXPECT_EQ(log.back(), "MAPI Sendmail failed.  Check the profile and recipients address.");
    // The subject contains CR LF followed by a header line. The checks below expect both
    // characters turned into spaces (hence two spaces before "Bcc"), so no Bcc header line
    // appears.
    mailer.SendLocal("", "ops@example.org;boss@example.org", "Job \"daily\"\r\nBcc: x@evil",
                     "line 1\nline 2\n");
    EXPECT_EQ(log.back(), "MAPI Mail sent to 'ops@example.org;boss@example.org' using Profile ''");
    // "-oi" comes before "--", then each recipient split at ';' as its own argument.
    EXPECT_EQ(test::ReadFileText(dir.file("args")), "-oi\n--\nops@example.org\nboss@example.org\n");
    std::string msg = test::ReadFileText(dir.file("msg"));
    EXPECT_NE(msg.find("To: ops@example.org, boss@example.org\r\n"), std::string::npos) << msg;
    EXPECT_NE(msg.find("Subject: Job \"daily\"  Bcc: x@evil\r\n"), std::string::npos) << msg;
    EXPECT_EQ(msg.find("\r\nBcc:"), std::string::npos);
    // Body lines ending in LF arrive ending in CR LF, after the blank line that closes the
    // headers.
    EXPECT_NE(msg.find("\r\n\r\nline 1\r\nline 2\r\n"), std::string::npos);

    ::setenv("FAKE_SENDMAIL_EXIT", "75", 1);
    mailer.SendLocal("", "ops@example.org", "s", "b");
    ::unsetenv("FAKE_SENDMAIL_EXIT");
    EXPECT_EQ(log.back(), "MAPI Sendmail failed.  Check the profile and recipients address.");
}

// Default port 25 is added, surrounding spaces are trimmed, smtps is kept, and IPv6 is accepted
// only in brackets. Each rejected input gives an empty string: port 0, a port above 65535,
// trailing letters, another scheme, control characters, or empty text.
TEST(SmtpRoute, ServerTextsBecomeUrls) {
    struct {
        const char* in;
        const char* url;
    } cases[] = {
        {"mail.example.org", "smtp://mail.example.org:25"},
        {" mail.example.org:2525 ", "smtp://mail.example.org:2525"},
        {"[::1]:2525", "smtp://[::1]:2525"},
        {"[::1]", "smtp://[::1]:25"},
        {"smtps://mail.example.org:465", "smtps://mail.example.org:465"},
        {"::1", ""}, // bare IPv6 needs brackets
        {"host:0", ""},
        {"host:99999", ""},
        {"host:25x", ""},
        {"http://host", ""},
        {"host\r\nRCPT TO:<x>", ""}, // no control characters
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SmtpUrlFor(c.in), c.url) << c.in;
}

// Real SMTP: both mails of a job arrive with the subject (double quotes unchanged) and the job
// log file as the body; a server that does not answer is logged as a failure.
TEST(SmtpRoute, MailsArriveAtARealServer) {
    test::SmtpSink sink;
    ASSERT_TRUE(sink.Start()) << sink.Error();
    TempDir dir;
    std::string logFile = dir.file("jobDaily.log");
    test::WriteFileText(
        logFile, "2026-12-12 10:00:00 ---\r\n.leading dot line\r\n2026-12-12 10:00:01 Job Name: daily\r\n");
    FakeLocal local;
    CurlSmtpRoute smtp(5, 30);
    std::vector<std::string> log;
    JobMailer mailer(local, smtp, [&](const std::string& l) { log.push_back(l); });
    JobMail m;
    m.EmailNetwork = m.EmailSite = true;
    // Both contacts point at the sink and have no Email, so no local attempt is made and only the
    // two SMTP lines are logged.
    m.Network = Contact("", "", true, sink.Server());
    m.Network.SMTPRecipients = "ops@example.org, boss@example.org";
    m.Site = Contact("", "", true, sink.Server());
    m.Site.SMTPRecipients = "site@example.org";
    m.Subject = "LUMLOG Attendant: \\Net\\Site \"L1\" Success";
    m.LogFile = logFile;
    mailer.Send(m);
    // Two entries mean one line per SMTP mail; on a failure, the last entry is printed to show
    // why.
    ASSERT_EQ(log.size(), 2u) << (log.empty() ? "" : log.back());
    EXPECT_EQ(log[0],
              "SMTP Mail from 'attendant@example.org' to 'ops@example.org, boss@example.org' using server '" +
                  sink.Server() + "'");

    // Each body carries the job log file, including the line starting with a dot, which must
    // survive SMTP transfer intact.
    auto mails = sink.WaitForMails(2);
    ASSERT_EQ(mails.size(), 2u);
    for (const auto& mail : mails) {
        EXPECT_EQ(mail.subject, m.Subject);
        EXPECT_NE(mail.body.find(".leading dot line"), std::string::npos) << mail.body;
        EXPECT_NE(mail.body.find("Job Name: daily"), std::string::npos);
        EXPECT_EQ(mail.from, "attendant@example.org");
    }
    EXPECT_EQ(mails[0].recipients, (std::vector<std::string>{"ops@example.org", "boss@example.org"}));
    EXPECT_EQ(mails[1].recipients, (std::vector<std::string>{"site@example.org"}));

    // Once the sink is stopped its address no longer answers. The send logs the failure line first
    // and one more line, whose text is not checked here.
    sink.Stop();
    log.clear();
    mailer.SendSmtp("attendant@example.org", "ops@example.org", sink.Server(), "s", logFile);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "Failure executing the smtp mailer.");
    log.clear();
    // A missing log file as the body also produces the failure line as the first entry.
    mailer.SendSmtp("attendant@example.org", "ops@example.org", sink.Server(), "s", dir.file("missing.log"));
    EXPECT_EQ(log.at(0), "Failure executing the smtp mailer.");
}
