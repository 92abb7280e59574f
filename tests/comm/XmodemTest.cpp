// The XMODEM-checksum receiver: the state machine with scripted senders, the file it writes,
// and the whole transfer against an independent sender (lrzsz's sx) over a socat pty pair.
#include "comm/Xmodem.h"
#include "comm/XmodemFd.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace lumlog;
namespace fs = std::filesystem;

namespace {

// Builds one checksum frame of the layout the receiver checks: SOH, the block number, its
// complement (block 1 gives 0xFE), 128 data bytes and the checksum at index 131. Data beyond 128
// bytes is dropped, and a shorter block keeps the 0x1A fill, which the checksum also covers.
std::vector<uint8_t> Frame(uint8_t number, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> f(xmodem::kFrameSize, 0x1A);
    f[0] = xmodem::SOH;
    f[1] = number;
    f[2] = static_cast<uint8_t>(0xFF - number);
    for (size_t i = 0; i < data.size() && i < 128; ++i)
        f[3 + i] = data[i];
    f[131] = xmodem::Checksum(&f[3], 128);
    return f;
}

// Byte i is seed * 7 + i taken mod 256, so seed 1 gives 7, 8, 9, ... and neighbouring blocks
// differ from their first byte on.
std::vector<uint8_t> Block(int seed) {
    std::vector<uint8_t> d(128);
    for (int i = 0; i < 128; ++i)
        d[i] = static_cast<uint8_t>(seed * 7 + i);
    return d;
}

// A scripted host that records every byte sent, every block stored and every progress report, so
// that tests can compare them exactly; failStore makes StoreBlock report failure as a full disk
// would.
struct Host : TXmodemHost {
    std::vector<uint8_t> sent, stored;
    std::vector<XmodemProgress> progress;
    bool failStore = false;
    void SendBytes(const uint8_t* d, size_t n) override { sent.insert(sent.end(), d, d + n); }
    bool StoreBlock(const uint8_t* d, size_t n) override {
        if (failStore)
            return false;
        stored.insert(stored.end(), d, d + n);
        return true;
    }
    void Progress(XmodemProgress k) override { progress.push_back(k); }
    // Returns the bytes sent since the last call and empties the buffer, so each check sees only
    // the reply to the step just taken.
    std::vector<uint8_t> Take() { return std::exchange(sent, {}); }
};

void Feed(TXmodemReceiver& rx, const std::vector<uint8_t>& bytes) { rx.Feed(bytes.data(), bytes.size()); }
// Advances the receiver's clock n ticks with no bytes arriving, which is how silence on the line
// is modelled.
void Ticks(TXmodemReceiver& rx, int n) {
    for (int i = 0; i < n; ++i)
        rx.Tick();
}
const std::vector<uint8_t> kNak{xmodem::NAK}, kAck{xmodem::ACK};
// Three CANs at the end of the receiver's output are how the tests recognise that it aborted the
// transfer itself.
const std::vector<uint8_t> kCancel{xmodem::CAN, xmodem::CAN, xmodem::CAN};

} // namespace

TEST(XmodemReceiver, ReceivesBlocksAcrossTheBlockNumberWrap) {
    Host host;
    TXmodemReceiver rx(host);
    // Start opens the handshake with a NAK; no frame is accepted before the test has taken it.
    rx.Start();
    EXPECT_EQ(host.Take(), kNak);
    EXPECT_EQ(rx.GetState(), TXmodemReceiver::State::Handshake);
    std::vector<uint8_t> expected;
    // Block numbers are only eight bits, so frame 256 carries 0 and frame 257 carries 1 again;
    // each one must still be taken as the next block and not as a repeat.
    for (int i = 1; i <= 300; ++i) { // numbers 1..255, 0, 1 ... 44
        Feed(rx, Frame(static_cast<uint8_t>(i), Block(i)));
        ASSERT_EQ(host.Take(), kAck) << "block " << i;
        auto b = Block(i);
        expected.insert(expected.end(), b.begin(), b.end());
    }
    Feed(rx, {xmodem::EOT});
    EXPECT_EQ(host.Take(), kNak); // the first EOT is confirmed by asking again
    EXPECT_FALSE(rx.Finished());
    Feed(rx, {xmodem::EOT});
    EXPECT_EQ(host.Take(), kAck);
    EXPECT_EQ(rx.GetState(), TXmodemReceiver::State::Complete);
    EXPECT_EQ(rx.Code(), kXmOk);
    // Blocks counts every block received, not the wrapped number: 300, and 300 * 128 = 38400
    // bytes.
    EXPECT_EQ(rx.Blocks(), 300);
    EXPECT_EQ(rx.Bytes(), 300 * 128);
    EXPECT_EQ(host.stored, expected);
    EXPECT_EQ(host.progress.front(), XmodemProgress::First);
    EXPECT_EQ(host.progress.back(), XmodemProgress::Last);
}

