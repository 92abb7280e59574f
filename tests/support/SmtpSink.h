// A real SMTP server for tests: Debian's aiosmtpd on a free loopback port, storing every mail in
// a Maildir. Header-only so that any test program can use it.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// posix_spawn is given this environment, so the server inherits the test program's variables.
extern char** environ;

namespace lumlog::test {

class SmtpSink {
  public:
    struct Mail {
        std::string from;                    // envelope sender
        std::vector<std::string> recipients; // envelope recipients
        std::string subject;                 // unfolded header value
        std::string headers;
        std::string body;
    };

    SmtpSink() {
        // mkdtemp fills in the X's. If it fails, dir_ stays empty, Start then fails, and the
        // destructor has nothing to remove.
        char tmpl[] = "/tmp/lumlog-smtp-XXXXXX";
        char* d = ::mkdtemp(tmpl);
        dir_ = d ? d : "";
    }
    ~SmtpSink() {
        // The server is stopped before its directory is removed, so it no longer writes into the
        // files being deleted.
        Stop();
        std::error_code ec;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ec);
    }
    SmtpSink(const SmtpSink&) = delete;
    SmtpSink& operator=(const SmtpSink&) = delete;

    // Starts the server and waits (at most 20 s) until it accepts connections.
    bool Start() {
        if (dir_.empty())
            return Fail("no temporary directory");
        // Binding to port 0 makes the system pick a free loopback port, which is read back and
        // then released for the server to use.
        port_ = FreePort();
        if (port_ == 0)
            return Fail("no free port");
        std::string listen = "127.0.0.1:" + std::to_string(port_);
        std::string maildir = dir_ + "/maildir";
        std::string logPath = dir_ + "/server.log";
        std::vector<std::string> args{
            "/usr/bin/python3",          "-u",   "-m", "aiosmtpd", "-n", "-l", listen, "-c",
            "aiosmtpd.handlers.Mailbox", maildir};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The server's stdout goes to a truncated server.log and stderr is joined onto it, so an
        // early exit can report the server's own output.
        posix_spawn_file_actions_addopen(&fa, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        int rc = ::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) {
            pid_ = -1;
            return Fail("cannot start /usr/bin/python3 -m aiosmtpd");
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Polls every 20 ms. A connect that succeeds means the server is listening, while a
        // successful non-blocking waitpid means it has already exited, and reaps it.
        while (std::chrono::steady_clock::now() < deadline) {
            if (Accepts())
                return true;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return Fail("aiosmtpd ended: " + ReadAll(logPath));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return Fail("aiosmtpd did not start listening");
    }

    // Sends SIGTERM and blocks until the child exits. Resetting pid_ makes a second call, such as
    // the one from the destructor, do nothing.
    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

    std::string Server() const { return "127.0.0.1:" + std::to_string(port_); }
    const std::string& Error() const { return error_; }

    // The delivered mails once there are at least n (waiting at most 10 s), oldest first.
    std::vector<Mail> WaitForMails(size_t n) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::vector<Mail> mails;
        do {
            mails = Mails();
            if (mails.size() >= n)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        return mails;
    }

    // Reads only maildir/new. A missing directory sets ec and gives an empty list, and mails are
    // ordered by write time and then by path.
    std::vector<Mail> Mails() const {
        namespace fs = std::filesystem;
        std::vector<std::pair<fs::file_time_type, std::string>> files;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir_ + "/maildir/new", ec))
            files.emplace_back(e.last_write_time(), e.path().string());
        std::sort(files.begin(), files.end());
        std::vector<Mail> out;
        for (const auto& f : files)
            out.push_back(Parse(ReadAll(f.second)));
        return out;
    }

  private:
    bool Fail(const std::string& e) {
        error_ = e;
        return false;
    }

    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Returns 0 if the socket cannot be bound or its name cannot be read, which Start reports as
    // no free port.
    static int FreePort() {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = 0;
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        ::close(s);
        return port;
    }

    bool Accepts() const {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        return ok;
    }

    static std::string Trim(const std::string& s) {
        size_t b = s.find_first_not_of(" \t\r\n");
        size_t e = s.find_last_not_of(" \t\r\n");
        return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    }

    // The headers end at the first blank line, using CRLF CRLF or LF LF, whichever comes first.
    // Text with no blank line is all headers with an empty body.
    static Mail Parse(const std::string& text) {
        Mail m;
        size_t split = text.find("\n\n");
        size_t crlfSplit = text.find("\r\n\r\n");
        size_t bodyAt;
        if (crlfSplit != std::string::npos && (split == std::string::npos || crlfSplit < split)) {
            m.headers = text.substr(0, crlfSplit);
            bodyAt = crlfSplit + 4;
        } else {
            m.headers = split == std::string::npos ? text : text.substr(0, split);
            bodyAt = split == std::string::npos ? text.size() : split + 2;
        }
        m.body = text.substr(bodyAt);
        // Unfold and read the headers we check.
        std::vector<std::string> lines;
        std::istringstream hs(m.headers);
        std::string line;
        while (std::getline(hs, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // A line that starts with a space or tab continues the previous header and is joined
            // to it, keeping that whitespace.
            if (!lines.empty() && !line.empty() && (line[0] == ' ' || line[0] == '\t'))
                lines.back() += line;
            else
                lines.push_back(line);
        }
        for (const auto& l : lines) {
            // Each header is split at its first colon, and names are compared with exact case.
            size_t c = l.find(':');
            if (c == std::string::npos)
                continue;
            std::string name = l.substr(0, c), value = Trim(l.substr(c + 1));
            if (name == "Subject")
                m.subject = value;
            else if (name == "X-MailFrom")
                m.from = value;
            else if (name == "X-RcptTo") {
                // Recipients are split at commas and trimmed, and empty pieces are skipped, so
                // "a@x, b@y," gives two entries.
                std::string cur;
                for (char ch : value + ",") {
                    if (ch == ',') {
                        if (!Trim(cur).empty())
                            m.recipients.push_back(Trim(cur));
                        cur.clear();
                    } else {
                        cur += ch;
                    }
                }
            }
        }
        return m;
    }

    std::string dir_;
    std::string error_;
    int port_ = 0;
    // -1 means no server process is running, and both Stop and Start rely on this.
    pid_t pid_ = -1;
};

} // namespace lumlog::test
