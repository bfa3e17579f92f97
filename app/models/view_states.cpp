/*
 * Derives the tray-title and group-list records from runtime state. Both functions start from a
 * default record, which is also the result without samples or in direct mode.
 */
#include "models/view_states.h"

namespace mv {

TrayTitleState TrayTitleState::fromSamples(const FixedList<Traffic> &traffics, bool showTrayTitle) {
    TrayTitleState s;
    if (!traffics.isEmpty()) s.traffic = traffics[traffics.size() - 1];
    s.showTrayTitle = showTrayTitle;
    return s;
}

GroupsState GroupsState::forMode(Mode mode, const std::vector<Group> &groups) {
    GroupsState s;
    if (mode == Mode::direct) return s;
    std::vector<Group> shown;
    for (const Group &g : groups) {
        // An absent hidden flag differs from false, so such a group is skipped as well.
        if (mode == Mode::rule &&
            (g.hidden != std::optional<bool>(false) || g.name == QLatin1String("GLOBAL")))
            continue;
        // Blanking a copy leaves the caller's groups untouched.
        Group blanked = g;
        blanked.now = QString();
        for (Proxy &p : blanked.all)
            p.now = QString();
        shown.push_back(std::move(blanked));
    }
    s.value = GroupList(std::move(shown));
    return s;
}

} // namespace mv
