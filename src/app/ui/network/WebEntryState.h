// What the network window's Web Servers page says of one web entry: whether its server runs on this
// computer, and the address a browser reaches its pages at.
#pragma once
#include <QString>

#include <string>

namespace lumlog {
class KWeb;
}

namespace lumlog::app {

enum class WebServerState {
    Running,       // the entry names this computer and its server holds the entry's lock
    NotRunning,    // the entry names this computer and no server holds the lock
    OtherComputer, // the entry names another computer: its server cannot be seen from here
};

// The state of web's server; thisHost is this computer's host name as entries store it, runtimeDir
// the folder of the servers' locks.
WebServerState StateOfWebServer(const std::string& networkName, const KWeb& web, const std::string& thisHost,
                                const std::string& runtimeDir);
// "Running", "Not running", "Other computer".
QString WebServerStateText(WebServerState state);

// The address of the entry's pages: "http://HOST/" on port 80, "http://HOST:PORT/" on another.
// HOST is the entry's address; where the entry listens on every interface (no address, 0.0.0.0,
// ::) it is "localhost" for an entry of this computer and the entry's host name for another's. An
// IPv6 address is written in brackets. Empty when no address can be made (no usable host).
QString WebEntryUrl(const KWeb& web, const std::string& thisHost);

// "Open in Browser" is offered for an enabled entry whose server runs here or may run elsewhere,
// and that has an address.
bool CanOpenInBrowser(const KWeb& web, WebServerState state, const QString& url);

} // namespace lumlog::app
