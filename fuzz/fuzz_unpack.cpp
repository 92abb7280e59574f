// Fuzz target for the data-file unpacker: header decoding, record decoding into a bounded table and
// into a growing one, and the header report over whatever header state the decoders leave behind.
// Seeds (fuzz/corpus_unpack): small files of both layouts written by `lumlog synth`, e.g.
//   lumlog synth --out a.xmd --record 3600 --aux 2 --daytime-aux 1 --counters 2 --gaps 1
//   lumlog synth --out b.xmd --record 1800 --sample 1800 --channels 2 --archived
//   lumlog synth --out c.xmd --old-layout --record 3600 --aux 3 --channels 3
#include "engine/HeaderReport.h"
#include "engine/Unpack.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumlog;
    if (size > (1u << 20))
        return 0;
    const int32_t length = static_cast<int32_t>(size);
    // The image in its own allocation, so that a read past its end is caught.
    std::unique_ptr<uint8_t[]> image(new uint8_t[size == 0 ? 1 : size]);
    if (size)
        std::memcpy(image.get(), data, size);

    // Header alone, also on a short prefix as the file summary reads it.
    {
        DataHeader h;
        std::string message;
        DecodeHeader(h, image.get(), length < 128 ? length : 128, message);
        if (message.size() > 255)
            __builtin_trap();
        char report[1024];
        const int32_t n = HeaderReport(h, report, sizeof report, '\x01');
        if (n < -1 || n >= static_cast<int32_t>(sizeof report))
            __builtin_trap();
    }

    // Whole file into a table whose capacity is taken from the input (odd sizes included).
    const int32_t capacity = size > 0 ? (static_cast<int32_t>(data[size - 1]) * 97) % 65536 : 0;
    std::unique_ptr<int16_t[]> table(new int16_t[static_cast<size_t>(capacity) / 2 + 1]);
    DataHeader h;
    const int32_t r = UnpackBuffer(h, image.get(), length, table.get(), capacity, false);
    if (r > capacity || r < -2)
        __builtin_trap();
    if (r >= 0 && static_cast<int64_t>(h.RecordCount) * h.DataColumns * 2 != r)
        __builtin_trap();

    // The same file into a table that starts at that capacity and grows (up to 4 MiB): the rows of
    // a table that was large enough are the same, and a table that was too small now holds them.
    std::vector<int16_t> grown(static_cast<size_t>(capacity) / 2 + 1);
    auto grow = [&grown](int64_t neededBytes, int16_t*& start, int32_t& bytes) {
        if (neededBytes > (4 << 20))
            return false;
        grown.resize(static_cast<size_t>(neededBytes + 1) / 2);
        start = grown.data();
        bytes = static_cast<int32_t>(grown.size() * 2);
        return true;
    };
    DataHeader g;
    const int32_t r2 = UnpackBuffer(g, image.get(), length, grown.data(), capacity, false, {}, grow);
    if ((r == -1) != (r2 == -1))
        __builtin_trap();
    if (r >= 0 && (r2 != r || std::memcmp(grown.data(), table.get(), static_cast<size_t>(r)) != 0))
        __builtin_trap();
    if (r2 >= 0 &&
        (static_cast<int64_t>(g.RecordCount) * g.DataColumns * 2 != r2 || (r < 0 && r2 / 2 <= capacity / 2)))
        __builtin_trap();

    const int32_t reportCapacity = 240 + (size > 1 ? data[size - 2] : 0) * 8;
    std::unique_ptr<char[]> report(new char[static_cast<size_t>(reportCapacity)]);
    HeaderReport(h, report.get(), reportCapacity, size > 2 ? static_cast<char>(data[2]) : '\r');
    (void)HeaderReportText(h);
    return 0;
}
