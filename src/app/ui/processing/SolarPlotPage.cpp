#include "app/ui/processing/SolarPlotPage.h"

#include "processing/ProcessingController.h"

namespace lumlog::app {

SolarPlotPage::SolarPlotPage(ProcessingController& c, QWidget* parent) : QWidget(parent), c_(c) {}
SolarPlotPage::~SolarPlotPage() = default;
void SolarPlotPage::Refresh() {}

} // namespace lumlog::app
