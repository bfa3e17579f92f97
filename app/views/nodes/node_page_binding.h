#pragma once
// Binds the node-selection page's seams to the running application: a
// choice goes through the controller's verified node switch, delays come
// from the core's test in the stored test mode, the refresh is the
// account's subscription refresh, and the plan gate guards opening the
// page, choosing in a paid group and testing delays.
#include "models/account/global_user_state.h"

#include <functional>

namespace mv {

class AppController;
class NodeSelectionViewModel;

/// The signed-in account as the gates read it; empty: the account cell.
using NodePageAccount = std::function<GlobalUserState()>;

void bindNodePage(NodeSelectionViewModel &page, AppController &controller, NodePageAccount account = {});

} // namespace mv
