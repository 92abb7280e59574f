#include "app/ui/processing/ChartPage.h"

#include "processing/ProcessingController.h"

namespace lumlog::app {

ChartPage::ChartPage(ProcessingController& c, ChartKind kind, QWidget* parent) : QWidget(parent), c_(c), kind_(kind) {}
ChartPage::~ChartPage() = default;
void ChartPage::Refresh() {}

} // namespace lumlog::app
