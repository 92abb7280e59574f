#include "model/ValueRanges.h"

#include "model/IniFile.h"
#include "model/Network.h"

#include <cmath>
#include <limits>

namespace lumlog {

namespace {

constexpr int64_t kNoLimit = std::numeric_limits<int32_t>::max();

class Checker {
public:
    // An integer within lo..hi (hi kNoLimit: no upper limit).
    void Int(const std::string& key, int64_t value, int64_t lo, int64_t hi) {
        if (value >= lo && value <= hi)
            return;
        std::string range = hi == kNoLimit ? std::to_string(lo) + " or more" : std::to_string(lo) + ".." + std::to_string(hi);
        faults.push_back({key, std::to_string(value), range});
    }
    // An integer that is one of the listed values.
    void OneOf(const std::string& key, int64_t value, const std::vector<int64_t>& allowed) {
        for (int64_t a : allowed)
            if (a == value)
                return;
        std::string range;
        for (size_t i = 0; i < allowed.size(); ++i)
            range += (i == 0 ? "" : i + 1 == allowed.size() ? " or " : ", ") + std::to_string(allowed[i]);
        faults.push_back({key, std::to_string(value), range});
    }
    // A number within lo..hi; not-a-number and infinities are never within.
    void Real(const std::string& key, double value, double lo, double hi) {
        if (std::isfinite(value) && value >= lo && value <= hi)
            return;
        faults.push_back({key, ini::FormatFloat(value), ini::FormatFloat(lo) + ".." + ini::FormatFloat(hi)});
    }
    void Text(const std::string& key, const std::string& value, const std::vector<std::string>& allowed) {
        for (const auto& a : allowed)
            if (a == value)
                return;
        std::string range;
        for (size_t i = 0; i < allowed.size(); ++i)
            range += (i == 0 ? "\"" : i + 1 == allowed.size() ? " or \"" : ", \"") + allowed[i] + "\"";
        faults.push_back({key, value, range});
    }
    std::vector<ValueFault> faults;
};

} // namespace

std::string ValueFault::Text() const { return Key + "=" + Value + " is outside its range " + Range; }

std::string FaultsText(const std::vector<ValueFault>& faults) {
    std::string text;
    for (const auto& f : faults)
        text += (text.empty() ? "" : "; ") + f.Text();
    return text;
}

std::string InitialisationRefusal(const KSite& site, const KLUMLOG& logger, const KLUMLOGProfile& profile) {
    std::string parts;
    auto add = [&](const std::string& what, const std::vector<ValueFault>& faults) {
        if (!faults.empty())
            parts += (parts.empty() ? "" : "; ") + what + ": " + FaultsText(faults);
    };
    std::vector<ValueFault> location;
    for (const auto& f : CheckValues(site))
        if (f.Key == "Latitude" || f.Key == "Longitude")
            location.push_back(f);
    add("Site \"" + site.DisplayName() + "\"", location);
    std::vector<ValueFault> adjust;
    for (const auto& f : CheckValues(logger))
        if (f.Key == "TimeAdjust")
            adjust.push_back(f);
    add("LUMLOG \"" + logger.DisplayName() + "\"", adjust);
    add("LUMLOG Profile \"" + profile.DisplayName() + "\"", CheckValues(profile));
    if (parts.empty())
        return {};
    return "Unable to initialize the LUMLOG: " + parts + ". Nothing was sent to the LUMLOG.";
}

std::vector<ValueFault> CheckValues(const KNetwork& n) {
    Checker c;
    c.Int("TSSelected", n.TSSelected, 1, 5);
    return c.faults;
}

std::vector<ValueFault> CheckValues(const KSite& s) {
    Checker c;
    c.Int("LatLonUnit", s.LatLonUnit, 0, 2);
    c.Real("Latitude", s.Latitude, -90, 90);
    c.Real("Longitude", s.Longitude, -180, 180);
    c.Real("TimeZoneOffset", s.TimeZoneOffset, -1440, 1440); // minutes: less than a day either way
    c.Int("TimeZoneIndex", s.TimeZoneIndex, -1, kNoLimit);
    c.Real("Altitude", s.Altitude, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
    c.Int("DaylightHours", s.DaylightHours, 0, 24);
    c.Int("AltitudeUnit", s.AltitudeUnit, 0, 1);
    return c.faults;
}

std::vector<ValueFault> CheckValues(const KLUMLOG& l) {
    Checker c;
    c.OneOf("PCMCIASize", l.PCMCIASize, {0, 512, 1024, 2048});
    c.Int("TimeAdjust", l.TimeAdjust, -200, 200);
    return c.faults;
}

std::vector<ValueFault> CheckValues(const ProfileConfig& p) {
    Checker c;
    c.Int("ShadowbandChannels", p.ShadowbandChannels, 0, kMaxShadowbandChannels);
    for (int i = 0; i < kCounterCount; ++i)
        c.Int("Counter" + std::to_string(i), p.Counter[i], 0, kCounterModeCount - 1);
    c.Int("SampleEvery", p.SampleEvery, kMinInterval, kMaxInterval);
    c.Int("AverageEvery", p.AverageEvery, kMinInterval, kMaxInterval);
    for (int i = 0; i < kChannelCount; ++i)
        c.Int("Logging" + std::to_string(i), p.Logging[i], kNotLogged, kShadowband);
    return c.faults;
}

std::vector<ValueFault> CheckValues(const KLUMLOGProfile& p) {
    Checker c;
    c.Int("BandOffset", p.BandOffset, kMinBandOffset, kMaxBandOffset);
    std::vector<ValueFault> faults = c.faults;
    for (auto& f : CheckValues(p.Config))
        faults.push_back(std::move(f));
    Checker u;
    u.Int("MemoryUnpackFactor", p.MemoryUnpackFactor, kMinUnpackFactor, kMaxUnpackFactor);
    for (auto& f : u.faults)
        faults.push_back(std::move(f));
    return faults;
}

std::vector<ValueFault> CheckValues(const KLUMLOGJob& j) {
    Checker c;
    c.Int("JobFreq", j.JobFreq, 0, 2); // minutes, hours, days
    c.Int("RepeatInterval", j.RepeatInterval, 1, kNoLimit);
    c.Int("ConnectRetry", j.ConnectRetry, 1, kNoLimit); // attempts: at least the first
    c.Int("ConnectRetryWait", j.ConnectRetryWait, 0, kNoLimit);
    c.Int("AutoDownloadRetry", j.AutoDownloadRetry, 0, kNoLimit);
    c.Int("OldFileAge", j.OldFileAge, 0, kNoLimit);
    return c.faults;
}

std::vector<ValueFault> CheckValues(const KPhoneEntry& e) {
    Checker c;
    c.Int("Retries", e.Retries, 0, 30);
    c.Int("RetryPause", e.RetryPause, 0, 60);
    return c.faults;
}

std::vector<ValueFault> CheckValues(const KCommProfile& p) {
    Checker c;
    c.Int("TerminalFontPitch", p.TerminalFontPitch, 0, 2);
    c.Int("TerminalFontSize", p.TerminalFontSize, 1, kNoLimit);
    c.Int("TerminalFontStyle", p.TerminalFontStyle, 0, 15);
    c.Int("CommBaud", p.CommBaud, 1, kNoLimit);
    c.Int("CommDataBits", p.CommDataBits, 5, 8);
    c.Text("CommParity", p.CommParity, {"None", "Odd", "Even"});
    c.Int("CommStopBits", p.CommStopBits, 1, 2);
    return c.faults;
}

std::vector<ValueFault> CheckValues(const KWeb& w) {
    Checker c;
    c.Int("Port", w.Port, 1, 65535);
    return c.faults;
}

} // namespace lumlog
