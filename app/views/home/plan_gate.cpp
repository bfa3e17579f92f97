/*
 * Derives the connect and speed-test decisions and the plan button's figures from an account state
 * and a time passed in, keeping no state of its own. Both gates read their figures through
 * `planQuota` and test in a fixed order, so the first condition that matches picks the notice.
 */
#include "plan_gate.h"

#include <algorithm>

namespace mv {

bool PlanQuota::expired(const QDateTime &now) const {
    // `expiredAt` is in seconds and is scaled to milliseconds for the comparison; 0 or less never
    // expires.
    return expiredAt > 0 && now.toMSecsSinceEpoch() >= expiredAt * 1000;
}

std::optional<PlanQuota> planQuota(const GlobalUserState &user) {
    if (!user.userInfo || !user.userInfo->subscribeInfo) return std::nullopt;
    const UserSubscribeInfo &info = *user.userInfo->subscribeInfo;
    PlanQuota q;
    q.quota = info.transferEnable.value_or(0);
    // A reported total of 0 is kept; `d` is read only when the total is absent.
    q.used = info.totalUsed ? *info.totalUsed : info.d.value_or(0);
    q.expiredAt = info.expiredAt.value_or(0);
    return q;
}

PlanGateDecision checkVipAndFlow(const GlobalUserState &user, const QDateTime &now) {
    if (!user.isLoggedIn) return {false, QStringLiteral("请登录后再操作"), false};
    const auto q = planQuota(user);
    if (!q) return {false, QStringLiteral("套餐信息加载中，请稍候"), false};
    // Expiry comes before the traffic test, so an expired plan with traffic left is refused. A
    // quota of 0 skips to the last notice, even when expired.
    if (q->quota > 0 && q->expired(now)) return {false, QStringLiteral("套餐已过期，请购买流量包"), true};
    if (q->quota > 0 && q->used < q->quota) return {true, {}, false};
    if (q->quota > 0) return {false, QStringLiteral("流量已用完，请购买流量包"), true};
    return {false, QStringLiteral("请购买流量包后使用"), true};
}

std::optional<QString> getSpeedTestBlockReason(const GlobalUserState &user, bool running,
                                               const QDateTime &now) {
    if (running) return QStringLiteral("测速请关闭VPN 进行测速");
    if (!user.isLoggedIn) return QStringLiteral("请登录后再测速");
    const auto q = planQuota(user);
    // Unlike in `checkVipAndFlow`, expiry counts here even with a quota of 0.
    if (q && q->expired(now)) return QStringLiteral("您的VIP已到期");
    if (q && q->quota > 0 && q->used < q->quota) return std::nullopt;
    if (q && q->quota > 0) return QStringLiteral("您的流量已用完");
    return QStringLiteral("请购买流量包后再测速");
}

PlanButtonFigures planButtonFigures(const GlobalUserState &user, const QDateTime &now) {
    PlanButtonFigures out;
    const UserSubscribeInfo *info =
        user.userInfo && user.userInfo->subscribeInfo ? &*user.userInfo->subscribeInfo : nullptr;
    out.vip = user.isLoggedIn && info && info->isVip;
    // Here the used amount is totalUsed alone.
    const qint64 quota = info ? info->transferEnable.value_or(0) : 0;
    const qint64 used = info ? info->totalUsed.value_or(0) : 0;
    // Overuse is clamped to 0; 7516192768 bytes left show as "7.0".
    const double gib = double(std::max<qint64>(0, quota - used)) / 1024.0 / 1024.0 / 1024.0;
    out.remaining = QString::number(gib, 'f', 1);
    const qint64 expiry = info ? info->expiredAt.value_or(0) : 0;
    if (expiry >= 1) {
        const QDate end = QDateTime::fromSecsSinceEpoch(expiry).toLocalTime().date();
        const QDate today = now.toLocalTime().date();
        // Counts local calendar days, not 24-hour spans: an expiry later today gives 0, one just
        // after midnight gives 1.
        out.daysLeft = int(std::max<qint64>(0, today.daysTo(end)));
    }
    return out;
}

} // namespace mv
