// The "Raw Data" and "Calibrated Data" grids: table models that read the engine's observation table
// and its calibrated buffer in place. Text is made only when the view asks for a cell, so a year of
// one-minute rows costs nothing until it is on screen.
#pragma once
#include <QAbstractTableModel>
#include <QModelIndexList>
#include <QString>

namespace lumlog {
class ProcessingController;
class TSolvane;
} // namespace lumlog

namespace lumlog::app {

// How the time column shows a row's time.
enum class GridTime { Meridional, Utc, Spreadsheet };
// How the angle column shows the sun's position.
enum class GridAngle { ZenithAngle, CosineZenith };

// Headings and cells shared by both grids. timeValue is UTC spreadsheet time (day number + second
// / 86400); longitudeWest is the site's longitude, positive west.
QString ObservationHeading();
QString TimeHeading(GridTime mode);
QString AngleHeading(GridAngle mode);
QString TimeCell(GridTime mode, double timeValue, double longitudeWest);
// The cosine as "0.1234" (digits given) or its arc cosine in degrees.
QString AngleCell(GridAngle mode, double cosine, int digits);
// An output value of the calibrated grid: four decimals (rounded), "-" for a soft error.
QString OutputCell(double value);

// Common part: row numbers, time and angle modes, engine access.
class ProcessingGridModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit ProcessingGridModel(ProcessingController& controller, QObject* parent = nullptr);
    GridTime TimeMode() const { return time_; }
    GridAngle AngleMode() const { return angle_; }
    void SetTimeMode(GridTime mode);
    void SetAngleMode(GridAngle mode);
    // The controller's state changed (unpacked, angle corrected, calibrated): sizes and headings.
    void Refresh();

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  protected:
    virtual QString Cell(int row, int column) const = 0;
    virtual QString ColumnHeading(int column) const = 0; // column >= 3
    const TSolvane* Engine() const;
    ProcessingController& controller_;
    GridTime time_ = GridTime::Meridional;
    GridAngle angle_ = GridAngle::ZenithAngle;
    int rows_ = 0, columns_ = 0;
    virtual void Measure() = 0;
};

// Rows of the observation table: "Obser- vation", time, angle, then each data column (after angle
// correction in the order and with the captions of the column map; "-?-" where an entry has no
// data column, "-" for a missing reading).
class RawDataModel : public ProcessingGridModel {
    Q_OBJECT
  public:
    using ProcessingGridModel::ProcessingGridModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // UTC time value of row r (0-based).
    double RowTime(int row) const;

  protected:
    QString Cell(int row, int column) const override;
    QString ColumnHeading(int column) const override;
    void Measure() override;
};

// Rows of the calibrated output kept in memory: time value, cosine, then the outputs.
class CalibratedDataModel : public ProcessingGridModel {
    Q_OBJECT
  public:
    using ProcessingGridModel::ProcessingGridModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;

  protected:
    QString Cell(int row, int column) const override;
    QString ColumnHeading(int column) const override;
    void Measure() override;
};

// The selected cells as tab-separated text: the selection's bounding rows and columns, one line per
// row, cells outside the selection left empty.
QString SelectionToTsv(const QAbstractItemModel& model, const QModelIndexList& selection);

} // namespace lumlog::app
