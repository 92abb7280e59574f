// The logger session against the in-process simulator: sign-on, operations, failures, log.
#include "CommTestSupport.h"

#include "comm/Wait.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTimer>

using namespace lumlog;
using namespace lumlog::test;
using lumlog::sim::SimFault;
using lumlog::sim::SimOptions;

namespace {

// Builds simulator options with one fault set and everything else at its defaults. Faults is
// indexed by the fault, so o.Faults[f] = n sets that one entry. The count n is 0 unless given;
// here only the line-drop faults pass one.
SimOptions With(SimFault f, int n = 0) {
    SimOptions o;
    o.Faults[f] = n;
    return o;
}

// Signing on with the operator password the simulator expects gives a parsed banner of type,
// author and date. The firmware type is also kept on the session. The log must show the input and
// output flush before the banner lines, and every line before "Hello End".
TEST(Session, HelloWithPasswordReadsTheBanner) {
    SimRig rig;
    auto b = rig.session->Hello(QStringLiteral("lumlog"));
    EXPECT_EQ(b.Type, QStringLiteral("LUMLOG-2"));
    EXPECT_EQ(b.Author, QStringLiteral("Field Systems"));
    EXPECT_EQ(b.Date, QStringLiteral("1999-03-01"));
    EXPECT_FALSE(b.TimeLost);
    EXPECT_EQ(rig.session->FirmwareType(), QStringLiteral("LUMLOG-2"));
    EXPECT_TRUE(rig.log.InOrder({"Hello Start", "Flushing In/Out Buffer", "Hello FirmWareType LUMLOG-2",
                                 "Hello FirmwareAuthor Field Systems", "Hello FirmwareDate 1999-03-01",
                                 "Hello Time Lost No", "Hello End"}))
        << rig.log.lines.join('\n').toStdString();
    // The simulator's own state is checked too, so a session that only believes it signed on would
    // fail here.
    EXPECT_TRUE(rig.sim->Awake());
}

// Each block builds its own SimRig, so every variant starts from a fresh simulator, line and
// session with no state carried over.
TEST(Session, HelloVariants) {
    { // already at its prompt: no password sent, banner left empty
        SimOptions o;
        // With no password asked, the session must write nothing at all, since Commands() stays
        // empty, and still finish Hello normally.
        o.PasswordRequired = false;
        SimRig rig(o);
        auto b = rig.session->Hello(QStringLiteral("lumlog"));
        EXPECT_TRUE(b.Type.isEmpty());
        EXPECT_FALSE(b.TimeLost);
        EXPECT_TRUE(rig.sim->Commands().isEmpty());
        EXPECT_TRUE(rig.log.Has("Hello End"));
    }
    { // lost clock
        SimRig rig(With(SimFault::LostClock));
        // The lost clock shows both in the returned banner and in the session's own TimeLost flag,
        // which SetTime later clears.
        EXPECT_TRUE(rig.session->Hello(QStringLiteral("lumlog")).TimeLost);
        EXPECT_TRUE(rig.session->TimeLost());
        EXPECT_TRUE(rig.log.Has("Hello Time Lost Yes"));
    }
    { // wrong operator password
        SimRig rig;
        EXPECT_EQ(ErrorOf([&] { rig.session->Hello(QStringLiteral("nope")); }),
                  "LUMLOG.Hello on port 1 (/dev/ttyS0): invalid operator password.");
        // A refused sign-on throws, but the session is back to Idle rather than left Busy.
        EXPECT_EQ(rig.session->GetState(), TLUMLOGCom::State::Idle);
    }
    { // a logger that asks for the password whatever is typed
        // PasswordLoop: the logger asks again whatever is sent. Hello must end with the same
        // invalid-password error as a wrong password, so the loop is bounded.
        SimRig rig(With(SimFault::PasswordLoop));
        EXPECT_EQ(ErrorOf([&] { rig.session->Hello(QStringLiteral("lumlog")); }),
                  "LUMLOG.Hello on port 1 (/dev/ttyS0): invalid operator password.");
    }
}

TEST(Session, SilentLoggerTimesOutAndTheSessionRecovers) {
    SimRig rig(With(SimFault::Silence));
    // The error names the operation and the port, and states the 20 second limit. The same text is
    // logged after the operation name "Hello".
    EXPECT_EQ(ErrorOf([&] { rig.session->Hello(QStringLiteral("lumlog")); }),
              "LUMLOG.Hello on port 1 (/dev/ttyS0): failed timing out and was expected to complete within 20 "
              "seconds.");
    EXPECT_TRUE(rig.log.Has("Hello LUMLOG.Hello on port 1 (/dev/ttyS0): failed timing out and was expected "
                            "to complete within 20 seconds."));
    // After the failed Hello, a new operation on the same session times out on its own, with its
    // own name. It is not refused as busy, which shows the session recovered.
    EXPECT_EQ(ErrorOf([&] { rig.session->GetStatus(); }),
              "LUMLOG.Status on port 1 (/dev/ttyS0): failed timing out and was expected to complete within "
              "20 seconds.");
}

TEST(Session, SupervisorCommandsWithoutLoginSendNothing) {
    // Signed on, but never logged in, so Supervisor() is false for every call below.
    SimRig rig;
    rig.session->Hello(QStringLiteral("lumlog"));
    // Each entry pairs the name expected in the error text with the call that must fail. The
    // structured binding in the loop reads both.
    const std::pair<const char*, std::function<void()>> ops[] = {
        {"Go", [&] { rig.session->Go(true); }},
        {"Time", [&] { rig.session->SetTime(0, 2000, 3, 5, 7, 8, 9); }},
        {"Locate", [&] { rig.session->Locate(0, -999, -105.25f, 40.125f); }},
        {"Profile", [&] { rig.session->SendProfile(); }},
    };
    for (const auto& [name, op] : ops) {
        // The four checks share one assertion line, so the trace says which operation failed.
        SCOPED_TRACE(name);
        EXPECT_EQ(ErrorOf(op), std::string("LUMLOG.") + name +
                                   " on port 1 (/dev/ttyS0): supervisor privileges are required.");
    }
    // processEvents lets anything already written reach the simulator before its command list is
    // read. A command sent in spite of the refusal would then show.
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.sim->Commands().isEmpty()) << rig.sim->Commands().join(',').toStdString();
}

