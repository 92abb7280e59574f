// lumlog logger: drives a logger session without a window, for operators of headless field
// computers and for scripts: status, go, halt, login, settime and a plain terminal.
#include "Capture.h"
#include "Commands.h"
#include "base/Text.h"
#include "comm/ModelLine.h"

#include "comm/Connect.h"
#include "comm/StatusProfile.h"
#include "comm/Wait.h"
#include "model/Network.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <unistd.h>

namespace lumlog::cli {
namespace {

struct LoggerArgs {
    std::string netFile, loggerPath; // the network file and "site/logger"
    std::string port;
    int baud = 9600;
    std::string phone;
    int retries = 5, retryPause = 10;
    std::string password;
    std::string supervisor;
    std::string log;
    int adjust = 0;
    int tickMs = TLUMLOGCom::kDefaultTickMs;
    int daylightHours = 12;         // the site's, for the memory estimate
    std::string capture, operation; // --capture FILE; the subcommand
};

// The session's log lines, time-stamped, to a file (CR LF) or standard error.
class SessionLogWriter {
  public:
    // An empty path leaves the file closed, so Write sends every line to standard error. A path
    // that cannot be opened for appending throws. In Run this happens before any session is
    // opened.
    explicit SessionLogWriter(const std::string& path) {
        if (!path.empty()) {
            file_.setFileName(QString::fromStdString(path));
            if (!file_.open(QIODevice::Append))
                throw std::runtime_error("cannot open the log file " + path);
        }
    }
    // The lambda captures this, so the writer must outlive the session it is attached to. Each
    // SessionLog signal writes the session's current LogText as one time-stamped line.
    void Attach(TLUMLOGCom* s) {
        QObject::connect(s, &TLUMLOGCom::SessionLog, s, [this](TLUMLOGCom* c) { Write(c->LogText()); });
    }
    void Write(const QString& text) {
        // The stamp is local time, not UTC, followed by one space before the text.
        QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ")) + text;
        if (file_.isOpen()) {
            // Each line ends in CR LF and is flushed at once, so the file holds every line written
            // so far even if the process stops in the middle of a session.
            file_.write(line.toLocal8Bit() + "\r\n");
            file_.flush();
        } else {
            // Standard error gets the line passed through PrintableText and ends it with a plain
            // newline, not CR LF.
            std::cerr << PrintableText(line.toStdString()) << "\n";
        }
    }

