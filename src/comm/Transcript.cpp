#include "comm/Transcript.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cctype>

namespace lumlog {

// ------------------------------------------------------------------ transcript

void Transcript::SetField(const QString& key, const QString& value) {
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

void Transcript::AddSecret(const QByteArray& secret) {
    if (!secret.isEmpty())
        secrets_.push_back(secret);
}

void Transcript::Add(TranscriptRecord::Kind kind, const QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    records_.push_back({kind, clock_.elapsed(), bytes});
}

QByteArray Transcript::Stream(TranscriptRecord::Kind kind) const {
    QByteArray out;
    for (const auto& r : records_)
        if (r.kind == kind)
            out += r.bytes;
    return out;
}

std::vector<TranscriptRecord> Transcript::Masked() const {
    std::vector<TranscriptRecord> out = records_;
    if (secrets_.empty())
        return out;
    // Received and discarded bytes are one stream (a flush may cut an echo in two).
    const std::vector<std::vector<TranscriptRecord::Kind>> streams = {
        {TranscriptRecord::Kind::Sent},
        {TranscriptRecord::Kind::Received, TranscriptRecord::Kind::Discarded}};
    for (const auto& kinds : streams) {
        auto in = [&kinds](const TranscriptRecord& r) {
            return std::find(kinds.begin(), kinds.end(), r.kind) != kinds.end();
        };
        QByteArray all;
        for (const auto& r : out)
            if (in(r))
                all += r.bytes;
        for (const QByteArray& secret : secrets_) {
            for (qsizetype at = all.indexOf(secret); at >= 0; at = all.indexOf(secret, at + secret.size()))
                all.replace(at, secret.size(), QByteArray(secret.size(), '*'));
        }
        qsizetype pos = 0;
        for (auto& r : out) {
            if (!in(r))
                continue;
            r.bytes = all.mid(pos, r.bytes.size());
            pos += r.bytes.size();
        }
    }
    return out;
}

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

QByteArray Transcript::ToText() const {
    QByteArray out = QByteArray("# ") + kTitle + "\n";
    for (const auto& f : fields_) {
        QString value = f.second;
        value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        out += "# " + f.first.toUtf8() + ": " + value.toUtf8() + "\n";
    }
    for (const auto& r : Masked()) {
        out += QByteArray::number(r.ms / 1000) + '.' + QByteArray::number(r.ms % 1000).rightJustified(3, '0');
        out += ' ';
        out += static_cast<char>(r.kind);
        out += ' ';
        out += Escape(r.bytes);
        out += '\n';
    }
    return out;
}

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
        if (s1 < 0 || s1 + 2 > line.size() || (s1 + 2 < line.size() && line[s1 + 2] != ' '))
            return fail(n + 1, QStringLiteral("a record reads \"<time> <kind> <bytes>\""));
        const QByteArray time = line.left(s1);
        const qsizetype dot = time.indexOf('.');
        bool okS = false, okMs = false;
        const qint64 secs = time.left(dot).toLongLong(&okS);
        const qint64 ms = dot >= 0 ? time.mid(dot + 1).toLongLong(&okMs) : 0;
        if (dot < 0 || !okS || !okMs || secs < 0 || ms < 0 || time.size() - dot - 1 != 3)
            return fail(n + 1, QStringLiteral("bad time \"%1\"").arg(QString::fromLatin1(time)));
        TranscriptRecord r;
        r.ms = secs * 1000 + ms;
        const char kind = line[s1 + 1];
        if (kind != '>' && kind != '<' && kind != '~' && kind != '!')
            return fail(n + 1, QStringLiteral("unknown record kind '%1'").arg(QLatin1Char(kind)));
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

bool Transcript::Save(const QString& path, QString* error) const {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(ToText()) < 0 || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

std::optional<Transcript> Transcript::Load(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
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

RecordingLine::~RecordingLine() {
    // The wrapped line goes first: what it still does is no longer ours to report.
    inner_->disconnect(this);
}

bool RecordingLine::Open() {
    const bool ok = inner_->Open();
    if (ok) {
        transcript_->Add(TranscriptRecord::Kind::Event, "open " + inner_->Description().toUtf8());
    } else {
        error_ = inner_->ErrorString();
        transcript_->Add(TranscriptRecord::Kind::Event, "open failed: " + error_.toUtf8());
    }
    return ok;
}

void RecordingLine::Close() {
    if (inner_->IsOpen())
        transcript_->Add(TranscriptRecord::Kind::Event, "close");
    inner_->Close();
}

bool RecordingLine::Send(const QByteArray& bytes) {
    const bool ok = inner_->Send(bytes);
    if (ok)
        transcript_->Add(TranscriptRecord::Kind::Sent, bytes);
    return ok;
}

QByteArray RecordingLine::ReadAvailable() {
    QByteArray bytes = inner_->ReadAvailable();
    transcript_->Add(TranscriptRecord::Kind::Received, bytes);
    return bytes;
}

void RecordingLine::Flush() {
    transcript_->Add(TranscriptRecord::Kind::Discarded, inner_->ReadAvailable());
    inner_->Flush();
}

} // namespace lumlog
