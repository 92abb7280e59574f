// Fuzz target: the Solar Info reader must turn any bytes into a record or one short message.
#include "solar/SolarInfoParse.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string message;
    auto info = lumlog::ParseSolarInfo(data, static_cast<int32_t>(size), message);
    if ((info == nullptr) == message.empty())
        std::abort(); // exactly one of record and message
    if (message.size() > 255)
        std::abort();
    if (info) {
        for (int c = 1; c <= info->ChannelCount; ++c) {
            (void)lumlog::LangleyDirectColumn(*info, c);
            (void)lumlog::ChannelTable(*info, c);
        }
        if (info->KeyChannel > info->ChannelCount)
            std::abort();
    }
    return 0;
}
