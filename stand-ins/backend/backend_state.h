#pragma once
// The fake service's own state: accounts, device sessions, tokens, orders and
// the idempotency memos of refresh and traffic exchange.
#include "scenarios.h"

#include <QHash>
#include <QString>

#include <map>
#include <optional>
#include <set>
#include <variant>

namespace mv::fake {

/// A business error: HTTP 200 with {"code", "msg"}.
struct BusinessError {
    long long code;
    QString msg;
};

struct Session {
    QString id;
    int userId = 0;
    QString deviceCode;
    int platform = 4;
    QString platformName;
    QString version;
    QString clientCode;
    QString loginAt;
    QString updatedAt;
    std::optional<QString> expiresAt;
    bool revoked = false;
};

struct User {
    int id = 0;
    QString account;   ///< empty for a device (guest) user
    QString password;  ///< empty: no password set
    QString machCode;  ///< the device a guest user belongs to
    Json profile;      ///< the text fields of the user-info reply
    Json subscription; ///< the "subscribe_info" object
    QString coinBalance;
    long long points = 0;
    Json plans = Json::array(); ///< owned plans (UserPlan objects)
    QString filledInviteCode;
    std::set<long long> claimedLevels;
    Json rewardRecords = Json::array(); ///< rewards claimed here, newest first
    bool cancellationPending = false;
};

struct AccessToken {
    int userId = 0;
    QString sessionId;
    qint64 expiresAt = 0; ///< Unix seconds
    bool expired = false;
};

struct RefreshToken {
    int userId = 0;
    QString sessionId;
    bool revoked = false;
};

struct Order {
    QString orderNo;
    int orderId = 0;
    int userId = 0;
    long long planId = 0; ///< product id for coin recharge orders
    long long payType = 0;
    QString planName;
    QString amount;
    long long status = kOrderOpen;
    int polls = 0;
    int usdtPendingPolls = 0; ///< status polls after payment that still report the entitlement pending
    bool recharge = false;
    QString coinAmount;
    QString payUrl;
    QString createdAt;
    std::optional<QString> paidAt;
    std::optional<long long> userPlanId;

    static constexpr long long kOrderOpen = 10000;
    static constexpr long long kOrderPaid = 20000;
    static constexpr long long kOrderFailed = 30000;
};

struct TokenPair {
    QString access;
    QString refresh;
    QString expireTime;
};

class BackendState {
public:
    /// `fixtures` is the merged content of the fixture files.
    BackendState(Json fixtures, QString demoPassword);

    [[nodiscard]] const Json &fixtures() const { return m_fx; }
    [[nodiscard]] static QString nowText(qint64 offsetSecs = 0);
    [[nodiscard]] static qint64 nowSecs();

    /// Password login when `account` is given, else device login by `machCode`.
    /// Returns the login reply's "data", or a business error.
    std::variant<Json, BusinessError> login(const std::optional<QString> &account,
                                            const std::optional<QString> &password, const QString &machCode,
                                            const QString &version, const QString &clientCode);
    /// Refresh, idempotent per (refresh token, request id).
    std::variant<Json, BusinessError> refresh(const QString &refreshToken, const QString &requestId,
                                              bool withoutNewRefresh);

    /// The account behind a valid access token and its session id, or nothing (→ HTTP 401).
    User *authenticate(const QByteArray &token, QString *sessionId = nullptr);
    User *user(int id);
    [[nodiscard]] bool accountExists(const QString &account) const;
    /// The name of whoever was issued the invitation code (case does not
    /// matter): an account's own code or one of the fixture's issued codes.
    [[nodiscard]] std::optional<QString> inviterOf(const QString &code) const;

    [[nodiscard]] Json userInfo(const User &u) const;
    [[nodiscard]] Json sessions(const User &u, const QString &currentSession) const;
    /// Revokes sessions of `u`: every other one when `sessionId` is empty. Returns the count
    /// and whether the current one was among them; unknown id → nothing.
    std::optional<std::pair<int, bool>> revokeSessions(const User &u, const QString &sessionId,
                                                       const QString &current);

    /// Expires access tokens: one token, one user's (userId > 0) or all. Returns how many.
    int expireTokens(const QString &token, int userId);
    /// Revokes refresh tokens likewise.
    int revokeRefreshTokens(const QString &token, int userId);

    Order &addOrder(Order order);
    Order *order(const QString &orderNo, int userId);
    /// Applies a status change (paying adds the plan to the owner's plans).
    void setOrderStatus(Order &order, long long status);

    /// Traffic exchange memo: (user, request id) → the receipt first given.
    std::map<std::pair<int, QString>, Json> trafficReceipts;

    int paidAfterPolls = 0;   ///< 0: orders stay open until a control call
    int usdtPendingPolls = 1; ///< polls after payment that keep "entitlement_pending" true
    qint64 accessLifetimeSecs = 7200;

private:
    TokenPair issueTokens(int userId, const QString &sessionId);
    QString makeJwt(int userId, const QString &sessionId, const char *kind);
    Session &openSession(int userId, const QString &machCode, const QString &version,
                         const QString &clientCode);
    User &guestFor(const QString &machCode);

    Json m_fx;
    std::map<int, User> m_users;
    std::map<QString, Session> m_sessions;
    QHash<QString, AccessToken> m_access;
    QHash<QString, RefreshToken> m_refresh;
    std::map<std::pair<QString, QString>, Json> m_refreshMemo;
    std::map<QString, Order> m_orders;
    int m_nextGuestId = 20001;
    int m_nextSession = 1;
    int m_nextOrder = 1;
    long long m_nextUserPlan = 5001;
    quint64 m_tokenSerial = 1;
};

} // namespace mv::fake
