// The key tables of the network's objects (KeyTable.h): one per kind of object, in the order the
// keys are written. Each is built once, on first use.
#pragma once
#include "base/DataHeader.h"
#include "model/KeyTable.h"
#include "model/NetworkFwd.h"
#include "model/ProfileConfig.h"

namespace lumlog {

const KeyTable<KNetwork>& NetworkKeys();
const KeyTable<KSite>& SiteKeys();
const KeyTable<KLUMLOG>& LoggerKeys();
const KeyTable<ProfileConfig>& ProfileConfigKeys(); // [CONFIGURATION] and [CHANNEL] of a profile
const KeyTable<KLUMLOGProfile>& ProfileKeys();      // includes ProfileConfigKeys()
const KeyTable<KLUMLOGJob>& JobKeys();
const KeyTable<KPhoneEntry>& PhoneEntryKeys();
const KeyTable<KCommProfile>& CommProfileKeys();
const KeyTable<KWeb>& WebKeys();
const KeyTable<OutputOptions>& OutputOptionKeys(); // [SolvaneOptions] of a profile

} // namespace lumlog
