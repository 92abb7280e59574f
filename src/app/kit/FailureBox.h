// A failed operation of a window said in an error box over it, captioned with the window's title.
#pragma once
#include <exception>

class QWidget;

namespace lumlog::app {

void ShowFailure(QWidget* window, const std::exception& e);

// Reads the object's stored values for editing; when that fails the window says why and shows what
// the object holds.
template <class Object>
void EditOrShowFailure(QWidget* window, Object& object) {
    try {
        object.Edit();
    } catch (const std::exception& e) {
        ShowFailure(window, e);
    }
}

} // namespace lumlog::app
