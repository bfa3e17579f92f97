#include "models/profile.h"

#include "common/app_path.h"
#include "utils/utils.h"

namespace mv {

Profile Profile::normal(const QString &url, std::optional<QString> label) {
    Profile p;
    // Strictly increasing within the process, so two profiles made in the
    // same millisecond still get distinct ids (and files).
    p.id = Utils::id();
    p.label = std::move(label);
    p.url = url;
    p.autoUpdateDuration = std::chrono::hours(24);
    p.autoUpdate = true;
    return p;
}

QString Profile::filePath(const AppPath &paths) const {
    return paths.getProfilePath(id);
}

const Profile *getProfile(const std::vector<Profile> &profiles, const QString &id) {
    for (const auto &p : profiles)
        if (p.id == id) return &p;
    return nullptr;
}

} // namespace mv
