/*
 * Reads data-file images as raw records with absolute times, then merges and cuts them into new
 * images without decoding any values. ScanDataFile reads the interval, first time, byte count and
 * masks at offsets that depend on the layout, and works out the valid record lengths from them. It
 * then walks the stream, giving each record a time from its position, with gap records moving the
 * clock forward. SplitIntoDayFiles requires every input to have the same signature, collects the
 * records into one map keyed by time, groups them at local midnights or long gaps, and rebuilds
 * each group with gap records and a patched header.
 */
#include "engine/DayFiles.h"

#include "base/DateTime.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

namespace lumlog {

namespace {

// Header sizes of the two layouts, and the largest row count a single gap record may hold.
constexpr size_t kCurrentHeader = 35;
constexpr size_t kOlderHeader = 27;
constexpr uint32_t kMaxGap = 50000;

// Big-endian read of `bytes` bytes at offset at, with no bounds check; callers only pass header
// offsets.
uint32_t Be(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}
// Overwrites `bytes` bytes in place, big-endian; bits of v above that width are lost.
void PutBe(std::vector<uint8_t>& b, size_t at, int bytes, uint32_t v) {
    for (int i = bytes - 1; i >= 0; --i) {
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v & 0xFF);
        v >>= 8;
    }
}

// Body bytes of a current-layout record of n values: sign nibbles, then 12-bit magnitudes.
int BodyLength(int n) {
    // For example n = 5 gives 2 sign nibbles and 15 magnitude nibbles, so 9 bytes; n = 4 gives 13
    // nibbles, so 7 bytes.
    int nibbles = (n + 3) / 4 + 3 * n;
    return (nibbles + 1) / 2;
}

std::string TimeText(int64_t t) {
    // Splits seconds since day 0 into a day number and a second of the day for CalendarText.
    int32_t day = static_cast<int32_t>(t / 86400);
    int32_t sec = static_cast<int32_t>(t % 86400);
    return CalendarText(TimeValue(day, sec)) + " UTC";
}

} // namespace

