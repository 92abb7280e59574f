/*
 * Implements the job steps that need no logger: filling the mail subject pattern, quoting name
 * lists, splitting the command-line job argument, purging old downloads, and summarising a profile
 * folder's calibration trend and the completeness of yesterday's data. The functions share no
 * state with each other. The purge writes everything through the log callback it is given. The two
 * checks hand the folder to the engine's Langley history, completeness and trend analyses and turn
 * the results into text lines.
 */
#include "attendant/JobSteps.h"

#include "base/DateTime.h"
#include "engine/CalibrationTrend.h"
#include "engine/Completeness.h"
#include "engine/LangleyHistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lumlog {

// One left-to-right pass. A '%' followed by a known letter emits that field and skips the letter.
// Anything else is copied byte for byte, including a final lone '%'.
QString SubstituteSubject(const QString& pattern, const SubjectFields& f) {
    QString out;
    out.reserve(pattern.size() + 64);
    for (int i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            const QChar c = pattern[i + 1];
            const QString* value = nullptr;
            // Holds the computed texts for %C, %H and %E so that value can point at them until
            // they are appended.
            QString tmp;
            switch (c.unicode()) {
            case 'N': value = &f.network; break;
            case 'S': value = &f.site; break;
            case 'Y': value = &f.logger; break;
            case 'P': value = &f.profile; break;
            case 'J': value = &f.job; break;
            case 'C':
                tmp = f.failed ? "Failure" : "Success";
                value = &tmp;
                break;
            case 'H':
                tmp = f.findings.join("; ");
                value = &tmp;
                break;
            case 'E':
                tmp = f.failed ? f.lastError : QString();
                value = &tmp;
                break;
            default: break;
            }
            // An unknown letter leaves value null, so the '%' is copied and the letter is handled
            // on the next pass. For example, "%X" stays "%X", and "%%N" becomes "%" followed by
            // the network name.
            if (value) {
                out += *value;
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

// Joins with a bare comma and no blank, e.g. {"a", "c d"} gives a,"c d". A name like a"b becomes
// "a""b", with its quotes doubled inside the added quotes.
QString CommaList(const QStringList& names) {
    if (names.isEmpty())
        return " <none>";
    QStringList parts;
    for (const QString& n : names) {
        if (n.contains(' ') || n.contains(',') || n.contains('"')) {
            QString q = n;
            q.replace("\"", "\"\"");
            parts << "\"" + q + "\"";
        } else {
            parts << n;
        }
    }
    return parts.join(',');
}

// Empty parts are accepted, e.g. "\L\J" gives an empty site. Everything after the second backslash
// is the job, so "s\l\j\x" yields the job "j\x".
bool SplitJobArgument(const QString& argument, QString& site, QString& logger, QString& job) {
    int a = argument.indexOf('\\');
    if (a < 0)
        return false;
    int b = argument.indexOf('\\', a + 1);
    if (b < 0)
        return false;
    site = argument.left(a);
    logger = argument.mid(a + 1, b - a - 1);
    job = argument.mid(b + 1);
    return true;
}

void PurgeOldFiles(const QString& folderIn, int oldFileAge, const QDateTime& now,
                   const std::function<void(const QString&)>& log) {
    // The trailing slash lets the folder be joined directly with file names in the failure
    // message.
    const QString folder = folderIn.endsWith('/') ? folderIn : folderIn + "/";
    log("Starting File Purge");
    // Hidden files are included, and files are handled in name order.
    const QFileInfoList files = QDir(folder).entryInfoList({"*.xmd"}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& fi : files) {
        const QDateTime written = fi.lastModified();
        // Fractional days since the last write. A file 2.9 days old is logged as "2 day(s)" but
        // still exceeds an oldFileAge of 2 and is removed. A file stamped in the future has a
        // negative age and is kept.
        const double age = written.msecsTo(now) / 86400000.0;
        const qint64 days = static_cast<qint64>(age);
        const QString stamp = written.toString("yyyy-MM-dd hh:mm:ss");
        if (age <= oldFileAge) {
            log(fi.fileName() + " " + stamp + " " + QString::number(days) + " day(s) old.");
            continue;
        }
        // The day merge marks the downloads it filed read-only; any other download (day merging
        // off, a failed merge) is the only copy of its data and stays.
        if (fi.permissions() & QFileDevice::WriteOwner) {
            log(fi.fileName() + " " + stamp + " " + QString::number(days) +
                " day(s) old but not merged into day files: kept.");
            continue;
        }
        log(fi.fileName() + " " + stamp + " " + QString::number(days) + " day(s) old and will be removed.");
        QFile f(fi.absoluteFilePath());
        // The read-only mark set by the day merge is lifted first so the delete can succeed. A
        // failed delete is logged and the loop goes on with the next file.
        f.setPermissions(f.permissions() | QFileDevice::WriteOwner | QFileDevice::WriteUser);
        if (!f.remove())
            log("Unable to delete file " + folder + fi.fileName());
    }
}

TrendCheck CheckCalibrationTrend(const QString& folder) {
    TrendCheck check;
    const std::string dir = folder.toStdString();
    const std::string path = dir + "/" + kLangleyHistoryName;
    if (!QFileInfo::exists(QString::fromStdString(path)))
        return check;
    std::vector<LangleyPoint> lines;
    const std::string why = ReadLangleyHistory(path, lines);
    // A history that cannot be read yields that one log line and no findings.
    if (!why.empty()) {
        check.log << "Calibration trend: " + QString::fromStdString(why);
        return check;
    }
    CompletenessOptions co;
    // The completeness pass only supplies the days that have data, which the trend analysis takes
    // as its set of days; clock checks are not needed for that.
    co.checkClock = false;
    const std::vector<int32_t> days = DaysWithData(AnalyseCompleteness(dir, co));
    const TrendOptions options = ReadTrendOptions(dir);
    const TrendResult r = AnalyseTrend(lines, options, {days.begin(), days.end()}, ChannelNamesOf(dir));
    check.log << "Calibration trend:";
    // The trend text is split into lines, and blank lines are dropped under the heading line.
    for (const QString& line : QString::fromStdString(TrendText(r, options, false)).split('\n'))
        if (!line.isEmpty())
            check.log << line;
    for (const std::string& f : r.findings)
        check.findings << QString::fromStdString(f);
    return check;
}

QString YesterdaysCompleteness(const QString& folder, const QDateTime& nowUtc) {
    CompletenessOptions o;
    // Only data files written in the last 3 × 86400 seconds are analysed.
    o.changedSince = nowUtc.toSecsSinceEpoch() - 3 * 86400;
    const CompletenessResult r = AnalyseCompleteness(folder.toStdString(), o);
    // Yesterday is taken from the UTC date of nowUtc, not from local time.
    const QDate yesterday = nowUtc.toUTC().date().addDays(-1);
    const int32_t day = DayNumber(yesterday.month(), yesterday.day(), yesterday.year());
    const QString title = "Completeness of " + yesterday.toString("yyyy-MM-dd") + " (UTC): ";
    if (!r.error.empty())
        return title + "none (" + QString::fromStdString(r.error) + ")";
    for (const DayCompleteness& d : r.days) {
        if (d.day != day)
            continue;
        // With a 60-second record interval this is 1440 records. A day with 1428 present records
        // then reads as 99.2 %.
        const int64_t expected = 86400 / r.recordInterval; // the whole day, wherever the files begin
        int gaps = 0;
        // A gap counts for the day when it starts within the day's second range, day × 86400 up to
        // the next day's start, even if it runs past midnight.
        for (const MissingRun& g : r.gaps)
            if (g.start >= int64_t{day} * 86400 && g.start < (int64_t{day} + 1) * 86400)
                ++gaps;
        int steps = 0;
        for (const ClockStep& s : r.steps)
            steps += s.day == day ? 1 : 0;
        return title + QString::number(d.present) + " of " + QString::number(expected) + " records (" +
               QString::number(100.0 * d.present / expected, 'f', 1) + " %), " + QString::number(gaps) +
               " gap(s), " + (steps ? QString::number(steps) + " clock step(s)" : QString("no clock step"));
    }
    // Reached when the analysis worked but no day entry matches yesterday.
    return title + "no records in the data files changed in the last three days";
}

} // namespace lumlog
