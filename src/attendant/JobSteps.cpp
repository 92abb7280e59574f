#include "attendant/JobSteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lumlog {

QString SubstituteSubject(const QString& pattern, const SubjectFields& f) {
    QString out;
    out.reserve(pattern.size() + 64);
    for (int i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            const QChar c = pattern[i + 1];
            const QString* value = nullptr;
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
            case 'E':
                tmp = f.failed ? f.lastError : QString();
                value = &tmp;
                break;
            default: break;
            }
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
    const QString folder = folderIn.endsWith('/') ? folderIn : folderIn + "/";
    log("Starting File Purge");
    const QFileInfoList files = QDir(folder).entryInfoList({"*.xmd"}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& fi : files) {
        const QDateTime written = fi.lastModified();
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
        f.setPermissions(f.permissions() | QFileDevice::WriteOwner | QFileDevice::WriteUser);
        if (!f.remove())
            log("Unable to delete file " + folder + fi.fileName());
    }
}

} // namespace lumlog