TEST(Session, WrongSupervisorPasswordShowsAsRejection) {
    SimRig rig;
    rig.session->Hello(QStringLiteral("lumlog"));
    // A wrong supervisor password is not found at login: Supervisor() still reports true. The
    // failure appears only when the logger rejects the next supervisor command with its general
    // rejection text.
    rig.session->Login(QStringLiteral("wrong"));
    EXPECT_TRUE(rig.session->Supervisor());
    EXPECT_TRUE(rig.log.Has("Login H 0 *****")); // the password never reaches the log
    // The pause gives the logger's answer to the login time to arrive before Go is sent. Most
    // logins in these tests are followed this way.
    rig.session->Pause(18);
    EXPECT_EQ(ErrorOf([&] { rig.session->Go(false); }),
              "LUMLOG.Go on port 1 (/dev/ttyS0): syntax error in command or supervisor privileges required "
              "or LUMLOG is "
              "collecting data.");
    // Logging in again with the right password makes Go(false) halt the simulator. The log shows
    // the command as sent, "G 0".
    rig.session->Login(QStringLiteral("super"));
    rig.session->Pause(18);
    rig.session->Go(false);
    EXPECT_TRUE(rig.sim->Halted());
    EXPECT_TRUE(rig.log.InOrder({"Go Start", "Flushing In/Out Buffer", "Go G 0 ", "Go End"}));
}

