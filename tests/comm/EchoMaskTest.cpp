// The terminal's view of the session's own password commands: the logger's echo of the operator
// password and of the supervisor login shows as stars, whatever pieces it arrives in, while the
// line carries the passwords as sent.
#include "CommTestSupport.h"

#include "comm/EchoMask.h"
#include "comm/Wait.h"

#include <vector>

using namespace lumlog;
using namespace lumlog::test;

namespace {

// What the terminal shows of `received` through a mask armed with `sent`, fed whole, in two
// pieces cut at every position and byte by byte; every way must show the same.
std::vector<QByteArray> ShownEveryWay(const QByteArray& sent, int visible, bool anchored,
                                      const QByteArray& received) {
    std::vector<std::vector<QByteArray>> ways{{received}};
    for (int at = 1; at < received.size(); ++at)
        ways.push_back({received.left(at), received.mid(at)});
    ways.emplace_back();
    for (char c : received)
        ways.back().push_back(QByteArray(1, c));
    std::vector<QByteArray> shown;
    for (const auto& pieces : ways) {
        EchoMask mask;
        mask.Arm(sent, visible, anchored);
        QByteArray out;
        for (const QByteArray& piece : pieces)
            out += mask.Filter(piece);
        out += mask.Disarm();
        shown.push_back(out);
    }
    return shown;
}

TEST(EchoMask, ShowsTheEchoOfWhatWasSentAsStars) {
    struct Case {
        const char* what;
        QByteArray sent;
        int visible;
        bool anchored;
        QByteArray received, shown;
    };
    const Case cases[] = {
        {"login echo", "H 0 super", 4, false, "H 0 super\r\n>", "H 0 *****\r\n>"},
        {"after other text", "H 0 super", 4, false, ">\r\nH 0 super\r\n>", ">\r\nH 0 *****\r\n>"},
        {"the command without a password", "H 0 super", 4, false, "H 0\r\n>", "H 0\r\n>"},
        {"a broken-off echo hides the password's first bytes", "H 0 super", 4, false, "H 0 supXer\r\n",
         "H 0 ***Xer\r\n"},
        {"one echo only", "H 0 super", 4, false, "H 0 super H 0 super", "H 0 ***** H 0 super"},
        {"the echo after a false start", "H 0 aH", 4, false, "H 0 H 0 aH>", "H 0 H 0 **>"},
        {"8-bit password", "H 0 s\xfc", 4, false, "H 0 s\xfc\r\n", "H 0 **\r\n"},
        {"operator password echoed", "lumlog", 0, true, "\r\nlumlog\r\nLUMLOG-2,A,B\r\n!>",
         "\r\n******\r\nLUMLOG-2,A,B\r\n!>"},
        {"operator password not echoed", "lumlog", 0, true, "\r\nLUMLOG-2,lumlog\r\n!>",
         "\r\nLUMLOG-2,lumlog\r\n!>"},
        {"a banner beginning like the password", "lumlog", 0, true, "\r\nlux,A\r\n!>", "\r\nlux,A\r\n!>"},
    };
    for (const Case& c : cases) {
        for (const QByteArray& shown : ShownEveryWay(c.sent, c.visible, c.anchored, c.received))
            ASSERT_EQ(shown.toStdString(), c.shown.toStdString()) << c.what;
    }

    // Held bytes show when the line goes quiet, and the rest of the echo is still masked.
    EchoMask mask;
    mask.Arm("H 0 super", 4, false);
    EXPECT_EQ(mask.Filter("H 0 su"), QByteArray());
    EXPECT_TRUE(mask.Holding());
    EXPECT_EQ(mask.Release(), QByteArray("H 0 **"));
    EXPECT_EQ(mask.Filter("per\r\n"), QByteArray("***\r\n"));
    EXPECT_FALSE(mask.Armed());
}

// The session against a logger played here: it echoes the operator password at the sign-on
// prompt and the supervisor login, each in pieces. The terminal shows neither password; the
// line carried both as sent.
TEST(EchoMask, SessionTerminalShowsNoPassword) {
    EnsureApp();
    auto [ours, theirs] = TMemoryLine::CreatePair();
    TMemoryLine* logger = theirs.get();
    QByteArray heard;
    QObject::connect(logger, &TLine::DataAvailable, logger, [&] {
        QByteArray in = logger->ReadAvailable();
        for (char c : in) {
            heard += c;
            if (heard == "\r") {
                logger->Send("\r\nHello:");
            } else if (heard.endsWith("s\xfcper\r") && !heard.contains("H 0")) {
                for (const char* piece : {"s\xfc", "p", "er", "\r\nLUMLOG-2,Field Systems,1999-03-01\r\n!>"})
                    logger->Send(piece);
            } else if (heard.endsWith("H 0 s3cr3t\r")) {
                for (const char* piece : {"H", " 0 s", "3c", "r3t", "\r\n>"})
                    logger->Send(piece);
            }
        }
    });
    auto* session = new TLUMLOGCom(QStringLiteral("Direct to COM1"), SerialSettings{});
    session->SetTickMs(3);
    session->SetLine(std::move(ours));
    QByteArray terminal;
    QObject::connect(session, &TLUMLOGCom::TerminalOutput, session,
                     [&](const QByteArray& text) { terminal += text; });
    session->Open({});
    auto banner = session->Hello(QString::fromLatin1("s\xfcper"));
    EXPECT_EQ(banner.Type, QStringLiteral("LUMLOG-2")); // the echo is no part of the banner
    session->Login(QStringLiteral("s3cr3t"));
    WaitUntil([&] { return terminal.endsWith("\r\n>"); });

    EXPECT_TRUE(heard.contains("s\xfcper\r") && heard.endsWith("H 0 s3cr3t\r")) << heard.toStdString();
    EXPECT_TRUE(terminal.contains("Hello:*****\r\nLUMLOG-2")) << terminal.toStdString();
    EXPECT_TRUE(terminal.contains("H 0 ******\r\n>")) << terminal.toStdString();
    EXPECT_FALSE(terminal.contains("s\xfc") || terminal.contains("3c")) << terminal.toStdString();
    delete session;
    FlushDeletes();
}

} // namespace
