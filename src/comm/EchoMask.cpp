#include "comm/EchoMask.h"

#include <algorithm>

namespace lumlog {

void EchoMask::Arm(const QByteArray& sent, int visible, bool anchored) {
    pattern_ = sent;
    visible_ = std::clamp(visible, 0, static_cast<int>(sent.size()));
    anchored_ = anchored;
    matched_ = held_ = 0;
    if (visible_ == pattern_.size())
        pattern_.clear(); // nothing to hide
}

QByteArray EchoMask::Disarm() {
    QByteArray out = HeldShown(false);
    pattern_.clear();
    matched_ = held_ = 0;
    return out;
}

bool EchoMask::Hidden(int position, bool complete) const {
    return position >= visible_ && (complete || visible_ > 0);
}

QByteArray EchoMask::HeldShown(bool complete) const {
    QByteArray out;
    for (int i = matched_ - held_; i < matched_; ++i)
        out += Hidden(i, complete) ? '*' : pattern_[i];
    return out;
}

QByteArray EchoMask::Release() {
    QByteArray out = HeldShown(false);
    held_ = 0;
    return out;
}

QByteArray EchoMask::Filter(const QByteArray& received) {
    if (!Armed())
        return received;
    QByteArray out;
    out.reserve(received.size());
    for (char c : received)
        Put(c, out);
    return out;
}

void EchoMask::Put(char c, QByteArray& out) {
    if (!Armed()) {
        out += c;
        return;
    }
    if (c == pattern_[matched_]) {
        ++matched_;
        ++held_;
        if (matched_ == pattern_.size()) {
            out += HeldShown(true); // the echo: shown masked, and the mask has served
            Disarm();
        }
        return;
    }
    if (anchored_) {
        // Line ends before the echo pass; anything else ends the watch.
        if (matched_ == 0 && (c == '\r' || c == '\n')) {
            out += c;
            return;
        }
        out += Disarm();
        out += c;
        return;
    }
    // The echo broke off. The held bytes and c may still end in the echo's beginning: the
    // longest such tail stays held, the bytes before it are shown.
    const QByteArray tail = pattern_.mid(matched_ - held_, held_) + c;
    int keep = std::min<int>(static_cast<int>(tail.size()), static_cast<int>(pattern_.size()) - 1);
    while (keep > 0 && !(tail.endsWith(pattern_.left(keep))))
        --keep;
    const int shown = static_cast<int>(tail.size()) - keep; // of the held bytes and c
    for (int i = 0; i < shown; ++i) {
        if (i == held_)
            out += c; // c itself is not an echo byte
        else
            out += Hidden(matched_ - held_ + i, false) ? '*' : tail[i];
    }
    matched_ = held_ = keep;
}

} // namespace lumlog
