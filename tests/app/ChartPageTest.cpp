// The chart pages on the real engine: column and day lists, series per checked column, the solar
// angle on the right axis, "&All " days, and the series sets in profile.ini.
#include "app/PlotFixture.h"
#include "app/ui/processing/ChartPage.h"
#include "app/ui/processing/ChartSeriesSets.h"
#include "app/kit/ChartView.h"
#include "base/DateTime.h"
#include "model/IniFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>

#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::app;
using lumlog::apptest::PlotFixture;

namespace {
std::vector<std::string> Items(QListWidget* list) {
    std::vector<std::string> v;
    for (int i = 0; i < list->count(); ++i)
        v.push_back(list->item(i)->text().toStdString());
    return v;
}
size_t PointCount(const ChartSeries& s, double x0, double x1) {
    std::vector<ChartPoint> pts;
    s.Source->Points(x0, x1, 1000, pts);
    return pts.size();
}
} // namespace

TEST(ChartPage, RawChartListsSeriesAndDays) {
    PlotFixture f;
    ASSERT_TRUE(f.c->AngleCorrected()) << f.c->LogText();
    ChartPage page(*f.c, ChartKind::Raw);
    page.resize(1000, 600);
    EXPECT_EQ(Items(page.ColumnList()), f.c->RawChartColumns());
    EXPECT_EQ(page.ColumnList()->item(0)->text(), "CZA");

    // One entry per meridional day, as date text.
    const auto days = f.c->DayNumbers(true);
    ASSERT_EQ(page.DayList()->count(), static_cast<int>(days.size()));
    EXPECT_EQ(page.DayList()->itemText(1).toStdString(),
              DateText(days[1]).substr(DateText(days[1])[0] == ' '));

    // Columns checked in turn take the palette's colours; the angle is grey on the right axis.
    page.SelectDay(1);
    page.SetColumnChecked(1, true);
    page.SetColumnChecked(2, true);
    page.SetColumnChecked(0, true);
    const auto& s = page.View()->Series();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].Title, "CZA");
    EXPECT_TRUE(s[0].RightAxis);
    EXPECT_EQ(s[0].Colour, QColor(128, 128, 128));
    EXPECT_EQ(s[1].Colour, QColor(255, 0, 0));
    EXPECT_EQ(s[2].Colour, QColor(0, 0, 255));
    // One day of one-minute rows: the view spans that day and the series have its rows.
    EXPECT_DOUBLE_EQ(page.View()->ViewFrom(), days[1]);
    EXPECT_DOUBLE_EQ(page.View()->ViewTo(), days[1] + 1.0);
    double a, b;
    ASSERT_TRUE(s[1].Source->XRange(a, b));
    EXPECT_GE(a, days[1]);
    EXPECT_LT(b, days[1] + 1.0);
    EXPECT_NEAR((b - a) * 1440, 1439, 0.01);
    // The cosine of the zenith angle (Ctrl+Z switches from the angle in degrees) stays in -1..1.
    f.c->View().Set("popRawGraphSZA", false);
    f.c->View().Set("popRawGraphCZA", true);
    page.Refresh();
    std::vector<ChartPoint> pts;
    page.View()->Series()[0].Source->Points(a, b, 500, pts);
    ASSERT_FALSE(pts.empty());
    for (const auto& p : pts)
        ASSERT_TRUE(p.y >= -1 && p.y <= 1) << p.y;

    // "&All " days: every row, from the first to the last.
    page.AllDays()->setChecked(true);
    ASSERT_TRUE(page.View()->Series()[1].Source->XRange(a, b));
    EXPECT_NEAR((b - a) * 1440, 3 * 1440 - 1, 0.01);
    EXPECT_DOUBLE_EQ(page.View()->ViewFrom(), a);
    EXPECT_GT(PointCount(page.View()->Series()[1], a, b), 100u);

    // Unchecking removes the series.
    page.SetColumnChecked(1, false);
    EXPECT_EQ(page.View()->Series().size(), 2u);
    // The picture draws without a screen.
    EXPECT_FALSE(page.View()->grab().isNull());
}

