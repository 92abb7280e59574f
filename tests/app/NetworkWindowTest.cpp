// The network window: the time-server check against small Time Protocol servers on loopback, Apply
// and Cancel on the network file, the two mail tests (a sendmail program of the test's own and a
// real SMTP server), the web-server entries with and without an installed web-server program, whether
// each entry's server runs and "Open in Browser" with the address of its pages, and "&Properties..."
// on the explorer's network node; the Web Servers page's lines on the folder's locks and on linger.
#include "AppTestSupport.h"
#include "app/shell/Explorer.h"
#include "app/kit/ContactPage.h"
#include "app/kit/DesktopViewer.h"
#include "app/ui/network/NetworkWindow.h"
#include "app/ui/network/WebEntryState.h"
#include "app/ui/network/WebServerDialog.h"
#include "app/ui/session/SessionManager.h"
#include "attendant/Mail.h"
#include "attendant/Scheduler.h"
#include "attendant/WebServer.h"
#include "base/FileLock.h"
#include "model/HostInfo.h"
#include "model/Network.h"
#include "support/SmtpSink.h"
#include "support/TestSupport.h"
#include "support/Xinetd.h"
#include "RecordingHome.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace lumlog;
using namespace lumlog::app;
using namespace lumlog::apptest;
namespace fs = std::filesystem;

