// The day-file merge and split run: feeds the data files of a profile folder to the vbxsplit tool
// in a private working folder, checks its output for errors, compares its day files with the
// ones in place (MD5) and installs what is new or changed, all under the folder's data lock.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace lumlog {

enum class LogStyle { Normal, Bold, Green, Blue, DarkRed, ErrorLine };

struct StyledLine {
    QString text;
    LogStyle style = LogStyle::Normal;
};

class TVBXSplitRun {
  public:
    static const QString kCaption; // "Data File Split/Merge Wizard"

    // Runs the tool over files (names only) of folder (with or without a trailing slash).
    // changed receives the full paths of the day files created or changed (merge mode).
    bool Run(const QStringList& files, const QString& folder, QStringList* changed, bool split, int tzMinutes,
             int gapMinutes, const QString& prefix);

    const std::vector<StyledLine>& Log() const { return log_; }
    QString LogText() const; // the log as plain text, one line per entry
    int FirstErrorLine() const { return firstError_; }
    QString FailureMessage() const { return failure_; }

    // False in the Attendant: no message boxes.
    bool Interactive = true;
    // Called for message boxes in interactive runs (the window shows them).
    std::function<void(const QString&)> ShowMessage;
    // Called with every line as it is added to the log (on the thread that runs Run). The error
    // scan restyles lines afterwards: Log() holds the final styles.
    std::function<void(const StyledLine&)> LineAdded;
    // The tool to run; by default "vbxsplit" next to the running program.
    QString ToolPath;
    // The folder in which each run makes its own working folder "KVS-" + six random characters;
    // by default the temporary folder.
    QString WorkFolder;
    // The working folder of the latest run (removed when the run ends).
    QString UsedWorkFolder() const { return usedWorkFolder_; }

    // Exposed for tests.
    static bool IsErrorLine(const QString& line);
    static QString OffsetText(int tzMinutes);
    static QString ToolHours(int tzMinutes);

  private:
    void Add(const QString& text, LogStyle style = LogStyle::Normal);
    bool RunTool(const QString& dir, const QStringList& args);
    bool ScanErrors(int fromLine);

    std::vector<StyledLine> log_;
    int firstError_ = -1;
    QString failure_;
    QString usedWorkFolder_;
};

} // namespace lumlog
