// Shared fixture of the network-model tests: a fixed host, instant lock waits, a trace recorder.
#pragma once
#include "base/FileLock.h"
#include "model/HostInfo.h"
#include "model/Network.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lumlog::test {

// Host details with public fields that a test may change between calls, and each query returns the
// field's current value.
class FakeHost : public HostInfo {
  public:
    std::string computer = "TESTPC";
    std::string host = "testpc.example.org";
    HostTimeZone zone;
    std::string ComputerName() const override { return computer; }
    std::string HostName() const override { return host; }
    HostTimeZone TimeZone() const override { return zone; }
};

// A network directory in a temporary folder, created with New and opened.
class ModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host = std::make_shared<FakeHost>();
        SetHostInfo(host);
        // Counts lock waits instead of waiting, so a test can check through lockWaits that no lock
        // was still held.
        KFileLock::SetWaitFunction([this](int) { ++lockWaits; });
        net = std::make_unique<KNetwork>([this](const std::string& line) { trace.push_back(line); });
        dir = tmp.path().string() + "/net/";
        // A failing ASSERT here ends SetUp, and the test body is not run.
        ASSERT_EQ(net->New(dir), 0);
        ASSERT_EQ(net->Open(dir + "lumlog.net"), 0);
    }
    void TearDown() override {
        // Destroys the network, then clears the trace sink, wait function and host, so no later
        // test sees this test's.
        net.reset();
        SetApiTraceSink(nullptr);
        KFileLock::SetWaitFunction(nullptr);
        SetHostInfo(nullptr);
    }
    // True only for a trace line equal to the whole text.
    bool Traced(const std::string& line) const {
        for (const auto& t : trace)
            if (t == line)
                return true;
        return false;
    }
    // site/logger[/profile] created through the collections.
    KLUMLOG* MakeLogger(const std::string& site, const std::string& logger) {
        // Sites are found by their stored name, which ends in "/", but added by the bare name; a
        // failed Add gives null.
        KSite* s = net->Sites->Find(site + "/");
        if (!s)
            s = net->Sites->Add(site);
        return s ? s->LUMLOGs->Add(logger) : nullptr;
    }

    TempDir tmp;
    std::shared_ptr<FakeHost> host;
    std::unique_ptr<KNetwork> net;
    std::string dir;
    std::vector<std::string> trace;
    int lockWaits = 0;
};

} // namespace lumlog::test
