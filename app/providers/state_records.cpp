#include "providers/state_records.h"

namespace mv {

MV_DEFINE_SERVICE_SLOT(StateRecords)

StateRecords &stateRecords() {
    return serviceSlot<StateRecords>().require("StateRecords");
}

SetupState setupStateFor(const Config &config, const QString &profileId) {
    SetupState s;
    s.profileId = profileId;
    const Profile *profile = nullptr;
    for (const auto &p : config.profiles)
        if (p.id == profileId) {
            profile = &p;
            break;
        }
    if (profile) {
        if (profile->lastUpdateDate)
            s.profileLastUpdateDate = profile->lastUpdateDate->millisecondsSinceEpoch();
        s.overwriteType = profile->overwrite.type;
    }
    if (profile && profile->overwrite.type == OverwriteType::standard) {
        const auto &standard = profile->overwrite.standardOverwrite;
        s.addedRules = standard.addedRules;
        for (const auto &rule : config.rules)
            if (!standard.disabledRuleIds.contains(rule.id)) s.addedRules.push_back(rule);
    } else {
        s.addedRules = config.rules;
    }
    if (profile && profile->overwrite.scriptOverwrite.scriptId) {
        for (const auto &script : config.scripts)
            if (script.id == *profile->overwrite.scriptOverwrite.scriptId) {
                s.scriptContent = script.content;
                break;
            }
    }
    s.overrideDns = config.overrideDns;
    s.dns = config.patchClashConfig.dns;
    return s;
}

} // namespace mv
