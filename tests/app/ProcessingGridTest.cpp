// The raw and calibrated grids: cell and heading texts per time and angle mode, the soft-error and
// missing-column cells, and copying a selection as tab-separated text.
#include "AppTestSupport.h"
#include "ProcessingTestSupport.h"

#include "app/ui/processing/GridModels.h"
#include "app/ui/processing/ProcessingWindow.h"
#include "base/DateTime.h"
#include "engine/Solvane.h"

#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QTableView>
#include <gtest/gtest.h>

#include <cmath>

using namespace lumlog;
using namespace lumlog::app;

TEST(ProcessingGrid, CellAndHeadingTexts) {
    // 1 June 2024 (day 45443) 19:00 UTC at 105 degrees west: 12:00 meridional time.
    const double t = 45443 + 19.0 / 24;
    struct Case {
        GridTime mode;
        QString heading, cell;
    };
    const Case cases[] = {
        {GridTime::Utc, "UTC Date/Time\nyyyy-mm-dd\nhh:mm:ss", "2024-06-01 19:00:00"},
        {GridTime::Spreadsheet, "UTC Spreadsheet Date/Time\nyyyy-mm-dd\nhh:mm:ss", "45443.79166"},
        {GridTime::Meridional, "Meridional Date/Time\nyyyy-mm-dd\nhh:mm:ss", "2024-06-01 12:00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TimeHeading(c.mode), c.heading);
        EXPECT_EQ(TimeCell(c.mode, t, 105.0), c.cell);
    }
    EXPECT_EQ(AngleHeading(GridAngle::ZenithAngle), "Solar Zenith Angle");
    EXPECT_EQ(AngleHeading(GridAngle::CosineZenith), "Cosine of Solar Zenith Angle");
    EXPECT_EQ(AngleCell(GridAngle::CosineZenith, 0.5, 4), "0.5000");
    EXPECT_EQ(AngleCell(GridAngle::ZenithAngle, 0.5, 4), "60.0000");
    EXPECT_EQ(AngleCell(GridAngle::ZenithAngle, 0.5, 5), "60.00000");
    EXPECT_EQ(AngleCell(GridAngle::CosineZenith, 0.123456789, 5), "0.12345"); // cut, not rounded
    EXPECT_EQ(AngleCell(GridAngle::ZenithAngle, 1.0000001, 4), "0.0000");     // rounding noise above 1
    EXPECT_EQ(OutputCell(-999999999.0), "-");
    EXPECT_EQ(OutputCell(12.345678), "12.3457"); // rounded
    EXPECT_EQ(OutputCell(-0.5), "-0.5000");
    EXPECT_EQ(ObservationHeading(), "Obser- vation");
}

TEST(ProcessingGrid, RawAndCalibratedGridsReadTheEngine) {
    apptest::App();
    apptest::ScriptedDialogsScope scope;
    apptest::ProfileDir p;
    apptest::WriteProfile(p, 1, true, "");
    ProcessingWindow w;
    ASSERT_TRUE(w.Open(QString::fromStdString(p.DataFile())));
    RawDataModel& raw = *w.RawModel();
    const TSolvane& e = *w.Controller().Engine().Solvane();
    ASSERT_EQ(raw.rowCount(), e.RecordCount());
    ASSERT_EQ(raw.columnCount(), e.DataColumns() + 3);
    auto cell = [](const QAbstractItemModel& m, int r, int c) { return m.data(m.index(r, c)).toString(); };

    const int noon = 19 * 60; // 19:00 UTC, one-minute rows from midnight
    raw.SetTimeMode(GridTime::Utc);
    EXPECT_EQ(cell(raw, noon, 0), QString::number(noon + 1));
    EXPECT_EQ(cell(raw, noon, 1), "2024-06-01 19:00:00");
    EXPECT_EQ(cell(raw, raw.rowCount() - 1, 1), "2024-06-01 23:59:00");
    raw.SetTimeMode(GridTime::Meridional);
    EXPECT_EQ(cell(raw, noon, 1), "2024-06-01 12:00:00");
    // Near local noon on 1 June at 40 N the sun stands about 18 degrees from the zenith.
    raw.SetAngleMode(GridAngle::ZenithAngle);
    const double sza = cell(raw, noon, 2).toDouble();
    EXPECT_NEAR(sza, 40.0 - 22.0, 1.5);
    raw.SetAngleMode(GridAngle::CosineZenith);
    EXPECT_NEAR(cell(raw, noon, 2).toDouble(), std::cos(sza * M_PI / 180), 2e-4);
    EXPECT_EQ(cell(raw, noon, 2).size(), 6); // four decimals
    EXPECT_EQ(cell(raw, noon, 3), QString::number(e.Table().at(noon, 1)));
    // Local midnight: night rows carry no shadowband reading (-32768 in the table), shown as "-".
    ASSERT_EQ(e.Table().at(7 * 60, e.Header().FirstShadowbandColumn), -32768);
    EXPECT_EQ(cell(raw, 7 * 60, e.Header().FirstShadowbandColumn + 2), "-");
    // Every heading fits its column as the header draws it, the long angle heading too.
    QTableView* grid = w.RawGrid();
    for (int c = 0; c < raw.columnCount(); ++c)
        EXPECT_GE(grid->columnWidth(c), grid->horizontalHeader()->sectionSizeHint(c))
            << raw.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();

    // After angle correction the columns follow the Solar Info: channel i's total, diffuse and
    // direct readings, which the data file holds at (1-based) columns f + i - 1, f + n + i - 1 and
    // f + 2n + i - 1 (f the first shadowband column, n the shadowband channels).
    w.ApplySolarAngleCorrection();
    ASSERT_TRUE(w.Controller().AngleCorrected());
    EXPECT_EQ(cell(raw, 7 * 60, 3 + 2), "-"); // channel 1's direct reading at night
    const auto& map = w.Controller().ColumnMap();
    const int f = e.Header().FirstShadowbandColumn, n = e.Header().ShadowbandChannels;
    ASSERT_EQ(static_cast<int>(map.size()), e.DataColumns());
    for (int k = 1; k <= static_cast<int>(map.size()); ++k) {
        EXPECT_EQ(raw.headerData(k + 2, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
                  map[k - 1].Caption);
        const int channel = (k - 1) / 3 + 1, kind = (k - 1) % 3;
        const QString expected =
            k <= 3 * n ? QString::number(e.Table().at(noon, f + kind * n + channel - 1)) : QString("-?-");
        EXPECT_EQ(cell(raw, noon, k + 2), expected) << k << " " << map[k - 1].Caption;
    }
    // Near noon on a clear day the direct-normal reading of channel 1 (grid column 5) exceeds its
    // diffuse one (grid column 4).
    EXPECT_GT(cell(raw, noon, 5).toInt(), cell(raw, noon, 4).toInt());

    w.ShowPage(ProcessingPage::CalibratedData);
    ASSERT_TRUE(w.Controller().CalibratedInMemory()) << w.Controller().LogText();
    CalibratedDataModel& cal = *w.CalibratedModel();
    ASSERT_EQ(cal.columnCount(), e.OutputColumnCount() + 3);
    for (int i = 0; i < e.OutputColumnCount(); ++i)
        EXPECT_EQ(cal.headerData(i + 3, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
                  e.OutputColumnName(i) + "\n" + Trim(e.OutputColumnUnit(i)));
    const int width = e.OutputColumnCount() + 2;
    const double* row0 = e.CalibBuffer();
    cal.SetTimeMode(GridTime::Spreadsheet);
    cal.SetAngleMode(GridAngle::CosineZenith);
    EXPECT_EQ(cell(cal, 0, 1), QString::fromStdString(FormatFixed(5, row0[0])));
    EXPECT_EQ(cell(cal, 0, 2), QString::fromStdString(FormatFixed(5, row0[1])));
    EXPECT_EQ(cell(cal, 0, 3), OutputCell(row0[2]));
    EXPECT_EQ(cell(cal, cal.rowCount() - 1, 3),
              OutputCell(row0[static_cast<size_t>(cal.rowCount() - 1) * width + 2]));
}

TEST(ProcessingGrid, SelectionIsCopiedAsTabSeparatedText) {
    apptest::App();
    QStandardItemModel m(4, 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.setItem(r, c, new QStandardItem(QString("%1%2").arg(QChar('a' + r)).arg(c)));
    QItemSelectionModel sel(&m);
    sel.select(QItemSelection(m.index(1, 1), m.index(2, 2)), QItemSelectionModel::Select);
    EXPECT_EQ(SelectionToTsv(m, sel.selectedIndexes()), "b1\tb2\nc1\tc2\n");
    // A ragged selection: its bounding columns, unselected cells empty, rows without cells left out.
    sel.clearSelection();
    sel.select(m.index(0, 0), QItemSelectionModel::Select);
    sel.select(m.index(3, 2), QItemSelectionModel::Select);
    EXPECT_EQ(SelectionToTsv(m, sel.selectedIndexes()), "a0\t\t\n\t\td2\n");
    EXPECT_EQ(SelectionToTsv(m, {}), "");

    // Ctrl+C on the window's grid puts the text on the clipboard.
    apptest::ScriptedDialogsScope scope;
    apptest::ProfileDir p;
    apptest::WriteProfile(p, 1, true, "popRawDataUTCTime=1\r\npopRawDataMeridionalTime=0\r\n");
    ProcessingWindow w;
    ASSERT_TRUE(w.Open(QString::fromStdString(p.DataFile())));
    QTableView* grid = w.RawGrid();
    grid->selectionModel()->select(QItemSelection(grid->model()->index(0, 0), grid->model()->index(1, 1)),
                                   QItemSelectionModel::Select);
    w.CopyGridSelection(grid);
    EXPECT_EQ(QApplication::clipboard()->text(), "1\t2024-06-01 00:00:00\n2\t2024-06-01 00:01:00\n");
}
