// Download, raw real-time data, initialisation and power-loss recovery through a real session
// against the in-process simulator.
#include "CommTestSupport.h"

#include "comm/Download.h"
#include "comm/InitSession.h"
#include "comm/PowerLoss.h"
#include "comm/Wait.h"
#include "comm/Xmodem.h"
#include "solar/SolarPosition.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <cmath>
#include <filesystem>

using namespace lumlog;
using namespace lumlog::test;
using lumlog::sim::SimFault;
using lumlog::sim::SimOptions;

namespace {

// Each test builds a fresh SimRig, which gives a session, the simulator behind it and the
// session's log, and opens the line with Hello; where the logger's fill or settings matter it also
// logs in as supervisor and pauses. The test then drives one operation and checks four things: the
// files left in its own TempDir, the exact error text caught by ErrorOf, the log lines, and the
// commands the simulator recorded. Most tests end by running GetStatus again to show the session
// is still usable. No state is shared between tests or table cases, because each case makes its
// own rig and directory.
QByteArray Padded(QByteArray data) {
    // Transfers arrive in whole 128-byte blocks, so the expected file is the source topped up with
    // the 0x1A filler byte. For 2000 bytes, 2000 % 128 = 80, so 48 filler bytes are added and the
    // result is 2048 bytes. A size that is already a multiple of 128, including zero, is returned
    // unchanged.
    if (data.size() % 128)
        data.append(QByteArray(128 - data.size() % 128, 0x1A));
    return data;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as an empty array, so a missing download fails the
    // comparison instead of throwing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList DataFiles(const TempDir& dir) {
    QStringList names;
    // Lists the top level of the directory only, in the iterator's unspecified order, so comparing
    // against more than one name would depend on that order.
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        names << QString::fromStdString(e.path().filename().string());
    return names;
}

} // namespace

TEST(Download, BufferArrivesWhole) {
    TempDir dir;
    SimRig rig;
    rig.session->Hello(QStringLiteral("lumlog"));
    const QString path = QString::fromStdString(dir.file("a.xmd"));
    // Collects the first argument of every DownloadProgress signal so the test can check which
    // kinds of progress report came first and last.
    QList<int> kinds;
    QObject::connect(rig.session, &TLUMLOGCom::DownloadProgress, rig.session,
                     [&](int kind, qint64, qint64, const QString&) { kinds << kind; });
    rig.session->Download(path, false, false);
    // The file holds the whole buffer, padded to full blocks, and not just the raw byte count.
    EXPECT_EQ(ReadAll(path), Padded(rig.sim->Buffer()));
    // The size in the expected log line is the padded size, not the simulator buffer's raw length.
    EXPECT_TRUE(rig.log.InOrder({"Status Start", "Download Start",
                                 QStringLiteral("Download T 1; Ok '%1' Size=%2 bytes")
                                     .arg(path)
                                     .arg(Padded(rig.sim->Buffer()).size()),
                                 "Download End"}))
        << rig.log.lines.join('\n').toStdString();
    // An ASSERT rather than an EXPECT, so front() and back() are never called on an empty list.
    ASSERT_FALSE(kinds.isEmpty());
    EXPECT_EQ(kinds.front(), static_cast<int>(XmodemProgress::First));
    EXPECT_EQ(kinds.back(), static_cast<int>(XmodemProgress::Last));
    // The session is usable afterwards and the user-command triggers are back.
    rig.session->GetStatus();
    EXPECT_EQ(rig.session->GetState(), TLUMLOGCom::State::Idle);
    // Only the requested file remains, with no partial or temporary file beside it.
    EXPECT_EQ(DataFiles(dir), QStringList{"a.xmd"});
}

