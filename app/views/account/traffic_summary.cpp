/*
 * Reduces subscription figures or a list of plans to one summary, and formats byte counts.
 * buildTrafficSummary() tries the subscription first and turns to the plans when that yields
 * nothing; an empty result means there is nothing to show, which differs from a summary of zeros.
 * Negative byte figures are raised to zero before they are added up.
 */
#include "views/account/traffic_summary.h"

#include <algorithm>

namespace mv {

namespace {
qint64 atLeastZero(qint64 v) {
    return v < 0 ? 0 : v;
}
} // namespace

double TrafficSummary::usagePercent() const {
    // Also keeps the division below from meeting a zero quota. With 120 used of 100, the 120
    // percent is cut to 100.
    if (isUnlimited || totalBytes <= 0) return 0;
    const double percent = double(usedBytes) / double(totalBytes) * 100.0;
    return std::clamp(percent, 0.0, 100.0);
}

qint64 daysFromTimestamp(qint64 seconds, const QDateTime &now) {
    if (seconds <= 0) return 0;
    // Dates are compared, not hours: at 23:50, an end at 00:10 the next day is one day away.
    const QDate today = now.toLocalTime().date();
    const QDate end = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().date();
    return std::max<qint64>(0, today.daysTo(end));
}

qint64 calculatePlanRemainingDays(const std::optional<QString> &endTime, const QDateTime &now) {
    if (!endTime || endTime->isEmpty()) return 0;
    QString text = *endTime;
    text.replace(u' ', u'T');
    QDateTime end = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!end.isValid()) end = QDateTime::fromString(text, Qt::ISODate);
    if (!end.isValid()) return 0;
    // Division drops the part day: 36 hours left give 1, 12 hours give 0. A past end turns
    // negative and is clamped to 0.
    const qint64 days = now.msecsTo(end) / (24LL * 3600 * 1000);
    return std::clamp<qint64>(days, 0, 999);
}

std::optional<TrafficSummary> buildSubscribeTrafficSummary(const std::optional<UserSubscribeInfo> &info,
                                                           const QDateTime &now) {
    if (!info) return std::nullopt;
    TrafficSummary s;
    s.totalBytes = atLeastZero(info->transferEnable.value_or(0));
    s.usedBytes = atLeastZero(info->totalUsed.value_or(0));
    s.remainingBytes = atLeastZero(s.totalBytes - s.usedBytes);
    s.remainingDays = daysFromTimestamp(info->expiredAt.value_or(0), now);
    // Used bytes alone do not make a summary. A quota whose time has run out still does, with 0
    // days.
    if (s.totalBytes == 0 && s.remainingBytes == 0 && s.remainingDays == 0) return std::nullopt;
    return s;
}

std::optional<TrafficSummary> buildPlanTrafficSummary(const std::vector<UserPlan> &activePlans,
                                                      const QDateTime &now) {
    if (activePlans.empty()) return std::nullopt;
    TrafficSummary s;
    for (const UserPlan &plan : activePlans) {
        const qint64 quota = atLeastZero(plan.transferEnable);
        const qint64 used = atLeastZero(plan.usedFlow);
        // A remaining figure supplied with the plan wins over the computed one. Without it, a
        // quota of 100 with 120 used leaves 0, not -20.
        const qint64 left = atLeastZero(plan.remainingFlow ? *plan.remainingFlow : quota - used);
        // The raw quota is tested, so a negative one counts as 0 bytes but not as unlimited.
        if (plan.transferEnable == 0) s.isUnlimited = true;
        s.totalBytes += quota;
        s.usedBytes += used;
        s.remainingBytes += left;
        // Bytes add up, but days take the longest plan: 10 and 30 days give 30.
        s.remainingDays = std::max(s.remainingDays, calculatePlanRemainingDays(plan.endTime, now));
    }
    if (s.isUnlimited || s.totalBytes != 0 || s.remainingBytes != 0) return s;
    return std::nullopt;
}

std::optional<TrafficSummary> buildTrafficSummary(const std::vector<UserPlan> &plans,
                                                  const std::optional<UserSubscribeInfo> &info,
                                                  const QDateTime &now) {
    if (auto fromSubscription = buildSubscribeTrafficSummary(info, now)) return fromSubscription;
    std::vector<UserPlan> active;
    for (const UserPlan &p : plans)
        if (p.status == 1 || p.status == 2) active.push_back(p);
    return buildPlanTrafficSummary(active, now);
}

QString formatTrafficFlow(qint64 bytes) {
    if (bytes <= 0) return QStringLiteral("0GB");
    constexpr qint64 kGiB = 1LL << 30;
    constexpr qint64 kMiB = 1LL << 20;
    // Units step by 1024: 1610612736 bytes give "1.50GB", and 512 bytes give "0.5KB".
    if (bytes >= kGiB) return QString::number(double(bytes) / double(kGiB), 'f', 2) + QStringLiteral("GB");
    if (bytes >= kMiB) return QString::number(double(bytes) / double(kMiB), 'f', 1) + QStringLiteral("MB");
    return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral("KB");
}

} // namespace mv
