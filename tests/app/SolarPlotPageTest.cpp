// The solar plot page on the real engine: its lists, the plots drawn on the QPainter canvas, and
// the pictures it saves (read back: PNG, BMP and JPEG decode, SVG parses); the picture shortcuts
// of both plot pages.
#include "app/PlotFixture.h"
#include "app/ui/processing/ChartPage.h"
#include "app/kit/JpegWriter.h"
#include "app/kit/PlotExport.h"
#include "app/ui/processing/QtCanvas.h"
#include "app/ui/processing/SolarPlotPage.h"
#include "base/DateTime.h"

#include <QAction>
#include <QClipboard>
#include <QImageReader>
#include <QMimeData>
#include <QListWidget>
#include <QPainter>
#include <QSvgRenderer>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::app;
using lumlog::apptest::PlotFixture;

namespace {
// Pixels of a colour family in an image: red-dominant, green-dominant, blue-dominant, dark.
struct Colours {
    // Each pixel lands in at most one of these counters, and pixels matching no family, such as
    // white or grey, are not counted anywhere.
    int red = 0, green = 0, blue = 0, dark = 0;
};
// Checks run in the order red, green, blue, dark, and the first match wins. For example, (255, 0,
// 0) counts as red, (0, 128, 0) as green because green needs only more than 90, (40, 40, 40) as
// dark, and (255, 255, 255) counts nowhere.
Colours Count(const QImage& img) {
    Colours c;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            if (p.red() > 180 && p.green() < 80 && p.blue() < 80)
                ++c.red;
            else if (p.green() > 90 && p.red() < 80 && p.blue() < 80)
                ++c.green;
            else if (p.blue() > 180 && p.red() < 80 && p.green() < 80)
                ++c.blue;
            else if (p.red() < 60 && p.green() < 60 && p.blue() < 60)
                ++c.dark;
        }
    return c;
}
} // namespace

TEST(SolarPlotPage, ListsDaysAndChannelsAndDrawsTheThreePlots) {
    PlotFixture f;
    // The later checks compare the page against the controller's days and channels, so the test
    // stops here if angle correction did not succeed, and prints the controller's log.
    ASSERT_TRUE(f.c->AngleCorrected()) << f.c->LogText();
    SolarPlotPage page(*f.c);
    // A fixed size and a shown page give the picture widgets the size that each rendered Image()
    // is compared with below.
    page.resize(900, 600);
    page.show();
    const auto days = f.c->DayNumbers(true);
    // The day list has one row per day the controller reports, in the same order.
    ASSERT_EQ(page.DayList()->count(), static_cast<int>(days.size()));
    // Each row shows the date text of its day with the surrounding spaces trimmed.
    for (int i = 0; i < page.DayList()->count(); ++i)
        EXPECT_EQ(page.DayList()->item(i)->text().toStdString(),
                  QString::fromStdString(DateText(days[static_cast<size_t>(i)])).trimmed().toStdString());
    // The rows are zero-based but their labels carry one-based channel numbers: row 1 reads "2:
    // 500nm".
    ASSERT_EQ(page.ChannelList()->count(), 7);
    EXPECT_EQ(page.ChannelList()->item(1)->text(), "2: 500nm");

    // Selecting a day and a channel sets the controller's plot day and channel and redraws.
    page.DayList()->setCurrentRow(1);
    // Selecting channel row 2 therefore makes the controller's channel 3, while day row 1 picks
    // days[1].
    page.ChannelList()->setCurrentRow(2);
    EXPECT_EQ(f.c->SolarDay, days[1]);
    EXPECT_EQ(f.c->SolarChannel, 3);
    // The day plot is captured here so that the redraw with a new hour range can be compared
    // against it.
    const QImage day = page.Picture(SolarPlotTab::DayPlot)->Image();
    ASSERT_EQ(day.size(), page.Picture(SolarPlotTab::DayPlot)->size());
    // More than 200 pixels of each pure colour show that the three curves were drawn, not just the
    // axes.
    const Colours dc = Count(day);
    EXPECT_GT(dc.red, 200) << "direct normal curve";
    EXPECT_GT(dc.green, 200) << "diffuse curve";
    EXPECT_GT(dc.blue, 200) << "total curve";

    // The Langley morning of a clear day: points and the fitted line with its label.
    page.Tabs()->setCurrentIndex(static_cast<int>(SolarPlotTab::LangleyAm));
    const QImage am = page.Picture(SolarPlotTab::LangleyAm)->Image();
    ASSERT_FALSE(am.isNull());
    // The dark pixels come from the points, the fitted line and its label.
    EXPECT_GT(Count(am).dark, 500);
    QImage img(600, 400, QImage::Format_RGB32);
    QPainter p(&img);
    // Render draws any tab into a caller's painter at a caller's size, without that tab being
    // shown. Here the PM plot is drawn into a 600x400 offscreen image.
    ASSERT_TRUE(page.Render(SolarPlotTab::LangleyPm, p, img.size()));
    // The painter must end before the image's pixels are counted.
    p.end();
    EXPECT_GT(Count(img).dark, 500);

    // Another hour range redraws the day plot with the curves spread wider.
    page.Tabs()->setCurrentIndex(static_cast<int>(SolarPlotTab::DayPlot));
    page.SetHourRange(8, 16);
    // Any change in the drawn day plot passes, because the test only requires that the 8 to 16
    // hour range changes the picture.
    EXPECT_NE(page.Picture(SolarPlotTab::DayPlot)->Image(), day);

    // The Langley previews follow the page and close with it.
    page.SetPreviewLangley(true);
    // Turning the previews on creates two windows, one for the AM plot and one for the PM plot,
    // and their titles end with those names.
    ASSERT_TRUE(page.Preview(true) && page.Preview(false));
    EXPECT_TRUE(page.Preview(true)->windowTitle().endsWith(" Langley AM"));
    EXPECT_TRUE(page.Preview(false)->windowTitle().endsWith(" Langley PM"));
    page.SetPreviewLangley(false);
    // Turning the previews off removes them, so Preview returns null again.
    EXPECT_FALSE(page.Preview(true));
}

