// The terminal widget on its own (VT100 through libvterm, scrollback, keys, font and colours)
// and the supervisor login dialog.
#include "AppTestSupport.h"

#include "app/ui/session/SupervisorLoginDialog.h"
#include "app/kit/TerminalView.h"
#include "model/Network.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::app;
using namespace lumlog::apptest;

namespace {

QString Row(const TerminalView& t, int row) { return t.ScreenText().split(QLatin1Char('\n')).value(row); }

TEST(SessionTerminal, Vt100SequencesLandOnThePage) {
    App();
    TerminalView t;
    t.Feed("Hello:\r\nsecond line\x1b[5;10HX\x1b[1;1HA");
    EXPECT_EQ(Row(t, 0), QStringLiteral("Aello:"));
    EXPECT_EQ(Row(t, 1), QStringLiteral("second line"));
    EXPECT_EQ(Row(t, 4), QStringLiteral("         X"));
    EXPECT_EQ(t.CursorPos(), QPoint(1, 0));
    // A line as wide as the page fits; the 133rd character wraps.
    t.Feed("\x1b[2J\x1b[H" + QByteArray(TerminalView::kColumns, '=') + "+");
    EXPECT_EQ(Row(t, 0).size(), TerminalView::kColumns);
    EXPECT_EQ(Row(t, 1), QStringLiteral("+"));
    // 8-bit text is shown as Latin-1, not decoded as UTF-8.
    t.Feed("\r\n\xb0"
           "C");
    EXPECT_EQ(Row(t, 2), QStringLiteral("\u00b0C"));
}

TEST(SessionTerminal, LinesScrollingOffThePageGoToTheScrollback) {
    App();
    TerminalView t;
    for (int i = 0; i < TerminalView::kRows + 10; ++i)
        t.Feed(QStringLiteral("line %1\r\n").arg(i).toLatin1());
    EXPECT_EQ(t.ScrollbackSize(), 11);
    EXPECT_EQ(Row(t, 0), QStringLiteral("line 11"));
    QStringList all = t.AllText().split(QLatin1Char('\n'));
    EXPECT_EQ(all.value(0), QStringLiteral("line 0"));
    // The scrollback is bounded.
    QByteArray many;
    for (int i = 0; i < TerminalView::kScrollbackLines + 500; ++i)
        many += "x\r\n";
    t.Feed(many);
    EXPECT_EQ(t.ScrollbackSize(), TerminalView::kScrollbackLines);
}

// A logger's flood in one read: megabytes of digits, blanks and line ends in one Feed. The page
// ends with the flood's last lines and the scrollback stays bounded.
TEST(SessionTerminal, MegabytesInOneFeedLandOnThePage) {
    App();
    TerminalView t;
    QByteArray flood;
    flood.reserve(4 * 1024 * 1024 + 64);
    const QByteArray line = "46367.61025 0.8731 1200 1187 954 233 1843 1799 1520 0 12 7 3 2 1 800 \r\n";
    while (flood.size() < 4 * 1024 * 1024) // libvterm took 16 MB of stack for this in one write
        flood += line;
    flood += "last line";
    t.Feed(flood);
    EXPECT_EQ(Row(t, TerminalView::kRows - 1), QStringLiteral("last line"));
    EXPECT_EQ(Row(t, TerminalView::kRows - 2), QString::fromLatin1(line.trimmed()));
    EXPECT_EQ(t.ScrollbackSize(), TerminalView::kScrollbackLines);
}

TEST(SessionTerminal, SelectionSpansScrollbackAndPageAndIsCopied) {
    App();
    TerminalView t;
    for (int i = 0; i < TerminalView::kRows + 2; ++i)
        t.Feed(QStringLiteral("row %1 text\r\n").arg(i).toLatin1());
    ASSERT_EQ(t.ScrollbackSize(), 3);
    // From "2 text" on scrollback row 2 to the "row 3" on the page's first row.
    t.Select(QPoint(4, 2), QPoint(5, 3));
    EXPECT_EQ(t.SelectedText(), QStringLiteral("2 text\nrow 3"));
    // Ctrl+Shift+C copies; Ctrl+C still goes to the logger.
    t.resize(t.SizeFor(60, 10));
    t.show();
    QSignalSpy typed(&t, &TerminalView::Typed);
    QTest::keyClick(&t, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("2 text\nrow 3"));
    QTest::keyClick(&t, Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(typed.count(), 1);
    EXPECT_EQ(typed.at(0).at(0).toByteArray(), QByteArray("\x03"));
    // A drag over the first three cells of the top row shown.
    const int top = t.verticalScrollBar()->value();
    const QString shown = t.AllText().split(QLatin1Char('\n')).value(top);
    const int w = t.CellSize().width();
    QTest::mousePress(t.viewport(), Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseMove(t.viewport(), QPoint(2 * w + 1, 1));
    QTest::mouseRelease(t.viewport(), Qt::LeftButton, {}, QPoint(3 * w + 1, 1));
    EXPECT_EQ(t.SelectedText(), shown.left(3));
    t.ClearSelection();
    EXPECT_TRUE(t.SelectedText().isEmpty());
}

TEST(SessionTerminal, KeysBecomeTheBytesAVt100Sends) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        QByteArray bytes;
    };
    const Case cases[] = {
        {Qt::Key_S, Qt::NoModifier, QStringLiteral("S"), "S"},
        {Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), "\r"},
        {Qt::Key_Enter, Qt::KeypadModifier, QString(), "\r"},
        {Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"), "\b"},
        {Qt::Key_Up, Qt::NoModifier, QString(), "\x1b[A"},
        {Qt::Key_Left, Qt::NoModifier, QString(), "\x1b[D"},
        {Qt::Key_C, Qt::ControlModifier, QString(), "\x03"},
        {Qt::Key_unknown, Qt::NoModifier, QStringLiteral("\u00e9\u20ac"), "\xe9"}, // no Latin-1 form: dropped
        {Qt::Key_Shift, Qt::ShiftModifier, QString(), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TerminalView::KeyBytes(c.key, c.mods, c.text), c.bytes) << c.key;

    App();
    TerminalView t;
    QSignalSpy typed(&t, &TerminalView::Typed);
    QTest::keyClicks(&t, QStringLiteral("T 1"));
    QTest::keyClick(&t, Qt::Key_Return);
    QByteArray sent;
    for (const auto& args : typed)
        sent += args.at(0).toByteArray();
    EXPECT_EQ(sent, QByteArray("T 1\r"));
    // A deactivated terminal (during a transfer) sends nothing.
    t.SetActive(false);
    QTest::keyClicks(&t, QStringLiteral("x"));
    EXPECT_EQ(typed.count(), 4);
}

TEST(SessionTerminal, ProfileFontAndColours) {
    App();
    TerminalView t;
    TerminalFont f;
    f.Name = "NoSuchFontAnywhere";
    f.Size = 12;
    f.Color = 0x0000ff; // red as 0x00BBGGRR
    t.SetTerminalFont(f, 0x804020);
    EXPECT_EQ(t.Foreground(), QColor(255, 0, 0));
    EXPECT_EQ(t.Background(), QColor(0x20, 0x40, 0x80));
    EXPECT_EQ(t.TerminalQFont().pointSize(), 12);
    EXPECT_TRUE(QFontInfo(t.TerminalQFont()).fixedPitch()); // a missing font falls back to a fixed one
}

// The fallback does not rest on the font configuration's generic families: with every installed
// font but none of the configuration's aliases, "monospace" and the platform's fixed font are
// proportional, and the terminal still finds a fixed-pitch face.
TEST(SessionTerminal, FixedPitchFallbackWithoutFontAliases) {
    App();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile conf(dir.filePath(QStringLiteral("fonts.conf")));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
               "<dir>/usr/share/fonts</dir><dir>/usr/local/share/fonts</dir>\n<cachedir>" +
               dir.filePath(QStringLiteral("cache")).toUtf8() +
               "</cachedir><cachedir>/var/cache/fontconfig</cachedir>\n</fontconfig>\n");
    conf.close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FONTCONFIG_FILE"), conf.fileName());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SessionTerminal.ProfileFontAndColours")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << output.toStdString();
}

