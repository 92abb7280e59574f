// Session transcripts: the file format, the recording line, and the replay of every committed
// transcript under tests/comm/transcripts against the golden file beside it.
#include "TranscriptReplay.h"

#include "support/TestSupport.h"

#include <QDir>

#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

using namespace lumlog;
using namespace lumlog::test;

namespace {

// Every byte value, and strings ending in CR or in a blank, a lone blank, a literal "\x41" and a
// single NUL, must escape to text with no CR, no LF and no trailing blank, and unescape to exactly
// the same bytes.
TEST(Transcript, EscapedBytesReadBackExactly) {
    QByteArray all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    const QByteArray cases[] = {all, "S 0\r", "ends in a blank ", " ", "\\x41", QByteArray(1, '\0')};
    for (const QByteArray& bytes : cases) {
        const QByteArray text = Transcript::Escape(bytes);
        EXPECT_FALSE(text.contains('\n') || text.contains('\r') || text.endsWith(' ')) << text.toStdString();
        EXPECT_EQ(Transcript::Unescape(text), bytes) << text.toStdString();
    }
    // Worked example: the inner blank stays as it is, the backslash doubles, CR becomes \r, LF
    // becomes \n, 0x01 becomes \x01, and only the final blank is written as \x20.
    EXPECT_EQ(Transcript::Escape("A b\\\r\n\x01 "), QByteArray("A b\\\\\\r\\n\\x01\\x20"));
}

TEST(Transcript, TextRoundTripKeepsHeaderRecordsAndTimes) {
    Transcript t;
    t.SetField("logger", "Boulder/Roof");
    t.SetField("operation", "status");
    t.SetField("logger", "Boulder/Attic"); // replaced in place
    t.Add(TranscriptRecord::Kind::Sent, "\r");
    t.Add(TranscriptRecord::Kind::Received, QByteArray("\r\nHello:\x00\xff", 10));
    t.Add(TranscriptRecord::Kind::Discarded, "junk ");
    t.Add(TranscriptRecord::Kind::Event, "line error 3");
    t.Add(TranscriptRecord::Kind::Sent, ""); // nothing passed: no record
    QString error;
    auto back = Transcript::Parse(t.ToText(), &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(back->Fields(), t.Fields());
    EXPECT_EQ(back->Field("logger"), "Boulder/Attic");
    // Four records and not five, because the empty Sent added nothing.
    ASSERT_EQ(back->Records().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(back->Records()[i].kind, t.Records()[i].kind);
        EXPECT_EQ(back->Records()[i].bytes, t.Records()[i].bytes);
        // Times must survive the text form as well; the bad-text cases below accept "0.000" and
        // refuse "1.5", so a time is written with three decimals.
        EXPECT_EQ(back->Records()[i].ms, t.Records()[i].ms);
    }
    // A transcript that went through a program writing CR LF still reads.
    QByteArray crlf = t.ToText();
    // Every LF becomes CR LF, and Parse must still accept the result.
    crlf.replace("\n", "\r\n");
    ASSERT_TRUE(Transcript::Parse(crlf, &error)) << error.toStdString();
}

TEST(Transcript, BadTextsAreRefusedWithTheLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "line 1: not a LUMLOG session transcript"},
        {"hello\n", "line 1: not a LUMLOG session transcript"},
        {"# LUMLOG session transcript 1\n0.000 > S 0\n1.5 < x\n", "line 3: bad time \"1.5\""},
        {"# LUMLOG session transcript 1\n0.000 ? x\n", "line 2: unknown record kind '?'"},
        {"# LUMLOG session transcript 1\n0.000 > \\q\n", "line 2: bad escape in the bytes"},
        {"# LUMLOG session transcript 1\n0.000 > \\x4\n", "line 2: bad escape in the bytes"},
        {"# LUMLOG session transcript 1\n0.000>x\n", "line 2: a record reads \"<time> <kind> <bytes>\""},
    };
    for (const auto& c : cases) {
        QString error;
        // Parse yields something that tests false on failure, with the reason written into error.
        EXPECT_FALSE(Transcript::Parse(c.text, &error)) << c.text;
        EXPECT_EQ(error.toStdString(), c.error) << c.text;
    }
}