// The card query answers only a supervisor: ConfirmSupervisor finds a wrong password, clears the
// privilege (a supervisor command is then refused before anything is sent) and logs why; the
// right one is confirmed and the card's status is known.
TEST(Session, ConfirmSupervisorFindsAWrongPassword) {
    SimRig rig;
    rig.session->Hello(QStringLiteral("lumlog"));
    rig.session->Login(QStringLiteral("wrong"));
    rig.session->Pause(18);
    // The wrong password is found by asking the logger, and the session's privilege is withdrawn
    // as a result.
    EXPECT_FALSE(rig.session->ConfirmSupervisor());
    EXPECT_FALSE(rig.session->Supervisor());
    EXPECT_TRUE(rig.log.Has("Login refused: the LUMLOG does not answer supervisor commands (wrong supervisor "
                            "password)."));
    QCoreApplication::processEvents();
    // The count is taken after delivering queued bytes, so any command written by the refused Go
    // below would raise it.
    const int before = rig.sim->Commands().size();
    EXPECT_EQ(ErrorOf([&] { rig.session->Go(false); }),
              "LUMLOG.Go on port 1 (/dev/ttyS0): supervisor privileges are required.");
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.sim->Commands().size(), before);
    rig.session->Login(QStringLiteral("super"));
    rig.session->Pause(18);
    // After the right login the confirmation succeeds. The same query leaves the card's status
    // known.
    EXPECT_TRUE(rig.session->ConfirmSupervisor());
    EXPECT_TRUE(rig.session->Supervisor());
    EXPECT_TRUE(rig.session->Status().CardStatusKnown);
}

TEST(Session, InitialisationCommandsReachTheLogger) {
    SimRig rig;
    rig.session->Hello(QStringLiteral("lumlog"));
    rig.session->Login(QStringLiteral("super"));
    rig.session->Pause(18);
    // configuration is refused while the logger collects data
    EXPECT_NE(ErrorOf([&] {
                  rig.session->SendProfile();
              }).find("LUMLOG.Profile on port 1 (/dev/ttyS0): syntax error"),
              std::string::npos);
    // Halting collection first is what lets the time, location and profile commands below be
    // accepted.
    rig.session->Go(false);
    rig.session->SetTime(0, 2000, 3, 5, 7, 8, 9);
    EXPECT_FALSE(rig.session->TimeLost());
    // The latitude is sent first and the longitude second, each with three decimals: "L 0 -30.000
    // -105.250". The shaft offset is sent as the whole number "O 12743", while the log keeps two
    // decimals, 12743.11.
    rig.session->Locate(0, 10, -105.25f, -30);
    ProfileMirror m = ProfileMirror::Default();
    // Channel 8 becomes bit 8, $00000100, of the first mask in the "I" command. Counter 2's mode 3
    // is the third number of "J 0 0 3 0 0 0".
    m.Logging[8] = 1;
    m.Counters[2] = 3;
    rig.session->SetMirror(m);
    rig.session->SendProfile();
    rig.session->Go(true);
    // The exact sequence is compared, so an extra, missing or reordered command fails.
    EXPECT_EQ(rig.sim->Commands(),
              QStringList({"H 0 super", "N 7", "G 0", "U 0 2000 3 5 7 8 9", "O 12743", "L 0 -30.000 -105.250",
                           "N 7", "I $A0 $00000100 $00000000 15 4", "J 0 0 3 0 0 0", "G 1"}));
    EXPECT_TRUE(rig.log.Has("Shaft Latitude Offset O=12743.11"));
    // Reading the status back checks the values the logger now holds, not the mirror. Its
    // AveragingInterval of 60 equals 15 × 4 from the "I" command.
    rig.session->GetStatus();
    EXPECT_EQ(rig.session->Status().CounterModes[2], 3);
    EXPECT_TRUE(MaskHasChannel(rig.session->Status().AllTimeMask, 8));
    EXPECT_EQ(rig.session->Status().SampleEvery, 15);
    EXPECT_EQ(rig.session->Status().AveragingInterval, 60);
    EXPECT_NEAR(rig.session->Status().Latitude, -30, 1e-4);
}