// Too little data by the status is refused before anything is sent (108); a card whose fill is
// unknown without the supervisor is attempted, and when the logger then sends nothing at all the
// download fails with 122 and leaves no file.
TEST(Download, TooLittleOrNoDataLeavesNoFile) {
    // Received means a non-empty file of whole blocks, Refused means the too-little-data error,
    // and NoData means the no-data error.
    enum Result { Received, Refused, NoData };
    struct Case {
        const char* legend;
        int bufferBytes, cardKB, cardUsed;
        bool card, login;
        Result result;
    };
    // The first two rows sit on either side of the one-block threshold: 127 bytes are refused and
    // 128 bytes are received. The card rows differ only in the supervisor login, which decides
    // whether the card's fill is known before the transfer.
    const Case cases[] = {
        {"buffer of 127 bytes", 127, 0, 0, false, false, Refused},
        {"buffer of 128 bytes", 128, 0, 0, false, false, Received},
        {"empty card, no supervisor: attempted", 4096, 64, 0, true, false, NoData},
        {"empty card, supervisor: refused", 4096, 64, 0, true, true, Refused},
        {"card with data, supervisor", 4096, 64, 1024, true, true, Received},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        TempDir dir;
        SimOptions o;
        // Synthesised data would change the byte counts, so the table's values are used exactly as
        // given.
        o.SynthData = false; // exactly the byte counts of the table
        o.BufferBytes = c.bufferBytes;
        o.CardSizeKB = c.cardKB;
        o.CardUsedBytes = c.cardUsed;
        SimRig rig(o);
        rig.session->Hello(QStringLiteral("lumlog"));
        if (c.login) {
            rig.session->Login(QStringLiteral("super"));
            // The same login and pause come before every download in this file that needs the
            // logger's fill to be known.
            rig.session->Pause(18);
        }
        const QString path = QString::fromStdString(dir.file("x.xmd"));
        int id = 0;
        // The inner catch records the error id and rethrows, so ErrorOf still receives the
        // message. When nothing is thrown, id stays 0 and err is empty.
        const std::string err = ErrorOf([&] {
            try {
                rig.session->Download(path, c.card, false);
            } catch (const LUMLOGError& e) {
                id = e.Id();
                throw;
            }
        });
        if (c.result == Refused) {
            EXPECT_EQ(id, kErrTooLittleData);
            // rfind with a start position of 0 can only match at the beginning, so this checks
            // that the message starts with the given text.
            EXPECT_EQ(err.rfind("LUMLOG.Download on port 1 (/dev/ttyS0): the download procedure requires "
                                "more than 128 bytes",
                                0),
                      0u)
                << err;
            // The message names where the download would have come from and how many bytes the
            // buffer holds, for both the buffer and the card refusals.
            EXPECT_NE(err.find(c.card ? "Downloading from MemCard" : "Downloading from Buffer"),
                      std::string::npos);
            EXPECT_NE(err.find("Buffer has " + std::to_string(c.bufferBytes) + " bytes of data"),
                      std::string::npos);
            EXPECT_TRUE(DataFiles(dir).isEmpty());
        } else if (c.result == NoData) {
            EXPECT_EQ(id, kErrNoData);
            EXPECT_EQ(err, "LUMLOG.Download on port 1 (/dev/ttyS0): the LUMLOG had no data to download.  No "
                           "data file was "
                           "written.");
            EXPECT_TRUE(rig.log.Has(QStringLiteral("Download ") + QString::fromStdString(err)));
            // A transfer that was attempted but delivered nothing must not leave an empty file
            // behind.
            EXPECT_TRUE(DataFiles(dir).isEmpty()) << DataFiles(dir).join(' ').toStdString();
            // The logger is back at its prompt and the session goes on.
            EXPECT_EQ(ErrorOf([&] { rig.session->GetStatus(); }), "");
        } else {
            EXPECT_EQ(err, "");
            EXPECT_GT(ReadAll(path).size(), 0);
            // Whatever arrived is stored as whole 128-byte blocks.
            EXPECT_EQ(ReadAll(path).size() % 128, 0);
        }
    }
}

