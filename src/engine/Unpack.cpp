// The unpacker: header decoding and record decoding of a binary data file.
//
// Decoding is one pass over the file image with no allocation: the record layout (letter
// templates of at most 255 letters), a scratch array of 64 values and the nibble state are the
// only working storage besides the header and the table cursor. Every read is checked against the
// bytes left in the stream and every row against the room left in the table.
//
// Choices made where the data format leaves room:
// - A header whose channel description yields more than 64 values per record is refused with the
//   error bit kHeaderColumns and the message "More than 64 Data Columns" (appended with ", " after
//   an earlier message). Such a file cannot be held in the observation table; decoding it would
//   overrun the 64-value scratch row.
// - A record interval of 0 leaves the first time unrounded (the rounding divides by it), and the
//   header is refused with the error bit kHeaderInterval and the message "Bad Averaging Interval"
//   (appended with ", " after an earlier message): every record would carry the same time.
// - Direct-normal conversion at sin e = 0 (sun exactly on the horizon): the factor 1 / sin e is taken
//   as growing without bound, so a reading of 0 stays 0, a positive reading is clipped to 8191 and
//   a negative one becomes missing (current layout) or 0 (older layout), exactly as the clipping
//   rules treat any product too large to store.
// - The older layout's tolerance of a damaged tail covers damaged data only: a table that is too
//   small (and cannot grow) is always a failure, never a silently shortened table.
// - The table's size is a first reservation: records that need more room ask the caller for a
//   larger table (`GrowTable`) and go on where they stopped, so the rows are the same as in a table
//   that was large enough from the start.
// - After a failed byte-count check the header decoder still derives the head model, the
//   shadowband channel count and the column layout (without adding error bits), so that a header
//   read from the first bytes of a long file can still be reported in full.
#include "engine/Unpack.h"

#include "base/DateTime.h"
#include "base/Notify.h"
#include "solar/SolarPosition.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace lumlog {

