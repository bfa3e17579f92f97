/*
 * Installs three callbacks that forward to the controller and return its answer; they hold it by
 * reference, so it must outlive any call made through them.
 */
#include "views/dashboard/dashboard_binding.h"

#include "controller/app_controller.h"
#include "views/dashboard/dashboard_view_model.h"

namespace mv {

void bindDashboard(DashboardViewModel &dashboard, AppController &controller) {
    dashboard.changeMode = [&controller](Mode mode) { return controller.changeMode(mode); };
    dashboard.setTunEnabled = [&controller](bool enable) { return controller.setTunEnabled(enable); };
    dashboard.setSystemProxyEnabled = [&controller](bool enable) {
        return controller.setSystemProxyEnabled(enable);
    };
}

} // namespace mv
