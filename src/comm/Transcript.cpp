/*
 * Keeps a session's header fields and line records, either in memory or streamed to a file once
 * WriteTo has been called, and reads and writes the text form. While a password's echo may still
 * arrive, received records wait in held_ until the echo is found, ruled out or cut short by the
 * next send. Field lines set during that wait are queued so that they stay behind those records.
 * RecordingLine wraps a TLine and feeds every send, read, flush and line event into a shared
 * Transcript.
 */
#include "comm/Transcript.h"

#include "base/BlockIO.h"

#include <QFile>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace lumlog {

// ------------------------------------------------------------------ transcript

namespace {
// CR and LF become spaces, so a value stays on its single "#" line and Parse reads it back as one
// field.
QByteArray FieldLine(const QString& key, QString value) {
    value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return "# " + key.toUtf8() + ": " + value.toUtf8() + "\n";
}

// The time is seconds with exactly three millisecond digits, as Parse demands: ms 61005 gives
// "61.005".
QByteArray RecordLine(const TranscriptRecord& r) {
    QByteArray out =
        QByteArray::number(r.ms / 1000) + '.' + QByteArray::number(r.ms % 1000).rightJustified(3, '0');
    out += ' ';
    out += static_cast<char>(r.kind);
    out += ' ';
    out += Transcript::Escape(r.bytes);
    out += '\n';
    return out;
}

// Discarded bytes also came off the line, so the echo search counts them as received.
bool IsReceived(const TranscriptRecord& r) {
    return r.kind == TranscriptRecord::Kind::Received || r.kind == TranscriptRecord::Kind::Discarded;
}

// Callers zero errno before the call that failed, so a nonzero value is that call's reason;
// otherwise the fallback text is used.
std::string SystemError(const char* fallback) {
    return errno != 0 ? std::string(std::strerror(errno)) : std::string(fallback);
}
} // namespace

struct Transcript::Output {
    PendingOutput file;
    std::string error; // the first failure; nothing more is written after it
};

// Record times count from construction, including for a transcript built by Parse.
Transcript::Transcript() { clock_.start(); }
Transcript::Transcript(Transcript&&) noexcept = default;
Transcript& Transcript::operator=(Transcript&&) noexcept = default;

Transcript::~Transcript() {
    if (output_)
        DiscardOutput(output_->file);
}

// While records are held, a field line written now would land ahead of records that came earlier,
// so it is queued instead. The in-memory field list is updated in every case, and a known key
// keeps its place.
void Transcript::SetField(const QString& key, const QString& value) {
    if (output_ && held_.empty())
        Write(FieldLine(key, value));
    else if (output_)
        heldFields_ += FieldLine(key, value); // after the records held back before it
    for (auto& f : fields_) {
        if (f.first == key) {
            f.second = value;
            return;
        }
    }
    fields_.append({key, value});
}

QString Transcript::Field(const QString& key) const {
    for (const auto& f : fields_)
        if (f.first == key)
            return f.second;
    return {};
}

// Empty input adds nothing, so a read that returned no bytes leaves no record. A send ends any
// echo watch, because the echo must arrive before the next command.
void Transcript::Add(TranscriptRecord::Kind kind, const QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    TranscriptRecord r{kind, clock_.elapsed(), bytes};
    if (kind == TranscriptRecord::Kind::Sent) {
        EndEchoWatch(); // the logger echoes what it got before this
        Emit(std::move(r));
        return;
    }
    if (!echo_) {
        Emit(std::move(r));
        return;
    }
    held_.push_back(std::move(r));
    WatchEcho();
}

// Example: "PW secret\r" with from 3 and size 6 is recorded as "PW ******\r" and watched for "PW
// secret". The clamps keep the range inside the bytes: from 20 on 10 bytes gives from 10 and size
// 0, which starts no watch.
void Transcript::AddSecretSent(const QByteArray& bytes, qsizetype secretFrom, qsizetype secretSize) {
    if (bytes.isEmpty())
        return;
    EndEchoWatch();
    const qsizetype from = std::clamp<qsizetype>(secretFrom, 0, bytes.size());
    const qsizetype size = std::clamp<qsizetype>(secretSize, 0, bytes.size() - from);
    QByteArray shown = bytes;
    shown.replace(from, size, QByteArray(size, '*'));
    Emit({TranscriptRecord::Kind::Sent, clock_.elapsed(), shown});
    if (size > 0)
        echo_ = EchoWatch{bytes.left(from + size), from, size};
}

// While writing, records_ stays empty because WriteTo moved its records into the file.
void Transcript::Emit(TranscriptRecord record) {
    if (output_)
        Write(RecordLine(record));
    else
        records_.push_back(std::move(record));
}