TEST(Session, StatusOfEveryReplyLayout) {
    // Every reply layout the simulator offers, 0 to 3, must yield the same parsed fields.
    for (int variant = 0; variant <= 3; ++variant) {
        SCOPED_TRACE(variant);
        SimOptions o;
        o.StatusVariant = variant;
        o.ErrorFlags = 0x11;
        o.BufferBytes = 1000;
        o.CardSizeKB = 1024;
        o.CardUsedBytes = 2048;
        // With synthesized data off, the buffer holds exactly the 1000 bytes set, so BufferBytes
        // can be compared exactly.
        o.SynthData = false; // exact byte counts
        SimRig rig(o);
        rig.session->Hello(QStringLiteral("lumlog"));
        rig.session->GetStatus();
        const LUMLOGStatus& s = rig.session->Status();
        EXPECT_EQ(s.BoardId, "$0A12");
        EXPECT_EQ(s.HeadId, "SHD-0042");
        EXPECT_EQ(s.PromVersion, "V2.31");
        EXPECT_EQ(s.ShadowbandChannels, 7);
        EXPECT_NEAR(s.Longitude, 105.25, 1e-4); // west positive, as the line carries it
        EXPECT_EQ(s.SystemFlags, 0xA0);
        EXPECT_TRUE(MaskHasChannel(s.DaytimeMask, 10));
        EXPECT_EQ(s.SampleEvery, 15);
        EXPECT_EQ(s.BufferBytes, 1000);
        EXPECT_EQ(s.ErrorFlags, variant == 2 ? 0 : 0x11); // the older layout has no error part
        EXPECT_FALSE(s.CardStatusKnown);                  // no supervisor login yet
        EXPECT_TRUE(rig.session->CanDownload(false));
        EXPECT_TRUE(rig.session->CanDownload(true)); // card use unknown: always attempted
        // After a supervisor login the status adds the card. A card of 1024 KB with 2048 bytes
        // used reads as 2048 / 1024 = 2.0 KB.
        rig.session->Login(QStringLiteral("super"));
        rig.session->Pause(18);
        rig.session->GetStatus();
        EXPECT_TRUE(rig.session->Status().CardStatusKnown);
        EXPECT_EQ(rig.session->Status().CardSizeKB, 1024);
        EXPECT_FLOAT_EQ(rig.session->Status().CardUsedKB, 2.0f);
        if (variant != 2) {
            EXPECT_TRUE(rig.session->ErrorExplanation().startsWith(QStringLiteral("Error $01, $02\r\n")));
        }
        // The card reply is logged as received, with its double space and trailing prompt.
        EXPECT_TRUE(rig.log.Has("Status Memcard M 0  Card size = 1024k, 2.0k used  >"))
            << rig.log.lines.join('\n').toStdString();
    }
}

TEST(Session, DownloadCheckUsesTheLastStatus) {
    SimOptions o;
    // A 127-byte buffer and a 64 KB card with nothing used.
    o.BufferBytes = 127;
    o.CardSizeKB = 64;
    o.CardUsedBytes = 0;
    SimRig rig(o);
    rig.session->Hello(QStringLiteral("lumlog"));
    rig.session->GetStatus();
    // The buffer check uses the status just read, and those 127 bytes are not enough for a
    // download.
    EXPECT_FALSE(rig.session->CanDownload(false));
    rig.session->Login(QStringLiteral("super"));
    rig.session->Pause(18);
    rig.session->GetStatus();
    EXPECT_EQ(rig.session->Status().CardSizeKB, 64);
    EXPECT_FALSE(rig.session->CanDownload(true)); // supervisor knows the card is empty
}

TEST(Session, GarbledAndPartialRepliesNeverBreakTheSession) {
    for (SimFault f : {SimFault::GarbledReply, SimFault::PartialReply}) {
        // Five seeds per fault give ten different simulator runs. A garbled reply may still happen
        // to parse, but half a reply never may.
        for (quint32 seed = 1; seed <= 5; ++seed) {
            SimOptions o = With(f);
            o.Seed = seed;
            SimRig rig(o);
            rig.session->Hello(QStringLiteral("lumlog"));
            std::string err = ErrorOf([&] { rig.session->GetStatus(); });
            if (f == SimFault::PartialReply) {
                EXPECT_FALSE(err.empty()) << "half a reply was taken for a status";
            }
            if (!err.empty()) {
                // rfind with position 0 returns 0 only when err begins with this prefix, so this
                // checks the message's start and allows any detail after the parenthesis.
                EXPECT_EQ(
                    err.rfind("LUMLOG.Status on port 1 (/dev/ttyS0): the logger's status reply cannot be "
                              "read (",
                              0),
                    0u)
                    << err;
                // This is the first status read on a fresh session, so an empty BoardId shows that
                // nothing from the unreadable reply was stored.
                EXPECT_EQ(rig.session->Status().BoardId, "") << "a reply that cannot be read set the status";
            }
            EXPECT_EQ(rig.session->GetState(), TLUMLOGCom::State::Idle);
            // Another sign-on on the same session must succeed after either outcome.
            EXPECT_NO_THROW(rig.session->Hello(QStringLiteral("lumlog")));
        }
    }
}

