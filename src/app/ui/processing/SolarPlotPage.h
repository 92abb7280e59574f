// The "Solar Plot" page of the processing window: the day list, the channel list and three tabs
// (the solar day plot and the morning and afternoon Langley plots), drawn by the engine's plot
// code on a QPainter canvas. The engine draws outside paint events (it keeps the event loop
// running while it works), into a picture that the tab then shows.
#pragma once
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QListWidget;
class QPainter;
class QTabWidget;

namespace lumlog {
class ProcessingController;
}

namespace lumlog::app {

struct PlotCommands;

using lumlog::ProcessingController;

// Shows a picture drawn elsewhere; tells its owner when it needs a new one (shown or resized).
class PlotPicture : public QWidget {
    Q_OBJECT
  public:
    explicit PlotPicture(QWidget* parent = nullptr);
    void SetImage(QImage image);
    const QImage& Image() const { return image_; }

  signals:
    void Resized();
    void ContextMenuAt(const QPoint& globalPos);

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;

  private:
    QImage image_;
};

enum class SolarPlotTab { DayPlot = 0, LangleyAm = 1, LangleyPm = 2 };

class SolarPlotPage : public QWidget {
    Q_OBJECT
  public:
    SolarPlotPage(ProcessingController& c, QWidget* parent = nullptr);
    ~SolarPlotPage() override;
    void Refresh();

    // Draws the current tab again (and the Langley previews when they are open).
    void Redraw();
    // Draws plot `tab` of the current day and channel into (0, 0, size) of an active painter.
    // False when the engine is busy or absent (nothing drawn).
    bool Render(SolarPlotTab tab, QPainter& p, const QSize& size);

    // For the window, tests and screenshots.
    QListWidget* DayList() const { return days_; }
    QListWidget* ChannelList() const { return channels_; }
    QTabWidget* Tabs() const { return tabs_; }
    PlotPicture* Picture(SolarPlotTab tab) const { return pictures_[static_cast<int>(tab)]; }
    void SetTitleShown(bool on);
    void SetHourRange(double from, double to);
    void SetPreviewLangley(bool on);
    QWidget* Preview(bool morning) const { return morning ? previewAm_.data() : previewPm_.data(); }
    // Saves the current tab's picture (.png, .bmp, .jpg, .svg); false with *error on failure.
    bool SavePicture(const QString& path, QString* error);

  signals:
    // Context menu "Options...": the window opens its options dialog.
    void OptionsRequested();

  private:
    SolarPlotTab CurrentTab() const;
    void FillLists();
    void DrawInto(PlotPicture* picture, SolarPlotTab tab);
    void ShowContextMenu(const QPoint& globalPos);
    QString PictureTitle() const;
    void CopyBitmap();
    void CopyVector();
    void Save();
    void Print();
    PlotCommands PictureCommands();

    ProcessingController& c_;
    QListWidget* days_ = nullptr;
    QListWidget* channels_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    PlotPicture* pictures_[3] = {nullptr, nullptr, nullptr};
    QPointer<PlotPicture> previewAm_, previewPm_;
    std::vector<int32_t> dayNumbers_;
    std::vector<std::string> channelNames_;
    bool title_ = true;
    bool updating_ = false;
    bool drawing_ = false, redrawAgain_ = false;
};

} // namespace lumlog::app
