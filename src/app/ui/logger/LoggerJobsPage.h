// The "Attendant Jobs" page of the logger window: the logger's jobs with their computer, last and
// next run, and the commands New, Properties, Rename, Delete, Test Run and Refresh.
//
// Every change goes through the job's list-maintaining store, which keeps the attendant list of the
// job's computer in step with jobs.ini. Before a job's name or computer can change (Properties,
// Rename, and a new job whose editor may name another computer) the job is stored once disabled,
// which takes it off its list, and stored again afterwards with its own Enabled: an interruption
// in between leaves at worst a disabled job, never an enabled one that no scheduler lists.
#pragma once
#include <QString>
#include <QWidget>

class QAction;
class QTreeWidget;
class QTreeWidgetItem;

namespace lumlog {
class KLUMLOG;
class KLUMLOGJob;
} // namespace lumlog

namespace lumlog::app {

// The four texts of a job's row: name, computer, last run ("(Never Run)") and next run
// ("(Not Scheduled)", or "(Job Disabled)" for a disabled job whatever its next run).
QStringList JobRowTexts(const KLUMLOGJob& job);

class LoggerJobsPage : public QWidget {
    Q_OBJECT
  public:
    explicit LoggerJobsPage(KLUMLOG& logger, QWidget* parent = nullptr);

    // Reads the jobs from disk again and selects the job named select, else the first job.
    void Refresh(const QString& select = {});
    void NewJob();
    void JobProperties();
    void RenameJob();
    void DeleteJob();
    void TestRun();

    QTreeWidget* List() const { return list_; }
    QAction* NewAction() const { return new_; }
    QAction* PropertiesAction() const { return properties_; }
    QAction* RenameAction() const { return rename_; }
    QAction* DeleteAction() const { return delete_; }
    QAction* TestRunAction() const { return testRun_; }
    QAction* RefreshAction() const { return refresh_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // The selected job; nullptr (and the user told, the list read again) when it no longer exists.
    KLUMLOGJob* Current();
    QString Caption() const;
    void UpdateActions();
    void ShowMenu(const QPoint& at);

    KLUMLOG& logger_;
    QTreeWidget* list_ = nullptr;
    QAction *new_ = nullptr, *properties_ = nullptr, *rename_ = nullptr, *delete_ = nullptr,
            *testRun_ = nullptr, *refresh_ = nullptr;
};

} // namespace lumlog::app