TEST(XmodemReceiver, RepeatedBlockIsAcknowledgedAndStoredOnce) {
    Host host;
    TXmodemReceiver rx(host);
    rx.Start();
    host.Take();
    Feed(rx, Frame(1, Block(1)));
    // The second copy of block 1 has the number just accepted, so it is ACKed again but not
    // stored.
    Feed(rx, Frame(1, Block(1))); // the sender missed our ACK
    Feed(rx, Frame(2, Block(2)));
    EXPECT_EQ(host.Take(), (std::vector<uint8_t>{xmodem::ACK, xmodem::ACK, xmodem::ACK}));
    EXPECT_EQ(rx.Duplicates(), 1);
    // 256 bytes is two blocks, blocks 1 and 2, with the repeat left out.
    EXPECT_EQ(host.stored.size(), 256u);
}

TEST(XmodemReceiver, DamagedBlocksAreAskedForAgainOnceTheLineIsQuiet) {
    struct Case {
        const char* legend;
        std::vector<uint8_t> damaged;
    };
    auto badSum = Frame(1, Block(1));
    badSum.back() ^= 0x01;
    auto badComplement = Frame(1, Block(1));
    badComplement[2] = 0x00;
    auto flipped = Frame(1, Block(1));
    flipped[50] ^= 0x80;
    auto extra = Frame(1, Block(1));
    // The noise byte makes the frame one byte longer, so the checksum no longer sits where the
    // receiver expects it.
    extra.insert(extra.begin() + 40, 0x55); // a noise byte inside the block
    for (const Case& c : {Case{"checksum", badSum}, Case{"complement", badComplement},
                          Case{"data bit", flipped}, Case{"extra byte", extra}}) {
        SCOPED_TRACE(c.legend);
        Host host;
        XmodemTiming t;
        TXmodemReceiver rx(host, t);
        rx.Start();
        host.Take();
        Feed(rx, c.damaged);
        // No NAK is sent while the rest of a frame may still be arriving; only CharTicks of
        // silence count as the end of the bad frame.
        EXPECT_TRUE(host.Take().empty()); // nothing while bytes may still come
        Ticks(rx, t.CharTicks);
        EXPECT_EQ(host.Take(), kNak);
        Feed(rx, Frame(1, Block(1)));
        EXPECT_EQ(host.Take(), kAck);
        // One NAK before the good copy arrived counts as one retry.
        EXPECT_EQ(rx.Retries(), 1);
        EXPECT_EQ(host.stored, Block(1));
    }
}

TEST(XmodemReceiver, BlockThatStopsHalfWayIsAskedForAgain) {
    Host host;
    XmodemTiming t;
    TXmodemReceiver rx(host, t);
    rx.Start();
    host.Take();
    auto f = Frame(1, Block(1));
    rx.Feed(f.data(), 60);
    // After 60 of the frame's bytes, one tick short of CharTicks is still too early to give up on
    // the frame.
    Ticks(rx, t.CharTicks - 1);
    EXPECT_TRUE(host.Take().empty());
    rx.Tick();
    EXPECT_EQ(host.Take(), kNak);
    Feed(rx, f);
    EXPECT_EQ(host.Take(), kAck);
    EXPECT_EQ(host.stored, Block(1));
}