TEST(ChartPage, SeriesSetsRoundTripThroughTheProfile) {
    PlotFixture f;
    lumlog::apptest::ScriptedDialogsScope dialogs;
    {
        ChartPage page(*f.c, ChartKind::Raw);
        EXPECT_EQ(page.CurrentSet(), "Default");
        page.SetColumnChecked(0, true);
        page.SetColumnChecked(3, true);
        page.SetColumnChecked(5, true);
        dialogs.dialogs.AnswerText("Clear mornings");
        page.SaveSetAs();
        ASSERT_EQ(dialogs.dialogs.AskedList().size(), 1u);
        EXPECT_EQ(dialogs.dialogs.AskedList()[0].caption, "Save Series Set As");
        EXPECT_EQ(dialogs.dialogs.AskedList()[0].text, "Enter Series Set Name:");
        EXPECT_EQ(page.CurrentSet(), "Clear mornings");
    }
    {
        KINIFile ini(f.d + "profile.ini");
        EXPECT_EQ(ini.ReadString("rawDataChartSeries", "LastSeries", ""), "Clear mornings");
        EXPECT_EQ(ini.ReadInteger("rawDataChart-Clear mornings", "Color3", -1), 255);         // red
        EXPECT_EQ(ini.ReadInteger("rawDataChart-Clear mornings", "Color5", -1), 255 * 65536); // blue
        EXPECT_EQ(ini.ReadInteger("rawDataChart-Clear mornings", "Width5", -1), 1);
        EXPECT_FALSE(ini.ValueExists("rawDataChart-Clear mornings", "Color1"));
    }
    // A new window shows the active set again, with its colours.
    ChartPage again(*f.c, ChartKind::Raw);
    EXPECT_EQ(again.CurrentSet(), "Clear mornings");
    std::vector<QColor> colours;
    for (const auto& s : again.View()->Series())
        colours.push_back(s.Colour);
    EXPECT_EQ(colours, (std::vector<QColor>{QColor(128, 128, 128), QColor(255, 0, 0), QColor(0, 0, 255)}));
    for (int i : {0, 3, 5})
        EXPECT_EQ(again.ColumnList()->item(i)->checkState(), Qt::Checked) << i;

    // Loading another set replaces the checked columns and their styles.
    SeriesSetStore(f.d, "rawDataChart").Save("Two", {{2, SeriesStyle{65280, 2, 1}}});
    again.LoadSet("Two");
    ASSERT_EQ(again.View()->Series().size(), 1u);
    EXPECT_EQ(again.View()->Series()[0].Colour, QColor(0, 255, 0));
    EXPECT_EQ(again.View()->Series()[0].Width, 2);

    // Deleting asks first; "No" keeps the set, "Yes" removes it.
    dialogs.dialogs.AnswerButton(BoxButton::No);
    again.DeleteSet();
    EXPECT_EQ(dialogs.dialogs.AskedList().back().text,
              "Are you sure you want to DELETE this Series Set 'Two'?");
    EXPECT_EQ(SeriesSetStore(f.d, "rawDataChart").Names(),
              (std::vector<std::string>{"Clear mornings", "Two"}));
    dialogs.dialogs.AnswerButton(BoxButton::Yes);
    again.DeleteSet();
    EXPECT_EQ(SeriesSetStore(f.d, "rawDataChart").Names(), (std::vector<std::string>{"Clear mornings"}));
    EXPECT_EQ(again.CurrentSet(), "Default");
}

TEST(ChartPage, CalibratedChartShowsTheOutputsAndTheirPresets) {
    PlotFixture f;
    ChartPage page(*f.c, ChartKind::Calibrated);
    EXPECT_EQ(page.ColumnList()->count(), 0) << "nothing before the calibrated data exist";
    f.c->ShowPage(ProcessingPage::CalibratedGraph);
    ASSERT_TRUE(f.c->CalibratedInMemory()) << f.c->LogText();
    page.Refresh();
    EXPECT_EQ(Items(page.ColumnList()), f.c->CalibChartColumns());
    const int outputs = f.c->Engine().OutputColumnCount();
    ASSERT_GT(outputs, 1);
    page.SetColumnChecked(0, true);
    page.SetColumnChecked(outputs, true);
    page.AllDays()->setChecked(true);
    const auto& s = page.View()->Series();
    ASSERT_EQ(s.size(), 2u);
    double a, b;
    ASSERT_TRUE(s[1].Source->XRange(a, b));
    EXPECT_GT(b - a, 2.0);
    std::vector<ChartPoint> pts;
    s[0].Source->Points(a, b, 500, pts);
    ASSERT_FALSE(pts.empty());
    for (const auto& p : pts) // zenith angle in degrees
        ASSERT_TRUE(p.y >= 0 && p.y <= 180) << p.y;
}
