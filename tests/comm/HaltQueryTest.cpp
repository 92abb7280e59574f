// Whether a logger is halted, asked through its open session (the profile lock's question).
#include "CommTestSupport.h"

#include "comm/HaltQuery.h"
#include "model/Network.h"

using namespace lumlog;
using namespace lumlog::test;

namespace {

// A logger object is only passed through to the session lookup.
struct LoggerFixture {
    TempDir dir;
    KNetwork net;
    KLUMLOG* logger = nullptr;
    LoggerFixture() {
        net.New(dir.path().string());
        net.Open(dir.file("lumlog.net"));
        KSite* site = net.Sites->Add("Boulder");
        site->Update();
        logger = site->LUMLOGs->Add("Roof");
        logger->Update();
    }
};

enum class Before { None, Signed, Closed, Detached };

} // namespace

// The answer comes from a status read on the live session: a logger that halts after an earlier
// read answers Halted; no session, or one that is closed, answers NoConnection; a read that
// fails reports the session's message and leaves the flags last read to decide.
TEST(HaltQuery, AnswersFromTheLiveSession) {
    struct Case {
        const char* name;
        bool session;   // the lookup finds the session
        bool halted;    // the simulated logger's state at sign-on
        bool haltLater; // halted through the session after a first query
        Before before;  // what happens to the session before the (last) query
        LoggerHaltQuery::Answer expected;
        const char* errorPart; // "" when no error is expected
    };
    const Case cases[] = {
        {"no session", false, false, false, Before::Signed, LoggerHaltQuery::NoConnection, ""},
        {"running", true, false, false, Before::Signed, LoggerHaltQuery::Running, ""},
        {"halted", true, true, false, Before::Signed, LoggerHaltQuery::Halted, ""},
        {"halted after a first read", true, false, true, Before::Signed, LoggerHaltQuery::Halted, ""},
        {"session closed", true, true, false, Before::Closed, LoggerHaltQuery::NoConnection, ""},
        {"logger silent: last read decides", true, true, false, Before::Detached, LoggerHaltQuery::Halted,
         "LUMLOG.Status on port 1 (/dev/ttyS0): failed timing out"},
    };
    LoggerFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimOptions o;
        o.Halted = c.halted;
        SimRig rig(o);
        rig.session->Hello(QStringLiteral("lumlog"));
        KLUMLOG* asked = nullptr;
        SessionHaltQuery query([&](KLUMLOG& l) -> TLUMLOGCom* {
            asked = &l;
            return c.session ? rig.session.data() : nullptr;
        });
        std::string error = "stale";
        if (c.haltLater) {
            EXPECT_EQ(query.IsHalted(*f.logger, error), LoggerHaltQuery::Running);
            rig.session->Login(QStringLiteral("super"));
            rig.session->Go(false);
        }
        if (c.before == Before::Detached) {
            rig.session->GetStatus(); // the flags last read
            rig.sim->Detach();
        } else if (c.before == Before::Closed) {
            rig.session->Disconnect();
        }
        EXPECT_EQ(query.IsHalted(*f.logger, error), c.expected);
        EXPECT_EQ(asked, f.logger);
        if (*c.errorPart)
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        else
            EXPECT_EQ(error, "");
    }
}

// While another operation of the session runs (a download, say), no status query is sent into
// it: the flags last read decide and the caller is told why.
TEST(HaltQuery, BusySessionIsNotInterrupted) {
    sim::SimOptions o;
    o.Halted = true;
    SimRig rig(o);
    rig.session->Hello(QStringLiteral("lumlog"));
    rig.session->GetStatus();
    SessionHaltQuery query([&](KLUMLOG&) { return rig.session.data(); });
    LoggerFixture f;
    std::string error;
    LoggerHaltQuery::Answer answer = LoggerHaltQuery::NoConnection;
    const int commands = rig.sim->Commands().size();
    {
        DepthGuard busy(rig.session.data());
        answer = query.IsHalted(*f.logger, error);
    }
    EXPECT_EQ(answer, LoggerHaltQuery::Halted);
    EXPECT_EQ(error, "Communication Session is Active.");
    EXPECT_EQ(rig.sim->Commands().size(), commands);
}
