#pragma once
// What the plans page, the payment-method sheet and the payment status
// dialog reach outside themselves: the account, the notice line and the
// confirmation dialog, the account API's payment calls, the sign-in check,
// the payment poller and the refreshes after a purchase. Each member left
// empty takes the service of the ViewServices the plans page is built with;
// tests fill in recorders.
#include "common/json.h"
#include "models/account/global_user_state.h"
#include "models/account/plan.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

namespace mv {

class PaymentManager;
struct ViewServices;

struct PurchaseSeams {
    /// The account as the account cell holds it.
    std::function<GlobalUserState()> account;
    /// Shows a notice of a source text (translated where it is shown).
    std::function<void(const QString &text)> notify;
    /// Shows a confirmation dialog with one translated text; its answer is not used.
    std::function<void(const QString &text)> showMessage;
    /// Whether a signed-in session exists, asked at the moment of paying.
    std::function<QCoro::Task<bool>()> isLoggedIn;
    /// The payment methods the backend offers.
    std::function<QCoro::Task<std::vector<PayMethodConfig>>()> payMethods;
    /// Creates a plan order; the reply's "data".
    std::function<QCoro::Task<Json>(qint64 payType, qint64 planId)> createPlanOrder;
    /// The process-wide payment poller.
    std::function<PaymentManager *()> paymentManager;
    /// Restarts the background subscription refresh.
    std::function<void()> restartSubscriptionRefresh;
    /// Reloads the account records (user information and balances).
    std::function<QCoro::Task<>()> refreshUserData;
    /// Reloads the account's plans.
    std::function<QCoro::Task<>()> refreshMyPlans;
    /// Reloads the plans on sale.
    std::function<void()> reloadPlanProducts;

    /// Fills every empty member with the service of `services`.
    PurchaseSeams withDefaults(const ViewServices &services) const;
};

} // namespace mv