namespace {

struct Net {
    AppFirst appFirst;
    test::TempDir tmp;
    std::string dir = tmp.path().string() + "/Front Range";
    KNetwork net;
    ScriptedDialogsScope scope;
    Net() {
        net.New(dir);
        net.Open(dir + "/lumlog.net");
    }
    ~Net() { PropertyWindow::DiscardAll(); }
    std::string file() const { return dir + "/lumlog.net"; }
    ScriptedDialogs& dialogs() { return scope.dialogs; }
    QString texts() const { return scope.dialogs.Texts().join(" | "); }
};

// A Time Protocol server on a free loopback port: every connection gets `answer` and is closed.
class TimeServer {
  public:
    explicit TimeServer(QByteArray answer) : answer_(std::move(answer)) {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                s->write(answer_);
                s->flush();
                s->disconnectFromHost();
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    quint16 Port() const { return server_.serverPort(); }

  private:
    QByteArray answer_;
    QTcpServer server_;
};

QByteArray BigEndian(uint32_t v) {
    const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}

// A loopback port nobody listens on.
quint16 ClosedPort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteProgram(const std::string& path, const std::string& body) {
    std::ofstream(path, std::ios::binary) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
}

} // namespace

// The selected server's answer as a UTC date and time; a count below 1970 is the next era of the
// 32-bit count; servers that refuse or hang up early name the failure in the status and a box.
TEST(NetworkWindowTest, TimeServerCheckShowsTheSelectedServersAnswerOrItsFailure) {
    Net n;
    struct Case {
        const char* name;
        QByteArray answer; // empty: nobody listens
        QString date, time, status, box;
    };
    const Case cases[] = {
        {"millennium", BigEndian(3155673600u), "2000-01-01", "00:00:00", "Completed.", ""},
        {"after the 2036 wrap", BigEndian(100u), "2036-02-07", "06:29:56", "Completed.", ""},
        {"two bytes then closed", QByteArray("\x01\x02", 2), "", "", "Connection reset by peer",
         "Connection reset by peer"},
        {"refused", QByteArray(), "", "", "Connection refused", "Connection refused"},
    };
    auto* w = NetworkWindow::Open(n.net);
    EXPECT_EQ(w->windowTitle(), "Network Front Range");
    EXPECT_EQ(w->StatusLabel()->text(), "Click on 'Display UTC Date/Time'");
    w->SetTimeCheckTimeoutMs(10000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        n.dialogs().Clear();
        std::unique_ptr<TimeServer> server;
        quint16 port = ClosedPort();
        if (!c.answer.isEmpty()) {
            server = std::make_unique<TimeServer>(c.answer);
            port = server->Port();
        }
        // The third server as it stands in the window, not stored.
        w->TimeServerEdit(2)->setText(QString("127.0.0.1:%1").arg(port));
        w->TimeServerButton(2)->setChecked(true);
        w->TimeCheckButton()->click();
        EXPECT_EQ(w->StatusLabel()->text(), "Contacting Host 127.0.0.1");
        ASSERT_TRUE(WaitFor([&] { return w->TimeCheckDone(); }));
        EXPECT_EQ(w->UtcDateLabel()->text(), c.date);
        EXPECT_EQ(w->UtcTimeLabel()->text(), c.time);
        EXPECT_EQ(w->StatusLabel()->text(), c.status);
        if (QString(c.box).isEmpty()) {
            EXPECT_TRUE(n.dialogs().Texts().isEmpty()) << n.texts().toStdString();
        } else {
            ASSERT_EQ(n.dialogs().Texts().size(), 1) << n.texts().toStdString();
            EXPECT_EQ(n.dialogs().Texts()[0], QString("Network Time Host: 127.0.0.1\r\nNetwork Time Port: %1"
                                                      "\r\n\r\nError Description: %2")
                                                  .arg(port)
                                                  .arg(c.box));
        }
    }
}

// The check against a real Time Protocol service: xinetd's on loopback answers the time of day,
// shown as today's UTC date and a time within a minute of the clock here.
TEST(NetworkWindowTest, TimeServerCheckAgainstXinetdsTimeService) {
    if (!test::XinetdAvailable())
        GTEST_SKIP() << "xinetd is not installed (scripts/install-deps.sh installs it)";
    Net n;
    test::Xinetd server(n.tmp.path().string());
    ASSERT_TRUE(server.Ready());
    auto* w = NetworkWindow::Open(n.net);
    w->SetTimeCheckTimeoutMs(10000);
    w->TimeServerEdit(0)->setText(QString("127.0.0.1:%1").arg(server.Port()));
    w->TimeServerButton(0)->setChecked(true);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    w->TimeCheckButton()->click();
    ASSERT_TRUE(WaitFor([&] { return w->TimeCheckDone(); }));
    EXPECT_EQ(w->StatusLabel()->text(), "Completed.");
    EXPECT_TRUE(n.dialogs().Texts().isEmpty()) << n.texts().toStdString();
    const QDateTime shown = QDateTime::fromString(w->UtcDateLabel()->text() + " " + w->UtcTimeLabel()->text(),
                                                  "yyyy-MM-dd HH:mm:ss");
    ASSERT_TRUE(shown.isValid()) << w->UtcDateLabel()->text().toStdString();
    EXPECT_LE(std::abs(QDateTime(shown.date(), shown.time(), Qt::UTC).secsTo(before)), 60);
}

// Apply stores every field and the notes; Cancel stores nothing and gives the object its stored
// values back.
TEST(NetworkWindowTest, ApplyStoresTheFieldsAndCancelForgetsThem) {
    Net n;
    auto* w = NetworkWindow::Open(n.net);
    EXPECT_EQ(w->TimeServerEdit(0)->text(), "time.nist.gov");
    EXPECT_TRUE(w->TimeServerButton(0)->isChecked());
    EXPECT_FALSE(w->ApplyButton()->isEnabled());
    w->TimeServerEdit(3)->setText(" ntp.example.org ");
    w->TimeServerButton(3)->setChecked(true);
    ContactPage* c = w->Contact();
    c->TechContactEdit()->setText("R. Field");
    c->EmailEdit()->setText("ops@example.org; lab@example.org");
    c->SenderEdit()->setText("lumlog@example.org");
    c->RecipientsEdit()->setText("ops@example.org");
    c->ServerEdit()->setText("mail.example.org:2525");
    QTest::keyClicks(c->PhoneEdit(), "303 555 0100"); // typing marks the window changed
    w->NotesEdit()->setPlainText("Roof access by the east stairs.");
    EXPECT_TRUE(w->ApplyButton()->isEnabled());
    ASSERT_TRUE(w->Apply());
    EXPECT_TRUE(n.dialogs().Texts().isEmpty()) << n.texts().toStdString();

    KNetwork other;
    other.Open(n.file());
    other.Edit();
    EXPECT_EQ(other.TS4, "ntp.example.org");
    EXPECT_EQ(other.TSSelected, 4);
    EXPECT_EQ(other.TechContact, "R. Field");
    EXPECT_EQ(other.Phone, "303 555 0100");
    EXPECT_EQ(other.Email, "ops@example.org; lab@example.org");
    EXPECT_EQ(other.SMTPSender, "lumlog@example.org");
    EXPECT_EQ(other.SMTPRecipients, "ops@example.org");
    EXPECT_EQ(other.SMTPServer, "mail.example.org:2525");
    EXPECT_EQ(ReadText(n.dir + "/notes.txt"), "Roof access by the east stairs.");

    w->TimeServerEdit(0)->setText("other.example.org");
    w->TimeServerButton(0)->setChecked(true);
    w->Cancel();
    other.Edit();
    EXPECT_EQ(other.TS1, "time.nist.gov");
    EXPECT_EQ(other.TSSelected, 4);
    EXPECT_EQ(n.net.TS1, "time.nist.gov");
    EXPECT_EQ(n.net.TSSelected, 4);
}

// Missing fields are named before anything is asked; a cancelled subject sends nothing.
TEST(NetworkWindowTest, MailTestsWithMissingFieldsAskNoSubject) {
    Net n;
    struct Case {
        const char* name;
        bool local;
        const char *profile, *recipients, *sender, *server;
        QString text;
    };
    const QString smtpText = "Unable to test mail without defined Sender, Recipient(s) and Server.";
    const Case cases[] = {
        {"local, no recipient", true, "Work", "  ", "", "", "Unable to test mail without a recipient."},
        {"smtp, no sender", false, "", "ops@example.org", "", "127.0.0.1", smtpText},
        {"smtp, no recipient", false, "", "", "me@example.org", "127.0.0.1", smtpText},
        {"smtp, no server", false, "", "ops@example.org", "me@example.org", "", smtpText},
    };
    auto* w = NetworkWindow::Open(n.net);
    ContactPage* c = w->Contact();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        n.dialogs().Clear();
        c->ProfileEdit()->setText(k.profile);
        (k.local ? c->EmailEdit() : c->RecipientsEdit())->setText(k.recipients);
        c->SenderEdit()->setText(k.sender);
        c->ServerEdit()->setText(k.server);
        (k.local ? c->LocalTestButton() : c->SmtpTestButton())->click();
        ASSERT_EQ(n.dialogs().AskedList().size(), 1u) << n.texts().toStdString();
        EXPECT_EQ(n.dialogs().AskedList()[0].kind, "message");
        EXPECT_EQ(n.dialogs().AskedList()[0].text, k.text);
    }
}

