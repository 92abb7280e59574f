// The initialisation's session operations on a real session (TLUMLOGCom).
#pragma once
#include "comm/InitController.h"
#include "comm/LUMLOGCom.h"

#include <functional>

namespace lumlog {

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