TEST(XmodemReceiver, EndsWithTheRightCode) {
    struct Case {
        const char* legend;
        std::function<void(TXmodemReceiver&, Host&)> script;
        int code;
        bool cancelSent;
    };
    XmodemTiming t;
    const std::vector<Case> cases = {
        {"sender cancels",
         [](auto& rx, auto&) {
             Feed(rx, {xmodem::CAN, xmodem::CAN});
         },
         kXmCancelledBySender, false},
        {"user cancels", [](auto& rx, auto&) { rx.Cancel(); }, kXmCancelledByUser, true},
        {"line dropped", [](auto& rx, auto&) { rx.LineDropped(); }, kXmLineDropped, false},
        {"skipped block", [](auto& rx, auto&) { Feed(rx, Frame(3, Block(3))); }, kXmOutOfSequence, true},
        {"nobody sends", [&](auto& rx, auto&) { Ticks(rx, t.HandshakeTicks); }, kXmNoSender, true},
        {"sender stalls", [&](auto& rx, auto&) { Ticks(rx, t.BlockTicks); }, kXmBlockTimeout, true},
        {"disk full",
         [](auto& rx, auto& host) {
             host.failStore = true;
             Feed(rx, Frame(2, Block(2)));
         },
         kXmWriteError, true},
        {"block always damaged",
         [&](auto& rx, auto&) {
             auto bad = Frame(2, Block(2));
             bad.back() ^= 0xFF;
             // Each pass is a bad frame followed by a quiet line, which draws one NAK; the loop
             // stops early once the receiver has failed, at the latest after MaxErrors passes.
             for (int i = 0; i < t.MaxErrors && !rx.Finished(); ++i) {
                 Feed(rx, bad);
                 Ticks(rx, t.CharTicks);
             }
         },
         kXmTooManyErrors, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        Host host;
        TXmodemReceiver rx(host, t);
        rx.Start();
        // Every case but "nobody sends" first gets block 1 accepted, so its script runs in the
        // receiving state; "nobody sends" must stay in the handshake for its timeout to apply.
        if (std::string(c.legend) != "nobody sends")
            Feed(rx, Frame(1, Block(1)));
        host.Take();
        c.script(rx, host);
        EXPECT_EQ(rx.GetState(), TXmodemReceiver::State::Failed);
        EXPECT_EQ(rx.Code(), c.code) << XmodemText(rx.Code());
        auto sent = host.Take();
        // Only the last three bytes matter, because the ACK for block 1 or earlier NAKs may come
        // before them.
        bool cancelled = sent.size() >= 3 && std::equal(kCancel.begin(), kCancel.end(), sent.end() - 3);
        EXPECT_EQ(cancelled, c.cancelSent);
        EXPECT_EQ(host.progress.back(), XmodemProgress::Last);
        // A finished receiver ignores whatever still arrives.
        Feed(rx, Frame(2, Block(2)));
        EXPECT_TRUE(host.Take().empty());
    }
}

TEST(XmodemReceiver, AsksAgainDuringSilenceAndReportsProgressEveryTenTicks) {
    Host host;
    XmodemTiming t;
    TXmodemReceiver rx(host, t);
    rx.Start();
    host.Take();
    // Silence as long as HandshakeNakTicks repeats the NAK, in case the sender started after the
    // first one.
    Ticks(rx, t.HandshakeNakTicks);
    EXPECT_EQ(host.Take(), kNak); // the sender may have started after our first NAK
    Feed(rx, Frame(1, Block(1)));
    host.Take();
    Ticks(rx, t.BlockNakTicks);
    EXPECT_EQ(host.Take(), kNak); // our ACK or its block may have been lost
    Feed(rx, Frame(2, Block(2)));
    EXPECT_EQ(host.Take(), kAck);
    EXPECT_EQ(rx.GetState(), TXmodemReceiver::State::Receiving);
    const auto normal = std::count(host.progress.begin(), host.progress.end(), XmodemProgress::Normal);
    // Ticks in the handshake and ticks after block 1 are counted together, so one Normal report
    // falls due every ProgressTicks of either; the integer division drops a trailing part of a
    // period.
    EXPECT_EQ(normal, (t.HandshakeNakTicks + t.BlockNakTicks) / t.ProgressTicks);
}

// --- the file side: nothing under the data name unless the transfer completed ---

namespace {
// Lists only the top level of dir, so a stray partial or temporary file there shows up in the
// comparison.
std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    return names;
}
void WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}
} // namespace