namespace {

constexpr double kPiUnpack = 3.14159265; // the site's angles are converted with this value of pi
constexpr double kMaxConverted = 8191.0;

inline double BinaryAngleDegrees(int32_t v) { return static_cast<int16_t>(v) * 360.0 / 65536.0; }

int CounterCount(int32_t control) {
    int n = 0;
    for (int k = 0; k < 6; ++k)
        if ((static_cast<uint32_t>(control) >> (4 * k)) & 0xF)
            ++n;
    return n;
}

// 12-bit value starting at nibble k of b (big-endian nibble order).
inline int32_t Value12(const uint8_t* b, int32_t k) {
    const uint8_t* q = b + (k >> 1);
    if (k & 1)
        return ((q[0] & 0x0F) << 8) | q[1];
    return (q[0] << 4) | (q[1] >> 4);
}

inline int32_t Signed12Times2(int32_t v) { return ((v & 0x800) ? v - 4096 : v) * 2; }

// Asked when the next rows (cells values) do not fit between cursor and end: moves both into a
// larger table, or returns false.
using MoreRoom = std::function<bool(int64_t cells, int16_t*& cursor, int16_t*& end)>;

// Direct horizontal reading -> direct normal reading at sine of elevation sinE.
// current: clip rules of the current layout (negative overflow -> missing), else older (negative -> 0).
inline int16_t ConvertDirect(int16_t value, double sinE, bool current) {
    if (value == kMissing)
        return value;
    if (value == 0)
        return 0;
    const double v = sinE == 0.0 ? (value > 0 ? std::numeric_limits<double>::infinity()
                                              : -std::numeric_limits<double>::infinity())
                                 : value / sinE;
    if (current) {
        if (std::fabs(v) > kMaxConverted)
            return v > 0 ? static_cast<int16_t>(8191) : kMissing;
        return static_cast<int16_t>(std::nearbyint(v));
    }
    if (v < 0)
        return 0;
    if (v > kMaxConverted)
        return 8191;
    return static_cast<int16_t>(std::nearbyint(v));
}

double SineOfElevation(const DataHeader& h, int32_t day, int32_t second) {
    const double rad = kPiUnpack / 180.0;
    SolarPos p = SolarPosition(day, second / 3600.0, h.Latitude * rad, -h.Longitude * rad);
    return std::sin(p.elevation);
}

// Advances the decoder's time cursor by rows record intervals. False when the day number would
// leave the range of the header's fields.
bool AdvanceRows(DataHeader& h, int64_t rows) {
    int64_t s = static_cast<int64_t>(h.CurrentSecond) + rows * static_cast<int64_t>(h.RecordInterval);
    int64_t d = h.CurrentDay;
    if (s >= kSecondsPerDay) {
        d += s / kSecondsPerDay;
        s %= kSecondsPerDay;
    }
    if (d > std::numeric_limits<int32_t>::max())
        return false;
    h.CurrentDay = static_cast<int32_t>(d);
    h.CurrentSecond = static_cast<int32_t>(s);
    return true;
}

void AppendMessage(std::string& message, const char* text) {
    if (!message.empty())
        message += ", ";
    message += text;
}

void ClearDerived(DataHeader& h) {
    for (auto& s : h.Labels1)
        s.clear();
    for (auto& s : h.Labels2)
        s.clear();
    h.AngleCorrected = false;
}

// Head model, shadowband channels, columns and time cursor after a header has been read.
void SetDerivedLayout(DataHeader& h) {
    RecordLayout layout;
    if (BuildRecordLayout(h, layout)) {
        h.DataColumns = static_cast<int16_t>(layout.dayCount);
        h.FirstShadowbandColumn = layout.firstShadowbandColumn;
    } else {
        h.DataColumns = 0;
        h.FirstShadowbandColumn = -1;
    }
    h.RecordCount = 0;
    h.CurrentDay = h.FirstDay;
    h.CurrentSecond = h.FirstSecond;
}

int16_t DecodeCurrentHeader(DataHeader& h, const uint8_t* image, int32_t length, int64_t fileLength,
                            std::string& message) {
    FieldSlots s{};
    const uint8_t* p = image;
    int32_t left = length;
    const int n = FieldTemplate(kCurrentHeaderTemplate, p, left, s);
    h.HasGaps = false;
    h.StandardMet = false;
    h.Revision = static_cast<int16_t>(s[1]);
    h.UnitId = s[2];
    h.HeadId = s[3];
    h.Longitude = BinaryAngleDegrees(s[4]);
    h.Latitude = BinaryAngleDegrees(s[5]);
    h.ControlByte = static_cast<int16_t>(s[6]);
    h.SampleInterval = s[7];
    h.RecordInterval = s[8];
    h.FirstDay = s[9];
    h.FirstSecond = s[10];
    h.ShadowbandChannels = static_cast<int16_t>(s[11]);
    h.DaytimeMask = s[12];
    h.AllTimeMask = s[13];
    h.CounterControl = s[14];
    h.ByteCount = s[15];
    h.ErrorFlags = static_cast<int16_t>(s[16]);
    h.Archived = h.ByteCount == 0;
    RoundFirstTime(h.FirstSecond, h.FirstDay, h.RecordInterval);
    h.DummyData = (h.ControlByte & 0x08) != 0;
    h.HasShadowband = (h.ControlByte & 0x20) != 0;
    h.HeadModel = kMultifilter;
    if (!h.HasShadowband)
        h.ShadowbandChannels = 0;

    int16_t bits = 0;
    bool stop = false;
    if (n < 16) {
        message = "File too short to contain header!";
        bits = kHeaderShort;
        stop = true;
    } else if (static_cast<int64_t>(h.ByteCount) > fileLength - kCurrentHeaderBytes) {
        message = "Internal byte count > file length!";
        bits = kHeaderShort;
        stop = true;
    }
    const bool badDiodes = h.HasShadowband && (h.ShadowbandChannels < 1 || h.ShadowbandChannels > 7);
    SetDerivedLayout(h);
    if (stop)
        return bits;
    if (badDiodes) {
        bits += kHeaderDiodes;
        message = "Bad Diode Count";
    } else {
        RecordLayout layout;
        if (!BuildRecordLayout(h, layout)) {
            bits += kHeaderColumns;
            AppendMessage(message, "More than 64 Data Columns");
        }
    }
    if (h.FirstSecond > kSecondsPerDay) {
        AppendMessage(message, "Bad Time");
        bits += kHeaderBadTime;
    }
    if (h.RecordInterval <= 0) {
        AppendMessage(message, "Bad Averaging Interval");
        bits += kHeaderInterval;
    }
    return bits;
}

int16_t DecodeOlderHeader(DataHeader& h, const uint8_t* image, int32_t length, int64_t fileLength,
                          std::string& message) {
    FieldSlots s{};
    const uint8_t* p = image;
    int32_t left = length;
    const int n = FieldTemplate(kOlderHeaderTemplate, p, left, s);
    h.HasGaps = false;
    h.Revision = static_cast<int16_t>(s[1]);
    h.UnitId = s[2];
    h.HeadId = s[2];
    h.CounterControl = 0;
    h.Longitude = BinaryAngleDegrees(s[3]);
    h.Latitude = BinaryAngleDegrees(s[4]);
    h.ControlByte = static_cast<int16_t>(s[5]);
    h.AllTimeMask = s[6];
    h.DaytimeMask = s[7]; // the bipolar mask
    h.SampleInterval = s[8];
    h.RecordInterval = s[9];
    h.FirstSecond = s[10];
    h.FirstDay = s[11];
    h.ByteCount = s[14];
    h.ErrorFlags = 0;
    h.Archived = false;
    RoundFirstTime(h.FirstSecond, h.FirstDay, h.RecordInterval);
    h.DummyData = (h.ControlByte & 0x08) != 0;
    h.StandardMet = (h.ControlByte & 0x10) != 0;
    h.HasShadowband = (h.ControlByte & 0x20) != 0;

    int16_t bits = 0;
    bool stop = false;
    if (n < 14) {
        message = "File too short to contain header!";
        bits = kHeaderShort;
        stop = true;
    } else if (static_cast<int64_t>(h.ByteCount) > fileLength - kOlderHeaderBytes) {
        message = "Internal byte count > file length!";
        bits = kHeaderShort;
        stop = true;
    }
    h.HeadModel = kUnknownHead;
    h.ShadowbandChannels = 1;
    int16_t more = 0;
    std::string text;
    switch (h.Revision) {
    case 10:
    case 11:
    case 12: {
        h.HeadModel = kMultifilter;
        const int diodes = static_cast<int16_t>(s[13]) / 256;
        h.ShadowbandChannels = static_cast<int16_t>(diodes);
        if (diodes < 1 || diodes > 7) {
            more += kHeaderDiodes;
            text = "Bad Diode Count";
        }
        break;
    }
    case 77:
    case 78:
        h.HeadModel = kRadiometer;
        h.ShadowbandChannels = 1;
        break;
    default:
        more += kHeaderRevision;
        text = "Unknown Revision";
        break;
    }
    SetDerivedLayout(h);
    if (stop)
        return bits;
    bits += more;
    message = text;
    if (h.FirstSecond > kSecondsPerDay) {
        AppendMessage(message, "Bad Time");
        bits += kHeaderBadTime;
    }
    if (h.RecordInterval <= 0) {
        AppendMessage(message, "Bad Averaging Interval");
        bits += kHeaderInterval;
    }
    return bits;
}

bool DecodeCurrentRecords(DataHeader& h, const RecordLayout& lay, const uint8_t* s, int32_t length,
                          int16_t*& cursor, int16_t*& end, const ConsumedBytes& consumed,
                          const MoreRoom& more) {
    const int cols = lay.dayCount;
    const int nAlways = lay.alwaysCount;
    const bool convert = h.RecordInterval == h.SampleInterval && !h.DummyData && h.HasShadowband;
    const int D = h.ShadowbandChannels;
    const int directFirst = lay.firstShadowbandColumn - 1 + 2 * D; // 0-based index
    const int32_t mDay = lay.dayBytes;
    const int32_t mNight = lay.nightBytes;
    const bool archived = h.ByteCount == 0;
    int32_t pos = 0;
    int32_t nextRelease = consumed ? kReleaseStep : std::numeric_limits<int32_t>::max();
    auto room = [&](int64_t cells) { return end - cursor >= cells || (more && more(cells, cursor, end)); };

    auto decodeBody = [&](int n, int16_t* row) {
        const uint8_t* b = s + pos;
        const int32_t start = (n + 3) / 4; // nibble index of the first magnitude
        for (int j = 0; j < n; ++j) {
            int32_t v = Value12(b, start + 3 * j);
            if ((b[j >> 3] >> (7 - (j & 7))) & 1)
                v = -v;
            row[j] = static_cast<int16_t>(v);
        }
    };

    while (true) {
        if (pos >= nextRelease) {
            consumed(pos);
            nextRelease = pos > std::numeric_limits<int32_t>::max() - kReleaseStep
                              ? std::numeric_limits<int32_t>::max()
                              : pos + kReleaseStep;
        }
        if (pos >= length)
            return !archived; // an archived stream must end with its end byte
        const uint8_t k = s[pos++];
        if (k == mDay || k == mNight) {
            const bool day = k == mDay;
            const int n = day ? cols : nAlways;
            const int32_t m = day ? mDay : mNight;
            if (length - pos < m || !room(cols))
                return false;
            int16_t* row = cursor;
            if (m > 0)
                decodeBody(n, row);
            pos += m;
            if (!day) {
                for (int c = nAlways; c < cols; ++c)
                    row[c] = kMissing;
            } else if (convert) {
                const double sinE = SineOfElevation(h, h.CurrentDay, h.CurrentSecond);
                for (int c = directFirst; c < directFirst + D; ++c)
                    row[c] = ConvertDirect(row[c], sinE, true);
            }
            cursor += cols;
            ++h.RecordCount;
            if (!AdvanceRows(h, 1) || h.RecordCount == std::numeric_limits<int32_t>::max())
                return false;
        } else if (k == kGapRecord) {
            h.HasGaps = true;
            if (length - pos < 4)
                return false;
            const uint32_t g = (static_cast<uint32_t>(s[pos]) << 24) |
                               (static_cast<uint32_t>(s[pos + 1]) << 16) |
                               (static_cast<uint32_t>(s[pos + 2]) << 8) | s[pos + 3];
            pos += 4;
            if (g < 1 || g > kMaxGapRows)
                return false;
            if (!room(static_cast<int64_t>(g) * cols))
                return false;
            if (static_cast<int64_t>(h.RecordCount) + g >= std::numeric_limits<int32_t>::max())
                return false;
            const size_t cells = static_cast<size_t>(g) * static_cast<size_t>(cols);
            std::fill(cursor, cursor + cells, kMissing);
            cursor += cells;
            h.RecordCount += static_cast<int32_t>(g);
            if (!AdvanceRows(h, g))
                return false;
        } else if (k == kEndRecord && archived) {
            return true;
        } else {
            return false;
        }
    }
}

bool DecodeOlderRecords(DataHeader& h, const RecordLayout& lay, const uint8_t* s, int32_t length,
                        int16_t*& cursor, int16_t*& end, const ConsumedBytes& consumed,
                        const MoreRoom& more) {
    const int cols = lay.dayCount;
    const int nAlways = lay.alwaysCount;
    const int nShadow = lay.shadowCount;
    const bool convert = h.HeadModel == kMultifilter && h.SampleInterval == h.RecordInterval &&
                         !h.DummyData && h.HasShadowband;
    const int D = h.ShadowbandChannels;
    char letters[512];
    int nDay = 0;
    for (int i = 0; i < nShadow; ++i)
        letters[nDay++] = lay.shadow[i];
    for (int i = 0; i < nAlways; ++i)
        letters[nDay++] = lay.always[i];
    const char* nightLetters = lay.always;
    const int32_t nightLen = lay.nightBytes;

    // status: 0 running, 1 short/bad length, 2 too long / stray end byte, 3 short read,
    // 4 bad gap, 5 table full (never tolerated).
    int status = 0;
    int32_t pos = 0;
    int32_t lastL = 0;
    int32_t nextRelease = consumed ? kReleaseStep : std::numeric_limits<int32_t>::max();
    auto room = [&](int64_t cells) { return end - cursor >= cells || (more && more(cells, cursor, end)); };
    while (status == 0 && pos < length) {
        if (pos >= nextRelease) {
            consumed(pos);
            nextRelease = pos > std::numeric_limits<int32_t>::max() - kReleaseStep
                              ? std::numeric_limits<int32_t>::max()
                              : pos + kReleaseStep;
        }
        const int32_t L = s[pos++];
        lastL = L;
        if (L == kEndRecord) {
            if (h.ByteCount == 0)
                return true;
            status = 2;
        } else if (L == kGapRecord) {
            h.HasGaps = true;
            if (length - pos < 4) {
                status = 1;
                break;
            }
            const uint32_t g = (static_cast<uint32_t>(s[pos]) << 24) |
                               (static_cast<uint32_t>(s[pos + 1]) << 16) |
                               (static_cast<uint32_t>(s[pos + 2]) << 8) | s[pos + 3];
            pos += 4;
            if (g < 1 || g > kMaxGapRows ||
                static_cast<int64_t>(h.RecordCount) + g >= std::numeric_limits<int32_t>::max()) {
                status = 4;
            } else if (!room(static_cast<int64_t>(g) * cols)) {
                status = 5;
            } else {
                const size_t cells = static_cast<size_t>(g) * static_cast<size_t>(cols);
                std::fill(cursor, cursor + cells, kMissing);
                cursor += cells;
                h.RecordCount += static_cast<int32_t>(g);
                if (!AdvanceRows(h, g))
                    status = 4;
            }
        } else if (L < nightLen) {
            status = 1;
        } else {
            const bool day = L > nightLen && h.HasShadowband;
            const int n = day ? nDay : nAlways;
            const char* tl = day ? letters : nightLetters;
            const int32_t expected = OlderRecordBytes(n);
            if (L < expected) {
                status = 1;
            } else if (L > expected) {
                status = 2;
            } else if (length - pos < L) {
                status = 3;
            } else if (!room(cols)) {
                status = 5;
            } else {
                int16_t* row = cursor;
                int16_t* dst = (!day && h.HasShadowband) ? row + nShadow : row;
                const uint8_t* b = s + pos;
                for (int j = 0; j < n; ++j) {
                    int32_t v = Value12(b, 3 * j);
                    if (tl[j] == 't')
                        v = Signed12Times2(v);
                    dst[j] = static_cast<int16_t>(v);
                }
                pos += L;
                if (h.HasShadowband && !day) {
                    for (int c = 0; c < nShadow; ++c)
                        row[c] = kMissing;
                } else if (day) {
                    if (h.HeadModel == kRadiometer && nShadow >= 4 && (row[3] < 2200 || row[3] > 3500))
                        h.HeadModel = kPhotometer;
                    if (convert) {
                        const double sinE = SineOfElevation(h, h.CurrentDay, h.CurrentSecond);
                        for (int c = 2 * D; c < 3 * D; ++c)
                            row[c] = ConvertDirect(row[c], sinE, false);
                    }
                }
                cursor += cols;
                ++h.RecordCount;
                if (!AdvanceRows(h, 1) || h.RecordCount == std::numeric_limits<int32_t>::max())
                    status = 4;
            }
        }
    }
    if (status == 0)
        return true;
    if (status == 5)
        return false;
    // A damaged tail of an older file: the rows decoded so far are kept.
    return length - pos < lastL + 10;
}

} // namespace

