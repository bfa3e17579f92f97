#include "providers/state_records.h"

namespace mv {

StateRecords &stateRecords() {
    static StateRecords records;
    return records;
}

SetupState setupStateFor(const Config &config, const QString &profileId) {
    return SetupState::fromConfig(config, profileId);
}

} // namespace mv
