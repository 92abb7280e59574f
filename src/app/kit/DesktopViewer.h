// Opening a written file (an ASCII table, a report) in the desktop's own viewer for its type, and
// a web address in the desktop's default browser, through the freedesktop "xdg-open". A computer
// without it, or one where no program is set up for the type, says so in a message box instead of
// only on standard error.
#pragma once
#include <QString>

class QWidget;

namespace lumlog::app {

// Starts program (default "xdg-open") on path. Returns the message for the user when it cannot be
// started (empty when it started); when it starts but ends with a failure (no viewer for the
// type), the message is shown through Dialogs() then, with parent as its window.
QString StartDesktopViewer(const QString& path, QWidget* parent, const QString& program = "xdg-open");

// The same for a web address ("http://host:port/"), opened in the desktop's default browser.
QString StartDesktopBrowser(const QString& url, QWidget* parent, const QString& program = "xdg-open");

} // namespace lumlog::app
