#include "providers/config_cells.h"

#include "utils/utils.h"

namespace mv {

std::optional<QString> Profiles::uniqueLabel(const std::vector<Profile> &profiles,
                                             const std::optional<QString> &label, const QString &id) {
    std::optional<QString> candidate = label;
    // Each round moves to a larger counter, and only as many rounds as there
    // are other profiles can clash.
    for (std::size_t round = 0; round <= profiles.size(); ++round) {
        const QString wanted = candidate.value_or(id);
        bool taken = false;
        for (const auto &p : profiles)
            if (p.id != id && p.label == wanted) {
                taken = true;
                break;
            }
        if (!taken) return candidate;
        candidate = Utils::getOverwriteLabel(wanted);
    }
    return candidate;
}

void Profiles::setProfile(const Profile &profile) {
    std::vector<Profile> list = state();
    Profile stored = profile;
    stored.label = uniqueLabel(list, profile.label, profile.id);
    stored.isUpdating = false;
    auto it = std::find_if(list.begin(), list.end(), [&](const Profile &p) { return p.id == profile.id; });
    if (it == list.end())
        list.push_back(std::move(stored));
    else
        *it = std::move(stored);
    setValue(std::move(list));
}

} // namespace mv
