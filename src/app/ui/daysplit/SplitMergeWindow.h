// The day-file split/merge in the desktop: the "Data File Split/Merge Wizard" window that runs a
// TVBXSplitRun over files of a profile folder and shows its coloured log, and the "Merge/Split
// Parameters" dialog that asks for the prefix and the maximum gap of a custom split.
//
// The run goes on a worker thread: the window and the rest of the desktop stay usable while the
// files are copied, the tool runs and the day files are compared. The log lines arrive as they
// are written; when the run ends, the log is shown again with the error scan's colours (error
// lines bold dark red), the caret goes to the first error line and "Close" is enabled. Until then
// the window cannot be closed: a run stopped half-way would leave the folder half-installed.
#pragma once
#include "daysplit/VBXSplit.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QThread;

namespace lumlog::app {

// The most files one run takes.
constexpr int kSplitMergeFileLimit = 1000;
// The refusal for count selected files, empty when the run may go ahead.
QString SplitMergeLimitRefusal(qsizetype count);

enum class GapUnit { Minutes, Hours, Days };

struct SplitParameters {
    QString prefix = QStringLiteral("Other");
    int gapMinutes = 60;
};

// The parameters dialog's rules. The prefix is trimmed; "day" in any letter case becomes "Other"
// (day files belong to the day merge). The gap in minutes is the whole part of the number times
// 1, 60 or 1440. Returns the refusal text (an empty prefix, whose outputs would be named like
// downloads; a prefix that names another folder; a gap under one minute), empty when out was filled.
QString SplitParametersFrom(const QString& prefixTyped, double gap, GapUnit unit, SplitParameters* out);

class SplitParametersDialog : public QDialog {
    Q_OBJECT
  public:
    explicit SplitParametersDialog(QWidget* parent = nullptr);
    // The parameters the fields give by the rules above; the refusal text, empty when out was filled.
    QString Parameters(SplitParameters* out) const;

    QLineEdit* PrefixEdit() const { return prefix_; }
    QDoubleSpinBox* GapEdit() const { return gap_; }
    QComboBox* UnitBox() const { return unit_; }
    QPushButton* OkButton() const { return ok_; }

  public slots:
    void accept() override; // applies the rules; a refusal is shown and the dialog stays open

  private:
    QLineEdit* prefix_ = nullptr;
    QDoubleSpinBox* gap_ = nullptr;
    QComboBox* unit_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// One run of the window.
struct SplitMergeJob {
    QString folder;         // the profile folder
    QStringList files;      // names of data files in it
    bool split = false;     // false: merge into day files
    int tzMinutes = 0;      // the site's time-zone offset, minutes east of UTC
    int gapMinutes = 1440;  // maximum gap before a new output file
    QString prefix = "Day"; // prefix of the output files
};

class SplitMergeWindow : public QDialog {
    Q_OBJECT
  public:
    explicit SplitMergeWindow(QWidget* parent = nullptr);
    ~SplitMergeWindow() override; // waits for a run still going (its parent window closed)

    // Starts the run on a worker thread and returns at once; Finished reports the end.
    void Start(const SplitMergeJob& job);
    bool Running() const { return running_; }
    // After the end: true when the run completed.
    bool Completed() const { return completed_; }
    // The run's log with its final styles (after the end).
    const std::vector<StyledLine>& Log() const;

    QTextEdit* LogView() const { return log_; }
    QPushButton* CloseButton() const { return close_; }

    // The tool the runs use; by default "vbxsplit" beside the running program.
    static void SetToolPath(const QString& path);

  signals:
    void Finished(bool completed);

  protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override; // Esc: closes only after the end

  private:
    void AppendLine(const StyledLine& line);
    void RunEnded();
    void ShowFinalLog();

    QTextEdit* log_ = nullptr;
    QLabel* working_ = nullptr;
    QProgressBar* animation_ = nullptr;
    QPushButton* close_ = nullptr;
    std::unique_ptr<TVBXSplitRun> run_;
    QThread* worker_ = nullptr;
    bool running_ = false;
    bool completed_ = false;
    bool ok_ = false; // written by the worker, read after it ended
    QString message_; // the same
};

// The profile window's commands on files (names) of profileDir, with the site's time-zone offset.
// Both refuse more than kSplitMergeFileLimit files with the limit's text and return nullptr; else
// they open a split/merge window (a child of parent that deletes itself when closed), start it and
// return it: connect to its Finished signal to re-read the folder.
// "Merge &with Day Files": merge mode, gap 1440 minutes, prefix "Day".
SplitMergeWindow* MergeWithDayFiles(const QString& profileDir, const QStringList& files, int tzMinutes,
                                    QWidget* parent);
// "Merge/S&plit ...": asks for the parameters first (nullptr when cancelled), then splits.
SplitMergeWindow* RunSplitMerge(const QString& profileDir, const QStringList& files, int tzMinutes,
                                QWidget* parent);

} // namespace lumlog::app
