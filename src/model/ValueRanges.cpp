/*
 * Describes and checks the ranges from the key tables. KeyRange::Check compares one value with its
 * range and returns a ValueFault, which is empty when the value fits; CheckValues runs those
 * checks over an object's table. FaultsText and InitialisationRefusal join the faults into
 * messages, and KeyRange::Text supplies the range wording for both.
 */
#include "model/ValueRanges.h"

#include "model/IniFile.h"
#include "model/Network.h"
#include "model/ObjectKeys.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace lumlog {

namespace {
// Joins values with commas and puts "or" before the last one. For example, {1, 2, 3} gives "1, 2
// or 3" and {"a", "b"} gives "\"a\" or \"b\""; an empty list gives an empty text.
template <class T>
std::string Listed(const std::vector<T>& values, const char* quote) {
    std::string range;
    for (size_t i = 0; i < values.size(); ++i) {
        range += i == 0 ? "" : i + 1 == values.size() ? " or " : ", ";
        if constexpr (std::is_same_v<T, std::string>)
            range += quote + values[i] + quote;
        else
            range += std::to_string(values[i]);
    }
    return range;
}
} // namespace

std::string KeyRange::Text() const {
    switch (Type) {
    case IntBetween:
        // A range from 1 up to kNoUpperLimit reads "1 or more"; a range from 0 to 2 reads "0..2".
        return Hi == kNoUpperLimit ? std::to_string(Lo) + " or more"
                                   : std::to_string(Lo) + ".." + std::to_string(Hi);
    case IntOneOf: return Listed(Ints, "");
    case RealBetween: return ini::FormatFloat(RealLo) + ".." + ini::FormatFloat(RealHi);
    case TextOneOf: return Listed(Texts, "\"");
    case Any: break;
    }
    return {};
}

// Only IntBetween and IntOneOf ranges are tested here; any other range type returns an empty
// fault, so it never refuses an integer.
ValueFault KeyRange::Check(const std::string& key, int64_t value) const {
    if ((Type == IntBetween && (value < Lo || value > Hi)) ||
        (Type == IntOneOf && std::find(Ints.begin(), Ints.end(), value) == Ints.end()))
        return {key, std::to_string(value), Text()};
    return {};
}

ValueFault KeyRange::Check(const std::string& key, double value) const {
    // NaN and infinities fail even when the range would hold them, because the value must be
    // finite.
    if (Type == RealBetween && !(std::isfinite(value) && value >= RealLo && value <= RealHi))
        return {key, ini::FormatFloat(value), Text()};
    return {};
}

ValueFault KeyRange::Check(const std::string& key, const std::string& value) const {
    if (Type == TextOneOf && std::find(Texts.begin(), Texts.end(), value) == Texts.end())
        return {key, value, Text()};
    return {};
}

// A set Message replaces the standard "Key=Value is outside its range ..." text.
std::string ValueFault::Text() const {
    return Message.empty() ? Key + "=" + Value + " is outside its range " + Range : Message;
}

std::string FaultsText(const std::vector<ValueFault>& faults) {
    std::string text;
    for (const auto& f : faults)
        text += (text.empty() ? "" : "; ") + f.Text();
    return text;
}

// Only some site and logger faults count here: for the site only Latitude and Longitude, and for
// the logger only TimeAdjust. Every fault of the profile counts, and each group is prefixed with
// its object's display name.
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
    return "Unable to initialize the LUMLOG: " + parts + ". No setting was sent to the LUMLOG.";
}

// Each overload runs CheckKeys over the key table of its object type.
std::vector<ValueFault> CheckValues(const KNetwork& n) { return CheckKeys(NetworkKeys(), n); }
std::vector<ValueFault> CheckValues(const KSite& s) { return CheckKeys(SiteKeys(), s); }
std::vector<ValueFault> CheckValues(const KLUMLOG& l) { return CheckKeys(LoggerKeys(), l); }
std::vector<ValueFault> CheckValues(const ProfileConfig& p) { return CheckKeys(ProfileConfigKeys(), p); }
std::vector<ValueFault> CheckValues(const KLUMLOGProfile& p) { return CheckKeys(ProfileKeys(), p); }
std::vector<ValueFault> CheckValues(const KLUMLOGJob& j) { return CheckKeys(JobKeys(), j); }
std::vector<ValueFault> CheckValues(const KPhoneEntry& e) { return CheckKeys(PhoneEntryKeys(), e); }
std::vector<ValueFault> CheckValues(const KCommProfile& p) { return CheckKeys(CommProfileKeys(), p); }
std::vector<ValueFault> CheckValues(const KWeb& w) { return CheckKeys(WebKeys(), w); }

} // namespace lumlog
