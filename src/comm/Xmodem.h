// XMODEM-checksum receiver: 128-byte blocks, 8-bit arithmetic checksum, started by NAK.
//
// The protocol is an explicit state machine without I/O of its own: the caller feeds it the bytes
// that arrive, calls Tick() once per tick (55 ms in the session, any length in tests), and
// receives what to send, the blocks to store and the progress through TXmodemHost. The same
// machine therefore runs over a session's line (Qt), over a plain file descriptor (tests, tools)
// and under a fuzzer.
//
// Waits, in ticks: the first block must start within HandshakeTicks (NAK repeated every
// HandshakeNakTicks meanwhile); every further block within BlockTicks of the last good one (a
// NAK asks again after BlockNakTicks of silence); a block that stops half-way is given up after
// CharTicks of silence. Damaged blocks are answered, once the line has gone quiet, by NAK; a
// block repeated by the sender (our ACK was lost) is acknowledged and dropped; a block that is
// neither the expected one nor its repetition ends the transfer (the data would have a hole).
// The first EOT is answered by NAK and the repeated EOT by ACK, so one noise byte cannot end a
// transfer early. Two CAN in a row between blocks mean the sender gave up.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace lumlog {

namespace xmodem {
inline constexpr uint8_t SOH = 0x01;
inline constexpr uint8_t EOT = 0x04;
inline constexpr uint8_t ACK = 0x06;
inline constexpr uint8_t NAK = 0x15;
inline constexpr uint8_t CAN = 0x18;
inline constexpr int kBlockSize = 128;
inline constexpr int kFrameSize = kBlockSize + 4; // SOH, number, complement, data, checksum

uint8_t Checksum(const uint8_t* data, size_t n);
} // namespace xmodem

// Result and status codes of a transfer. 0 is success; 1..99 end a transfer; 100 and up are
// the running status shown while it goes on.
enum XmodemCode : int {
    kXmOk = 0,
    kXmCancelledByUser = 1,
    kXmCancelledBySender = 2,
    kXmNoSender = 3,      // no first block within the handshake wait
    kXmBlockTimeout = 4,  // no next block within the block wait
    kXmTooManyErrors = 5, // one block failed MaxErrors times in a row
    kXmOutOfSequence = 6, // a block that is neither the next nor a repetition
    kXmLineDropped = 7,   // carrier lost / line closed
    kXmWriteError = 8,    // the received data could not be stored
    kXmWaiting = 100,     // waiting for the sender's first block
    kXmReceiving = 101,
    kXmBadBlock = 102,      // checksum or header damaged, block asked for again
    kXmDuplicate = 103,     // repeated block acknowledged and dropped
    kXmSilence = 104,       // nothing arrived, block asked for again
    kXmEndOfTransfer = 105, // first EOT seen, waiting for its confirmation
    kXmComplete = 106,
};

// Human-readable text of a code ("Unknown transfer status" for others).
const char* XmodemText(int code);

struct XmodemTiming {
    int HandshakeTicks = 1092;  // 60 s
    int HandshakeNakTicks = 54; // NAK again every 3 s while the sender has not started
    int BlockTicks = 364;       // 20 s
    int BlockNakTicks = 180;    // 10 s of silence between blocks: ask again
    int CharTicks = 18;         // 1 s of silence inside a block, or to let a damaged block pass
    int MaxErrors = 10;
    int ProgressTicks = 10;
};

enum class XmodemProgress { First, Normal, Last };

// What the receiver needs from its surroundings.
class TXmodemHost {
  public:
    virtual ~TXmodemHost() = default;
    virtual void SendBytes(const uint8_t* data, size_t n) = 0;
    // Stores one received block (exactly 128 bytes, unchanged); false when it cannot be stored.
    virtual bool StoreBlock(const uint8_t* data, size_t n) = 0;
    virtual void Progress(XmodemProgress kind) { (void)kind; }
};

class TXmodemReceiver {
  public:
    enum class State { Idle, Handshake, Receiving, Complete, Failed };

    explicit TXmodemReceiver(TXmodemHost& host, XmodemTiming timing = {});

    // Sends the first NAK and starts the handshake wait.
    void Start();
    void Feed(const uint8_t* data, size_t n);
    void Tick();
    // The user cancelled: CAN is sent to the sender and the transfer fails.
    void Cancel();
    // The line went away: the transfer fails without sending anything.
    void LineDropped();

    State GetState() const { return state_; }
    bool Finished() const { return state_ == State::Complete || state_ == State::Failed; }
    // 0 after a complete transfer, the error code after a failed one, else the running status.
    int Code() const { return code_; }
    int64_t Bytes() const { return blocks_ * xmodem::kBlockSize; }
    int64_t Blocks() const { return blocks_; }
    int Retries() const { return totalErrors_; }
    int Duplicates() const { return duplicates_; }
    int64_t Ticks() const { return ticks_; }

  private:
    void HandleByte(uint8_t b);
    void ProcessFrame();
    void BlockError(int code);
    void Fail(int code, bool sendCancel);
    void Succeed();
    void Send(uint8_t b);
    void SendNak();

    TXmodemHost& host_;
    XmodemTiming timing_;
    State state_ = State::Idle;
    int code_ = kXmWaiting;
    std::array<uint8_t, xmodem::kFrameSize> frame_{};
    int frameLen_ = 0;     // bytes of the current frame collected; 0 between frames
    bool purging_ = false; // dropping bytes until the line is quiet, then NAK
    bool eotSeen_ = false;
    int canCount_ = 0;
    uint8_t expected_ = 1; // number of the next block
    int64_t blocks_ = 0;
    int errors_ = 0; // consecutive errors on the current block
    int totalErrors_ = 0;
    int duplicates_ = 0;
    int64_t ticks_ = 0;
    int sinceByte_ = 0, sinceNak_ = 0, sinceBlock_ = 0, sinceProgress_ = 0;
};

} // namespace lumlog
