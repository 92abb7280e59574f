/*
 * Derives the Web Servers page's state text, browser address and browser permission for one entry
 * from its stored fields and this computer's host name; callers compute the state first and pass
 * it, with the address, to CanOpenInBrowser.
 */
#include "app/ui/network/WebEntryState.h"

#include "attendant/WebServer.h"
#include "model/Network.h"

#include <QUrl>

namespace lumlog::app {

WebServerState StateOfWebServer(const std::string& networkName, const KWeb& web, const std::string& thisHost,
                                const std::string& runtimeDir) {
    // Exact string comparison: a host name differing in case or by a domain suffix counts as
    // another computer.
    if (web.HostName != thisHost)
        return WebServerState::OtherComputer;
    return WebServerRunning(networkName, web.Name, runtimeDir) ? WebServerState::Running
                                                               : WebServerState::NotRunning;
}

QString WebServerStateText(WebServerState state) {
    switch (state) {
    case WebServerState::Running: return "Running";
    case WebServerState::NotRunning: return "Not running";
    case WebServerState::OtherComputer: break;
    }
    return "Other computer";
}

QString WebEntryUrl(const KWeb& web, const std::string& thisHost) {
    QString host = QString::fromStdString(web.Address).trimmed();
    if (host.isEmpty() || host == "0.0.0.0" || host == "::" || host == "[::]")
        host =
            web.HostName == thisHost ? QString("localhost") : QString::fromStdString(web.HostName).trimmed();
    if (host.startsWith('[') && host.endsWith(']'))
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty() || web.Port < 1 || web.Port > 65535)
        return {};
    QUrl url;
    url.setScheme("http");
    url.setHost(host, QUrl::StrictMode); // an IPv6 address gets its brackets here
    if (!url.isValid() || url.host().isEmpty())
        return {};
    if (web.Port != 80)
        url.setPort(web.Port);
    url.setPath("/");
    return url.toString(QUrl::FullyEncoded);
}

bool CanOpenInBrowser(const KWeb& web, WebServerState state, const QString& url) {
    // OtherComputer still qualifies, since its server may run where it cannot be seen.
    return web.Enabled && state != WebServerState::NotRunning && !url.isEmpty();
}

} // namespace lumlog::app
