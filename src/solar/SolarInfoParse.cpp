/*
 * Parses a Solar Info description held in memory into a SolarInfo, builds a default description
 * from a data header, and answers channel queries. Reader pulls tokens from one InfoLexer in three
 * stages: the head (model, channel and column counts, IDs, valid-from date, "LAMBDAS"), the
 * channel lines up to "END", then the correction tables. Any error throws ParseStop, and
 * ParseSolarInfo turns it into the returned message. ChannelTable finds a channel's block in
 * Tables by counting the TABLE and TABLENL channels before it, so ReadTables sizes Tables before
 * filling it through that lookup.
 */
#include "solar/SolarInfoParse.h"

#include "base/DataHeader.h"
#include "solar/SolarInfoLexer.h"

#include <cmath>
#include <new>

namespace lumlog {

namespace {

// Stops the parse with one message.
struct ParseStop {
    std::string message;
};

// The message is cut to 255 characters here, so every caller's text obeys the message limit.
[[noreturn]] void Stop(std::string text) { throw ParseStop{InfoMessage(std::move(text))}; }

const char* const kTypeNames[] = {"NONE", "NOLANG", "LICOR", "SIRAD", "TABLE", "TABLENL", "VOID"};

// The index into kTypeNames equals the SolarChannelType value, from NONE = 0 to VOID = 6. The
// match is exact and case-sensitive.
int TypeCode(std::string_view tok) {
    for (int i = 0; i < 7; ++i)
        if (tok == kTypeNames[i])
            return i;
    return -1;
}

// VOID channels carry tables in the file, but those tables are only checked and never stored.
bool HasTables(int type) { return type == kChanTable || type == kChanTableNL || type == kChanVoid; }

// Channels 1..20 in each direction can carry tables.
constexpr int kMaxTableChannel = 20;

class Reader {
  public:
    Reader(const uint8_t* data, size_t length) : lx_(data, length) {}

    // The stages must run in this order: each continues from the lexer position the previous one
    // left, and ReadTables depends on the channel types.
    std::unique_ptr<SolarInfo> Run() {
        auto info = std::make_unique<SolarInfo>();
        ReadHead(*info);
        ReadChannels(*info);
        ReadTables(*info);
        return info;
    }

  private:
    std::string_view NextOr(const char* endMessage) {
        std::string_view tok;
        if (!lx_.Next(tok))
            Stop(endMessage);
        return tok;
    }

    // Accepts decimal and "$" hexadecimal integers and rejects reals. The result stays a double so
    // callers can range-check it before narrowing.
    double ReadInteger() {
        std::string_view tok = NextOr(kInfoEndsWhereNumber);
        InfoNumber n = ParseInfoNumber(tok);
        std::string m = InfoNumberMessage(tok, n, true);
        if (!m.empty())
            Stop(m);
        return n.value;
    }

    // Column numbers: integers; a magnitude of 32768 or more is taken as 0.
    int16_t ReadColumn() {
        double v = ReadInteger();
        // Example: 40000 or -40000 is stored as column 0 rather than overflowing int16_t.
        if (std::fabs(v) >= 32768)
            return 0;
        return static_cast<int16_t>(v);
    }

