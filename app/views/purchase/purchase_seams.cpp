/*
 * Completes a set of purchase hooks: members the caller filled in are kept, and the empty ones get
 * a function that calls the matching service. The work happens when a hook is called, not here, so
 * account data is read fresh each time. The defaults hold plain pointers into the services, which
 * must therefore outlive every copy of the result.
 */
#include "views/purchase/purchase_seams.h"

#include "common/diagnostic_exceptions.h"
#include "platform/detached.h"
#include "services/payment_manager.h"
#include "services/user_service.h"
#include "state/account_data.h"
#include "state/global_state.h"
#include "state/global_user.h"
#include "views/root/view_services.h"

namespace mv {

PurchaseSeams PurchaseSeams::withDefaults(const ViewServices &services) const {
    // Works on a copy, so the caller's set stays as it was and can be completed again with other
    // services.
    PurchaseSeams out = *this;
    CellContainer *cells = &services.cells;
    GlobalState *state = &services.state;
    UserService *account = &services.account;
    if (!out.account) out.account = [cells] { return cells->read(globalUserProvider); };
    if (!out.notify) out.notify = [state](const QString &text) { state->showNotifier(text); };
    if (!out.showMessage)
        out.showMessage = [state](const QString &text) {
            detach(
                [](GlobalState *state, QString message) -> QCoro::Task<> {
                    auto asking = state->showMessage(message);
                    co_await std::move(asking);
                }(state, text),
                QStringLiteral("Plans page message failed"));
        };
    if (!out.isLoggedIn)
        out.isLoggedIn = [status = services.accountStatus]() -> QCoro::Task<bool> {
            auto asking = AuthChecker::isLoggedIn(status);
            const bool signedIn = co_await std::move(asking);
            co_return signedIn;
        };
    if (!out.payMethods)
        out.payMethods = [account]() -> QCoro::Task<std::vector<PayMethodConfig>> {
            auto loading = account->getPayMethodConfig();
            std::vector<PayMethodConfig> methods = co_await std::move(loading);
            co_return methods;
        };
    if (!out.createPlanOrder)
        out.createPlanOrder = [account](qint64 payType, qint64 planId) -> QCoro::Task<Json> {
            auto creating = account->createPlanOrder(payType, planId);
            Json data = co_await std::move(creating);
            co_return data;
        };
    if (!out.paymentManager) out.paymentManager = [payments = &services.payments] { return payments; };
    if (!out.restartSubscriptionRefresh)
        out.restartSubscriptionRefresh = [cells] {
            cells->notifier(globalUserProvider)->refreshSubscriptionInBackground(true);
        };
    if (!out.refreshUserData)
        out.refreshUserData = [cells]() -> QCoro::Task<> {
            auto user = cells->notifier(globalUserProvider);
            auto refreshing = user->refreshUserData();
            co_await std::move(refreshing);
        };
    if (!out.refreshMyPlans)
        out.refreshMyPlans = [cells]() -> QCoro::Task<> {
            auto plans = cells->notifier(myPlansListProvider);
            auto refreshing = plans->refresh();
            co_await std::move(refreshing);
        };
    if (!out.reloadPlanProducts)
        out.reloadPlanProducts = [cells] { cells->invalidate(planProductsProvider); };
    return out;
}

} // namespace mv
