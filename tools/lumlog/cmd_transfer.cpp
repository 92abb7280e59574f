// lumlog logger download | init | realtime: a logger's session driven from the network model,
// for headless field computers and scripts.
#include "Capture.h"
#include "Commands.h"
#include "comm/ModelLine.h"
#include "ConsoleSink.h"
#include "base/Text.h"

#include "comm/Connect.h"
#include "comm/Download.h"
#include "comm/InitController.h"
#include "comm/InitSession.h"
#include "comm/LUMLOGCom.h"
#include "comm/Wait.h"
#include "model/AcquisitionProfile.h"
#include "engine/Solvane.h"
#include "model/Network.h"
#include "model/ValueRanges.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

namespace lumlog::cli {
namespace {

// Adds the "logger" subcommand group, or reuses it if another registration made it first, with the
// subcommands download, init and realtime. Each one goes through Run. Run builds a Connected, and
// Connect opens the network file, finds the site, the logger and its profiles, opens the logger's
// log, starts a session whose capture begins and whose log lines are mirrored, and signs on. The
// command's body then works on the session. Run disconnects a still-open session, and Connected's
// destructor deletes the session and closes the log. Any std::exception, including those from
// Fail, ends with a message and status 1.
struct LoggerArgs {
    std::string netFile;
    std::string logger; // site/logger
    bool verbose = false;
    // Length of one session tick in milliseconds, passed to OpenSession; --tick-ms overrides it.
    int tickMs = TLUMLOGCom::kDefaultTickMs;
    std::string capture, operation; // --capture FILE; the subcommand
};

// A connected session with everything the commands need from the network model.
struct Connected {
    // The capture is built from the --capture path before anything connects.
    explicit Connected(const std::string& capturePath) : capture(capturePath) {}
    SessionCapture capture; // written after the session below has ended
    // Connect fills site, logger and profile below with records found through this network; they
    // stay null until found.
    KNetwork net;
    KSite* site = nullptr;
    KLUMLOG* logger = nullptr;
    KLUMLOGProfile* profile = nullptr;
    // A QPointer turns null if the session object is deleted, which the later "!c.session" checks
    // rely on.
    QPointer<TLUMLOGCom> session;
    bool timeLost = false;
    ~Connected() {
        // The session is deleted explicitly, and then posted deferred deletes are run. This clears
        // them before the log is closed and before members such as capture are destroyed after
        // this body.
        if (session) {
            delete session.data();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        if (logger)
            logger->CloseLog();
    }
};

// Creates the QCoreApplication only if none exists. argc and argv are static because Qt requires
// the data they refer to to stay valid for the application's whole lifetime.
QCoreApplication* App() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "lumlog";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    return QCoreApplication::instance();
}

// Every failure is a runtime_error, caught by Run, which prints it and sets status 1.
[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

// Opens the network, finds the logger and its active profile, connects and signs on.
void Connect(const LoggerArgs& a, Connected& c) {
    // The application object exists before any network or session object is made.
    App();
    if (c.net.Open(a.netFile) != 0)
        Fail("cannot open the network " + a.netFile);
    c.net.Edit();
    // The name splits at the first slash: "north/l1" looks up the site "north/" and then the
    // logger "l1/", since the lookups use names with a trailing slash.
    const auto slash = a.logger.find('/');
    if (slash == std::string::npos)
        Fail("the logger is named site/logger, not \"" + a.logger + "\"");
    c.net.Sites->Requery();
    c.site = c.net.Sites->Find(a.logger.substr(0, slash) + "/");
    if (!c.site)
        Fail("no site \"" + a.logger.substr(0, slash) + "\"");
    c.site->Edit();
    c.site->LUMLOGs->Requery();
    c.logger = c.site->LUMLOGs->Find(a.logger.substr(slash + 1) + "/");
    if (!c.logger)
        Fail("no logger \"" + a.logger + "\"");
    c.logger->Edit();
    c.logger->Profiles->Requery();
    // A missing profile is not an error here. download and init refuse it later, while realtime
    // runs without one.
    c.profile = c.logger->Profiles->Find(c.logger->LUMLOGProfile + "/");
    if (c.profile)
        c.profile->Edit();
    // The comm profile and phone entry are optional; ChooseLine gets nullopt for whichever of them
    // is not found.
    std::optional<CommProfileInfo> profile;
    c.net.CommProfiles->Requery();
    if (KCommProfile* p = c.net.CommProfiles->Find(c.logger->CommProfile)) {
        p->Edit();
        profile = CommProfileInfoOf(*p);
    }
    std::optional<PhoneEntryInfo> phone;
    c.net.PhoneBook->Requery();
    if (KPhoneEntry* e = c.net.PhoneBook->Find(c.logger->PhoneEntry)) {
        e->Edit();
        phone = PhoneEntryInfoOf(*e);
    }
    const LineChoice line = ChooseLine(QString::fromStdString(c.logger->CommProfile), profile,
                                       QString::fromStdString(c.logger->PhoneEntry), phone, true);
    // Any exception while opening the log is reported as the logger being in use.
    try {
        c.logger->OpenLog();
    } catch (const std::exception&) {
        Fail("LUMLOG appears to be in use due to open log file.");
    }
    // The outer callback captures a and c by reference. The log handler copies logger and verbose,
    // since it runs whenever the session emits SessionLog.
    KLUMLOG* logger = c.logger;
    const bool verbose = a.verbose;
    c.session = OpenSession(line, false, a.tickMs, [&a, &c, logger, verbose](TLUMLOGCom* s) {
        c.capture.Begin(s, a.logger, a.operation, logger->UserPassword, logger->SupervisorPassword);
        QObject::connect(s, &TLUMLOGCom::SessionLog, s, [logger, verbose](TLUMLOGCom* x) {
            const std::string text = x->LogText().toStdString();
            // A failing log write is swallowed so it does not end the session; with --verbose the
            // line is still printed.
            try {
                logger->WriteLog(text);
            } catch (const std::exception&) {
            }
            if (verbose)
                std::cerr << PrintableText(text) << "\n";
        });
    });
    // A lost time setting only produces a warning; the command goes on.
    c.timeLost = c.session->Hello(QString::fromStdString(c.logger->UserPassword)).TimeLost;
    if (c.timeLost)
        std::cerr << "lumlog: the logger has lost its time setting due to a power failure\n";
}

// Needs the supervisor password from the network. Login comes before the Pause call.
void LoginSupervisor(Connected& c) {
    if (c.logger->SupervisorPassword.empty())
        Fail("the logger has no supervisor password in the network");
    c.session->Login(QString::fromStdString(c.logger->SupervisorPassword));
    c.session->Pause(18);
}

// Connected is built inside the try, so on any exception its destructor still deletes the session
// and closes the log. Disconnect happens only when body returns normally and the session is still
// open.
template <class F>
void Run(const LoggerArgs& a, F&& body) {
    try {
        Connected c(a.capture);
        Connect(a, c);
        body(c);
        if (c.session && c.session->SessionOpen())
            c.session->Disconnect();
    } catch (const std::exception& e) {
        std::cerr << "lumlog: " << PrintableText(e.what()) << "\n";
        ExitCode() = 1;
    }
}

struct DownloadArgs : LoggerArgs {
    std::string out;
    bool noUnpack = false;
};

// Requires the active profile. The supervisor login happens only when a supervisor password is
// set.
void RunDownload(const DownloadArgs& a) {
    Run(a, [&](Connected& c) {
        if (!c.profile)
            Fail("Unable to find LUMLOG Profile \"" + c.logger->LUMLOGProfile + "\".");
        if (!c.logger->SupervisorPassword.empty())
            LoginSupervisor(c);
        // Progress goes to standard error. Kind 0 starts a line, other kinds overwrite it after a
        // carriage return, and kind 2 also ends the line.
        QObject::connect(c.session, &TLUMLOGCom::DownloadProgress, c.session,
                         [](int kind, qint64 bytes, qint64 blocks, const QString& status) {
                             std::fprintf(stderr, "%s%lld bytes, %lld blocks: %s", kind == 0 ? "" : "\r",
                                          static_cast<long long>(bytes), static_cast<long long>(blocks),
                                          status.toStdString().c_str());
                             if (kind == 2)
                                 std::fprintf(stderr, "\n");
                         });
        // The capture records the operation, e.g. "download card transfer-buffer" for a card
        // logger with TransferBuffer set, or "download buffer" otherwise.
        c.capture.SetOperation(std::string("download ") + (c.logger->PCMCIASize > 0 ? "card" : "buffer") +
                               (c.logger->TransferBuffer ? " transfer-buffer" : ""));
        QString path;
        // With --out the download goes to that path. Otherwise ReceiveData picks the path in the
        // profile's folder with its file prefix. Either way the path is printed on standard
        // output.
        if (!a.out.empty()) {
            path = QString::fromStdString(a.out);
            c.session->Download(path, c.logger->PCMCIASize > 0, c.logger->TransferBuffer);
        } else {
            ReceiveSettings s;
            s.ProfileFolder = QString::fromStdString(c.profile->Directory());
            s.FilePrefix = QString::fromStdString(c.profile->FilePrefix);
            s.PCMCIASize = c.logger->PCMCIASize;
            s.TransferBuffer = c.logger->TransferBuffer;
            path = ReceiveData(*c.session, s);
        }
        std::cout << path.toStdString() << "\n";
        // The path has already been printed, so a script gets it even when unpacking is skipped or
        // fails.
        if (a.noUnpack)
            return;
        ConsoleSink sink(!a.verbose);
        TSolvane engine;
        // Unpacked with the active profile's factor, as the Attendant and the processing window do.
        if (engine.Unpack(&sink, path.toStdString(), ReadMemoryUnpackFactor(c.profile->Directory())) != 0) {
            std::cerr << "lumlog: " << engine.LastError() << "\n";
            ExitCode() = 1;
            return;
        }
        // Reached only after a successful unpack.
        engine.LogHeaderReport();
    });
}

struct InitArgs : LoggerArgs {
    std::string timeServer;
    bool noLocation = false, noProfile = false, noStart = false;
};

// The initialisation window of a command line: questions answered from the options, messages
// printed.
struct ConsoleInitWindow : TInitWindow {
    bool start = true;
    bool closed = false;
    void ShowError(const std::string& text) override {
        std::cerr << "lumlog: " << text << "\n";
        ExitCode() = 1;
    }
    void ShowInformation(const std::string& text) override { std::cout << text << "\n"; }
    bool Confirm(bool& initialize, bool& s, bool& viewStatus) override {
        initialize = true;
        s = start;
        viewStatus = false;
        return true;
    }
    void WriteTerminal(const std::string& text) override { std::cout << text << "\n"; }
    void CloseWindow() override { closed = true; }
};

void RunInit(const InitArgs& a) {
    Run(a, [&](Connected& c) {
        if (!c.profile)
            Fail("Unable to find LUMLOG Profile \"" + c.logger->LUMLOGProfile + "\".");
        // Everything that will be sent is checked before the logger is touched: a value the
        // logger rejects after the halt would leave it halted.
        if (std::string refusal = InitialisationRefusal(*c.site, *c.logger, *c.profile); !refusal.empty()) {
            // The refusal goes into the session's log before the command fails, and the logger is
            // still running at that point.
            c.session->LogMessage(QString::fromStdString(refusal));
            Fail(refusal);
        }
        LoginSupervisor(c);
        // The logger takes a new configuration only while halted.
        c.session->Go(false);
        ConsoleInitWindow window;
        window.start = !a.noStart;
        // The initialisation works on the session through this target, together with a mirror of
        // the active profile's configuration.
        TSessionInitTarget target(*c.session, ProfileMirrorOf(c.profile->Config));
        InitSettings s;
        s.Location = !a.noLocation;
        s.Profile = !a.noProfile;
        s.TimeAdjust = c.logger->TimeAdjust;
        s.Latitude = c.site->Latitude;
        s.Longitude = c.site->Longitude;
        s.BandOffset = static_cast<float>(c.profile->BandOffset);
        s.MotorAngle = c.profile->MotorAngle;
        s.RawRealTimeData = false; // no chart to show it on
        s.Explorer = true;         // messages are printed
        // Matches the Go(false) above, which halted the logger.
        s.Halted = true;
        TInitController init(window, &target, s, SystemZoneInfo());
        init.Tick();
        // A time server is optional. Without one, UtcFields below is printed without a net time
        // query. With one, the command waits until the query is done and prints its status line.
        if (!a.timeServer.empty()) {
            init.StartNetTime(QString::fromStdString(a.timeServer));
            WaitUntil([&] { return init.NetTimeDone(); });
            std::cout << init.StatusLine() << "\n";
        }
        const ClockFields u = init.UtcFields();
        // %.4d and %.2d zero-pad, e.g. "UTC 2024-06-01 09:05:03".
        std::printf("UTC %.4d-%.2d-%.2d %.2d:%.2d:%.2d\n", u.Year, u.Month, u.Day, u.Hour, u.Minute,
                    u.Second);
        init.Ok(true);
        // Any ShowError during Ok sets the status to 1, so the success line is printed only when
        // none came.
        if (ExitCode() == 0)
            std::cout << (a.noStart ? "initialised" : "initialised and started") << "\n";
    });
}

struct RealTimeArgs : LoggerArgs {
    int count = 10;
};

// Seconds a real-time packet may come later than the logger's sample interval: the session's
// time-out of one exchange.
constexpr int kRealTimeTimeoutSeconds = 20;

void RunRealTime(const RealTimeArgs& a) {
    Run(a, [&](Connected& c) {
        c.capture.SetOperation("realtime " + std::to_string(a.count));
        // The status is fetched before the time-out is sized from Status().SampleEvery below.
        c.session->GetStatus();
        c.session->RawRealTime(true);
        const RealTimeLayout& layout = c.session->RealTimeData().Layout();
        std::cout << "Date/Time\tCZA";
        // The header starts at layout entry 1 and puts CZA first, in the same order the rows are
        // printed below.
        for (size_t e = 1; e < layout.Channels.size(); ++e)
            for (const std::string& n : layout.Channels[e].SeriesNames())
                std::cout << "\t" << n;
        std::cout << "\n";
        int printed = 0;
        // Captures printed and layout by reference. It runs while WaitUntil below is waiting in
        // this scope, and prints only the newest stored record.
        QObject::connect(c.session, &TLUMLOGCom::RealTimeStored, c.session, [&](TLUMLOGCom* s) {
            const auto records = s->RealTimeData().Records();
            if (records.empty())
                return;
            const RealTimeRecord& r = records.back();
            char cza[32];
            std::snprintf(cza, sizeof cza, "%8.4f", r.Cza);
            std::cout << RealTimeDateText(r.Time) << "\t" << cza;
            for (size_t e = 1; e < layout.Channels.size(); ++e)
                for (int16_t idx : layout.Channels[e].Index)
                    if (idx >= 0 && static_cast<size_t>(idx) < r.Points.size())
                        std::cout << "\t"
                                  << (r.Points[idx] == kMissingPoint ? std::string()
                                                                     : std::to_string(r.Points[idx]));
            std::cout << "\n" << std::flush;
            ++printed;
        });
        // A logger prints a packet per sample: one that sends none for a sample interval and the
        // session's time-out ends the command instead of keeping it waiting for ever.
        const int seconds = kRealTimeTimeoutSeconds + std::clamp(c.session->Status().SampleEvery, 0, 43200);
        bool timedOut = false;
        QTimer silence;
        silence.setSingleShot(true);
        silence.setTimerType(Qt::PreciseTimer);
        QObject::connect(&silence, &QTimer::timeout, [&timedOut] { timedOut = true; });
        // Every stored packet restarts the timer with its last interval, so the timer measures the
        // silence since the most recent packet.
        QObject::connect(c.session, &TLUMLOGCom::RealTimeStored, &silence, [&silence] { silence.start(); });
        // The interval in milliseconds is seconds × 18 × TickMs. For example, 80 seconds with 55
        // ms ticks gives 79200 ms.
        silence.start(seconds * 18 * c.session->TickMs());
        // The wait also ends when the session object is gone or the session has closed.
        WaitUntil([&] { return printed >= a.count || timedOut || !c.session || !c.session->SessionOpen(); });
        silence.stop();
        // On a time-out, the command logs and prints the error and sets status 1. It then stops
        // real-time printing if it is on and returns normally, so Run still disconnects.
        if (timedOut) {
            const QString msg = QString::fromStdString(
                FormatCommError(kErrTimeout, "RawRealTime", c.session->PortNumber(), seconds));
            c.session->LogMessage(msg);
            std::cerr << "lumlog: " << msg.toStdString() << " No real-time packet came (" << printed << " of "
                      << a.count << " printed).\n";
            ExitCode() = 1;
            // The logger is told to stop printing and signed off as after a complete run.
            if (c.session->RealTimeOn())
                c.session->RawRealTime(false);
            return;
        }
        // A session that closed before enough packets came is a failure; Fail reports how many
        // were printed.
        if (!c.session || !c.session->SessionOpen())
            Fail("the session ended after " + std::to_string(printed) + " of " + std::to_string(a.count) +
                 " real-time packets");
        if (c.session->RealTimeOn())
            c.session->RawRealTime(false);
    });
}

// Adds the options shared by the three logger subcommands. The capture option also fills
// operation.
void Common(CLI::App* cmd, LoggerArgs& a) {
    cmd->add_option("NETFILE", a.netFile, "The network file (lumlog.net)")->required();
    cmd->add_option("LOGGER", a.logger, "site/logger")->required();
    cmd->add_flag("-v,--verbose", a.verbose, "Print the session's log lines on standard error");
    cmd->add_option("--tick-ms", a.tickMs,
                    "Length of the session's tick in milliseconds (55; tests use less)");
    AddCaptureOption(cmd, a.capture, a.operation);
}

// get_subcommand throws OptionNotFound when "logger" is absent. Only then is the group created
// here, with exactly one subcommand required.
const Registration reg(90, [](CLI::App& app) {
    CLI::App* logger = nullptr;
    try {
        logger = app.get_subcommand("logger");
    } catch (const CLI::OptionNotFound&) {
        logger = app.add_subcommand("logger", "Talk to a logger of a network");
        logger->require_subcommand(1);
    }
    {
        auto a = std::make_shared<DownloadArgs>();
        auto* cmd = logger->add_subcommand("download",
                                           "Download the buffer or card into a new data file and unpack it");
        Common(cmd, *a);
        cmd->add_option("--out", a->out,
                        "Write this file instead of a new one in the active profile's folder");
        cmd->add_flag("--no-unpack", a->noUnpack, "Do not unpack the downloaded file");
        cmd->callback([a] { RunDownload(*a); });
    }
    {
        auto a = std::make_shared<InitArgs>();
        auto* cmd = logger->add_subcommand(
            "init", "Halt the logger, set its clock, location and profile, and start data collection");
        Common(cmd, *a);
        cmd->add_option("--time-server", a->timeServer,
                        "Take UTC from this Time Protocol server (HOST[:PORT])");
        cmd->add_flag("--no-location", a->noLocation, "Do not send the location");
        cmd->add_flag("--no-profile", a->noProfile, "Do not send the acquisition profile");
        cmd->add_flag("--no-start", a->noStart, "Do not start data collection");
        cmd->callback([a] { RunInit(*a); });
    }
    {
        auto a = std::make_shared<RealTimeArgs>();
        auto* cmd = logger->add_subcommand("realtime", "Print raw real-time packets as a table");
        Common(cmd, *a);
        cmd->add_option("--count", a->count,
                        "Packets to print (10); a logger that sends none for its sample interval and 20 "
                        "seconds ends the command with an error");
        cmd->callback([a] { RunRealTime(*a); });
    }
});

} // namespace
} // namespace lumlog::cli
