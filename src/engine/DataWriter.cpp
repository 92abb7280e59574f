/*
 * Turns a header and rows into a data-file image the unpacker can read. The constructor works out
 * the flags and head model from ControlByte and Revision and builds the record layout once.
 * DayRow, NightRow, Gap and Raw then append to stream_: rows go through Current (sign nibbles,
 * then 12-bit magnitudes) or Older (one 12-bit code per value, chosen by column letter). Finish is
 * const: it puts EncodeHeader's bytes, with the byte count for the chosen StreamEnd, in front of a
 * copy of the stream, so it can be called more than once.
 */
#include "engine/DataWriter.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace lumlog {

namespace {

// Writes the low `bytes` bytes of v, most significant first, and drops any higher bits; for
// example Put(out, 0x012345, 3) appends 01 23 45.
void Put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int b = bytes - 1; b >= 0; --b)
        out.push_back(static_cast<uint8_t>((v >> (8 * b)) & 0xFF));
}

// Packs a run of nibbles into bytes, the last one padded with a zero nibble.
void PackNibbles(std::vector<uint8_t>& out, const uint8_t* nib, int count) {
    for (int i = 0; i < count; i += 2) {
        const uint8_t hi = nib[i];
        // With five nibbles a b c d e the output is ab cd e0, so an odd count always ends in a
        // zero low nibble.
        const uint8_t lo = i + 1 < count ? nib[i + 1] : 0;
        out.push_back(static_cast<uint8_t>((hi << 4) | lo));
    }
}

// Appends the low 12 bits of v as three nibbles, high first (0xABC gives A, B, C); bits above 12
// are dropped, so callers check the range first.
void Push12(uint8_t* nib, int& k, uint32_t v) {
    nib[k++] = static_cast<uint8_t>((v >> 8) & 0xF);
    nib[k++] = static_cast<uint8_t>((v >> 4) & 0xF);
    nib[k++] = static_cast<uint8_t>(v & 0xF);
}

[[noreturn]] void Refuse(const std::string& what, int column, int value) {
    // The column is reported counting from 1.
    throw std::invalid_argument(what + " (value " + std::to_string(value) + " in column " +
                                std::to_string(column + 1) + ")");
}

} // namespace

int16_t BinaryAngle(double degrees) {
    // For example 90 degrees gives 16384 and -90 gives -16384, stored as 0xC000. 180 gives 32768,
    // which the 16-bit mask turns into -32768, and 360 wraps to 0.
    long v = std::lround(degrees * 65536.0 / 360.0);
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF));
}

