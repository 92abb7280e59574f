/*
 * Runs one Attendant job against a logger and keeps its job log. RunJob opens the network file and
 * finds the site, the logger, its profile, its communication profile, the phone entry for dial-up,
 * and the job. It then repeats ConnectionAttempt up to the job's retry count. An attempt opens a
 * link, signs on, handles a lost clock or a halt, downloads, disconnects, post-processes, checks
 * the profile and purges old files. Every line passes through Add into log_, and at the end the
 * log is saved, mailed when the job was found, and saved again. A Fail is fatal, while other
 * exceptions in an attempt lead to a retry.
 */
#include "attendant/JobRunner.h"

#include "attendant/JobSteps.h"
#include "attendant/Mail.h"
#include "comm/CommTexts.h"
#include "comm/LUMLOGCom.h"
#include "daysplit/VBXSplit.h"
#include "model/Network.h"
#include "model/ValueRanges.h"
#include "processing/IniProfileSettings.h"
#include "processing/ProcessingController.h"
#include "processing/ProcessingEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace lumlog {

namespace {

const QString kDashes(74, '-');

// The collection is requeried first so that entries added on disk are seen. The lookup key carries
// a trailing '/', for example "North" becomes "North/".
template <class Collection>
auto* FindDir(Collection& c, const QString& name) {
    c.Requery();
    return c.Find(name.toStdString() + "/");
}

// The processing window of a job step: a non-interactive controller on one data file.
struct ProcessingRun {
    // Members are built in declaration order, so settings exists before the controller that is
    // given it.
    IniProfileSettings settings;
    ProcessingController controller{MakeSolvaneEngine(), settings, false};
};

// Lines of a copied log (CR LF separated) added one by one.
QStringList LinesOf(const std::string& text) {
    QString t = QString::fromStdString(text);
    t.replace("\r\n", "\n");
    QStringList lines = t.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.pop_back();
    return lines;
}

} // namespace

TLUMLOGAttendant::TLUMLOGAttendant(AttendantLinkFactory linkFactory) : linkFactory_(std::move(linkFactory)) {}
TLUMLOGAttendant::~TLUMLOGAttendant() = default;

// Each line, the last one included, ends in CR LF.
QString TLUMLOGAttendant::LogText() const {
    QString s;
    for (const QString& l : log_)
        s += l + "\r\n";
    return s;
}

// Now, when set, replaces the clock. An empty message gives a line with only the time stamp, which
// is how blank lines are logged. OnLine sees each line exactly as it is stored.
void TLUMLOGAttendant::Add(const QString& message) {
    const QDateTime now = Now ? Now() : QDateTime::currentDateTime();
    QString line = now.toString("yyyy-MM-dd hh:mm:ss");
    if (!message.isEmpty())
        line += " " + message;
    log_ << line;
    if (OnLine)
        OnLine(line);
}

// Copied lines from other logs are stored without a time stamp.
void TLUMLOGAttendant::AddRaw(const QString& text) {
    log_ << text;
    if (OnLine)
        OnLine(text);
}

// The pause lasts ticks × TickMs milliseconds. It handles events for up to 10 ms and then sleeps
// at most 5 ms, so the window stays live. Pause(180) is ten times Pause(18).
void TLUMLOGAttendant::Pause(int ticks) {
    QElapsedTimer t;
    t.start();
    const qint64 ms = static_cast<qint64>(ticks) * TickMs;
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (t.elapsed() < ms)
            QThread::msleep(static_cast<unsigned long>(std::min<qint64>(5, ms - t.elapsed())));
    }
}

// RunJob's attempt loop rethrows ELUMLOGAttendant, so a Fail ends the job and is never retried.
void TLUMLOGAttendant::Fail(const QString& message) { throw ELUMLOGAttendant(message); }

const QString TLUMLOGAttendant::kStoppedText = QStringLiteral("The job was cancelled by the user.");