TEST(XmodemFd, CompleteTransferGetsTheNameFailedOneLeavesNothing) {
    test::TempDir dir;
    XmodemFdOptions opt;
    // One-millisecond ticks keep every timeout in these transfers short.
    opt.TickMs = 1;
    {
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        auto bytes = Frame(1, Block(1));
        // The second frame carries 3 bytes, so 125 bytes of 0x1A fill follow them; stored as
        // received, the file has 2 * 128 = 256 bytes.
        auto second = Frame(2, {1, 2, 3});
        bytes.insert(bytes.end(), second.begin(), second.end());
        bytes.push_back(xmodem::EOT);
        bytes.push_back(xmodem::EOT);
        // The whole exchange is written before the receive starts; the receiver's own NAKs and
        // ACKs go into sv[1] and are never read.
        WriteAll(sv[1], bytes);
        auto r = ReceiveXmodemFd(sv[0], dir.file("a.xmd"), opt);
        EXPECT_EQ(r.Code, kXmOk) << r.Text;
        EXPECT_EQ(r.Bytes, 256);
        auto got = test::ReadFileBytes(dir.file("a.xmd"));
        ASSERT_EQ(got.size(), 256u);
        // Index 128 is the first byte of block 2, which is 1, and index 131 is the first byte of
        // its fill.
        EXPECT_EQ(got[128], 1);
        EXPECT_EQ(got[131], 0x1A); // the padding is stored as received
        ::close(sv[0]);
        ::close(sv[1]);
    }
    for (bool cancel : {true, false}) {
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        auto bytes = Frame(1, Block(1));
        if (cancel) {
            bytes.push_back(xmodem::CAN);
            bytes.push_back(xmodem::CAN);
        }
        WriteAll(sv[1], bytes);
        // Shutting down the writing side makes the receiver see end of file after block 1, which
        // it reports as a dropped line.
        if (!cancel)
            ::shutdown(sv[1], SHUT_WR); // the line goes away after one block
        auto r = ReceiveXmodemFd(sv[0], dir.file("b.xmd"), opt);
        EXPECT_EQ(r.Code, cancel ? kXmCancelledBySender : kXmLineDropped);
        ::close(sv[0]);
        ::close(sv[1]);
    }
    // Both failed attempts used the name b.xmd, yet the only entry in the folder is the completed
    // a.xmd.
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"a.xmd"});
}

TEST(XmodemFd, KilledReceiverLeavesNoFile) {
    test::TempDir dir;
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(sv[1]);
        XmodemFdOptions opt;
        // One-second ticks keep any timeout from ending the transfer before the parent kills the
        // child.
        opt.TickMs = 1000;
        ReceiveXmodemFd(sv[0], dir.file("k.xmd"), opt);
        ::_exit(0);
    }
    ::close(sv[0]);
    uint8_t nak = 0;
    // The parent plays the sender: it waits for the opening NAK, then sends three frames and reads
    // an ACK after each one.
    ASSERT_EQ(::read(sv[1], &nak, 1), 1);
    EXPECT_EQ(nak, xmodem::NAK);
    for (int i = 1; i <= 3; ++i) {
        WriteAll(sv[1], Frame(static_cast<uint8_t>(i), Block(i)));
        uint8_t ack = 0;
        ASSERT_EQ(::read(sv[1], &ack, 1), 1);
        EXPECT_EQ(ack, xmodem::ACK);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(sv[1]);
    // The receiver was killed after three blocks had been acknowledged, with no chance to clean
    // up, and still nothing is left in the folder.
    EXPECT_TRUE(Names(dir.path()).empty());
}

// --- against lrzsz's sx over a socat pseudo-terminal pair ---