int16_t DirectNormalReading(int16_t horizontal, double sinElevation, bool currentLayout) {
    return ConvertDirect(horizontal, sinElevation, currentLayout);
}

int FieldTemplate(std::string_view tmpl, const uint8_t*& cursor, int32_t& left, FieldSlots& slots,
                  int pendingByte) {
    int count = 0;
    bool pending = pendingByte >= 0 && pendingByte <= 255;
    uint8_t pend = static_cast<uint8_t>(pending ? pendingByte : 0);
    if (left < 0 || cursor == nullptr)
        left = 0;
    for (char c : tmpl) {
        if (c == ' ')
            continue;
        if (count >= kMaxColumns)
            break;
        const uint8_t* p = cursor;
        int32_t v = 0;
        int used = 0;
        switch (c) {
        case 'C':
            if (left < 1)
                return count;
            v = p[0];
            used = 1;
            pending = false;
            break;
        case 'I':
        case 'i':
            if (left < 2)
                return count;
            v = (p[0] << 8) | p[1];
            if (c == 'i')
                v = static_cast<int16_t>(static_cast<uint16_t>(v));
            used = 2;
            pending = false;
            break;
        case 'X':
            if (left < 3)
                return count;
            v = (p[0] << 16) | (p[1] << 8) | p[2];
            used = 3;
            pending = false;
            break;
        case 'L':
            if (left < 4)
                return count;
            v = static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 24) |
                                     (static_cast<uint32_t>(p[1]) << 16) |
                                     (static_cast<uint32_t>(p[2]) << 8) | p[3]);
            used = 4;
            pending = false;
            break;
        case 'T':
        case 't':
            if (pending) {
                if (left < 1)
                    return count;
                v = ((pend & 0x0F) << 8) | p[0];
                used = 1;
                pending = false;
            } else {
                if (left < 2)
                    return count;
                v = (p[0] << 4) | (p[1] >> 4);
                pend = p[1];
                used = 2;
                pending = true;
            }
            if (c == 't')
                v = Signed12Times2(v);
            break;
        default: return count; // not a field letter
        }
        cursor += used;
        left -= used;
        slots[++count] = v;
    }
    return count;
}