// On failure the reason is returned, and out may still hold the fields and records filled in up to
// that point.
std::string ScanDataFile(const std::string& name, const std::vector<uint8_t>& image, ScannedFile& out) {
    out = ScannedFile{};
    out.name = name;
    if (image.empty())
        return "file is empty";
    out.currentLayout = image[0] == 13;
    const size_t headerLength = out.currentLayout ? kCurrentHeader : kOlderHeader;
    if (image.size() < headerLength)
        return "file too short to contain a header";
    out.header.assign(image.begin(), image.begin() + static_cast<long>(headerLength));
    const auto& h = out.header;

    int32_t recordInterval, firstDay, firstSecond;
    uint32_t byteCount;
    int nightLength, dayLength; // current layout: body lengths; older: length-byte values
    // The control byte sits at offset 9 (current layout) or 7 (older layout); its bit 0x20 marks a
    // shadowband.
    bool shadow = (h[out.currentLayout ? 9 : 7] & 0x20) != 0;
    if (out.currentLayout) {
        recordInterval = static_cast<int32_t>(Be(h, 12, 2));
        firstDay = static_cast<int32_t>(Be(h, 14, 2));
        firstSecond = static_cast<int32_t>(Be(h, 16, 3));
        int channels = shadow ? h[19] : 0;
        if (shadow && (channels < 1 || channels > 7))
            return "bad shadowband channel count";
        uint32_t daytime = Be(h, 20, 4), allTime = Be(h, 24, 4), counters = Be(h, 28, 3);
        byteCount = Be(h, 31, 3);
        // Always-on values are the all-time mask bits plus every nonzero 4-bit field among the six
        // counter fields. Day records add 3 values per shadowband channel and the daytime mask
        // bits. For example 3 mask bits, 2 counters, 2 channels and 4 daytime bits give always = 5
        // and day = 15, so the bodies are 9 and 25 bytes.
        int always = std::popcount(allTime);
        for (int c = 0; c < 6; ++c)
            always += ((counters >> (4 * c)) & 0xF) != 0;
        int dayValues = always + 3 * channels + std::popcount(daytime);
        if (dayValues > 64)
            return "more than 64 values per record";
        nightLength = BodyLength(always);
        dayLength = BodyLength(dayValues);
    } else {
        int revision = h[0];
        if (revision != 10 && revision != 11 && revision != 12 && revision != 77 && revision != 78)
            return "unknown revision " + std::to_string(revision);
        recordInterval = static_cast<int32_t>(Be(h, 14, 2));
        firstSecond = static_cast<int32_t>(Be(h, 16, 3));
        firstDay = static_cast<int32_t>(Be(h, 19, 2));
        byteCount = Be(h, 25, 2);
        uint32_t allTime = Be(h, 8, 2);
        int always = std::popcount(allTime);
        // Bit 0x10 of the control byte adds 10 values on revision 12 and 3 on the other revisions.
        if (h[7] & 0x10)
            always += revision == 12 ? 10 : 3;
        int shadowValues = 0;
        if (shadow)
            shadowValues =
                (revision == 77 || revision == 78) ? 4 : 3 * (static_cast<int16_t>(Be(h, 23, 2)) / 256);
        // Older records are three nibbles per value, rounded up to whole bytes: 5 values take 8
        // bytes.
        nightLength = (3 * always + 1) / 2;
        dayLength = (3 * (always + shadowValues) + 1) / 2;
    }
    // Checked before the modulo below, which would otherwise divide by zero.
    if (recordInterval <= 0)
        return "record interval is 0";
    // The first time rounded to the record interval, as the unpacker does.
    int32_t r = firstSecond % recordInterval;
    if (r > 0) {
        if (r < recordInterval / 2) {
            firstSecond -= r;
        } else {
            firstSecond = firstSecond - r + recordInterval;
            if (firstSecond >= 86400) {
                firstSecond -= 86400;
                ++firstDay;
            }
        }
    }
    // A header second over 86400 that is already on the grid is not changed by the rounding, so it
    // is caught here.
    if (firstSecond > 86400)
        return "bad first time";
    out.recordInterval = recordInterval;

    // Settings that must agree between files merged together: everything but the times, the
    // byte count, the running/halted bit and the error flags.
    std::vector<uint8_t> sig = out.header;
    // Current layout: zeroes the first day and first second (14..18), the byte count and error
    // flags (31..34), and bit 0 of the control byte.
    if (out.currentLayout) {
        for (size_t i : {14, 15, 16, 17, 18, 31, 32, 33, 34})
            sig[i] = 0;
        sig[9] &= 0xFE;
    } else {
        // Older layout: zeroes the first second, first day and zero field (16..22), the byte count
        // (25..26), and bit 0 of the control byte.
        for (size_t i : {16, 17, 18, 19, 20, 21, 22, 25, 26})
            sig[i] = 0;
        sig[7] &= 0xFE;
    }
    out.signature.assign(sig.begin(), sig.end());

    const size_t start = headerLength;
    size_t end = image.size();
    const bool counted = byteCount != 0;
    if (counted) {
        // headerLength has already been checked against the size, so this subtraction cannot wrap.
        if (byteCount > image.size() - start)
            return "byte count larger than the file";
        end = start + byteCount;
    }
    int64_t t = static_cast<int64_t>(firstDay) * 86400 + firstSecond;
    size_t p = start;
    // An archived file (byte count 0, current layout) ends with its end marker; without it the
    // file was cut short and the days after the cut are missing, as the unpacker also finds.
    bool ended = counted || !out.currentLayout;
    while (p < end) {
        uint8_t k = image[p];
        // Bytes after an end marker in an uncounted stream are ignored.
        if (k == 255) {
            if (counted)
                return "end marker inside a counted stream";
            ended = true;
            break;
        }
        // A gap record gives no record of its own: it moves the clock forward by its count
        // (1..50000) times the interval.
        if (k == 254) {
            if (end - p < 5)
                return "gap record runs past the end";
            uint32_t g = (uint32_t{image[p + 1]} << 24) | (uint32_t{image[p + 2]} << 16) |
                         (uint32_t{image[p + 3]} << 8) | image[p + 4];
            if (g < 1 || g > kMaxGap)
                return "bad gap count " + std::to_string(g);
            t += static_cast<int64_t>(g) * recordInterval;
            p += 5;
            continue;
        }
        size_t body;
        if (out.currentLayout) {
            // The kind byte of a current-layout record must equal one of the two body lengths; if
            // the day and night lengths are equal, either branch gives the same body.
            if (k == dayLength)
                body = static_cast<size_t>(dayLength);
            else if (k == nightLength)
                body = static_cast<size_t>(nightLength);
            else
                return "invalid record kind " + std::to_string(k) + " at byte " + std::to_string(p);
        } else {
            // In the older layout the length byte is the body length, and the day length is
            // accepted only when the file has a shadowband.
            if (k != nightLength && !(shadow && k == dayLength))
                return "invalid record length " + std::to_string(k) + " at byte " + std::to_string(p);
            body = k;
        }
        // p < end holds here, so end - p - 1 cannot wrap.
        if (end - p - 1 < body)
            return "record runs past the end";
        // The stored bytes include the kind or length byte, so they can be copied straight into an
        // output stream.
        out.records.push_back({t, std::vector<uint8_t>(image.begin() + static_cast<long>(p),
                                                       image.begin() + static_cast<long>(p + 1 + body))});
        t += recordInterval;
        p += 1 + body;
    }
    if (!ended)
        return "archived file without its end marker (truncated)";
    return {};
}

