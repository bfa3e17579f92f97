#pragma once
// The account's traffic at a glance: quota, used and remaining bytes, days
// left and whether the traffic is unlimited, from the subscription figures
// or else from the plans the account owns. Pure functions of their
// arguments and the local date and time.
#include "models/account/plan.h"
#include "models/account/user_info.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace mv {

struct TrafficSummary {
    qint64 totalBytes = 0;
    qint64 usedBytes = 0;
    qint64 remainingBytes = 0;
    qint64 remainingDays = 0;
    bool isUnlimited = false;

    bool operator==(const TrafficSummary &) const = default;

    /// Used share of the quota in percent, 0–100; 0 when unlimited or without a quota.
    double usagePercent() const;
    /// All figures zero.
    static TrafficSummary zero() { return {}; }
};

/// The subscription's summary when it has figures, else the active plans'.
std::optional<TrafficSummary> buildTrafficSummary(const std::vector<UserPlan> &plans,
                                                  const std::optional<UserSubscribeInfo> &info,
                                                  const QDateTime &now = QDateTime::currentDateTime());
std::optional<TrafficSummary>
buildSubscribeTrafficSummary(const std::optional<UserSubscribeInfo> &info,
                             const QDateTime &now = QDateTime::currentDateTime());
std::optional<TrafficSummary> buildPlanTrafficSummary(const std::vector<UserPlan> &activePlans,
                                                      const QDateTime &now = QDateTime::currentDateTime());
/// Whole days until a plan's end ("YYYY-MM-DD HH:MM:SS", local), 0–999.
qint64 calculatePlanRemainingDays(const std::optional<QString> &endTime,
                                  const QDateTime &now = QDateTime::currentDateTime());
/// Calendar days from today to the local date of `seconds` (Unix time);
/// never negative, so a night of a clock change loses no day.
qint64 daysFromTimestamp(qint64 seconds, const QDateTime &now = QDateTime::currentDateTime());
/// "0GB", "512.0KB", "1.0MB", "5.00GB".
QString formatTrafficFlow(qint64 bytes);

} // namespace mv
