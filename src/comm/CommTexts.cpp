/*
 * Holds the session's message texts by id, fills them in, and encodes the logger's configuration
 * command lines. CommText looks an id up in kTable by a linear search. FormatCommError and
 * FormatCommErrorAt both end in Fill, which puts the operation name, the line, a time-out and an
 * extra text into the placeholders of the table text. The remaining functions are separate
 * encoders: the shaft offset from motor angle and latitude, and the "I", "J", "U" and "L" lines
 * built from a ProfileMirror or plain values.
 */
#include "comm/CommTexts.h"

#include <cmath>
#include <cstdio>

namespace lumlog {

namespace {
struct Entry {
    int id;
    const char* text;
};
// Kept in ascending id order, because CommTextIds copies the ids in table order; a new entry must
// go in its sorted place.
const Entry kTable[] = {
    {1, "LUMLOG.%s on port %d: buffer overrun in COMM.DRV."},
    {2, "LUMLOG.%s on port %d: UART receiver overrun."},
    {3, "LUMLOG.%s on port %d: UART receiver parity error."},
    {4, "LUMLOG.%s on port %d: UART receiver framing error."},
    {5, "LUMLOG.%s on port %d: transmit timeout waiting for CTS."},
    {6, "LUMLOG.%s on port %d: transmit timeout waiting for DSR."},
    {7, "LUMLOG.%s on port %d: transmit timeout waiting for RLSD (DCD change)."},
    {8, "LUMLOG.%s on port %d: transmit queue is full."},
    {100, "LUMLOG.%s on port %d: failed timing out and was expected to complete within %d seconds."},
    {101, "LUMLOG.%s on port %d: failed due to a communication line error.  The line was disconnected."},
    {102, "LUMLOG.%s on port %d: is busy processing a request.  Re-entrant requests are not permitted."},
    {103, "LUMLOG.%s on port %d: send buffer is full."},
    {104, "LUMLOG.%s on port %d: invalid operator password."},
    {105, "LUMLOG.%s on port %d: syntax error in command or supervisor privileges required or LUMLOG is "
          "collecting data."},
    {106, "LUMLOG.%s on port %d: protocol error '%s'."},
    {107, "LUMLOG.%s on port %d: supervisor privileges are required."},
    {108, "LUMLOG.%s on port %d: the download procedure requires more than 128 bytes of data in the buffer "
          "or memcard of the LUMLOG."},
    {109, "LUMLOG.%s on port %d: failed due to a communication error.  The Carrier Detect signal was lost."},
    {110, "Call was started"},
    {111, "Call was finished"},
    {112, "Dialing..."},
    {113, "Call is being answered"},
    {114, "Successful modem connection"},
    {115, "Call was cancelled"},
    {116, "Connection dropped"},
    {117, "The called number was busy"},
    {118, "A modem connection was not established due to no dialtone, no answer, or some other error"},
    {119, "LUMLOG.%s on port %d: Tapi Dial Failure (no dialtone, no answer, busy)"},
    {120, "LUMLOG.%s on port %d: Not enough memory to allocate Buffer"},
    {121, "LUMLOG.%s on port %d: the logger's status reply cannot be read (%s)."},
    {122, "LUMLOG.%s on port %d: the LUMLOG had no data to download.  No data file was written."},
    {123, "LUMLOG.%s on port %d: the LUMLOG reports no memory card, but its settings in LUMLOG Manager "
          "name one (PCMCIA Memory Card in the LUMLOG's properties).  Nothing was downloaded."},
    {124, "LUMLOG.%s on port %d: the transfer ended before all data had arrived: %s"},
};

// Fills "%s" (first: the operation, second: extra) and "%d" (first: the line, "port <n>" in the
// texts, replaced by place with its word; second: seconds) in order.
std::string Fill(const std::string& fmt, const std::string& name, const std::string& place, int seconds,
                 const std::string& extra) {
    // The literal "port %d" is swapped whole for place, so the word "port" is not doubled when
    // place already starts with it.
    static const std::string kPort = "port %d";
    std::string out;
    int strings = 0, ints = 0;
    for (size_t i = 0; i < fmt.size(); ++i) {
        // Only the first "port %d" is taken as the line; a later one would be copied up to its %d,
        // which would then take the seconds.
        if (ints == 0 && fmt.compare(i, kPort.size(), kPort) == 0) {
            out += place;
            ++ints;
            i += kPort.size() - 1;
        } else if (fmt[i] == '%' && i + 1 < fmt.size() && (fmt[i + 1] == 's' || fmt[i + 1] == 'd')) {
            // Example, id 100 with name "Download", place "port 1 (/dev/ttyS0)" and 30 seconds:
            // "LUMLOG.Download on port 1 (/dev/ttyS0): failed timing out and was expected to
            // complete within 30 seconds." A third %s also gets extra, and any other % sequence is
            // copied unchanged.
            if (fmt[i + 1] == 's')
                out += strings++ == 0 ? name : extra;
            else
                out += ints++ == 0 ? place : std::to_string(seconds);
            ++i;
        } else {
            out += fmt[i];
        }
    }
    return out;
}
} // namespace

const char* CommText(int id) {
    for (const Entry& e : kTable)
        if (e.id == id)
            return e.text;
    return "";
}

const std::array<int, 33>& CommTextIds() {
    static const std::array<int, 33> ids = [] {
        std::array<int, 33> a{};
        for (size_t i = 0; i < a.size(); ++i)
            a[i] = kTable[i].id;
        return a;
    }();
    // Ties the array size to the table: adding or removing an entry stops compiling until both
    // agree.
    static_assert(sizeof kTable / sizeof kTable[0] == 33);
    return ids;
}

std::string FormatCommError(int id, const std::string& operation, int port, int timeoutSeconds,
                            const std::string& transferText) {
    // Passing "port <n>" as place gives the same text that the table would print with a bare
    // number.
    return FormatCommErrorAt(id, operation, "port " + std::to_string(port), timeoutSeconds, transferText);
}

std::string FormatCommErrorAt(int id, const std::string& operation, const std::string& place,
                              int timeoutSeconds, const std::string& transferText) {
    std::string fmt = CommText(id);
    if (fmt.empty())
        fmt = "LUMLOG.%s on port %d: communication error " + std::to_string(id) + ".";
    return Fill(fmt, operation, place, timeoutSeconds, transferText);
}

std::string Significant7(double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.7g", v);
    return buf;
}

ShaftOffset ComputeShaftOffset(float motorAngle, float latitude) {
    ShaftOffset s;
    s.Latitude = latitude;
    // -999 marks an unset motor angle, which then equals the latitude.
    if (motorAngle == -999.0f)
        motorAngle = latitude;
    // South of the equator the motor angle is taken as negative, whatever sign it was given.
    if (latitude < 0)
        motorAngle = -std::fabs(motorAngle);
    s.MotorAngle = motorAngle;
    s.AROT = motorAngle - latitude;
    s.ROTA = 90.0f - s.AROT;
    // 182.0444… is 65536 / 360, the steps per degree. Latitude 40 with no motor angle gives AROT
    // 0, ROTA 90 and O 16384. Latitude -30 with motor angle 45 gives motor -45, AROT -15, ROTA
    // 105, O about 19114.67, and Sent 19115.
    s.O = static_cast<double>(s.ROTA) * 182.04444444444444;
    s.Sent = std::llabs(std::llround(s.O));
    return s;
}

ProfileMirror ProfileMirror::Default() {
    ProfileMirror p;
    // Channel 0 stays off; only channels 1..7 are put in mode 3.
    for (int ch = 1; ch <= 7; ++ch)
        p.Logging[ch] = 3;
    return p;
}

int ProfileFlags(const ProfileMirror& p) {
    // Each bool counts as 0 or 1 and weights its own bit, so bits 0 and 4 are never set; the
    // default mirror gives 32 + 128 = 160, printed as $A0.
    return 2 * p.DisplayAveragedData + 4 * p.VoltageWatchdog + 8 * p.CreateTestData +
           32 * p.ShadowbandInstrument + 64 * p.LowPowerShadowbandMode + 128 * p.RawRealTimeData;
}

std::string ProfileILine(const ProfileMirror& p) {
    uint32_t all = 0, day = 0;
    for (int ch = 0; ch < 32; ++ch) {
        // Modes 0 and 3 set no bit in either mask. Channel ch is bit ch, so mode 1 on channels 8
        // and 9 gives $00000300.
        if (p.Logging[ch] == 1)
            all |= 1u << ch;
        else if (p.Logging[ch] == 2)
            day |= 1u << ch;
    }
    char buf[96];
    std::snprintf(buf, sizeof buf, "I $%02X $%08X $%08X %d %d", ProfileFlags(p) & 0xFF, all, day,
                  p.SampleEvery, p.AverageEvery);
    return buf;
}

std::string ProfileJLine(const ProfileMirror& p) {
    std::string s = "J ";
    // Every counter is followed by one blank, the last one included, so the line ends in a blank.
    for (int c : p.Counters)
        s += std::to_string(c) + " ";
    return s;
}

std::string SetTimeLine(int adjust, int year, int month, int day, int hour, int minute, int second) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "U %d %d %d %d %d %d %d", adjust, year, month, day, hour, minute, second);
    return buf;
}

std::string LocateLine(float bandOffset, float latitude, float longitude) {
    char buf[128];
    // The band offset keeps up to seven significant digits, while latitude and longitude are
    // rounded to three decimals.
    std::snprintf(buf, sizeof buf, "L %s %.3f %.3f", Significant7(bandOffset).c_str(), latitude, longitude);
    return buf;
}

} // namespace lumlog
