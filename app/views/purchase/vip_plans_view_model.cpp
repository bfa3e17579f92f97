/*
 * Follows the plans on sale while the page is open and maps each state to a list state and cards.
 * Choosing a plan opens the payment sheet with a success action that can outlive the page. That
 * action announces the purchase, refreshes the account and its plans, and runs the page's own
 * action only if the same opening is still on screen.
 */
#include "views/purchase/vip_plans_view_model.h"

#include "common/common_print.h"
#include "l10n/app_text.h"
#include "platform/detached.h"
#include "state/account_data.h"

namespace mv {

// The sheet requires every hook filled in, so it is given m_seams after withDefaults, not the raw
// argument.
VipPlansViewModel::VipPlansViewModel(const ViewServices &services, PurchaseSeams seams,
                                     QPointer<PaymentStatusDialogModel> statusDialog, QObject *parent)
    : CellViewModel(parent, &services.cells), m_seams(seams.withDefaults(services)),
      m_plans(new PlanCardListModel(this)),
      m_sheet(new PaymentSheetViewModel(m_seams, std::move(statusDialog), this)) {}

VipPlansViewModel::~VipPlansViewModel() = default;

void VipPlansViewModel::setListState(ListState state) {
    if (state == m_listState) return;
    m_listState = state;
    Q_EMIT listStateChanged();
}

void VipPlansViewModel::pageOpened() {
    if (m_pageOpen) return;
    ++m_opening;
    m_pageOpen = true;
    Q_EMIT pageOpenChanged();
    // The plans are followed only while the page is open, so each opening
    // shows the backend's current list.
    follow(planProductsProvider, [this](const AsyncValue<std::vector<PlanProduct>> &state) {
        // An error is tested first, and loading before the value, so an old list carried along by
        // either state is not shown as current.
        if (state.hasError()) {
            setListState(ListState::Failed);
        } else if (state.isLoading() || !state.value) {
            setListState(ListState::Loading);
        } else {
            // The cards are set before the state, so whoever reacts to Ready finds them in place.
            m_plans->setPlans(*state.value);
            setListState(state.value->empty() ? ListState::Empty : ListState::Ready);
        }
    });
}

void VipPlansViewModel::pageClosed() {
    if (!m_pageOpen) return;
    // Cleared before the teardown, so a second call made during it returns at once.
    m_pageOpen = false;
    unfollowAll();
    m_sheet->dismiss();
    m_successPayAction = nullptr;
    m_plans->setPlans({});
    setListState(ListState::Loading);
    Q_EMIT pageOpenChanged();
}

void VipPlansViewModel::retry() {
    setListState(ListState::Loading);
    m_seams.reloadPlanProducts();
}

void VipPlansViewModel::choosePlan(qint64 planId) {
    const PlanProduct *plan = m_plans->plan(planId);
    if (!m_pageOpen || !plan) return;
    if (!m_seams.account().isLoggedIn) {
        m_seams.showMessage(appText(QStringLiteral("请先登录")));
        return;
    }
    // Taken now, so the action still works once the page is gone.
    QPointer<VipPlansViewModel> self(this);
    const qint64 opening = m_opening;
    // A copy, because pageClosed clears the member while a payment may still be running.
    auto pageAction = m_successPayAction;
    const PurchaseSeams seams = m_seams;
    auto onPaid = [self, opening, pageAction, seams] {
        detach(afterPurchase(self, opening, pageAction, seams),
               QStringLiteral("After-purchase refresh failed"));
    };
    m_sheet->openFor(PaymentSheetViewModel::Plan{plan->planId, plan->planName, plan->price},
                     std::move(onPaid));
}

// Uses only its by-value parameters, which live in the coroutine frame, and self may turn null
// during either wait. The two refreshes have separate try blocks, so a failure in the first still
// lets the second run.
QCoro::Task<> VipPlansViewModel::afterPurchase(QPointer<VipPlansViewModel> self, qint64 opening,
                                               std::function<void()> pageAction, PurchaseSeams seams) {
    seams.notify(QStringLiteral("购买成功"));
    try {
        seams.restartSubscriptionRefresh();
        auto refreshing = seams.refreshUserData();
        co_await std::move(refreshing);
    } catch (...) {
        commonPrint().logError(QStringLiteral("[套餐直购] 刷新用户数据失败"), std::current_exception());
    }
    try {
        auto refreshing = seams.refreshMyPlans();
        co_await std::move(refreshing);
    } catch (...) {
        commonPrint().logError(QStringLiteral("[套餐直购] 刷新套餐失败"), std::current_exception());
    }
    // If opening 1 started the payment and the page was closed and reopened as 2, the numbers
    // differ and the old action is skipped.
    if (self && self->m_pageOpen && self->m_opening == opening && pageAction) pageAction();
}

} // namespace mv
