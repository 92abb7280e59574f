// xinetd's internal Time Protocol service (RFC 868) on a free loopback port, for the tests of the
// network time: the real peer the initialisation window's Net Time talks to.
#pragma once
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lumlog::test {

inline quint16 FreeTcpPort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

inline bool XinetdAvailable() { return std::filesystem::exists("/usr/sbin/xinetd"); }

class Xinetd {
  public:
    // dir: a folder for its configuration, pid file and log.
    explicit Xinetd(const std::string& dir) {
        port_ = FreeTcpPort();
        std::string conf = dir + "/xinetd.conf";
        std::ofstream(conf) << "defaults\n{\n  log_type = FILE " << dir << "/xinetd.log\n}\n"
                            << "service time\n{\n  type = INTERNAL UNLISTED\n  id = time-stream\n"
                            << "  socket_type = stream\n  protocol = tcp\n  wait = no\n  port = " << port_
                            << "\n  bind = 127.0.0.1\n}\n";
        std::string pidfile = dir + "/xinetd.pid";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl("/usr/sbin/xinetd", "xinetd", "-dontfork", "-f", conf.c_str(), "-pidfile",
                    pidfile.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 300; ++i) { // until it listens
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port_);
            if (probe.waitForConnected(100)) {
                ready_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~Xinetd() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Xinetd(const Xinetd&) = delete;
    Xinetd& operator=(const Xinetd&) = delete;
    bool Ready() const { return ready_; }
    quint16 Port() const { return port_; }

  private:
    pid_t pid_ = -1;
    quint16 port_ = 0;
    bool ready_ = false;
};

} // namespace lumlog::test
