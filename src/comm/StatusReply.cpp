/*
 * Decodes the logger's status and memory-card replies into LUMLOGStatus, and turns a decoded
 * status into the status window's texts. A Cursor consumes the reply from the front, one separator
 * after another. DecodeStatusReply fills every field it can read, remembers only the first missing
 * item and throws StatusFormatError for it at the end; an oversized reply or a malformed
 * shadowband count throws at once. LeadingInt and LeadingReal read a numeric prefix and give 0 for
 * anything else, so StartsNumeric and AllHexDigits judge separately whether a field is present.
 * ComputeStatusFigures combines the decoded fields with a daily byte amount from its caller.
 */
#include "comm/StatusReply.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace lumlog {

namespace {

// The reply is consumed from the front; a missing separator consumes everything, so that the
// fields after a short reply stay empty.
class Cursor {
  public:
    // The cursor owns the text, and pos_ only ever moves forward.
    explicit Cursor(std::string text) : s_(std::move(text)) {}
    // False when c is not in the rest of the text.
    bool SkipPast(char c) {
        // For "$AB 12", SkipPast('$') leaves pos_ at 1. A missing c sets pos_ to the end, so every
        // later Token and UpTo returns empty.
        size_t p = s_.find(c, pos_);
        pos_ = p == std::string::npos ? s_.size() : p + 1;
        return p != std::string::npos;
    }
    bool Ahead(char c) const { return s_.find(c, pos_) != std::string::npos; }
    // Skips spaces only; the callers have already turned line ends into blanks.
    void Trim() {
        while (pos_ < s_.size() && s_[pos_] == ' ')
            ++pos_;
    }
    // A token ends at the next single space, so two spaces in a row give an empty token, which is
    // why callers Trim before each Token. For "a  b", Token gives "a", and without Trim the next
    // call gives "" rather than "b".
    std::string Token() {
        size_t p = s_.find(' ', pos_);
        std::string t;
        if (p == std::string::npos) {
            t = s_.substr(pos_);
            pos_ = s_.size();
        } else {
            t = s_.substr(pos_, p - pos_);
            pos_ = p + 1;
        }
        return t;
    }
    // The text up to c, consumed together with c (everything when c is missing).
    std::string UpTo(char c) {
        size_t p = s_.find(c, pos_);
        std::string t;
        if (p == std::string::npos) {
            t = s_.substr(pos_);
            pos_ = s_.size();
        } else {
            t = s_.substr(pos_, p - pos_);
            pos_ = p + 1;
        }
        return t;
    }
    std::string_view Rest() const { return std::string_view(s_).substr(pos_); }
    bool AtEnd() const { return pos_ >= s_.size(); }

  private:
    std::string s_;
    size_t pos_ = 0;
};

// Makes a multi-line reply one line of blank-separated items for the Cursor.
std::string LineEndsToBlanks(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c == '\r' || c == '\n')
            c = ' ';
    return s;
}

// Only the space character is trimmed; tabs stay.
std::string TrimBlanks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ')
        ++b;
    while (e > b && s[e - 1] == ' ')
        --e;
    return std::string(s.substr(b, e - b));
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0; // not a digit: read as 0 rather than guessing
}

// Value of the byte written by digits i and i+1 of text (missing digits count as 0).
uint8_t HexByte(const std::string& text, size_t i) {
    int hi = i < text.size() ? HexDigit(text[i]) : 0;
    int lo = i + 1 < text.size() ? HexDigit(text[i + 1]) : 0;
    // For "3F" at i = 0 this is 3 * 16 + 15 = 63; a lone "3" reads as 48 because the missing low
    // digit counts as 0.
    return static_cast<uint8_t>(hi * 16 + lo);
}

// Byte b comes from digits 2b and 2b+1, so for "000000FF" only mask[3] is 255, which
// MaskHasChannel reads as channels 0-7.
void HexMask(const std::string& token, std::array<uint8_t, 4>& mask) {
    for (size_t b = 0; b < 4; ++b)
        mask[b] = HexByte(token, 2 * b);
}

// Whether a token begins as a number does (LeadingInt / LeadingReal read it).
bool StartsNumeric(const std::string& token) {
    // An optional sign, then a digit or '.': "-.5" and "7x" qualify, while "-" and "" do not.
    size_t i = !token.empty() && (token[0] == '+' || token[0] == '-') ? 1 : 0;
    return i < token.size() && ((token[i] >= '0' && token[i] <= '9') || token[i] == '.');
}

