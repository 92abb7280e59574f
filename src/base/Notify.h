// The engine's notification sink and the core's message helpers.
//
// Core routines never show anything; they send log lines and progress through the sink of the
// running engine operation. Only one engine operation runs at a time in a process, so the
// current sink is process-wide. Calls arrive on the engine's worker thread and are synchronous:
// the worker waits until the receiver returns.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace lumlog {

class NotificationSink {
  public:
    virtual ~NotificationSink() = default;
    // One progress text, already trimmed of leading and trailing blanks.
    virtual void LogLine(const std::string& text) = 0;
    virtual void BusyStarted() {}
    virtual void BusyFinished() {}
    virtual void Progress(int32_t position, int32_t maximum) {
        (void)position;
        (void)maximum;
    }
};

// The sink that receives the core's messages (nullptr: messages are dropped).
void SetCurrentSink(NotificationSink* sink);
NotificationSink* CurrentSink();

// Text of the latest log line sent (kept even without a sink).
std::string LastLogLine();

// Sends one log line (trimmed) to the current sink.
void CoreLog(std::string_view text);
// Joins four texts with single blanks, first argument first, and sends them as one log line.
void CoreLog4(std::string_view a, std::string_view b, std::string_view c, std::string_view d);
// Progress notification; the joined text is kept as the latest message but not shown.
void CoreProgress4(int32_t position, int32_t maximum, std::string_view a = {}, std::string_view b = {},
                   std::string_view c = {}, std::string_view d = {});

std::string Trim(std::string_view s);

// "1,234,567": a whole number with thousands separators.
std::string WithThousands(long long n);

} // namespace lumlog
