// The ranges of the stored values of the network's objects: the range column of each object's key
// table (ObjectKeys.h). Whoever sets a value (the `net` commands, the property editors) checks the
// object here before storing it, and the logger initialisation checks the whole profile before it
// changes anything in the logger.
#pragma once
#include "model/KeyTable.h"
#include "model/NetworkFwd.h"
#include "model/ProfileConfig.h"

#include <string>
#include <vector>

namespace lumlog {

// Every value of the object outside its range, in the order of the object's keys; empty when
// all are valid. Values without a stated range (texts, flags) are not checked.
std::vector<ValueFault> CheckValues(const KNetwork& network);
std::vector<ValueFault> CheckValues(const KSite& site);
std::vector<ValueFault> CheckValues(const KLUMLOG& logger);
std::vector<ValueFault> CheckValues(const ProfileConfig& config); // the acquisition record alone
std::vector<ValueFault> CheckValues(const KLUMLOGProfile& profile);
std::vector<ValueFault> CheckValues(const KLUMLOGJob& job);
std::vector<ValueFault> CheckValues(const KPhoneEntry& entry);
std::vector<ValueFault> CheckValues(const KCommProfile& profile);
std::vector<ValueFault> CheckValues(const KWeb& web);

// The faults as one text, "; " between them.
std::string FaultsText(const std::vector<ValueFault>& faults);

// Why an initialisation must not start: the values it sends (the site's location, the logger's
// time adjustment, the whole profile) that are outside their ranges, as one message naming
// each; empty when everything can be sent.
std::string InitialisationRefusal(const KSite& site, const KLUMLOG& logger, const KLUMLOGProfile& profile);

} // namespace lumlog
