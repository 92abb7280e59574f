// The processing window of one data file: a log and the processing chain on the Main page, the raw
// and calibrated data as grids and charts, the solar and Langley plots and the Langley report, on
// seven pages chosen by a tab bar at the bottom. The window shows the state of its
// ProcessingController and calls its steps; the rules live there.
//
// The window is its controller's user interface. Engine notifications (log lines, busy, progress)
// arrive on the engine's worker thread while the GUI thread waits in its event loop: log and busy
// changes are handed to the GUI thread and wait for it (a blocking queued call), so the window is
// up to date when the worker goes on; progress updates are coalesced into one pending update.
#pragma once
#include "processing/IniProfileSettings.h"
#include "processing/ProcessingController.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMdiArea;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTableView;
class QTextEdit;

namespace lumlog::app {

class ProcessingGridModel;
class RawDataModel;
class CalibratedDataModel;
class ChartPage;
class SolarPlotPage;

class ProcessingWindow : public QWidget, public ProcessingUi {
    Q_OBJECT
  public:
    // interactive: failures are also shown in message boxes (false: the Attendant's window).
    explicit ProcessingWindow(bool interactive = true, QWidget* parent = nullptr);
    ~ProcessingWindow() override;

    // The open sequence. False when the engine was busy with another operation: the caller closes
    // the window. A failed unpack leaves the window on the Main page with the log.
    bool Open(const QString& dataFile);

    ProcessingController& Controller() { return *controller_; }
    ProcessingPage CurrentPage() const;
    void ShowPage(ProcessingPage page);

    // The user's actions.
    void ApplySolarAngleCorrection();
    void OutputAscii();
    void LangleyReport();
    void ChooseLangleyReportFile();
    void OutputCalibratedAscii();
    void OutputNetcdf();
    void RunOptions();
    void CopyGridSelection(QTableView* grid);

    // Widgets, for tests, screenshots and callers that drive the window like a user.
    QTabBar* TabBar() const { return tabs_; }
    QTextEdit* LogView() const { return log_; }
    QComboBox* SolarInfoBox() const { return solBox_; }
    QPushButton* ApplyButton() const { return applyButton_; }
    QLabel* CompletedLabel() const { return completed_; }
    QCheckBox* AutomateAngleCorrection() const { return automate_; }
    QPushButton* OutputAsciiButton() const { return outputAscii_; }
    QCheckBox* ViewRawOutput() const { return viewRawOutput_; }
    QPushButton* LangleyButton() const { return langleyButton_; }
    QLineEdit* LangleyFileEdit() const { return langleyFile_; }
    QPlainTextEdit* LangleyText() const { return langleyText_; }
    QPlainTextEdit* LangleyExplanation() const { return langleyExplain_; }
    QPushButton* OutputCalibratedButton() const { return outputCalibrated_; }
    QPushButton* OutputNetcdfButton() const { return outputNetcdf_; }
    QCheckBox* ViewCalibratedOutput() const { return viewCalibOutput_; }
    QList<QPushButton*> OptionButtons() const { return optionButtons_; }
    QLabel* RawNote() const { return rawNote_; }
    QProgressBar* Progress() const { return progress_; }
    QTableView* RawGrid() const { return rawGrid_; }
    QTableView* CalibratedGrid() const { return calibGrid_; }
    RawDataModel* RawModel() const { return rawModel_; }
    CalibratedDataModel* CalibratedModel() const { return calibModel_; }
    QWidget* Page(ProcessingPage page) const;

    // The explanation of the Langley report's columns.
    static QString LangleyExplanationText();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // ProcessingUi.
    void ShowError(const std::string& text) override;
    void ShowWarning(const std::string& text) override;
    void LogAppended(const ProcessingLogLine& line) override;
    void BusyChanged(bool busy) override;
    void ProgressChanged(int32_t position, int32_t maximum) override;

  private:
    // "View File after Output": the viewer, or the message why there is none.
    void ViewFile(const QString& file);
    void Build();
    QWidget* BuildMainPage();
    QWidget* BuildRawPage();
    QWidget* BuildLangleyPage();
    QWidget* BuildCalibratedPage();
    QTableView* MakeGrid(ProcessingGridModel* model);
    void RunOnGui(const std::function<void()>& fn);
    void AppendLog(const ProcessingLogLine& line);
    void SetBusy(bool busy);
    void PageChanged(int index);
    // Shows the controller's state after a step: enable states, lists, models, charts.
    void Sync();
    void RefreshPlots();
    void ApplyViewSettings();
    void StoreViewSettings();
    QString AskAsciiOutputFile();
    QString SaveFileName(const QString& caption, const QString& proposal, const QString& filter,
                         const QString& extension);

    IniProfileSettings settings_;
    std::unique_ptr<ProcessingController> controller_;
    bool interactive_;
    bool syncedUnpacked_ = false, syncedCorrected_ = false;
    bool overrideCursor_ = false;
    std::atomic<bool> progressPending_{false};
    std::atomic<int32_t> progressPosition_{0}, progressMaximum_{0};

    QStackedWidget* pages_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QTextEdit* log_ = nullptr;
    QComboBox *solBox_ = nullptr, *calBox_ = nullptr;
    QLabel *solWarning_ = nullptr, *calWarning_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    QLabel* completed_ = nullptr;
    QCheckBox* automate_ = nullptr;
    QPushButton* outputAscii_ = nullptr;
    QCheckBox* viewRawOutput_ = nullptr;
    QLabel* rawNote_ = nullptr;
    QTableView* rawGrid_ = nullptr;
    RawDataModel* rawModel_ = nullptr;
    QPushButton* langleyButton_ = nullptr;
    QLineEdit* langleyFile_ = nullptr;
    QPushButton* langleyBrowse_ = nullptr;
    QPlainTextEdit *langleyText_ = nullptr, *langleyExplain_ = nullptr;
    QPushButton* outputCalibrated_ = nullptr;
    QPushButton* outputNetcdf_ = nullptr;
    QCheckBox* viewCalibOutput_ = nullptr;
    QTableView* calibGrid_ = nullptr;
    CalibratedDataModel* calibModel_ = nullptr;
    QList<QPushButton*> optionButtons_;
    QWidget *rawChartPage_ = nullptr, *solarPlotPage_ = nullptr, *calibChartPage_ = nullptr;
    ChartPage *rawChart_ = nullptr, *calibChart_ = nullptr; // "Raw Data Graph", "Calibrated Graph"
    SolarPlotPage* solarPlot_ = nullptr;
};

} // namespace lumlog::app
