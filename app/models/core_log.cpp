/*
 * Fills the time of a decoded log line from the application clock.
 */
#include "models/core_log.h"

#include "common/clock.h"
#include "common/extensions.h"

namespace mv {

void Log::afterDecode(Log &log) {
    log.dateTime = showFull(appClock().now());
}

} // namespace mv