// An empty token is not hexadecimal, so a missing field fails the need checks.
bool AllHexDigits(const std::string& token) {
    return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
}

// ASCII letters are compared upper-cased; other bytes must match exactly.
bool ContainsNoCase(std::string_view hay, std::string_view needle) {
    auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(), [](char a, char b) {
        auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
        return up(a) == up(b);
    });
    return it != hay.end();
}

} // namespace

bool MaskHasChannel(const std::array<uint8_t, 4>& mask, int channel) {
    if (channel < 0 || channel > 31)
        return false;
    // Byte 3 holds channels 0-7 and byte 0 holds channels 24-31, so channel 10 is bit 2 of
    // mask[2]. Channels outside 0..31 always read as not set.
    return (mask[3 - channel / 8] >> (channel % 8)) & 1;
}

int32_t LeadingInt(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long v = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        any = true;
        // Capping at 2^40 keeps v from overflowing however many digits follow. The clamp below
        // then brings it into int32 range, so "99999999999" gives 2147483647.
        v = std::min<long long>(v * 10 + (text[i] - '0'), 1LL << 40);
    }
    // No digit after the optional sign: "abc" and "-" both give 0.
    if (!any)
        return 0;
    v = negative ? -v : v;
    return static_cast<int32_t>(
        std::clamp<long long>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

double LeadingReal(std::string_view text) {
    bool negative = false;
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // The sign is taken off by hand because from_chars accepts no '+'. Text that does not then
    // start with a digit or '.' gives 0.
    if (i >= text.size() || !((text[i] >= '0' && text[i] <= '9') || text[i] == '.'))
        return 0;
    double v = 0;
    auto r = std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
    // A lone "." or a value beyond double range fails the parse and gives 0, as does a non-finite
    // result.
    if (r.ec != std::errc() || !std::isfinite(v))
        return 0;
    return negative ? -v : v;
}

void DecodeStatusReply(std::string_view reply, LUMLOGStatus& st) {
    // A status is a few hundred bytes: a reply of many kilobytes is a flood on the line that
    // happened to end in a prompt, and whatever '$' and brackets it holds are no status.
    if (reply.size() > kMaxStatusReplyBytes)
        throw StatusFormatError("the reply is " + std::to_string(reply.size()) +
                                " bytes long, more than a status can be");
    // The prompt that ended the reply is no item of it.
    std::string text = TrimBlanks(LineEndsToBlanks(reply));
    // Trimming first lets a prompt followed by blanks or line ends still be found at the end.
    if (!text.empty() && text.back() == '>')
        text.pop_back();
    Cursor c(std::move(text));
    // Every item the decoder reads must be there: prompt junk or a garbled reply that lost a
    // separator is not a status of zeros. The first missing item is reported once everything
    // that could be read is filled in.
    std::string missing;
    // Decoding goes on after a missing item, so the fields that were present are still filled in
    // when the exception is thrown.
    auto need = [&missing](bool present, const char* what) {
        if (!present && missing.empty())
            missing = what;
    };
    // 1-2: board, head and PROM identifiers
    need(c.SkipPast('$'), "no board ID after '$'");
    // The '$' is kept in BoardId, so size() > 1 below means a token followed it.
    st.BoardId = "$" + c.Token();
    c.Trim();
    st.HeadId = c.Token();
    c.Trim();
    st.PromVersion = c.Token();
    need(st.BoardId.size() > 1 && !st.HeadId.empty() && !st.PromVersion.empty(),
         "no board, head and PROM identifiers");
    // 3: shadowband channel count in brackets; the one field that must be a complete number
    const bool bracket = c.SkipPast('[');
    if (!bracket || c.AtEnd()) {
        st.ShadowbandChannels = 0; // the reply ends before the count
        need(false, "no shadowband channel count in brackets");
    } else {
        // The count must be a whole number after trimming: "[ 3 ]" gives 3, while "[3a]" or "[]"
        // throws at once. A leading '+' is stepped over because from_chars rejects it.
        std::string count = TrimBlanks(c.UpTo(']'));
        int32_t n = 0;
        const char* end = count.data() + count.size();
        const char* b = count.data() + (!count.empty() && count[0] == '+' ? 1 : 0);
        auto r = std::from_chars(b, end, n);
        if (count.empty() || r.ec != std::errc() || r.ptr != end)
            throw StatusFormatError("'" + count.substr(0, 40) + "' is not a valid shadowband channel count");
        st.ShadowbandChannels = n;
    }
    // 4: location
    c.Trim();
    const std::string latitude = c.Token();
    c.Trim();
    const std::string longitude = c.Token();
    // Unreadable coordinates become 0 here; StartsNumeric below decides whether they count as
    // present.
    st.Latitude = static_cast<float>(LeadingReal(latitude));
    st.Longitude = static_cast<float>(LeadingReal(longitude));
    need(StartsNumeric(latitude) && StartsNumeric(longitude), "no latitude and longitude");
    // 5: clock as printed
    c.Trim();
    st.Time = c.Token();
    c.Trim();
    st.Date = c.Token();
    c.Trim();
    st.SpreadsheetTime = c.Token();
    need(!st.Time.empty() && !st.Date.empty() && !st.SpreadsheetTime.empty(), "no time, date and day number");
    // 6: time adjustment in parentheses
    c.Trim();
    // An unclosed '(' counts as missing, and UpTo then consumes the rest of the text.
    need(c.SkipPast('(') && c.Ahead(')'), "no time adjustment in parentheses");
    st.TimeAdjust = LeadingInt(TrimBlanks(c.UpTo(')')));
    // 7: system flags
    c.Trim();
    need(c.SkipPast('$'), "no system flags after '$'");
    const std::string flags = c.Token();
    need(AllHexDigits(flags), "system flags that are not hexadecimal");
    // Only the first two hex digits are read; any further digits of a longer token are ignored.
    st.SystemFlags = HexByte(flags, 0);
    // A cleared shadowband flag overrides the bracketed count, so a count read earlier can still
    // end up 0.
    if (!(st.SystemFlags & kFlagShadowband))
        st.ShadowbandChannels = 0;
    // 8-9: channel masks
    c.Trim();
    need(c.SkipPast('$'), "no all-time channel mask after '$'");
    const std::string allTime = c.Token();
    need(AllHexDigits(allTime), "an all-time channel mask that is not hexadecimal");
    HexMask(allTime, st.AllTimeMask);
    c.Trim();
    need(c.SkipPast('$'), "no daytime channel mask after '$'");
    const std::string daytime = c.Token();
    need(AllHexDigits(daytime), "a daytime channel mask that is not hexadecimal");
    HexMask(daytime, st.DaytimeMask);
    // 10: counter modes, one hexadecimal digit per counter
    c.Trim();
    need(c.SkipPast('$'), "no counter modes after '$'");
    std::string modes = c.Token();
    need(AllHexDigits(modes), "counter modes that are not hexadecimal");
    // Counter i takes digit i. A shorter token leaves the remaining counters at 0, and digits past
    // the sixth are ignored.
    for (size_t i = 0; i < 6; ++i)
        st.CounterModes[i] = static_cast<uint8_t>(i < modes.size() ? HexDigit(modes[i]) : 0);
    // 11: sampling and buffer use
    std::string figures[4];
    // Sampling period, averaging interval, buffer bytes and buffer records, in that order, each
    // read by LeadingInt below.
    for (std::string& f : figures) {
        c.Trim();
        f = c.Token();
    }
    st.SampleEvery = LeadingInt(figures[0]);
    st.AveragingInterval = LeadingInt(figures[1]);
    st.BufferBytes = LeadingInt(figures[2]);
    st.BufferRecords = LeadingInt(figures[3]);
    need(std::all_of(std::begin(figures), std::end(figures), StartsNumeric),
         "no sampling and buffer figures");
    // 12: error flags, only when the last part begins with "E" (older firmware has none)
    c.Trim();
    // The error part never counts as missing. Its value is the two hex digits after '='; without
    // '=', SkipPast reaches the end and the flags read 0.
    if (!c.AtEnd() && c.Rest().front() == 'E') {
        c.SkipPast('=');
        st.ErrorFlags = HexByte(c.Token(), 0);
    } else {
        st.ErrorFlags = 0;
    }
    if (!missing.empty())
        throw StatusFormatError("the reply has " + missing);
}

void DecodeCardReply(std::string_view reply, LUMLOGStatus& st) {
    st.CardUsedDecimals = 0;
    if (reply.find("??") != std::string_view::npos) {
        st.CardStatusKnown = false;
        st.CardSizeKB = 0;
        st.CardUsedKB = 0;
        return;
    }
    st.CardStatusKnown = true;
    Cursor c(LineEndsToBlanks(reply));
    c.SkipPast('0'); // the echo "M 0"
    c.Trim();
    // Matched case-insensitively in the text after the echo.
    if (ContainsNoCase(c.Rest(), "NO CARD")) {
        st.CardSizeKB = 0;
        st.CardUsedKB = 0;
        return;
    }
    // The size is the integer before the first 'k' after '=', and the use is the number between
    // the next ',' and 'k': for "= 1024kB, 12.50kB" the size is 1024 and the use is 12.5.
    c.SkipPast('=');
    c.Trim();
    st.CardSizeKB = LeadingInt(TrimBlanks(c.UpTo('k')));
    c.SkipPast(',');
    const std::string used(TrimBlanks(c.UpTo('k')));
    st.CardUsedKB = static_cast<float>(LeadingReal(used));
    // How precisely the use was given decides how far a whole transfer may fall below it.
    const size_t dot = used.find('.');
    // Counts the digits after the dot: "12.50" gives 2 and "12" gives 0.
    for (size_t i = dot + 1; dot != std::string::npos && i < used.size() && used[i] >= '0' && used[i] <= '9';
         ++i)
        ++st.CardUsedDecimals;
}

std::string ErrorExplanation(int32_t flags) {
    struct Block {
        int32_t mask;
        const char* heading;
        const char* text;
    };
    // Mask 0x03 joins bits $01 and $02 into one block, and bits 0x20 and 0x40 have no block. For
    // flags 0x05 the text holds the $01/$02 block, then the $04 block.
    static const Block blocks[] = {
        {0x03, "Error $01, $02",
         "Shadowband motion is restricted.  Ensure that the band "
         "is not blocked by snow or ice or some other obstruction. "
         "Also check for loose or broken motor cables.  Restart the "
         "band."},
        {0x04, "Error $04",
         "The current data scan starts before the preceding scan "
         "has completed. The sampling rate might be too fast, the "
         "band might be blocked, or supervisor commands were used "
         "frequently during the scan."},
        {0x08, "Error $08",
         "A low-power shutdown has occurred.  Check the battery "
         "and/or AC power source."},
        {0x10, "Error $10",
         "The shadowband instrument head temperature is out of range. "
         "The head cable might have been removed while the instrument "
         "was running or damaged in some way.  Also, check the "
         "shadowband head connector (H15) and the heater fuse."},
        {0x80, "Error $80",
         "Illegal instruction fetch.  This error signals hardware, RAM, "
         "or power problems.  Refer to the troubleshooting section in "
         "your Users Manual."},
    };
    std::string out;
    // Blocks appear in table order, each heading and text ended by CR LF with a blank line after;
    // when no bit matches, the result is an empty string.
    for (const Block& b : blocks)
        if (flags & b.mask)
            out += std::string(b.heading) + "\r\n" + b.text + "\r\n\r\n";
    return out;
}

std::string FormatThousands(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string s = buf;
    size_t start = (s[0] == '-') ? 1 : 0;
    size_t dot = s.find('.');
    size_t intEnd = dot == std::string::npos ? s.size() : dot;
    std::string out = s.substr(0, start);
    // The integer digits are copied with a comma wherever a multiple of three digits remains:
    // 1234567.891 with 2 decimals gives "1,234,567.89", and -1234.5 with 1 gives "-1,234.5".
    for (size_t i = start; i < intEnd; ++i) {
        out += s[i];
        size_t left = intEnd - i - 1;
        if (left > 0 && left % 3 == 0)
            out += ',';
    }
    out += s.substr(intEnd);
    return out;
}

namespace {
std::string Fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}
std::string Significant7(double v) {
    char buf[64];
    // Up to seven significant digits without trailing zeros: 60/7 gives "8.571429" and 60/15 gives
    // "4".
    std::snprintf(buf, sizeof buf, "%.7g", v);
    return buf;
}
int Bar(double percent) {
    if (!std::isfinite(percent))
        return 0;
    // Floors the value, then limits it to 0..100, so 99.9 gives 99 and 150 gives 100; NaN and
    // infinities give 0.
    return static_cast<int>(std::clamp(std::floor(percent), 0.0, 100.0));
}
} // namespace

