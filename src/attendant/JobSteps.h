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
};

// Replaces %N %S %Y %P %J %C %E wherever they occur, left to right; replacement texts are not
// searched again.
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

} // namespace lumlog
