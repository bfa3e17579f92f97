/*
 * Takes a snapshot of everything a core setup is built from and compares two snapshots to decide
 * whether to set up again. fromConfig fills the fields, and needSetup, called on the newer
 * snapshot, reads them against the previous one. A new field must be handled in both, or its
 * changes go unnoticed.
 */
#include "models/setup_state.h"

#include "models/config.h"

namespace mv {

bool SetupState::needSetup(const SetupState *last) const {
    if (!last) return true;
    if (profileId != last->profileId || profileLastUpdateDate != last->profileLastUpdateDate) return true;
    if (overwriteType != last->overwriteType) return true;
    // The types are equal here, so one case serves both sides. With script on both, a rule list
    // growing from 2 to 3 entries does not ask for a setup by itself.
    switch (overwriteType) {
    case OverwriteType::script:
        if (scriptContent != last->scriptContent) return true;
        break;
    case OverwriteType::standard:
        if (addedRules != last->addedRules) return true;
        break;
    }
    if (overrideDns != last->overrideDns) return true;
    // Both flags are equal by now, so testing this side's is enough.
    if (overrideDns && dns != last->dns) return true;
    if (hosts != last->hosts || geoXUrl != last->geoXUrl || globalUa != last->globalUa ||
        port != last->port || socksPort != last->socksPort || redirPort != last->redirPort ||
        tproxyPort != last->tproxyPort || keepAliveInterval != last->keepAliveInterval ||
        geodataLoader != last->geodataLoader)
        return true;
    return appAccelerationRules != last->appAccelerationRules;
}

SetupState SetupState::fromConfig(const Config &config, const std::optional<QString> &profileId) {
    SetupState s;
    s.profileId = profileId;
    const Profile *profile = profileId ? getProfile(config.profiles, *profileId) : nullptr;
    if (profile) {
        if (profile->lastUpdateDate)
            s.profileLastUpdateDate = profile->lastUpdateDate->millisecondsSinceEpoch();
        s.overwriteType = profile->overwrite.type;
        s.addedRules = profile->overwrite.standardOverwrite.addedRules;
    }
    static const StandardOverwrite kNone;
    const StandardOverwrite &standard = profile ? profile->overwrite.standardOverwrite : kNone;
    // Global rules follow the profile's own. The vectors compare in order, so under the standard
    // type a mere reordering also counts as a change.
    for (const auto &rule : config.rules)
        if (!standard.disabledRuleIds.contains(rule.id)) s.addedRules.push_back(rule);
    // The text is stored instead of the id, so editing a script under the same id is noticed. An
    // id that matches no script leaves the content absent.
    if (profile && profile->overwrite.scriptOverwrite.scriptId) {
        for (const auto &script : config.scripts)
            if (script.id == *profile->overwrite.scriptOverwrite.scriptId) {
                s.scriptContent = script.content;
                break;
            }
    }
    s.overrideDns = config.overrideDns;
    const ClashConfig &patch = config.patchClashConfig;
    s.dns = patch.dns;
    s.hosts = patch.hosts;
    s.geoXUrl = patch.geoXUrl;
    s.globalUa = patch.globalUa;
    s.port = patch.port;
    s.socksPort = patch.socksPort;
    s.redirPort = patch.redirPort;
    s.tproxyPort = patch.tproxyPort;
    s.keepAliveInterval = patch.keepAliveInterval;
    s.geodataLoader = patch.geodataLoader;
    return s;
}

} // namespace mv