  private:
    QFile file_;
};

// Creates the Qt application only once and reuses any that already exists. argc and argv are
// static because the application keeps referring to them for its whole life. The instance is never
// deleted.
QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "lumlog";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance()
                                       ? static_cast<QCoreApplication*>(QCoreApplication::instance())
                                       : new QCoreApplication(argc, argv);
    return *app;
}

// The default of 12 daylight hours is used by the terminal's status display. StatusOperation
// passes the site's value from the network file when there is one.
void PrintStatus(const TLUMLOGCom& s, int daylightHours = 12) {
    const LUMLOGStatus& st = s.Status();
    StatusFigures f = ComputeStatusFigures(st, StatusBytesPerDay(st, daylightHours));
    auto q = [](const QString& t) { return t.toStdString(); };
    std::cout << "Board ID:            " << st.BoardId << "\n"
              << "SHD Head ID:         " << st.HeadId << "\n"
              << "PROM Version:        " << st.PromVersion << "\n"
              << "Firmware:            " << q(s.FirmwareType()) << "   Author: " << q(s.FirmwareAuthor())
              << "   Date: " << q(s.FirmwareDate()) << "\n"
              << "Latitude:            " << Significant7(st.Latitude) << "\n"
              << "Longitude:           " << Significant7(st.Longitude) << "\n"
              << "Date / Time:         " << st.Date << " " << st.Time << " (" << st.SpreadsheetTime << ")\n"
              << "Time Adjust:         " << st.TimeAdjust << "\n"
              << "Shadowband Channels: " << st.ShadowbandChannels << "\n";
    std::cout << "Channels:            ";
    // Two header rows label the 32 channel columns: the tens digit at every tenth column (0, 1, 2,
    // 3 at channels 0, 10, 20, 30) and then the units digit of each.
    for (int ch = 0; ch < 32; ++ch)
        std::cout << (ch % 10 == 0 ? char('0' + (ch / 10)) : ' ');
    std::cout << "\n                     ";
    for (int ch = 0; ch < 32; ++ch)
        std::cout << char('0' + ch % 10);
    std::cout << "\n                  A  ";
    // Each A or D cell shows the first character of that channel's figure, or '.' when the figure
    // is empty.
    for (int ch = 0; ch < 32; ++ch)
        std::cout << (f.RowA[ch].empty() ? '.' : f.RowA[ch][0]);
    std::cout << "\n                  D  ";
    for (int ch = 0; ch < 32; ++ch)
        std::cout << (f.RowD[ch].empty() ? '.' : f.RowD[ch][0]);
    std::cout << "\nCounter Modes:       ";
    // Counter modes 0 to 5 are separated by two spaces. The line ends after mode 5.
    for (int i = 0; i < 6; ++i)
        std::cout << i << ":" << f.CounterModes[i] << (i < 5 ? "  " : "\n");
    std::cout << "Sample Every:        " << f.SampleEvery << " seconds\n"
              << "Average Every:       " << f.AverageEvery << " samples\n"
              << "Averaging Interval:  " << f.AveragingInterval << " seconds\n"
              << "System Status:       " << f.SystemStatus << "\n"
              << "Display Averaged Data: " << f.FlagTexts[0] << "   Voltage Watchdog: " << f.FlagTexts[1]
              << "   Create Test Data: " << f.FlagTexts[2] << "\n"
              << "Shadowband Instrument: " << f.FlagTexts[3]
              << "   Low-Power Shadowband Mode: " << f.FlagTexts[4]
              << "   Display Raw Real-Time Data: " << f.FlagTexts[5] << "\n"
              << "Buffer:              " << f.BufferUsed << " of " << f.BufferSize << " KB used ("
              << f.BufferPercent << (f.BufferPercent == "n/a" ? "" : " %") << "), " << f.BufferRecords
              << " records\n";
    std::cout << "Memory Card:         ";
    // Needing a supervisor login is checked first, then the "No Card" text, and only otherwise are
    // the used and total sizes shown.
    if (f.CardLoginRequired)
        std::cout << "Requires Supervisor Login!\n";
    else if (f.CardSize == "No Card")
        std::cout << "No Card\n";
    else
        std::cout << f.CardUsed << " of " << f.CardSize << " KB used (" << f.CardPercent
                  << (f.CardPercent == "n/a" ? "" : " %") << ")\n";
    std::cout << "Memory Capacity:     " << f.Capacity << " " << f.CapacityUnit << ", " << f.Remaining << " "
              << f.RemainingUnit << " (" << f.RemainingBar << " % free)\n";
    // The explanation text is appended only when the figures ask for it.
    if (f.ShowExplain)
        std::cout << "\n" << q(s.ErrorExplanation());
}

// The logger named "site/logger" in a network, with its communication profile and phone entry.
struct NetworkLogger {
    KNetwork net;
    KLUMLOG* logger = nullptr;
    std::optional<CommProfileInfo> profile;
    std::optional<PhoneEntryInfo> phone;
};

// Every failure throws runtime_error with a message for the operator. Sites and loggers are looked
// up with a trailing slash: "roof/east//" gives the site "roof/" and the logger "east/", since
// extra trailing slashes are trimmed first.
void FindLogger(const LoggerArgs& a, NetworkLogger& n) {
    if (n.net.Open(a.netFile) != 0)
        throw std::runtime_error("Unable to open the network " + a.netFile);
    auto slash = a.loggerPath.find('/');
    if (slash == std::string::npos)
        throw std::runtime_error("name the logger as site/logger, not \"" + a.loggerPath + "\"");
    std::string siteName = a.loggerPath.substr(0, slash) + "/";
    std::string loggerName = a.loggerPath.substr(slash + 1);
    while (!loggerName.empty() && loggerName.back() == '/')
        loggerName.pop_back();
    // Requery is called before each Find so the lookup sees the network file's current rows.
    n.net.Sites->Requery();
    KSite* site = n.net.Sites->Find(siteName);
    if (!site)
        throw std::runtime_error("Unable to find the site \"" + siteName.substr(0, siteName.size() - 1) +
                                 "\"");
    site->LUMLOGs->Requery();
    n.logger = site->LUMLOGs->Find(loggerName + "/");
    if (!n.logger)
        throw std::runtime_error("Unable to find the LUMLOG \"" + loggerName + "\" at " + siteName);
    n.logger->Edit();
    // A missing communication profile or phone entry leaves that optional empty, and ChooseLine
    // receives it that way.
    if (KCommProfile* p = n.net.CommProfiles->Find(n.logger->CommProfile)) {
        p->Edit();
        n.profile = CommProfileInfoOf(*p);
    }
    if (KPhoneEntry* e = n.net.PhoneBook->Find(n.logger->PhoneEntry)) {
        e->Edit();
        n.phone = PhoneEntryInfoOf(*e);
    }
}

// Connects, signs on and runs body; the exit code says whether everything worked. The logger is
// either named in a network (its settings, passwords and text log are used) or reached directly
// with --port.
void Run(const LoggerArgs& given, const std::function<void(TLUMLOGCom&, const LoggerArgs&)>& body) {
    // Makes sure the Qt application exists before any session object is created.
    App();
    // Works on a copy so that passwords and daylight hours filled in from the network never change
    // the shared parsed arguments.
    LoggerArgs a = given;
    NetworkLogger n;
    LineChoice line;
    if (!a.netFile.empty()) {
        if (a.loggerPath.empty())
            throw std::runtime_error("name the logger as site/logger after the network file");
        FindLogger(a, n);
        line = ChooseLine(QString::fromStdString(n.logger->CommProfile), n.profile,
                          QString::fromStdString(n.logger->PhoneEntry), n.phone, true);
        // Only empty values are filled in, so passwords given on the command line take precedence
        // over the logger's stored ones.
        if (a.password.empty())
            a.password = n.logger->UserPassword;
        if (a.supervisor.empty())
            a.supervisor = n.logger->SupervisorPassword;
        if (KSite* site = n.logger->Site())
            a.daylightHours = site->DaylightHours;
    } else {
        if (a.port.empty())
            throw std::runtime_error("name a network file and site/logger, or give --port");
        // With a direct port, a profile and a phone entry are built from the options, both named
        // "command line". The operator password then defaults to "lumlog".
        CommProfileInfo profile;
        profile.Name = QStringLiteral("command line");
        profile.CommPort = QString::fromStdString(a.port);
        profile.Baud = a.baud;
        PhoneEntryInfo phone;
        phone.Name = QStringLiteral("command line");
        phone.Number = QString::fromStdString(a.phone);
        phone.Retries = a.retries;
        phone.RetryPause = a.retryPause;
        line = ChooseLine(profile.Name, profile, phone.Name, phone, true);
        if (a.password.empty())
            a.password = "lumlog";
    }
    SessionLogWriter log(a.log);
    // Without --log, a logger from the network writes to its own text log. A failure to open that
    // log is reported as the logger being in use.
    if (n.logger && a.log.empty()) {
        try {
            n.logger->OpenLog();
        } catch (const std::exception&) {
            throw std::runtime_error("LUMLOG appears to be in use due to open log file.");
        }
    }
    // Every line, from the session or from an error, goes to the same place the log was set up for
    // just above.
    auto write = [&](const QString& text) {
        if (n.logger && a.log.empty())
            n.logger->WriteLog(text.toStdString());
        else
            log.Write(text);
    };
    SessionCapture capture(a.capture);
    QPointer<TLUMLOGCom> s;
    try {
        // The setup handed to OpenSession starts the capture, under the logger path or the port.
        // It also routes each SessionLog signal through write, so the sign-on that follows is
        // already logged.
        s = OpenSession(line, false, a.tickMs, [&](TLUMLOGCom* c) {
            capture.Begin(c, n.logger ? a.loggerPath : a.port, a.operation, a.password, a.supervisor);
            QObject::connect(c, &TLUMLOGCom::SessionLog, c, [write](TLUMLOGCom* x) { write(x->LogText()); });
        });
        s->Hello(QString::fromStdString(a.password));
        if (s->TimeLost())
            std::cerr << "lumlog: the logger has lost its time setting due to a power failure\n";
        body(*s, a);
    } catch (const LUMLOGError& e) {
        write(QString::fromStdString(e.what()));
        std::cerr << "lumlog: " << PrintableText(e.what()) << "\n";
        ExitCode() = 1;
    }
    // The QPointer is null if the session was already destroyed, and deleting null does nothing.
    // The network logger's text log is closed afterwards.
    delete s.data();
    if (n.logger)
        n.logger->CloseLog();
}

// Throws when no supervisor password was given or found in the network. The pause after Login
// comes before the operation's next command.
void Supervisor(TLUMLOGCom& s, const LoggerArgs& a) {
    if (a.supervisor.empty())
        throw std::runtime_error("--supervisor (the supervisor password) is required");
    s.Login(QString::fromStdString(a.supervisor));
    s.Pause(18);
}

void Terminal(TLUMLOGCom& s) {
    // Everything received goes to standard output, every typed line to the logger; a typed
    // "S 0" shows the decoded status. Ends at the end of input.
    QObject::connect(&s, &TLUMLOGCom::TerminalOutput, &s, [](const QByteArray& t) {
        std::fwrite(t.constData(), 1, static_cast<size_t>(t.size()), stdout);
        std::fflush(stdout);
    });
    QObject::connect(&s, &TLUMLOGCom::UserStatusRequest, &s, [](TLUMLOGCom* c) {
        try {
            c->GetStatus();
            std::cout << "\n";
            PrintStatus(*c);
            std::cout << std::flush;
        } catch (const LUMLOGError& e) {
            std::cerr << "lumlog: " << PrintableText(e.what()) << "\n";
        }
    });
    bool done = false;
    // Standard input is watched through the event loop, so typing and the logger's replies are
    // handled together.
    QSocketNotifier in(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&in, &QSocketNotifier::activated, &s, [&] {
        char buf[512];
        // Reads at most 512 bytes at a time. End of input (0) or a read error (negative) ends the
        // terminal and stops the notifier.
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            done = true;
            in.setEnabled(false);
            return;
        }
        QByteArray typed(buf, static_cast<int>(n));
        // Typed line ends are sent to the logger as CR.
        typed.replace('\n', '\r');
        s.TerminalInput(typed);
    });
    // Besides end of input, the wait also ends if the session object is destroyed, which the
    // QPointer shows by becoming null.
    QPointer<TLUMLOGCom> alive(&s);
    WaitUntil([&] { return done || alive.isNull(); });
    PauseMs(300); // the last replies
}