namespace {
// The received bytes of records and where each record begins among them (-1: not received).
QByteArray ReceivedBytes(const std::vector<TranscriptRecord>& records, std::vector<qsizetype>* starts) {
    QByteArray all;
    for (const auto& r : records) {
        // starts gets one entry per record, so its indices match the records; sent and event
        // records get -1 and MaskReceived skips them.
        starts->push_back(IsReceived(r) ? all.size() : -1);
        if (IsReceived(r))
            all += r.bytes;
    }
    return all;
}

// Stars over received bytes [from, from + size) of records.
void MaskReceived(std::vector<TranscriptRecord>& records, const std::vector<qsizetype>& starts,
                  qsizetype from, qsizetype size) {
    for (size_t i = 0; i < records.size(); ++i) {
        if (starts[i] < 0)
            continue;
        QByteArray& b = records[i].bytes;
        // The range is clipped to this record. A record at offset 5 with 4 bytes, masked from 7
        // for 4, gets lo 7 and hi 9, so its bytes 2 and 3 become '*'.
        const qsizetype lo = std::max(from, starts[i]);
        const qsizetype hi = std::min(from + size, starts[i] + b.size());
        for (qsizetype p = lo; p < hi; ++p)
            b[p - starts[i]] = '*';
    }
}

// The length of the longest end of text that is a beginning of pattern (shorter than pattern).
qsizetype PartialMatch(const QByteArray& text, const QByteArray& pattern) {
    // The full match is left to indexOf. Example: text "abcPW s" against "PW secret" returns 4,
    // for "PW s".
    for (qsizetype keep = std::min(text.size(), pattern.size() - 1); keep > 0; --keep)
        if (pattern.startsWith(QByteArrayView(text).last(keep)))
            return keep;
    return 0;
}
} // namespace

void Transcript::WatchEcho() {
    std::vector<qsizetype> starts;
    const QByteArray in = ReceivedBytes(held_, &starts);
    const qsizetype at = in.indexOf(echo_->Pattern);
    if (at >= 0) {
        MaskReceived(held_, starts, at + echo_->From, echo_->Size);
        echo_.reset();
        for (auto& r : held_)
            Emit(std::move(r));
        held_.clear();
        WriteHeldFields();
        return;
    }
    // Bytes before a possible beginning of the echo are final.
    const qsizetype settled = in.size() - PartialMatch(in, echo_->Pattern);
    size_t n = 0;
    // Release stops at the first record that reaches past settled, so a later event or received
    // record never overtakes it.
    while (n < held_.size() && (starts[n] < 0 || starts[n] + held_[n].bytes.size() <= settled))
        ++n;
    for (size_t i = 0; i < n; ++i)
        Emit(std::move(held_[i]));
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
    // The queued field lines go out only when nothing is held, so they follow the records that
    // were set before them.
    if (held_.empty())
        WriteHeldFields();
}

void Transcript::WriteHeldFields() {
    Write(heldFields_);
    heldFields_.clear();
}

// A trailing partial echo counts as cut short. With Pattern "PW secret" (From 3, Size 6) and the
// last 5 received bytes "PW se", 5 - 3 = 2 bytes are starred, giving "PW **". A partial of 3 or
// less reached no password byte.
std::vector<TranscriptRecord> Transcript::HeldMasked() const {
    std::vector<TranscriptRecord> out = held_;
    if (!echo_ || out.empty())
        return out;
    std::vector<qsizetype> starts;
    const QByteArray in = ReceivedBytes(out, &starts);
    const qsizetype partial = PartialMatch(in, echo_->Pattern);
    const qsizetype begin = in.size() - partial;
    if (partial > echo_->From)
        MaskReceived(out, starts, begin + echo_->From,
                     std::min(partial, echo_->From + echo_->Size) - echo_->From);
    return out;
}

// Runs on every send, on a secret send and in Finish. Without a watch, the held records go out
// unchanged.
void Transcript::EndEchoWatch() {
    std::vector<TranscriptRecord> out = HeldMasked();
    held_.clear();
    echo_.reset();
    for (auto& r : out)
        Emit(std::move(r));
    WriteHeldFields();
}

// Only released records count; held bytes are left out, and so is everything already written to a
// file.
QByteArray Transcript::Stream(TranscriptRecord::Kind kind) const {
    QByteArray out;
    for (const auto& r : records_)
        if (r.kind == kind)
            out += r.bytes;
    return out;
}

// Example: "ok " becomes "ok\x20", a bell byte becomes "\x07", and a space inside the bytes stays
// a space.
QByteArray Transcript::Escape(const QByteArray& bytes) {
    QByteArray out;
    out.reserve(bytes.size() * 2);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c > 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else if (c == 0x20 && i + 1 < bytes.size())
            out += ' ';
        else
            out += "\\x" + QByteArray::number(c, 16).rightJustified(2, '0').toUpper();
    }
    return out;
}

