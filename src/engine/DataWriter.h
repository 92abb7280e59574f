// The data-file writer: encodes a header and rows into the binary stream the logger produces.
//
// It is the inverse of the unpacker and stores exactly what it is given: rows are in table column
// order (the logger's sampling order), a night row writes only its always-on values, and direct
// readings are written as handed over (a logger without averaging stores direct horizontal values;
// converting them is the caller's business). Values that the stream cannot represent are refused
// with std::invalid_argument rather than silently altered.
#pragma once
#include "base/DataHeader.h"
#include "engine/Unpack.h"

#include <cstdint>
#include <vector>

namespace lumlog {

// How the record stream is closed.
enum class StreamEnd {
    Counted,   // ByteCount = stream length (24 bits in the current layout, 16 in the older)
    Archived,  // ByteCount = 0 and the end byte 255 after the last record
    Uncounted, // ByteCount = 0 and no end byte: the stream runs to the end of the file (older layout)
};

// Binary angle of a header field: degrees * 65536 / 360, rounded, as a 16-bit two's complement.
int16_t BinaryAngle(double degrees);

// Header bytes (35 for revision 13, else 27) of header with the given byte count. The fields used
// are the ones the layout stores; in the older layout DaytimeMask is written as the bipolar mask
// and the diode field as ShadowbandChannels * 256 for revisions 10..12.
std::vector<uint8_t> EncodeHeader(const DataHeader& header, int32_t byteCount);

class DataWriter {
  public:
    // The layout follows from Revision (13 = current) and the channel description; the flags
    // HasShadowband, StandardMet and DummyData are taken from ControlByte and the head model from
    // the revision. Throws std::invalid_argument when the description yields no usable layout.
    explicit DataWriter(const DataHeader& header);

    const DataHeader& Header() const { return header_; }
    const RecordLayout& Layout() const { return layout_; }
    int Columns() const { return layout_.dayCount; }

    // One row of Columns() values in table order.
    void DayRow(const int16_t* row);
    // A night row: only the always-on values of row (table order, Columns() values) are written.
    void NightRow(const int16_t* row);
    // A gap record of the given row count (any count is written, also the invalid 0 and > 50000).
    void Gap(uint32_t rows);
    // Bytes appended to the stream as they are (damaged files for tests).
    void Raw(const std::vector<uint8_t>& bytes);

    size_t StreamBytes() const { return stream_.size(); }

    // Header + stream. Throws std::length_error when a counted stream does not fit its field.
    std::vector<uint8_t> Finish(StreamEnd end = StreamEnd::Counted) const;

  private:
    void Current(const int16_t* values, int n);
    void Older(const int16_t* values, const char* letters, int n);

    DataHeader header_;
    RecordLayout layout_;
    std::vector<uint8_t> stream_;
};

} // namespace lumlog
