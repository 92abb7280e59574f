/*
 * Helpers for the web server tests. Curl runs the curl program against a loopback URL, saving the
 * headers and body to files in a temporary folder, then parses the status and headers of the last
 * answer. RawExchange and ClosedWhenIdle open a TCP connection to loopback through Connect, send
 * with SendAll and read until the server closes or 60 s pass in silence. FreePort lets the kernel
 * pick a port.
 */
#include "webserver/WebServerSupport.h"

#include "support/TestSupport.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace lumlog::test {

// Each single quote becomes '\'' (close the quote, an escaped quote, reopen), so `it's` turns into
// `'it'\''s'`.
std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

HttpAnswer Curl(uint16_t port, const std::string& target, const std::string& arguments) {
    TempDir dir;
    const std::string headers = dir.file("headers"), body = dir.file("body");
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + target;
    CommandResult r = RunCommand("curl -s --globoff --path-as-is --max-time 120 -D " + headers + " -o " +
                                 body + " " + arguments + " " + ShellQuote(url));
    HttpAnswer a;
    // When curl fails, the answer keeps Status 0 and stays empty.
    if (r.status != 0)
        return a;
    const std::string text = ReadFileText(headers);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(pos, end - pos);
        // Skips the CR LF. Past the last line, pos goes beyond the text and ends the loop.
        pos = end + 2;
        if (line.rfind("HTTP/", 0) == 0) { // a new answer (after a 100 Continue, say)
            // The status is the number after the first space: "HTTP/1.1 404 Not Found" gives 404,
            // because stoi stops at the next space.
            a.Status = std::stoi(line.substr(line.find(' ') + 1));
            // Clearing here keeps only the final answer's headers.
            a.Headers.clear();
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        std::string value = line.substr(colon + 1);
        // Only leading spaces are removed.
        value.erase(0, value.find_first_not_of(' '));
        // For a repeated header name, the last value wins.
        a.Headers[name] = value;
    }
    a.Body = ReadFileText(body);
    return a;
}

namespace {

int Connect(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    // The receive timeout makes recv fail after 60 s of silence, which ends the read loops instead
    // of letting them block forever.
    timeval guard{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    return fd;
}

bool SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the test process.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::string RawExchange(uint16_t port, const std::string& bytes) {
    int fd = Connect(port);
    if (fd < 0)
        return {};
    SendAll(fd, bytes); // the server may answer (and close) before it has read everything
    std::string answer;
    char buf[4096];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        answer.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return answer;
}

bool ClosedWhenIdle(uint16_t port, const std::string& bytes) {
    int fd = Connect(port);
    if (fd < 0 || !SendAll(fd, bytes))
        return false;
    char buf[256];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
    }
    // A reset counts as closed too. A timeout or other error gives false.
    const bool closed = n == 0 || (n < 0 && errno == ECONNRESET);
    ::close(fd);
    return closed;
}

uint16_t FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

} // namespace lumlog::test
