// The initialisation's session operations on a real session (TLUMLOGCom).
#pragma once
#include "comm/InitController.h"
#include "comm/LUMLOGCom.h"
#include "model/ProfileConfig.h"

#include <functional>

namespace lumlog {

// The acquisition record of a profile as the session sends it.
inline ProfileMirror ProfileMirrorOf(const ProfileConfig& c) {
    ProfileMirror m;
    m.ShadowbandChannels = c.ShadowbandChannels;
    m.UVSHD = c.UVSHD;
    for (int i = 0; i < kCounterCount; ++i)
        m.Counters[static_cast<size_t>(i)] = c.Counter[i];
    m.SampleEvery = c.SampleEvery;
    m.AverageEvery = c.AverageEvery;
    m.DisplayAveragedData = c.DisplayAveragedData;
    m.VoltageWatchdog = c.VoltageWatchdog;
    m.CreateTestData = c.CreateTestData;
    m.ShadowbandInstrument = c.ShadowbandInstrument;
    m.LowPowerShadowbandMode = c.LowPowerShadowbandMode;
    m.RawRealTimeData = c.RawRealTimeData;
    for (int i = 0; i < kChannelCount; ++i)
        m.Logging[static_cast<size_t>(i)] = c.Logging[i];
    return m;
}

class TSessionInitTarget : public TInitTarget {
  public:
    // profile: the acquisition record of the logger's active profile, copied into the session's
    // mirror before it is sent. viewStatus: the status command of whoever drives the window.
    TSessionInitTarget(TLUMLOGCom& session, ProfileMirror profile, std::function<void()> viewStatus = {})
        : session_(session), profile_(profile), viewStatus_(std::move(viewStatus)) {}
    void SetTime(int adjust, int year, int month, int day, int hour, int minute, int second) override {
        session_.SetTime(adjust, year, month, day, hour, minute, second);
    }
    void Locate(float bandOffset, float motorAngle, float longitude, float latitude) override {
        session_.Locate(bandOffset, motorAngle, longitude, latitude);
    }
    void SendProfile() override {
        session_.SetMirror(profile_);
        session_.SendProfile();
    }
    void Go(bool start) override { session_.Go(start); }
    void MemoryRecover() override { session_.MemoryRecover(); }
    void ViewStatus() override {
        if (viewStatus_)
            viewStatus_();
        else
            session_.GetStatus();
    }
    void RawRealTimeOn() override { session_.RawRealTime(true); }
    void Pause(int ticks) override { session_.Pause(ticks); }
    void Log(const std::string& text) override { session_.LogMessage(QString::fromStdString(text)); }

  private:
    TLUMLOGCom& session_;
    ProfileMirror profile_;
    std::function<void()> viewStatus_;
};

} // namespace lumlog
