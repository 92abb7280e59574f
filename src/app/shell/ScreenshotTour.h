// A scripted walk through the real windows that saves PNG pictures of them (scripts/screenshots.sh
// runs lumlogm under Xvfb with LUMLOGM_SCREENSHOTS=<folder>): the main window with the expanded
// explorer, a connected session whose terminal shows a status reply, the supervisor login dialog
// and the about box. The logger to connect to is LUMLOGM_SCREENSHOT_LOGGER (a "\"-joined explorer
// path below the root, default "Boulder\Roof").
#pragma once
#include <QString>

namespace lumlog::app {

class TfrmMain;

// Starts the walk on the event loop; the program quits when it is done.
void StartScreenshotTour(TfrmMain& window, const QString& folder);

} // namespace lumlog::app