TEST(Download, UserTypedCommandDownloadsWithoutStatusOrOwnCommand) {
    TempDir dir;
    SimOptions o;
    o.CardSizeKB = 64;
    o.CardUsedBytes = 2000;
    SimRig rig(o);
    rig.session->Hello(QStringLiteral("lumlog"));
    const QString path = QString::fromStdString(dir.file("typed.xmd"));
    bool requested = false;
    QObject::connect(rig.session, &TLUMLOGCom::UserDownloadRequest, rig.session, [&](TLUMLOGCom* s) {
        requested = true;
        s->Download(path, s->UserDownloadFromCard(), false);
    });
    // Commands are counted from here, so those sent by Hello are excluded from the comparison
    // below.
    const int before = rig.sim->Commands().size();
    rig.session->TerminalInput("t 2");
    // The download is started from the UserDownloadRequest handler and not by the test itself, so
    // the test waits for the handler to have run, the session to be idle and the file to exist.
    WaitUntil([&] {
        return requested && rig.session->GetState() == TLUMLOGCom::State::Idle && QFile::exists(path);
    });
    const QStringList after = rig.sim->Commands().mid(before);
    // Only the user's own "t 2" reaches the logger: the session adds neither a status query nor a
    // transfer command of its own.
    EXPECT_EQ(after, QStringList{"t 2"}) << after.join('|').toStdString();
    // The 2000 card bytes arrive padded to 2048.
    EXPECT_EQ(ReadAll(path).size(), Padded(QByteArray(2000, 'x')).size());
}

TEST(Download, FileNameFromLocalStartAndPrefix) {
    const QDateTime start(QDate(2000, 3, 5), QTime(7, 8, 9));
    // The name is the directory, then the prefix, then the local start time as yyyyMMdd-HHmmss,
    // then .xmd. A trailing slash on the directory is not doubled.
    EXPECT_EQ(DownloadFileName("/net/site/logger/profile", "", start),
              "/net/site/logger/profile/20000305-070809.xmd");
    EXPECT_EQ(DownloadFileName("/p/", "BLD", QDateTime(QDate(2012, 11, 30), QTime(23, 59, 0))),
              "/p/BLD20121130-235900.xmd");
}

TEST(Download, EverySimulatorFaultEndsRight) {
    struct Case {
        SimFault fault;
        const char* error; // "" for a download that still succeeds
    };
    // The first four faults are absorbed by the protocol and the download still succeeds. The
    // other three end with their exact message, and the line drop also ends the session.
    const Case cases[] = {
        {SimFault::XmodemCorrupt, ""},
        {SimFault::XmodemDrop, ""},
        {SimFault::XmodemDuplicate, ""},
        {SimFault::XmodemDelay, ""},
        {SimFault::XmodemStall, "LUMLOG.Download on port 1 (/dev/ttyS0): protocol error 'Timed out waiting "
                                "for the next block (4)'."},
        {SimFault::XmodemCancel,
         "LUMLOG.Download on port 1 (/dev/ttyS0): protocol error 'Transfer cancelled by the sender (2)'."},
        {SimFault::XmodemLineDrop,
         "LUMLOG.Download on port 1 (/dev/ttyS0): failed due to a communication error.  The "
         "Carrier Detect signal was lost."},
    };
    for (const Case& c : cases) {
        const char* name = "";
        // Looks up the fault's label for the trace. The name stays empty if the fault is not
        // listed.
        for (const auto& [f, label] : sim::SimFaultNames())
            if (f == c.fault)
                name = label;
        SCOPED_TRACE(name);
        TempDir dir;
        SimOptions o;
        o.Faults[c.fault] = 3;
        SimRig rig(o);
        rig.session->Hello(QStringLiteral("lumlog"));
        const QString path = QString::fromStdString(dir.file("f.xmd"));
        const std::string err = ErrorOf([&] { rig.session->Download(path, false, false); });
        EXPECT_EQ(err, c.error);
        // An empty expected error marks a case that must produce the complete padded buffer.
        if (!*c.error) {
            EXPECT_EQ(ReadAll(path), Padded(rig.sim->Buffer()));
        } else {
            // A failed download leaves no file at all, and the failure is written to the log with
            // a "Download " prefix.
            EXPECT_TRUE(DataFiles(dir).isEmpty()) << DataFiles(dir).join(' ').toStdString();
            EXPECT_TRUE(rig.log.Has(QStringLiteral("Download ") + QString::fromStdString(err)));
        }
        // Run before checking rig.session, so a session that closed itself on the line drop
        // already reads as null.
        FlushDeletes();
        if (c.fault == SimFault::XmodemLineDrop) {
            EXPECT_TRUE(rig.session.isNull()); // the session closed itself
            EXPECT_TRUE(rig.log.Has("RECEIVED A CARRIER BREAK!!!!!"));
        } else {
            ASSERT_FALSE(rig.session.isNull());
            EXPECT_EQ(ErrorOf([&] { rig.session->GetStatus(); }), ""); // still usable
        }
    }
}

