// One property window per object: the object's open window is brought forward, else a new one is
// made with the object and the other arguments and shown.
#pragma once
#include "app/kit/PropertyWindow.h"

#include <utility>

namespace lumlog::app {

template <class Window, class Object, class... Args>
Window* OpenOnce(Object& object, Args&&... args) {
    if (auto* w = qobject_cast<Window*>(PropertyWindow::Of(&object))) {
        PropertyWindow::BringToFront(&object);
        return w;
    }
    auto* w = new Window(object, std::forward<Args>(args)...);
    w->show();
    return w;
}

} // namespace lumlog::app
