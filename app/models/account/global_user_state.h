#pragma once
// The running client's account state. It lives in memory only: it has no JSON
// form and no text form, so it can be neither stored nor logged by accident;
// the tokens reach storage only through the stored login session.
#include "common/patch.h"
#include "models/account/balances.h"
#include "models/account/invite.h"
#include "models/account/user_info.h"

#include <optional>

namespace mv {

struct GlobalUserState {
    std::optional<UserInfo> userInfo;
    std::optional<CoinBalance> coinBalance;
    std::optional<PointsBalance> pointsBalance;
    std::optional<InviteStats> inviteStats;
    bool isLoggedIn = false; ///< holds an access token (guest accounts included)
    bool isLoading = false;  ///< a password or device sign-in is running
    bool isGuest = false;
    std::optional<QString> token;
    std::optional<QString> refreshToken;

    bool operator==(const GlobalUserState &) const = default;

    /// A changed copy: a field not passed keeps its value; an explicit
    /// std::nullopt clears one of the optional fields.
    struct Changes {
        Patch<UserInfo> userInfo;
        Patch<CoinBalance> coinBalance;
        Patch<PointsBalance> pointsBalance;
        Patch<InviteStats> inviteStats;
        std::optional<bool> isLoggedIn;
        std::optional<bool> isLoading;
        std::optional<bool> isGuest;
        Patch<QString> token;
        Patch<QString> refreshToken;
    };
    GlobalUserState copyWith(const Changes &c) const {
        GlobalUserState next;
        next.userInfo = c.userInfo.applyTo(userInfo);
        next.coinBalance = c.coinBalance.applyTo(coinBalance);
        next.pointsBalance = c.pointsBalance.applyTo(pointsBalance);
        next.inviteStats = c.inviteStats.applyTo(inviteStats);
        next.isLoggedIn = c.isLoggedIn.value_or(isLoggedIn);
        next.isLoading = c.isLoading.value_or(isLoading);
        next.isGuest = c.isGuest.value_or(isGuest);
        next.token = c.token.applyTo(token);
        next.refreshToken = c.refreshToken.applyTo(refreshToken);
        return next;
    }
};

} // namespace mv