    void ReadHead(SolarInfo& info) {
        std::string_view tok;
        lx_.Next(tok); // the buffer holds at least one token (checked by the caller)
        bool separateHead = false;
        // Only MULTIFILTER32 has a separate head ID; for the other models HeadId copies UnitId.
        if (tok == "MULTIFILTER32") {
            info.HeadModel = kMultifilter;
            separateHead = true;
        } else if (tok == "MULTIFILTER") {
            info.HeadModel = kMultifilter;
        } else if (tok == "PHOTOMETER") {
            info.HeadModel = kPhotometer;
        } else if (tok == "RADIOMETER") {
            info.HeadModel = kRadiometer;
        } else {
            Stop("Found  \"" + std::string(tok) +
                 "\"  ......Expected \"MULTIFILTER32, MULTIFILTER, PHOTOMETER, or RADIOMETER\".");
        }
        // Saturated first, so a huge count fails the 0..7 check instead of overflowing the cast.
        int32_t sb = SaturateInfo16(ReadInteger());
        if (sb < 0 || sb > 7)
            Stop("The number of shadowband channels must be 0 - 7");
        info.ShadowbandChannels = static_cast<int16_t>(sb);
        int32_t cols = SaturateInfo16(ReadInteger());
        if (cols < 1 || cols > 64)
            Stop("The number of data columns must be 0 < #cols < 65");
        info.DataColumns = static_cast<int16_t>(cols);
        double unit = ReadInteger();
        if (unit < 0 || unit > 65535)
            Stop("IIllegal UnitID!");
        info.UnitId = static_cast<int32_t>(unit);
        if (separateHead) {
            double head = ReadInteger();
            if (head < 0 || head > 65535)
                Stop("IIllegal HeadID!");
            info.HeadId = static_cast<int32_t>(head);
        } else {
            info.HeadId = info.UnitId;
        }
        tok = NextOr(kInfoEndsWhereNumber);
        InfoNumber date = ParseInfoNumber(tok);
        if (!date.valid())
            Stop("Valid-from date not legal number expression.");
        // Reals are accepted here, unlike the counts; the value must lie in 32000..64000.
        if (!(date.value >= 32000 && date.value <= 64000))
            Stop("Impossible Valid-from date!");
        info.ValidFrom = date.value;
        tok = NextOr("File ends before \"LAMBDAS\".");
        if (tok != "LAMBDAS")
            Stop("Found  \"" + std::string(tok) + " ......Expected \"LAMBDAS\". (Wrong Info type?)");
    }

    void ReadChannels(SolarInfo& info) {
        static const char* kTypeEnd =
            "File ends where NONE, NOLANG, LICOR, SIRAD, TABLE, TABLENL, or VOID required.";
        int count = 0;
        int key = -1;
        for (;;) {
            std::string_view tok = NextOr("File ends where channel name or END required.");
            if (tok == "END")
                break;
            // Checked before the increment, so channel indices stay within 1..64 of the 65-slot
            // array; slot 0 is never used.
            if (count == 64)
                Stop("Too many channels.");
            if (tok.size() > 32)
                Stop("Name has too many characters.");
            SolarChannel& ch = info.Channels[++count];
            ch.Name.assign(tok);
            // Whitespace ends a token, so names use underscores for spaces.
            for (char& c : ch.Name)
                if (c == '_')
                    c = ' ';
            ch.TotalColumn = ReadColumn();
            ch.DiffuseColumn = ReadColumn();
            ch.DirectColumn = ReadColumn();
            tok = NextOr(kTypeEnd);
            // An optional KEY token may come between the columns and the type.
            if (tok == "KEY") {
                if (key != -1)
                    Stop("More than one key channel.");
                key = count;
                tok = NextOr(kTypeEnd);
            }
            int type = TypeCode(tok);
            if (type < 0)
                Stop("Found  \"" + std::string(tok) +
                     "\"  .... Must be  NONE, NOLANG, LICOR, SIRAD, TABLE, TABLENL, or VOID.");
            ch.Type = static_cast<int16_t>(type);
        }
        info.ChannelCount = static_cast<int16_t>(count);
        info.KeyChannel = static_cast<int16_t>(key);
        // The key channel is checked only after END: it needs a direct column and a type that
        // permits Langley analysis.
        if (key > 0) {
            const SolarChannel& k = info.Channels[key];
            if (k.DirectColumn < 0)
                Stop("KEY channel must have Direct-Normal component.");
            if (k.Type == kChanVoid || k.Type == kChanNoLang || k.Type == kChanTableNL ||
                k.Type == kChanSirad)
                Stop("KEY channel must permit Langley Analysis.");
        }
    }