std::vector<uint8_t> EncodeHeader(const DataHeader& h, int32_t byteCount) {
    std::vector<uint8_t> out;
    // Reads the signed binary angle as its 16 raw bits, so Put writes the two's complement bytes.
    const auto angle = [](double d) { return static_cast<uint32_t>(static_cast<uint16_t>(BinaryAngle(d))); };
    if (h.Revision == kCurrentRevision) {
        out.reserve(kCurrentHeaderBytes);
        // Current layout, 35 bytes, with a 3-byte byte count at offset 31 and the error flags
        // last.
        Put(out, kCurrentRevision, 1);
        Put(out, static_cast<uint32_t>(h.UnitId), 2);
        Put(out, static_cast<uint32_t>(h.HeadId), 2);
        Put(out, angle(h.Longitude), 2);
        Put(out, angle(h.Latitude), 2);
        Put(out, static_cast<uint32_t>(h.ControlByte), 1);
        Put(out, static_cast<uint32_t>(h.SampleInterval), 2);
        Put(out, static_cast<uint32_t>(h.RecordInterval), 2);
        Put(out, static_cast<uint32_t>(h.FirstDay), 2);
        Put(out, static_cast<uint32_t>(h.FirstSecond), 3);
        Put(out, static_cast<uint32_t>(h.ShadowbandChannels), 1);
        Put(out, static_cast<uint32_t>(h.DaytimeMask), 4);
        Put(out, static_cast<uint32_t>(h.AllTimeMask), 4);
        Put(out, static_cast<uint32_t>(h.CounterControl), 3);
        Put(out, static_cast<uint32_t>(byteCount), 3);
        Put(out, static_cast<uint32_t>(h.ErrorFlags), 1);
        return out;
    }
    // Older layout, 27 bytes. The all-time and daytime masks are 2 bytes here and come before the
    // intervals, and the byte count is 2 bytes at offset 25.
    out.reserve(kOlderHeaderBytes);
    Put(out, static_cast<uint32_t>(h.Revision), 1);
    Put(out, static_cast<uint32_t>(h.UnitId), 2);
    Put(out, angle(h.Longitude), 2);
    Put(out, angle(h.Latitude), 2);
    Put(out, static_cast<uint32_t>(h.ControlByte), 1);
    Put(out, static_cast<uint32_t>(h.AllTimeMask), 2);
    Put(out, static_cast<uint32_t>(h.DaytimeMask), 2);
    Put(out, static_cast<uint32_t>(h.SampleInterval), 2);
    Put(out, static_cast<uint32_t>(h.RecordInterval), 2);
    Put(out, static_cast<uint32_t>(h.FirstSecond), 3);
    Put(out, static_cast<uint32_t>(h.FirstDay), 2);
    Put(out, 0, 2);
    const bool multifilter = h.Revision >= 10 && h.Revision <= 12;
    // Only revisions 10..12 carry the channel count, scaled by 256: 3 channels are written as
    // 0x0300.
    Put(out, multifilter ? static_cast<uint32_t>(h.ShadowbandChannels) * 256u : 0u, 2);
    Put(out, static_cast<uint32_t>(byteCount), 2);
    return out;
}

DataWriter::DataWriter(const DataHeader& header) : header_(header) {
    // Bit 0x08 of ControlByte marks dummy data and bit 0x20 a shadowband; these flags override
    // whatever the caller set in the header.
    header_.DummyData = (header_.ControlByte & 0x08) != 0;
    header_.HasShadowband = (header_.ControlByte & 0x20) != 0;
    if (header_.Revision == kCurrentRevision) {
        header_.StandardMet = false;
        header_.HeadModel = kMultifilter;
    } else {
        header_.StandardMet = (header_.ControlByte & 0x10) != 0;
        if (header_.Revision >= 10 && header_.Revision <= 12)
            header_.HeadModel = kMultifilter;
        else if (header_.Revision == 77 || header_.Revision == 78) {
            if (header_.HeadModel != kPhotometer)
                header_.HeadModel = kRadiometer;
            header_.ShadowbandChannels = 1;
        } else
            header_.HeadModel = kUnknownHead;
    }
    // The layout has to be built before the channel-count check and before DataColumns is filled
    // in, since both of those depend on header_ as adjusted above.
    if (!BuildRecordLayout(header_, layout_))
        throw std::invalid_argument("channel description gives no usable record layout");
    if (header_.HasShadowband && (header_.ShadowbandChannels < 1 || header_.ShadowbandChannels > 7))
        throw std::invalid_argument("shadowband channel count outside 1..7");
    header_.DataColumns = static_cast<int16_t>(layout_.dayCount);
    header_.FirstShadowbandColumn = layout_.firstShadowbandColumn;
}

void DataWriter::Current(const int16_t* values, int n) {
    uint8_t nib[16 + 3 * kMaxColumns + 2] = {};
    int k = 0;
    // One sign nibble for every four values. Value j sets bit 8 >> (j % 4) of nibble j / 4, so a
    // negative value in column 5 sets 0b0100 in nibble 1.
    const int signNibbles = (n + 3) / 4;
    for (int j = 0; j < n; ++j)
        if (values[j] < 0)
            nib[j / 4] |= static_cast<uint8_t>(8 >> (j % 4));
    k = signNibbles;
    for (int j = 0; j < n; ++j) {
        const int v = values[j];
        const int mag = v < 0 ? -v : v;
        // Magnitudes are limited to 12 bits, so the range is -4095..4095. With n = 5 there are 2
        // sign nibbles plus 15 magnitude nibbles, which pack into 9 body bytes.
        if (mag > 4095)
            Refuse("magnitude beyond 12 bits", j, v);
        Push12(nib, k, static_cast<uint32_t>(mag));
    }
    stream_.push_back(static_cast<uint8_t>(CurrentRecordBytes(n)));
    PackNibbles(stream_, nib, k);
}

