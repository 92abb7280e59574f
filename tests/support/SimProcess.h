// The lumlogsim program as a child process for end-to-end tests: started on a pseudo-terminal or
// a TCP port, 50 times faster than real time, and stopped (by its own process id) with the object.
// The test program's Qt application object must exist before the process starts.
#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>

namespace lumlog::test {

class SimProcess {
  public:
    // args are lumlogsim's options ("--tcp 0", "--modem", "--fault silence", ...); waits until
    // the simulator says where it listens.
    explicit SimProcess(QStringList args = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // "tcp://127.0.0.1:port" or the pseudo-terminal's device path; empty when it did not start.
    QString Where() const { return where_; }
    // The communication profile's CommPort text that reaches the simulator: "tcp://..." or
    // "Direct to COM1 (<pty>)".
    QString CommPort() const;
    // The simulator's process id (a test stops and continues it to simulate a silent logger).
    qint64 ProcessId() const { return proc_.processId(); }

  private:
    QProcess proc_;
    QString where_;
};

} // namespace lumlog::test