// Control sequences that the terminal's libvterm cannot hold are left out, whether they arrive
// whole, in two pieces or byte by byte; the text around them still lands where it should. Each
// input is fed between "A" and "B".
TEST(SessionTerminal, ControlSequencesTheTerminalCannotHoldAreLeftOut) {
    App();
    const QByteArray ones = QByteArray("1;").repeated(16);
    struct Case {
        const char* what;
        QByteArray input;
        QString firstRow;
    };
    const Case cases[] = {
        {"17 CSI parameters (the crash)", "\x1b[" + ones + "H", QStringLiteral("AB")},
        {"300 CSI parameters", "\x1b[" + ones.repeated(19) + "1m", QStringLiteral("AB")},
        {"17 sub-parameters", "\x1b[38" + QByteArray(":1").repeated(16) + "m", QStringLiteral("AB")},
        {"16 CSI parameters still work", "\x1b[" + QByteArray("1;").repeated(15) + "1H", QStringLiteral("B")},
        {"a huge parameter", "\x1b[99999999999999999999999C",
         QStringLiteral("A") + QString(130, QLatin1Char(' ')) + QLatin1Char('B')},
        {"leaders", "\x1b[" + QByteArray(40, '?') + "25l", QStringLiteral("AB")},
        {"CSI intermediates", "\x1b[1" + QByteArray(40, ' ') + "q", QStringLiteral("AB")},
        {"escape intermediates", "\x1b" + QByteArray(40, '(') + "0", QStringLiteral("AB")},
        {"a CSI opened after an intermediate", "\x1b)[" + ones + "m", QStringLiteral("A") + ones + "mB"},
        {"a title", "\x1b]0;title\x1b\\", QStringLiteral("AB")},
        {"an over-long string shows from its bound on", "\x1b]0;" + QByteArray(62, 'x') + "TAIL\x07",
         QStringLiteral("ATAILB")},
        {"an unknown string", "\x1b_" + QByteArray(60, 'x') + "\x1b\\", QStringLiteral("AB")},
        {"an unknown settings request", "\x1bP$qxyz\x1b\\", QStringLiteral("AB")},
        {"a repeat", "\x1b[3b", QStringLiteral("AB")},
        {"C1 controls", QByteArray("\x9b\x9d\x90\x85", 4), QStringLiteral("AB")},
        // C1 controls took the cursor left of the page; a tab there crashed the terminal.
        {"C1 controls at the line start", "\r\x9b\x9b\x9b\x9b\t\x1b[2K\x1b[@\x1b[P",
         QString(8, QLatin1Char(' ')) + QLatin1Char('B')},
        {"cancelled", "\x1b[" + ones.left(20) + "\x18", QStringLiteral("AB")},
    };
    for (const Case& c : cases) {
        const QByteArray input = "A" + c.input + "B";
        std::vector<std::vector<QByteArray>> feeds{{input}}; // whole, in two pieces, byte by byte
        const int step = input.size() > 80 ? 7 : 1;
        for (int at = 1; at < input.size(); at += step)
            feeds.push_back({input.left(at), input.mid(at)});
        feeds.emplace_back();
        for (char ch : input)
            feeds.back().push_back(QByteArray(1, ch));
        TerminalView t;
        for (const auto& pieces : feeds) {
            t.Feed("\x1b"
                   "c"); // a fresh page
            for (const QByteArray& piece : pieces)
                t.Feed(piece);
            ASSERT_EQ(Row(t, 0).toStdString(), c.firstRow.toStdString())
                << c.what << " in " << pieces.size() << " pieces";
            QPoint cursor = t.CursorPos();
            ASSERT_TRUE(cursor.x() >= 0 && cursor.x() < TerminalView::kColumns && cursor.y() >= 0 &&
                        cursor.y() < TerminalView::kRows)
                << c.what;
        }
    }
    // A repeat before any character used to repeat forever.
    TerminalView fresh;
    fresh.Feed("\x1b[5bX");
    EXPECT_EQ(Row(fresh, 0), QStringLiteral("X"));
    // The settings requests libvterm knows are still answered.
    QSignalSpy typed(&fresh, &TerminalView::Typed);
    fresh.Feed("\x1bP$qr\x1b\\");
    ASSERT_EQ(typed.count(), 1);
    EXPECT_TRUE(typed.at(0).at(0).toByteArray().contains("1$r1;50r"))
        << typed.at(0).at(0).toByteArray().toStdString();
}

TEST(SessionTerminal, SupervisorLoginDialog) {
    App();
    SupervisorLoginDialog d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Login as Supervisor"));
    EXPECT_EQ(d.RememberBox()->text(), QStringLiteral("&Remember Password?"));
    EXPECT_EQ(d.PasswordEdit()->echoMode(), QLineEdit::Password);
    QPushButton* ok = d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    EXPECT_FALSE(ok->isEnabled()); // nothing typed yet
    QTest::keyClicks(d.PasswordEdit(), QStringLiteral("super"));
    EXPECT_TRUE(ok->isEnabled());
    d.RememberBox()->setChecked(true);
    ok->click();
    SupervisorAnswer a = d.Answer();
    EXPECT_TRUE(a.accepted);
    EXPECT_EQ(a.password, QStringLiteral("super"));
    EXPECT_TRUE(a.remember);

    SupervisorLoginDialog cancelled;
    QTest::keyClicks(cancelled.PasswordEdit(), QStringLiteral("x"));
    cancelled.reject();
    EXPECT_FALSE(cancelled.Answer().accepted);
}

} // namespace
