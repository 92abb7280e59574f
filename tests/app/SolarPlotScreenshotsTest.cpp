// Pictures of the chart and solar plot pages for the documentation. Runs only when
// LUMLOG_SCREENSHOT_DIR names the folder to write them to:
//   LUMLOG_SCREENSHOT_DIR=docs/screenshots build/tests/test_app --gtest_filter='SolarPlotScreenshots.*'
#include "app/PlotFixture.h"
#include "app/ui/processing/ChartPage.h"
#include "app/kit/ChartView.h"
#include "app/ui/processing/SolarPlotPage.h"

#include <QCheckBox>
#include <QDir>
#include <QListWidget>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::app;

TEST(SolarPlotScreenshots, WriteDocsPictures) {
    // The pictures are written only on request. An unset or empty variable skips the test.
    const char* dir = std::getenv("LUMLOG_SCREENSHOT_DIR");
    if (!dir || !*dir)
        GTEST_SKIP() << "LUMLOG_SCREENSHOT_DIR not set";
    // mkpath also creates any missing parent folders.
    QDir().mkpath(QString::fromLocal8Bit(dir));
    const QString out = QString::fromLocal8Bit(dir) + "/";
    apptest::PlotFixture f;
    // Every chart below is drawn from the fixture's angle-corrected data, so the test stops here
    // if that step failed and prints the log.
    ASSERT_TRUE(f.c->AngleCorrected()) << f.c->LogText();
    const QSize size(1100, 640);

    {
        // A clear day: direct, diffuse and total of the 500 nm channel with the zenith angle.
        ChartPage raw(*f.c, ChartKind::Raw);
        raw.resize(size);
        raw.SelectDay(1);
        const auto cols = f.c->RawChartColumns();
        // rfind(prefix, 0) == 0 is a prefix test. Every column after column 0 whose name starts
        // with "500nm" or "870nm Direct" is checked.
        for (size_t i = 1; i < cols.size(); ++i)
            if (cols[i].rfind("500nm", 0) == 0 || cols[i].rfind("870nm Direct", 0) == 0)
                raw.SetColumnChecked(static_cast<int>(i), true);
        // Column 0 is left out of the loop and checked here on its own.
        raw.SetColumnChecked(0, true);
        raw.show();
        // grab renders the widget as it is shown, and save picks PNG from the extension.
        ASSERT_TRUE(raw.grab().save(out + "raw-chart.png"));
    }
    {
        SolarPlotPage solar(*f.c);
        solar.resize(size);
        solar.show();
        // Row 1 of each list selects the controller's second day and the 500nm channel.
        solar.DayList()->setCurrentRow(1);
        solar.ChannelList()->setCurrentRow(1);
        ASSERT_TRUE(solar.grab().save(out + "solar-plot.png"));
        solar.Tabs()->setCurrentIndex(static_cast<int>(SolarPlotTab::LangleyAm));
        ASSERT_TRUE(solar.grab().save(out + "langley-am.png"));
    }
    {
        // The controller is first switched to the calibrated graph. The test then requires
        // calibrated data in memory and prints the log otherwise.
        f.c->ShowPage(ProcessingPage::CalibratedGraph);
        ASSERT_TRUE(f.c->CalibratedInMemory()) << f.c->LogText();
        ChartPage calib(*f.c, ChartKind::Calibrated);
        calib.resize(size);
        calib.AllDays()->setChecked(true);
        const int outputs = f.c->Engine().OutputColumnCount();
        // At most three output columns are checked, starting at column 1. With two outputs, only
        // columns 1 and 2 are checked.
        for (int i = 1; i <= std::min(outputs, 3); ++i)
            calib.SetColumnChecked(i, true);
        calib.show();
        ASSERT_TRUE(calib.grab().save(out + "calibrated-chart.png"));
    }
}