// A stop request becomes an ordinary fatal failure with kStoppedText, so the log, mail and cleanup
// still run.
void TLUMLOGAttendant::StopIfRequested() {
    if (StopRequested && StopRequested())
        Fail(kStoppedText);
}

QString TLUMLOGAttendant::ProfileFolder() const { return QString::fromStdString(profile_->Directory()); }

void TLUMLOGAttendant::RunJob(const JobAddress& address) {
    const QString& networkFile = address.NetworkFile;
    const QString& site = address.Site;
    const QString& logger = address.Logger;
    const QString& job = address.Job;
    // These names feed the caption now and the mail subject at the end.
    siteName_ = site;
    loggerName_ = logger;
    jobName_ = job;
    Caption = "LUMLOG Attendant - " + site + "\\" + logger + "\\" + job;
    Add(kDashes);
    Add(" LUMLOG Attendant Job Log");
    Add(kDashes);
    // The per-job results are reset so a reused attendant does not carry the last job's failure.
    JobFailed = false;
    LastJobError.clear();
    JobLogError.clear();
    loggerLogError_.clear();
    bool jobFound = false;

    try {
        Add("Opening network: " + networkFile);
        network_ = std::make_unique<KNetwork>();
        // A nonzero return from Open means the network file could not be opened.
        if (network_->Open(networkFile.toStdString()) != 0)
            Fail("Unable to open file: " + networkFile);
        site_ = FindDir(*network_->Sites, site);
        if (!site_)
            Fail("Unable to find site: " + site);
        Add("Site found: " + site);
        network_->Edit();
        site_->Edit();
        logger_ = FindDir(*site_->LUMLOGs, logger);
        if (!logger_)
            Fail("Unable to find LUMLOG: " + logger);
        Add("LUMLOG found: " + logger);
        // From here on the job log has its place, whether or not the job is found.
        JobLogFile = QString::fromStdString(logger_->Directory()) + "job" + jobName_ + ".log";
        logger_->Edit();
        profile_ = FindDir(*logger_->Profiles, QString::fromStdString(logger_->LUMLOGProfile));
        if (!profile_)
            Fail("Unable to find LUMLOG Profile \"" + QString::fromStdString(logger_->LUMLOGProfile) + "\".");
        Add("LUMLOG Profile found: " + QString::fromStdString(logger_->LUMLOGProfile));
        profile_->Edit();
        network_->CommProfiles->Requery();
        comm_ = network_->CommProfiles->Find(logger_->CommProfile);
        if (!comm_)
            Fail("Unable to find LUMLOG Communication Profile: " +
                 QString::fromStdString(logger_->CommProfile));
        Add("LUMLOG Communication Profile found: " + QString::fromStdString(logger_->CommProfile));
        comm_->Edit();
        connection_ = AttendantConnection{};
        connection_.PortDescription = QString::fromStdString(comm_->CommPort);
        // Any port that is not direct is dialled, which needs the logger's phone-book entry for
        // the number and the retry settings.
        connection_.Dial = !IsDirectCommPort(connection_.PortDescription);
        if (connection_.Dial) {
            network_->PhoneBook->Requery();
            KPhoneEntry* entry = network_->PhoneBook->Find(logger_->PhoneEntry);
            if (!entry)
                Fail("Unable to find Phone Book Entry: " + QString::fromStdString(logger_->PhoneEntry));
            entry->Edit();
            connection_.Number = QString::fromStdString(entry->Number);
            connection_.Retries = entry->Retries;
            connection_.RetryPause = entry->RetryPause;
        }
        logger_->Jobs->Requery();
        job_ = logger_->Jobs->Find(job.toStdString());
        if (!job_)
            Fail("Unable to find Job Name: " + job);
        Add("Job Name found: " + job);
        job_->Edit();
        jobFound = true;
        Add("Job Name: " + job);
        Add("Max Job Connect Retries: " + QString::number(job_->ConnectRetry) +
            " Timeout: " + QString::number(job_->ConnectRetryWait) + " seconds");

        // r counts down before each attempt, and the attempt number is ConnectRetry − r. With
        // ConnectRetry 3, attempts 1, 2 and 3 run, and after the third failure r is 0, so the job
        // fails "after trying 3 times". With ConnectRetry 0, one attempt runs.
        int r = job_->ConnectRetry;
        for (;;) {
            --r;
            try {
                ConnectionAttempt(job_->ConnectRetry - r);
                break;
            } catch (const ELUMLOGAttendant&) {
                // Fatal failures, a stop among them, leave the loop at once.
                throw;
            } catch (const std::exception& e) {
                const QString message = QString::fromStdString(e.what());
                // The failed session is closed and its own errors are ignored, so the retry is not
                // lost to a second error.
                if (link_) {
                    try {
                        link_->CloseSession();
                    } catch (...) {
                    }
                    link_.reset();
                    Add("Closing Log");
                }
                LoggerLog([&] { logger_->WriteLog(message.toStdString()); });
                Add(message);
                Add("Retrying after timeout of " + QString::number(job_->ConnectRetryWait) + " seconds");
                LastJobError = message;
                if (r > 0) {
                    // The wait before the next attempt may be long: a stop ends it.
                    for (int left = job_->ConnectRetryWait * 18; left > 0; left -= 18) {
                        StopIfRequested();
                        Pause(std::min(left, 18));
                    }
                }
            }
            // This is reached only after a failed attempt, since a success leaves the loop through
            // the break.
            if (r <= 0)
                Fail(LastJobError + " - Giving up after trying " + QString::number(job_->ConnectRetry) +
                     " times.");
        }
    } catch (const ELUMLOGAttendant& e) {
        JobFailed = true;
        LastJobError = QString::fromStdString(e.what());
        Add("Fatal Error: " + LastJobError);
    } catch (const std::exception& e) {
        JobFailed = true;
        LastJobError = QString::fromStdString(e.what());
        Add("General Fatal Error: " + LastJobError);
    }
    // A fatal failure inside an attempt, such as the power-loss Fail, leaves the session open, so
    // it is closed here as well.
    if (link_) {
        try {
            link_->CloseSession();
        } catch (...) {
        }
        link_.reset();
        Add("Closing Log");
    }
    if (logger_ && logger_->LogIsOpen())
        LoggerLog([this] { logger_->CloseLog(); });

    Add(kDashes);
    // LastJobError is never left empty, because it feeds the subject's last-error field.
    if (LastJobError.isEmpty())
        LastJobError = loggerLogError_.isEmpty() ? QString("Review the log for details.") : loggerLogError_;
    // job_ holds the subject template and the mail settings, so a job that was not found gets
    // neither a subject nor a mail.
    if (jobFound) {
        SubjectFields f;
        f.network = QString::fromStdString(network_->DisplayName());
        f.site = siteName_;
        f.logger = loggerName_;
        f.profile = QString::fromStdString(logger_->LUMLOGProfile);
        f.job = jobName_;
        f.failed = JobFailed;
        f.lastError = LastJobError;
        f.findings = Findings;
        Subject = SubstituteSubject(QString::fromStdString(job_->EmailSubject), f);
        Add(Subject);
    }
    // The log is saved before mailing and again after it, so the file also holds the lines the
    // mailer adds through Add.
    SaveLog();
    if (jobFound)
        SendMail();
    SaveLog();
}

