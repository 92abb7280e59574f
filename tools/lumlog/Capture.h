// "--capture FILE" of the logger commands: the session's line is recorded byte for byte into a
// transcript that is written to the file as the session goes and put in place when the command
// ends (also when it failed; docs/transcripts.md).
#pragma once
#include "Commands.h"

#include "comm/LUMLOGCom.h"
#include "comm/Transcript.h"

#include <QDateTime>

#include <iostream>
#include <memory>
#include <string>

namespace lumlog::cli {

inline void AddCaptureOption(CLI::App* cmd, std::string& path, std::string& operation) {
    cmd->add_option("--capture", path,
                    "Record the session byte for byte into this transcript file (passwords masked), "
                    "to send with a problem report");
    // The transcript says what was done: the subcommand's name.
    cmd->preparse_callback([cmd, &operation](std::size_t) { operation = cmd->get_name(); });
}

class SessionCapture {
  public:
    explicit SessionCapture(std::string path) : path_(std::move(path)) {}
    SessionCapture(const SessionCapture&) = delete;
    SessionCapture& operator=(const SessionCapture&) = delete;
    ~SessionCapture() { Finish(); }

    // Before the session opens: the header, the file it is written to as the session goes, and
    // the recorder around the line the session will open. A file that cannot be created is
    // reported at once and the command runs without a transcript (and fails in the end).
    void Begin(TLUMLOGCom* session, const std::string& logger, const std::string& operation,
               const std::string& password, const std::string& supervisor) {
        if (path_.empty())
            return;
        t_ = std::make_shared<Transcript>();
        t_->SetField(QStringLiteral("logger"), QString::fromStdString(logger));
        t_->SetField(QStringLiteral("date"),
                     QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss 'UTC'")));
        t_->SetField(QStringLiteral("operation"), QString::fromStdString(operation));
        t_->SetField(QStringLiteral("tick-ms"), QString::number(session->TickMs()));
        // The passwords' lengths on the line only: the replay signs on with the masked texts.
        auto stars = [](const std::string& text) {
            return QString(TLUMLOGCom::PasswordBytes(QString::fromStdString(text)).size(), QLatin1Char('*'));
        };
        t_->SetField(QStringLiteral("password"), stars(password));
        t_->SetField(QStringLiteral("supervisor"), stars(supervisor));
        QString error;
        if (!t_->WriteTo(QString::fromStdString(path_), &error)) {
            Report(error);
            t_.reset();
            return;
        }
        std::shared_ptr<Transcript> t = t_;
        session->SetLineWrapper([t](std::unique_ptr<TLine> line) -> std::unique_ptr<TLine> {
            return std::make_unique<RecordingLine>(std::move(line), t);
        });
        // Known once the sign-on was read: written after the last record.
        std::shared_ptr<QString> firmware = firmware_;
        QObject::connect(session, &TLUMLOGCom::SessionClosing, session, [firmware](TLUMLOGCom* s) {
            if (!s->FirmwareType().isEmpty())
                *firmware = s->FirmwareType() + QStringLiteral(", ") + s->FirmwareAuthor() +
                            QStringLiteral(", ") + s->FirmwareDate();
        });
    }
    // More about what was done, once it is known (the download's source).
    void SetOperation(const std::string& text) {
        if (t_)
            t_->SetField(QStringLiteral("operation"), QString::fromStdString(text));
    }

  private:
    void Finish() {
        if (!t_)
            return;
        t_->SetField(QStringLiteral("firmware"), *firmware_);
        QString error;
        if (!t_->Finish(&error))
            Report(error);
        t_.reset();
    }
    void Report(const QString& error) {
        std::cerr << "lumlog: cannot write the transcript " << path_ << ": " << error.toStdString() << "\n";
        ExitCode() = 1;
    }

    std::string path_;
    std::shared_ptr<Transcript> t_;
    std::shared_ptr<QString> firmware_ = std::make_shared<QString>(QStringLiteral("unknown (no sign-on)"));
};

} // namespace lumlog::cli
