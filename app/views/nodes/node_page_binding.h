#pragma once
// Binds the node-selection page's seams to the running application: a
// choice goes through the controller's verified node switch and the plan
// gate guards opening the page, choosing in a paid group and testing delays.
// (Delays come from the core's test the page was built with.)
#include "models/account/global_user_state.h"

#include <functional>

namespace mv {

class AppController;
class CellContainer;
class NodeSelectionViewModel;

/// The signed-in account as the gates read it; empty: the account cell.
using NodePageAccount = std::function<GlobalUserState()>;

/// `cells`: the state cells the page was built with.
void bindNodePage(NodeSelectionViewModel &page, AppController &controller, CellContainer &cells,
                  NodePageAccount account = {});

} // namespace mv