TEST(Session, PartialReplyWithoutPromptTimesOut) {
    SimRig rig(With(SimFault::PartialNoPrompt));
    rig.session->Hello(QStringLiteral("lumlog"));
    // Without a prompt the reply never completes, so this fails by the time limit rather than as
    // an unreadable reply.
    EXPECT_EQ(ErrorOf([&] { rig.session->GetStatus(); }),
              "LUMLOG.Status on port 1 (/dev/ttyS0): failed timing out and was expected to complete within "
              "20 seconds.");
}

// A logger that answers every command with "??" (signed on, but refusing everything): each
// operation ends with the rejection text of its own command instead of a time-out or a false
// success, nothing is downloaded, and the session stays usable for the next operation.
TEST(Session, LoggerRejectingEveryCommandFailsEachOperationClearly) {
    SimRig rig(With(SimFault::RejectAll));
    rig.session->Hello(QStringLiteral("lumlog"));
    rig.session->Login(QStringLiteral("super"));
    TempDir dir;
    const QString target = QString::fromStdString(dir.file("buffer.xmd"));
    // The name in each entry is the one the error must carry. For the card download, it is the
    // transfer step's name.
    const std::pair<const char*, std::function<void()>> ops[] = {
        {"Status", [&] { rig.session->GetStatus(); }},
        {"Go", [&] { rig.session->Go(true); }},
        {"Time", [&] { rig.session->SetTime(0, 2000, 3, 5, 7, 8, 9); }},
        {"Locate", [&] { rig.session->Locate(0, -999, -105.25f, 40.125f); }},
        {"Profile", [&] { rig.session->SendProfile(); }},
        {"Memory Recover", [&] { rig.session->MemoryRecover(); }},
        {"Memory Buffer Clear", [&] { rig.session->MemoryClear(false); }},
        {"RawRealTime", [&] { rig.session->RawRealTime(true); }},
        // a download first reads the status: that is the command refused
        {"Status", [&] { rig.session->Download(target, false, false); }},
        {"Download Buffer Transfer", [&] { rig.session->Download(target, true, true); }},
    };
    for (const auto& [name, op] : ops) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ErrorOf(op),
                  std::string("LUMLOG.") + name +
                      " on port 1 (/dev/ttyS0): syntax error in command or supervisor privileges required or "
                      "LUMLOG is collecting data.");
        EXPECT_EQ(rig.session->GetState(), TLUMLOGCom::State::Idle);
        // the session keeps what the failure was, for the log and the next operation
        EXPECT_EQ(rig.session->ErrorId(), 105);
        EXPECT_EQ(rig.session->OperationName().toStdString(), name);
    }
    // The failed downloads leave no file at the target path.
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_FALSE(rig.session->RealTimeOn());
    // The rejected commands were really sent and answered, not held back by the session.
    EXPECT_TRUE(rig.sim->Commands().contains(QStringLiteral("S 0")));
    EXPECT_TRUE(rig.sim->Commands().contains(QStringLiteral("M 1")));
    // Disconnect still works after a whole series of failed operations.
    EXPECT_NO_THROW(rig.session->Disconnect());
}

TEST(Session, ReentrantRequestIsRefusedAndTheFirstCompletes) {
    SimRig rig;
    rig.session->Hello(QStringLiteral("lumlog"));
    std::string second;
    bool tried = false;
    // Received data arrives while the status command waits: a second request from there.
    QObject::connect(rig.session, &TLUMLOGCom::TerminalOutput, rig.session, [&] {
        if (!tried && rig.session->GetState() == TLUMLOGCom::State::Busy) {
            tried = true;
            second = ErrorOf([&] { rig.session->Go(true); });
        }
    });
    rig.session->GetStatus();
    EXPECT_TRUE(tried);
    EXPECT_EQ(second, "LUMLOG.Go on port 1 (/dev/ttyS0): is busy processing a request.  Re-entrant requests "
                      "are not permitted.");
    // The refused second request does not disturb the first, whose status is still read
    // completely.
    EXPECT_EQ(rig.session->Status().BoardId, "$0A12");
}