// The local mail test hands the message to sendmail: the recipients as arguments, the subject and
// the test text in the message; a mail system that refuses it is reported as a failure.
TEST(NetworkWindowTest, LocalMailTestHandsTheMessageToSendmail) {
    Net n;
    const std::string program = n.tmp.file("sendmail");
    const std::string got = n.tmp.file("got.txt");
    MailTestRoutes saved = DesktopMailRoutes();
    DesktopMailRoutes().Local = [program] { return std::make_unique<SendmailRoute>(program, 10000); };
    auto* w = NetworkWindow::Open(n.net);
    ContactPage* c = w->Contact();
    c->EmailEdit()->setText("ops@example.org; lab@example.org");

    WriteProgram(program, "echo \"$@\" > '" + got + "'\ncat >> '" + got + "'\n");
    n.dialogs().AnswerCancel(); // no subject: nothing is sent
    c->LocalTestButton()->click();
    EXPECT_FALSE(fs::exists(got));

    n.dialogs().Clear();
    n.dialogs().AnswerText("Roof check");
    c->LocalTestButton()->click();
    ASSERT_EQ(n.dialogs().AskedList().size(), 2u) << n.texts().toStdString();
    EXPECT_EQ(n.dialogs().AskedList()[0].caption, "Testing MAPI Email");
    EXPECT_EQ(n.dialogs().AskedList()[0].text, "Enter Subject:");
    EXPECT_EQ(n.dialogs().AskedList()[1].text, "MAPI Mail Sent.");
    const std::string mail = ReadText(got);
    EXPECT_NE(mail.find("-- ops@example.org lab@example.org"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Subject: Roof check"), std::string::npos) << mail;
    EXPECT_NE(mail.find(kMailTestBody), std::string::npos) << mail;

    WriteProgram(program, "cat > /dev/null\nexit 75\n");
    n.dialogs().Clear();
    n.dialogs().AnswerText("Roof check");
    c->LocalTestButton()->click();
    ASSERT_EQ(n.dialogs().AskedList().size(), 2u) << n.texts().toStdString();
    EXPECT_EQ(n.dialogs().AskedList()[1].text, "MAPI Mail failed.  Check the profile and recipient address.");
    DesktopMailRoutes() = saved;
}

// The SMTP test delivers the test text to a real server; a server that is not there is reported.
TEST(NetworkWindowTest, SmtpMailTestDeliversToTheServer) {
    Net n;
    test::SmtpSink sink;
    ASSERT_TRUE(sink.Start()) << sink.Error();
    MailTestRoutes saved = DesktopMailRoutes();
    DesktopMailRoutes().Smtp = [] { return std::make_unique<CurlSmtpRoute>(10, 60); };
    auto* w = NetworkWindow::Open(n.net);
    ContactPage* c = w->Contact();
    c->SenderEdit()->setText("lumlog@example.org");
    c->RecipientsEdit()->setText("ops@example.org, lab@example.org");
    c->ServerEdit()->setText(QString::fromStdString(sink.Server()));
    n.dialogs().AnswerText("Front Range mail check");
    c->SmtpTestButton()->click();
    ASSERT_EQ(n.dialogs().AskedList().size(), 2u) << n.texts().toStdString();
    EXPECT_EQ(n.dialogs().AskedList()[1].text, "SMTP Mail Sent.");
    const auto mails = sink.WaitForMails(1);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].subject, "Front Range mail check");
    EXPECT_EQ(mails[0].from, "lumlog@example.org");
    EXPECT_EQ(mails[0].recipients, (std::vector<std::string>{"ops@example.org", "lab@example.org"}));
    EXPECT_NE(mails[0].body.find(kMailTestBody), std::string::npos) << mails[0].body;

    c->ServerEdit()->setText(QString("127.0.0.1:%1").arg(ClosedPort()));
    n.dialogs().Clear();
    n.dialogs().AnswerText("again");
    c->SmtpTestButton()->click();
    ASSERT_EQ(n.dialogs().AskedList().size(), 2u) << n.texts().toStdString();
    EXPECT_TRUE(n.dialogs().AskedList()[1].text.startsWith("SMTP Mail failed.  Check parameters."))
        << n.dialogs().AskedList()[1].text.toStdString();
    DesktopMailRoutes() = saved;
}

