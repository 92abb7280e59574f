/*
 * Splits or merges data files by running the external vbxsplit tool on copies in a private work
 * folder, and logs each step and each line of tool output. Run copies the inputs into a temp
 * folder while holding a lock file in the data folder. It runs the tool once with -v and once with
 * the real arguments, and fails if any new output line holds an error word. A split copies the
 * produced files back. A merge compares each day file by MD5, then copies it, leaves it, or merges
 * both versions with another tool run, and finally makes the inputs read-only.
 */
#include "daysplit/VBXSplit.h"

#include "base/FileLock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace lumlog {

namespace {

// A step that cannot go on; its message ends the run as "Fatal Error: ...".
struct EVBXSplit : std::runtime_error {
    explicit EVBXSplit(const QString& m) : std::runtime_error(m.toStdString()) {}
};
// A file that could not be opened (digest, copy).
struct EFileOpen : std::runtime_error {
    // Caught before std::exception in Run, so an unreadable day file shows a different interactive
    // message.
    explicit EFileOpen(const QString& m) : std::runtime_error(m.toStdString()) {}
};

// An existing folder and its contents are removed first, so each step starts with an empty folder.
void DelDirAndMkDir(const QString& path) {
    QDir d(path);
    if (d.exists() && !d.removeRecursively())
        throw EVBXSplit("DelDirAndMkDir failed.");
    if (!QDir().mkpath(path))
        throw EVBXSplit("DelDirAndMkDir failed.");
}

void CopyFile(const QString& from, const QString& to, const QString& prefix) {
    // QFile::copy does not overwrite an existing target, hence the removal first. If the removal
    // fails, the copy fails and throws.
    if (QFile::exists(to))
        QFile::remove(to);
    QFile src(from);
    if (!src.copy(to))
        throw EVBXSplit(prefix + src.errorString());
}

// opened tells an unreadable file apart from its digest; an empty array comes back when opening
// fails.
QByteArray Md5Of(const QString& path, bool& opened) {
    QFile f(path);
    opened = f.open(QIODevice::ReadOnly);
    if (!opened)
        return {};
    QCryptographicHash h(QCryptographicHash::Md5);
    h.addData(&f);
    return h.result();
}

// Matched in lower case as substrings, so a tool line such as "Can't open file x" counts as an
// error.
const char* const kErrorWords[] = {"bad flag", "is different", "(diff)",          "warning...", "confused",
                                   "allocat",  "isn't vbx",    "can't open file", "error"};

} // namespace

const QString TVBXSplitRun::kCaption = QStringLiteral("Data File Split/Merge Wizard");

bool TVBXSplitRun::IsErrorLine(const QString& line) {
    const QString l = line.toLower();
    for (const char* w : kErrorWords)
        if (l.contains(QLatin1String(w)))
            return true;
    return false;
}

QString TVBXSplitRun::OffsetText(int tz) {
    // The sign belongs to the whole offset, so that UTC-00:30 keeps its minus.
    const int a = tz < 0 ? -tz : tz;
    // For example, -330 gives "-05:30" and 60 gives "+01:00".
    return QStringLiteral("%1%2:%3")
        .arg(tz >= 0 ? "+" : "-")
        .arg(a / 60, 2, 10, QChar('0'))
        .arg(a % 60, 2, 10, QChar('0'));
}

// Converts minutes to decimal hours for the tool: -330 gives "-5.5" and 60 gives "1".
QString TVBXSplitRun::ToolHours(int tzMinutes) { return QString::number(tzMinutes / 60.0, 'g', 10); }

void TVBXSplitRun::Add(const QString& text, LogStyle style) {
    log_.push_back({text, style});
    // The callback gets the stored entry, after it has been appended.
    if (LineAdded)
        LineAdded(log_.back());
}

QString TVBXSplitRun::LogText() const {
    QString s;
    for (const auto& l : log_)
        s += l.text + "\n";
    return s;
}

// Returns false only when the tool does not start within 30 s or does not exit normally. A nonzero
// exit code still returns true, so failures are found by scanning the output.
bool TVBXSplitRun::RunTool(const QString& dir, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(ToolPath, args);
    if (!p.waitForStarted(30000))
        return false;
    QByteArray pending;
    // Splits the merged output at line feeds and drops carriage returns. A trailing partial line
    // waits in pending: "ab\r\ncd" logs "ab" and keeps "cd" until more output arrives or all is
    // true.
    auto drain = [&](bool all) {
        pending += p.readAll();
        int nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            QByteArray line = pending.left(nl);
            pending.remove(0, nl + 1);
            line.replace("\r", "");
            Add(QString::fromLocal8Bit(line));
        }
        if (all && !pending.isEmpty()) {
            pending.replace("\r", "");
            Add(QString::fromLocal8Bit(pending));
            pending.clear();
        }
    };
    // The program keeps handling its own events while the tool runs.
    while (!p.waitForFinished(50)) {
        drain(false);
        QCoreApplication::processEvents();
        // waitForFinished also returns false for a process that has already ended, so this check
        // keeps the loop from spinning.
        if (p.state() == QProcess::NotRunning)
            break;
    }
    drain(true);
    return p.exitStatus() == QProcess::NormalExit;
}

