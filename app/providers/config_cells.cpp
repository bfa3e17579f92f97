/*
 * Defines the configuration cells and the rules for storing a profile. setProfile() edits a copy
 * of the list, has uniqueLabel() settle the label, and publishes the result with one setValue(),
 * so listeners are not shown an intermediate list.
 */
#include "providers/config_cells.h"

#include "utils/utils.h"

namespace mv {

// The cells are initialised top to bottom within this file. Initialisers of namespace-scope
// objects in other files cannot count on them being ready.
const NotifierCell<AppSetting> appSettingProvider =
    notifierCell<AppSetting>(QStringLiteral("appSettingProvider"));
const NotifierCell<WindowSetting> windowSettingProvider =
    notifierCell<WindowSetting>(QStringLiteral("windowSettingProvider"));
const NotifierCell<VpnSetting> vpnSettingProvider =
    notifierCell<VpnSetting>(QStringLiteral("vpnSettingProvider"));
const NotifierCell<NetworkSetting> networkSettingProvider =
    notifierCell<NetworkSetting>(QStringLiteral("networkSettingProvider"));
const NotifierCell<ThemeSetting> themeSettingProvider =
    notifierCell<ThemeSetting>(QStringLiteral("themeSettingProvider"));
const NotifierCell<Profiles> profilesProvider = notifierCell<Profiles>(QStringLiteral("profilesProvider"));
const NotifierCell<CurrentProfileId> currentProfileIdProvider =
    notifierCell<CurrentProfileId>(QStringLiteral("currentProfileIdProvider"));
const NotifierCell<AppDAVSetting> appDAVSettingProvider =
    notifierCell<AppDAVSetting>(QStringLiteral("appDAVSettingProvider"));
const NotifierCell<OverrideDns> overrideDnsProvider =
    notifierCell<OverrideDns>(QStringLiteral("overrideDnsProvider"));
const NotifierCell<HotKeyActions> hotKeyActionsProvider =
    notifierCell<HotKeyActions>(QStringLiteral("hotKeyActionsProvider"));
const NotifierCell<ProxiesStyleSetting> proxiesStyleSettingProvider =
    notifierCell<ProxiesStyleSetting>(QStringLiteral("proxiesStyleSettingProvider"));
const NotifierCell<Scripts> scriptsProvider = notifierCell<Scripts>(QStringLiteral("scriptsProvider"));
const NotifierCell<Rules> rulesProvider = notifierCell<Rules>(QStringLiteral("rulesProvider"));
const NotifierCell<PatchClashConfig> patchClashConfigProvider =
    notifierCell<PatchClashConfig>(QStringLiteral("patchClashConfigProvider"));

// With "Work" and "Work(1)" held by others, a new "Work" is refused twice and becomes "Work(2)".
std::optional<QString> Profiles::uniqueLabel(const std::vector<Profile> &profiles,
                                             const std::optional<QString> &label, const QString &id) {
    std::optional<QString> candidate = label;
    // Each round moves to a larger counter, and only as many rounds as there
    // are other profiles can clash.
    for (std::size_t round = 0; round <= profiles.size(); ++round) {
        const QString wanted = candidate.value_or(id);
        bool taken = false;
        // The profile's own entry is skipped, or saving it again under an unchanged label would
        // rename it. Entries without a label never clash, even if their id equals the wanted text.
        for (const auto &p : profiles)
            if (p.id != id && p.label == wanted) {
                taken = true;
                break;
            }
        // Returns the candidate rather than `wanted`: a missing label stays missing while the id
        // standing in for it is free, and only a clash turns the id into a stored label.
        if (!taken) return candidate;
        candidate = Utils::getOverwriteLabel(wanted);
    }
    return candidate;
}

void Profiles::setProfile(const Profile &profile) {
    std::vector<Profile> list = state();
    Profile stored = profile;
    // Checked against the list before the insertion, and by id, so the result is the same for a
    // new profile and a replaced one.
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