    // Each TABLE, TABLENL or VOID channel needs two tables, SN and WE, in any order. Exactly that
    // many are read, but blocks are kept only for TABLE and TABLENL channels.
    void ReadTables(SolarInfo& info) {
        int needed = 0, blocks = 0;
        for (int i = 1; i <= info.ChannelCount; ++i) {
            int t = info.Channels[i].Type;
            if (HasTables(t))
                needed += 2;
            if (t == kChanTable || t == kChanTableNL)
                ++blocks;
        }
        // Zero-filled blocks, one per TABLE or TABLENL channel in channel order, matching the
        // lookup ChannelTable performs.
        info.Tables.assign(static_cast<size_t>(blocks), CorrectionBlock{});
        bool seen[2][kMaxTableChannel + 1] = {};
        int voidTables[65] = {};
        for (int t = 0; t < needed; ++t) {
            std::string_view tok = NextOr("End of File without needed TABLE");
            int dir; // 0 = SN, 1 = WE
            // A header token such as "SN3" or "WE12" is split into its two-letter direction and a
            // channel number in 1..ChannelCount.
            if (tok.substr(0, 2) == "SN")
                dir = 0;
            else if (tok.substr(0, 2) == "WE")
                dir = 1;
            else
                Stop("Expected \"WEnn\" or \"SNnn\" (where nn are n or nn digits) table.");
            InfoNumber num = ParseInfoNumber(tok.substr(2));
            if (num.kind != InfoNumberKind::Integer || num.value < 1 || num.value > info.ChannelCount)
                Stop("\"WEnn\" or \"SNnn\" digits not valid.");
            int ch = static_cast<int>(num.value);
            int type = info.Channels[ch].Type;
            if (!HasTables(type) || (type == kChanVoid && voidTables[ch] >= 2))
                Stop("Table(s) present for channel(s) identified as NONE, NOLANG, LICOR, SIRAD.");
            // The seen array has slots only for channels up to 20, so this check must come before
            // it is indexed.
            if (ch > kMaxTableChannel)
                Stop("Correction tables are accepted for channels 1 to 20 only: \"" + std::string(tok) +
                     "\".");
            if (seen[dir][ch])
                Stop("Duplicate Table Entries.");
            seen[dir][ch] = true;
            if (type == kChanVoid)
                ++voidTables[ch];
            uint16_t* dest = nullptr;
            if (type != kChanVoid) {
                // The block exists because Tables was sized above. The const_cast only undoes
                // ChannelTable's const return, since info itself is writable here.
                CorrectionBlock* block = const_cast<CorrectionBlock*>(ChannelTable(info, ch));
                // SN values fill entries 0..180 and WE values fill 181..361.
                dest = block->data() + (dir == 0 ? 0 : kTableEntries);
            }
            for (int k = 0; k < kTableEntries; ++k) {
                std::string_view vt = NextOr(kInfoEndsWhereNumber);
                InfoNumber v = ParseInfoNumber(vt);
                std::string m = InfoNumberMessage(vt, v, false);
                if (!m.empty())
                    Stop(m);
                if (!(v.value >= 0 && v.value < 2.0))
                    Stop("Correction range must be 0 to < 2.0");
                if (dest) {
                    // Stored in units of 1/32768. Example: 1.0 gives 32768 and 0.5 gives 16384.
                    // 1.99999 rounds to 65536 and is clamped to 65535.
                    double s = std::round(v.value * 32768.0);
                    dest[k] = static_cast<uint16_t>(s > 65535 ? 65535 : s);
                }
            }
            tok = NextOr("File ends where END (of TABLE) required.");
            if (tok != "END")
                Stop("END (of table) required . ");
        }
    }

