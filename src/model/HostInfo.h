// What the network model needs to know about the computer it runs on. Behind an interface so that
// tests (and a program that runs on behalf of another computer) can give fixed answers.
#pragma once
#include <memory>
#include <string>

namespace lumlog {

struct HostTimeZone {
    int Bias = 0;         // minutes: UTC minus local standard time (UTC-05:00 -> 300)
    int DaylightBias = 0; // minutes added to Bias while daylight saving time is in effect (usually -60)
    bool DaylightInEffect = false;
};

class HostInfo {
  public:
    virtual ~HostInfo() = default;
    // The computer name that names the communication-profile file and a job's default target
    // host: the host name up to its first '.', at most 15 characters.
    virtual std::string ComputerName() const = 0;
    // The network host name; empty when it cannot be determined.
    virtual std::string HostName() const = 0;
    virtual HostTimeZone TimeZone() const = 0;
};

// The host the process runs on (gethostname, the C library's time zone).
class SystemHostInfo : public HostInfo {
  public:
    std::string ComputerName() const override;
    std::string HostName() const override;
    HostTimeZone TimeZone() const override;
};

// The process-wide host information (a SystemHostInfo unless replaced). Passing nullptr restores it.
const HostInfo& CurrentHost();
void SetHostInfo(std::shared_ptr<HostInfo> host);

} // namespace lumlog