// A lone trailing backslash, an unknown escape, or "\x" without two hex digits makes the whole
// text invalid.
std::optional<QByteArray> Transcript::Unescape(const QByteArray& text) {
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i >= text.size())
            return std::nullopt;
        const char e = text[i];
        if (e == '\\')
            out += '\\';
        else if (e == 'r')
            out += '\r';
        else if (e == 'n')
            out += '\n';
        else if (e == 'x' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            const int v = text.mid(i + 1, 2).toInt(nullptr, 16);
            out += static_cast<char>(v);
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// Held records appear masked as if their echo had been cut short, without changing the
// transcript's state.
QByteArray Transcript::ToText() const {
    QByteArray out = QByteArray("# ") + kTitle + "\n";
    for (const auto& f : fields_)
        out += FieldLine(f.first, f.second);
    for (const auto& r : records_)
        out += RecordLine(r);
    for (const auto& r : HeldMasked())
        out += RecordLine(r);
    return out;
}

// The title must be the first non-empty line. Later "#" lines are fields only when they hold ": "
// after a key, and a repeated key takes its later value. Records go straight into records_ with no
// echo handling.
std::optional<Transcript> Transcript::Parse(const QByteArray& text, QString* error) {
    auto fail = [error](int line, const QString& why) -> std::optional<Transcript> {
        if (error)
            *error = QStringLiteral("line %1: %2").arg(line).arg(why);
        return std::nullopt;
    };
    Transcript t;
    const QList<QByteArray> lines = text.split('\n');
    bool titled = false;
    for (int n = 0; n < lines.size(); ++n) {
        QByteArray line = lines[n];
        if (line.endsWith('\r'))
            line.chop(1); // a transcript that went through a mail program or an editor
        if (line.isEmpty())
            continue;
        if (line.startsWith('#')) {
            const QByteArray body = line.mid(1).trimmed();
            if (!titled) {
                if (body != kTitle)
                    return fail(n + 1, QStringLiteral("not a LUMLOG session transcript"));
                titled = true;
                continue;
            }
            const qsizetype colon = body.indexOf(": ");
            if (colon > 0)
                t.SetField(QString::fromUtf8(body.left(colon)), QString::fromUtf8(body.mid(colon + 2)));
            continue;
        }
        if (!titled)
            return fail(n + 1, QStringLiteral("not a LUMLOG session transcript"));
        // "<seconds>.<milliseconds> <kind> <bytes>"
        const qsizetype s1 = line.indexOf(' ');
        // After the time there must be a space and a kind character, then either the end of the
        // line or a space. So "12.345 <" is read as an empty record.
        if (s1 < 0 || s1 + 2 > line.size() || (s1 + 2 < line.size() && line[s1 + 2] != ' '))
            return fail(n + 1, QStringLiteral("a record reads \"<time> <kind> <bytes>\""));
        const QByteArray time = line.left(s1);
        const qsizetype dot = time.indexOf('.');
        bool okS = false, okMs = false;
        const qint64 secs = time.left(dot).toLongLong(&okS);
        const qint64 ms = dot >= 0 ? time.mid(dot + 1).toLongLong(&okMs) : 0;
        // Exactly three millisecond digits are required: "1.5" is refused.
        if (dot < 0 || !okS || !okMs || secs < 0 || ms < 0 || time.size() - dot - 1 != 3)
            return fail(n + 1, QStringLiteral("bad time \"%1\"").arg(QString::fromLatin1(time)));
        TranscriptRecord r;
        r.ms = secs * 1000 + ms;
        const char kind = line[s1 + 1];
        if (kind != '>' && kind != '<' && kind != '~' && kind != '!')
            return fail(n + 1, QStringLiteral("unknown record kind '%1'").arg(QLatin1Char(kind)));
        // The cast is valid because only the four kind characters get this far.
        r.kind = static_cast<TranscriptRecord::Kind>(kind);
        auto bytes = Unescape(line.mid(s1 + 3));
        if (!bytes)
            return fail(n + 1, QStringLiteral("bad escape in the bytes"));
        r.bytes = *bytes;
        t.records_.push_back(std::move(r));
    }
    if (!titled)
        return fail(1, QStringLiteral("not a LUMLOG session transcript"));
    return t;
}

// On success the header and the records so far go out at once, and records_ is emptied. Held
// records stay held until their echo is decided.
bool Transcript::WriteTo(const QString& path, QString* error) {
    auto out = std::make_unique<Output>();
    // errno is zeroed so that SystemError reports the reason BeginOutput left, or the fallback
    // text.
    errno = 0;
    if (!BeginOutput(QFile::encodeName(path).toStdString(), out->file)) {
        if (error)
            *error = QString::fromLocal8Bit(SystemError("cannot create the file"));
        return false;
    }
    output_ = std::move(out);
    QByteArray head = QByteArray("# ") + kTitle + "\n";
    for (const auto& f : fields_)
        head += FieldLine(f.first, f.second);
    Write(head);
    for (auto& r : records_)
        Write(RecordLine(r));
    records_.clear();
    return true;
}

// Only the first failure is kept; after it, every write is skipped.
void Transcript::Write(const QByteArray& text) {
    if (!output_ || !output_->error.empty() || text.isEmpty())
        return;
    errno = 0;
    if (std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), output_->file.file) !=
        static_cast<size_t>(text.size()))
        output_->error = SystemError("write error");
}

