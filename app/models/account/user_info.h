#pragma once
// The signed-in account's information and its subscription figures, as the
// backend's user-information endpoint sends them.
#include "common/record.h"

#include <optional>

namespace mv {

/// Subscription figures inside the account information. Every figure but the
/// VIP flag may be absent.
struct UserSubscribeInfo {
    bool isVip = false;                   ///< holds a paid entitlement
    std::optional<qint64> t;              ///< carried as sent
    std::optional<qint64> u;              ///< uploaded bytes
    std::optional<qint64> d;              ///< downloaded bytes; the used amount when totalUsed is absent
    std::optional<qint64> speedLimit;     ///< carried as sent
    std::optional<qint64> transferEnable; ///< allowance in bytes; absent or <= 0: no allowance
    std::optional<qint64> totalUsed;      ///< traffic used, in bytes
    std::optional<QString> subscribeUrl;  ///< a credential: never stored, never shown
    std::optional<qint64> expiredAt;      ///< Unix seconds; absent or <= 0: no end date

    bool operator==(const UserSubscribeInfo &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
};
MV_RECORD(UserSubscribeInfo, isVip, t, u, d, speedLimit, transferEnable, totalUsed, subscribeUrl, expiredAt)

struct UserInfo {
    std::optional<qint64> userId;
    std::optional<QString> userAccount;
    std::optional<QString> userName;
    std::optional<QString> userAvatar;
    std::optional<QString> userEmail;
    std::optional<QString> userPhone;
    QString inviteCode; ///< the account's own code; a number on the wire becomes its digits
    bool hasPassword = false;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;
    std::optional<UserSubscribeInfo> subscribeInfo;

    bool operator==(const UserInfo &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;

    /// The same information without the subscription URL: the form that may
    /// be kept on disk (the URL grants access to the account's nodes).
    UserInfo withoutSubscribeUrl() const;
};
MV_RECORD(UserInfo, userId, userAccount, userName, userAvatar, userEmail, userPhone, inviteCode, hasPassword,
          createdAt, updatedAt, subscribeInfo)

/// The invitation code arrives as a string or as a number; both give the same text.
template<> struct FieldCodec<&UserInfo::inviteCode> {
    static Json encode(const QString &code) { return Json(code.toStdString()); }
    static QString decode(const Json &j, const std::string &path);
};

} // namespace mv