    InfoLexer lx_;
};

} // namespace

// On null data or a length below 1 it reports "No File.", and on whitespace alone "Empty File.".
// The probe uses its own lexer, so Reader still starts at byte 0.
std::unique_ptr<SolarInfo> ParseSolarInfo(const uint8_t* data, int32_t length, std::string& message) {
    message.clear();
    if (data == nullptr || length < 1) {
        message = "No File.";
        return nullptr;
    }
    InfoLexer probe(data, static_cast<size_t>(length));
    if (probe.AtEnd()) {
        message = "Empty File.";
        return nullptr;
    }
    try {
        Reader reader(data, static_cast<size_t>(length));
        return reader.Run();
    } catch (const ParseStop& stop) {
        message = stop.message;
    } catch (const std::bad_alloc&) {
        message = "Unable to allocate memory for SolarInfo.";
    }
    return nullptr;
}

// Every slot 0..64 is first reset to NOLANG with no columns, and the tables are cleared. The
// channel count is clamped to 0..64. Photometer and radiometer heads get one channel with columns
// 2, 1 and 0. A multifilter head gets n channels laid out in three blocks of n columns starting at
// f - 1. Example: f = 3 and n = 7 give channel 1 the columns 2, 9 and 16.
void DefaultSolarInfo(const DataHeader& h, SolarInfo& out) {
    out.IsDefault = true;
    out.UnitId = -1;
    out.HeadId = -1;
    out.ValidFrom = 0;
    out.KeyChannel = -1;
    out.HeadModel = h.HeadModel;
    out.DataColumns = h.DataColumns;
    int n = h.HasShadowband ? h.ShadowbandChannels : 0;
    if (n < 0)
        n = 0;
    if (n > 64)
        n = 64;
    out.ShadowbandChannels = static_cast<int16_t>(n);
    out.ChannelCount = static_cast<int16_t>(n);
    for (SolarChannel& c : out.Channels) {
        c.Name.clear();
        c.TotalColumn = c.DiffuseColumn = c.DirectColumn = -1;
        c.Type = kChanNoLang;
    }
    out.Tables.clear();
    if (!h.HasShadowband)
        return;
    if (h.HeadModel == kPhotometer || h.HeadModel == kRadiometer) {
        out.ChannelCount = 1;
        SolarChannel& c = out.Channels[1];
        c.Name = h.HeadModel == kPhotometer ? "Photopic" : "Si Radiometer";
        c.Type = h.HeadModel == kPhotometer ? kChanLicor : kChanSirad;
        c.TotalColumn = 2;
        c.DiffuseColumn = 1;
        c.DirectColumn = 0;
    } else if (h.HeadModel == kMultifilter) {
        const int f = h.FirstShadowbandColumn;
        for (int i = 1; i <= n; ++i) {
            SolarChannel& c = out.Channels[i];
            c.Name = "Channel " + std::to_string(i);
            c.TotalColumn = static_cast<int16_t>(f - 2 + i);
            c.DiffuseColumn = static_cast<int16_t>(f - 2 + n + i);
            c.DirectColumn = static_cast<int16_t>(f - 2 + 2 * n + i);
            c.Type = kChanNone;
        }
        // These two channels are marked NOLANG, so LangleyDirectColumn excludes them.
        out.Channels[1].Type = kChanNoLang;
        out.Channels[7].Type = kChanNoLang;
    }
}

SolarInfo DefaultSolarInfo(const DataHeader& header) {
    SolarInfo s;
    DefaultSolarInfo(header, s);
    return s;
}

int16_t LangleyDirectColumn(const SolarInfo& info, int channel) {
    if (channel < 1 || channel > info.ChannelCount || channel > 64)
        return -1;
    const SolarChannel& c = info.Channels[channel];
    if (c.DirectColumn < 0 || c.Type == kChanNoLang || c.Type == kChanSirad || c.Type == kChanTableNL)
        return -1;
    return c.DirectColumn;
}

// Example: if channels 1..3 are TABLE, NONE and TABLENL, channel 3 maps to index 1. The result is
// nullptr when Tables holds fewer blocks than that index needs.
const CorrectionBlock* ChannelTable(const SolarInfo& info, int channel) {
    if (channel < 1 || channel > info.ChannelCount || channel > 64)
        return nullptr;
    int t = info.Channels[channel].Type;
    if (t != kChanTable && t != kChanTableNL)
        return nullptr;
    size_t index = 0;
    for (int i = 1; i < channel; ++i)
        if (info.Channels[i].Type == kChanTable || info.Channels[i].Type == kChanTableNL)
            ++index;
    return index < info.Tables.size() ? &info.Tables[index] : nullptr;
}

} // namespace lumlog
