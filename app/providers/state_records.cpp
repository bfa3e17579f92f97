/*
 * Hands out the process-wide StateRecords through its service slot and delegates setup snapshots
 * to SetupState::fromConfig.
 */
#include "providers/state_records.h"

namespace mv {

MV_DEFINE_SERVICE_SLOT(StateRecords)

StateRecords &stateRecords() {
    return serviceSlot<StateRecords>().require("StateRecords");
}

SetupState setupStateFor(const Config &config, const QString &profileId) {
    return SetupState::fromConfig(config, profileId);
}

} // namespace mv