// Replaces the job log file. A failure is kept in JobLogError for the caller to report: the
// log on screen and in the mail still has every line.
void TLUMLOGAttendant::SaveLog() {
    if (JobLogFile.isEmpty())
        return;
    QFile f(JobLogFile);
    const QByteArray text = LogText().toUtf8();
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        JobLogError = "Unable to write the job log " + JobLogFile + ": " + f.errorString();
        return;
    }
    // Both a short write and a failed flush count as failure. A success clears JobLogError, so a
    // later good save replaces an earlier error.
    const bool written = f.write(text) == text.size() && f.flush();
    f.close();
    if (!written || f.error() != QFileDevice::NoError)
        JobLogError = "Unable to write the job log " + JobLogFile + ": " + f.errorString();
    else
        JobLogError.clear();
}

// Runs one operation on the logger's log file. That log is a record beside the job: a failure to
// write it (a full disk) is added to the job log once and fails the job, but the job goes on to
// its summary, job log and mail.
void TLUMLOGAttendant::LoggerLog(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const std::exception& e) {
        // Only the first failure is kept and logged. Later failures, one per session line on a
        // full disk, are dropped.
        if (!loggerLogError_.isEmpty())
            return;
        loggerLogError_ = QString::fromStdString(e.what());
        JobFailed = true;
        Add(loggerLogError_);
    }
}

