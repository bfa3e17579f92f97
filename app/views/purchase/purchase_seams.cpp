#include "views/purchase/purchase_seams.h"

#include "common/diagnostic_exceptions.h"
#include "platform/detached.h"
#include "services/payment_manager.h"
#include "services/user_service.h"
#include "state/account_data.h"
#include "state/global_state.h"
#include "state/global_user.h"

namespace mv {

PurchaseSeams PurchaseSeams::withDefaults() const {
    PurchaseSeams out = *this;
    if (!out.account)
        out.account = [] {
            CellContainer *cells = cellContainerIfBuilt();
            return cells ? cells->read(globalUserProvider) : GlobalUserState{};
        };
    if (!out.notify) out.notify = [](const QString &text) { globalState().showNotifier(text); };
    if (!out.showMessage)
        out.showMessage = [](const QString &text) {
            detach(
                [](QString message) -> QCoro::Task<> {
                    auto asking = globalState().showMessage(message);
                    co_await std::move(asking);
                }(text),
                QStringLiteral("Plans page message failed"));
        };
    if (!out.isLoggedIn)
        out.isLoggedIn = []() -> QCoro::Task<bool> {
            auto asking = AuthChecker::isLoggedIn();
            const bool signedIn = co_await std::move(asking);
            co_return signedIn;
        };
    if (!out.payMethods)
        out.payMethods = []() -> QCoro::Task<std::vector<PayMethodConfig>> {
            auto loading = userService().getPayMethodConfig();
            std::vector<PayMethodConfig> methods = co_await std::move(loading);
            co_return methods;
        };
    if (!out.createPlanOrder)
        out.createPlanOrder = [](qint64 payType, qint64 planId) -> QCoro::Task<Json> {
            auto creating = userService().createPlanOrder(payType, planId);
            Json data = co_await std::move(creating);
            co_return data;
        };
    if (!out.paymentManager) out.paymentManager = [] { return &mv::paymentManager(); };
    if (!out.restartSubscriptionRefresh)
        out.restartSubscriptionRefresh = [] {
            if (CellContainer *cells = cellContainerIfBuilt())
                cells->notifier(globalUserProvider)->refreshSubscriptionInBackground(true);
        };
    if (!out.refreshUserData)
        out.refreshUserData = []() -> QCoro::Task<> {
            CellContainer *cells = cellContainerIfBuilt();
            if (!cells) co_return;
            auto user = cells->notifier(globalUserProvider);
            auto refreshing = user->refreshUserData();
            co_await std::move(refreshing);
        };
    if (!out.refreshMyPlans)
        out.refreshMyPlans = []() -> QCoro::Task<> {
            CellContainer *cells = cellContainerIfBuilt();
            if (!cells) co_return;
            auto plans = cells->notifier(myPlansListProvider);
            auto refreshing = plans->refresh();
            co_await std::move(refreshing);
        };
    if (!out.reloadPlanProducts)
        out.reloadPlanProducts = [] {
            if (CellContainer *cells = cellContainerIfBuilt()) cells->invalidate(planProductsProvider);
        };
    return out;
}

} // namespace mv