StatusFigures ComputeStatusFigures(const LUMLOGStatus& st, double bytesPerDay) {
    StatusFigures f;
    // System status and flags
    f.SystemStatus = (st.SystemFlags & kFlagHalted) ? "LUMLOG is halted" : "LUMLOG is running";
    if (st.ErrorFlags >= 1) {
        // The error number is appended in decimal; flags 16 show "(Err #16)".
        f.SystemStatus += " (Err #" + std::to_string(st.ErrorFlags) + ")";
        f.ShowExplain = true;
    }
    // FlagTexts follows this order of the six flag bits.
    const uint8_t bits[6] = {kFlagDisplayAveraged, kFlagVoltageWatchdog,    kFlagCreateTestData,
                             kFlagShadowband,      kFlagLowPowerShadowband, kFlagRawRealTime};
    for (int i = 0; i < 6; ++i)
        f.FlagTexts[i] = (st.SystemFlags & bits[i]) ? "Yes" : "No";
    // Sampling
    f.SampleEvery = std::to_string(st.SampleEvery);
    // Left empty when the sampling period is 0, so no division by zero happens.
    f.AverageEvery =
        st.SampleEvery != 0 ? Significant7(static_cast<double>(st.AveragingInterval) / st.SampleEvery) : "";
    f.AveragingInterval = std::to_string(st.AveragingInterval);
    // Channels and counters
    for (int ch = 0; ch < 32; ++ch) {
        if (MaskHasChannel(st.AllTimeMask, ch))
            f.RowA[ch] = "A";
        if (MaskHasChannel(st.DaytimeMask, ch))
            f.RowD[ch] = "D";
    }
    // Channels 1 through ShadowbandChannels are marked "S" in the daytime row, replacing any "D";
    // channel 0 is never marked.
    for (int j = 1; j <= st.ShadowbandChannels && j < 32; ++j)
        f.RowD[j] = "S";
    for (int i = 0; i < 6; ++i)
        f.CounterModes[i] = st.CounterModes[i];
    // Buffer
    f.BufferUsed = FormatThousands(st.BufferBytes / 1024.0, 2);
    if (st.BufferBytes < 1) {
        f.BufferPercent = "n/a";
        f.BufferBar = 0;
    } else {
        // Buffer use as a share of 32 KB: 16384 bytes is 16 KB, shown as "50.0".
        double pct = st.BufferBytes / 1024.0 / 32.0 * 100.0;
        f.BufferPercent = Fixed(pct, 1);
        f.BufferBar = Bar(pct);
    }
    f.BufferRecords = st.BufferRecords;
    // Card
    if (st.CardStatusKnown) {
        f.CardLoginRequired = false;
        // A known card whose size is 0 comes from the "NO CARD" reply.
        if (st.CardSizeKB != 0) {
            f.CardSize = Fixed(st.CardSizeKB, 1);
            f.CardUsed = Fixed(st.CardUsedKB, 2);
            if (st.CardUsedKB > 0) {
                double pct = st.CardUsedKB / st.CardSizeKB * 100.0;
                f.CardPercent = Fixed(pct, 1);
                f.CardBar = Bar(pct);
            } else {
                f.CardPercent = "n/a";
            }
        } else {
            f.CardSize = "No Card";
        }
    }
    // Capacity and remaining time of the memory the logger writes to
    bool card = st.CardStatusKnown && st.CardSizeKB > 0;
    // A card of known size holds the data; otherwise the 32 KB buffer does.
    double capacityKB = card ? st.CardSizeKB : 32.0;
    // A daily amount that is not positive, is NaN or is infinite shows dashes.
    if (!(bytesPerDay > 0) || !std::isfinite(bytesPerDay)) {
        f.CapacityUnit = "days";
        f.RemainingUnit = "days left";
        f.Capacity = f.Remaining = "-";
        f.RemainingBar = 0;
        return f;
    }
    // Below one day the figures switch to hours: 32 KB at 65536 bytes per day is 0.5 days, shown
    // as "12.00" hours.
    double days = capacityKB * 1024.0 / bytesPerDay;
    double factor = 1;
    if (days >= 1) {
        f.CapacityUnit = "days";
        f.RemainingUnit = "days left";
    } else {
        f.CapacityUnit = "hours";
        f.RemainingUnit = "hours left";
        factor = 24;
    }
    f.Capacity = Fixed(days * factor, 2);
    // On a card the used KB are floored first, so a 100 KB card with 12.5 KB used leaves 88 KB; in
    // the buffer the used bytes count exactly.
    double freeKB = card ? st.CardSizeKB - std::floor(st.CardUsedKB) : 32.0 - st.BufferBytes / 1024.0;
    f.Remaining = Fixed(freeKB * 1024.0 / bytesPerDay * factor, 2);
    // The bar shows the free share of the whole capacity.
    f.RemainingBar = Bar(freeKB / capacityKB * 100.0);
    return f;
}

} // namespace lumlog