TEST(SolarPlotPage, SavedPicturesReadBack) {
    PlotFixture f;
    SolarPlotPage page(*f.c);
    page.resize(800, 500);
    page.show();
    // Every saved bitmap must have the size of the on-screen day plot, and the SVG view box must
    // match it too.
    const QSize size = page.Picture(SolarPlotTab::DayPlot)->size();
    for (const char* ext : {"png", "bmp", "jpg"}) {
        const QString path = QString::fromStdString(f.d) + "day." + ext;
        QString error;
        ASSERT_TRUE(page.SavePicture(path, &error)) << ext << ": " << error.toStdString();
        QImageReader reader(path);
        // The reader names the format it detected. For a jpg file Qt reports "jpeg", which is why
        // the last check maps the extension.
        const QByteArray format = reader.format();
        const QImage img = reader.read();
        ASSERT_FALSE(img.isNull()) << ext << ": " << reader.errorString().toStdString();
        EXPECT_EQ(img.size(), size) << ext;
        // At least 300 dark pixels, from the axes and text, must survive even the lossy JPEG
        // encoding.
        EXPECT_GT(Count(img).dark, 300) << ext; // axes and text
        EXPECT_EQ(format, QByteArray(ext == std::string("jpg") ? "jpeg" : ext));
    }
    QString error;
    const QString svg = QString::fromStdString(f.d) + "day.svg";
    ASSERT_TRUE(page.SavePicture(svg, &error)) << error.toStdString();
    QSvgRenderer renderer(svg);
    ASSERT_TRUE(renderer.isValid());
    EXPECT_EQ(renderer.viewBox().size(), size);
    // Text stays text in the vector picture.
    const QString text = QString::fromStdString(test::ReadFileText(svg.toStdString()));
    EXPECT_TRUE(text.contains("Meridional Standard Time")) << text.left(2000).toStdString();

    // The file type follows the extension. A gif extension is refused and an error message is
    // filled in.
    EXPECT_FALSE(page.SavePicture(QString::fromStdString(f.d) + "day.gif", &error));
    EXPECT_TRUE(error.contains("Unknown picture type"));

    // The vector copy puts the SVG document on the clipboard, with a bitmap beside it.
    const PlotRenderer render = [&](QPainter& p, const QSize& s) {
        page.Render(SolarPlotTab::DayPlot, p, s);
    };
    CopyPlotVector(render, size, "day");
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    // The vector copy puts SVG data under the image/svg+xml type, and that data must parse as a
    // valid SVG.
    ASSERT_TRUE(mime && mime->hasFormat("image/svg+xml"));
    QSvgRenderer fromClipboard(mime->data("image/svg+xml"));
    EXPECT_TRUE(fromClipboard.isValid());
    EXPECT_TRUE(mime->hasImage());
    CopyPlotBitmap(render, size);
    // The bitmap copy replaces the clipboard image with one at the requested size.
    EXPECT_EQ(QApplication::clipboard()->image().size(), size);
}

TEST(SolarPlotPage, JpegWriterFailuresAreReported) {
    lumlog::apptest::App();
    QString error;
    // A null image is refused, and an error message is still written.
    EXPECT_FALSE(WriteJpeg(QImage(), "/tmp/never.jpg", 90, &error));
    EXPECT_FALSE(error.isEmpty());
    QImage img(16, 8, QImage::Format_RGB32);
    img.fill(Qt::red);
    // A folder that does not exist makes the write fail, and the error names the path that could
    // not be written.
    EXPECT_FALSE(WriteJpeg(img, "/nonexistent-dir/x.jpg", 90, &error));
    EXPECT_TRUE(error.contains("/nonexistent-dir/x.jpg"));
    test::TempDir dir;
    const QString path = QString::fromStdString(dir.file("red.jpg"));
    // A successful write at quality 95 is read back from disk.
    ASSERT_TRUE(WriteJpeg(img, path, 95, &error));
    const QImage back(path);
    ASSERT_EQ(back.size(), QSize(16, 8));
    // The centre pixel must stay close to pure red. The bounds leave room for JPEG compression
    // error.
    EXPECT_GT(back.pixelColor(8, 4).red(), 230);
    EXPECT_LT(back.pixelColor(8, 4).green(), 30);
}

