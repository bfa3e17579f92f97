#pragma once
// The account's signed-in devices, the answer to revoking them, and the
// answer to an account-cancellation request.
#include "common/record.h"

#include <vector>

namespace mv {

struct UserSessionItem {
    QString sessionId;
    QString deviceCode;
    qint64 platform = 0;
    QString platformName = QStringLiteral("未知设备");
    QString version;
    bool isCurrent = false;
    QString updatedAt;

    bool operator==(const UserSessionItem &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
};
MV_RECORD(UserSessionItem, sessionId, deviceCode, platform, platformName, version, isCurrent, updatedAt)

struct UserSessionListResult {
    qint64 total = 0; ///< null or missing: the number of sessions read
    qint64 maxDevices = 10;
    std::vector<UserSessionItem> sessions;

    bool operator==(const UserSessionListResult &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
    static constexpr KeyOverride kKeyOverrides[] = {{"sessions", "list"}};
};
MV_RECORD(UserSessionListResult, total, maxDevices, sessions)

struct UserSessionRevokeResult {
    qint64 revokedCount = 0;

    bool operator==(const UserSessionRevokeResult &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
};
MV_RECORD(UserSessionRevokeResult, revokedCount)

struct UserCancellationResult {
    qint64 gracePeriodDays = 7;

    bool operator==(const UserCancellationResult &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
};
MV_RECORD(UserCancellationResult, gracePeriodDays)

// Each of these also checks the kind of keys it does not keep ("login_at"
// must be text or null, …), and the list skips elements that are not objects.
template<> struct JsonCodec<UserSessionItem> {
    static Json encode(const UserSessionItem &v) { return recordToJson(v); }
    static UserSessionItem decode(const Json &j, const std::string &path);
};
template<> struct JsonCodec<UserSessionListResult> {
    static Json encode(const UserSessionListResult &v) { return recordToJson(v); }
    static UserSessionListResult decode(const Json &j, const std::string &path);
};
template<> struct JsonCodec<UserSessionRevokeResult> {
    static Json encode(const UserSessionRevokeResult &v) { return recordToJson(v); }
    static UserSessionRevokeResult decode(const Json &j, const std::string &path);
};
template<> struct JsonCodec<UserCancellationResult> {
    static Json encode(const UserCancellationResult &v) { return recordToJson(v); }
    static UserCancellationResult decode(const Json &j, const std::string &path);
};

} // namespace mv
