/*
 * Mirrors two followed cells, the user's subscription and the plans list, into members and derives
 * the page's state and figures from them on each read. Either cell's update emits changed, which
 * makes QML read the derived values again. A refresh runs as a detached coroutine with its own
 * flag and signal, and its new data arrives through the same two followers.
 */
#include "views/account/my_plans_model.h"

#include "platform/detached.h"
#include "state/account_data.h"
#include "state/global_user.h"
#include "views/account/account_tab_model.h"
#include "views/root/view_services.h"

namespace mv {

MyPlansModel::MyPlansModel(const ViewServices &services, QObject *parent)
    : CellViewModel(parent, &services.cells) {
    follow(globalUserProvider.select([](const GlobalUserState &s) {
        return s.userInfo ? s.userInfo->subscribeInfo : std::optional<UserSubscribeInfo>();
    }),
           [this](const std::optional<UserSubscribeInfo> &info) {
               m_subscription = info;
               Q_EMIT changed();
           });
    follow(myPlansListProvider, [this](const MyPlansList::State &state) {
        // Loading and failure count just while there is no value, so a reload or a failed refresh
        // leaves plans already received on the page.
        m_loading = state.isLoading() && !state.value;
        m_failed = state.hasError() && !state.value;
        if (state.value) m_plans = *state.value;
        Q_EMIT changed();
    });
}

TrafficSummary MyPlansModel::summary() const {
    return buildTrafficSummary(m_plans, m_subscription).value_or(TrafficSummary::zero());
}

QString MyPlansModel::view() const {
    if (m_loading) return QStringLiteral("loading");
    if (m_failed) return QStringLiteral("error");
    // Without plans, a subscription that has figures still leads to the overview.
    if (m_plans.empty() && !buildTrafficSummary(m_plans, m_subscription)) return QStringLiteral("empty");
    return QStringLiteral("overview");
}

QString MyPlansModel::remainingText() const {
    return TrafficFigures::remainingText(summary());
}

QString MyPlansModel::usageText() const {
    return TrafficFigures::usageText(summary());
}

void MyPlansModel::refresh() {
    if (m_refreshing) return;
    m_refreshing = true;
    Q_EMIT refreshingChanged();
    detach(runRefresh(QPointer<MyPlansModel>(this)), QStringLiteral("My plans refresh failed"));
}

QCoro::Task<> MyPlansModel::runRefresh(QPointer<MyPlansModel> self) {
    // Both notifiers are fetched before the first wait, while the model is surely alive; after
    // that, self is not used until it has been checked.
    auto user = self->cells().notifier(globalUserProvider);
    auto plans = self->cells().notifier(myPlansListProvider);
    try {
        auto records = user->refreshUserData();
        co_await std::move(records);
        // Reached when the user refresh did not throw; otherwise the plans are not reloaded in
        // this run.
        auto reloading = plans->refresh();
        co_await std::move(reloading);
    } catch (...) {
        // Both keep what they had and report their own failures.
    }
    if (!self) co_return;
    self->m_refreshing = false;
    Q_EMIT self->refreshingChanged();
}

} // namespace mv
