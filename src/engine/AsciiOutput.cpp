#include "engine/AsciiOutput.h"

#include "base/BlockIO.h"
#include "base/OrderedChunks.h"
#include "base/DateTime.h"
#include "base/Notify.h"
#include "solar/SolarPosition.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace lumlog {

namespace {

const double kDegToRad = M_PI / 180.0;

// The decimal text of every 16-bit reading, indexed by its bit pattern: the columns of a line are
// copied rather than divided into digits.
struct ReadingText {
    char text[7];
    uint8_t length;
};

const ReadingText* ReadingTexts() {
    static const std::vector<ReadingText> table = []() {
        std::vector<ReadingText> t(65536);
        for (int v = -32768; v <= 32767; ++v) {
            ReadingText& e = t[static_cast<uint16_t>(v)];
            const std::string s = std::to_string(v);
            std::memset(e.text, 0, sizeof e.text);
            std::memcpy(e.text, s.data(), s.size());
            e.length = static_cast<uint8_t>(s.size());
        }
        return t;
    }();
    return table.data();
}

// The five decimals of a fraction in 0..1, cut digit by digit exactly as FormatFixedTo cuts them.
inline char* FiveDecimals(char* p, double frac) {
    for (int i = 0; i < 5; ++i) {
        const double t = frac * 10.0;
        int digit = static_cast<int>(t);
        if (digit > 9)
            digit = 9;
        *p++ = static_cast<char>('0' + digit);
        frac = t - digit;
    }
    return p;
}

// FormatFixedTo(p, 5, x) for the cosine column: the values there lie within -10..10, whose whole
// part is one digit; anything else (not a number included) takes the general path.
inline char* SmallFixed5(char* p, double x) {
    double a = x;
    char* q = p;
    if (x < 0) {
        *q++ = '-';
        a = -x;
    }
    if (!(a < 10.0))
        return p + FormatFixedTo(p, 5, x);
    const uint32_t whole = static_cast<uint32_t>(a);
    *q++ = static_cast<char>('0' + whole);
    *q++ = '.';
    return FiveDecimals(q, a - static_cast<double>(whole));
}

// The digits of the day number of the rows being written: the whole part of every time value of a
// day, made once a day instead of once a row.
struct DayText {
    int32_t day = -1;
    int length = 0;
    char text[16];
    // True when the whole part of t is day; the text is then ready.
    bool Holds(int32_t d, double t) {
        if (d < 0 || !(t >= 0.0 && t < 2147483647.0) || static_cast<uint32_t>(t) != static_cast<uint32_t>(d))
            return false;
        if (d != day) {
            day = d;
            length = FormatFixedTo(text, 0, static_cast<double>(d));
        }
        return true;
    }
};

// Writes the line into buf (room for the widest line: 64 columns of 6 + delimiters + time fields).
// Returns its length.
int FormatLine(char* buf, const EngineOptions& o, DayText& dayText, int32_t day, int32_t second, double z,
               const int16_t* values, int columns) {
    char* p = buf;
    const double t = day + second / 86400.0;
    if (dayText.Holds(day, t)) {
        // The whole part is the day number: its digits are copied, the fraction is cut below 1.
        std::memcpy(p, dayText.text, 16);
        p += dayText.length;
        *p++ = o.SplitDay ? o.Delimiter : '.';
        const double frac = t - static_cast<double>(day);
        p = o.SplitDay ? SmallFixed5(p, frac) : FiveDecimals(p, frac);
    } else if (o.SplitDay) {
        double whole = std::floor(t);
        p += FormatFixedTo(p, 0, whole);
        *p++ = o.Delimiter;
        p += FormatFixedTo(p, 5, t - whole);
    } else {
        p += FormatFixedTo(p, 5, t);
    }
    *p++ = o.Delimiter;
    if (o.PreserveColumns && z >= 0)
        *p++ = ' ';
    p = SmallFixed5(p, z);
    // Options in locals: the stores through p may alias anything, so fields read inside the loop
    // would be loaded again for every column.
    const ReadingText* texts = ReadingTexts();
    const char delimiter = o.Delimiter;
    if (o.PreserveColumns) {
        for (int c = 0; c < columns; ++c) {
            *p++ = delimiter;
            const ReadingText& reading = texts[static_cast<uint16_t>(values[c])];
            for (int width = reading.length; width < 5; ++width)
                *p++ = ' ';
            std::memcpy(p, &reading, sizeof reading); // the line buffer has room for a whole entry
            p += reading.length;
        }
    } else {
        for (int c = 0; c < columns; ++c) {
            *p++ = delimiter;
            const ReadingText& reading = texts[static_cast<uint16_t>(values[c])];
            std::memcpy(p, &reading, sizeof reading); // the line buffer has room for a whole entry
            p += reading.length;
        }
    }
    return static_cast<int>(p - buf);
}

} // namespace

void AppendAsciiLine(std::string& out, const EngineOptions& options, int32_t day, int32_t second, double z,
                     const int16_t* values, int columns) {
    char buf[1024];
    if (columns > kMaxColumns)
        columns = kMaxColumns;
    DayText dayText;
    int n = FormatLine(buf, options, dayText, day, second, z, values, columns);
    out.append(buf, static_cast<size_t>(n));
}

