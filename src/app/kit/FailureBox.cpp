/*
 * Shows an exception's message, decoded as local 8-bit text, in an error box captioned with the
 * title of the window, which must not be null.
 */
#include "app/kit/FailureBox.h"

#include "app/kit/UserDialogs.h"

#include <QWidget>

namespace lumlog::app {

void ShowFailure(QWidget* window, const std::exception& e) {
    Dialogs().Error(window, window->windowTitle(), QString::fromLocal8Bit(e.what()));
}

} // namespace lumlog::app
