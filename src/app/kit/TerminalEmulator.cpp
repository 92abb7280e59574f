#include "app/kit/TerminalEmulator.h"

#include <algorithm>

namespace lumlog::app {

struct EmulatorCallbacks {
    static TerminalEmulator::Listener& Of(void* user) {
        return static_cast<TerminalEmulator*>(user)->listener_;
    }
    static int Damage(VTermRect, void* user) {
        Of(user).Damaged();
        return 1;
    }
    static int MoveCursor(VTermPos pos, VTermPos, int visible, void* user) {
        Of(user).CursorMoved(pos.row, pos.col, visible != 0);
        return 1;
    }
    static int PushLine(int cols, const VTermScreenCell* cells, void* user) {
        Of(user).LineScrolledOff(cols, cells);
        return 1;
    }
    static void Output(const char* s, size_t len, void* user) { Of(user).Reply(s, len); }
};

namespace {
const VTermScreenCallbacks kScreenCallbacks = {
    &EmulatorCallbacks::Damage,   nullptr, &EmulatorCallbacks::MoveCursor, nullptr, nullptr, nullptr,
    &EmulatorCallbacks::PushLine, nullptr,
};
} // namespace

TerminalEmulator::TerminalEmulator(int rows, int columns, Listener& listener)
    : rows_(rows), columns_(columns), listener_(listener) {
    vt_ = vterm_new(rows, columns);
    // The guard turns the logger's 8-bit text into UTF-8, so that Latin-1 characters show.
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &EmulatorCallbacks::Output, this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
    // Whole-screen damage merged until the next flush: a scrolling burst costs one callback.
    vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCROLL);
    vterm_screen_reset(screen_, 1);
}

TerminalEmulator::~TerminalEmulator() { vterm_free(vt_); }

void TerminalEmulator::Feed(const char* bytes, size_t len) {
    if (len == 0)
        return;
    // libvterm decodes one write's text into a buffer on the stack as long as the text: a
    // burst of megabytes in one write overruns the stack. The bytes go in slices; the guard
    // hands on whole sequences and whole characters only, so a slice never ends inside one.
    for (size_t at = 0; at < len; at += kFeedSlice) {
        fed_.clear();
        guard_.Filter(bytes + at, std::min(kFeedSlice, len - at), fed_);
        if (!fed_.empty())
            vterm_input_write(vt_, fed_.data(), fed_.size());
    }
    vterm_screen_flush_damage(screen_);
    if (fed_.capacity() > 64 * 1024)
        std::string().swap(fed_); // a burst does not keep its memory
}

void TerminalEmulator::SetDefaultColours(uint8_t fgRed, uint8_t fgGreen, uint8_t fgBlue, uint8_t bgRed,
                                         uint8_t bgGreen, uint8_t bgBlue) {
    VTermColor fg, bg;
    vterm_color_rgb(&fg, fgRed, fgGreen, fgBlue);
    vterm_color_rgb(&bg, bgRed, bgGreen, bgBlue);
    vterm_state_set_default_colors(vterm_obtain_state(vt_), &fg, &bg);
}

VTermPos TerminalEmulator::CursorPos() const {
    VTermPos pos{0, 0};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
}

} // namespace lumlog::app