// The options every logger sub-command takes: the logger (from a network or a port), passwords,
// the log, the tick length and the capture.
void AddSessionOptions(CLI::App* c, LoggerArgs& a) {
    // Both positionals are optional at parse time. Run later requires either NETFILE with LOGGER,
    // or --port.
    c->add_option("NETFILE", a.netFile, "The network file (lumlog.net)");
    c->add_option("LOGGER", a.loggerPath, "The logger as site/logger");
    c->add_option(
        "--port", a.port,
        "Without a network: communication port \"Direct to COM<n>\", \"Direct to COM<n> (<device>)\", "
        "tcp://host:port, or a modem device for dial-up");
    c->add_option("--baud", a.baud, "Port speed")->check(CLI::PositiveNumber);
    c->add_option("--phone", a.phone, "Number to dial (modem ports)");
    c->add_option("--retries", a.retries, "Dial attempts")->check(CLI::Range(1, 100));
    c->add_option("--retry-pause", a.retryPause, "Seconds between dial attempts")->check(CLI::Range(0, 3600));
    c->add_option("--password", a.password, "Operator password (default: the logger's, or lumlog)");
    c->add_option("--supervisor", a.supervisor, "Supervisor password (default: the logger's)");
    c->add_option("--log", a.log,
                  "Append the session's log lines to this file (default: the logger's text log, or "
                  "standard error)");
    // An empty group hides this option from the help text.
    c->add_option("--tick-ms", a.tickMs, "Length of one timing tick in milliseconds (55)")
        ->check(CLI::Range(1, 1000))
        ->group("");
    AddCaptureOption(c, a.capture, a.operation);
}

