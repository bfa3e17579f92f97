#include "models/group.h"

namespace mv {

const Group *getGroup(const std::vector<Group> &groups, const QString &name) {
    for (const auto &g : groups)
        if (g.name == name) return &g;
    return nullptr;
}

QString getCurrentSelectedName(const Group &group, const QString &recorded) {
    const QString now = group.now.value_or(QString());
    if (isComputedSelected(group.type)) return now.isEmpty() ? recorded : now;
    return recorded.isEmpty() ? now : recorded;
}

} // namespace mv
