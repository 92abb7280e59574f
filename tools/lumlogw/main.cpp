// lumlogw: the network's web server. It serves one web entry of a network (or every entry that
// names this computer) on the entry's address and port: the published profiles' pages, files and
// products, as lumlog::web::WebSite answers them, over libmicrohttpd.
#include "HttpServer.h"

#include "base/FileLock.h"
#include "base/RuntimeDirectory.h"
#include "base/SharedFolder.h"
#include "model/HostInfo.h"
#include "model/Network.h"
#include "model/WebServerLock.h"
#include "web/WebSite.h"

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

using namespace lumlog;

namespace {

// Exit codes (also in --help).
constexpr int kExitServed = 0;    // served until SIGTERM/SIGINT/SIGHUP, or every entry already runs
constexpr int kExitFailure = 1;   // the network or the entry cannot be read, or no entry could listen
constexpr int kExitUsage = 2;     // wrong arguments
constexpr int kExitNotServed = 3; // the entry is disabled or names another computer (or none names this one)

class Log {
  public:
    bool Open(const std::string& file) {
        if (file.empty())
            return true;
        out_.open(file, std::ios::app | std::ios::binary);
        return out_.is_open();
    }
    void operator()(const std::string& text) {
        char stamp[32];
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        ::localtime_r(&now, &tm);
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
        const std::string line = std::string(stamp) + " lumlogw: " + text;
        std::lock_guard lock(mutex_);
        std::cerr << line << std::endl;
        if (out_.is_open())
            out_ << line << "\n" << std::flush;
    }

  private:
    std::mutex mutex_;
    std::ofstream out_;
};

// One served entry: its lock, its site and its HTTP server.
struct Served {
    std::string Entry;
    KFileLock Lock;
    std::unique_ptr<web::WebSite> Site;
    std::unique_ptr<web::HttpServer> Server;
};

// Takes the entry's single-instance lock: in the runtime directory, or in the private lock
// directory when the lock file cannot be created there (the desktop's check looks in both).
// Nothing when another server holds it; throws with the reason when neither place can be used.
bool TakeLock(KFileLock& lock, const std::string& network, const std::string& entry, Log& log) {
    std::string path = WebServerLockPath(network, entry, RuntimeDirectory());
    if (lock.TryAcquire(path))
        return true;
    if (lock.OpenError() == 0)
        return false;
    const std::string fallback = WebServerLockPath(network, entry, PrivateRuntimeDirectory());
    if (fallback != path) {
        log("Cannot create the lock file " + path + ": " + std::strerror(lock.OpenError()) + "; using " +
            fallback);
        path = fallback;
        if (lock.TryAcquire(path))
            return true;
        if (lock.OpenError() == 0)
            return false;
    }
    throw std::runtime_error("Cannot create the lock file " + path + ": " + std::strerror(lock.OpenError()));
}

std::string Where(const KWeb& web, uint16_t port) {
    return (web.Address.empty() ? std::string("every interface") : web.Address) + " port " +
           std::to_string(port);
}

} // namespace

