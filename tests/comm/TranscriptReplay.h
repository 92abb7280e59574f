// Replaying a session transcript: the logger's side of the recording is played back over an
// in-memory line while a session runs the operation the transcript's header names, exactly as
// "lumlog logger ..." ran it. The logger's bytes go out only after the session has sent everything
// the recording shows before them, so the replay does not depend on timing; a session that sends
// other bytes than the recorded ones stops the replay and is reported. One exception: a lone
// wake-up carriage return or XMODEM NAK the session repeats on its own clock (how many depends on
// how fast the other side answers) is let through when the recording has it once less. Output
// the logger sends on its own (a received record right after another) keeps its recorded gap,
// scaled from the recording's tick to the replay's, so the session's operation around it has
// finished as it had in the recording.
#pragma once
#include "CommTestSupport.h"

#include "comm/Transcript.h"
#include "comm/Wait.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

namespace lumlog::test {

class TranscriptPlayer : public QObject {
  public:
    TranscriptPlayer(const Transcript& t, TMemoryLine* loggerEnd, TMemoryLine* sessionEnd, double timeScale)
        : records_(t.Records()), logger_(loggerEnd), session_(sessionEnd), scale_(timeScale) {
        connect(logger_, &TLine::DataAvailable, this, [this] {
            sent_ += logger_->ReadAvailable();
            Pump();
        });
    }
    void Pump() {
        using K = TranscriptRecord::Kind;
        while (mismatch_.isEmpty() && next_ < records_.size()) {
            const TranscriptRecord& r = records_[next_];
            if (r.kind == K::Received) {
                const int gap =
                    next_ > 0 && records_[next_ - 1].kind == K::Received
                        ? static_cast<int>(static_cast<double>(r.ms - records_[next_ - 1].ms) * scale_)
                        : 0;
                if (gap > 0 && !delayDone_) {
                    if (!delayArmed_) {
                        delayArmed_ = true;
                        QTimer::singleShot(gap, this, [this] {
                            delayDone_ = true;
                            Pump();
                        });
                    }
                    return;
                }
                delayArmed_ = delayDone_ = false;
                logger_->Send(r.bytes);
            } else if (r.kind == K::Sent) {
                const qsizetype n = std::min(sent_.size(), r.bytes.size());
                if (sent_.left(n) != r.bytes.left(n) && IsTimedRepeat(sent_)) {
                    sent_.remove(0, 1);
                    continue;
                }
                if (sent_.left(n) != r.bytes.left(n)) {
                    mismatch_ = QStringLiteral(
                                    "record %1: the transcript has the session send \"%2\", it sent \"%3\"")
                                    .arg(next_ + 1)
                                    .arg(QString::fromLatin1(Transcript::Escape(r.bytes)),
                                         QString::fromLatin1(Transcript::Escape(sent_.left(r.bytes.size()))));
                    return;
                }
                if (n < r.bytes.size())
                    return; // the rest is still to come
                sent_.remove(0, n);
                lastSent_ = r.bytes;
            } else if (r.kind == K::Event && r.bytes.startsWith("line error ")) {
                session_->InjectLineError(r.bytes.mid(11).toInt());
            } else if (r.kind == K::Event && r.bytes == "carrier lost") {
                logger_->DropCarrier();
            } // bytes a flush discarded and the line's open and close need nothing
            ++next_;
        }
    }
    bool Finished() const { return next_ >= records_.size(); }
    // Empty when the session sent exactly the recorded bytes and the whole transcript was played.
    QString Problem() const {
        if (!mismatch_.isEmpty())
            return mismatch_;
        if (!Finished())
            return QStringLiteral("the session stopped at record %1 of %2")
                .arg(next_ + 1)
                .arg(records_.size());
        QByteArray extra = sent_;
        while (IsTimedRepeat(extra))
            extra.remove(0, 1);
        if (!extra.isEmpty())
            return QStringLiteral("the session sent \"%1\" after the end of the transcript")
                .arg(QString::fromLatin1(Transcript::Escape(extra)));
        return {};
    }

  private:
    bool IsTimedRepeat(const QByteArray& sent) const {
        return lastSent_.size() == 1 && (lastSent_[0] == '\r' || lastSent_[0] == '\x15') &&
               sent.startsWith(lastSent_);
    }

    std::vector<TranscriptRecord> records_;
    QByteArray lastSent_;
    TMemoryLine* logger_;
    TMemoryLine* session_;
    double scale_;
    bool delayArmed_ = false, delayDone_ = false;
    size_t next_ = 0;
    QByteArray sent_;
    QString mismatch_;
};

// The status as the replay's result shows it.
inline std::string StatusText(const LUMLOGStatus& s) {
    auto hex = [](const auto& bytes) {
        std::string out;
        char b[4];
        for (auto v : bytes) {
            std::snprintf(b, sizeof b, "%.2X", static_cast<unsigned>(v));
            out += b;
        }
        return out;
    };
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  "status: board %s, head %s, prom %s, shadowband %d, latitude %.3f, longitude %.3f\n"
                  "status: time %s %s (%s), adjust %d, flags %.2X, all %s, day %s, counters %s\n"
                  "status: sample %d, interval %d, buffer %d bytes %d records, errors %.2X\n"
                  "status: card %s, %d KB, %.1f KB used\n",
                  s.BoardId.c_str(), s.HeadId.c_str(), s.PromVersion.c_str(), s.ShadowbandChannels,
                  s.Latitude, s.Longitude, s.Date.c_str(), s.Time.c_str(), s.SpreadsheetTime.c_str(),
                  s.TimeAdjust, s.SystemFlags, hex(s.AllTimeMask).c_str(), hex(s.DaytimeMask).c_str(),
                  hex(s.CounterModes).c_str(), s.SampleEvery, s.AveragingInterval, s.BufferBytes,
                  s.BufferRecords, s.ErrorFlags, s.CardStatusKnown ? "known" : "unknown", s.CardSizeKB,
                  static_cast<double>(s.CardUsedKB));
    return buf;
}