void TLUMLOGAttendant::SendMail() {
    SendmailRoute defaultLocal;
    CurlSmtpRoute defaultSmtp;
    // LocalMail and Smtp, when set, replace the default routes, which live only for this call.
    JobMailer mailer(LocalMail ? *LocalMail : static_cast<LocalMailRoute&>(defaultLocal),
                     Smtp ? *Smtp : static_cast<SmtpRoute&>(defaultSmtp),
                     [this](const std::string& line) { Add(QString::fromStdString(line)); });
    JobMail m;
    m.EmailNetwork = job_->EmailNetwork;
    m.EmailSite = job_->EmailSite;
    m.Network = MailContactOf(*network_);
    m.Site = MailContactOf(*site_);
    m.Subject = Subject.toStdString();
    m.LogText = LogText().toStdString();
    // The file is saved here so the attached file holds the log up to this point.
    SaveLog();
    m.LogFile = JobLogFile.toStdString();
    mailer.Send(m);
}

void TLUMLOGAttendant::ConnectionAttempt(int attempt) {
    StopIfRequested();
    Add("");
    Add("Connection Attempt #" + QString::number(attempt));
    Add("Opening Log file");
    // The logger's log is opened before the link exists. Every session line then goes to both the
    // job log and the logger's log.
    LoggerLog([this] { logger_->OpenLog(); });
    link_ = linkFactory_(*logger_, *profile_, *site_, *comm_, [this](const QString& line) {
        Add(line);
        LoggerLog([this, &line] { logger_->WriteLog(line.toStdString()); });
    });
    link_->Open(connection_);
    const bool timeLost = link_->Hello(QString::fromStdString(logger_->UserPassword));
    // A memory card is configured when PCMCIASize is greater than 0. This chooses both the
    // recovery and the download source.
    const bool card = logger_->PCMCIASize > 0;

    // A lost clock fails the job even when recovery succeeds. The Fail at the end is fatal, so it
    // is not retried.
    if (timeLost) {
        Add("Time has been lost due to a power failure.");
        JobFailed = true;
        if (card) {
            Recover();
            Add("Auto Recover of Data has completed successfully.");
        }
        if (job_->AutoRestartPowerloss) {
            Add("Restarting the Data Logger.");
            Restart();
        }
        Add("Closing the session...");
        Pause(180);
        link_->Disconnect();
        Pause(180);
        Fail(QString("Time was lost due to a power failure.") +
             (card ? " Data was recovered from Memory Card." : " No Memory Card configured.") +
             (job_->AutoRestartPowerloss ? " LUMLOG has been restarted."
                                         : " Auto Restart after Powerloss feature was not enabled."));
    }

    link_->GetStatus();
    // The logger counts as halted when bit 0 of the system flags is set or when any error flag is
    // set.
    if ((link_->SystemFlags() & 1) || link_->ErrorFlags() != 0) {
        JobFailed = true;
        Add("The LUMLOG appears to be halted due to error (Flag: " + QString::number(link_->SystemFlags()) +
            " Error: " + QString::number(link_->ErrorFlags()) + ")");
        Add(link_->ErrorExplanation());
        SupervisorLogin();
        if (link_->CanDownload(card))
            DownloadWithRetries();
        else
            Add("Need more than 128 bytes to download data.");
        if (job_->AutoRestartHalt)
            Restart();
        Add("Closing the session... waiting a few...");
        Pause(180);
        Add("Calling Disconnect ...");
        link_->Disconnect();
        Add("Waiting for the system to settle down.");
        Pause(180);
        Add("Done waiting!");
        Fail(QString("The LUMLOG appears to be halted due to error.") +
             (job_->AutoRestartHalt ? " The LUMLOG has been restarted upon user request."
                                    : " Waiting for user diagnostics."));
    }

    if (job_->AutoDownload)
        DownloadWithRetries();
    Add("Closing the session... waiting a few...");
    Pause(180);
    Add("Calling Disconnect ...");
    link_->Disconnect();
    Add("Waiting for the system to settle down.");
    Pause(180);
    Add("Done waiting!");

    // DownloadedFile is empty when the logger had no data, so the post-processing of the
    // downloaded file is skipped with a note.
    if ((job_->PostDownloadedLangley || job_->PostDownloadedCalib) && DownloadedFile.isEmpty())
        Add("No file was downloaded: no post processing of a downloaded file.");
    else if (job_->PostDownloadedLangley || job_->PostDownloadedCalib)
        PostProcess(DownloadedFile, job_->PostDownloadedLangley, true,
                    QString::fromStdString(job_->PostDownloadedLangleyFile), job_->PostDownloadedCalib,
                    QString::fromStdString(job_->PostDownloadedCalibFile));
    // ChangedDayFiles collects the day files written by DayMerge during this job's downloads.
    if (job_->PostDayLangley || job_->PostDayCalib) {
        Add("Day Files that require post processing: " + CommaList(ChangedDayFiles));
        for (const QString& f : ChangedDayFiles)
            PostProcess(f, job_->PostDayLangley, false, QString::fromStdString(job_->PostDayLangleyFile),
                        job_->PostDayCalib, QString::fromStdString(job_->PostDayCalibFile));
    }
    ProfileChecks();
    if (job_->DeleteOldFiles) {
        StopIfRequested();
        PurgeOldFiles(ProfileFolder(), job_->OldFileAge, Now ? Now() : QDateTime::currentDateTime(),
                      [this](const QString& l) { Add(l); });
    }
}

