// The session terminal's byte path under arbitrary line input: the VtInputGuard and libvterm as
// the terminal window drives them (TerminalEmulator, 50 x 132, UTF-8, scroll-merged damage). The
// first byte chooses how the rest is cut into Feed calls, so that sequences arrive in pieces.
// Every line that scrolls off is read cell by cell and its colours converted, as the window's
// scrollback does; the cursor must stay on the page; the guard's output must hold no CSI with
// more parameters than libvterm keeps, and no C1 control.
#include "app/kit/TerminalEmulator.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using lumlog::app::TerminalEmulator;
using lumlog::app::VtInputGuard;

constexpr int kRows = 50, kColumns = 132;
volatile unsigned g_sink; // keeps the cell reads from being optimised away

// Reads cells as the window does: characters and colours converted to RGB.
unsigned ReadCell(VTermScreen* screen, const VTermScreenCell& cell) {
    VTermColor fg = cell.fg, bg = cell.bg;
    vterm_screen_convert_color_to_rgb(screen, &fg);
    vterm_screen_convert_color_to_rgb(screen, &bg);
    return cell.chars[0] + fg.rgb.red + bg.rgb.blue + cell.attrs.bold;
}

struct Window : TerminalEmulator::Listener {
    VTermScreen* screen = nullptr;
    unsigned sum = 0;
    size_t replied = 0;
    void Damaged() override {}
    void CursorMoved(int row, int col, bool) override {
        if (row < 0 || row >= kRows || col < 0 || col >= kColumns)
            std::abort();
    }
    void LineScrolledOff(int cols, const VTermScreenCell* cells) override {
        if (cols != kColumns)
            std::abort();
        for (int c = 0; c < cols; ++c)
            sum += ReadCell(screen, cells[c]);
    }
    void Reply(const char* bytes, size_t len) override {
        for (size_t i = 0; i < len; ++i)
            sum += static_cast<unsigned char>(bytes[i]);
        replied += len;
    }
};

// The guard's output: every CSI has at most VtInputGuard::kMaxParams parameters, and there is no
// C1 control (0x80-0x9F outside a UTF-8 sequence of a Latin-1 character).
void CheckGuarded(const std::string& out) {
    for (size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        if (c >= 0x80 && c < 0xc0) {
            auto lead = i == 0 ? 0u : static_cast<unsigned char>(out[i - 1]);
            if ((lead != 0xc2 && lead != 0xc3) || (lead == 0xc2 && c < 0xa0))
                std::abort();
        }
        if (c == 0x1b && i + 1 < out.size() && out[i + 1] == '[') {
            int params = 1;
            size_t j = i + 2;
            for (; j < out.size() && static_cast<unsigned char>(out[j]) < 0x40; ++j)
                params += out[j] == ';' || out[j] == ':';
            if (params > VtInputGuard::kMaxParams)
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    unsigned chunking = data[0];
    ++data;
    --size;

    // The guard alone, checked on the same cuts.
    {
        VtInputGuard guard;
        std::string out;
        unsigned seed = chunking;
        for (size_t at = 0; at < size;) {
            seed = seed * 1103515245u + 12345u;
            size_t n = chunking == 0 ? size : 1 + (seed >> 16) % (chunking % 64 + 1);
            n = n < size - at ? n : size - at;
            guard.Filter(reinterpret_cast<const char*>(data + at), n, out);
            at += n;
        }
        CheckGuarded(out);
    }

    Window window;
    TerminalEmulator terminal(kRows, kColumns, window);
    window.screen = terminal.Screen();
    terminal.SetDefaultColours(192, 192, 192, 0, 0, 0);
    unsigned seed = chunking;
    for (size_t at = 0; at < size;) {
        seed = seed * 1103515245u + 12345u;
        size_t n = chunking == 0 ? size : 1 + (seed >> 16) % (chunking % 64 + 1);
        n = n < size - at ? n : size - at;
        terminal.Feed(reinterpret_cast<const char*>(data + at), n);
        at += n;
        VTermPos pos = terminal.CursorPos();
        if (pos.row < 0 || pos.row >= kRows || pos.col < 0 || pos.col >= kColumns)
            std::abort();
        // The cursor's row, as a repaint reads it.
        for (int c = 0; c < kColumns; ++c) {
            VTermScreenCell cell;
            vterm_screen_get_cell(terminal.Screen(), VTermPos{pos.row, c}, &cell);
            window.sum += ReadCell(terminal.Screen(), cell);
        }
    }
    // The whole page once at the end.
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            VTermScreenCell cell;
            vterm_screen_get_cell(terminal.Screen(), VTermPos{r, c}, &cell);
            window.sum += ReadCell(terminal.Screen(), cell);
        }
    }
    g_sink = window.sum + static_cast<unsigned>(window.replied);
    return 0;
}
