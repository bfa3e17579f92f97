/*
 * Reads the DesktopActions service slot, either through require() as a reference or get() as a
 * pointer.
 */
#include "manager/desktop_actions.h"

namespace mv {

MV_DEFINE_SERVICE_SLOT(DesktopActions)

DesktopActions &desktopActions() {
    return serviceSlot<DesktopActions>().require("application controller");
}

DesktopActions *maybeDesktopActions() {
    return serviceSlot<DesktopActions>().get();
}

} // namespace mv