TEST(SolarPlotPage, QtCanvasDrawsWhatTheCoreAsks) {
    lumlog::apptest::App();
    QImage img(100, 60, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    QtCanvas c(p, 9);
    c.SetColor(kRed);
    c.MoveTo(10, 10);
    c.LineTo(90, 10);
    // LineTo leaves the pen at the end point of the line.
    EXPECT_EQ(c.PenX(), 90);
    // MoveRel is relative to the pen: from (90, 10), moving by (-80, 10) reaches (10, 20).
    c.MoveRel(-80, 10);
    EXPECT_EQ(c.PenY(), 20);
    c.SetColor(kBlack);
    // Only the outline is drawn. The pixel checks below find (10, 35) black on the left edge and
    // (15, 35) still white inside.
    c.FrameRect(10, 30, 20, 40);
    // Inverting the white background turns it black, which is checked at (55, 35).
    c.InvertRect(50, 30, 60, 40); // white -> black
    EXPECT_GT(c.TextWidth("IRRADIANCE"), c.TextWidth("I"));
    EXPECT_GT(c.TextHeight("X"), 8);
    c.SetFontPoints(0);
    // A size of 0 points is raised to 1.
    EXPECT_EQ(c.FontPoints(), 1);
    // The painter is ended before the pixels are read back.
    p.end();
    // (50, 10) lies on the red line drawn from x 10 to x 90 at y 10.
    EXPECT_EQ(img.pixelColor(50, 10), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(10, 35), QColor(0, 0, 0));       // frame's left edge
    EXPECT_EQ(img.pixelColor(15, 35), QColor(255, 255, 255)); // inside the frame
    EXPECT_EQ(img.pixelColor(55, 35), QColor(0, 0, 0));
}

// Both plot pages answer the picture shortcuts: Ctrl+Alt+C copies a bitmap, Ctrl+C the SVG
// document, Ctrl+S saves to the chosen file, and Ctrl+P is there for printing.
TEST(PlotPages, PictureShortcutsReachTheirCommands) {
    PlotFixture f;
    ChartPage chart(*f.c, ChartKind::Raw);
    SolarPlotPage solar(*f.c);
    // The same checks run on both pages, viewed as plain widgets.
    for (QWidget* page : {static_cast<QWidget*>(&chart), static_cast<QWidget*>(&solar)}) {
        // Failures name the page class that was being checked.
        SCOPED_TRACE(page->metaObject()->className());
        page->resize(800, 500);
        page->show();
        // Finds the page's action with exactly this shortcut. It returns null when there is none,
        // which the ASSERT_TRUE checks then report.
        auto action = [page](const QKeySequence& keys) -> QAction* {
            for (QAction* a : page->actions())
                if (a->shortcut() == keys)
                    return a;
            return nullptr;
        };
        // The clipboard is cleared first, so an image found afterwards can only come from the
        // bitmap copy.
        QApplication::clipboard()->clear();
        QAction* copyBitmap = action(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C));
        ASSERT_TRUE(copyBitmap);
        copyBitmap->trigger();
        EXPECT_FALSE(QApplication::clipboard()->image().isNull());
        QAction* copy = action(QKeySequence(Qt::CTRL | Qt::Key_C));
        ASSERT_TRUE(copy);
        copy->trigger();
        const QMimeData* mime = QApplication::clipboard()->mimeData();
        EXPECT_TRUE(mime && mime->hasFormat("image/svg+xml"));

        // The scripted dialogs answer the file prompt with a separate path for each page, so the
        // two saves cannot satisfy each other's check.
        apptest::ScriptedDialogsScope scope;
        const QString path = QString::fromStdString(f.d) + (page == &chart ? "chart.png" : "solar.png");
        scope.dialogs.AnswerText(path);
        QAction* save = action(QKeySequence(Qt::CTRL | Qt::Key_S));
        ASSERT_TRUE(save);
        save->trigger();
        // On failure the texts of every dialog shown are printed.
        EXPECT_FALSE(QImage(path).isNull()) << scope.dialogs.Texts().join('|').toStdString();
        // Ctrl+P is only looked up and never triggered, so no printing starts.
        EXPECT_TRUE(action(QKeySequence(Qt::CTRL | Qt::Key_P)));
    }
}