// A sender that ends the transfer properly before everything the status reported has arrived:
// what arrived is kept under a name that says it is partial, the download fails with the amount
// missing, and the session goes on. The card's use is read in tenths of a kilobyte, so a whole
// card transfer a little below the rounded figure is complete.
TEST(Download, TransferEndingEarlyIsKeptAsPartialAndFails) {
    // The three values fit half a unit of the last shown digit of a kilobyte count, rounded up.
    // With one decimal, 1024 / 20 = 51.2, which gives 52. With none, 1024 / 2 = 512. With two,
    // 1024 / 200 = 5.12, which gives 6.
    EXPECT_EQ(CardRoundingBytes(1), 52);
    EXPECT_EQ(CardRoundingBytes(0), 512);
    EXPECT_EQ(CardRoundingBytes(2), 6);
    struct Early {
        int64_t received, expected, tolerance;
        bool early;
    };
    // Worked cases. 4352 of 4278 is complete, while 4224 of 4278 is early. llround(1.1 * 1024) =
    // 1126, and 1152 bytes reaches it. 1024 + 52 = 1076 is still short of 1126, so that case is
    // early. 1024 + 512 = 1536 reaches 1536, so that case is complete. An expected size of -1 is
    // never early.
    for (const Early e : {Early{4352, 4278, 0, false}, Early{4224, 4278, 0, true},
                          Early{1152, std::llround(1.1 * 1024), 52, false}, Early{1024, 1126, 52, true},
                          Early{1024, 1536, 512, false}, Early{128, -1, 0, false}})
        EXPECT_EQ(TransferEndedEarly(e.received, e.expected, e.tolerance), e.early)
            << e.received << " " << e.expected;
    // "-partial" goes before the extension. A dot in a directory name is not taken for an
    // extension, so a bare file name simply gets the suffix at its end.
    EXPECT_EQ(PartialDownloadName("/p/RF20000305-070809.xmd"), "/p/RF20000305-070809-partial.xmd");
    EXPECT_EQ(PartialDownloadName("/p.d/raw"), "/p.d/raw-partial");

    struct Case {
        const char* legend;
        bool card;
        const char* text;
    };
    // The buffer case expects 4278 - 512 = 3766 bytes missing. The card's size comes from the
    // "4.2k used" reading: llround(4.2 * 1024) = 4301, so 3789 bytes are missing.
    for (const Case c : {Case{"buffer", false,
                              "512 of the 4,278 bytes in the LUMLOG's buffer arrived (3,766 bytes "
                              "missing)."},
                         Case{"card", true,
                              "512 of the 4,301 bytes in the LUMLOG's memory card arrived (3,789 "
                              "bytes missing)."}}) {
        SCOPED_TRACE(c.legend);
        TempDir dir;
        SimOptions o;
        o.SynthData = false;
        o.BufferBytes = 4278;
        o.CardSizeKB = c.card ? 64 : 0;
        o.CardUsedBytes = 4278; // reported as "4.2k used"
        // With this fault the sender ends the transfer properly after 512 bytes, which is 4 blocks
        // of 128 and matches the left(512) check below.
        o.Faults[SimFault::XmodemShort] = 4;
        SimRig rig(o);
        rig.session->Hello(QStringLiteral("lumlog"));
        // The login makes the status, and with it the expected size, known before the transfer
        // starts.
        rig.session->Login(QStringLiteral("super"));
        rig.session->Pause(18);
        const QString path = QString::fromStdString(dir.file("x.xmd"));
        int id = 0;
        const std::string err = ErrorOf([&] {
            try {
                rig.session->Download(path, c.card, false);
            } catch (const LUMLOGError& e) {
                id = e.Id();
                throw;
            }
        });
        EXPECT_EQ(id, kErrIncomplete);
        const QString kept = QString::fromStdString(dir.file("x-partial.xmd"));
        EXPECT_EQ(err,
                  "LUMLOG.Download on port 1 (/dev/ttyS0): the transfer ended before all data had arrived: " +
                      std::string(c.text) + "  What arrived is kept in '" + kept.toStdString() +
                      "'; the LUMLOG still holds its data.");
        EXPECT_EQ(DataFiles(dir), QStringList{"x-partial.xmd"});
        // The partial file holds exactly the bytes that arrived, with no padding added.
        EXPECT_EQ(ReadAll(kept), (c.card ? rig.sim->Card() : rig.sim->Buffer()).left(512));
        EXPECT_TRUE(rig.log.Has(QStringLiteral("Download ") + QString::fromStdString(err)));
        EXPECT_EQ(ErrorOf([&] { rig.session->GetStatus(); }), ""); // back at the prompt
    }
}

