#include "engine/AsciiOutput.h"

#include "base/BlockIO.h"
#include "base/DateTime.h"
#include "base/Notify.h"
#include "solar/SolarPosition.h"

#include <cmath>
#include <cstring>

namespace lumlog {

namespace {

const double kDegToRad = M_PI / 180.0;

// Writes the line into buf (room for the widest line: 64 columns of 6 + delimiters + time fields).
// Returns its length.
int FormatLine(char* buf, const EngineOptions& o, int32_t day, int32_t second, double z, const int16_t* values,
               int columns) {
    char* p = buf;
    const double t = day + second / 86400.0;
    if (o.SplitDay) {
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
    p += FormatFixedTo(p, 5, z);
    for (int c = 0; c < columns; ++c) {
        *p++ = o.Delimiter;
        int v = values[c];
        char digits[8];
        int n = 0;
        unsigned u = v < 0 ? static_cast<unsigned>(-v) : static_cast<unsigned>(v);
        do {
            digits[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        int width = n + (v < 0 ? 1 : 0);
        if (o.PreserveColumns)
            for (; width < 5; ++width)
                *p++ = ' ';
        if (v < 0)
            *p++ = '-';
        while (n)
            *p++ = digits[--n];
    }
    return static_cast<int>(p - buf);
}

} // namespace

void AppendAsciiLine(std::string& out, const EngineOptions& options, int32_t day, int32_t second, double z,
                     const int16_t* values, int columns) {
    char buf[1024];
    if (columns > kMaxColumns)
        columns = kMaxColumns;
    int n = FormatLine(buf, options, day, second, z, values, columns);
    out.append(buf, static_cast<size_t>(n));
}

std::string WriteRawAscii(const std::string& outputName, const EngineOptions& o, const DataHeader& h,
                          const ObservationTable& table, char* text, int32_t textCapacity) {
    BlockWriter writer;
    std::string err = writer.Open(outputName);
    if (!err.empty())
        return err;
    CoreLog("Converting......... " + outputName);

    const int32_t threshold = textCapacity - 500;
    const int columns = table.columns > kMaxColumns ? kMaxColumns : table.columns;
    const double lat = h.Latitude * kDegToRad;
    const double lonEast = -h.Longitude * kDegToRad;
    const bool shadow = h.HasShadowband && h.FirstShadowbandColumn >= 1 && h.FirstShadowbandColumn <= columns;
    int32_t day = h.FirstDay, second = h.FirstSecond;
    char* cursor = text;
    bool failed = false;

    auto cosZenith = [&]() { return std::sin(SolarPosition(day, second / 3600.0, lat, lonEast).elevation); };

    for (int32_t r = 1; r <= table.rows; ++r) {
        const int16_t* values = table.row(r - 1);
        double z;
        bool dayRow;
        if (shadow) {
            dayRow = values[h.FirstShadowbandColumn - 1] >= 0;
            z = dayRow ? 2.0 : -2.0;
            if (o.IncludeCZA && (dayRow || o.IncludeNight))
                z = cosZenith();
        } else {
            z = (!o.IncludeNight || o.IncludeCZA) ? cosZenith() : 2.0;
            dayRow = z > 0;
        }
        if (o.IncludeNight || dayRow) {
            cursor += FormatLine(cursor, o, day, second, z, values, columns);
            *cursor++ = '\r';
            if (o.CRLF)
                *cursor++ = '\n';
            if (writer.FlushIfDue(text, cursor, threshold) != 0) {
                failed = true;
                break;
            }
        }
        if (r % 50 == 0)
            CoreProgress4(r, table.rows);
        AdvanceTime(day, second, h.RecordInterval);
    }
    if (failed) {
        writer.Abandon();
        return "File-write error";
    }
    CoreProgress4(200, 100);
    if (!writer.Finish(text, cursor, false).empty())
        return "Error at File Closure.";
    return {};
}

} // namespace lumlog