namespace {

// The web-server page with a private autostart and runtime folder and a program of the test's own
// (or none).
struct WebNet : Net {
    std::string autostart = tmp.file("autostart");
    std::string runtime = tmp.file("runtime");
    std::string program; // empty: not installed
    std::string started = tmp.file("started.txt");
    WebStartupProvider saved = WebServerStartup();
    NetworkWindow* w;
    WebNet() {
        fs::create_directories(runtime);
        WebServerStartup() = [this] {
            WebServerStartupOptions o;
            o.Program = program;
            o.AutostartDir = autostart;
            o.RuntimeDir = runtime;
            o.HostName = CurrentHost().HostName();
            o.StartDetached = StartDetachedProcess;
            return o;
        };
        w = NetworkWindow::Open(net);
        w->ShowPage(NetworkPage::WebServers);
    }
    ~WebNet() { WebServerStartup() = saved; }
    void Install() {
        program = tmp.file("lumlogw");
        WriteProgram(program, "for a in \"$@\"; do echo \"$a\"; done >> '" + started + "'\n");
    }
    QStringList Row(int i) const {
        QStringList r;
        for (int col = 0; col < 5; ++col)
            r << w->WebList()->topLevelItem(i)->text(col);
        return r;
    }
    std::string autostartEntry() const { return autostart + "/Front Range Web Server.desktop"; }
};

// Answers the web-server dialog: lets `fill` set its fields and presses OK.
void AnswerWebDialog(ScriptedDialogs& d, std::function<void(WebServerDialog&)> fill) {
    d.AnswerDialog([fill](QDialog& dialog) {
        auto& web = dynamic_cast<WebServerDialog&>(dialog);
        fill(web);
        web.accept();
        return web.result();
    });
}

} // namespace

