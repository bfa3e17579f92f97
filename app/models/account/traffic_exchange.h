#pragma once
// Offers of plan days for traffic, and the backend's receipt for one exchange.
#include "common/json.h"
#include "models/date_time.h"

#include <QString>

#include <vector>

namespace mv {

struct TrafficExchangeOption {
    qint64 trafficGb = 0; ///< traffic given up, in GB (> 0)
    qint64 vipDays = 0;   ///< plan days received (> 0)

    bool operator==(const TrafficExchangeOption &) const = default;

    /// Both values must be JSON integers above 0 (10.0 is refused); otherwise
    /// a DecodeError "Invalid traffic exchange option".
    static TrafficExchangeOption fromJson(const Json &j);
    /// A list of offers in the backend's order; one bad element fails the whole list.
    static std::vector<TrafficExchangeOption> listFromJson(const Json &j);
};

struct TrafficExchangeReceipt {
    qint64 days = 0;           ///< plan days received
    qint64 remainingBytes = 0; ///< traffic left after the exchange
    DateTime expiresAt;        ///< new end of the entitlement, local time

    bool operator==(const TrafficExchangeReceipt &) const = default;

    /// Reads the receipt and checks it against the request that was sent:
    /// same request id, same traffic amount, a remaining amount of at least 0
    /// and an end time after the epoch. An offer that does not read fails as
    /// the offer reader does; every other mismatch is a DecodeError "Invalid
    /// traffic exchange receipt".
    static TrafficExchangeReceipt fromResponse(const Json &data, const QString &requestId, qint64 trafficGb);
};

} // namespace mv