bool BuildRecordLayout(const DataHeader& h, RecordLayout& lay) {
    lay = RecordLayout{};
    lay.current = h.Revision == kCurrentRevision;
    int na = 0;
    int ns = 0;
    int nd = 0;
    if (lay.current) {
        na = std::popcount(static_cast<uint32_t>(h.AllTimeMask)) + CounterCount(h.CounterControl);
        for (int i = 0; i < na; ++i)
            lay.always[i] = 'T';
        if (h.HasShadowband) {
            if (h.ShadowbandChannels < 0 || h.ShadowbandChannels > 21)
                return false;
            ns = 3 * h.ShadowbandChannels;
        }
        nd = na + ns + std::popcount(static_cast<uint32_t>(h.DaytimeMask));
        if (nd > kMaxColumns)
            return false;
        for (int i = 0; i < ns; ++i)
            lay.shadow[i] = 'T';
        lay.alwaysCount = na;
        lay.shadowCount = ns;
        lay.dayCount = nd;
        lay.firstShadowbandColumn = h.HasShadowband ? static_cast<int16_t>(na + 1) : int16_t{-1};
        lay.nightBytes = CurrentRecordBytes(na);
        lay.dayBytes = CurrentRecordBytes(nd);
        return true;
    }
    if (h.StandardMet) {
        const char* met = h.Revision == 12 ? "TTtTTtTTTT" : "TTT";
        for (const char* c = met; *c; ++c)
            lay.always[na++] = *c;
    }
    for (int bit = 0; bit < 16; ++bit) {
        const uint32_t m = 1u << bit;
        if (static_cast<uint32_t>(h.AllTimeMask) & m)
            lay.always[na++] = (static_cast<uint32_t>(h.DaytimeMask) & m) ? 't' : 'T';
    }
    if (h.HasShadowband) {
        int per = 0;
        if (h.HeadModel == kMultifilter)
            per = 3;
        else if (h.HeadModel == kRadiometer || h.HeadModel == kPhotometer)
            per = 4;
        else
            return false;
        if (h.ShadowbandChannels < 0 || h.ShadowbandChannels > 21)
            return false;
        ns = per * h.ShadowbandChannels;
    }
    nd = na + ns;
    if (nd > kMaxColumns)
        return false;
    for (int i = 0; i < ns; ++i)
        lay.shadow[i] = 'T';
    lay.alwaysCount = na;
    lay.shadowCount = ns;
    lay.dayCount = nd;
    lay.firstShadowbandColumn = h.HasShadowband ? int16_t{1} : int16_t{-1};
    lay.nightBytes = OlderRecordBytes(na);
    lay.dayBytes = OlderRecordBytes(nd);
    return true;
}