// Without the web-server program an entry is made and stored, the user is told that nothing was
// started, and no autostart entry is left that would start a missing program.
TEST(NetworkWindowTest, WebEntryWithoutTheWebServerProgramMakesNoAutostartEntry) {
    WebNet n;
    EXPECT_EQ(n.w->WebList()->topLevelItemCount(), 0);
    EXPECT_FALSE(n.w->DeleteWebButton()->isEnabled());
    EXPECT_FALSE(n.w->WebPropertiesButton()->isEnabled());
    n.dialogs().AnswerText("Roof Web");
    AnswerWebDialog(n.dialogs(), [](WebServerDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Web Server - Roof Web");
        EXPECT_EQ(d.PortBox()->value(), 80);
        EXPECT_EQ(d.MaxObjectsBox()->value(), 5);
        EXPECT_TRUE(d.EnabledBox()->isChecked());
        d.PortBox()->setValue(8080);
        d.AddressEdit()->setText("192.168.1.5");
        d.FooterTextEdit()->setText("Front Range radiometers");
    });
    n.w->NewWebButton()->click();
    ASSERT_EQ(n.dialogs().AskedList().size(), 3u) << n.texts().toStdString();
    EXPECT_EQ(n.dialogs().AskedList()[0].caption, "New Web");
    EXPECT_EQ(n.dialogs().AskedList()[0].text, "Enter new Web Server Name:");
    EXPECT_EQ(n.dialogs().AskedList()[2].text.toStdString(), WebServerMissingMessage());
    EXPECT_FALSE(fs::exists(n.autostart));

    ASSERT_EQ(n.w->WebList()->topLevelItemCount(), 1);
    EXPECT_EQ(n.Row(0), (QStringList{"Roof Web", QString::fromStdString(CurrentHost().HostName()),
                                     "192.168.1.5", "8080", "Enabled"}));
    EXPECT_TRUE(n.w->DeleteWebButton()->isEnabled());
    KNetwork other;
    other.Open(n.file());
    other.Webs->Requery();
    ASSERT_NE(other.Webs->Find("Roof Web"), nullptr);
    other.Webs->Find("Roof Web")->Edit();
    EXPECT_EQ(other.Webs->Find("Roof Web")->FooterText, "Front Range radiometers");

    // A name that exists is refused; a new entry whose dialog is cancelled keeps its first values.
    n.dialogs().Clear();
    n.dialogs().AnswerText("Roof Web");
    n.w->NewWebButton()->click();
    ASSERT_EQ(n.dialogs().Texts().size(), 2);
    EXPECT_EQ(n.dialogs().Texts()[1], "Unable to create Web Server Name \"Roof Web\".");
    n.dialogs().Clear();
    n.dialogs().AnswerText("Mesa Web");
    n.dialogs().AnswerCancel();
    n.w->NewWebButton()->click();
    ASSERT_EQ(n.w->WebList()->topLevelItemCount(), 2);
    EXPECT_EQ(n.w->WebList()->currentItem()->text(0), "Mesa Web");
    EXPECT_EQ(n.w->WebList()->currentItem()->text(3), "80");

    n.dialogs().Clear();
    n.dialogs().AnswerButton(BoxButton::Yes);
    n.w->DeleteWebButton()->click();
    ASSERT_EQ(n.dialogs().Texts().size(), 1);
    EXPECT_EQ(n.dialogs().Texts()[0], "Are you sure you want to delete 'Mesa Web'?");
    ASSERT_EQ(n.w->WebList()->topLevelItemCount(), 1);
    other.Webs->Requery();
    EXPECT_EQ(other.Webs->Find("Mesa Web"), nullptr);
}

