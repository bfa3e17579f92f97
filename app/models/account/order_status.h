#pragma once
// Status of plan orders, coin recharge orders and USDT plan orders.
#include "common/record.h"

#include <optional>

namespace mv {

/// Order states the payment poller reads.
inline constexpr qint64 kOrderStatusPaid = 20000;
inline constexpr qint64 kOrderStatusFailed = 30000;
/// The pay type of USDT.
inline constexpr qint64 kUsdtPayType = 9001;

struct PlanOrderStatus {
    QString orderNo;
    qint64 planId = 0;
    std::optional<QString> planName;
    QString amount; ///< decimal text
    qint64 status = 0;
    std::optional<QString> statusText;
    std::optional<QString> payH5Url;
    std::optional<qint64> userPlanId;
    std::optional<QString> createdAt;
    std::optional<QString> paidAt;

    bool operator==(const PlanOrderStatus &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
    static constexpr std::string_view kRequired[] = {"orderNo", "planId", "amount", "status"};
};
MV_RECORD(PlanOrderStatus, orderNo, planId, planName, amount, status, statusText, payH5Url, userPlanId,
          createdAt, paidAt)

struct RechargeOrderStatus {
    qint64 orderId = 0;
    QString orderNo;
    qint64 productId = 0;
    QString amount;
    QString coinAmount;
    qint64 status = 0;
    QString statusText;
    std::optional<QString> payH5Url;
    QString createdAt;
    std::optional<QString> paidAt;

    bool operator==(const RechargeOrderStatus &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
    static constexpr std::string_view kRequired[] = {"orderId",    "orderNo", "productId",  "amount",
                                                     "coinAmount", "status",  "statusText", "createdAt"};
};
MV_RECORD(RechargeOrderStatus, orderId, orderNo, productId, amount, coinAmount, status, statusText, payH5Url,
          createdAt, paidAt)

/// The "usdt" details of a USDT order. A missing or null key takes its
/// default; a value of another kind fails with a message of its own.
struct UsdtOrderInfo {
    QString paymentProvider;
    QString tradeId;
    QString currency;
    QString amount;
    QString network;
    QString token; ///< the crypto token's name
    QString quotedAmount;
    QString receiveAddress;
    QString payH5Url;
    qint64 expiresAt = 0;
    qint64 gatewayStatus = -1;
    bool entitlementPending = true;
    QString blockTransactionId;

    bool operator==(const UsdtOrderInfo &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
};
MV_RECORD(UsdtOrderInfo, paymentProvider, tradeId, currency, amount, network, token, quotedAmount,
          receiveAddress, payH5Url, expiresAt, gatewayStatus, entitlementPending, blockTransactionId)

struct UsdtOrderStatus {
    std::optional<qint64> orderId;
    QString orderNo; ///< kept as sent (untrimmed)
    qint64 status = 0;
    QString statusText;
    UsdtOrderInfo usdt;

    bool operator==(const UsdtOrderStatus &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
};
MV_RECORD(UsdtOrderStatus, orderId, orderNo, status, statusText, usdt)

// The USDT readers check the reply in a fixed order and fail with messages
// the payment flow reports ("Missing USDT order identity", …).
template<> struct JsonCodec<UsdtOrderInfo> {
    static Json encode(const UsdtOrderInfo &v) { return recordToJson(v); }
    static UsdtOrderInfo decode(const Json &j, const std::string &path);
};
template<> struct JsonCodec<UsdtOrderStatus> {
    /// "order_id" only when set.
    static Json encode(const UsdtOrderStatus &v);
    static UsdtOrderStatus decode(const Json &j, const std::string &path);
};

} // namespace mv
