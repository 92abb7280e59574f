// The job editor "LUMLOG Attendant Job - " + job name: a modal dialog with the pages Schedule,
// Job Options, Logging/Maintenance, Post Processing and Last Log. The rules live in the window-free
// editor state (attendant/Schedule.h); this window shows that state, keeps its next-run value
// whole (the time picker always holds the complete date and time) and, on OK, stores every control
// in the job. Cancel leaves the job as it was.
//
// EditAttendantJob reads the job (naming the values that do not read), runs the dialog, stores the
// keys the user changed (model/ChangedKeys.h: the other keys keep what the file holds, also what the
// command line or another computer wrote meanwhile; opening and cancelling write nothing) and
// afterwards, whether it was accepted or not, makes sure the network's scheduler (lumloga) runs on
// this computer: the autostart entry is created once and a scheduler started when none holds the
// network's lock; the messages of both go to the user.
#pragma once
#include "attendant/Schedule.h"
#include "attendant/Scheduler.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTimeEdit;

namespace lumlog {
class KLUMLOGJob;
}

namespace lumlog::app {

enum class JobEditorPage { Schedule, Options, Maintenance, PostProcessing, LastLog };

class JobEditorWindow : public QDialog {
    Q_OBJECT
  public:
    // now: the local date-time value a job without NextRun opens with.
    JobEditorWindow(KLUMLOGJob& job, const QString& logPath, bool hasMemoryCard, double now,
                    QWidget* parent = nullptr);
    ~JobEditorWindow() override;

    void ShowPage(JobEditorPage page);
    // OK: stores the controls in the job (nothing is written to disk; the caller stores the job).
    void accept() override;
    // What OK copies into the job, without closing.
    void CollectInto();
    // "My Computer": this computer's name, at most 15 characters.
    void FillMyComputer();
    // The "..." buttons of the post-processing page (save dialogs and the folder selector).
    void ChooseDownloadedLangleyFile();
    void ChooseDownloadedCalibFile();
    void ChooseDayLangleyFolder();
    void ChooseDayCalibFolder();

    // The next run as the pickers show it (a date-time value).
    double NextRunValue() const;

    QTabWidget* Pages() const { return pages_; }
    QDateEdit* DatePicker() const { return date_; }
    QTimeEdit* TimePicker() const { return time_; }
    QRadioButton* MinutesOption() const { return freq_[kFreqMinutes]; }
    QRadioButton* HoursOption() const { return freq_[kFreqHours]; }
    QRadioButton* DaysOption() const { return freq_[kFreqDays]; }
    QSpinBox* MinuteCount() const { return count_[kFreqMinutes]; }
    QSpinBox* HourCount() const { return count_[kFreqHours]; }
    QSpinBox* DayCount() const { return count_[kFreqDays]; }
    QCheckBox* EnableBox() const { return enable_; }
    QLineEdit* ComputerEdit() const { return computer_; }
    QPushButton* MyComputerButton() const { return myComputer_; }
    QSpinBox* ConnectRetryBox() const { return connectRetry_; }
    QSpinBox* ConnectWaitBox() const { return connectWait_; }
    QCheckBox* PowerlossBox() const { return powerloss_; }
    QCheckBox* HaltBox() const { return halt_; }
    QLabel* MemoryCardNote() const { return cardNote_; }
    QSpinBox* DownloadRetryBox() const { return downloadRetry_; }
    QCheckBox* EraseBox() const { return erase_; }
    QCheckBox* MergeBox() const { return merge_; }
    QCheckBox* TimeServerBox() const { return timeServer_; }
    QCheckBox* DeleteOldBox() const { return deleteOld_; }
    QSpinBox* OldFileAgeBox() const { return oldAge_; }
    QLineEdit* SubjectEdit() const { return subject_; }
    QCheckBox* EmailNetworkBox() const { return emailNetwork_; }
    QCheckBox* EmailSiteBox() const { return emailSite_; }
    QCheckBox* DownloadedLangleyBox() const { return dlLangley_; }
    QLineEdit* DownloadedLangleyEdit() const { return dlLangleyFile_; }
    QCheckBox* DownloadedCalibBox() const { return dlCalib_; }
    QLineEdit* DownloadedCalibEdit() const { return dlCalibFile_; }
    QCheckBox* DayLangleyBox() const { return dayLangley_; }
    QLineEdit* DayLangleyEdit() const { return dayLangleyDir_; }
    QCheckBox* DayCalibBox() const { return dayCalib_; }
    QLineEdit* DayCalibEdit() const { return dayCalibDir_; }
    QPlainTextEdit* LastLogView() const { return lastLog_; }
    QLabel* LastLogWarning() const { return lastLogWarning_; }

  private:
    QWidget* BuildSchedulePage();
    QWidget* BuildOptionsPage();
    QWidget* BuildMaintenancePage();
    QWidget* BuildPostProcessingPage();
    QWidget* BuildLastLogPage();
    void Fill();
    void FrequencyChosen();
    void DateChanged();
    void TimeChanged();
    void DayOptionChecked();
    void ChooseFile(QLineEdit* edit, const QString& caption, const QString& filter);
    void ChooseFolder(QLineEdit* edit);

    KLUMLOGJob& job_;
    JobEditorState s_;
    bool filling_ = false;

    QTabWidget* pages_ = nullptr;
    QDateEdit* date_ = nullptr;
    QTimeEdit* time_ = nullptr;
    QRadioButton* freq_[3] = {};
    QSpinBox* count_[3] = {};
    QCheckBox* enable_ = nullptr;
    QLineEdit* computer_ = nullptr;
    QPushButton* myComputer_ = nullptr;
    QSpinBox *connectRetry_ = nullptr, *connectWait_ = nullptr, *downloadRetry_ = nullptr, *oldAge_ = nullptr;
    QCheckBox *powerloss_ = nullptr, *halt_ = nullptr, *erase_ = nullptr, *merge_ = nullptr,
              *timeServer_ = nullptr, *deleteOld_ = nullptr, *emailNetwork_ = nullptr, *emailSite_ = nullptr;
    QLabel* cardNote_ = nullptr;
    QLineEdit* subject_ = nullptr;
    QCheckBox *dlLangley_ = nullptr, *dlCalib_ = nullptr, *dayLangley_ = nullptr, *dayCalib_ = nullptr;
    QLineEdit *dlLangleyFile_ = nullptr, *dlCalibFile_ = nullptr, *dayLangleyDir_ = nullptr,
              *dayCalibDir_ = nullptr;
    QPlainTextEdit* lastLog_ = nullptr;
    QLabel* lastLogWarning_ = nullptr;
};

// How the desktop makes sure the scheduler runs after the editor: the autostart folder, the runtime
// folder of the scheduler's lock and the start of the program (tests use private folders and a
// fake start).
EnsureAttendantOptions& AttendantStartOptions();
// The scheduler program: lumloga beside this program, else "lumloga" from the search path.
std::string AttendantProgramPath();

// The job's log file: the logger directory + "job" + job name + ".log".
std::string JobLogPath(const KLUMLOGJob& job);

// Runs the editor on a job (through the dialog service) and stores what was changed, then makes sure
// the network's scheduler runs and shows its messages. True when the editor was closed with OK and
// the changes stored. Throws the model's lock and INI failures.
bool EditAttendantJob(KLUMLOGJob& job, QWidget* parent);

} // namespace lumlog::app
