// Fuzz target: the profile folder's cache of record series (profile-checks.cache-series), read as
// the profile window and `lumlog completeness` read it. The input is the body of a cache file: the
// target puts the file's heading before it and its checksum after it, so that the fuzzer reaches the
// decoding of names, stamps, record runs and readings rather than stopping at the checksum. A file
// that reads is written again and must read back to the same bytes.
#include "engine/CompletenessCache.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes = "LUMLOG record series 1\n";
    bytes.append(reinterpret_cast<const char*>(data), size);
    const uint64_t sum = lumlog::CacheChecksum(bytes.data(), bytes.size());
    for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<char>(sum >> (8 * i)));
    lumlog::CompletenessCache cache;
    if (!cache.Parse(bytes))
        return 0;
    const std::string again = cache.Bytes();
    lumlog::CompletenessCache second;
    if (!second.Parse(again) || second.Bytes() != again || second.Files() != cache.Files())
        std::abort();
    return 0;
}