// With the program installed the check creates the autostart entry once and starts the server of
// every entry of this computer that does not hold its lock, with the network file and the entry.
TEST(NetworkWindowTest, WebEntryWithTheWebServerProgramStartsItForThisComputer) {
    WebNet n;
    n.Install();
    for (const char* name : {"Roof Web", "Elsewhere"}) {
        KWeb* web = n.net.Webs->Add(name);
        if (std::string(name) == "Elsewhere")
            web->HostName = "another-host";
        web->Update();
    }
    std::ofstream(n.dir + "/webRoof Web.txt", std::ios::binary) << "Boulder\\Roof\\Default\r\n";
    n.w->RefreshWebs();
    ASSERT_EQ(n.w->WebList()->topLevelItemCount(), 2);
    n.w->WebList()->setCurrentItem(n.w->WebList()->findItems("Roof Web", Qt::MatchExactly).first());
    AnswerWebDialog(n.dialogs(), [](WebServerDialog& d) {
        EXPECT_EQ(d.PublishedView()->toPlainText(), "Boulder\\Roof\\Default");
        d.HostNameEdit()->clear();
        d.MyHostButton()->click();
        d.FooterEmailEdit()->setText("ops@example.org");
    });
    n.w->WebPropertiesButton()->click();
    ASSERT_EQ(n.dialogs().AskedList().size(), 3u) << n.texts().toStdString();
    EXPECT_EQ(n.dialogs().AskedList()[1].text.toStdString(), kWebAutostartCreatedMessage);
    EXPECT_EQ(n.dialogs().AskedList()[2].text.toStdString(), WebServerStartedMessage("Roof Web"));
    const std::string entry = ReadText(n.autostartEntry());
    EXPECT_NE(entry.find("Exec=\"" + n.program + "\" \"" + n.file() + "\""), std::string::npos) << entry;
    ASSERT_TRUE(WaitFor([&] { return ReadText(n.started).find("Roof Web") != std::string::npos; }));
    EXPECT_EQ(ReadText(n.started), n.file() + "\nRoof Web\n");

    // Its server now holds the lock: the next check starts nothing and makes no second entry.
    KFileLock lock;
    ASSERT_TRUE(lock.TryAcquire(WebServerLockPath("Front Range", "Roof Web", n.runtime)));
    n.dialogs().Clear();
    AnswerWebDialog(n.dialogs(), [](WebServerDialog&) {});
    n.w->WebPropertiesButton()->click();
    EXPECT_EQ(n.dialogs().AskedList().size(), 1u) << n.texts().toStdString();
}

// The address "Open in Browser" opens: the entry's address, or where it listens on every interface
// this computer's "localhost" or the other computer's host name; no port for 80; IPv6 in brackets.
TEST(NetworkWindowTest, WebEntryUrlNamesTheAddressTheServerListensOn) {
    const std::string here = "fieldpc";
    struct Case {
        const char *name, *host, *address;
        int port;
        const char* url;
    };
    const Case cases[] = {
        {"this computer, every interface", "fieldpc", "", 8080, "http://localhost:8080/"},
        {"this computer, port 80", "fieldpc", "", 80, "http://localhost/"},
        {"this computer, 0.0.0.0", "fieldpc", "0.0.0.0", 8080, "http://localhost:8080/"},
        {"this computer, one address", "fieldpc", "127.0.0.1", 18080, "http://127.0.0.1:18080/"},
        {"address with blanks", "fieldpc", " 192.168.1.5 ", 80, "http://192.168.1.5/"},
        {"other computer, every interface", "stationpc", "", 8080, "http://stationpc:8080/"},
        {"other computer, every IPv6 interface", "stationpc", "::", 80, "http://stationpc/"},
        {"other computer, its address", "stationpc", "10.0.0.7", 80, "http://10.0.0.7/"},
        {"IPv6 address", "fieldpc", "fe80::1", 8080, "http://[fe80::1]:8080/"},
        {"IPv6 address in brackets", "fieldpc", "[::1]", 80, "http://[::1]/"},
        {"host name unknown", "<unknown>", "", 80, ""},
        {"address that is no host", "fieldpc", "a b", 80, ""},
    };
    KWebs* none = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KWeb web(none);
        web.HostName = c.host;
        web.Address = c.address;
        web.Port = c.port;
        EXPECT_EQ(WebEntryUrl(web, here), QString(c.url));
    }
}

