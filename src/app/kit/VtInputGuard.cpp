#include "app/kit/VtInputGuard.h"

#include <algorithm>
#include <iterator>

namespace lumlog::app {

namespace {
constexpr unsigned char kEsc = 0x1b, kBel = 0x07, kCan = 0x18, kSub = 0x1a, kDel = 0x7f, kSt = 0x9c;
bool IsIntermediate(unsigned char c) { return c >= 0x20 && c <= 0x2f; }
} // namespace

void VtInputGuard::Filter(const char* bytes, size_t len, std::string& out) {
    out.reserve(out.size() + len + len / 4);
    for (size_t i = 0; i < len; ++i)
        Put(static_cast<unsigned char>(bytes[i]), out);
}

void VtInputGuard::AppendText(unsigned char c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else {
        // Latin-1 as UTF-8: libvterm reads UTF-8.
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

void VtInputGuard::Put(unsigned char c, std::string& out) {
    switch (state_) {
    case State::Ground: Ground(c, out); return;
    case State::Escape: Escape(c, out); return;
    case State::Csi: Csi(c, out); return;
    case State::String:
    case State::StringEscape: String(c, out); return;
    }
}

void VtInputGuard::Ground(unsigned char c, std::string& out) {
    if (c == kEsc)
        StartEscape();
    else if (c < 0x80 || c >= 0xa0)
        AppendText(c, out);
    // C1 controls (0x80-0x9F) are dropped.
}

void VtInputGuard::StartEscape() {
    state_ = State::Escape;
    bad_ = false;
    intermediates_.clear();
}

void VtInputGuard::Escape(unsigned char c, std::string& out) {
    if (c == kEsc) {
        StartEscape();
    } else if (c == kCan || c == kSub) {
        state_ = State::Ground;
    } else if (c < 0x20) {
        out += static_cast<char>(c); // acts at once, the sequence goes on
    } else if (c >= 0x80) {
        // Not part of a sequence: the sequence is abandoned and the byte taken as received.
        state_ = State::Ground;
        Ground(c, out);
    } else if (IsIntermediate(c)) {
        if (static_cast<int>(intermediates_.size()) < kMaxIntermediates)
            intermediates_ += static_cast<char>(c);
        else
            bad_ = true;
    } else if (c == kDel) {
        // ignored
    } else if (intermediates_.empty() && c == '[') {
        state_ = State::Csi;
        leader_ = 0;
        params_[0] = -1;
        separatorCount_ = 0;
        paramsBegun_ = false;
    } else if (intermediates_.empty() && (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_')) {
        state_ = State::String;
        stringKind_ = c == ']' ? StringKind::Osc : c == 'P' ? StringKind::Dcs : StringKind::Dropped;
        payload_.clear();
        payloadBytes_ = 0;
    } else {
        // The final byte (0x30-0x7E). libvterm takes '[', ']' and 'P' for the start of a CSI, an
        // OSC or a DCS even after intermediates: such a sequence is left out.
        if (!bad_ && c != '[' && c != ']' && c != 'P') {
            out += static_cast<char>(kEsc);
            out += intermediates_;
            out += static_cast<char>(c);
        }
        state_ = State::Ground;
    }
}

void VtInputGuard::Csi(unsigned char c, std::string& out) {
    if (c == kEsc) {
        StartEscape();
    } else if (c == kCan || c == kSub) {
        state_ = State::Ground;
    } else if (c < 0x20) {
        out += static_cast<char>(c);
    } else if (c >= 0x80) {
        state_ = State::Ground;
        Ground(c, out);
    } else if (c == kDel) {
        // ignored
    } else if (c >= 0x3c && c <= 0x3f) {
        // A private-use leader ('?', '>', ...) stands before every parameter.
        if (leader_ == 0 && !paramsBegun_ && intermediates_.empty())
            leader_ = static_cast<char>(c);
        else
            bad_ = true;
    } else if ((c >= '0' && c <= '9') || c == ';' || c == ':') {
        paramsBegun_ = true;
        if (!intermediates_.empty() || bad_) {
            bad_ = true;
        } else if (c == ';' || c == ':') {
            if (separatorCount_ + 1 >= kMaxParams) {
                bad_ = true; // one parameter more than libvterm holds
            } else {
                separators_[static_cast<size_t>(separatorCount_)] = static_cast<char>(c);
                params_[static_cast<size_t>(++separatorCount_)] = -1;
            }
        } else {
            int& p = params_[static_cast<size_t>(separatorCount_)];
            p = std::min(kMaxParamValue, std::max(p, 0) * 10 + (c - '0'));
        }
    } else if (IsIntermediate(c)) {
        if (static_cast<int>(intermediates_.size()) < kMaxIntermediates)
            intermediates_ += static_cast<char>(c);
        else
            bad_ = true;
    } else {
        // The final byte (0x40-0x7E). REP ('b', repeat the preceding character) is left out:
        // libvterm 0.1.4 repeats forever when no character came before it.
        if (!bad_ && c != 'b')
            EmitCsi(static_cast<char>(c), out);
        state_ = State::Ground;
    }
}

void VtInputGuard::EmitCsi(char final, std::string& out) const {
    out += "\x1b[";
    if (leader_)
        out += leader_;
    for (int i = 0; i <= separatorCount_; ++i) {
        int p = params_[static_cast<size_t>(i)];
        if (p >= 0)
            out += std::to_string(p);
        if (i < separatorCount_)
            out += separators_[static_cast<size_t>(i)];
    }
    out += intermediates_;
    out += final;
}

void VtInputGuard::String(unsigned char c, std::string& out) {
    if (state_ == State::StringEscape) {
        if (c == '\\') {
            EndString(out);
            return;
        }
        // Any other byte after ESC abandons the string and goes on as an escape sequence.
        StartEscape();
        Escape(c, out);
        return;
    }
    if (c == kBel || c == kSt) {
        EndString(out);
    } else if (c == kEsc) {
        state_ = State::StringEscape;
    } else if (c == kCan || c == kSub) {
        state_ = State::Ground;
    } else if (c == 0 || c == kDel || (c >= 0x80 && c < 0xa0)) {
        // ignored
    } else if (c < 0x20) {
        out += static_cast<char>(c);
    } else if (++payloadBytes_ > kMaxStringBytes) {
        // Too long for the terminal: dropped here, and from this byte on it is text again.
        state_ = State::Ground;
        Ground(c, out);
    } else {
        AppendText(c, payload_);
    }
}

void VtInputGuard::EndString(std::string& out) {
    state_ = State::Ground;
    if (stringKind_ == StringKind::Dropped)
        return;
    if (stringKind_ == StringKind::Dcs) {
        // libvterm answers the settings requests (DECRQSS) it knows, and answers any other one
        // through a faulty format that reads an integer as a text: only the known ones pass.
        static const char* const kKnown[] = {"$qm", "$qr", "$qs", "$q q", "$q\"q"};
        if (std::find(std::begin(kKnown), std::end(kKnown), payload_) == std::end(kKnown))
            return;
    }
    out += stringKind_ == StringKind::Osc ? "\x1b]" : "\x1bP";
    out += payload_;
    out += static_cast<char>(kBel);
}

} // namespace lumlog::app
