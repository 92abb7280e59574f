// TerminalEmulator: the session terminal's byte path without a widget. It owns the libvterm
// terminal (UTF-8 input, the screen layer with scroll-merged damage) and feeds it what the
// VtInputGuard lets through of the logger's bytes; what libvterm reports (damage, cursor moves,
// lines scrolling off the page, answers to the logger's queries) goes to a Listener. TerminalView
// draws it; the terminal's fuzz target drives it alone.
#pragma once
#include "app/kit/VtInputGuard.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include <vterm.h>

namespace lumlog::app {

class TerminalEmulator {
  public:
    class Listener {
      public:
        virtual ~Listener() = default;
        // Something on the page changed (reported once per Feed).
        virtual void Damaged() = 0;
        virtual void CursorMoved(int row, int col, bool visible) = 0;
        // The top line leaves the page: `cols` cells.
        virtual void LineScrolledOff(int cols, const VTermScreenCell* cells) = 0;
        // Bytes the terminal sends back (answers to status queries).
        virtual void Reply(const char* bytes, size_t len) = 0;
    };

    TerminalEmulator(int rows, int columns, Listener& listener);
    ~TerminalEmulator();
    TerminalEmulator(const TerminalEmulator&) = delete;
    TerminalEmulator& operator=(const TerminalEmulator&) = delete;

    // Received bytes (the logger's 8-bit character set), any amount: they reach libvterm in
    // slices of at most kFeedSlice bytes.
    void Feed(const char* bytes, size_t len);
    static constexpr size_t kFeedSlice = 4096;
    void SetDefaultColours(uint8_t fgRed, uint8_t fgGreen, uint8_t fgBlue, uint8_t bgRed, uint8_t bgGreen,
                           uint8_t bgBlue);
    VTermScreen* Screen() const { return screen_; }
    VTermPos CursorPos() const;
    int Rows() const { return rows_; }
    int Columns() const { return columns_; }

  private:
    friend struct EmulatorCallbacks;
    int rows_, columns_;
    Listener& listener_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VtInputGuard guard_;
    std::string fed_; // the guarded bytes of one Feed, kept to reuse its memory
};

} // namespace lumlog::app
