/*
 * Runs the receiving side of XMODEM-checksum as a state machine that only its caller drives. Feed
 * passes each byte to HandleByte, which collects SOH frames and reacts to EOT and CAN. A full
 * frame goes to ProcessFrame, which checks it, stores it through the host and answers ACK, or
 * marks it bad. Tick advances the since-counters that each answer resets, and turns silence into
 * NAKs, retries or failure. Start must come first, because Feed and Tick do nothing while the
 * state is Idle.
 */
#include "comm/Xmodem.h"

namespace lumlog {

namespace xmodem {
// Adds the bytes modulo 256: 0xFF plus 0x02 gives 0x101, which is kept as 0x01.
uint8_t Checksum(const uint8_t* data, size_t n) {
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += data[i];
    return static_cast<uint8_t>(sum & 0xFF);
}
} // namespace xmodem

const char* XmodemText(int code) {
    switch (code) {
    case kXmOk: return "Transfer complete";
    case kXmCancelledByUser: return "Transfer cancelled by the user";
    case kXmCancelledBySender: return "Transfer cancelled by the sender";
    case kXmNoSender: return "No data from the sender within the handshake wait";
    case kXmBlockTimeout: return "Timed out waiting for the next block";
    case kXmTooManyErrors: return "Too many errors on one block";
    case kXmOutOfSequence: return "Block out of sequence";
    case kXmLineDropped: return "Line dropped during the transfer";
    case kXmWriteError: return "Unable to write the received data";
    case kXmWaiting: return "Waiting for the sender";
    case kXmReceiving: return "Receiving";
    case kXmBadBlock: return "Damaged block, asked for it again";
    case kXmDuplicate: return "Repeated block ignored";
    case kXmSilence: return "No data, asked for the block again";
    case kXmEndOfTransfer: return "End of transfer, waiting for confirmation";
    case kXmComplete: return "Transfer complete";
    default: return "Unknown transfer status";
    }
}

TXmodemReceiver::TXmodemReceiver(TXmodemHost& host, XmodemTiming timing) : host_(host), timing_(timing) {}

void TXmodemReceiver::Send(uint8_t b) { host_.SendBytes(&b, 1); }

void TXmodemReceiver::SendNak() {
    Send(xmodem::NAK);
    sinceNak_ = 0;
}

void TXmodemReceiver::Start() {
    state_ = State::Handshake;
    code_ = kXmWaiting;
    host_.Progress(XmodemProgress::First);
    SendNak();
}

// Stops at the first byte after the transfer ends, so any bytes left in the buffer are dropped.
void TXmodemReceiver::Feed(const uint8_t* data, size_t n) {
    for (size_t i = 0; i < n && !Finished() && state_ != State::Idle; ++i)
        HandleByte(data[i]);
}

void TXmodemReceiver::HandleByte(uint8_t b) {
    // Every byte, even one dropped while purging, restarts the silence count, so a purge ends only
    // after CharTicks with no byte at all.
    sinceByte_ = 0;
    if (purging_)
        return; // a damaged block is still arriving; NAK once the line is quiet
    // Inside a frame every byte is data, including bytes equal to SOH, EOT or CAN, until all 132
    // have arrived.
    if (frameLen_ > 0) {
        frame_[frameLen_++] = b;
        if (frameLen_ == xmodem::kFrameSize)
            ProcessFrame();
        return;
    }
    switch (b) {
    case xmodem::SOH:
        canCount_ = 0;
        frame_[0] = b;
        frameLen_ = 1;
        break;
    case xmodem::EOT:
        canCount_ = 0;
        // Noise bytes between the two EOTs do not clear eotSeen_; only a valid frame does.
        if (!eotSeen_) {
            eotSeen_ = true;
            code_ = kXmEndOfTransfer;
            SendNak();
        } else {
            Send(xmodem::ACK);
            Succeed();
        }
        break;
    case xmodem::CAN:
        // Any other byte resets canCount_, so the two CAN must be adjacent.
        if (++canCount_ >= 2)
            Fail(kXmCancelledBySender, false);
        break;
    default:
        canCount_ = 0; // noise between blocks
        break;
    }
}

void TXmodemReceiver::ProcessFrame() {
    frameLen_ = 0;
    const uint8_t number = frame_[1];
    const uint8_t complement = frame_[2];
    // The complement must add up to 0xFF with the number, for example block 3 with 0xFC. The
    // checksum covers the 128 data bytes and sits in the last byte of the frame.
    if (static_cast<uint8_t>(number + complement) != 0xFF ||
        xmodem::Checksum(&frame_[3], xmodem::kBlockSize) != frame_[3 + xmodem::kBlockSize]) {
        // Bytes may have been lost or added, so more of this block may still come: let the line
        // go quiet before asking for the block again.
        BlockError(kXmBadBlock);
        if (!Finished())
            purging_ = true;
        return;
    }
    eotSeen_ = false;
    if (number == expected_) {
        // The block is stored before the ACK goes out, so a failed store answers with CAN instead
        // of acknowledging data that was lost.
        if (!host_.StoreBlock(&frame_[3], xmodem::kBlockSize)) {
            Fail(kXmWriteError, true);
            return;
        }
        ++blocks_;
        ++expected_; // wraps from 255 to 0
        errors_ = 0;
        sinceBlock_ = 0;
        state_ = State::Receiving;
        code_ = kXmReceiving;
        Send(xmodem::ACK);
        sinceNak_ = 0;
    } else if (blocks_ > 0 && number == static_cast<uint8_t>(expected_ - 1)) {
        ++duplicates_;
        sinceBlock_ = 0;
        code_ = kXmDuplicate;
        Send(xmodem::ACK);
        sinceNak_ = 0;
    } else {
        Fail(kXmOutOfSequence, true);
    }
}

void TXmodemReceiver::BlockError(int code) {
    ++errors_;
    ++totalErrors_;
    code_ = code;
    // errors_ is reset only by a new good block, so with MaxErrors 10 the tenth bad or silent
    // attempt in a row fails the transfer.
    if (errors_ >= timing_.MaxErrors)
        Fail(kXmTooManyErrors, true);
}

void TXmodemReceiver::Tick() {
    if (state_ == State::Idle || Finished())
        return;
    ++ticks_;
    ++sinceByte_;
    ++sinceNak_;
    ++sinceBlock_;
    if (++sinceProgress_ >= timing_.ProgressTicks) {
        sinceProgress_ = 0;
        host_.Progress(XmodemProgress::Normal);
    }
    if (purging_) {
        if (sinceByte_ >= timing_.CharTicks) {
            purging_ = false;
            SendNak();
        }
    } else if (frameLen_ > 0 && sinceByte_ >= timing_.CharTicks) {
        frameLen_ = 0; // a block that stopped half-way
        BlockError(kXmBadBlock);
        if (!Finished())
            SendNak();
    }
    if (Finished())
        return;
    // ticks_ counts from Start, so the handshake limit covers the whole wait for the first block.
    if (state_ == State::Handshake) {
        if (ticks_ >= timing_.HandshakeTicks)
            Fail(kXmNoSender, true);
        else if (frameLen_ == 0 && !purging_ && sinceNak_ >= timing_.HandshakeNakTicks)
            SendNak();
    } else {
        // Only a good or repeated block resets sinceBlock_, so NAKs do not extend the wait. With
        // the defaults, silence after a block brings NAKs at ticks 180 and 360 and failure at tick
        // 364.
        if (sinceBlock_ >= timing_.BlockTicks) {
            Fail(kXmBlockTimeout, true);
        } else if (frameLen_ == 0 && !purging_ && sinceNak_ >= timing_.BlockNakTicks) {
            BlockError(kXmSilence);
            if (!Finished())
                SendNak();
        }
    }
}

void TXmodemReceiver::Cancel() {
    // Ignored when idle or already finished, so a final code is not overwritten.
    if (state_ == State::Idle || Finished())
        return;
    Fail(kXmCancelledByUser, true);
}

void TXmodemReceiver::LineDropped() {
    if (state_ == State::Idle || Finished())
        return;
    Fail(kXmLineDropped, false);
}

// Clears frameLen_ so no partial frame outlives the failure, then reports the last progress event.
void TXmodemReceiver::Fail(int code, bool sendCancel) {
    if (sendCancel) {
        static const uint8_t cancel[] = {xmodem::CAN, xmodem::CAN, xmodem::CAN};
        host_.SendBytes(cancel, sizeof cancel);
    }
    state_ = State::Failed;
    code_ = code;
    frameLen_ = 0;
    host_.Progress(XmodemProgress::Last);
}

void TXmodemReceiver::Succeed() {
    state_ = State::Complete;
    code_ = kXmOk;
    host_.Progress(XmodemProgress::Last);
}

} // namespace lumlog
