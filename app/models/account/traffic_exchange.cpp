/*
 * Reads traffic-for-days offers and the receipt of one exchange, refusing anything out of range
 * instead of falling back to defaults. The receipt reader reuses the offer reader for the amount
 * and days, then compares the reply with the request that was sent.
 */
#include "models/account/traffic_exchange.h"

#include "common/app_exception.h"
#include "models/account/strict_json.h"

namespace mv {

namespace {

constexpr char kBadOption[] = "Invalid traffic exchange option";
constexpr char kBadReceipt[] = "Invalid traffic exchange receipt";
// The last moment a date can hold: 8.64e15 ms after the epoch.
constexpr qint64 kMaxDateSeconds = 8'640'000'000'000LL;

} // namespace

TrafficExchangeOption TrafficExchangeOption::fromJson(const Json &j) {
    if (!j.is_object()) throw DecodeError(kBadOption);
    const auto gb = j.find("traffic_gb");
    const auto days = j.find("vip_days");
    // The end tests come first because the iterators are read right after them.
    if (gb == j.end() || days == j.end() || !isJsonIntegerAtLeast(*gb, 1) || !isJsonIntegerAtLeast(*days, 1))
        throw DecodeError(kBadOption);
    return {gb->get<qint64>(), days->get<qint64>()};
}

std::vector<TrafficExchangeOption> TrafficExchangeOption::listFromJson(const Json &j) {
    if (!j.is_array()) throw DecodeError(kBadOption);
    std::vector<TrafficExchangeOption> out;
    out.reserve(j.size());
    // One throwing element discards those already read; an empty array gives an empty list.
    for (const Json &item : j)
        out.push_back(fromJson(item));
    return out;
}

TrafficExchangeReceipt TrafficExchangeReceipt::fromResponse(const Json &data, const QString &requestId,
                                                            qint64 trafficGb) {
    // Must run first: it proves that data is an object before the lookups below, and its failure
    // keeps the option message.
    const TrafficExchangeOption offer = TrafficExchangeOption::fromJson(data);
    const auto id = data.find("request_id");
    const auto remaining = data.find("remaining_bytes");
    const auto expired = data.find("expired_at");
    // Each iterator is compared with end before it is read, and the integer check ahead of get
    // ensures the value fits in qint64.
    const bool ok = id != data.end() && id->is_string() &&
                    QString::fromStdString(id->get<std::string>()) == requestId &&
                    offer.trafficGb == trafficGb && remaining != data.end() &&
                    isJsonIntegerAtLeast(*remaining, 0) && expired != data.end() &&
                    isJsonIntegerAtLeast(*expired, 1) && expired->get<qint64>() <= kMaxDateSeconds;
    if (!ok) throw DecodeError(kBadReceipt);
    TrafficExchangeReceipt receipt;
    receipt.days = offer.vipDays;
    receipt.remainingBytes = remaining->get<qint64>();
    // Seconds become microseconds: the largest allowed value, 8.64e12, gives 8.64e18, still below
    // the qint64 limit of about 9.22e18, so the cap also prevents overflow.
    receipt.expiresAt = DateTime::fromMicrosSinceEpoch(expired->get<qint64>() * 1'000'000LL);
    return receipt;
}

} // namespace mv
