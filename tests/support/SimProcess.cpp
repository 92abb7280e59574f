/*
 * Runs the simulator as a child process, reads from its first output line where it listens, and
 * stops it when the object is destroyed.
 */
#include "support/SimProcess.h"

#include <QElapsedTimer>

namespace lumlog::test {

SimProcess::SimProcess(QStringList args) {
    // The speed option is added after the caller's arguments, for every run.
    args << QStringLiteral("--speed") << QStringLiteral("50");
    proc_.setProgram(QStringLiteral(LUMLOGSIM_PATH));
    proc_.setArguments(args);
    proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc_.start();
    proc_.waitForStarted(10000);
    // The first line names the listening end: "PTY <device>" or "TCP <address:port>".
    QElapsedTimer t;
    t.start();
    // Waits up to 10 s for the first line. If none arrives, or it has neither prefix, where_ stays
    // empty.
    while (!proc_.canReadLine() && t.elapsed() < 10000)
        proc_.waitForReadyRead(100);
    const QString line = QString::fromLatin1(proc_.readLine()).trimmed();
    if (line.startsWith(QLatin1String("PTY ")))
        where_ = line.mid(4);
    else if (line.startsWith(QLatin1String("TCP ")))
        where_ = QStringLiteral("tcp://") + line.mid(4);
}

SimProcess::~SimProcess() {
    // Asks the process to end first. If it is still running after 3 s it is killed, and the final
    // wait reaps it.
    proc_.terminate();
    if (!proc_.waitForFinished(3000))
        proc_.kill();
    proc_.waitForFinished(3000);
}

QString SimProcess::CommPort() const {
    return where_.startsWith(QLatin1String("tcp://")) ? where_
                                                      : QStringLiteral("Direct to COM1 (%1)").arg(where_);
}

} // namespace lumlog::test
