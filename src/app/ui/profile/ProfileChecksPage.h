// The profile window's "Trend && Completeness" page: the calibration trend of the profile's Langley
// history, the completeness calendar of its data files and the aerosol optical depth of one data
// file, as `lumlog trend`, `lumlog completeness` and `lumlog aod` print and draw them. Worked out
// when the page is shown and on Refresh (the optical depth also when another data file is chosen),
// on a worker thread: the data files of a long-running station take a while to read, and the window
// keeps answering meanwhile, with a progress bar and Cancel.
#pragma once
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QThread;
class QPushButton;
class QSvgWidget;
class QTabWidget;

namespace lumlog::app {

class ProfileChecksPage : public QWidget {
    Q_OBJECT
  public:
    explicit ProfileChecksPage(std::string profileDir, QWidget* parent = nullptr);
    ~ProfileChecksPage() override;

    // Reads the history and the data files again, on a worker thread, and shows them when done.
    void Refresh();
    // Stops the work under way; what is shown stays as it was.
    void Cancel();
    bool Busy() const { return busy_; }

    // What the worker hands to the page: texts and pictures, ready to show.
    struct Outcome {
        bool all = true; // false: the optical depth of the chosen file only
        std::string completenessText, calendarSvg, trendText, trendSvg;
        std::vector<std::string> aodFiles;
        int aodChosen = -1;
        std::string aodText, aodSvg;
        // What the optical depth was worked out from: the data file, the Solar Info and the Langley
        // history, each by name, size and modification time.
        std::string aodKey;
    };
    // Works the page out from the profile's files (any thread). chosenAod: the data file whose
    // optical depth to work out ("" for the newest); progress(step, steps) is called at the start,
    // after each data file read and between steps, and the work stops early, returning false, once
    // cancel is set. The data files' record series are kept in the profile folder (kSeriesCacheName):
    // only new and changed files are read. previous: an earlier outcome whose optical depth is taken
    // over when it was worked out from the same files.
    static bool WorkOut(const std::string& dir, bool all, const std::string& chosenAod, Outcome& out,
                        const std::atomic<bool>& cancel, const std::function<void(int, int)>& progress,
                        const Outcome* previous = nullptr);

    // The page's last outcome is kept in the profile folder under this name, with the name, size and
    // modification time of every file of the folder it was worked out from: it is shown at once when
    // the page opens, and kept without reading a data file while none of them changed.
    static constexpr const char* kCacheName = "profile-checks.cache";
    // The record series of each data file, for the completeness (engine/CompletenessCache.h).
    static constexpr const char* kSeriesCacheName = "profile-checks.cache-series";
    // The folder's files as the cache keys them (the cache, the lock files and the Langley history,
    // which is made from the folder's .lan files, left out).
    static std::string CacheKey(const std::string& dir);
    static bool ReadCache(const std::string& dir, std::string& key, Outcome& out);
    static void WriteCache(const std::string& dir, const std::string& key, const Outcome& out);
    // How often WorkOut has read the profile's files, for tests.
    static int WorkCount();

    // For tests and the window.
    QTabWidget* Tabs() const { return tabs_; }
    QPlainTextEdit* TrendText() const { return trendText_; }
    QPlainTextEdit* CompletenessText() const { return completenessText_; }
    QSvgWidget* TrendPicture() const { return trendPicture_; }
    QSvgWidget* CalendarPicture() const { return calendarPicture_; }
    QPushButton* RefreshButton() const { return refresh_; }
    QPushButton* CancelButton() const { return cancel_; }
    QProgressBar* Progress() const { return progress_; }
    QComboBox* AodFile() const { return aodFile_; }
    QPlainTextEdit* AodText() const { return aodText_; }
    QSvgWidget* AodPicture() const { return aodPicture_; }

  signals:
    // The work started by Refresh or a choice of data file has ended (shown or cancelled).
    void Finished();

  private:
    // Starts the worker; all: every tab, else the optical depth of the chosen data file only.
    void Start(bool all);
    void Apply(const Outcome& o);
    // The outcome of finished work, shown a piece per turn of the event loop (a decade's trend table
    // is tens of thousands of lines), then Ended.
    void ShowInSteps(std::shared_ptr<const Outcome> o, int generation);
    void Ended();

    std::string dir_;
    QTabWidget* tabs_ = nullptr;
    QPlainTextEdit *trendText_ = nullptr, *completenessText_ = nullptr, *aodText_ = nullptr;
    QSvgWidget *trendPicture_ = nullptr, *calendarPicture_ = nullptr, *aodPicture_ = nullptr;
    QComboBox* aodFile_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    bool busy_ = false;
    bool showing_ = false; // the finished work's outcome is being shown
    int generation_ = 0;   // of the newest work; older results are dropped
    std::shared_ptr<std::atomic<bool>> stop_;
    std::vector<QPointer<QThread>> threads_;
    // One worker at a time writes the profile's Langley history.
    std::shared_ptr<std::mutex> workLock_ = std::make_shared<std::mutex>();
};

} // namespace lumlog::app
