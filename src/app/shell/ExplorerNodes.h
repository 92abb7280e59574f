// What the explorer's files share about its tree nodes: each node holds its kind and its model
// object; logger directories are compared with their trailing '/'.
#pragma once
#include "app/kit/AppText.h"
#include "app/shell/NodeKinds.h"
#include "model/Network.h"

#include <QTreeWidgetItem>

#include <string>

namespace lumlog::app::explorer {

constexpr int kKindRole = Qt::UserRole;
constexpr int kObjectRole = Qt::UserRole + 1;

inline QString DirKey(QString dir) {
    if (!dir.endsWith('/'))
        dir += '/';
    return dir;
}

// The node's model object as the type its kind stands for.
template <class T>
T* ObjectOf(const QTreeWidgetItem* node) {
    return node ? static_cast<T*>(reinterpret_cast<KObject*>(node->data(0, kObjectRole).value<quintptr>()))
                : nullptr;
}

} // namespace lumlog::app::explorer
