/*
 * Compares and searches group lists in place and picks the member to show as selected; GroupList's
 * equality relies on the comparison when two lists do not share a snapshot.
 */
#include "models/group.h"

namespace mv {

bool sameGroupShape(const std::vector<Group> &a, const std::vector<Group> &b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Group &x = a[i];
        const Group &y = b[i];
        if (x.name != y.name || x.type != y.type || x.hidden != y.hidden || x.testUrl != y.testUrl ||
            x.icon != y.icon || x.all.size() != y.all.size())
            return false;
        // The sizes matched above, so y.all[k] is in range. Order counts: the same members
        // rearranged make a different shape.
        for (std::size_t k = 0; k < x.all.size(); ++k)
            if (x.all[k].name != y.all[k].name || x.all[k].type != y.all[k].type) return false;
    }
    return true;
}

// The result points into `groups` and is valid only while that vector is unchanged.
const Group *getGroup(const std::vector<Group> &groups, const QString &name) {
    for (const auto &g : groups)
        if (g.name == name) return &g;
    return nullptr;
}

QString getCurrentSelectedName(const Group &group, const QString &recorded) {
    const QString now = group.now.value_or(QString());
    // An empty text counts as none: with now "B" and recorded "A", a computed group gives "B" and
    // another kind gives "A".
    if (isComputedSelected(group.type)) return now.isEmpty() ? recorded : now;
    return recorded.isEmpty() ? now : recorded;
}

} // namespace mv
