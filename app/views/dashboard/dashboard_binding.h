#pragma once
// Binds the dashboard's view-model to the running application: the outbound
// mode, the TUN switch and the system-proxy switch go through the controller,
// which also asks for a new IP check and keeps the GLOBAL group in step.
namespace mv {

class AppController;
class DashboardViewModel;

void bindDashboard(DashboardViewModel &dashboard, AppController &controller);

} // namespace mv