void StatusOperation(TLUMLOGCom& s, const LoggerArgs& r) {
    // Status works without supervisor rights. The login happens only when a supervisor password
    // was given or taken from the network.
    if (!r.supervisor.empty())
        Supervisor(s, r); // the card's state needs supervisor privileges
    s.GetStatus();
    PrintStatus(s, r.daylightHours);
    s.Disconnect();
}

void GoOperation(TLUMLOGCom& s, const LoggerArgs& r) {
    Supervisor(s, r);
    // Go(true) starts collection. HaltOperation calls Go(false) to stop it.
    s.Go(true);
    std::cout << "Data collection started.\n";
    s.Disconnect();
}

void HaltOperation(TLUMLOGCom& s, const LoggerArgs& r) {
    Supervisor(s, r);
    s.Go(false);
    std::cout << "Data collection stopped.\n";
    s.Disconnect();
}

void LoginOperation(TLUMLOGCom& s, const LoggerArgs& r) {
    Supervisor(s, r);
    // the card query answers only a supervisor: it tells whether the password was right
    s.GetStatus();
    // CardStatusKnown serves as the proof of login. A refusal prints a message and sets exit code
    // 1, but does not throw.
    std::cout << (s.Status().CardStatusKnown ? "Supervisor login accepted.\n"
                                             : "Supervisor login refused by the logger.\n");
    if (!s.Status().CardStatusKnown)
        ExitCode() = 1;
    s.Disconnect();
}

