// "--capture FILE" of the logger commands: the session's line is recorded byte for byte into a
// transcript that is written when the command ends (also when it failed; docs/transcripts.md).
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
    ~SessionCapture() { Save(); }

    // Before the session opens: the header and the recorder around the line it will open.
    void Begin(TLUMLOGCom* session, const std::string& logger, const std::string& operation,
               const std::string& password, const std::string& supervisor) {
        if (path_.empty())
            return;
        t_ = std::make_shared<Transcript>();
        t_->SetField(QStringLiteral("logger"), QString::fromStdString(logger));
        t_->SetField(QStringLiteral("firmware"), QStringLiteral("unknown (no sign-on)"));
        t_->SetField(QStringLiteral("date"),
                     QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss 'UTC'")));
        t_->SetField(QStringLiteral("operation"), QString::fromStdString(operation));
        t_->SetField(QStringLiteral("tick-ms"), QString::number(session->TickMs()));
        // The passwords' lengths only: the replay signs on with the masked texts.
        t_->SetField(QStringLiteral("password"),
                     QString(static_cast<qsizetype>(password.size()), QLatin1Char('*')));
        t_->SetField(QStringLiteral("supervisor"),
                     QString(static_cast<qsizetype>(supervisor.size()), QLatin1Char('*')));
        t_->AddSecret(QByteArray::fromStdString(password));
        t_->AddSecret(QByteArray::fromStdString(supervisor));
        std::shared_ptr<Transcript> t = t_;
        session->SetLineWrapper([t](std::unique_ptr<TLine> line) -> std::unique_ptr<TLine> {
            return std::make_unique<RecordingLine>(std::move(line), t);
        });
        QObject::connect(session, &TLUMLOGCom::SessionClosing, session, [t](TLUMLOGCom* s) {
            if (!s->FirmwareType().isEmpty())
                t->SetField(QStringLiteral("firmware"), s->FirmwareType() + QStringLiteral(", ") +
                                                            s->FirmwareAuthor() + QStringLiteral(", ") +
                                                            s->FirmwareDate());
        });
    }
    // More about what was done, once it is known (the download's source).
    void SetOperation(const std::string& text) {
        if (t_)
            t_->SetField(QStringLiteral("operation"), QString::fromStdString(text));
    }

  private:
    void Save() {
        if (!t_)
            return;
        QString error;
        if (!t_->Save(QString::fromStdString(path_), &error)) {
            std::cerr << "lumlog: cannot write the transcript " << path_ << ": " << error.toStdString()
                      << "\n";
            ExitCode() = 1;
        }
        t_.reset();
    }

    std::string path_;
    std::shared_ptr<Transcript> t_;
};

} // namespace lumlog::cli
