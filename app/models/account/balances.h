#pragma once
// The account's coin and points balances, and the result of spending points.
#include "common/record.h"

#include <optional>

namespace mv {

struct CoinBalance {
    qint64 userId = 0;
    QString balance; ///< decimal text as sent ("12.50")

    bool operator==(const CoinBalance &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
    static constexpr bool kAllRequired = true;
};
MV_RECORD(CoinBalance, userId, balance)

struct PointsBalance {
    qint64 userId = 0;
    qint64 points = 0;

    bool operator==(const PointsBalance &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
    static constexpr bool kAllRequired = true;
};
MV_RECORD(PointsBalance, userId, points)

/// The result of exchanging points for a plan.
struct ExchangePointsOutput {
    std::optional<qint64> rewardLogId;
    std::optional<QString> rewardName;
    qint64 pointsCost = 0;
    qint64 remainingPoints = 0;
    std::optional<qint64> userPlanId;
    std::optional<QString> createdAt;

    bool operator==(const ExchangePointsOutput &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
    static constexpr std::string_view kRequired[] = {"pointsCost", "remainingPoints"};
};
MV_RECORD(ExchangePointsOutput, rewardLogId, rewardName, pointsCost, remainingPoints, userPlanId, createdAt)

} // namespace mv
