/*
 * Reads subscription figures under the core's capitalised keys and passes them on as
 * SubscriptionInfo, both for a bare value and for the field of a provider record.
 */
#include "models/core_provider.h"

namespace mv {

namespace {

struct CoreSubscriptionFigures {
    qint64 upload = 0;
    qint64 download = 0;
    qint64 total = 0;
    qint64 expire = 0;
    bool operator==(const CoreSubscriptionFigures &) const = default;
    static constexpr KeyOverride kKeyOverrides[] = {
        {"upload", "Upload"}, {"download", "Download"}, {"total", "Total"}, {"expire", "Expire"}};
};
MV_RECORD(CoreSubscriptionFigures, upload, download, total, expire)

std::optional<SubscriptionInfo> fromCoreFigures(const Json &j, const std::string &path) {
    if (j.is_null()) return std::nullopt;
    CoreSubscriptionFigures f;
    decodeInto(j, f, path);
    // Filled by position, so this order must stay in step with the members of SubscriptionInfo.
    return SubscriptionInfo{f.upload, f.download, f.total, f.expire};
}

} // namespace

std::optional<SubscriptionInfo> subscriptionInfoFormCore(const Json &j) {
    // A bare value has no enclosing key, hence the empty path.
    return fromCoreFigures(j, std::string());
}

std::optional<SubscriptionInfo>
FieldCodec<&ExternalProvider::subscriptionInfo>::decode(const Json &j, const std::string &path) {
    return fromCoreFigures(j, path);
}

} // namespace mv
