// TLUMLOGAttendant: runs one Attendant job of one logger without a user: locate the objects,
// connect with retries, handle a power loss or a halted logger, download and unpack with retries,
// erase, merge into day files, post-process, purge, then the subject, the job log and mail.
#pragma once
#include "attendant/AttendantLink.h"
#include "model/NetworkFwd.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>

namespace lumlog {

class LocalMailRoute;
class SmtpRoute;

// A job step that cannot go on; its message becomes the job's error.
class ELUMLOGAttendant : public std::runtime_error {
  public:
    explicit ELUMLOGAttendant(const QString& m) : std::runtime_error(m.toStdString()) {}
};

class TLUMLOGAttendant {
  public:
    explicit TLUMLOGAttendant(AttendantLinkFactory linkFactory);
    ~TLUMLOGAttendant();

    // The job to run: site\logger\job of the network.
    struct JobAddress {
        QString NetworkFile; // the network's lumlog.net
        QString Site;
        QString Logger;
        QString Job;
    };
    // Runs the whole job; the result is in JobFailed, the log in Log() and in the job log file.
    void RunJob(const JobAddress& address);

    bool JobFailed = false;
    QString LastJobError;
    QString DownloadedFile;
    QStringList ChangedDayFiles;
    QStringList Findings; // of the profile's calibration trend, for the subject
    QString Subject;
    QString Caption;
    QString JobLogFile;
    // Empty when the job log file was saved (or had no place yet); else why it could not be.
    QString JobLogError;

    const QStringList& Log() const { return log_; }
    QString LogText() const; // every line followed by CR LF

    // --- settings for tests and the program entry ---
    int TickMs = 55;                            // length of one pause tick
    std::function<QDateTime()> Now;             // the clock (default: the computer's local time)
    QString ToolDir;                            // where vbxsplit lives (default: next to the program)
    LocalMailRoute* LocalMail = nullptr;        // default: the local sendmail interface
    SmtpRoute* Smtp = nullptr;                  // default: libcurl
    std::function<void(const QString&)> OnLine; // every job log line as it is added
    // Asked at the points where the job can stop without harm to the logger (before a connection
    // attempt, during the wait before the next one, before a download attempt, before each
    // post-processing and the purge): true ends the job there with kStoppedText as its error.
    // Never asked inside a restart or a recovery, which must not leave the logger halted.
    std::function<bool()> StopRequested;
    static const QString kStoppedText;

  private:
    void Add(const QString& message);
    void AddRaw(const QString& text); // lines copied from another log, as they are
    void Pause(int ticks);
    void Fail(const QString& message);
    void StopIfRequested();
    void ConnectionAttempt(int attempt);
    void SupervisorLogin();
    void DownloadWithRetries();
    bool DownloadFromLogger(bool card);
    void DayMerge(const QString& fileName, const QString& folder);
    void PostProcess(const QString& file, bool langley, bool fullNames, const QString& langleyName,
                     bool calib, const QString& calibName);
    void ProfileChecks();
    void Restart();
    void Recover();
    void SaveLog();
    void LoggerLog(const std::function<void()>& operation);
    void SendMail();
    QString ProfileFolder() const;

    AttendantLinkFactory linkFactory_;
    std::unique_ptr<TAttendantLink> link_;
    std::unique_ptr<KNetwork> network_;
    KSite* site_ = nullptr;
    KLUMLOG* logger_ = nullptr;
    KLUMLOGProfile* profile_ = nullptr;
    KLUMLOGJob* job_ = nullptr;
    KCommProfile* comm_ = nullptr;
    AttendantConnection connection_;
    QStringList log_;
    QString siteName_, loggerName_, jobName_;
    QString loggerLogError_; // the first failure to write the logger's log file
};

} // namespace lumlog