// After the downloads and the Langley reports: yesterday's completeness of the profile's data and
// its calibration trend; the trend's findings go into the subject.
void TLUMLOGAttendant::ProfileChecks() {
    const QString folder = ProfileFolder();
    Add("");
    // Completeness is reported only when data was downloaded or merged. The trend check runs only
    // when a Langley report was asked for.
    if (job_->AutoDownload || job_->AutoDayMerge)
        Add(YesterdaysCompleteness(folder, (Now ? Now() : QDateTime::currentDateTime()).toUTC()));
    if (!job_->PostDownloadedLangley && !job_->PostDayLangley)
        return;
    const TrendCheck trend = CheckCalibrationTrend(folder);
    for (const QString& line : trend.log)
        AddRaw(line);
    // This trend's findings replace any earlier ones and go into the subject.
    Findings = trend.findings;
}

void TLUMLOGAttendant::SupervisorLogin() {
    // An empty stored password fails before any login is sent.
    if (logger_->SupervisorPassword.empty())
        Fail("The Supervisor password is not present.  Connect to the LUMLOG and login as supervisor (check "
             "'Remember Password')");
    try {
        link_->Login(QString::fromStdString(logger_->SupervisorPassword));
    } catch (const LUMLOGError& e) {
        Fail(QString::fromStdString(e.what()));
    }
    // A refused login closes the session, which HasSession shows after the short pause.
    Pause(18);
    if (!link_->HasSession())
        Fail("Login unsuccessful.  Please check your password and retry.");
}

