// Sites: the site directory's site.ini (location, time zone, contact).
#include "base/Text.h"
#include "model/EditorRules.h"
#include "model/HostInfo.h"
#include "model/Network.h"
#include "model/ObjectKeys.h"

namespace lumlog {

// The table lists each site.ini key with its section, member, default and allowed range. LoadKeys,
// SaveKeys, ResetKeys and CheckValues all walk it in this order.
const KeyTable<KSite>& SiteKeys() {
    using S = KSite;
    // Built once, on the first call; every KSite shares it.
    static const KeyTable<KSite> table = {
        Int<S>("SITE", "LatLonUnit", &S::LatLonUnit, 0, Between(0, 2)),
        TextFloat<S>("SITE", "Latitude", &S::Latitude, 0, RealBetween(-90, 90)),
        TextFloat<S>("SITE", "Longitude", &S::Longitude, 0, RealBetween(-180, 180)),
        // minutes east of UTC: less than a day either way
        Float<S>("SITE", "TimeZoneOffset", &S::TimeZoneOffset, 0, RealBetween(-1440, 1440)),
        Int<S>("SITE", "TimeZoneIndex", &S::TimeZoneIndex, -1, AtLeast(-1)),
        // in either unit, far beyond any place a logger stands
        TextFloat<S>("SITE", "Altitude", &S::Altitude, 0, RealBetween(-1e7, 1e7)),
        Int<S>("SITE", "DaylightHours", &S::DaylightHours, 12, Between(0, 24)),
        Int<S>("SITE", "AltitudeUnit", &S::AltitudeUnit, 0, Between(0, 1)),
        Str<S>("INFO", "TechContact", &S::TechContact),
        Str<S>("INFO", "Phone", &S::Phone),
        Str<S>("INFO", "Fax", &S::Fax),
        Str<S>("INFO", "MAPIProfile", &S::MAPIProfile),
        Str<S>("INFO", "Email", &S::Email),
        Str<S>("INFO", "SMTPSender", &S::SMTPSender),
        Str<S>("INFO", "SMTPRecipients", &S::SMTPRecipients),
        Str<S>("INFO", "SMTPServer", &S::SMTPServer),
    };
    return table;
}

KSite::KSite(KSites* collection)
    : KDirObject("KSite", "site.ini"), LUMLOGs(std::make_unique<KLUMLOGs>(this)), collection_(collection) {
    // Sets every key to its table default before anything is read, so keys missing from site.ini
    // keep those defaults.
    ResetKeys(SiteKeys(), *this);
    IconIndex[0] = IconIndex[1] = 1;
}

KNetwork* KSite::Network() const { return collection_->Parent(); }
std::string KSite::ParentDirectory() const { return collection_->Directory(); }

void KSite::LoadFrom(const IniDocument& ini) { LoadKeys(SiteKeys(), *this, ini); }
void KSite::SaveTo(IniDocument& ini) const { SaveKeys(SiteKeys(), *this, ini); }

// Reads site.ini back into the object, replacing the values held in memory.
void KSite::Edit() {
    Trace("Edit " + IniPath());
    KINIFile ini(IniPath());
    LoadFrom(ini);
}

// Writes every key into the file's document first; UpdateFile then stores that document on disk.
void KSite::Update() {
    Trace("Update " + IniPath());
    KINIFile ini(IniPath());
    SaveTo(ini);
    ini.UpdateFile();
}

// Returns -1 and leaves everything as it is when loggers still exist. If RemoveTree fails, the
// site also stays in its collection, with part of its directory possibly already removed.
int KSite::Delete() {
    Trace("Delete object " + Directory());
    if (!DeleteRefusal().empty() || !RemoveTree(Directory()))
        return -1;
    collection_->Remove(this);
    return 0;
}

std::string KSite::DeleteRefusal() const {
    const int loggers = LUMLOGs->CountOnDisk();
    if (loggers == 0)
        return {};
    return "Unable to delete this Site due to " + std::to_string(loggers) +
           " existing LUMLOG(es).\r\n\r\nRemove all existing LUMLOG(es) first, before removing a Site.";
}

// Unit 1 converts feet to metres, so 1000 becomes 304.8; unit 0 converts back. Any other unit is
// stored without converting Altitude.
void KSite::SetAltitudeUnit(int32_t unit) {
    if (unit == AltitudeUnit)
        return;
    AltitudeUnit = unit;
    if (unit == 1)
        Altitude = static_cast<float>(Altitude * 0.3048);
    else if (unit == 0)
        Altitude = static_cast<float>(Altitude / 0.3048);
}

// With the default index of -1, the host computer's offset is used and the stored TimeZoneOffset
// is ignored.
float KSite::EffectiveTimeZoneOffset() const {
    if (TimeZoneIndex != -1)
        return TimeZoneOffset;
    return static_cast<float>(HostOffsetMinutes());
}

std::string KSites::Directory() const { return Parent()->Directory; }
bool KSite::IsReservedName(const std::string& name) const { return collection_->IsReservedName(name); }

// Matches "webcache" in any letter case, so that directory is never taken for a site.
bool KSites::SkipDirectory(const std::string& name) const { return Lower(name) == "webcache"; }

} // namespace lumlog