// A card download from a logger that reports no memory card says so, whether its status was read
// before (nothing is sent) or the buffer transfer is rejected first; the buffer stays downloadable.
TEST(Download, CardTheLoggerDoesNotHaveIsSaidAsSuch) {
    // Runs the test once with a status read before the card download and once with no status read
    // first.
    for (const bool statusFirst : {true, false}) {
        SCOPED_TRACE(statusFirst);
        TempDir dir;
        SimRig rig;
        rig.session->Hello(QStringLiteral("lumlog"));
        rig.session->Login(QStringLiteral("super"));
        rig.session->Pause(18);
        if (statusFirst)
            rig.session->GetStatus();
        const int before = rig.sim->Commands().size();
        int id = 0;
        const std::string err = ErrorOf([&] {
            try {
                rig.session->Download(QString::fromStdString(dir.file("c.xmd")), true, true);
            } catch (const LUMLOGError& e) {
                id = e.Id();
                throw;
            }
        });
        EXPECT_EQ(id, kErrNoCard);
        EXPECT_EQ(err,
                  "LUMLOG.Download on port 1 (/dev/ttyS0): the LUMLOG reports no memory card, but its "
                  "settings in LUMLOG Manager name one (PCMCIA Memory Card in the LUMLOG's properties).  "
                  "Nothing was downloaded.");
        const QStringList sent = rig.sim->Commands().mid(before);
        // "M 1" is sent only when no status was read before; with the status known, the card
        // download is refused before anything goes out. "T 2" is never sent in either case.
        EXPECT_EQ(sent.contains("M 1"), !statusFirst) << sent.join('|').toStdString();
        EXPECT_FALSE(sent.contains("T 2")) << sent.join('|').toStdString();
        EXPECT_TRUE(DataFiles(dir).isEmpty());
        // The refused card download leaves the buffer download working.
        rig.session->Download(QString::fromStdString(dir.file("b.xmd")), false, false);
        EXPECT_EQ(ReadAll(QString::fromStdString(dir.file("b.xmd"))), Padded(rig.sim->Buffer()));
    }
}

// A cancelled transfer leaves no file, and the session goes on: a block still on its way when the
// user cancelled (a paced line) does not reach the next command's reply.
TEST(Download, CancelledByTheUserLeavesNoFile) {
    SimOptions stalled;
    // Stalled blocks keep the transfer running long enough for it to be cancelled.
    stalled.Faults[SimFault::XmodemStall] = 5; // slow enough to be cancelled
    SimOptions paced;
    // At 9600 baud a 32768-byte buffer takes long enough that blocks are still on the line when
    // the cancel takes effect.
    paced.Baud = 9600;
    paced.SynthData = false;
    paced.BufferBytes = 32768;
    for (const SimOptions& o : {stalled, paced}) {
        // Baud differs between the two option sets, so it tells the two cases apart in the trace.
        SCOPED_TRACE(o.Baud);
        TempDir dir;
        SimRig rig(o);
        rig.session->Hello(QStringLiteral("lumlog"));
        QObject::connect(rig.session, &TLUMLOGCom::DownloadProgress, rig.session,
                         [&](int, qint64 bytes, qint64, const QString&) {
                             // Cancels once at least 5 blocks (640 bytes) have arrived. Later
                             // progress signals may call CancelDownload again.
                             if (bytes >= 5 * 128)
                                 rig.session->CancelDownload();
                         });
        const std::string err =
            ErrorOf([&] { rig.session->Download(QString::fromStdString(dir.file("c.xmd")), false, false); });
        EXPECT_EQ(err,
                  "LUMLOG.Download on port 1 (/dev/ttyS0): protocol error 'Transfer cancelled by the user "
                  "(1)'.");
        EXPECT_TRUE(DataFiles(dir).isEmpty());
        EXPECT_TRUE(rig.session->DownloadCancelled());
        EXPECT_EQ(ErrorOf([&] { rig.session->GetStatus(); }), "");
        // The board id parses correctly, so no leftover block bytes were mixed into the status
        // reply.
        EXPECT_EQ(rig.session->Status().BoardId, "$0A12");
    }
}

