#pragma once
// Every item of a name below an item (itself included), in tree order.
#include <QList>
#include <QQuickItem>
#include <QString>

namespace mv::test {

inline void collectNamed(QQuickItem *item, const QString &name, QList<QQuickItem *> &out) {
    if (!item) return;
    if (item->objectName() == name) out << item;
    const auto children = item->childItems();
    for (QQuickItem *child : children)
        collectNamed(child, name, out);
}

} // namespace mv::test