void RoundFirstTime(int32_t& second, int32_t& day, int32_t interval) {
    if (interval <= 0)
        return;
    const int32_t r = second % interval;
    if (r <= 0)
        return;
    if (r < interval / 2) {
        second -= r;
    } else {
        second = second - r + interval;
        if (second >= kSecondsPerDay) {
            second -= kSecondsPerDay;
            ++day;
        }
    }
}

int16_t DecodeHeader(DataHeader& header, const uint8_t* image, int32_t length, std::string& message) {
    if (image == nullptr || length < 0)
        length = 0;
    return DecodeFileHeader(header, image, length, length, message);
}

int16_t DecodeFileHeader(DataHeader& header, const uint8_t* head, int32_t length, int64_t fileLength,
                         std::string& message) {
    message.clear();
    ClearDerived(header);
    if (head == nullptr || length < 0)
        length = 0;
    if (fileLength < length)
        fileLength = length;
    if (length > 0 && head[0] == kCurrentRevision)
        return DecodeCurrentHeader(header, head, length, fileLength, message);
    return DecodeOlderHeader(header, head, length, fileLength, message);
}

namespace {
bool DecodeRecordsGrowing(DataHeader& header, const uint8_t* stream, int32_t length, int16_t*& cursor,
                          int16_t* end, const ConsumedBytes& consumed, const MoreRoom& more) {
    RecordLayout layout;
    if (!BuildRecordLayout(header, layout))
        return false;
    if (stream == nullptr || length < 0)
        length = 0;
    if (cursor == nullptr || end == nullptr || end < cursor)
        end = cursor;
    header.DataColumns = static_cast<int16_t>(layout.dayCount);
    header.FirstShadowbandColumn = layout.firstShadowbandColumn;
    header.CurrentDay = header.FirstDay;
    header.CurrentSecond = header.FirstSecond;
    header.RecordCount = 0;
    if (layout.current)
        return DecodeCurrentRecords(header, layout, stream, length, cursor, end, consumed, more);
    return DecodeOlderRecords(header, layout, stream, length, cursor, end, consumed, more);
}

// Where the record stream of an image whose header decoded starts, and its length.
void RecordStreamOf(const DataHeader& header, const uint8_t* image, int32_t length, int32_t& headerBytes,
                    int32_t& streamLength) {
    headerBytes = image[0] == kCurrentRevision ? kCurrentHeaderBytes : kOlderHeaderBytes;
    streamLength = header.ByteCount != 0 ? header.ByteCount : length - headerBytes;
}
} // namespace