DaySplitResult SplitIntoDayFiles(const std::vector<ScannedFile>& inputs, const DaySplitOptions& o) {
    DaySplitResult result;
    // Clears the outputs but keeps the messages, and returns a copy of the result so callers can
    // return it directly.
    auto fail = [&](const std::string& text) {
        result.messages.push_back(text);
        result.ok = false;
        result.outputs.clear();
        return result;
    };
    if (inputs.empty())
        return result;

    // The reference settings come from the input with the smallest name, so that the outcome does
    // not depend on the order of the inputs.
    const ScannedFile* ref = &inputs.front();
    for (const auto& f : inputs)
        if (f.name < ref->name)
            ref = &f;
    for (const auto& f : inputs) {
        if (f.signature != ref->signature)
            return fail("File " + f.name + " is different from " + ref->name +
                        " (acquisition settings); not merged");
    }
    const int64_t interval = ref->recordInterval;

    // A Slot points into the inputs, which stay alive for the whole call.
    struct Slot {
        const std::vector<uint8_t>* bytes;
        const std::vector<uint8_t>* header;
        const std::string* from;
    };
    // Keying by absolute time keeps the records in time order and turns records of the same time
    // from several files into one entry.
    std::map<int64_t, Slot> slots;
    int64_t grid = -1;
    for (const auto& f : inputs) {
        for (const auto& rec : f.records) {
            // The phase is taken modulo the interval and kept non-negative for times before day 0:
            // with a 60 s interval, time -30 has phase 30. Every record must share the phase of
            // the first record seen.
            int64_t phase = ((rec.time % interval) + interval) % interval;
            if (grid < 0)
                grid = phase;
            else if (phase != grid)
                return fail("Error: the records of " + f.name +
                            " are not on the time grid of the other files");
            auto [it, inserted] = slots.try_emplace(rec.time, Slot{&rec.bytes, &f.header, &f.name});
            if (inserted)
                continue;
            Slot& s = it->second;
            // When two versions of a record differ, the conflict is reported and ok becomes false,
            // but the merge goes on. The lexicographically smaller bytes are kept so the outcome
            // does not depend on input order.
            if (*s.bytes != rec.bytes) {
                result.messages.push_back("Record at " + TimeText(rec.time) + " (diff) between " + *s.from +
                                          " and " + f.name + "; the two versions are not the same");
                result.ok = false;
                if (rec.bytes < *s.bytes)
                    s = Slot{&rec.bytes, &f.header, &f.name};
            } else if (f.header < *s.header) {
                s = Slot{&rec.bytes, &f.header, &f.name};
            }
        }
    }

    // Cut into groups: at local midnight (merge mode) and at gaps longer than the limit.
    const int64_t tzSeconds = std::llround(o.timeZoneHours * 3600.0);
    const int64_t maxGap = static_cast<int64_t>(o.gapMinutes) * 60;
    std::vector<std::vector<std::pair<int64_t, const Slot*>>> groups;
    int64_t lastTime = 0, lastDay = 0;
    for (const auto& [time, slot] : slots) {
        // Every local time before day 0 falls on day -1.
        int64_t localDay = (time + tzSeconds) >= 0 ? (time + tzSeconds) / 86400 : -1;
        // A new file starts at local midnight (merge mode) and where two records lie more than
        // the gap limit apart.
        bool cut = groups.empty() || time - lastTime > maxGap || (!o.split && localDay != lastDay);
        if (cut)
            groups.emplace_back();
        groups.back().push_back({time, &slot});
        lastTime = time;
        lastDay = localDay;
    }

    for (const auto& group : groups) {
        const int64_t first = group.front().first;
        const int64_t local = first + tzSeconds;
        int32_t localDay = static_cast<int32_t>(local / 86400);
        int32_t localSec = static_cast<int32_t>(local % 86400);
        CalendarDate d = DateOfDayNumber(localDay);
        char name[96];
        // Split mode names the file prefix+YYYYMMDD-HHMMSS.xmd after the local start time; merge
        // mode names it prefix+YYYYMMDD.mtm after the local date.
        if (o.split)
            std::snprintf(name, sizeof name, "%s%04d%02d%02d-%02d%02d%02d.xmd", o.prefix.c_str(), d.year,
                          d.month, d.day, localSec / 3600, (localSec / 60) % 60, localSec % 60);
        else
            std::snprintf(name, sizeof name, "%s%04d%02d%02d.mtm", o.prefix.c_str(), d.year, d.month, d.day);

        // Uses the header of the file whose record starts the group; the signature check ensures
        // its settings match those of the other inputs.
        std::vector<uint8_t> image = *group.front().second->header;
        const bool current = image[0] == 13;
        int64_t expected = first;
        int gaps = 0;
        for (const auto& [time, slot] : group) {
            // Missing grid points are written as gap records of at most 50000 rows each: 120000
            // missing rows give 50000, 50000 and 20000, which is three gap records.
            int64_t missing = (time - expected) / interval;
            while (missing > 0) {
                uint32_t g = static_cast<uint32_t>(std::min<int64_t>(missing, kMaxGap));
                image.push_back(254);
                for (int s = 24; s >= 0; s -= 8)
                    image.push_back(static_cast<uint8_t>((g >> s) & 0xFF));
                missing -= g;
                ++gaps;
            }
            image.insert(image.end(), slot->bytes->begin(), slot->bytes->end());
            expected = time + interval;
        }
        // The header stores the group's first time in UTC, not in local time.
        const int32_t firstDayNumber = static_cast<int32_t>(first / 86400);
        const int32_t firstSecond = static_cast<int32_t>(first % 86400);
        const size_t headerLength = current ? kCurrentHeader : kOlderHeader;
        const size_t streamBytes = image.size() - headerLength;
        if (current) {
            PutBe(image, 14, 2, static_cast<uint32_t>(firstDayNumber));
            PutBe(image, 16, 3, static_cast<uint32_t>(firstSecond));
            if (streamBytes <= 0xFFFFFF) {
                PutBe(image, 31, 3, static_cast<uint32_t>(streamBytes));
            } else {
                // When the stream does not fit in 24 bits, the file is written in archived form.
                PutBe(image, 31, 3, 0); // archived form: the stream ends at the end marker
                image.push_back(255);
            }
        } else {
            PutBe(image, 16, 3, static_cast<uint32_t>(firstSecond));
            PutBe(image, 19, 2, static_cast<uint32_t>(firstDayNumber));
            // When the stream does not fit in 16 bits, the count is 0, so the stream runs to the
            // end of the file; ScanDataFile accepts this for the older layout.
            PutBe(image, 25, 2, streamBytes <= 0xFFFF ? static_cast<uint32_t>(streamBytes) : 0);
        }
        result.messages.push_back("Writing " + std::string(name) + ": " + std::to_string(group.size()) +
                                  " records, " + std::to_string(gaps) + " gap records");
        // In merge mode a long gap within one local day gives two groups with the same date name,
        // which is refused here.
        if (result.outputs.count(name)) {
            return fail(std::string("Error: two output files would be named ") + name);
        }
        result.outputs.emplace(name, std::move(image));
    }
    return result;
}

} // namespace lumlog
