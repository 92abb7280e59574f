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

    Transcript();
    Transcript(Transcript&&) noexcept;
    Transcript& operator=(Transcript&&) noexcept;
    // A transcript still being written that was not finished is discarded.
    ~Transcript();

    // Header fields keep their order; setting a known key replaces its value. While the
    // transcript is written to a file, a field set after the header follows the records written
    // so far as a "# key: value" line (a later line replaces the value when it is read).
    void SetField(const QString& key, const QString& value);
    QString Field(const QString& key) const;
    const QList<QPair<QString, QString>>& Fields() const { return fields_; }

    void Add(TranscriptRecord::Kind kind, const QByteArray& bytes);
    // Bytes sent that hold a password in [secretFrom, secretFrom + secretSize): recorded with those
    // bytes as '*'. The logger's echo of the command up to the password's end is masked the same
    // way where it comes among the received bytes before anything else is sent. Masking goes by
    // the bytes that went out, whatever their encoding, and by nothing else: text that merely
    // resembles a password stays as it was.
    void AddSecretSent(const QByteArray& bytes, qsizetype secretFrom, qsizetype secretSize);

    // The records so far; received bytes that may still turn out to be a password's echo are held
    // back until that is decided (ToText and the written file have everything).
    const std::vector<TranscriptRecord>& Records() const { return records_; }
    // Every byte of one direction in order.
    QByteArray Stream(TranscriptRecord::Kind kind) const;

    QByteArray ToText() const;
    // Nullopt with error ("line N: ...") when the text is not a transcript.
    static std::optional<Transcript> Parse(const QByteArray& text, QString* error);
    static std::optional<Transcript> Load(const QString& path, QString* error);

    // Writes the transcript to path as it goes: the header and the records so far at once, every
    // later record as soon as it is final, so that a long session does not pile up in memory.
    // The file is written beside the target and put in place by Finish; a device or a FIFO is
    // written in place. False with error when the file cannot be created.
    bool WriteTo(const QString& path, QString* error);
    // Writes what is held back and puts the file in place. False with error (the system's reason,
    // "No space left on device") when any write failed; a partly written file is then removed.
    bool Finish(QString* error);
    bool Writing() const { return output_ != nullptr; }

    // Record bytes as they appear in the file: printable ASCII as it is, "\\", "\r", "\n", "\xHH"
    // for everything else, and a trailing blank as "\x20" so that no editor can drop it.
    static QByteArray Escape(const QByteArray& bytes);
    static std::optional<QByteArray> Unescape(const QByteArray& text);

  private:
    // The echo of a password command still expected among the received bytes.
    struct EchoWatch {
        QByteArray Pattern;           // the command's bytes up to the password's end
        qsizetype From = 0, Size = 0; // the password within Pattern
    };
    struct Output;

    void Emit(TranscriptRecord record);
    void Write(const QByteArray& text);
    // Releases the held records that can no longer be part of the echo (all of them when the
    // echo was found and masked).
    void WatchEcho();
    // The held records with the password bytes of an echo cut short masked.
    std::vector<TranscriptRecord> HeldMasked() const;
    // Ends the watch for an echo: the held records go out, a partial echo masked.
    void EndEchoWatch();
    void WriteHeldFields();

    QList<QPair<QString, QString>> fields_;
    std::vector<TranscriptRecord> records_;
    std::optional<EchoWatch> echo_;
    std::vector<TranscriptRecord> held_;
    QByteArray heldFields_; // field lines set while records were held back
    std::unique_ptr<Output> output_;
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
    bool SendSecret(const QByteArray& bytes, qsizetype secretFrom, qsizetype secretSize) override;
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
