// Opening ports that cannot be a logger's line, and the simulator's own checks and data.
#include "CommTestSupport.h"

#include "base/DataHeader.h"
#include "base/DateTime.h"
#include "engine/Unpack.h"
#include "support/TestSupport.h"

#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

using namespace lumlog;
using namespace lumlog::test;

namespace {

// The message of a failed Open of a direct line, or "" when it opened.
std::string OpenFailure(const QString& commPort, int tickMs = 3) {
    EnsureApp();
    auto* s = new TLUMLOGCom(commPort, SerialSettings{});
    s->SetTickMs(tickMs);
    std::string message;
    try {
        s->Open({.Interactive = false});
    } catch (const LUMLOGError& e) {
        message = e.what();
    }
    delete s;
    FlushDeletes();
    return message;
}

} // namespace

// A regular file, a FIFO or a directory is refused at once with its reason, never "No error".
TEST(OpenPort, ANonDeviceIsRefusedWithItsReason) {
    TempDir dir;
    WriteFileText(dir.file("plain"), "not a port\n");
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const struct {
        std::string path, reason;
    } cases[] = {
        {dir.file("plain"), "it is a regular file, not a serial device"},
        {dir.file("fifo"), "it is a FIFO, not a serial device"},
        {dir.path().string(), "it is a directory, not a serial device"},
        {dir.file("missing"), "No such file or directory"},
    };
    for (const auto& c : cases) {
        const std::string m =
            OpenFailure(QStringLiteral("Direct to COM1 (%1)").arg(QString::fromStdString(c.path)));
        EXPECT_NE(m.find("unable to open " + c.path + ": " + c.reason), std::string::npos) << m;
        EXPECT_EQ(m.find("No error"), std::string::npos) << m;
    }
}

// A device server that never answers is a connection failure within the connect time (ten
// seconds in ticks), not a time-out of the logger's greeting.
TEST(OpenPort, AnUnreachableDeviceServerIsAConnectionFailure) {
    // 192.0.2.1 is reserved for documentation: unreachable (or silent) everywhere.
    std::string m = OpenFailure(QStringLiteral("tcp://192.0.2.1:4001"), 1);
    EXPECT_NE(m.find("unable to open tcp://192.0.2.1:4001: "), std::string::npos) << m;
    // A silent one: a listener whose queue of pending connections is full drops further
    // connection requests, so the connection is never accepted.
    const int l = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(l, reinterpret_cast<sockaddr*>(&a), len), 0);
    ASSERT_EQ(::listen(l, 0), 0);
    ASSERT_EQ(::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) { // fill the queue (its length is backlog + 1)
        const int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(f);
    }
    const QString where = QStringLiteral("tcp://127.0.0.1:%1").arg(ntohs(a.sin_port));
    m = OpenFailure(where, 1); // 10 seconds of 18 ticks of 1 ms
    EXPECT_NE(m.find("unable to open " + where.toStdString() + ": "), std::string::npos) << m;
    for (int f : fillers)
        ::close(f);
    ::close(l);
}

// Sampling the logger cannot have, ports, amounts of data and reply layouts that do not exist are
// refused, not wrapped into other values (or a division by zero).
TEST(Simulator, RefusesValuesOutsideTheLoggersRanges) {
    EnsureApp();
    const struct {
        QStringList args;
        QString message;
    } cases[] = {
        {{"--sample", "0"}, "--sample needs a whole number from 1 to 43200, not \"0\""},
        {{"--average", "0"}, "--average needs a whole number from 1 to 43200, not \"0\""},
        {{"--sample", "43201"}, "--sample needs a whole number from 1 to 43200, not \"43201\""},
        {{"--average", "2.5"}, "--average needs a whole number from 1 to 43200, not \"2.5\""},
        {{"--tcp", "99999"}, "--tcp needs a whole number from 0 to 65535, not \"99999\""},
        {{"--tcp", "-1"}, "--tcp needs a whole number from 0 to 65535, not \"-1\""},
        {{"--buffer-bytes", "-1"}, "--buffer-bytes needs a whole number from 0 to 32768, not \"-1\""},
        {{"--buffer-bytes", "40000"}, "--buffer-bytes needs a whole number from 0 to 32768, not \"40000\""},
        {{"--variant", "9"}, "--variant needs a whole number from 0 to 3, not \"9\""},
        {{"--card-kb", "-5"}, "--card-kb needs a whole number from 0 to 2097151, not \"-5\""},
        {{"--card-used", "-1"}, "--card-used needs a whole number from 0 to 2147483647, not \"-1\""},
    };
    for (const auto& c : cases) {
        QProcess p;
        p.start(QStringLiteral(LUMLOGSIM_PATH), c.args);
        ASSERT_TRUE(p.waitForFinished(20000)) << c.args.join(' ').toStdString();
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.args.join(' ').toStdString();
        EXPECT_NE(p.exitCode(), 0) << c.args.join(' ').toStdString();
        EXPECT_TRUE(out.contains(c.message)) << out.toStdString();
    }
}

// The buffer's generated records end at the logger's clock, for day and night sampling alike.
TEST(Simulator, StoredDataEndAtTheLoggersClock) {
    EnsureApp();
    for (int sample : {15, 60}) {
        sim::SimOptions o;
        o.SampleEvery = sample;
        o.AverageEvery = 4;
        o.BufferBytes = 6000;
        sim::TSimulator s(o);
        const QByteArray data = s.Buffer();
        const QDateTime clock = s.Clock();
        DataHeader h;
        std::vector<int16_t> table(1 << 20);
        const int32_t written = UnpackBuffer(h, reinterpret_cast<const uint8_t*>(data.constData()),
                                             static_cast<int32_t>(data.size()), table.data(),
                                             static_cast<int32_t>(table.size() * sizeof(int16_t)), false);
        ASSERT_GT(written, 0);
        ASSERT_GT(h.DataColumns, 0);
        const int64_t rows = written / (2 * h.DataColumns);
        const int64_t last = int64_t{h.FirstDay} * 86400 + h.FirstSecond + (rows - 1) * h.RecordInterval;
        const int64_t now =
            int64_t{DayNumber(clock.date().month(), clock.date().day(), clock.date().year())} * 86400 +
            clock.time().msecsSinceStartOfDay() / 1000;
        EXPECT_GE(now - last, 0) << "sample " << sample;
        EXPECT_LT(now - last, h.RecordInterval)
            << "sample " << sample << ": last record " << (now - last) << " s before the clock";
    }
}
