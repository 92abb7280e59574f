// VtInputGuard: turns the logger's 8-bit bytes into the UTF-8 stream the terminal's libvterm is
// fed, leaving out every control sequence libvterm cannot hold.
//
// Debian's libvterm 0.1.4 keeps a CSI's parameters in 16 slots and counts them without a bound
// (a 17th parameter writes past the slots and crashes the program), hands on a string (OSC, DCS)
// whose terminator ESC \ is split between two writes with a length of 2^64-1, moves the cursor
// backwards for a C1 control (0x80-0x9F) shown as a character until it stands left of the page
// (where the next tab crashes), repeats a REP (CSI b) forever when no character came before it,
// and answers a settings request (DCS $ q) it does not know through a format that takes an
// integer for a text. So the guard:
//  - passes text (0x20-0x7E, and 0xA0-0xFF as UTF-8) and the C0 controls;
//  - drops the C1 controls: a VT100 shows nothing for them;
//  - collects every escape sequence and hands it on whole, in one piece, once its final byte has
//    arrived: between two Feed calls libvterm never holds a part of a sequence;
//  - drops a CSI with more than kMaxParams parameters, more than one leader or more than
//    kMaxIntermediates intermediates, and every REP; it lowers a parameter above kMaxParamValue
//    to that value;
//  - hands on OSC strings of up to kMaxStringBytes and the settings requests libvterm knows; a
//    longer string is dropped when it passes the bound and what follows shows as text again.
//    Other DCS strings and the SOS, PM and APC strings are dropped.
// A C0 control inside a sequence acts at once, as on a VT100; CAN and SUB cancel a sequence, ESC
// starts a new one. Plain C++ without Qt, so that the terminal's fuzz target links it alone.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace lumlog::app {

class VtInputGuard {
  public:
    static constexpr int kMaxParams = 16;
    static constexpr int kMaxParamValue = 9999;
    static constexpr int kMaxIntermediates = 2;
    static constexpr int kMaxStringBytes = 64;

    // Appends to `out` what libvterm may be fed for these received bytes. Bytes of a sequence
    // that is not complete yet are kept for the next call.
    void Filter(const char* bytes, size_t len, std::string& out);
    // True while a sequence is being collected (its bytes held back).
    bool InSequence() const { return state_ != State::Ground; }

  private:
    enum class State { Ground, Escape, Csi, String, StringEscape };
    enum class StringKind { Osc, Dcs, Dropped };

    void Put(unsigned char c, std::string& out);
    void Ground(unsigned char c, std::string& out);
    void Escape(unsigned char c, std::string& out);
    void Csi(unsigned char c, std::string& out);
    void String(unsigned char c, std::string& out);
    void StartEscape();
    void EndString(std::string& out);
    void EmitCsi(char final, std::string& out) const;
    static void AppendText(unsigned char c, std::string& out);

    State state_ = State::Ground;
    bool bad_ = false; // the sequence breaks a bound: dropped at its end
    // ESC and CSI
    std::string intermediates_;
    char leader_ = 0;
    std::array<int, kMaxParams> params_{};      // -1: left out
    std::array<char, kMaxParams> separators_{}; // ';' or ':' after params_[i]
    int separatorCount_ = 0;                    // the parameter being read is params_[separatorCount_]
    bool paramsBegun_ = false;
    // OSC and DCS
    StringKind stringKind_ = StringKind::Osc;
    std::string payload_;
    int payloadBytes_ = 0;
};

} // namespace lumlog::app
