/*
 * Keeps one process-wide map from cell name to binder, where adding a name again replaces its
 * binder.
 */
#include "providers/cell_registry.h"

#include <QHash>

namespace mv {

namespace {
QHash<QString, CellRegistry::Binder> &binders() {
    static QHash<QString, CellRegistry::Binder> map;
    return map;
}
} // namespace

void CellRegistry::add(const QString &name, Binder binder) {
    binders().insert(name, std::move(binder));
}

const CellRegistry::Binder *CellRegistry::find(const QString &name) {
    auto it = binders().constFind(name);
    // The pointer leads into the map itself, so it holds only until the next add.
    return it == binders().constEnd() ? nullptr : &*it;
}

} // namespace mv