// This counts like the connect loop: with AutoDownloadRetry 2, attempts 1 and 2 run, and a second
// failed unpack fails with "Giving up!". A download error other than no data is thrown on to
// RunJob, where the whole connection is retried.
void TLUMLOGAttendant::DownloadWithRetries() {
    Add("Max Download Retries: " + QString::number(job_->AutoDownloadRetry));
    const bool card = logger_->PCMCIASize > 0;
    bool supervisorDone = false;
    int d = job_->AutoDownloadRetry;
    for (;;) {
        --d;
        StopIfRequested();
        Add("");
        Add("Download Attempt #" + QString::number(job_->AutoDownloadRetry - d));
        const QDateTime now = Now ? Now() : QDateTime::currentDateTime();
        // The name is the profile's FilePrefix followed by the local time as yyyyMMdd-hhmmss and
        // ".xmd", so each attempt writes a new file.
        const QString name = now.toString("yyyyMMdd-hhmmss") + ".xmd";
        const QString folder = ProfileFolder();
        const QString fileName = QString::fromStdString(profile_->FilePrefix) + name;
        DownloadedFile = folder + fileName;
        // A transfer-buffer download needs a supervisor login first. This is remembered so that
        // clearing memory does not log in again.
        if (logger_->TransferBuffer) {
            SupervisorLogin();
            supervisorDone = true;
        }
        if (!DownloadFromLogger(card))
            return;
        bool unpacked = false;
        {
            // The controller is destroyed at the end of this block, before any next attempt.
            ProcessingRun run;
            run.controller.Open(DownloadedFile.toStdString());
            for (const QString& l : LinesOf(run.controller.LogText()))
                AddRaw(l);
            unpacked = run.controller.Unpacked();
            if (unpacked) {
                Add("Download/Unpack was successful.");
                // The logger's memory is cleared only after the download has unpacked.
                if (job_->AutoZap) {
                    if (!supervisorDone && !link_->Supervisor())
                        SupervisorLogin();
                    link_->MemoryClear(card);
                }
                if (job_->AutoDayMerge)
                    DayMerge(fileName, folder);
            } else {
                Add("Unpack was not successful.  Retrying download.");
            }
            Add("Closing Data Manager Object");
            run.controller.Close();
        }
        if (unpacked)
            return;
        if (d <= 0)
            Fail("Giving up!");
    }
}

// One download. A logger without data is no failed attempt: the session has logged why, nothing
// was written, and there is nothing to unpack, erase or merge, so the job goes on without a
// download. False in that case (DownloadedFile is then empty); other failures are thrown.
bool TLUMLOGAttendant::DownloadFromLogger(bool card) {
    try {
        link_->Download(DownloadedFile, card, logger_->TransferBuffer);
        return true;
    } catch (const LUMLOGError& e) {
        // Only "no data" and "too little data" are treated as empty. Every other error is
        // rethrown.
        if (e.Id() != kErrNoData && e.Id() != kErrTooLittleData)
            throw;
    }
    DownloadedFile.clear();
    Add("The LUMLOG had no data to download: no file was written, nothing to unpack, erase or merge.");
    return false;
}

void TLUMLOGAttendant::DayMerge(const QString& fileName, const QString& folder) {
    TVBXSplitRun merge;
    merge.Interactive = false;
    if (!ToolDir.isEmpty())
        merge.ToolPath = ToolDir + "/vbxsplit";
    // The offset is cast to int, which drops any fractional part.
    const int tz = static_cast<int>(site_->EffectiveTimeZoneOffset());
    // A failed merge fails the job, but the download still counts as done.
    if (!merge.Run({fileName}, folder, &ChangedDayFiles, false, tz, 1440, "Day"))
        JobFailed = true;
    for (const auto& l : merge.Log())
        AddRaw(l.text);
    Add("Closing Data Merge Object");
}

