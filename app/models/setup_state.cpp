#include "models/setup_state.h"

namespace mv {

bool SetupState::needSetup(const SetupState *last) const {
    if (!last) return true;
    if (profileId != last->profileId || profileLastUpdateDate != last->profileLastUpdateDate) return true;
    if (overwriteType != last->overwriteType) return true;
    switch (overwriteType) {
    case OverwriteType::script:
        if (scriptContent != last->scriptContent) return true;
        break;
    case OverwriteType::standard:
        if (addedRules != last->addedRules) return true;
        break;
    }
    if (overrideDns != last->overrideDns) return true;
    if (overrideDns && dns != last->dns) return true;
    return appAccelerationRules != last->appAccelerationRules;
}

} // namespace mv