int32_t ScanRecords(DataHeader& header, const uint8_t* image, int32_t length, const ConsumedBytes& consumed) {
    if (image == nullptr || length < 0)
        length = 0;
    std::string message;
    if (DecodeHeader(header, image, length, message) != 0)
        return -1;
    int32_t headerBytes = 0, streamLength = 0;
    RecordStreamOf(header, image, length, headerBytes, streamLength);
    // The rows land in one small buffer that starts over whenever it is full: the decoder never
    // reads a row it has written, and only the header's counts are kept.
    std::vector<int16_t> rows(static_cast<size_t>(4096) * kMaxColumns);
    int16_t* cursor = rows.data();
    int16_t* end = rows.data() + rows.size();
    MoreRoom more = [&rows](int64_t cells, int16_t*& at, int16_t*& limit) {
        if (cells > static_cast<int64_t>(rows.size()))
            rows.resize(static_cast<size_t>(cells));
        at = rows.data();
        limit = rows.data() + rows.size();
        return true;
    };
    ConsumedBytes fromImageStart;
    if (consumed)
        fromImageStart = [&consumed, headerBytes](int32_t upTo) { consumed(headerBytes + upTo); };
    return DecodeRecordsGrowing(header, image + headerBytes, streamLength, cursor, end, fromImageStart, more)
               ? 0
               : -2;
}