void TLUMLOGAttendant::PostProcess(const QString& file, bool langley, bool fullNames,
                                   const QString& langleyName, bool calib, const QString& calibName) {
    const QFileInfo fi(file);
    const QString folder = fi.absolutePath() + "/";
    // The last four characters are removed from the name, so "day1.xmd" gives "day1". An empty
    // name then gives folder plus "day1.lan". With fullNames, the name is used as given. Otherwise
    // the name is a prefix, so "L_" gives "L_day1.lan".
    const QString base = fi.fileName().left(std::max<qsizetype>(0, fi.fileName().size() - 4));
    StopIfRequested();
    Add("");
    Add("Starting Post Processing of file: " + file);
    ProcessingRun run;
    auto copyLog = [&]() {
        for (const QString& l : LinesOf(run.controller.LogText()))
            AddRaw(l);
    };
    // On any failure the controller's log is copied and the controller closed before rethrowing,
    // so the job log keeps what processing wrote.
    try {
        run.controller.Open(file.toStdString());
        if (!run.controller.Unpacked())
            Fail("Unpack failed.  Review Log");
        if (run.controller.CanApplySolarAngleCorrection()) {
            run.controller.ApplySolarAngleCorrection();
            if (!run.controller.AngleCorrected())
                Fail("Solar Angle Correction Failed!");
        }
        run.controller.ReloadOptions();
        if (langley) {
            QString report = langleyName.isEmpty() ? folder + base + ".lan"
                             : fullNames           ? langleyName
                                                   : langleyName + base + ".lan";
            run.controller.AddLog("");
            run.controller.AddLog("Langley Report", true);
            // The runner ignores the engine's own lines: only the window's texts reach the job log.
            if (run.controller.Engine().RunLangleyReport(nullptr, report.toStdString(),
                                                         run.controller.Options().Output) == -1)
                run.controller.AddLog(run.controller.Engine().LastError());
            else
                run.controller.RecordLangleyHistory(report.toStdString());
        }
        if (calib) {
            // Calibration needs a selected calibration file. Its name is joined to the data file's
            // folder.
            if (run.controller.SelectedCalibration().empty())
                Fail("No *.cal file found.");
            QString output = calibName.isEmpty() ? folder + base + ".txt"
                             : fullNames         ? calibName
                                                 : calibName + base + ".txt";
            run.controller.AddLog("");
            run.controller.AddLog(("Generating Calibrated Data: " + output).toStdString(), true);
            if (run.controller.Engine().RunCalibration(
                    nullptr, folder.toStdString() + run.controller.SelectedCalibration(),
                    run.controller.Options().Output, output.toStdString()) == -1)
                Fail(QString::fromStdString(run.controller.Engine().LastError()));
        }
    } catch (...) {
        copyLog();
        run.controller.Close();
        throw;
    }
    copyLog();
    run.controller.Close();
}

void TLUMLOGAttendant::Restart() {
    // A value the logger would reject after the halt would leave it halted: check them first.
    if (site_ && logger_ && profile_) {
        const std::string refusal = InitialisationRefusal(*site_, *logger_, *profile_);
        if (!refusal.empty())
            Fail(QString::fromStdString(refusal));
    }
    // The order is login, Go(false), power-loss action 0, a pause, then a normal-mode initialise.
    // It takes the clock from the network's time server when InitTimeServer is set.
    SupervisorLogin();
    link_->Go(false);
    link_->SetPowerLossAction(0);
    Pause(36);
    QString server;
    if (job_->InitTimeServer)
        server = QString::fromStdString(network_->TimeServer());
    link_->Initialise(false, server);
}

// Recover is called only when a card is configured. It sets power-loss action 1, initialises in
// recovery mode, then downloads with retries.
void TLUMLOGAttendant::Recover() {
    SupervisorLogin();
    link_->SetPowerLossAction(1);
    Pause(36);
    link_->Initialise(true, QString());
    DownloadWithRetries();
}

} // namespace lumlog
