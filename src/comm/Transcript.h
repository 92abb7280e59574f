// Session transcripts: every byte a line carried in both directions with the time it passed, and
// a short header (which logger, which firmware, when, what was done). "lumlog logger ...
// --capture FILE" records one through RecordingLine, a decorator around the session's line; the
// replay test plays committed transcripts back through an in-memory line. The text format is
// described in docs/transcripts.md.
#pragma once
#include "comm/Line.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace lumlog {

struct TranscriptRecord {
    enum class Kind : char {
        Sent = '>',      // the computer sent these bytes to the logger
        Received = '<',  // the session read these bytes from the line
        Discarded = '~', // received, then thrown away unread by a flush of the line
        Event = '!',     // a line event: "open", "close", "open failed: ...", "line error N", "carrier lost"
    };
    Kind kind = Kind::Sent;
    qint64 ms = 0; // milliseconds since the transcript began
    QByteArray bytes;
};

class Transcript {
  public:
    static constexpr const char* kTitle = "LUMLOG session transcript 1";

    Transcript() { clock_.start(); }

    // Header fields keep their order; setting a known key replaces its value.
    void SetField(const QString& key, const QString& value);
    QString Field(const QString& key) const;
    const QList<QPair<QString, QString>>& Fields() const { return fields_; }

    // Texts (passwords) replaced by as many '*' wherever they pass the line, in either
    // direction and across read chunks, when the transcript is written.
    void AddSecret(const QByteArray& secret);

    void Add(TranscriptRecord::Kind kind, const QByteArray& bytes);
    const std::vector<TranscriptRecord>& Records() const { return records_; }
    // Every byte of one direction in order.
    QByteArray Stream(TranscriptRecord::Kind kind) const;

    QByteArray ToText() const;
    // Nullopt with error ("line N: ...") when the text is not a transcript.
    static std::optional<Transcript> Parse(const QByteArray& text, QString* error);
    bool Save(const QString& path, QString* error) const;
    static std::optional<Transcript> Load(const QString& path, QString* error);

    // Record bytes as they appear in the file: printable ASCII as it is, "\\", "\r", "\n", "\xHH"
    // for everything else, and a trailing blank as "\x20" so that no editor can drop it.
    static QByteArray Escape(const QByteArray& bytes);
    static std::optional<QByteArray> Unescape(const QByteArray& text);

  private:
    std::vector<TranscriptRecord> Masked() const;

    QList<QPair<QString, QString>> fields_;
    std::vector<QByteArray> secrets_;
    std::vector<TranscriptRecord> records_;
    QElapsedTimer clock_;
};

// A line that passes everything to the line it wraps and writes every byte and line event into
// a transcript. Bytes a flush discards are read out first and recorded as discarded.
class RecordingLine : public TLine {
    Q_OBJECT
  public:
    RecordingLine(std::unique_ptr<TLine> inner, std::shared_ptr<Transcript> transcript,
                  QObject* parent = nullptr);
    ~RecordingLine() override;
    bool Open() override;
    void Close() override;
    bool IsOpen() const override { return inner_->IsOpen(); }
    bool Send(const QByteArray& bytes) override;
    QByteArray ReadAvailable() override;
    void Flush() override;
    qint64 FreeOutputSpace() const override { return inner_->FreeOutputSpace(); }
    bool CarrierPresent() const override { return inner_->CarrierPresent(); }
    void SetModemLines(bool dtr, bool rts) override { inner_->SetModemLines(dtr, rts); }
    QString Description() const override { return inner_->Description(); }
    int Baud() const override { return inner_->Baud(); }

  private:
    std::unique_ptr<TLine> inner_;
    std::shared_ptr<Transcript> transcript_;
};

} // namespace lumlog