// Replays a transcript and returns what the golden file holds: the session's log lines, the
// error that ended the operation, and the decoded results. problem gets Player::Problem().
inline std::string Replay(const Transcript& t, QString* problem) {
    EnsureApp();
    QTemporaryDir dir;
    auto [a, b] = TMemoryLine::CreatePair();
    TMemoryLine* sessionEnd = a.get();
    std::unique_ptr<TMemoryLine> loggerEnd = std::move(b);
    loggerEnd->Open();
    constexpr int kTickMs = 5;
    const int recordedTick = t.Field(QStringLiteral("tick-ms")).toInt();
    TranscriptPlayer player(t, loggerEnd.get(), sessionEnd,
                            double(kTickMs) / (recordedTick > 0 ? recordedTick : TLUMLOGCom::kDefaultTickMs));

    QPointer<TLUMLOGCom> s = new TLUMLOGCom(QStringLiteral("Direct to COM1"), SerialSettings{});
    s->SetTickMs(kTickMs);
    s->SetInteractive(false);
    s->SetLine(std::move(a));
    QStringList log;
    QObject::connect(s, &TLUMLOGCom::SessionLog, s, [&log, &dir](TLUMLOGCom* c) {
        log << c->LogText().replace(dir.path(), QStringLiteral("<folder>"));
    });
    std::string out = "operation: " + t.Field(QStringLiteral("operation")).toStdString() + "\n";
    const QStringList op = t.Field(QStringLiteral("operation")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString verb = op.value(0);
    const QString password = t.Field(QStringLiteral("password"));
    const QString supervisor = t.Field(QStringLiteral("supervisor"));
    const QString file = dir.filePath(QStringLiteral("download.xmd"));
    std::string results;
    auto login = [&] {
        s->Login(supervisor);
        s->Pause(18);
    };
    try {
        s->Open(TLUMLOGCom::OpenParams{});
        player.Pump();
        if (s->Hello(password).TimeLost)
            results += "time lost: yes\n";
        if (verb == QLatin1String("status")) {
            if (!supervisor.isEmpty())
                login();
            s->GetStatus();
            s->Disconnect();
        } else if (verb == QLatin1String("go") || verb == QLatin1String("halt")) {
            login();
            s->Go(verb == QLatin1String("go"));
            s->Disconnect();
        } else if (verb == QLatin1String("settime")) {
            login();
            // the clock the computer had: taken from the recorded command
            const QByteArray sent = t.Stream(TranscriptRecord::Kind::Sent);
            const qsizetype at = sent.indexOf("\rU ");
            const QList<QByteArray> f = sent.mid(at + 3, sent.indexOf('\r', at + 1) - at - 3).split(' ');
            if (at < 0 || f.size() != 7)
                throw LUMLOGError(std::string("the transcript holds no clock command"));
            s->SetTime(f[0].toInt(), f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt(),
                       f[6].toInt());
            s->Disconnect();
        } else if (verb == QLatin1String("download")) {
            if (!supervisor.isEmpty())
                login();
            s->Download(file, op.contains(QStringLiteral("card")),
                        op.contains(QStringLiteral("transfer-buffer")));
            if (s->SessionOpen())
                s->Disconnect();
        } else if (verb == QLatin1String("realtime")) {
            const int count = op.value(1).toInt();
            s->GetStatus();
            s->RawRealTime(true);
            // A replay that stalls (packets the session did not take) ends with the player's report
            // instead of waiting for ever.
            QDeadlineTimer stall(30000);
            WaitUntil([&] {
                return s.isNull() || !s->SessionOpen() || s->RealTimeData().Stored() >= count ||
                       stall.hasExpired();
            });
            for (const RealTimeRecord& r : s ? s->RealTimeData().Records() : std::vector<RealTimeRecord>{}) {
                char line[64];
                std::snprintf(line, sizeof line, "realtime: %s %.4f", RealTimeDateText(r.Time).c_str(),
                              r.Cza);
                results += line;
                for (int16_t v : r.Points)
                    results += " " + std::to_string(v);
                results += "\n";
            }
            if (s && s->RealTimeOn())
                s->RawRealTime(false);
            if (s && s->SessionOpen())
                s->Disconnect();
        } else {
            results += "not replayable: " + verb.toStdString() + "\n";
        }
    } catch (const LUMLOGError& e) {
        results += "error: " + Transcript::Escape(QByteArray(e.what())).toStdString() + "\n";
    }
    if (s) {
        if (!s->FirmwareType().isEmpty())
            results +=
                "firmware: " +
                (s->FirmwareType() + ", " + s->FirmwareAuthor() + ", " + s->FirmwareDate()).toStdString() +
                "\n";
        results += StatusText(s->Status());
    }
    QFile f(file);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray data = f.readAll();
        results += "download: " + std::to_string(data.size()) + " bytes, sha1 " +
                   QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex().toStdString() + "\n";
    }
    delete s.data();
    FlushDeletes();
    *problem = player.Problem();
    for (const QString& l : log)
        out += "log: " + Transcript::Escape(l.toUtf8()).toStdString() + "\n";
    return out + results;
}

} // namespace lumlog::test
