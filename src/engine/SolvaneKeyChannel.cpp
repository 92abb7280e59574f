// Key channel text and channel count after Unpack and after a successful RunSolarInfo.
// Runs on the worker thread with the state swapped in.
#include "engine/Solvane.h"
#include "solar/AngleCorrection.h"
#include "solar/SolarInfoParse.h"

namespace lumlog {

void TSolvane::UpdateKeyChannel() {
    WorkArea& w = TheWorkArea();
    auto installDefault = [&]() {
        DefaultSolarInfo(w.Header, w.DefaultStore);
        w.Current = &w.DefaultStore;
        parsed_.reset();
    };
    if (!w.Current) {
        installDefault();
        keyChannelText_ = " (Using Default solar Info - No Key Channel Avail)";
    } else if (!validSC(w.Current, w.Header).empty()) {
        installDefault();
        keyChannelText_ = "(Using Default Solar Info - No Key Channel Available)";
    } else if (w.Current->KeyChannel == -1) {
        keyChannelText_ = " (No Key Channel is Assigned)";
    } else {
        int key = w.Current->KeyChannel;
        std::string name = (key >= 1 && key <= 64) ? w.Current->Channels[static_cast<size_t>(key)].Name : "";
        keyChannelText_ = " Key Channel is (" + name + "), CH:" + std::to_string(key);
    }
    channelCount_ = w.Current->ChannelCount;
}

} // namespace lumlog