TEST(RealTime, PacketsArriveWhileOnAndStopWithDisconnect) {
    SimRig rig;
    rig.session->Hello(QStringLiteral("lumlog"));
    rig.session->GetStatus();
    rig.session->RawRealTime(true);
    ASSERT_TRUE(rig.session->RealTimeOn());
    // Reads the record layout after GetStatus and RawRealTime have run.
    const int n = rig.session->RealTimeData().Layout().Points;
    EXPECT_EQ(n, 2 + 1 + 21); // channels 8 and 9 all the time, 10 by day, 7 shadowband channels
    EXPECT_TRUE(rig.log.Has(QStringLiteral("Data points per record %1").arg(n)));
    EXPECT_TRUE(rig.log.Has("Circular Records 2880"));
    // Waits up to 3000 ms, returning early once three records are stored.
    PauseMs(3000, [&] { return rig.session->RealTimeData().Stored() >= 3; });
    ASSERT_GE(rig.session->RealTimeData().Stored(), 3);
    const auto records = rig.session->RealTimeData().Records();
    for (const auto& r : records) {
        EXPECT_GT(r.Time, 36000.0);
        // The last point of each record is filled, not marked missing.
        EXPECT_NE(r.Points[n - 1], kMissingPoint);
    }
    // The status query pauses the packet assembly: its reply is never taken for a packet.
    const int64_t before = rig.session->RealTimeData().Stored();
    rig.session->GetStatus();
    EXPECT_TRUE(rig.session->RealTimeOn());
    // No packet was rejected as faulty, so the status reply was never parsed as a packet.
    EXPECT_EQ(rig.session->RealTimeData().Faulty(), 0) << rig.log.lines.join('\n').toStdString();
    PauseMs(3000, [&] { return rig.session->RealTimeData().Stored() > before; });
    EXPECT_GT(rig.session->RealTimeData().Stored(), before);
    // Disconnecting turns real-time data off, and "S -4" is among the commands the logger
    // received.
    rig.session->Disconnect();
    EXPECT_FALSE(rig.session->RealTimeOn());
    EXPECT_TRUE(rig.sim->Commands().contains("S -4"));
}

namespace {
// A scripted power-loss UI. The dialog checks that OK starts disabled and then picks the preset
// choice. The supervisor login goes through the real session. Initialize only records that it was
// called and whether recovery was asked for.
struct PowerLossUi : TPowerLossUi {
    TLUMLOGCom& session;
    int choose;
    bool recoveryAsked = false, initialized = false;
    QStringList terminal;
    PowerLossUi(TLUMLOGCom& s, int c) : session(s), choose(c) {}
    bool ShowDialog(TPowerLossChoice& choice) override {
        EXPECT_FALSE(choice.OkEnabled());
        return choice.Choose(choose);
    }
    bool SupervisorLogin() override {
        session.Login(QStringLiteral("super"));
        session.Pause(18);
        return true;
    }
    void Initialize(bool recovery) override {
        initialized = true;
        recoveryAsked = recovery;
    }
};
// A window that records error text with an "error: " prefix, terminal lines, and "close". It drops
// information messages, and Confirm returns true without touching its outputs.
struct NullWindow : TInitWindow {
    QStringList lines;
    void ShowError(const std::string& t) override { lines << QString::fromStdString("error: " + t); }
    void ShowInformation(const std::string&) override {}
    bool Confirm(bool&, bool&, bool&) override { return true; }
    void WriteTerminal(const std::string& t) override { lines << QString::fromStdString(t); }
    void CloseWindow() override { lines << "close"; }
};
} // namespace

