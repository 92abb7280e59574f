// Every fault the simulator can play is exercised by a test of this program. The table names the
// test for each fault; a fault added to the simulator without a row here fails, and so does a row
// whose test has been renamed or removed.
#include "SimLogger.h"

#include <gtest/gtest.h>

#include <string>

using lumlog::sim::SimFault;

namespace {

struct FaultTest {
    SimFault fault;
    const char* test; // "Suite.Name"; a parameterised test by its pattern's names
};

const FaultTest kFaultTests[] = {
    {SimFault::Silence, "Session.SilentLoggerTimesOutAndTheSessionRecovers"},
    {SimFault::PasswordLoop, "Session.HelloVariants"},
    {SimFault::LostClock, "Session.HelloVariants"},
    {SimFault::GarbledReply, "Session.GarbledAndPartialRepliesNeverBreakTheSession"},
    {SimFault::PartialReply, "Session.GarbledAndPartialRepliesNeverBreakTheSession"},
    {SimFault::PartialNoPrompt, "Session.PartialReplyWithoutPromptTimesOut"},
    {SimFault::RejectAll, "Session.LoggerRejectingEveryCommandFailsEachOperationClearly"},
    {SimFault::LineDrop, "Session.CarrierLossDuringAnOperationClosesTheSession"},
    {SimFault::LineDropIdle, "Session.CarrierLossBetweenOperations"},
    {SimFault::ModemBusy, "Modem.BusyTwiceThenConnects"},
    {SimFault::ModemNoAnswer, "Modem.NoAnswerExhaustsTheAttempts"},
    {SimFault::ModemNoDialtone, "Modem.NoAnswerExhaustsTheAttempts"},
    {SimFault::XmodemCorrupt, "Download.EverySimulatorFaultEndsRight"},
    {SimFault::XmodemStall, "Download.EverySimulatorFaultEndsRight"},
    {SimFault::XmodemDrop, "Download.EverySimulatorFaultEndsRight"},
    {SimFault::XmodemDuplicate, "Download.EverySimulatorFaultEndsRight"},
    {SimFault::XmodemDelay, "Download.EverySimulatorFaultEndsRight"},
    {SimFault::XmodemCancel, "Download.EverySimulatorFaultEndsRight"},
    {SimFault::XmodemLineDrop, "Download.EverySimulatorFaultEndsRight"},
    {SimFault::XmodemShort, "Download.TransferEndingEarlyIsKeptAsPartialAndFails"},
    {SimFault::RealTimeSilent, "TransferCommand.RealTimeWithoutPacketsEndsWithTheTimeOut"},
};

// The part of a gtest name before the first "/" of a parameterised name ("LineDrop/0" -> "LineDrop").
std::string PatternName(const char* name, bool suite) {
    std::string s(name);
    const size_t slash = suite ? s.rfind('/') : s.find('/');
    if (slash == std::string::npos)
        return s;
    return suite ? s.substr(slash + 1) : s.substr(0, slash);
}

bool TestRegistered(const std::string& wanted) {
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const testing::TestInfo& info = *suite.GetTestInfo(j);
            if (PatternName(info.test_suite_name(), true) + "." + PatternName(info.name(), false) == wanted)
                return true;
        }
    }
    return false;
}

TEST(SimulatorFaults, EveryFaultHasATest) {
    for (const auto& [fault, name] : lumlog::sim::SimFaultNames()) {
        SCOPED_TRACE(name);
        const FaultTest* row = nullptr;
        for (const FaultTest& r : kFaultTests)
            if (r.fault == fault)
                row = &r;
        if (row == nullptr) {
            ADD_FAILURE() << "the simulator fault \"" << name
                          << "\" has no test: add one that switches it on, and its row in kFaultTests";
            continue;
        }
        EXPECT_TRUE(TestRegistered(row->test)) << "no test named " << row->test;
    }
    EXPECT_EQ(std::size(kFaultTests), lumlog::sim::SimFaultNames().size())
        << "a row for a fault the simulator "
           "does not list";
}

} // namespace
