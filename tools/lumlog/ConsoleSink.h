// Prints the engine's log lines on standard output and its progress on standard error
// (only when standard error is a terminal). In one file's run of a command over several files the
// progress goes to the run's one display instead.
#pragma once
#include "Batch.h"
#include "base/Notify.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace lumlog::cli {

class ConsoleSink : public NotificationSink {
  public:
    explicit ConsoleSink(bool quiet = false) : quiet_(quiet), tty_(::isatty(2)) {}
    void LogLine(const std::string& text) override {
        if (quiet_)
            return;
        ClearProgress();
        std::string t;
        t.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                continue; // CR LF -> LF
            t += text[i] == '\r' ? '\n' : text[i];
        }
        std::cout << t << "\n" << std::flush;
    }
    void BusyStarted() override { SendBatchProgress('S', 0, 0); }
    void Progress(int32_t position, int32_t maximum) override {
        if (maximum <= 0)
            return;
        if (BatchProgressFd() >= 0) {
            const int permille = position >= maximum ? 1000 : static_cast<int>(1000.0 * position / maximum);
            if (permille != lastPermille_)
                SendBatchProgress('P', position, maximum);
            lastPermille_ = permille;
            return;
        }
        if (!tty_)
            return;
        int pct = position >= maximum ? 100 : static_cast<int>(100.0 * position / maximum);
        if (pct == last_)
            return;
        last_ = pct;
        std::fprintf(stderr, "\r%3d%%", pct);
        shown_ = true;
    }
    void BusyFinished() override { ClearProgress(); }

  private:
    void ClearProgress() {
        if (shown_) {
            std::fprintf(stderr, "\r     \r");
            shown_ = false;
            last_ = -1;
        }
    }
    bool quiet_;
    bool tty_;
    bool shown_ = false;
    int last_ = -1;
    int lastPermille_ = -1;
};

} // namespace lumlog::cli
