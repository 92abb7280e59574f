// Key channel text and the default Solar Info after Unpack and RunSolarInfo.
// Placeholder until the Solar Info code lands: reports that the default description is in use.
#include "engine/Solvane.h"

namespace lumlog {

void TSolvane::UpdateKeyChannel() {
    WorkArea& w = TheWorkArea();
    w.DefaultStore = SolarInfo{};
    w.DefaultStore.IsDefault = true;
    w.Current = &w.DefaultStore;
    channelCount_ = 0;
    keyChannelText_ = " (Using Default solar Info - No Key Channel Avail)";
}

} // namespace lumlog