// Only lines from fromLine on are checked. firstError_ keeps the earliest error of the whole run,
// since only Run resets it.
bool TVBXSplitRun::ScanErrors(int fromLine) {
    bool found = false;
    for (int i = fromLine; i < static_cast<int>(log_.size()); ++i) {
        if (IsErrorLine(log_[static_cast<size_t>(i)].text)) {
            log_[static_cast<size_t>(i)].style = LogStyle::ErrorLine;
            if (firstError_ < 0)
                firstError_ = i;
            found = true;
        }
    }
    return found;
}

bool TVBXSplitRun::Run(const QStringList& files, const QString& folderIn, QStringList* changed, bool split,
                       int tzMinutes, int gapMinutes, const QString& prefix) {
    log_.clear();
    firstError_ = -1;
    failure_.clear();
    // The paths below are joined with +, so the folder must end in a slash.
    QString folder = folderIn.endsWith('/') ? folderIn : folderIn + "/";
    if (ToolPath.isEmpty())
        ToolPath = QCoreApplication::applicationDirPath() + "/vbxsplit";
    usedWorkFolder_.clear();
    bool ok = false;

    Add(kCaption, LogStyle::Bold);
    Add("Using Site's Time Zone Offset of (UTC " + OffsetText(tzMinutes) + ")");
    // For example, tz -300 and gap 30 with split give -z -5 -g 30 -s -1 -i -r -y -V -f, followed
    // by the prefix and *.*.
    QStringList args = {"-z", ToolHours(tzMinutes), "-g", QString::number(gapMinutes)};
    if (split)
        args << "-s"
             << "-1";
    args << "-i"
         << "-r"
         << "-y"
         << "-V"
         << "-f" << prefix << "*.*";
    // Used only in the log; the tool is started with args directly.
    const QString commandLine = "vbxsplit " + args.join(' ');

    // Every run works in a folder of its own, made with a unique name and removed only by this
    // run: the window, a Test Run and another profile's merge may run at the same time.
    const QString base = WorkFolder.isEmpty() ? QDir::tempPath() : WorkFolder;
    QString W;
    QString temp, merge;
    try {
        QDir().mkpath(base);
        QByteArray pattern = QFile::encodeName(QDir(base).absoluteFilePath("KVS-XXXXXX"));
        // mkdtemp replaces the XXXXXX in pattern in place, so afterwards pattern names the created
        // folder.
        if (!::mkdtemp(pattern.data()))
            throw EVBXSplit("Unable to create a working folder in " + base + ": " +
                            QString::fromLocal8Bit(std::strerror(errno)));
        usedWorkFolder_ = QFile::decodeName(pattern);
        W = usedWorkFolder_ + "/";
        temp = W + "VBX-Temp";
        merge = W + "VBX-Merge";
        {
            // This block covers copying the inputs and both tool runs in temp. Its catch logs the
            // release before rethrowing, so the log reads the same on failure.
            KFileLock lock;
            Add("Obtaining data lock.");
            if (!lock.Acquire((folder + "lockDATA.lock").toStdString()))
                throw EVBXSplit("Failed to lock data directory.");
            try {
                Add("Creating temporary working directory: " + temp);
                DelDirAndMkDir(temp);
                for (const QString& name : files) {
                    Add("\tCopying file " + name);
                    CopyFile(folder + name, temp + "/" + name, "Copy file: ");
                }
                Add("");
                Add("Executing VBX Data File Splitter/Concatenator...", LogStyle::Bold);
                // The version run comes first, and its output is not scanned because from is taken
                // after it.
                if (!RunTool(temp, {"-v"}))
                    throw EVBXSplit("Executing vbxsplit.exe failed");
                Add(commandLine);
                int from = static_cast<int>(log_.size());
                if (!RunTool(temp, args))
                    throw EVBXSplit("Executing vbxsplit.exe failed");
                if (ScanErrors(from))
                    throw EVBXSplit(
                        "Error executing the splitter/concatenator.  Review the log for more detail.");
            } catch (...) {
                Add("Releasing data lock.");
                throw;
            }
            Add("Releasing data lock.");
        }

        if (split) {
            Add("");
            Add("Copying newly generated data file(s) from Temp to Permanent file location", LogStyle::Bold);
            Add("Temp file location: " + temp);
            Add("Permanent file location: " + folder);
            Add("");
            const QStringList produced = QDir(temp).entryList(QDir::Files, QDir::Name);
            // Input files are skipped; only files the tool produced are copied to the permanent
            // folder.
            for (const QString& f : produced) {
                if (files.contains(f))
                    continue;
                Add("\tCopying file " + f, LogStyle::Green);
                CopyFile(temp + "/" + f, folder + f, "\tCopy file: ");
            }
        } else {
            Add("");
            Add("Verifying file data overlaps from previous split/merge operation...", LogStyle::Bold);
            Add("Temp file location: " + temp);
            Add("Permanent file location: " + folder);
            Add("");
            // Each day file the tool wrote is compared by MD5 with the permanent one. If it is
            // missing there it is copied, if equal nothing happens, and if different it is merged.
            const QStringList dayFiles = QDir(temp).entryList({"*.mtm"}, QDir::Files, QDir::Name);
            for (const QString& f : dayFiles) {
                bool openedTemp = false, openedPerm = false;
                QByteArray a = Md5Of(temp + "/" + f, openedTemp);
                if (!openedTemp)
                    throw EFileOpen("Unable to open file " + temp + "/" + f);
                QByteArray b = Md5Of(folder + f, openedPerm);
                // A permanent file that cannot be opened is treated as new and overwritten.
                if (!openedPerm) {
                    Add("File: " + f + " new Permanent file, copying from Temp.", LogStyle::Green);
                    CopyFile(temp + "/" + f, folder + f, "Copy file: ");
                    if (changed)
                        changed->append(folder + f);
                } else if (a == b) {
                    Add("File: " + f + " file matches in Temp and Permanent.", LogStyle::Blue);
                } else {
                    Add("File: " + f + " differs and requires merge.", LogStyle::DarkRed);
                    Add("\tCreating merge directory: " + merge, LogStyle::DarkRed);
                    // The merge folder is recreated for each differing file, so the tool sees only
                    // the .Perm.xmd and .Temp.xmd copies and must leave its result under the plain
                    // name.
                    DelDirAndMkDir(merge);
                    Add("\tCopying file " + f + " from Temp and Permanent", LogStyle::DarkRed);
                    CopyFile(folder + f, merge + "/" + f + ".Perm.xmd", "\tCopy file: ");
                    CopyFile(temp + "/" + f, merge + "/" + f + ".Temp.xmd", "\tCopy file: ");
                    Add(commandLine, LogStyle::DarkRed);
                    int from = static_cast<int>(log_.size());
                    if (!RunTool(merge, args))
                        throw EVBXSplit("Executing vbxsplit.exe failed");
                    if (ScanErrors(from))
                        throw EVBXSplit(
                            "Error executing the splitter/concatenator.  Review the log for more detail.");
                    Add("File: " + f + " new Permanent file, copying from Merge.", LogStyle::DarkRed);
                    CopyFile(merge + "/" + f, folder + f, "Copy file: ");
                    if (changed)
                        changed->append(folder + f);
                    QDir(merge).removeRecursively();
                    Add("");
                }
            }
        }
        QDir(temp).removeRecursively();
        if (!split) {
            Add("");
            Add("Flagging Downloaded Data Files as Filed and as Read-Only", LogStyle::Bold);
            // After a merge, all write bits are removed from every input file.
            for (const QString& name : files) {
                Add("Flagging File " + name);
                QFile f(folder + name);
                f.setPermissions(f.permissions() & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser |
                                                     QFileDevice::WriteGroup | QFileDevice::WriteOther));
            }
        }
        Add("");
        Add(kCaption + " completed successfully.");
        ok = true;
    } catch (const EFileOpen& e) {
        failure_ = QString::fromStdString(e.what());
        Add("Fatal Error: " + failure_);
        // The message box appears only in interactive runs that have ShowMessage set; the log gets
        // the error either way.
        if (Interactive && ShowMessage)
            ShowMessage("Errors encountered.");
    } catch (const std::exception& e) {
        failure_ = QString::fromStdString(e.what());
        Add("Fatal Error: " + failure_);
        if (Interactive && ShowMessage)
            ShowMessage("Errors have been found and are highlighted.");
    }
    // W is set only after mkdtemp succeeded, so the whole work folder is removed on success and on
    // failure alike.
    if (!W.isEmpty())
        QDir(W).removeRecursively();
    return ok;
}

} // namespace lumlog
