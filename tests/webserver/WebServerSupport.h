// What the web server's tests share: curl as the client, raw connections for the requests curl
// will not send, and a free loopback port.
#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace lumlog::test {

struct HttpAnswer {
    int Status = 0;                             // 0: no answer (the connection failed or was closed)
    std::map<std::string, std::string> Headers; // names in lower case
    std::string Body;
    std::string Header(const std::string& lowerName) const {
        auto it = Headers.find(lowerName);
        return it == Headers.end() ? std::string() : it->second;
    }
    bool Has(const std::string& lowerName) const { return Headers.count(lowerName) != 0; }
};

// curl with these arguments (each already quoted for the shell) against http://127.0.0.1:PORT + target.
HttpAnswer Curl(uint16_t port, const std::string& target, const std::string& arguments = "");

// Sends `bytes` on a new loopback connection and reads until the server closes it (or 60 s pass
// without a byte); returns what came back.
std::string RawExchange(uint16_t port, const std::string& bytes);
// True when a connection that sent `bytes` and then nothing is closed by the server (within 60 s
// of silence, a guard far above any idle timeout a test sets).
bool ClosedWhenIdle(uint16_t port, const std::string& bytes);

// A loopback port nobody listens on at the moment of the call.
uint16_t FreePort();

// Single quotes for the shell.
std::string ShellQuote(const std::string& s);

} // namespace lumlog::test
