#include "base/Notify.h"

#include <atomic>

namespace lumlog {

namespace {
std::atomic<NotificationSink*> g_sink{nullptr};
} // namespace

void SetCurrentSink(NotificationSink* sink) { g_sink.store(sink); }
NotificationSink* CurrentSink() { return g_sink.load(); }

std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return std::string(s.substr(b, e - b));
}

void CoreLog(std::string_view text) {
    std::string t = Trim(text);
    if (NotificationSink* sink = g_sink.load())
        sink->LogLine(t);
}

void CoreProgress4(int32_t position, int32_t maximum, std::string_view, std::string_view, std::string_view,
                   std::string_view) {
    if (NotificationSink* sink = g_sink.load())
        sink->Progress(position, maximum);
}

std::string WithThousands(long long n) {
    bool neg = n < 0;
    unsigned long long u =
        neg ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    std::string digits = std::to_string(u);
    std::string out;
    int count = 0;
    for (size_t i = digits.size(); i-- > 0;) {
        out.insert(out.begin(), digits[i]);
        if (++count % 3 == 0 && i > 0)
            out.insert(out.begin(), ',');
    }
    return neg ? "-" + out : out;
}

} // namespace lumlog
