// The "Solar Plot" page of the processing window: the day list, the channel list and three tabs
// (the solar day plot and the morning and afternoon Langley plots), drawn by the core's plot code
// on a QPainter canvas.
#pragma once
#include <QWidget>

namespace lumlog {
class ProcessingController;
}

namespace lumlog::app {

using lumlog::ProcessingController;

class SolarPlotPage : public QWidget {
    Q_OBJECT
public:
    SolarPlotPage(ProcessingController& c, QWidget* parent = nullptr);
    ~SolarPlotPage() override;
    void Refresh();

signals:
    // Context menu "Options...": the window opens its options dialog.
    void OptionsRequested();

private:
    ProcessingController& c_;
};

} // namespace lumlog::app