// Passwords are masked by the bytes each password command put on the line, whatever their
// encoding, and in the logger's echo of that command; text that only resembles one stays.
TEST(Transcript, PasswordsAreMaskedAsTheyWentOnTheLine) {
    using K = TranscriptRecord::Kind;
    // One record to add; a positive size marks a sent password command whose secret fills bytes
    // from..from+size of it.
    struct Step {
        K kind;
        QByteArray bytes;
        qsizetype from = 0, size = 0; // a password command sent
    };
    // The expectations trace the masking. In the first case 8 Latin-1 bytes give 8 stars. In the
    // second, "S 0"'s reply showing both passwords stays, since it is no echo. In the third, the
    // echo is followed across Received and Discarded records while the Event passes unchanged. In
    // the fourth, a cut echo is starred only as far as it came. In the fifth, an echo arriving
    // after "M 0" is left.
    const struct {
        const char* legend;
        std::vector<Step> steps;
        std::vector<QByteArray> expected; // the records as the file has them
    } cases[] = {
        {"Latin-1 passwords: as many stars as bytes went out",
         {{K::Sent, "p\xE4ssw\xF6rd\r", 0, 8},
          {K::Received, "\r\nLUMLOG-2\r\n!>"},
          {K::Sent, "H 0 s\xFC\r", 4, 2},
          {K::Received, "H 0 s\xFC\r\n>"}},
         {"********\r", "\r\nLUMLOG-2\r\n!>", "H 0 **\r", "H 0 **\r\n>"}},
        {"the operator's password inside the supervisor's is no match",
         {{K::Sent, "lumlog\r", 0, 6},
          {K::Received, "\r\nLUMLOG-2\r\n!>"},
          {K::Sent, "H 0 lumlog2\r", 4, 7},
          {K::Received, "H 0 lumlog2\r\n>"},
          {K::Sent, "S 0\r"},
          {K::Received, "S 0\r\nlumlog lumlog2\r\n>"}},
         {"******\r", "\r\nLUMLOG-2\r\n!>", "H 0 *******\r", "H 0 *******\r\n>", "S 0\r",
          "S 0\r\nlumlog lumlog2\r\n>"}},
        {"an echo cut by the line and by a flush, with a line event between",
         {{K::Sent, "H 0 super\r", 4, 5},
          {K::Received, "xH 0 s"},
          {K::Event, "line error 3"},
          {K::Discarded, "up"},
          {K::Received, "er\r\n>"}},
         {"H 0 *****\r", "xH 0 *", "line error 3", "**", "**\r\n>"}},
        {"an echo that stops half way is masked as far as it came",
         {{K::Sent, "H 0 super\r", 4, 5}, {K::Received, "H 0 sup"}, {K::Event, "close"}},
         {"H 0 *****\r", "H 0 ***", "close"}},
        {"the echo is looked for only until the next command",
         {{K::Sent, "H 0 super\r", 4, 5},
          {K::Received, "\r\n>"},
          {K::Sent, "M 0\r"},
          {K::Received, "H 0 super"}},
         {"H 0 *****\r", "\r\n>", "M 0\r", "H 0 super"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        Transcript t;
        for (const Step& st : c.steps) {
            // AddSecretSent takes no kind, so a secret step's kind is never passed on; the other
            // steps go through plain Add.
            if (st.size > 0)
                t.AddSecretSent(st.bytes, st.from, st.size);
            else
                t.Add(st.kind, st.bytes);
        }
        // Comparing what parses back checks the bytes the file holds rather than the records in
        // memory.
        auto back = Transcript::Parse(t.ToText(), nullptr);
        ASSERT_TRUE(back);
        std::vector<QByteArray> got;
        for (const auto& r : back->Records())
            got.push_back(r.bytes);
        EXPECT_EQ(got, c.expected) << t.ToText().toStdString();
    }
}

// Written to a file as the session goes: nothing piles up in memory, a FIFO receives the records
// before the end and stays a FIFO, and a device that takes nothing fails the end with the reason.
TEST(Transcript, WrittenAsTheSessionGoes) {
    TempDir dir;
    const std::string fifo = dir.file("t.fifo");
    // A blocking open of a FIFO for writing waits for a reader, so the reader thread opens its end
    // before WriteTo is called.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<size_t> read{0};
    std::string text;
    // The reader sees EOF only once the writer closes the FIFO. The count is atomic because the
    // main thread checks it while the reader runs; text is read only after join.
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);
        char buf[4096];
        // A short final read sets failbit but leaves its bytes in gcount, so the loop keeps them;
        // the next read returns zero and ends the loop.
        while (in.read(buf, sizeof buf) || in.gcount() > 0) {
            text.append(buf, static_cast<size_t>(in.gcount()));
            read += static_cast<size_t>(in.gcount());
        }
    });
    Transcript t;
    t.SetField("operation", "download");
    QString error;
    ASSERT_TRUE(t.WriteTo(QString::fromStdString(fifo), &error)) << error.toStdString();
    const QByteArray chunk(1024, 'x');
    // 4096 records of 1 KiB give 4 MiB of 'x', which needs no escaping.
    for (int i = 0; i < 4096; ++i)
        t.Add(TranscriptRecord::Kind::Received, chunk);
    // With a WriteTo target, records go to the file and none are kept in memory.
    EXPECT_TRUE(t.Records().empty());
    // At most what the pipe and the file's buffer hold is still on its way.
    EXPECT_GT(read.load(), size_t{2} << 20);
    // This field is set after the records were streamed, and it must still appear in the parsed
    // header.
    t.SetField("firmware", "LUMLOG-2");
    EXPECT_TRUE(t.Finish(&error)) << error.toStdString();
    reader.join();
    // lstat does not follow links, so the path itself must still be a FIFO rather than something
    // put in its place.
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    auto back = Transcript::Parse(QByteArray::fromStdString(text), &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(back->Records().size(), 4096u);
    EXPECT_EQ(back->Field("operation"), "download");
    EXPECT_EQ(back->Field("firmware"), "LUMLOG-2");

    Transcript full;
    // WriteTo on FullDevice succeeds; the lack of space shows only at Finish, with the system's
    // text for that error.
    ASSERT_TRUE(full.WriteTo(QString::fromStdString(FullDevice(dir)), &error)) << error.toStdString();
    full.Add(TranscriptRecord::Kind::Sent, "S 0\r");
    EXPECT_FALSE(full.Finish(&error));
    EXPECT_EQ(error, "No space left on device");
    // The device stays a character device after the failed write.
    ASSERT_EQ(::stat(FullDevice(dir).c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    Transcript nowhere;
    // A missing folder fails already at WriteTo.
    EXPECT_FALSE(nowhere.WriteTo(QString::fromStdString(dir.file("no/such/folder/t.transcript")), &error));
    EXPECT_EQ(error, "No such file or directory");
}

// A session against the in-process simulator through a recording line, then the recording
// replayed: the replay sends exactly the recorded bytes and logs what the live session logged.
TEST(Transcript, RecordedSessionReplaysToTheSameLog) {
    EnsureApp();
    const struct {
        const char* operation;
        std::optional<sim::SimFault> fault;
    } cases[] = {{"status", std::nullopt}, {"status", sim::SimFault::GarbledReply}, {"go", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        sim::SimOptions o;
        o.Speed = 1000;
        if (c.fault)
            o.Faults[*c.fault] = 0;
        sim::TSimulator sim(o);
        // The simulator takes one end of the pair. The session gets the other wrapped in a
        // RecordingLine, which shares the transcript with the test through the shared_ptr.
        auto [a, b] = TMemoryLine::CreatePair();
        sim.Attach(b.get());
        auto t = std::make_shared<Transcript>();
        t->SetField("operation", c.operation);
        t->SetField("password", "******");
        const bool login = std::string(c.operation) == "go";
        t->SetField("supervisor", login ? "*****" : "");
        QStringList live;
        std::string liveError;
        {
            // The session is deleted and pending deletes are flushed so that it and the line it
            // owns are gone before the transcript is read.
            QPointer<TLUMLOGCom> s = new TLUMLOGCom(QStringLiteral("Direct to COM1"), SerialSettings{});
            s->SetTickMs(2);
            s->SetInteractive(false);
            s->SetLine(std::make_unique<RecordingLine>(std::move(a), t));
            // Each SessionLog emission appends the session's log text; the replay must reproduce
            // these lines.
            QObject::connect(s, &TLUMLOGCom::SessionLog, s, [&live](TLUMLOGCom* x) { live << x->LogText(); });
            try {
                s->Open(TLUMLOGCom::OpenParams{});
                s->Hello("lumlog");
                if (login) {
                    s->Login("super");
                    s->Pause(18);
                    s->Go(true);
                } else {
                    s->GetStatus();
                }
                s->Disconnect();
            } catch (const LUMLOGError& e) {
                liveError = e.what();
            }
            delete s.data();
            FlushDeletes();
        }
        const QByteArray text = t->ToText();
        // Neither the operator password command "lumlog\r" (its CR escaped in the text) nor the
        // supervisor login "H 0 super" may appear.
        EXPECT_FALSE(text.contains("lumlog\\r") || text.contains("H 0 super")) << text.toStdString();
        auto back = Transcript::Parse(text, nullptr);
        ASSERT_TRUE(back);
        QString problem;
        const std::string replayed = Replay(*back, &problem);
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString() << "\n" << text.toStdString();
        std::string expected;
        for (const QString& l : live)
            expected += "log: " + Transcript::Escape(l.toUtf8()).toStdString() + "\n";
        EXPECT_NE(replayed.find(expected), std::string::npos) << replayed << "\n---\n" << expected;
        if (!liveError.empty()) {
            EXPECT_NE(replayed.find("error: "), std::string::npos) << replayed;
        }
    }
}

// --- the committed transcripts ---

std::string FolderOfTranscripts() { return LUMLOG_TRANSCRIPTS; }

// Lists the *.transcript files sorted by name; chopped(11) removes ".transcript", which is 11
// characters long.
std::vector<std::string> TranscriptNames() {
    std::vector<std::string> names;
    for (const QString& f : QDir(QString::fromStdString(FolderOfTranscripts()))
                                .entryList({QStringLiteral("*.transcript")}, QDir::Files, QDir::Name))
        names.push_back(f.chopped(11).toStdString());
    return names;
}

// Golden lines; lines beginning with "#" say why the file was last regenerated.
std::string WithoutComments(const std::string& text) {
    // rfind("#", 0) tests for a leading '#'. Each kept line gets a "\n", so a last line without
    // one gains it.
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line))
        if (line.rfind("#", 0) != 0)
            out += line + "\n";
    return out;
}

// An empty fixture whose only role is to carry one transcript name per test.
class CommittedTranscript : public testing::TestWithParam<std::string> {};

// This catches an empty or wrong folder, which would otherwise give zero parameterized tests and
// pass silently.
TEST(CommittedTranscripts, AtLeastFiveAreCommitted) { EXPECT_GE(TranscriptNames().size(), 5u); }

// LUMLOG_REGENERATE_GOLDEN="<why>" rewrites the golden files with the reason in their first line.
TEST_P(CommittedTranscript, ReplaysToItsGoldenFile) {
    const std::string base = FolderOfTranscripts() + "/" + GetParam();
    QString error;
    auto t = Transcript::Load(QString::fromStdString(base + ".transcript"), &error);
    ASSERT_TRUE(t) << error.toStdString();
    // Every committed transcript must carry these four header fields.
    for (const char* key : {"logger", "firmware", "date", "operation"})
        EXPECT_FALSE(t->Field(key).isEmpty()) << "the header has no " << key;
    QString problem;
    const std::string got = Replay(*t, &problem);
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    // When set and non-empty, the golden file is rewritten as "# <why>" followed by the replay,
    // and the comparison is skipped; WithoutComments later drops that first line.
    if (const char* why = std::getenv("LUMLOG_REGENERATE_GOLDEN"); why && *why) {
        std::ofstream(base + ".golden", std::ios::binary) << "# " << why << "\n" << got;
        GTEST_SKIP() << "golden file rewritten: " << why;
    }
    // The golden file is compared after its '#' lines are removed.
    EXPECT_EQ(got, WithoutComments(ReadFileText(base + ".golden")))
        << "replay differs from " << base << ".golden";
}

// Test names may hold only letters, digits and '_', so every other character becomes '_', turning
// "a-b.c" into "a_b_c". The cast to unsigned char keeps isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Transcripts, CommittedTranscript, testing::ValuesIn(TranscriptNames()),
                         [](const testing::TestParamInfo<std::string>& i) {
                             std::string n = i.param;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });
// With no transcript files the suite instantiates nothing; this keeps that from being an error,
// and AtLeastFiveAreCommitted reports it instead.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CommittedTranscript);

} // namespace