namespace {
bool HaveProgram(const char* name) {
    // The shell builtin command -v exits with 0 only when the program is found on the PATH, and
    // system passes that status on.
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Runs socat in a child process to link two raw pseudo-terminals, published as the symbolic links
// ptyA and ptyB in dir; the destructor ends socat with SIGTERM and reaps it.
class PtyPair {
  public:
    explicit PtyPair(const fs::path& dir) : a_((dir / "ptyA").string()), b_((dir / "ptyB").string()) {
        pid_ = ::fork();
        if (pid_ == 0) {
            int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 2);
            std::string l = "pty,raw,echo=0,link=" + a_, r = "pty,raw,echo=0,link=" + b_;
            ::execlp("socat", "socat", l.c_str(), r.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Polls for up to 200 * 10 ms = 2 s for both links; Ready tells the test whether they
        // appeared in time.
        for (int i = 0; i < 200 && !(fs::exists(a_) && fs::exists(b_)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~PtyPair() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool Ready() const { return fs::exists(a_) && fs::exists(b_); }
    const std::string& A() const { return a_; }
    const std::string& B() const { return b_; }

  private:
    std::string a_, b_;
    pid_t pid_ = -1;
};

// O_NOCTTY keeps the pty from becoming the controlling terminal, and cfmakeraw turns off the line
// discipline's translation of bytes, which would otherwise change binary frames; returns -1 if the
// open fails.
int OpenRaw(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        termios t{};
        ::tcgetattr(fd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

// The child reads and writes the protocol on stdin and stdout, both bound to the pty, with stderr
// discarded; exit status 127 means sx could not be started.
pid_t StartSx(const std::string& pty, const std::string& file) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int fd = OpenRaw(pty);
        ::dup2(fd, 0);
        ::dup2(fd, 1);
        int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 2);
        ::execlp("sx", "sx", "-X", file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}
} // namespace

TEST(XmodemAgainstSx, FilesOfEverySizeArriveWithTheirPadding) {
    if (!HaveProgram("sx") || !HaveProgram("socat"))
        GTEST_SKIP() << "sx (lrzsz) and socat are needed";
    test::TempDir dir;
    PtyPair pty(dir.path());
    ASSERT_TRUE(pty.Ready());
    int fd = OpenRaw(pty.B());
    ASSERT_GE(fd, 0);
    // 0, 1, 127, 128, 129 bytes, a full 32 KB buffer and 40 KB (block numbers wrap past 255).
    for (size_t size :
         {size_t(0), size_t(1), size_t(127), size_t(128), size_t(129), size_t(32768), size_t(40960)}) {
        SCOPED_TRACE(size);
        std::vector<unsigned char> data(size);
        for (size_t i = 0; i < size; ++i)
            data[i] = static_cast<unsigned char>((i * 131 + i / 256) & 0xFF);
        std::string src = dir.file("src" + std::to_string(size) + ".bin");
        test::WriteFileBytes(src, data);
        std::string dst = dir.file("got" + std::to_string(size) + ".xmd");
        pid_t sx = StartSx(pty.A(), src);
        XmodemFdOptions opt;
        opt.TickMs = 55;
        auto r = ReceiveXmodemFd(fd, dst, opt);
        int status = 0;
        ::waitpid(sx, &status, 0);
        ASSERT_EQ(r.Code, kXmOk) << r.Text;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        auto expected = data;
        // The last block is padded with 0x1A to a multiple of 128 bytes: 1 and 127 bytes give 128,
        // 129 gives 256, and 0 gives an empty file.
        expected.resize((size + 127) / 128 * 128, 0x1A);
        EXPECT_EQ(test::ReadFileBytes(dst), expected);
        EXPECT_EQ(r.Retries, 0);
        ::tcflush(fd, TCIOFLUSH);
    }
    ::close(fd);
}

TEST(XmodemAgainstSx, SenderThatDiesMidTransferLeavesNoFile) {
    if (!HaveProgram("sx") || !HaveProgram("socat"))
        GTEST_SKIP() << "sx (lrzsz) and socat are needed";
    test::TempDir dir;
    PtyPair pty(dir.path());
    ASSERT_TRUE(pty.Ready());
    int fd = OpenRaw(pty.B());
    ASSERT_GE(fd, 0);
    std::vector<unsigned char> data(200000, 0x42);
    std::string src = dir.file("big.bin");
    test::WriteFileBytes(src, data);
    pid_t sx = StartSx(pty.A(), src);
    // The atomic holds the byte count seen in the callback so that the test can check it after the
    // receive returns.
    std::atomic<int64_t> got{0};
    XmodemFdOptions opt;
    opt.TickMs = 5; // block wait 364 ticks = 1.8 s
    opt.OnProgress = [&](XmodemProgress, const TXmodemReceiver& rx) {
        got = rx.Bytes();
        // Once more than 10000 bytes have arrived, the sender is killed and reaped from inside the
        // callback, and the receiver waits through its block timeout.
        if (rx.Bytes() > 10000 && sx > 0) {
            ::kill(sx, SIGKILL);
            ::waitpid(sx, nullptr, 0);
            // -1 marks the sender as already reaped, so the cleanup after the receive does not
            // kill or wait for it a second time.
            sx = -1;
        }
    };
    auto r = ReceiveXmodemFd(fd, dir.file("partial.xmd"), opt);
    if (sx > 0) {
        ::kill(sx, SIGKILL);
        ::waitpid(sx, nullptr, 0);
    }
    ::close(fd);
    EXPECT_EQ(r.Code, kXmBlockTimeout) << r.Text;
    EXPECT_GT(got.load(), 10000);
    // No file is kept under the target name, nor any other .xmd file, after a transfer that failed
    // part way.
    EXPECT_FALSE(fs::exists(dir.file("partial.xmd")));
    for (auto& name : Names(dir.path()))
        EXPECT_EQ(name.find(".xmd"), std::string::npos) << name;
}
