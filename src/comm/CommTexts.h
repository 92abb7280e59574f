// The session's numbered message table (line errors, time-outs, protocol and dial texts) and the
// encoders of the logger's configuration commands. Plain C++, shared with the simulator.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace lumlog {

// Message ids of the session; 1..8 are the serial line's error codes, 110..118 the dial texts.
enum CommErrorId : int16_t {
    kErrBufferOverrun = 1,
    kErrUartOverrun = 2,
    kErrParity = 3,
    kErrFraming = 4,
    kErrCtsTimeout = 5,
    kErrDsrTimeout = 6,
    kErrDcdTimeout = 7,
    kErrTxQueueFull = 8,
    kErrTimeout = 100,
    kErrLineDisconnected = 101,
    kErrReentrant = 102,
    kErrSendBufferFull = 103,
    kErrPassword = 104,
    kErrRejected = 105,
    kErrProtocol = 106,
    kErrSupervisor = 107,
    kErrTooLittleData = 108,
    kErrCarrierLost = 109,
    kTextCallStarted = 110,
    kTextCallFinished = 111,
    kTextDialing = 112,
    kTextAnswering = 113,
    kTextConnected = 114,
    kTextCancelled = 115,
    kTextDropped = 116,
    kTextBusy = 117,
    kTextDialFailed = 118,
    kErrDialFailure = 119,
    kErrNoMemory = 120,
    kErrStatusReply = 121, // a status reply the decoder cannot read; the extra text says why
    kErrNoData = 122,      // the logger ended a download without sending any data
    kErrNoCard = 123,      // a card download from a logger whose status reports no memory card
    kErrIncomplete = 124,  // the transfer ended before what the status reported had arrived
};

// The raw table text of an id ("" for an unknown id).
const char* CommText(int id);

// Every id that has a text, in ascending order.
const std::array<int, 33>& CommTextIds();

// The message of an id filled in with the operation name and port number, and for 100 the
// time-out in seconds, for 106 the transfer's error text, for 121 what the status reply lacks, for
// 124 what arrived and where it is kept. Unknown ids
// give a generic text that still names the operation, the port and the id.
std::string FormatCommError(int id, const std::string& operation, int port, int timeoutSeconds = 0,
                            const std::string& transferText = {});
// The same message with the line named by place where the text says "port %d": the port number
// together with the device that carries it ("port 1 (/dev/ttyS0)", CommPlace in CommPort.h), so
// that the text names what this computer calls the line.
std::string FormatCommErrorAt(int id, const std::string& operation, const std::string& place,
                              int timeoutSeconds = 0, const std::string& transferText = {});

// What the band motor's shaft offset command is computed from and its result.
struct ShaftOffset {
    float Latitude = 0, MotorAngle = 0, AROT = 0, ROTA = 0;
    double O = 0;       // steps, 65536 per full turn
    long long Sent = 0; // |round(O)|, the number on the "O" line
};
// motorAngle -999 means "not set" (the motor angle follows the latitude).
ShaftOffset ComputeShaftOffset(float motorAngle, float latitude);

// "%.7g": up to 7 significant digits, as the log lines show numbers.
std::string Significant7(double v);

// The acquisition record the session sends to the logger ("N", "I", "J" lines).
struct ProfileMirror {
    int ShadowbandChannels = 7;
    bool UVSHD = false;
    std::array<int, 6> Counters{};
    int SampleEvery = 15;
    int AverageEvery = 4;
    bool DisplayAveragedData = false, VoltageWatchdog = false, CreateTestData = false;
    bool ShadowbandInstrument = true, LowPowerShadowbandMode = false, RawRealTimeData = true;
    // 0 off, 1 all the time, 2 daytime only, 3 shadowband channel
    std::array<int, 32> Logging{};

    // The mirror of a freshly opened session: 7 shadowband channels on channels 1..7.
    static ProfileMirror Default();
};

// The system flag byte of the "I" line (the halted bit and bit 4 are never sent).
int ProfileFlags(const ProfileMirror& p);
// "I $A0 $00000300 $00000400 15 4"
std::string ProfileILine(const ProfileMirror& p);
// "J 0 0 0 0 0 0 " (each mode followed by one blank)
std::string ProfileJLine(const ProfileMirror& p);
// "U adjust year month day hour minute second"
std::string SetTimeLine(int adjust, int year, int month, int day, int hour, int minute, int second);
// "L bandOffset latitude longitude", the angles with three decimals
std::string LocateLine(float bandOffset, float latitude, float longitude);

} // namespace lumlog