TEST(Session, LineErrorWhileIdleIsReportedByTheNextOperation) {
    SimRig rig;
    rig.session->Hello(QStringLiteral("lumlog"));
    // The error arrives while no operation runs. It is held and thrown by the next operation, once
    // only: the following GetStatus succeeds.
    rig.line->InjectLineError(4);
    EXPECT_EQ(ErrorOf([&] { rig.session->GetStatus(); }),
              "LUMLOG.Status on port 1 (/dev/ttyS0): UART receiver framing error.");
    EXPECT_NO_THROW(rig.session->GetStatus());
    // A framing error leaves the line; a line that went away (101) is lost, and said so once.
    int dropped = 0;
    // The connection has no receiver object, so it lives as long as the session.
    QObject::connect(rig.session, &TLUMLOGCom::LineDropped, [&] { ++dropped; });
    EXPECT_FALSE(rig.session->LineLost());
    rig.line->InjectLineError(101);
    // Two losses of the line must give a single LineDropped signal.
    rig.line->InjectLineError(101);
    EXPECT_TRUE(rig.session->LineLost());
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(ErrorOf([&] { rig.session->Go(true); }),
              "LUMLOG.Go on port 1 (/dev/ttyS0): failed due to a communication line error.  The line was "
              "disconnected.");
}

TEST(Session, CarrierLossDuringAnOperationClosesTheSession) {
    // The line drops during the first operation after sign-on, so the status read sees the carrier
    // loss.
    SimRig rig(With(SimFault::LineDrop, 1));
    rig.session->Hello(QStringLiteral("lumlog"));
    bool closing = false;
    QObject::connect(rig.session, &TLUMLOGCom::SessionClosing, [&] { closing = true; });
    EXPECT_EQ(ErrorOf([&] { rig.session->GetStatus(); }),
              "LUMLOG.Status on port 1 (/dev/ttyS0): failed due to a communication error.  The Carrier "
              "Detect signal was lost.");
    EXPECT_TRUE(rig.log.Has("RECEIVED A CARRIER BREAK!!!!!"));
    EXPECT_TRUE(rig.session->LineLost()); // the owner keeps its window and says so
    // FlushDeletes runs the deferred deletion. Only after it has SessionClosing been emitted and
    // rig.session become null.
    FlushDeletes();
    EXPECT_TRUE(closing);
    EXPECT_TRUE(rig.session.isNull());
    EXPECT_TRUE(rig.log.Has("Ending Communication Session."));
}

TEST(Session, CarrierLossBetweenOperations) {
    SimRig rig(With(SimFault::LineDropIdle, 2)); // after "M 0"
    rig.session->Hello(QStringLiteral("lumlog"));
    rig.session->GetStatus(); // answered; the line drops right after
    // The pause gives the idle drop time to happen and the session time to close itself.
    rig.session->Pause(40);
    // The session closed itself; a caller still holding it hears of the loss first.
    if (rig.session) {
        EXPECT_NE(ErrorOf([&] { rig.session->Go(true); }).find("The Carrier Detect signal was lost."),
                  std::string::npos);
    }
    FlushDeletes();
    EXPECT_TRUE(rig.session.isNull());
}

TEST(Session, UserTypedStatusRunsTheStatusWithoutResendingIt) {
    SimRig rig;
    rig.session->Hello(QStringLiteral("lumlog"));
    int requests = 0;
    // The slot runs GetStatus for a typed status command. The status operation must use the reply
    // to the typed line instead of sending "S 0" again.
    QObject::connect(rig.session, &TLUMLOGCom::UserStatusRequest, rig.session, [&](TLUMLOGCom* s) {
        ++requests;
        s->GetStatus();
    });
    rig.session->TerminalInput("s 0"); // lower case still counts
    // WaitUntil keeps processing events until the request was handled, the session is Idle and the
    // status holds a board id.
    WaitUntil([&] {
        return requests > 0 && rig.session->GetState() == TLUMLOGCom::State::Idle &&
               !rig.session->Status().BoardId.empty();
    });
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(rig.session->UserCommandPending());
    EXPECT_EQ(rig.session->Status().HeadId, "SHD-0042");
    // Only the typed "s 0" and the follow-up "M 0" were sent. This is the proof that the status
    // command was not resent.
    EXPECT_EQ(rig.sim->Commands(), QStringList({"s 0", "M 0"}));
    // the program's own "S 0" does not count as typed
    rig.session->GetStatus();
    QCoreApplication::processEvents();
    EXPECT_EQ(requests, 1);
}

