// "Output/Processing Options": the output formatting and Langley choices of a profile, in two tabs.
#pragma once
#include "base/DataHeader.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QDoubleSpinBox;
class QTabWidget;

namespace lumlog::app {

// The air mass pairs (AirMassMin, AirMassMax) of the processing tab, in the order of its items.
struct AirMassItem {
    double Min, Max;
    const char* Caption;
};
const std::vector<AirMassItem>& AirMassItems();
// The item whose pair equals (min, max) exactly, or -1.
int MatchAirMassItem(double min, double max);

class SolvaneOptionsDialog : public QDialog {
    Q_OBJECT
  public:
    explicit SolvaneOptionsDialog(const OutputOptions& options, QWidget* parent = nullptr);
    // The edited record; fields without a choice (no air mass item, an unknown delimiter) keep the
    // values the dialog was opened with.
    OutputOptions Result() const;
    // "Defaults": resets only the tab on show.
    void ResetVisibleTab();

    // Widgets, for tests and the screenshots.
    QTabWidget* Tabs() const { return tabs_; }
    QButtonGroup* AirMassGroup() const { return airMass_; }
    QButtonGroup* DelimiterGroup() const { return delimiter_; }
    QDoubleSpinBox* FractionPts() const { return fraction_; }
    QDoubleSpinBox* SigmaLimit() const { return sigma_; }
    QCheckBox* SplitDay() const { return splitDay_; }
    QCheckBox* PreserveColumns() const { return columns_; }
    QCheckBox* IncludeNight() const { return night_; }

    // The document the link text opens (next to the program).
    static QString AlgorithmsDocument();

  private:
    void Show(const OutputOptions& o);
    OutputOptions original_;
    QTabWidget* tabs_ = nullptr;
    QButtonGroup* airMass_ = nullptr;
    QButtonGroup* delimiter_ = nullptr;
    QDoubleSpinBox* fraction_ = nullptr;
    QDoubleSpinBox* sigma_ = nullptr;
    QCheckBox *splitDay_ = nullptr, *columns_ = nullptr, *crlf_ = nullptr, *night_ = nullptr, *cza_ = nullptr;
};

} // namespace lumlog::app