std::string WriteRawAscii(const std::string& outputName, const EngineOptions& o, const DataHeader& h,
                          const ObservationTable& table, char* text, int32_t textCapacity) {
    (void)text;
    BlockWriter writer;
    std::string err = writer.Open(outputName);
    if (!err.empty())
        return err;
    CoreLog("Converting......... " + outputName);

    // Bytes collected before a write: the engine's text buffer less room for one line. Chunks of
    // rows reach the file in writes of their whole size; the bytes a file of fewer than this many
    // bytes holds all go out when it is closed.
    const int32_t threshold = textCapacity - 500;
    const int columns = table.columns > kMaxColumns ? kMaxColumns : table.columns;
    const SiteSun sun(h.Latitude * kDegToRad, -h.Longitude * kDegToRad);
    const bool shadow = h.HasShadowband && h.FirstShadowbandColumn >= 1 && h.FirstShadowbandColumn <= columns;

    // Rows are formatted in chunks on every core; the time of the first row of each chunk is
    // found by stepping through the table once, as the single pass would.
    constexpr int32_t kChunkRows = 1024; // some 160 KB of text a chunk for 25 columns
    const int64_t chunks = (static_cast<int64_t>(table.rows) + kChunkRows - 1) / kChunkRows;
    std::vector<std::pair<int32_t, int32_t>> chunkTime(static_cast<size_t>(chunks));
    {
        int32_t day = h.FirstDay, second = h.FirstSecond;
        for (int32_t r = 0; r < table.rows; ++r) {
            if (r % kChunkRows == 0)
                chunkTime[static_cast<size_t>(r / kChunkRows)] = {day, second};
            AdvanceTime(day, second, h.RecordInterval);
        }
    }
    const int workers = WorkerThreads();
    const int slots = 2 * workers;
    const size_t lineBound = 128 + static_cast<size_t>(columns) * 8;
    // The buffers are made here, on the calling thread, where a lack of memory is reported.
    const size_t chunkBound = lineBound * static_cast<size_t>(std::min<int64_t>(kChunkRows, table.rows));
    std::vector<std::vector<char>> buffers(static_cast<size_t>(slots), std::vector<char>(chunkBound));
    std::vector<size_t> used(static_cast<size_t>(slots), 0);

    auto produce = [&](int64_t chunk, int slot) {
        std::vector<char>& buf = buffers[static_cast<size_t>(slot)];
        const int32_t first = static_cast<int32_t>(chunk * kChunkRows);
        const int32_t last = std::min<int32_t>(table.rows, first + kChunkRows);
        char* cursor = buf.data();
        DayText dayText;
        int32_t day = chunkTime[static_cast<size_t>(chunk)].first;
        int32_t second = chunkTime[static_cast<size_t>(chunk)].second;
        for (int32_t r = first; r < last; ++r) {
            const int16_t* values = table.row(r);
            double z;
            bool dayRow;
            if (shadow) {
                dayRow = values[h.FirstShadowbandColumn - 1] >= 0;
                z = dayRow ? 2.0 : -2.0;
                if (o.IncludeCZA && (dayRow || o.IncludeNight))
                    z = sun.CosZenith(day, second);
            } else {
                z = (!o.IncludeNight || o.IncludeCZA) ? sun.CosZenith(day, second) : 2.0;
                dayRow = z > 0;
            }
            if (o.IncludeNight || dayRow) {
                cursor += FormatLine(cursor, o, dayText, day, second, z, values, columns);
                *cursor++ = '\r';
                if (o.CRLF)
                    *cursor++ = '\n';
            }
            AdvanceTime(day, second, h.RecordInterval);
        }
        used[static_cast<size_t>(slot)] = static_cast<size_t>(cursor - buf.data());
    };

    std::vector<char> carry; // output of small chunks until it is worth a write
    bool failed = false;
    auto consume = [&](int64_t chunk, int slot) {
        const char* data = buffers[static_cast<size_t>(slot)].data();
        const size_t n = used[static_cast<size_t>(slot)];
        int rc = 0;
        if (carry.empty() && n >= static_cast<size_t>(threshold)) {
            char* end = const_cast<char*>(data) + n;
            rc = writer.FlushIfDue(data, end, threshold);
        } else {
            carry.insert(carry.end(), data, data + n);
            char* end = carry.data() + carry.size();
            rc = writer.FlushIfDue(carry.data(), end, threshold);
            carry.resize(static_cast<size_t>(end - carry.data()));
        }
        if (rc != 0) {
            failed = true;
            return false;
        }
        const int32_t first = static_cast<int32_t>(chunk * kChunkRows);
        const int32_t last = std::min<int32_t>(table.rows, first + kChunkRows);
        for (int32_t r = (first / 50 + 1) * 50; r <= last; r += 50)
            CoreProgress4(r, table.rows);
        return true;
    };
    RunOrderedChunks(chunks, workers, slots, produce, consume);

    if (failed) {
        writer.Abandon();
        return "File-write error";
    }
    CoreProgress4(200, 100);
    char* end = carry.data() + carry.size();
    if (!writer.Finish(carry.data(), end, false).empty())
        return "Error at File Closure.";
    return {};
}

} // namespace lumlog