// A typed "S 0" whose carriage return went with it (pasted, or typed quickly): the logger answers
// the typed line, and that reply is the status whether it is still arriving or already complete
// when the status operation begins. The logger is asked once; the terminal shows one reply.
TEST(Session, UserTypedStatusWithItsReturnIsReadFromTheReplyAlreadySent) {
    for (bool replyComplete : {false, true}) {
        SCOPED_TRACE(replyComplete ? "reply complete before the operation" : "reply still arriving");
        SimRig rig;
        rig.session->Hello(QStringLiteral("lumlog"));
        QByteArray shown;
        QObject::connect(rig.session, &TLUMLOGCom::TerminalOutput, rig.session,
                         [&](const QByteArray& text) { shown += text; });
        int requests = 0;
        QObject::connect(rig.session, &TLUMLOGCom::UserStatusRequest, rig.session, [&](TLUMLOGCom* s) {
            ++requests;
            if (replyComplete)
                PauseMs(10000, [&] { return shown.contains('>'); }); // the reply's prompt
            s->GetStatus();
        });
        rig.session->TerminalInput("S 0\r");
        PauseMs(10000, [&] {
            return requests > 0 && rig.session->GetState() == TLUMLOGCom::State::Idle &&
                   !rig.session->Status().BoardId.empty();
        });
        EXPECT_EQ(requests, 1);
        EXPECT_EQ(rig.session->Status().HeadId, "SHD-0042");
        EXPECT_EQ(rig.sim->Commands(), QStringList({"S 0", "M 0"}));
        // The typed reply reaches the terminal once, not a second time when the status operation
        // reads it.
        EXPECT_EQ(shown.count("SHD-0042"), 1) << shown.toStdString();
        EXPECT_FALSE(rig.session->UserCommandPending());
    }
}

TEST(Session, UserTypedDownloadIsAnnounced) {
    SimRig rig;
    rig.session->Hello(QStringLiteral("lumlog"));
    int downloads = 0;
    QObject::connect(rig.session, &TLUMLOGCom::UserDownloadRequest, [&] { ++downloads; });
    // The typed download is announced through the signal and left pending for its receiver. This
    // command is taken as a download from the card.
    rig.session->TerminalInput("T 2");
    WaitUntil([&] { return downloads > 0; });
    EXPECT_TRUE(rig.session->UserCommandPending());
    EXPECT_TRUE(rig.session->UserDownloadFromCard());
}

TEST(Session, FullSendBufferFailsTheOperation) {
    SimRig rig;
    rig.session->Hello(QStringLiteral("lumlog"));
    // With only 2 bytes free in the output queue, the status command cannot be queued and fails at
    // once.
    rig.line->SetFreeOutputSpace(2);
    EXPECT_EQ(ErrorOf([&] { rig.session->GetStatus(); }),
              "LUMLOG.Status on port 1 (/dev/ttyS0): send buffer is full.");
    // With the whole queue free again, the same operation succeeds, so the earlier failure left no
    // state behind.
    rig.line->SetFreeOutputSpace(TLine::kOutputQueueSize);
    EXPECT_NO_THROW(rig.session->GetStatus());
}

