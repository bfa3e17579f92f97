#pragma once
// Purchasable plans and the plans the account owns.
#include "common/record.h"

#include <optional>

namespace mv {

struct PlanProduct {
    qint64 planId = 0; ///< also the reward number when exchanged for points
    QString planName;
    qint64 planType = 0;
    qint64 durationDays = 0;
    qint64 transferEnable = 0; ///< bytes; 0 means unlimited
    qint64 speedLimit = 0;
    qint64 deviceLimit = 3;
    QString price; ///< decimal text
    qint64 coinPrice = 0;
    qint64 pointsPrice = 0; ///< 0: cannot be had for points
    std::optional<QString> originalPrice;
    std::optional<QString> planDesc;
    QStringList features;
    qint64 isHot = 0; ///< flags are integers on the wire and here
    qint64 isRecommend = 0;
    qint64 isDefault = 0;
    qint64 stock = -1;
    qint64 soldCount = 0;
    qint64 sortOrder = 0;

    bool operator==(const PlanProduct &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
    static constexpr std::string_view kRequired[] = {"planId",         "planName", "planType", "durationDays",
                                                     "transferEnable", "price",    "coinPrice"};
};
MV_RECORD(PlanProduct, planId, planName, planType, durationDays, transferEnable, speedLimit, deviceLimit,
          price, coinPrice, pointsPrice, originalPrice, planDesc, features, isHot, isRecommend, isDefault,
          stock, soldCount, sortOrder)

/// A plan the account owns; also kept in the plans cache.
struct UserPlan {
    std::optional<qint64> userPlanId;
    qint64 planId = 0;
    QString planName;
    std::optional<qint64> planType;
    std::optional<qint64> planDays;
    qint64 transferEnable = 0;
    qint64 usedFlow = 0;
    std::optional<qint64> remainingFlow; ///< absent: transferEnable - usedFlow
    qint64 status = 0;                   ///< 1 and 2 count as current
    std::optional<QString> statusText;
    std::optional<QString> startTime;
    std::optional<QString> endTime; ///< local "YYYY-MM-DD HH:MM:SS"
    QString createdAt;

    bool operator==(const UserPlan &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
    static constexpr std::string_view kRequired[] = {"planId", "planName", "transferEnable", "status",
                                                     "createdAt"};
};
MV_RECORD(UserPlan, userPlanId, planId, planName, planType, planDays, transferEnable, usedFlow, remainingFlow,
          status, statusText, startTime, endTime, createdAt)

/// One payment method the backend offers.
struct PayMethodConfig {
    QString label;
    qint64 value = 0; ///< the pay type sent with an order; 9001 is USDT
    QString eum;      ///< the method's code ("alipay", …)
    QString icon;

    bool operator==(const PayMethodConfig &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
    static constexpr bool kAllRequired = true;
};
MV_RECORD(PayMethodConfig, label, value, eum, icon)

} // namespace mv
