/*
 * Turns the engine's data into grid text only when a view asks for it. The free functions format
 * headings and cells for the chosen time and angle modes. ProcessingGridModel serves headers,
 * alignment and mode switches, and asks its subclass for the text of each cell and data heading.
 * Each subclass sets rows_ and columns_ in Measure, which Refresh runs inside a model reset.
 * RawDataModel reads the observation table and works out each row's time from the first second and
 * the record interval. CalibratedDataModel reads fixed-width rows of the calibrated buffer.
 * SelectionToTsv turns any model's selection into clipboard text.
 */
#include "app/ui/processing/GridModels.h"

#include "base/DateTime.h"
#include "engine/Solvane.h"
#include "processing/ProcessingController.h"

#include <QFont>

#include <algorithm>
#include <cmath>
#include <map>

namespace lumlog::app {

namespace {
// Compared with == against buffer values, so only this exact value shows as "-".
constexpr double kSoftError = -999999999.0;
// A table reading equal to this value is shown as "-" instead of a number.
constexpr int16_t kMissing = -32768;
} // namespace

QString ObservationHeading() { return QStringLiteral("Obser- vation"); }

QString TimeHeading(GridTime mode) {
    switch (mode) {
    case GridTime::Utc: return QStringLiteral("UTC Date/Time\nyyyy-mm-dd\nhh:mm:ss");
    case GridTime::Spreadsheet: return QStringLiteral("UTC Spreadsheet Date/Time\nyyyy-mm-dd\nhh:mm:ss");
    case GridTime::Meridional: break;
    }
    return QStringLiteral("Meridional Date/Time\nyyyy-mm-dd\nhh:mm:ss");
}

QString AngleHeading(GridAngle mode) {
    return mode == GridAngle::CosineZenith ? QStringLiteral("Cosine of Solar Zenith Angle")
                                           : QStringLiteral("Solar Zenith Angle");
}

// Utc shows calendar text of the value as it is, and Spreadsheet shows the raw day number with
// five decimals.
QString TimeCell(GridTime mode, double timeValue, double longitudeWest) {
    switch (mode) {
    case GridTime::Utc: return QString::fromStdString(CalendarText(timeValue));
    case GridTime::Spreadsheet: return QString::fromStdString(FormatFixed(5, timeValue));
    case GridTime::Meridional: break;
    }
    // The conversion takes the whole seconds of the time value; half a second more keeps a time that
    // binary fractions put just below a whole second (19:00 is 0.79166...) on that second.
    return QString::fromStdString(
        CalendarText(MeridionalTime(timeValue + 0.5 / kSecondsPerDay, longitudeWest)));
}

QString AngleCell(GridAngle mode, double cosine, int digits) {
    // The cosine is clamped before acos so a rounding result just above 1 cannot give NaN. For
    // example, 0.5 with 4 digits becomes "60.0000".
    if (mode == GridAngle::CosineZenith)
        return QString::fromStdString(FormatFixed(digits, cosine));
    return QString::fromStdString(
        FormatFixed(digits, std::acos(std::clamp(cosine, -1.0, 1.0)) * 180.0 / M_PI));
}

QString OutputCell(double value) {
    if (value == kSoftError)
        return QStringLiteral("-");
    return QString::number(value, 'f', 4);
}

// --- common part ---------------------------------------------------------------------------------

ProcessingGridModel::ProcessingGridModel(ProcessingController& controller, QObject* parent)
    : QAbstractTableModel(parent), controller_(controller) {}

const TSolvane* ProcessingGridModel::Engine() const { return controller_.Engine().Solvane(); }

// Only column 1 depends on the time mode, so only its heading and cells are signalled. With no
// rows the dataChanged is skipped, because index(-1, 1) would be invalid.
void ProcessingGridModel::SetTimeMode(GridTime mode) {
    if (mode == time_)
        return;
    time_ = mode;
    emit headerDataChanged(Qt::Horizontal, 1, 1);
    if (rows_ > 0)
        emit dataChanged(index(0, 1), index(rows_ - 1, 1));
}

// Same pattern as SetTimeMode for column 2, the angle column.
void ProcessingGridModel::SetAngleMode(GridAngle mode) {
    if (mode == angle_)
        return;
    angle_ = mode;
    emit headerDataChanged(Qt::Horizontal, 2, 2);
    if (rows_ > 0)
        emit dataChanged(index(0, 2), index(rows_ - 1, 2));
}

void ProcessingGridModel::Refresh() {
    // Measure runs between begin and end of the reset, so attached views query the new row and
    // column counts once endResetModel fires.
    beginResetModel();
    Measure();
    endResetModel();
}

QVariant ProcessingGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headings are 1-based row numbers. Horizontal headings 0 to 2 are shared, and later
    // columns come from the subclass.
    if (orientation == Qt::Vertical) {
        if (role == Qt::DisplayRole)
            return section + 1;
        return {};
    }
    if (role == Qt::DisplayRole) {
        switch (section) {
        case 0: return ObservationHeading();
        case 1: return TimeHeading(time_);
        case 2: return AngleHeading(angle_);
        default: return ColumnHeading(section);
        }
    }
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

QVariant ProcessingGridModel::data(const QModelIndex& index, int role) const {
    // Indices are checked against the measured sizes, so Cell is never called beyond what Measure
    // found.
    if (!index.isValid() || index.row() >= rows_ || index.column() >= columns_)
        return {};
    if (role == Qt::DisplayRole)
        return Cell(index.row(), index.column());
    if (role == Qt::TextAlignmentRole)
        return int((index.column() == 1 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    return {};
}

// --- raw grid ------------------------------------------------------------------------------------

void RawDataModel::Measure() {
    const TSolvane* e = Engine();
    // The size is zero when the file is not unpacked, there is no engine, or the table has no
    // cells, so Cell never reads a missing table. Otherwise there are three leading columns plus
    // one per data column.
    if (!controller_.Unpacked() || !e || !e->Table().cells) {
        rows_ = columns_ = 0;
        return;
    }
    rows_ = e->RecordCount();
    columns_ = e->DataColumns() + 3;
}

int RawDataModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int RawDataModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

double RawDataModel::RowTime(int row) const {
    const TSolvane* e = Engine();
    // Whole seconds from the first row: no drift over a year of rows.
    int64_t seconds = int64_t{e->FirstSecond()} + int64_t{row} * e->RecordInterval();
    int64_t day = e->FirstDay() + seconds / kSecondsPerDay;
    return static_cast<double>(day) + static_cast<double>(seconds % kSecondsPerDay) / kSecondsPerDay;
}

QString RawDataModel::Cell(int row, int column) const {
    const TSolvane* e = Engine();
    switch (column) {
    case 0: return QString::number(row + 1);
    case 1: return TimeCell(time_, RowTime(row), e->Header().Longitude);
    case 2: {
        // The sun's position at the row's time cut to whole 1e-5 days.
        double t = std::floor(RowTime(row) * 1e5 + 1e-6) / 1e5;
        return AngleCell(angle_, e->CosZenith(t), 4);
    }
    default: break;
    }
    int k = column - 2; // displayed column 1..DataColumns
    int dataColumn = k; // the table's columns count from 1
    // Before angle correction, displayed column k reads table column k. After it, the map reorders
    // columns. For example, map[0].DataColumn 4 makes displayed column 3 (k = 1) read table column
    // 5. Columns past the end of the map stay empty.
    if (controller_.AngleCorrected()) {
        const auto& map = controller_.ColumnMap();
        if (k > static_cast<int>(map.size()))
            return {};
        // The column map holds the Solar Info's data columns, which count from 0.
        dataColumn = map[k - 1].DataColumn + 1;
        if (map[k - 1].DataColumn < 0 || dataColumn > e->DataColumns())
            return QStringLiteral("-?-");
    }
    const int16_t reading = e->Table().at(row, dataColumn);
    return reading == kMissing ? QStringLiteral("-") : QString::number(reading);
}

QString RawDataModel::ColumnHeading(int column) const {
    int k = column - 2;
    // Captions come from the map only after angle correction and for k inside the map. Any other
    // column gets a generic numbered heading.
    if (controller_.AngleCorrected()) {
        const auto& map = controller_.ColumnMap();
        if (k >= 1 && k <= static_cast<int>(map.size()))
            return QString::fromStdString(map[k - 1].Caption);
    }
    return QStringLiteral("Output\nColumn\n") + QString::number(k);
}

// --- calibrated grid -----------------------------------------------------------------------------

void CalibratedDataModel::Measure() {
    const TSolvane* e = Engine();
    // The size is zero until calibrated data are in memory with a buffer, so Cell never reads an
    // absent buffer.
    if (!controller_.CalibratedInMemory() || !e || !e->CalibBuffer()) {
        rows_ = columns_ = 0;
        return;
    }
    rows_ = e->OutputRows();
    columns_ = e->OutputColumnCount() + 3;
}

int CalibratedDataModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int CalibratedDataModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

QString CalibratedDataModel::Cell(int row, int column) const {
    const TSolvane* e = Engine();
    // Each buffer row holds the time, the cosine and then the outputs. With 4 outputs the width is
    // 6, and grid column 3 reads r[2], the first output.
    const int width = e->OutputColumnCount() + 2;
    const double* r = e->CalibBuffer() + static_cast<size_t>(row) * width;
    switch (column) {
    case 0: return QString::number(row + 1);
    case 1: return TimeCell(time_, r[0], e->Header().Longitude);
    case 2: return AngleCell(angle_, r[1], 5);
    default: return OutputCell(r[column - 1]);
    }
}

QString CalibratedDataModel::ColumnHeading(int column) const {
    const TSolvane* e = Engine();
    if (!e)
        return {};
    // Grid column 3 is output 0 in the engine's numbering.
    int i = column - 3;
    return QString::fromStdString(e->OutputColumnName(i)) + "\n" +
           QString::fromStdString(e->OutputColumnUnit(i)).trimmed();
}

// --- copy ----------------------------------------------------------------------------------------

QString SelectionToTsv(const QAbstractItemModel& model, const QModelIndexList& selection) {
    // An empty selection gives empty text, so the caller leaves the clipboard unchanged.
    if (selection.isEmpty())
        return {};
    // The first pass finds the bounding rectangle. Selections from an extended selection need not
    // be contiguous.
    int top = selection.first().row(), bottom = top, left = selection.first().column(), right = left;
    for (const QModelIndex& i : selection) {
        top = std::min(top, i.row());
        bottom = std::max(bottom, i.row());
        left = std::min(left, i.column());
        right = std::max(right, i.column());
    }
    const int width = right - left + 1;
    // A row gets a flag vector as wide as the rectangle when its first selected cell is seen.
    std::map<int, std::vector<bool>> chosen; // row -> selected columns
    for (const QModelIndex& i : selection) {
        auto& cols = chosen[i.row()];
        if (cols.empty())
            cols.assign(width, false);
        cols[i.column() - left] = true;
    }
    QString text;
    // For example, selecting (0,1) and (2,3) gives width 3. Row 0 becomes "x\t\t\n" and row 2
    // becomes "\t\ty\n". Row 1 has no selected cell and is dropped. Every row ends with a newline,
    // including the last.
    for (int r = top; r <= bottom; ++r) {
        auto it = chosen.find(r);
        if (it == chosen.end())
            continue; // rows without a selected cell are left out
        for (int c = left; c <= right; ++c) {
            if (c > left)
                text += '\t';
            if (it->second[c - left])
                text += model.data(model.index(r, c), Qt::DisplayRole).toString();
        }
        text += '\n';
    }
    return text;
}

} // namespace lumlog::app
