#include "views/nodes/node_page_binding.h"

#include "common/clock.h"
#include "controller/app_controller.h"
#include "providers/selectors.h"
#include "state/global_user.h"
#include "views/home/plan_gate.h"
#include "views/nodes/node_selection_view_model.h"

#include <QPointer>

namespace mv {

void bindNodePage(NodeSelectionViewModel &page, AppController &controller, CellContainer &cells,
                  NodePageAccount account) {
    if (!account) account = [cells = &cells] { return cells->read(globalUserProvider); };
    QPointer<NodeSelectionViewModel> self(&page);

    // The controller switches, verifies in the core, records and saves, or
    // rolls back; it shows its own notices.
    page.switchNode = [&controller](QString group, QString node) -> QCoro::Task<bool> {
        auto selecting = controller.selectProxyNode(std::move(group), std::move(node), true);
        const bool switched = co_await std::move(selecting);
        co_return switched;
    };

    // Opening the page: an account that may not connect gets the gate's
    // notice; a plan that is over gives way to the plans page.
    page.checkEntry = [self, account] {
        if (!self) return;
        const PlanGateDecision gate = checkVipAndFlow(account(), appClock().now());
        if (gate.allowed) return;
        self->reportNotice(gate.notice);
        if (gate.openPlans) self->openPlansPage(true);
    };

    // A paid group needs a fit account with a paid plan; otherwise the plans page.
    page.mayUseGroup = [self, account](const QString &) {
        if (!self) return false;
        const GlobalUserState user = account();
        const PlanGateDecision gate = checkVipAndFlow(user, appClock().now());
        if (!gate.allowed) {
            self->reportNotice(gate.notice);
            if (gate.openPlans) self->openPlansPage(false, true);
            return false;
        }
        const bool vip = user.userInfo && user.userInfo->subscribeInfo && user.userInfo->subscribeInfo->isVip;
        if (!vip) {
            self->openPlansPage(false, true);
            return false;
        }
        return true;
    };

    // No delay test while connected or without a usable plan.
    page.mayTestDelays = [self, account, cells = &cells] {
        if (!self) return false;
        const bool running = cells->read(isStartProvider);
        const std::optional<QString> reason = getSpeedTestBlockReason(account(), running, appClock().now());
        if (!reason) return true;
        self->reportNotice(*reason);
        return false;
    };
}

} // namespace mv
