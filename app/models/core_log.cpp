#include "models/core_log.h"

#include "common/extensions.h"
#include "common/clock.h"

namespace mv {

void Log::afterDecode(Log &log) { log.dateTime = showFull(appClock().now()); }

} // namespace mv