TEST(PowerLoss, RecoveryReadsTheCardAfterTheClockIsSet) {
    TempDir dir;
    SimOptions o;
    o.Faults[SimFault::LostClock] = 0;
    o.CardSizeKB = 512;
    o.CardUsedBytes = 3000;
    SimRig rig(o);
    // The simulator reports a lost clock in its Hello reply, which is the condition for the
    // power-loss flow.
    ASSERT_TRUE(rig.session->Hello(QStringLiteral("lumlog")).TimeLost);
    PowerLossUi ui(*rig.session, 1);
    // Choice 1 is accepted only because the logger has a card. The flow returns the choice and the
    // session keeps it as PowerLossAction.
    EXPECT_EQ(RunPowerLossFlow(*rig.session, true, ui), 1);
    EXPECT_EQ(rig.session->PowerLossAction(), 1);
    ASSERT_TRUE(ui.initialized);
    EXPECT_TRUE(ui.recoveryAsked);
    // Before "M 3" the card shows nothing to download.
    const QString early = QString::fromStdString(dir.file("early.xmd"));
    // Before recovery the card shows too little data, so a card download is refused.
    EXPECT_NE(
        ErrorOf([&] { rig.session->Download(early, true, false); }).find("requires more than 128 bytes"),
        std::string::npos);
    // The recovery-mode initialisation: clock and "M 3".
    NullWindow w;
    TSessionInitTarget target(*rig.session, ProfileMirror::Default());
    InitSettings s;
    s.Recovery = true;
    TInitController init(w, &target, s, SystemZoneInfo());
    // One Tick followed by Ok(true) runs the recovery-mode initialisation through to closing the
    // window.
    init.Tick();
    init.Ok(true);
    // The only terminal line is the advice to download, followed by the window closing.
    EXPECT_EQ(w.lines, (QStringList{"Proceed with the Download immediately.", "close"}));
    EXPECT_FALSE(rig.session->TimeLost());
    const QStringList cmds = rig.sim->Commands();
    ASSERT_GE(cmds.size(), 2);
    // The clock ("U 0 ...") is set right before "M 3", and "M 3" is the last command sent.
    EXPECT_TRUE(cmds[cmds.size() - 2].startsWith("U 0 "));
    EXPECT_EQ(cmds.back(), "M 3");
    const QString path = QString::fromStdString(dir.file("card.xmd"));
    rig.session->Download(path, true, false);
    // After "M 3" the card's 3000 bytes arrive, padded to 3072.
    EXPECT_EQ(ReadAll(path).size(), Padded(QByteArray(3000, 'x')).size());

    // Without a card only re-initialising is offered.
    TPowerLossChoice noCard(false);
    // A choice built without a card disables recovery. Choosing 1 fails and leaves OK disabled;
    // choosing 0 succeeds and enables OK.
    EXPECT_FALSE(noCard.RecoverEnabled());
    EXPECT_FALSE(noCard.Choose(1));
    EXPECT_FALSE(noCard.OkEnabled());
    EXPECT_TRUE(noCard.Choose(0));
    EXPECT_TRUE(noCard.OkEnabled());
}

