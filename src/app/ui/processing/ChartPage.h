// The chart pages of the processing window ("Raw Data Graph", "Calibrated Graph"): a check list of
// the columns, one series per checked column over the selected day or all days, the solar angle on
// the right axis, and the series sets stored in the profile.
#pragma once
#include <QWidget>

namespace lumlog {
class ProcessingController;
}

namespace lumlog::app {

using lumlog::ProcessingController;

enum class ChartKind { Raw, Calibrated };

class ChartPage : public QWidget {
    Q_OBJECT
public:
    ChartPage(ProcessingController& c, ChartKind kind, QWidget* parent = nullptr);
    ~ChartPage() override;
    // The controller's state changed (unpacked, corrected, calibrated, options).
    void Refresh();

private:
    ProcessingController& c_;
    ChartKind kind_;
};

} // namespace lumlog::app
