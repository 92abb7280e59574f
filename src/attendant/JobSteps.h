// Pieces of the Attendant job run that need no logger: the mail subject, the purge of old data
// files, the list texts and the job argument of the command line.
#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace lumlog {

struct SubjectFields {
    QString network, site, logger, profile, job, lastError;
    bool failed = false;
    QStringList findings; // of the station's health checks: "V0 drift 415nm -3.1 %"
};

// Replaces %N %S %Y %P %J %C %E %H wherever they occur, left to right; replacement texts are not
// searched again. %C is exactly "Success" or "Failure" (mail filters match it); %H holds the station
// health findings separated by "; ", nothing when there are none.
QString SubstituteSubject(const QString& pattern, const SubjectFields& f);

// "a, b, \"c d\"": names with blanks, commas or quotes in double quotes; " <none>" when empty.
QString CommaList(const QStringList& names);

// Splits "site\logger\job" at its first two backslashes. False when there are fewer than two.
bool SplitJobArgument(const QString& argument, QString& site, QString& logger, QString& job);

// Deletes the *.xmd files of folder older than oldFileAge days that the day merge has filed (it
// marks them read-only); files exactly that old are kept, and so are older downloads that were
// never merged, since they hold the only copy of their data. Every file is logged.
void PurgeOldFiles(const QString& folder, int oldFileAge, const QDateTime& now,
                   const std::function<void(const QString&)>& log);

// The calibration trend of a profile folder from its Langley history (the limits of its profile.ini):
// the summary for the job log, and the findings (a drift beyond the limit, a collapse of the share of
// accepted half days) for the subject. Nothing when the folder has no history.
struct TrendCheck {
    QStringList log;
    QStringList findings;
};
TrendCheck CheckCalibrationTrend(const QString& folder);

// The completeness of the UTC day before nowUtc from the folder's data files changed in the last
// three days: one line for the job log and the mail ("Completeness of 2024-06-10 (UTC): 1428 of
// 1440 records (99.2 %), 1 gap(s), no clock step"), or why there is none.
QString YesterdaysCompleteness(const QString& folder, const QDateTime& nowUtc);

} // namespace lumlog