TEST(Session, CloseQueryAndDisconnect) {
    SimRig rig;
    rig.session->SetCaption(QStringLiteral("Boulder\\Roof"));
    rig.session->Hello(QStringLiteral("lumlog"));
    QString text;
    // When idle, the answer is to ask, with the caption quoted as given, backslash included.
    EXPECT_EQ(rig.session->CloseQuery(&text), TLUMLOGCom::CloseAnswer::Ask);
    EXPECT_EQ(text, QStringLiteral("Close \"Boulder\\Roof\" LUMLOG session?"));
    TLUMLOGCom::CloseAnswer during = TLUMLOGCom::CloseAnswer::Close;
    QObject::connect(rig.session, &TLUMLOGCom::TerminalOutput, rig.session,
                     [&] { during = rig.session->CloseQuery(&text); });
    rig.session->GetStatus();
    EXPECT_EQ(during, TLUMLOGCom::CloseAnswer::Refuse);
    EXPECT_EQ(text, QStringLiteral("Communication Session is Active."));
    rig.session->Disconnect();
    EXPECT_EQ(rig.session->CloseQuery(&text), TLUMLOGCom::CloseAnswer::Close);
    // Disconnect sends "H 0". After a short pause the simulator is no longer awake.
    EXPECT_TRUE(rig.log.InOrder({"Disconnect Start", "Disconnect H 0", "Disconnect End"}));
    rig.session->Pause(5);
    EXPECT_FALSE(rig.sim->Awake());
}

TEST(Session, FloodOfGarbageStaysBounded) {
    SimRig rig(With(SimFault::Silence));
    QByteArray junk(1 << 20, 'x');
    // a megabyte without a prompt arrives while the status command waits
    QTimer::singleShot(0, rig.simLine.get(), [&] { rig.simLine->Send(junk); });
    EXPECT_NE(ErrorOf([&] { rig.session->GetStatus(); }).find("failed timing out"), std::string::npos);
    // Received text is held to kMaxReceived bytes however much arrives.
    EXPECT_LE(rig.session->Received().size(), TLUMLOGCom::kMaxReceived);
}

// A flood during a status read: megabytes of copies of a status of another board, ending in a
// prompt. The read fails, and the status stays the one read before; the terminal gets the
// flood's last lines only, after a note of what was left out.
TEST(Session, FloodDuringAStatusReadLeavesTheStatusAndABoundedTerminal) {
    SimRig rig;
    rig.session->Hello(QStringLiteral("lumlog"));
    rig.session->GetStatus();
    ASSERT_EQ(rig.session->Status().BoardId, "$0A12");
    // After Detach only the flood answers the next status command.
    rig.sim->Detach(); // from here on only the flood answers
    // Copies of 256 bytes of another board's status.
    QByteArray copy = "\r\nID $BAD1 HEAD V1\r\nShadowband [7] 1.000 2.000\r\n12:00:00 01/01/2000 36526.5 (0)"
                      "\r\nFlags $A0 All $00000300 Day $00000400 Counters $000000\r\n15 60 0 0\r\nErrors=00";
    // Padding makes each copy exactly 256 bytes. 16384 copies then fill 4 × 1024 × 1024 = 4194304
    // bytes. With the 12 bytes of "last line\r\n>" added, that makes the 4194316 expected in the
    // note.
    copy += QByteArray(256 - copy.size(), ' ');
    QByteArray flood;
    while (flood.size() < 4 * 1024 * 1024)
        flood += copy;
    flood += "last line\r\n>";
    QByteArray shown;
    QObject::connect(rig.session, &TLUMLOGCom::TerminalOutput, rig.session,
                     [&](const QByteArray& t) { shown += t; });
    QTimer::singleShot(0, rig.simLine.get(), [&] { rig.simLine->Send(flood); });
    const std::string err = ErrorOf([&] { rig.session->GetStatus(); });
    // The prompt ends the reply, but its size alone makes the read fail. The status from before is
    // kept.
    EXPECT_NE(err.find("more than a status can be"), std::string::npos) << err;
    EXPECT_EQ(rig.session->Status().BoardId, "$0A12");
    EXPECT_EQ(rig.session->GetState(), TLUMLOGCom::State::Idle);
    // The terminal gets at most one chunk plus the short note. Its end is the flood's last line
    // and prompt.
    EXPECT_LE(shown.size(), TLUMLOGCom::kMaxTerminalChunk + 100);
    EXPECT_TRUE(shown.endsWith("last line\r\n>"));
    EXPECT_TRUE(shown.contains(" bytes not shown: the logger sent 4194316 bytes at once]"))
        << shown.left(200).toStdString();
}

} // namespace
