// What an Attendant job needs of a logger: one connection attempt's session and the steps it
// runs through it. The real link drives a TLUMLOGCom session; tests script their own.
#pragma once
#include "model/NetworkFwd.h"

#include <QString>
#include <functional>
#include <memory>

namespace lumlog {

// Where and how to connect (the communication profile and, for dial-up, the phone-book entry).
struct AttendantConnection {
    QString PortDescription; // the CommPort text
    bool Dial = false;
    QString Number;
    int Retries = 1;
    int RetryPause = 10; // seconds
};

class TAttendantLink {
  public:
    virtual ~TAttendantLink() = default;
    // Every step may throw: LUMLOGError for the logger's failures, anything else for the rest.
    virtual void Open(const AttendantConnection& connection) = 0;
    // The wake-up and sign-on; true when the logger lost its clock (power loss).
    virtual bool Hello(const QString& password) = 0;
    virtual void GetStatus() = 0;
    virtual int SystemFlags() const = 0;
    virtual int ErrorFlags() const = 0;
    virtual QString ErrorExplanation() const = 0;
    virtual bool CanDownload(bool fromCard) const = 0;
    virtual void Login(const QString& password) = 0;
    virtual bool Supervisor() const = 0;
    // False once the session has closed itself (a refused login closes it).
    virtual bool HasSession() const = 0;
    virtual void Go(bool start) = 0;
    virtual void Disconnect() = 0;
    virtual void CloseSession() = 0;
    virtual void Download(const QString& file, bool fromCard, bool transferBuffer) = 0;
    virtual void MemoryClear(bool card) = 0;
    virtual void SetPowerLossAction(int action) = 0;
    // The initialisation window's OK as the Attendant presses it: normal mode sends clock,
    // location and profile and starts collection; recovery mode sends the clock and "M 3".
    // timeServer: empty, or the network time host to take the clock from first.
    virtual void Initialise(bool recovery, const QString& timeServer) = 0;
    virtual void Pause(int ticks) = 0;
};

// Creates the link for one connection attempt of a logger; sessionLog receives every line the
// session logs.
using AttendantLinkFactory = std::function<std::unique_ptr<TAttendantLink>(
    KLUMLOG& logger, KLUMLOGProfile& profile, KSite& site, const KCommProfile& comm,
    const std::function<void(const QString&)>& sessionLog)>;

} // namespace lumlog
