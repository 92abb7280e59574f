// The processing window's raw data chart on a generated one-year file (1-minute records,
// 7 shadowband and 4 auxiliary channels, 527,040 rows): one series over "&All " days drawn per
// frame (reduction to the pixel columns and painting into an 1000 x 600 picture), also zoomed
// to a week, and the reduction alone.
#include "YearFile.h"
#include "app/kit/ChartDecimate.h"
#include "app/ui/processing/ChartPage.h"
#include "app/kit/ChartView.h"
#include "processing/IniProfileSettings.h"
#include "processing/ProcessingController.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace {

// Owns the temporary directory, the settings, the controller and the raw chart page. The page is
// declared after the controller and takes *c, so it is destroyed first, and the controller is
// destroyed before the settings it was given.
struct YearWindow {
    std::string dir;
    lumlog::IniProfileSettings settings;
    std::unique_ptr<lumlog::ProcessingController> c;
    std::unique_ptr<lumlog::app::ChartPage> page;

    // The platform variable has to be set before the QApplication is created. The QApplication is
    // a function static that lives for the whole process, and Qt needs argc and argv to stay valid
    // that long, so they are static as well.
    YearWindow() {
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "lumlog_bench";
        static char* argv[] = {name, nullptr};
        static QApplication app(argc, argv);
        const lumlog::SynthFile f = lumlog::GenerateSynthetic(lumlog::bench::YearParams());
        dir = (std::filesystem::temp_directory_path() / "lumlog-bench-chart").string() + "/";
        std::filesystem::create_directories(dir);
        // The generated bytes go to a real file so that the controller opens and unpacks it the
        // way it would open any data file.
        std::ofstream(dir + "year.xmd", std::ios::binary)
            .write(reinterpret_cast<const char*>(f.bytes.data()),
                   static_cast<std::streamsize>(f.bytes.size()));
        c = std::make_unique<lumlog::ProcessingController>(lumlog::MakeSolvaneEngine(), settings, false);
        // Fails if the file does not open or the table was not unpacked; the controller's log text
        // goes into the exception.
        if (!c->Open(dir + "year.xmd") || !c->Unpacked())
            throw std::runtime_error("unpack failed: " + c->LogText());
        page = std::make_unique<lumlog::app::ChartPage>(*c, lumlog::app::ChartKind::Raw);
        // All days are shown with only column 2 checked, so each frame draws one series over the
        // whole year.
        page->AllDays()->setChecked(true);
        page->SetColumnChecked(2, true);
    }
    // Runs at process exit because the window is a static in Window().
    ~YearWindow() { std::filesystem::remove_all(dir); }
};

YearWindow& Window() {
    static YearWindow w;
    return w;
}

// Each call starts from the reset zoom. A positive span then moves the view to start 180 past the
// first visible value and show spanDays from there; for example, 7 shows ViewFrom()+180 to
// ViewFrom()+187. A span of 0 keeps the full range.
void DrawFrame(benchmark::State& state, double spanDays) {
    YearWindow& w = Window();
    lumlog::app::ChartView* view = w.page->View();
    view->ResetZoom();
    if (spanDays > 0)
        view->SetView(view->ViewFrom() + 180, view->ViewFrom() + 180 + spanDays);
    QImage image(1000, 600, QImage::Format_RGB32);
    for (auto _ : state) {
        // A new painter each pass on the same 1000 x 600 image. end() finishes the painting before
        // the bits are touched.
        QPainter p(&image);
        view->Render(p, image.size());
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["rows"] = w.c->Engine().RecordCount();
}

void BM_RawChartAllDaysFrame(benchmark::State& state) { DrawFrame(state, 0); }
void BM_RawChartWeekFrame(benchmark::State& state) { DrawFrame(state, 7); }

void BM_DecimateYearTo1000Columns(benchmark::State& state) {
    // 527,040 values, the same count as 366 days × 1440 minutes. (i * 7919) % 4096 spreads them
    // over 0 to 4095.
    std::vector<int16_t> ys(527040);
    for (size_t i = 0; i < ys.size(); ++i)
        ys[i] = static_cast<int16_t>((i * 7919) % 4096);
    std::vector<lumlog::app::ChartPoint> out;
    for (auto _ : state) {
        // Index i maps to 45000 + i/1440, so the range 45000 to 45000 + 527039/1440 covers exactly
        // the first and last samples, reduced to 1000 columns. The out vector is reused across
        // passes.
        lumlog::app::DecimateMinMax(
            0, static_cast<int64_t>(ys.size()),
            [](int64_t i) { return 45000 + static_cast<double>(i) / 1440; },
            [&](int64_t i) { return static_cast<double>(ys[static_cast<size_t>(i)]); }, 45000.0,
            45000.0 + 527039.0 / 1440, 1000, out);
        benchmark::DoNotOptimize(out.data());
    }
    // Taken from the last pass's output.
    state.counters["points_out"] = static_cast<double>(out.size());
}

} // namespace

BENCHMARK(BM_RawChartAllDaysFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawChartWeekFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecimateYearTo1000Columns)->Unit(benchmark::kMillisecond);