void SetTimeOperation(TLUMLOGCom& s, const LoggerArgs& r) {
    Supervisor(s, r);
    // The computer's UTC clock is split into fields and sent, along with --adjust, which defaults
    // to 0.
    QDateTime now = QDateTime::currentDateTimeUtc();
    QDate d = now.date();
    QTime t = now.time();
    s.SetTime(r.adjust, d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
    std::cout << "Clock set to " << now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString()
              << " UTC.\n";
    s.Disconnect();
}

void TerminalOperation(TLUMLOGCom& s, const LoggerArgs&) { Terminal(s); }

// One logger sub-command: the session options and a session running the operation.
CLI::App* AddOperation(CLI::App* logger, const std::shared_ptr<LoggerArgs>& a, const std::string& name,
                       const std::string& description, void (*operation)(TLUMLOGCom&, const LoggerArgs&)) {
    // Every sub-command binds its options to the same LoggerArgs object. Only one sub-command
    // runs, so they never compete for it.
    auto* c = logger->add_subcommand(name, description);
    AddSessionOptions(c, *a);
    c->callback([a, operation] { Run(*a, operation); });
    return c;
}

void AddLoggerCommand(CLI::App& app) {
    auto* logger =
        app.add_subcommand("logger", "Talk to a LUMLOG logger: status, go, halt, login, settime, terminal");
    // Exactly one operation must be named after "logger".
    logger->require_subcommand(1);
    auto a = std::make_shared<LoggerArgs>();
    AddOperation(logger, a, "status", "Connect, read and print the logger's status", StatusOperation);
    AddOperation(logger, a, "go", "Start data collection (supervisor)", GoOperation);
    AddOperation(logger, a, "halt", "Stop data collection (supervisor)", HaltOperation);
    AddOperation(logger, a, "login", "Log in as supervisor and check the privileges", LoginOperation);
    auto* settime = AddOperation(
        logger, a, "settime", "Set the logger's clock to this computer's UTC (supervisor)", SetTimeOperation);
    // --adjust is added to settime alone. The other operations keep the default of 0.
    settime->add_option("--adjust", a->adjust, "The logger's time adjustment value");
    AddOperation(logger, a, "terminal", "A plain terminal on the logger (ends at the end of input)",
                 TerminalOperation);
}

Registration reg(60, AddLoggerCommand);

} // namespace
} // namespace lumlog::cli
