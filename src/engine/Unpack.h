// The unpacker: binary data-file image -> DataHeader + ObservationTable.
#pragma once
#include "base/DataHeader.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace lumlog {

// Header error bits.
constexpr int16_t kHeaderShort = 1;     // "File too short to contain header!" / byte count > file length
constexpr int16_t kHeaderRevision = 2;  // "Unknown Revision"
constexpr int16_t kHeaderBadTime = 8;   // "Bad Time"
constexpr int16_t kHeaderColumns = 16;  // "More than 64 Data Columns" (see DecodeHeader)
constexpr int16_t kHeaderInterval = 32; // "Bad Averaging Interval": a record interval of 0
constexpr int16_t kHeaderDiodes = 128;  // "Bad Diode Count"

// Header sizes and record kind bytes of the two layouts.
constexpr uint8_t kCurrentRevision = 13;
constexpr int32_t kCurrentHeaderBytes = 35;
constexpr int32_t kOlderHeaderBytes = 27;
constexpr uint8_t kGapRecord = 254;
constexpr uint8_t kEndRecord = 255;
constexpr uint32_t kMaxGapRows = 50000;
constexpr const char* kCurrentHeaderTemplate = "CIIiiCIIIXCLLXXC";
constexpr const char* kOlderHeaderTemplate = "CIiiCIIIIXIiiI";

// Scratch array of the field reader: slot k (1..64) holds field k; slot 0 is not used.
using FieldSlots = int32_t[kMaxColumns + 1];

// Reads one field per letter of tmpl (C I i X L T t; blanks skipped) from cursor, which has `left`
// bytes behind it, into slots[1..]. Consecutive T/t letters share one big-endian nibble stream
// (three nibbles per value); any other letter restarts the pairing. pendingByte (0..255) hands over
// a byte whose low nibble becomes the top nibble of the first T/t value; -1 for none.
// Returns the number of fields read before the first failure (a field needing a byte beyond the
// end fails, and so does every later one). At most 64 fields are read. cursor/left advance over
// the bytes consumed.
int FieldTemplate(std::string_view tmpl, const uint8_t*& cursor, int32_t& left, FieldSlots& slots,
                  int pendingByte = -1);

// Body length in bytes of a current-layout record of n values (sign nibbles + 12-bit magnitudes,
// padded to a byte); also the record's kind byte. M(0) = 0.
constexpr int32_t CurrentRecordBytes(int32_t n) { return ((n + 3) / 4 + 3 * n + 1) / 2; }
// Body length of an older-layout record of n 12-bit values: ceil(1.5 n).
constexpr int32_t OlderRecordBytes(int32_t n) { return (3 * n + 1) / 2; }

// The record layout that follows from a decoded header's channel description.
struct RecordLayout {
    bool current = true;    // current layout (revision 13) or older layout
    int alwaysCount = 0;    // values in every record (night records carry only these)
    int shadowCount = 0;    // shadowband values of a day record (0 without shadowband)
    int dayCount = 0;       // values of a day record = table columns
    char always[256] = {};  // letters of the always-on part (older layout: T or t)
    char shadow[256] = {};  // letters of the shadowband part (all T)
    int32_t nightBytes = 0; // kind/length byte of a night record
    int32_t dayBytes = 0;   // kind/length byte of a day record
    int16_t firstShadowbandColumn = -1;
};

// Derives the record layout. False when the header yields more than 64 columns or has a head
// model the older layout does not know; the layout is then not usable.
bool BuildRecordLayout(const DataHeader& header, RecordLayout& layout);

// Rounds a first second to the record interval (half an interval and more rounds up, carrying
// into the next day at 86400 or more). An interval of 0 leaves the time as it is.
void RoundFirstTime(int32_t& second, int32_t& day, int32_t recordInterval);

// Direct horizontal reading -> direct normal reading for the sine of the solar elevation: the value
// divided by sinElevation, rounded half to even. Products beyond 8191 are clipped: positive ones to
// 8191; negative ones to missing (current layout) or, like every negative product, to 0 (older
// layout). At sinElevation = 0 the factor counts as unbounded: 0 stays 0, others clip.
int16_t DirectNormalReading(int16_t horizontal, double sinElevation, bool currentLayout);

// Decodes the header (layout chosen by the first byte: 13 = current, else older).
// Returns the error bits (0 = valid) and sets message (at most 255 characters).
int16_t DecodeHeader(DataHeader& header, const uint8_t* image, int32_t length, std::string& message);
// The same from the first bytes of a file (head, length of them at hand) and the file's length,
// against which the header's byte count is checked: the header of a file of any size is decoded
// without reading the file.
int16_t DecodeFileHeader(DataHeader& header, const uint8_t* head, int32_t length, int64_t fileLength,
                         std::string& message);

// Told, as the record decoder moves on, that the bytes before `upTo` (counted from the start of the
// buffer handed to the decoder) will not be read again: the caller may hand their pages back while
// the table grows, so that the file and its table are never resident together. Called about every
// kReleaseStep bytes of records.
using ConsumedBytes = std::function<void(int32_t upTo)>;
constexpr int32_t kReleaseStep = 1 << 20;

// Decodes the record stream of the header just decoded into the table from cursor up to end
// (exclusive), advancing cursor. Returns the success flag.
bool DecodeRecords(DataHeader& header, const uint8_t* stream, int32_t length, int16_t*& cursor, int16_t* end,
                   const ConsumedBytes& consumed = {});

// Asked for a larger table when the next rows do not fit: neededBytes is the least size the table
// must have. The callee moves the table to a block of at least that size, its content kept, and
// sets table and capacityBytes to the new block; it returns false when that memory cannot be had.
using GrowTable = std::function<bool(int64_t neededBytes, int16_t*& table, int32_t& capacityBytes)>;

// Decodes header and records into table (capacity in bytes). Returns the number of table bytes
// written (>= 0), -1 when the header is refused, -2 when the record stream is invalid or the
// table is too small and cannot grow. With log set, failures are also sent as log lines. consumed
// (optional) is told how far into the image the decoder has finished reading; grow (optional) is
// asked for a larger table whenever the rows need more room, and the decoding goes on in it (the
// rows written are the same as in a table large enough from the start).
int32_t UnpackBuffer(DataHeader& header, const uint8_t* image, int32_t length, int16_t* table,
                     int32_t tableCapacityBytes, bool log, const ConsumedBytes& consumed = {},
                     const GrowTable& grow = {});

// Decodes the header and walks the records of an image without keeping them: the header gets the
// record count, last time and gap flag that UnpackBuffer gives it, in a few megabytes of memory
// whatever the size of the image. Returns 0, -1 when the header is refused or -2 when the record
// stream is invalid. consumed is told how far into the image the walk has finished reading.
int32_t ScanRecords(DataHeader& header, const uint8_t* image, int32_t length,
                    const ConsumedBytes& consumed = {});

} // namespace lumlog