void DataWriter::Older(const int16_t* values, const char* letters, int n) {
    uint8_t nib[3 * kMaxColumns + 2] = {};
    int k = 0;
    for (int j = 0; j < n; ++j) {
        const int v = values[j];
        uint32_t code;
        // A 't' column stores half its value as a 12-bit two's complement number: -6 becomes -3,
        // written as 0xFFD. That is why only even values in -4096..4094 can be stored.
        if (letters[j] == 't') {
            if (v < -4096 || v > 4094 || (v % 2) != 0)
                Refuse("signed value must be even and within -4096..4094", j, v);
            code = static_cast<uint32_t>(v / 2) & 0xFFF;
        } else {
            if (v < 0 || v > 4095)
                Refuse("unsigned value outside 0..4095", j, v);
            code = static_cast<uint32_t>(v);
        }
        Push12(nib, k, code);
    }
    stream_.push_back(static_cast<uint8_t>(OlderRecordBytes(n)));
    PackNibbles(stream_, nib, k);
}

void DataWriter::DayRow(const int16_t* row) {
    if (layout_.current) {
        Current(row, layout_.dayCount);
    } else {
        // In the older layout the letter list is the shadowband letters followed by the always-on
        // letters, and the row's values must come in that same order.
        char letters[512];
        int n = 0;
        for (int i = 0; i < layout_.shadowCount; ++i)
            letters[n++] = layout_.shadow[i];
        for (int i = 0; i < layout_.alwaysCount; ++i)
            letters[n++] = layout_.always[i];
        Older(row, letters, n);
    }
}

void DataWriter::NightRow(const int16_t* row) {
    if (layout_.current) {
        // In the current layout the first alwaysCount values of row are written. The older layout
        // skips the leading shadowband columns when the header has a shadowband.
        Current(row, layout_.alwaysCount);
    } else {
        const int offset = header_.HasShadowband ? layout_.shadowCount : 0;
        Older(row + offset, layout_.always, layout_.alwaysCount);
    }
}

void DataWriter::Gap(uint32_t rows) {
    // The gap kind byte is followed by a 4-byte big-endian row count.
    stream_.push_back(kGapRecord);
    Put(stream_, rows, 4);
}

void DataWriter::Raw(const std::vector<uint8_t>& bytes) {
    stream_.insert(stream_.end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> DataWriter::Finish(StreamEnd end) const {
    int32_t byteCount = 0;
    if (end == StreamEnd::Counted) {
        // The byte-count field holds 24 bits in the current layout and 16 in the older one.
        const size_t limit = layout_.current ? 0xFFFFFFu : 0xFFFFu;
        // An empty counted stream is refused because a count of 0 would make the file read as
        // archived.
        if (stream_.empty())
            throw std::length_error(
                "a counted stream needs at least one byte (a byte count of 0 marks an archived file)");
        if (stream_.size() > limit)
            throw std::length_error("record stream of " + std::to_string(stream_.size()) +
                                    " bytes does not fit the header's byte count; write it archived");
        byteCount = static_cast<int32_t>(stream_.size());
    }
    std::vector<uint8_t> out = EncodeHeader(header_, byteCount);
    out.reserve(out.size() + stream_.size() + 1);
    out.insert(out.end(), stream_.begin(), stream_.end());
    // An Uncounted stream gets a byte count of 0 and no end byte.
    if (end == StreamEnd::Archived)
        out.push_back(kEndRecord);
    return out;
}

} // namespace lumlog
