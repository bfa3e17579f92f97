/*
 * Judges the plan from account state already in memory, while the sign-in answer comes from the
 * stored session, so the two can differ. Neither question contacts the backend.
 */
#include "state/account_status.h"

#include "common/clock.h"
#include "platform/preferences.h"
#include "platform/stored_auth_session.h"
#include "state/global_user.h"

namespace mv {

bool accountPlanUsable(const GlobalUserState &state, const QDateTime &now) {
    if (!state.isLoggedIn || !state.userInfo || !state.userInfo->subscribeInfo) return false;
    const UserSubscribeInfo &plan = *state.userInfo->subscribeInfo;
    // A missing or zero expiry means the plan does not expire; otherwise it ends at that very
    // second.
    const qint64 expiredAt = plan.expiredAt.value_or(0);
    if (expiredAt > 0 && now.toSecsSinceEpoch() >= expiredAt) return false;
    const qint64 allowance = plan.transferEnable.value_or(0);
    if (allowance <= 0) return false;
    // The reported total takes precedence over `d`. Using 100 of 100 is already too much, 99 is
    // not.
    const qint64 used = plan.totalUsed ? *plan.totalUsed : plan.d.value_or(0);
    return used < allowance;
}

QCoro::Task<bool> StoredSessionAccountStatus::hasSignedInSession() {
    PreferencesStore *store = m_preferences.store();
    auto reading = StoredAuthSession::read(store);
    const StoredAuthSession session = co_await std::move(reading);
    co_return session.token && !session.token->isEmpty();
}

QCoro::Task<bool> StoredSessionAccountStatus::isPlanUsable() {
    const GlobalUserState state = m_cells.read(globalUserProvider);
    co_return accountPlanUsable(state, appClock().now());
}

} // namespace mv
