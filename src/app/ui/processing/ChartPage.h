// The chart pages of the processing window ("Raw Data Graph", "Calibrated Graph"): a check list of
// the columns, one series per checked column over the selected day or "&All " days, the solar
// angle on the right axis in grey, and the series sets stored in the profile.
#pragma once
#include "app/ui/processing/ChartSeriesSets.h"

#include <QColor>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QToolButton;

namespace lumlog {
class ProcessingController;
}

namespace lumlog::app {

struct PlotCommands;

using lumlog::ProcessingController;
class ChartView;

enum class ChartKind { Raw, Calibrated };

// Profile colour value (red + 256 green + 65536 blue) and back.
int32_t ColourValue(const QColor& c);
QColor ColourOf(int32_t value);

class ChartPage : public QWidget {
    Q_OBJECT
  public:
    ChartPage(ProcessingController& c, ChartKind kind, QWidget* parent = nullptr);
    ~ChartPage() override;
    // The controller's state changed (unpacked, corrected, calibrated, options).
    void Refresh();

    // For the window, tests and screenshots.
    ChartView* View() const { return view_; }
    QListWidget* ColumnList() const { return columns_; }
    QComboBox* DayList() const { return days_; }
    QCheckBox* AllDays() const { return all_; }
    // Checks or unchecks column i of the column list (0 is "CZA").
    void SetColumnChecked(int column, bool on);
    // Selects entry i of the day list.
    void SelectDay(int index);
    // The series sets of this chart.
    QString CurrentSet() const { return QString::fromStdString(currentSet_); }
    void LoadSet(const QString& name);
    void SaveSet(const QString& name);
    void SaveSetAs(); // asks for the name
    void DeleteSet(); // the current set, after the confirmation
    // "popRaw..." or "popCalib..." keys of the view settings.
    std::string ViewKey(const char* rawKey, const char* calibKey) const;

  private:
    struct Style {
        QColor Colour;
        int Width = 1;
        int Style = 1;
    };
    Style StyleFor(int column, const SeriesStyle& stored);
    std::string ChartName() const;
    SeriesSetStore Store() const;
    void FillColumns(const std::vector<std::string>& names);
    void FillDays();
    void RebuildSeries();
    void OnItemChanged(QListWidgetItem* item);
    void ShowContextMenu(const QPoint& globalPos);
    void FillSetsMenu();
    bool Meridional() const;
    bool Spreadsheet() const;
    bool Sza() const;
    void SetTimeMode(int mode); // 0 meridional, 1 UTC, 2 spreadsheet
    QString TitleText() const;
    QSize PictureSize() const;
    void CopyBitmap();
    void CopyVector();
    void Save();
    void Print();
    PlotCommands PictureCommands();
    void SetViewFlag(const char* rawKey, const char* calibKey, bool on);
    // False while an engine operation runs; rebuilds the series when the engine's table or
    // calibrated buffer was replaced since they were made.
    bool DataReady();

    ProcessingController& c_;
    ChartKind kind_;
    ChartView* view_ = nullptr;
    QComboBox* days_ = nullptr;
    QCheckBox* all_ = nullptr;
    QListWidget* columns_ = nullptr;
    QToolButton* setsButton_ = nullptr;
    QMenu* setsMenu_ = nullptr;

    std::vector<std::string> columnNames_;
    std::vector<int32_t> dayNumbers_;
    bool dayModeMeridional_ = true, dayModeSpreadsheet_ = false;
    int32_t day_ = 0; // the selected day (RawDay / CalibDay)
    bool filledOnce_ = false;
    bool updating_ = false;
    std::map<int, Style> checked_; // column -> style of its series
    int paletteNext_ = 0;
    std::string currentSet_ = "Default";
    SeriesSet currentSetStyles_;
    // Cosine of the zenith angle per raw row (NaN until computed); shared by the angle series.
    std::shared_ptr<std::vector<float>> cosines_;
    const void* cosinesFor_ = nullptr;
    // The engine's rows the series were made from.
    const void* seriesTable_ = nullptr;
    const void* seriesCalib_ = nullptr;
    int64_t seriesRows_ = -1, seriesCalibRows_ = -1;
};

} // namespace lumlog::app