TEST(Init, StatusAfterInitialisationShowsWhatWasSent) {
    SimRig rig;
    rig.session->Hello(QStringLiteral("lumlog"));
    rig.session->Login(QStringLiteral("super"));
    rig.session->Pause(18);
    rig.session->Go(false);
    ProfileMirror p = ProfileMirror::Default();
    p.ShadowbandChannels = 5;
    // Logging is cleared first, so only the channels set below are logged. The checks below show
    // value 1 putting a channel in the all-time mask and value 2 in the daytime mask.
    p.Logging = {};
    for (int i = 1; i <= 5; ++i)
        p.Logging[i] = 3;
    p.Logging[12] = 1;
    p.Logging[20] = 2;
    // The sixth counter's value 7 is read back as CounterModes[5].
    p.Counters = {1, 0, 0, 0, 0, 7};
    p.SampleEvery = 10;
    // The status reports the averaging interval as SampleEvery times AverageEvery: 10 * 6 = 60.
    p.AverageEvery = 6;
    p.RawRealTimeData = false;
    NullWindow w;
    TSessionInitTarget target(*rig.session, p);
    InitSettings s;
    s.Latitude = -33.5f;
    s.Longitude = 18.25f;
    s.BandOffset = 2;
    s.MotorAngle = -999;
    s.TimeAdjust = 4;
    s.Explorer = false;
    // The zone info fixes the time zone to UTC, and SetNow fixes the clock, so the date sent is
    // known and "2024" can be found in the status.
    TInitController init(w, &target, s, {0, 0, false, "UTC"});
    init.SetNow([] { return ClockFromFields({2024, 6, 1, 12, 30, 0}); });
    init.Tick();
    init.Ok(false); // the Attendant's answers: initialise and start
    EXPECT_EQ(w.lines, QStringList{"close"});
    rig.session->GetStatus();
    const LUMLOGStatus& st = rig.session->Status();
    EXPECT_EQ(st.ShadowbandChannels, 5);
    EXPECT_FLOAT_EQ(st.Latitude, -33.5f);
    EXPECT_FLOAT_EQ(st.Longitude, 18.25f);
    EXPECT_EQ(st.TimeAdjust, 4);
    EXPECT_EQ(st.SampleEvery, 10);
    EXPECT_EQ(st.AveragingInterval, 60);
    EXPECT_TRUE(MaskHasChannel(st.AllTimeMask, 12));
    EXPECT_TRUE(MaskHasChannel(st.DaytimeMask, 20));
    EXPECT_EQ(st.CounterModes[5], 7);
    // The halted flag is clear after Ok(false).
    EXPECT_EQ(st.SystemFlags & kFlagHalted, 0); // collection was started
    EXPECT_NE(st.Date.find("2024"), std::string::npos) << st.Date;
}

// Stored longitudes are west positive, and so are the "L" line and the status: after an
// initialisation at Boulder (105.25 W) at 18:30 UTC, shortly before local noon, the logger's
// scans carry Boulder's sun, high in the sky, not the night of 105.25 E.
TEST(Init, WesternSiteReachesTheStatusAndTheSunOfTheScans) {
    SimRig rig;
    rig.session->Hello(QStringLiteral("lumlog"));
    rig.session->Login(QStringLiteral("super"));
    rig.session->Pause(18);
    rig.session->Go(false);
    ProfileMirror p = ProfileMirror::Default();
    p.RawRealTimeData = true;
    NullWindow w;
    TSessionInitTarget target(*rig.session, p);
    InitSettings s;
    s.Latitude = 40.0f;
    s.Longitude = 105.25f; // west
    s.MotorAngle = -999;
    s.Explorer = false;
    TInitController init(w, &target, s, {0, 0, false, "UTC"});
    init.SetNow([] { return ClockFromFields({2024, 6, 21, 18, 30, 0}); });
    init.Tick();
    init.Ok(false);
    EXPECT_EQ(w.lines, QStringList{"close"});
    // The "L" line carries the western longitude as a positive 105.250, and the status reads it
    // back unchanged.
    EXPECT_TRUE(rig.sim->Commands().contains("L 0 40.000 105.250"));
    rig.session->GetStatus();
    EXPECT_FLOAT_EQ(rig.session->Status().Latitude, 40.0f);
    EXPECT_FLOAT_EQ(rig.session->Status().Longitude, 105.25f);

    rig.session->RawRealTime(true);
    PauseMs(3000, [&] { return rig.session->RealTimeData().Stored() >= 3; });
    const auto records = rig.session->RealTimeData().Records();
    ASSERT_GE(records.size(), 3u);
    for (const auto& r : records) {
        // Record time is a day number plus a fraction of a day. A fraction of 0.5 gives lround(0.5
        // * 86400) = 43200 seconds.
        const auto day = static_cast<int32_t>(std::floor(r.Time));
        const auto second = static_cast<int32_t>(std::lround((r.Time - day) * 86400.0));
        // Each scan's cosine of the zenith angle matches the solar position computed for the
        // western site, within 2e-3.
        EXPECT_NEAR(r.Cza, CosZenithAt(day, second, 40.0, 105.25), 2e-3) << r.Time;
        EXPECT_GT(r.Cza, 0.8) << "the sun of 40 N 105.25 W in June before local noon";
        EXPECT_GT(r.Points.back(), 0) << "daylight readings";
    }
    // Turns real-time data off again after the checks.
    rig.session->RawRealTime(false);
}