// The file is committed only when every write and the flush succeeded, and discarded otherwise.
// output_ is reset in both cases, so Writing() turns false and a second call returns true.
bool Transcript::Finish(QString* error) {
    if (!output_)
        return true;
    EndEchoWatch();
    Output& o = *output_;
    errno = 0;
    if (o.error.empty() && std::fflush(o.file.file) != 0)
        o.error = SystemError("write error");
    if (o.error.empty()) {
        errno = 0;
        if (!CommitOutput(o.file))
            o.error = SystemError("the file cannot be put in place");
    } else {
        DiscardOutput(o.file);
    }
    const bool ok = o.error.empty();
    if (!ok && error)
        *error = QString::fromLocal8Bit(o.error);
    output_.reset();
    return ok;
}

std::optional<Transcript> Transcript::Load(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        // An open failure gives Qt's file message, without the "line N" form that Parse uses.
        if (error)
            *error = f.errorString();
        return std::nullopt;
    }
    return Parse(f.readAll(), error);
}

// ------------------------------------------------------------------ recording line

RecordingLine::RecordingLine(std::unique_ptr<TLine> inner, std::shared_ptr<Transcript> transcript,
                             QObject* parent)
    : TLine(parent), inner_(std::move(inner)), transcript_(std::move(transcript)) {
    using K = TranscriptRecord::Kind;
    // Data notices pass straight through, and bytes are recorded when they are read. Errors and
    // carrier changes are recorded before they are re-emitted, so the transcript has them before
    // any listener acts on them.
    connect(inner_.get(), &TLine::DataAvailable, this, &TLine::DataAvailable);
    connect(inner_.get(), &TLine::LineError, this, [this](int code) {
        transcript_->Add(K::Event, "line error " + QByteArray::number(code));
        emit LineError(code);
    });
    connect(inner_.get(), &TLine::CarrierChanged, this, [this](bool present) {
        transcript_->Add(K::Event, present ? "carrier present" : "carrier lost");
        emit CarrierChanged(present);
    });
}

// inner_ is destroyed after this body runs, so it is disconnected first and its last signals
// cannot reach this half-destroyed object or the transcript.
RecordingLine::~RecordingLine() {
    // The wrapped line goes first: what it still does is no longer ours to report.
    inner_->disconnect(this);
}

bool RecordingLine::Open() {
    const bool ok = inner_->Open();
    if (ok) {
        transcript_->Add(TranscriptRecord::Kind::Event, "open " + inner_->Description().toUtf8());
    } else {
        // The inner line's reason is kept in error_.
        error_ = inner_->ErrorString();
        transcript_->Add(TranscriptRecord::Kind::Event, "open failed: " + error_.toUtf8());
    }
    return ok;
}

// "close" is recorded only for an open line, so repeated closes add no events.
void RecordingLine::Close() {
    if (inner_->IsOpen())
        transcript_->Add(TranscriptRecord::Kind::Event, "close");
    inner_->Close();
}

bool RecordingLine::Send(const QByteArray& bytes) {
    const bool ok = inner_->Send(bytes);
    // Only bytes that the inner line accepted are recorded.
    if (ok)
        transcript_->Add(TranscriptRecord::Kind::Sent, bytes);
    return ok;
}

bool RecordingLine::SendSecret(const QByteArray& bytes, qsizetype secretFrom, qsizetype secretSize) {
    const bool ok = inner_->SendSecret(bytes, secretFrom, secretSize);
    if (ok)
        transcript_->AddSecretSent(bytes, secretFrom, secretSize);
    return ok;
}

QByteArray RecordingLine::ReadAvailable() {
    QByteArray bytes = inner_->ReadAvailable();
    transcript_->Add(TranscriptRecord::Kind::Received, bytes);
    return bytes;
}

void RecordingLine::Flush() {
    // Pending bytes are read out before the inner flush, so they appear as Discarded; an empty
    // read records nothing.
    transcript_->Add(TranscriptRecord::Kind::Discarded, inner_->ReadAvailable());
    inner_->Flush();
}

} // namespace lumlog