// The page shows whether each entry's server runs here (the lock it holds), and offers "Open in
// Browser" only for an enabled entry whose server runs or may run on the other computer; the
// address goes to the desktop's browser, and a browser that cannot be started is named in a box.
TEST(NetworkWindowTest, WebPageShowsRunningServersAndOpensTheSelectedOneInTheBrowser) {
    WebNet n;
    const std::string here = CurrentHost().HostName();
    struct Entry {
        const char* name;
        std::string host;
        const char* address;
        int port;
        bool enabled, locked;
        const char *running, *url; // url: what Open in Browser opens; empty: not offered
    };
    const Entry entries[] = {
        {"Here", here, "127.0.0.1", 18080, true, true, "Running", "http://127.0.0.1:18080/"},
        {"Here everywhere", here, "", 80, true, true, "Running", "http://localhost/"},
        {"Stopped", here, "", 8080, true, false, "Not running", ""},
        {"Elsewhere", "stationpc", "", 8081, true, false, "Other computer", "http://stationpc:8081/"},
        {"Elsewhere off", "stationpc", "", 80, false, false, "Other computer", ""},
    };
    std::vector<std::unique_ptr<KFileLock>> locks;
    for (const Entry& e : entries) {
        KWeb* web = n.net.Webs->Add(e.name);
        web->HostName = e.host;
        web->Address = e.address;
        web->Port = e.port;
        web->Enabled = e.enabled;
        web->Update();
        if (e.locked) {
            locks.push_back(std::make_unique<KFileLock>());
            ASSERT_TRUE(locks.back()->TryAcquire(WebServerLockPath("Front Range", e.name, n.runtime)));
        }
    }
    apptest::RecordingHome home;
    QStringList& opened = home.addresses;
    n.w->RefreshWebs();
    QTreeWidget* list = n.w->WebList();
    ASSERT_EQ(list->topLevelItemCount(), int(std::size(entries)));
    EXPECT_EQ(list->headerItem()->text(NetworkWindow::WebRunning), "Running");
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        QTreeWidgetItem* item = list->findItems(e.name, Qt::MatchExactly).value(0);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(NetworkWindow::WebRunning), e.running);
        list->clearSelection();
        list->setCurrentItem(item);
        item->setSelected(true);
        EXPECT_EQ(n.w->OpenInBrowserButton()->isEnabled(), !QString(e.url).isEmpty());
        opened.clear();
        n.w->OpenWebInBrowser();
        EXPECT_EQ(opened, QString(e.url).isEmpty() ? QStringList() : QStringList{e.url});
    }
    list->clearSelection();
    EXPECT_FALSE(n.w->OpenInBrowserButton()->isEnabled());

    // The server stops (its lock is gone): Refresh shows it and no longer offers the browser.
    locks.clear();
    n.w->RefreshWebButton()->click();
    QTreeWidgetItem* item = list->findItems("Here", Qt::MatchExactly).value(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(NetworkWindow::WebRunning), "Not running");
    list->setCurrentItem(item);
    item->setSelected(true);
    EXPECT_FALSE(n.w->OpenInBrowserButton()->isEnabled());

    // The desktop's opener (a program of the test's own in place of xdg-open) gets the address as
    // its one argument; one that cannot be started or that fails is named in a box.
    item = list->findItems("Elsewhere", Qt::MatchExactly).value(0);
    list->setCurrentItem(item);
    item->setSelected(true);
    const std::string opener = n.tmp.file("opener"), got = n.tmp.file("opened.txt");
    struct Opener {
        const char* name;
        std::string program, body;
        QString box; // empty: none
    };
    const QString cannot = "The address http://stationpc:8081/ cannot be opened in a web browser: ";
    const Opener openers[] = {
        {"opened", opener, "echo \"$#:$1\" > '" + got + "'\n", ""},
        {"fails", opener, "echo 'no method available for opening it' >&2\nexit 3\n",
         cannot + "no method available for opening it"},
        {"missing", "lumlog-no-such-browser", "",
         cannot +
             "no program to show web pages is set up on this computer (\"lumlog-no-such-browser\" was not "
             "found; it comes with the package xdg-utils)."},
    };
    for (const Opener& o : openers) {
        SCOPED_TRACE(o.name);
        if (!o.body.empty())
            WriteProgram(opener, o.body);
        const QString program = QString::fromStdString(o.program);
        home.openAddress = [program](const QString& url, QWidget* parent) {
            return StartDesktopBrowser(url, parent, program);
        };
        n.dialogs().Clear();
        n.w->OpenInBrowserButton()->click();
        if (o.box.isEmpty()) {
            ASSERT_TRUE(WaitFor([&] { return ReadText(got) == "1:http://stationpc:8081/\n"; }))
                << ReadText(got);
            EXPECT_TRUE(n.dialogs().Texts().isEmpty()) << n.texts().toStdString();
        } else {
            ASSERT_TRUE(WaitFor([&] { return !n.dialogs().Texts().isEmpty(); }));
            EXPECT_EQ(n.dialogs().Texts(), QStringList{o.box});
        }
    }
}