bool DecodeRecords(DataHeader& header, const uint8_t* stream, int32_t length, int16_t*& cursor, int16_t* end,
                   const ConsumedBytes& consumed) {
    return DecodeRecordsGrowing(header, stream, length, cursor, end, consumed, {});
}

int32_t UnpackBuffer(DataHeader& header, const uint8_t* image, int32_t length, int16_t* table,
                     int32_t tableCapacityBytes, bool log, const ConsumedBytes& consumed,
                     const GrowTable& grow) {
    if (image == nullptr || length < 0)
        length = 0;
    std::string message;
    const int16_t bits = DecodeHeader(header, image, length, message);
    if (bits != 0) {
        if (log)
            CoreLog("Header Error(s): " + message);
        return -1;
    }
    int32_t headerBytes = 0, streamLength = 0;
    RecordStreamOf(header, image, length, headerBytes, streamLength);
    int16_t* cursor = table;
    int16_t* end = table;
    if (table != nullptr && tableCapacityBytes > 0)
        end = table + tableCapacityBytes / 2;
    ConsumedBytes fromImageStart;
    if (consumed)
        fromImageStart = [&consumed, headerBytes](int32_t upTo) { consumed(headerBytes + upTo); };
    MoreRoom more;
    if (grow)
        more = [&](int64_t cells, int16_t*& at, int16_t*& limit) {
            const int64_t used = at - table;
            int32_t capacity = static_cast<int32_t>((limit - table) * 2);
            if (!grow((used + cells) * 2, table, capacity) || table == nullptr || capacity / 2 < used + cells)
                return false;
            at = table + used;
            limit = table + capacity / 2;
            return true;
        };
    if (!DecodeRecordsGrowing(header, image + headerBytes, streamLength, cursor, end, fromImageStart, more)) {
        if (log)
            CoreLog("Internal data error in this file....");
        return -2;
    }
    return static_cast<int32_t>(cursor - table) * 2;
}

} // namespace lumlog
