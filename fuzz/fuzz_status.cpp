// Fuzz target: the decoders of the logger's status ("S 0") and memory card ("M 0") replies and
// the status-window figures computed from whatever they produce.
#include "comm/StatusReply.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    lumlog::LUMLOGStatus status;
    try {
        lumlog::DecodeStatusReply(text, status);
    } catch (const lumlog::StatusFormatError&) {
    }
    lumlog::DecodeCardReply(text, status);
    (void)lumlog::ErrorExplanation(status.ErrorFlags);
    double perDay = size > 0 ? static_cast<double>(data[0]) * 97.0 - 100.0 : 0.0;
    (void)lumlog::ComputeStatusFigures(status, perDay);
    return 0;
}