// "&Properties..." on the network node opens one window for the network.
TEST(NetworkWindowTest, PropertiesOnTheNetworkNodeOpensOneWindow) {
    Net n;
    QMdiArea area;
    SessionManager sessions{&area};
    TfrmExplorer explorer(&sessions);
    ASSERT_TRUE(explorer.Open(QString::fromStdString(n.file())));
    explorer.Select(explorer.Root());
    explorer.Properties();
    explorer.Properties();
    int open = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* w = qobject_cast<NetworkWindow*>(top); w && w->isVisible())
            ++open;
    EXPECT_EQ(open, 1);
    EXPECT_TRUE(n.dialogs().Texts().isEmpty()) << n.texts().toStdString();
}

// The Web Servers page says when the network's folder keeps its locks on this computer (and nothing
// when all is well), and whether this user's jobs and web servers start at boot without a log-in.
TEST(NetworkWindowTest, WebPageSaysTheFoldersLocksAndTheUsersLinger) {
    struct Case {
        std::string warning;
        bool lingering;
        QString lingerText;
    };
    const Case cases[] = {
        {"", true, "Jobs and web servers start at boot without a log-in (linger is on for ann)."},
        {"The network folder lies on a FUSE file system (sshfs): other computers cannot see its locks.",
         false,
         "Jobs and web servers start only when ann logs in; \"loginctl enable-linger ann\" makes them "
         "start at boot."},
    };
    const auto savedLocks = NetworkWindow::SharedLocksCheck();
    const auto savedLinger = NetworkWindow::Linger();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        Net n;
        std::string checkedFolder, checkedUser;
        NetworkWindow::SharedLocksCheck() = [&](const std::string& directory) {
            checkedFolder = directory;
            return c.warning;
        };
        NetworkWindow::Linger() = [&](const std::string& user) {
            checkedUser = user;
            return c.lingering;
        };
        NetworkWindow w(n.net, nullptr, HostFacts{.userName = "ann"});
        EXPECT_EQ(checkedFolder, n.dir);
        EXPECT_EQ(checkedUser, "ann");
        w.ShowPage(NetworkPage::WebServers);
        w.show();
        EXPECT_EQ(w.LocksWarningLabel()->isVisible(), !c.warning.empty());
        EXPECT_EQ(w.LocksWarningLabel()->text().toStdString(), c.warning);
        EXPECT_TRUE(w.LingerLabel()->isVisible());
        EXPECT_EQ(w.LingerLabel()->text(), c.lingerText);
        w.close();
    }
    NetworkWindow::SharedLocksCheck() = savedLocks;
    NetworkWindow::Linger() = savedLinger;
}
