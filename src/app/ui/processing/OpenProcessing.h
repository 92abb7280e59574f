// Opening a processing window on a data file: from the command line, the explorer, a dropped file.
#pragma once
#include "app/kit/WindowHome.h" // IsProcessingFile

#include <QString>

class QMdiArea;

namespace lumlog::app {

class ProcessingWindow;

// Opens a processing window on dataFile inside area (nullptr: a top-level window, for tests and
// screenshots) and unpacks the file. Returns the window, or nullptr when the engine was busy with
// another operation (the warning has been shown and the window closed again).
ProcessingWindow* OpenProcessingWindow(QMdiArea* area, const QString& dataFile);

} // namespace lumlog::app
