#pragma once
// What the core reports beside its proxies: delay-test answers and the rule
// and proxy providers it loaded.
#include "common/record.h"
#include "models/date_time.h"
#include "models/profile.h"

#include <optional>

namespace mv {

/// A delay-test answer, also the payload of a delay event.
struct Delay {
    QString name;
    QString url;
    /// Milliseconds; -1 for a failed test; null when the core sent none.
    std::optional<int> value;

    bool operator==(const Delay &) const = default;
    static constexpr std::string_view kRequired[] = {"name", "url"};
};
MV_RECORD(Delay, name, url, value)

/// The core's form of a provider's subscription figures ("Upload",
/// "Download", "Total", "Expire"; missing ones 0); null gives nothing.
std::optional<SubscriptionInfo> subscriptionInfoFormCore(const Json &j);

struct ExternalProvider {
    QString name;
    QString type;
    std::optional<QString> path;
    qint64 count = 0;
    /// Read in the core's capitalised form, written in the stored form of
    /// SubscriptionInfo: a provider record does not read its own output back.
    std::optional<SubscriptionInfo> subscriptionInfo;
    bool isUpdating = false;
    QString vehicleType;
    DateTime updateAt;

    bool operator==(const ExternalProvider &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Kebab;
    static constexpr KeyOverride kKeyOverrides[] = {{"isUpdating", "isUpdating"}};
    static constexpr std::string_view kRequired[] = {"name", "type", "count", "vehicleType", "updateAt"};
};
MV_RECORD(ExternalProvider, name, type, path, count, subscriptionInfo, isUpdating, vehicleType, updateAt)

template<> struct FieldCodec<&ExternalProvider::subscriptionInfo> {
    static Json encode(const std::optional<SubscriptionInfo> &v) { return toJson(v); }
    static std::optional<SubscriptionInfo> decode(const Json &j, const std::string &path);
};

} // namespace mv
