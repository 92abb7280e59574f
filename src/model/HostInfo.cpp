/*
 * Answers host questions for the real computer: the name comes from gethostname, and the time zone
 * from the C library's zone for the current moment. CurrentHost creates a SystemHostInfo lazily
 * under a mutex. SetHostInfo replaces it under the same mutex, and after nullptr the next
 * CurrentHost call creates a fresh SystemHostInfo.
 */
#include "model/HostInfo.h"

#include <ctime>
#include <mutex>
#include <unistd.h>

namespace lumlog {

std::string SystemHostInfo::HostName() const {
    char buf[256] = {};
    // The buffer is zeroed and one byte is held back, so the name stays terminated even if
    // gethostname fills the rest.
    if (::gethostname(buf, sizeof buf - 1) != 0)
        return {};
    return buf;
}

std::string SystemHostInfo::ComputerName() const {
    std::string name = HostName();
    auto dot = name.find('.');
    if (dot != std::string::npos)
        name.erase(dot);
    // For example, "build7.local" becomes "build7", and anything longer than 15 characters is cut.
    if (name.size() > 15)
        name.erase(15);
    return name;
}

HostTimeZone SystemHostInfo::TimeZone() const {
    HostTimeZone tz;
    ::tzset();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // `timezone` is the standard offset in seconds west of UTC.
    tz.Bias = static_cast<int>(::timezone / 60);
    tz.DaylightInEffect = local.tm_isdst > 0;
    // With timezone 18000 (Bias 300) and tm_gmtoff -14400 in summer, the result is 240 - 300 =
    // -60. Outside daylight time the result is simply -60.
    if (tz.DaylightInEffect)
        tz.DaylightBias = static_cast<int>(-local.tm_gmtoff / 60) - tz.Bias;
    else
        tz.DaylightBias = -60;
    return tz;
}

namespace {
std::mutex g_hostMutex;
std::shared_ptr<HostInfo> g_host;
} // namespace

const HostInfo& CurrentHost() {
    std::lock_guard<std::mutex> lock(g_hostMutex);
    if (!g_host)
        g_host = std::make_shared<SystemHostInfo>();
    return *g_host;
}

void SetHostInfo(std::shared_ptr<HostInfo> host) {
    std::lock_guard<std::mutex> lock(g_hostMutex);
    g_host = std::move(host);
}

} // namespace lumlog