int main(int argc, char** argv) {
    std::string networkFile, entryName, logFile, host;
    unsigned idleTimeout = 30, maxConnections = 512, perIp = 0, threads = 2;
    CLI::App app{"lumlogw - the LUMLOG Web Server: publishes a network's profiles over HTTP"};
    app.add_option("NETWORK-FILE", networkFile, "the network's lumlog.net")->required();
    app.add_option(
        "ENTRY", entryName,
        "the web entry to serve; without it every enabled entry whose host name is this computer's");
    app.add_option("--log", logFile, "also append the log lines to FILE");
    app.add_option("--max-connections", maxConnections, "open connections at once (default 512)")
        ->check(CLI::Range(1u, 100000u));
    app.add_option("--max-connections-per-client", perIp,
                   "open connections of one client address (default: no limit)");
    app.add_option(
           "--threads", threads,
           "N (default 2): N polling threads that answer pages held in memory themselves and hand "
           "the rest (files, products, pages to make) to worker threads; 0: one thread per connection")
        ->check(CLI::Range(0u, 64u));
    app.add_option("--idle-timeout", idleTimeout, "seconds a connection may pass without a byte (default 30)")
        ->check(CLI::Range(1u, 86400u));
    // The computer's host name as the entries store it; tests pretend to be another computer.
    app.add_option("--host", host)->group("");
    app.footer(
        "Each entry listens on its Address (empty: every interface) and Port. One server runs per network "
        "and "
        "entry on this computer: a second start says that it runs and exits 0. Log lines (start, stop, "
        "failures) go to standard error and to --log FILE.\n"
        "\n"
        "Exit codes: 0 stopped by SIGTERM, SIGINT or SIGHUP, or every entry already served; 1 the network or "
        "the entry cannot be read, or no entry could listen; 2 wrong arguments; 3 the entry is disabled or "
        "names another computer (or no enabled entry names this one).");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? kExitServed : kExitUsage;
    }

    Log log;
    if (!log.Open(logFile)) {
        std::cerr << "lumlogw: cannot open the log file " << logFile << "\n";
        return kExitFailure;
    }
    if (host.empty())
        host = CurrentHost().HostName();

    KNetwork network;
    std::vector<std::unique_ptr<Served>> served;
    std::string networkName;
    std::vector<KWeb*> entries;
    try {
        if (network.Open(networkFile) != 0) {
            log("Unable to open the network file " + networkFile);
            return kExitFailure;
        }
        networkFile = network.FullPath();
        networkName = network.DisplayName();
        network.Webs->Requery();
        if (!entryName.empty()) {
            KWeb* web = network.Webs->Find(entryName);
            if (!web) {
                log("The network " + networkName + " has no web entry '" + entryName + "'.");
                return kExitFailure;
            }
            web->Edit();
            if (!web->Enabled) {
                log("The web entry '" + web->Name + "' of network " + networkName +
                    " is disabled; it is not served on " + host + ".");
                return kExitNotServed;
            }
            if (web->HostName != host) {
                log("The web entry '" + web->Name + "' of network " + networkName + " names the computer '" +
                    web->HostName + "'; it is not served on " + host + ".");
                return kExitNotServed;
            }
            entries.push_back(web);
        } else {
            for (const auto& web : *network.Webs) {
                web->Edit();
                if (web->HostName != host)
                    continue; // another computer's entry: its own server serves it
                if (!web->Enabled) {
                    log("The web entry '" + web->Name + "' of network " + networkName +
                        " is disabled; it is not served on " + host + ".");
                    continue;
                }
                entries.push_back(web.get());
            }
            if (entries.empty()) {
                log("No enabled web entry of network " + networkName + " names this computer (" + host +
                    ").");
                return kExitNotServed;
            }
        }
    } catch (const std::exception& e) {
        log("Unable to read the web entries of " + networkFile + ": " + e.what());
        return kExitFailure;
    }
    // Locks that other computers cannot see: said once, at the start.
    if (const std::string warning =
            SharedLocksWarning(network.Directory.substr(0, network.Directory.size() - 1));
        !warning.empty())
        log(warning);

    // The signals that stop the server are taken by the main thread alone: blocked here, before
    // the library starts its threads (which inherit the mask), and waited for below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&stopSignals, s);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    web::HttpLimits limits;
    limits.IdleTimeoutSeconds = idleTimeout;
    limits.MaxConnections = maxConnections;
    limits.MaxConnectionsPerIp = perIp;
    limits.PollingThreads = threads;
    int failed = 0;
    for (KWeb* web : entries) {
        auto s = std::make_unique<Served>();
        s->Entry = web->Name;
        try {
            if (!TakeLock(s->Lock, networkName, web->Name, log)) {
                log("The LUMLOG Web Server '" + web->Name + "' of network " + networkName +
                    " is already running on this computer.");
                continue;
            }
            web::WebSiteOptions options;
            options.NetworkFile = networkFile;
            options.EntryName = web->Name;
            s->Site = std::make_unique<web::WebSite>(options);
        } catch (const std::exception& e) {
            log("Cannot serve the web entry '" + web->Name + "' of network " + networkName + ": " + e.what());
            ++failed;
            continue;
        }
        web::WebSite* site = s->Site.get();
        const std::string entry = web->Name;
        s->Server = std::make_unique<web::HttpServer>(
            [site](const web::Request& r) { return site->Handle(r); }, limits,
            [&log, entry](const std::string& line) { log("'" + entry + "': " + line); });
        s->Server->SetQuickAnswer([site](const web::Request& r, web::Response& answer) {
            return site->AnswerFromMemory(r, answer);
        });
        std::string error;
        const uint16_t port = static_cast<uint16_t>(web->Port);
        if (!s->Server->Start(web->Address, port, error)) {
            log("The LUMLOG Web Server '" + web->Name + "' of network " + networkName + " cannot listen on " +
                Where(*web, port) + ": " + error);
            ++failed;
            continue;
        }
        log("The LUMLOG Web Server '" + web->Name + "' of network " + networkName + " (" + networkFile +
            ") serves on " + Where(*web, s->Server->Port()) + ".");
        served.push_back(std::move(s));
    }
    if (served.empty())
        return failed ? kExitFailure : kExitServed;

    int signal = 0;
    sigwait(&stopSignals, &signal);
    for (auto& s : served) {
        s->Server->Stop();
        s->Lock.Release();
        log("The LUMLOG Web Server '" + s->Entry + "' of network " + networkName + " stopped (" +
            ::strsignal(signal) + ").");
    }
    return kExitServed;
}
