/*
 * Keeps the process-wide sink as an atomic pointer and the latest message text behind a mutex.
 * CoreLog trims a line, stores it and forwards it to the sink when there is one. CoreProgress4
 * stores its text only when some text is given, and always forwards the position.
 */
#include "base/Notify.h"

#include <atomic>
#include <mutex>

namespace lumlog {

namespace {
std::atomic<NotificationSink*> g_sink{nullptr};
std::mutex g_lastMutex;
std::string g_last;

void Store(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_lastMutex);
    g_last = text;
}
} // namespace

void SetCurrentSink(NotificationSink* sink) { g_sink.store(sink); }
NotificationSink* CurrentSink() { return g_sink.load(); }

std::string LastLogLine() {
    std::lock_guard<std::mutex> lock(g_lastMutex);
    return g_last;
}

std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    // Blanks, tabs, CR and LF are removed from both ends. A text made only of these gives an empty
    // string.
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return std::string(s.substr(b, e - b));
}

void CoreLog(std::string_view text) {
    std::string t = Trim(text);
    Store(t);
    // The sink is loaded once, so a concurrent SetCurrentSink cannot turn it null between the test
    // and the call.
    if (NotificationSink* sink = g_sink.load())
        sink->LogLine(t);
}

void CoreLog4(std::string_view a, std::string_view b, std::string_view c, std::string_view d) {
    std::string s;
    s.reserve(a.size() + b.size() + c.size() + d.size() + 3);
    s.append(a).append(" ").append(b).append(" ").append(c).append(" ").append(d);
    CoreLog(s);
}

void CoreProgress4(int32_t position, int32_t maximum, std::string_view a, std::string_view b,
                   std::string_view c, std::string_view d) {
    // With all four texts empty, the last log line is left as it was.
    if (!a.empty() || !b.empty() || !c.empty() || !d.empty()) {
        std::string s;
        s.append(a).append(" ").append(b).append(" ").append(c).append(" ").append(d);
        Store(Trim(s));
    }
    if (NotificationSink* sink = g_sink.load())
        sink->Progress(position, maximum);
}

std::string WithThousands(long long n) {
    bool neg = n < 0;
    // The negation is done unsigned so that the most negative value, whose size does not fit a
    // signed long long, still works.
    unsigned long long u =
        neg ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    std::string digits = std::to_string(u);
    std::string out;
    int count = 0;
    for (size_t i = digits.size(); i-- > 0;) {
        out.insert(out.begin(), digits[i]);
        // A comma goes before every third digit counted from the right, but never before the first
        // digit. Example: 1234567 gives "1,234,567", and 123 gives no comma.
        if (++count % 3 == 0 && i > 0)
            out.insert(out.begin(), ',');
    }
    return neg ? "-" + out : out;
}

} // namespace lumlog
