/*
 * Keeps the users, sessions, tokens and orders of a fake backend in memory, starting from JSON
 * fixtures that are consulted again later for guests, invite codes and plans. A login finds or
 * creates a user, opens a session and issues an access and a refresh token that both belong to
 * that session. Requests are then admitted by looking up the access token and checking its
 * session, so revoking a session disables its access tokens without touching them. Paying an order
 * feeds back into its user's balance or plans.
 */
#include "backend_state.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace mv::fake {

namespace {

QString qs(const Json &j) {
    return QString::fromStdString(j.get<std::string>());
}
std::string ss(const QString &s) {
    return s.toStdString();
}

QByteArray base64Url(const QByteArray &bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Fills whole 32-bit words, so `n` must be a multiple of 4: 16 gives four words and 24 gives six,
// while a remainder would stay uninitialised.
QByteArray randomBytes(int n) {
    QByteArray out(n, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(out.data()), n / 4);
    return out;
}

} // namespace

BackendState::BackendState(Json fixtures, QString demoPassword) : m_fx(std::move(fixtures)) {
    const Json &demo = m_fx.at("demo_user");
    User u;
    u.id = demo.at("user_id").get<int>();
    u.account = qs(demo.at("user_account"));
    u.password = std::move(demoPassword);
    u.profile = demo;
    u.subscription = m_fx.at("demo_subscription");
    // Counted from construction, so the demo subscription starts with 30 days (2,592,000 seconds)
    // left, whatever the fixture holds.
    u.subscription["expired_at"] = nowSecs() + 30 * 86400;
    u.coinBalance = qs(m_fx.at("demo_balances").at("coin"));
    u.points = m_fx.at("demo_balances").at("points").get<long long>();
    u.plans = m_fx.at("demo_plans");
    const int demoId = u.id;
    m_users.emplace(demoId, std::move(u));
    // Other devices of the demo account, so that session lists and revocation have something to show.
    for (const Json &s : m_fx.at("demo_other_sessions")) {
        Session session;
        session.id = QStringLiteral("sess%1").arg(m_nextSession++);
        session.userId = demoId;
        session.deviceCode = qs(s.at("device_code"));
        session.platform = s.at("platform").get<int>();
        session.platformName = qs(s.at("platform_name"));
        session.version = qs(s.at("version"));
        session.clientCode = qs(s.at("client_code"));
        session.loginAt = qs(s.at("login_at"));
        session.updatedAt = qs(s.at("updated_at"));
        // An expiry that is not text, such as null, leaves the field unset, and sessions() then
        // reports null.
        if (s.at("expires_at").is_string()) session.expiresAt = qs(s.at("expires_at"));
        m_sessions.emplace(session.id, session);
    }
}

QString BackendState::nowText(qint64 offsetSecs) {
    return QDateTime::currentDateTime().addSecs(offsetSecs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

qint64 BackendState::nowSecs() {
    return QDateTime::currentSecsSinceEpoch();
}

// Builds a token in the three-part JWT layout, with 16 random bytes as the last part. The claims
// are not read back here: authenticate() looks up the whole text in m_access. The serial in "jti"
// makes tokens issued within the same second differ.
QString BackendState::makeJwt(int userId, const QString &sessionId, const char *kind) {
    const Json header{{"alg", "none"}, {"typ", "JWT"}};
    const Json payload{{"user_id", userId},
                       {"sid", ss(sessionId)},
                       {"typ", kind},
                       {"iat", nowSecs()},
                       {"exp", nowSecs() + accessLifetimeSecs},
                       {"jti", m_tokenSerial++}};
    return QString::fromLatin1(base64Url(QByteArray::fromStdString(header.dump())) + '.' +
                               base64Url(QByteArray::fromStdString(payload.dump())) + '.' +
                               base64Url(randomBytes(16)));
}

// Records both tokens under the same session. The expiry time returned is the access token's; a
// refresh token has none and works until it or its session is revoked.
TokenPair BackendState::issueTokens(int userId, const QString &sessionId) {
    TokenPair pair;
    pair.access = makeJwt(userId, sessionId, "access");
    pair.refresh = QString::fromLatin1(randomBytes(24).toHex());
    pair.expireTime = nowText(accessLifetimeSecs);
    m_access.insert(pair.access, AccessToken{userId, sessionId, nowSecs() + accessLifetimeSecs, false});
    m_refresh.insert(pair.refresh, RefreshToken{userId, sessionId, false});
    return pair;
}

// An empty device code matches no earlier session, so each such login adds one. Replaced sessions
// stay in the map marked revoked, so readers have to test the flag.
Session &BackendState::openSession(int userId, const QString &machCode, const QString &version,
                                   const QString &clientCode) {
    // One session per device: signing in again on the same device replaces the old one.
    for (auto &[id, s] : m_sessions)
        if (s.userId == userId && !machCode.isEmpty() && s.deviceCode == machCode) s.revoked = true;
    Session s;
    s.id = QStringLiteral("sess%1").arg(m_nextSession++);
    s.userId = userId;
    s.deviceCode = machCode;
    s.platform = 4;
    s.platformName = QStringLiteral("macOS");
    s.version = version;
    s.clientCode = clientCode;
    s.loginAt = s.updatedAt = nowText();
    s.expiresAt = nowText(30 * 86400);
    return m_sessions.emplace(s.id, s).first->second;
}

// An empty account marks a guest, who is found again by device code, so a device keeps its guest
// across logins. A new guest's name and invite code come from its id: id 7 gets the code "G7".
User &BackendState::guestFor(const QString &machCode) {
    for (auto &[id, u] : m_users)
        if (u.account.isEmpty() && u.machCode == machCode) return u;
    User u;
    u.id = m_nextGuestId++;
    u.machCode = machCode;
    u.profile = m_fx.at("guest_user");
    u.profile["user_id"] = u.id;
    u.profile["user_name"] = ss(QStringLiteral("游客%1").arg(u.id));
    u.profile["invite_code"] = ss(QStringLiteral("G%1").arg(u.id));
    u.profile["created_at"] = u.profile["updated_at"] = ss(nowText());
    u.subscription = m_fx.at("guest_subscription");
    u.coinBalance = QStringLiteral("0.00");
    const int id = u.id;
    return m_users.emplace(id, std::move(u)).first->second;
}

// With an account this is a password login; without one the device code signs in a guest. The
// session is opened before the tokens are issued, because they carry its id.
std::variant<Json, BusinessError> BackendState::login(const std::optional<QString> &account,
                                                      const std::optional<QString> &password,
                                                      const QString &machCode, const QString &version,
                                                      const QString &clientCode) {
    User *u = nullptr;
    bool cancellationRevoked = false;
    if (account) {
        for (auto &[id, candidate] : m_users)
            if (!candidate.account.isEmpty() && candidate.account.compare(*account, Qt::CaseInsensitive) == 0)
                u = &candidate;
        // An unknown account, a missing password and a wrong one get the same answer. A user with
        // no stored password is refused too; otherwise an empty password would match.
        if (!u || !password || u->password.isEmpty() || *password != u->password)
            return BusinessError{40001, QStringLiteral("账号或密码错误")};
        // Signing in withdraws a pending cancellation; the flag is cleared as it is read, so the
        // next login reports false.
        cancellationRevoked = std::exchange(u->cancellationPending, false);
    } else {
        // Guests are told apart by this code alone, so devices sending a blank one would share a
        // guest.
        if (machCode.trimmed().isEmpty()) return BusinessError{42001, QStringLiteral("参数错误")};
        u = &guestFor(machCode);
    }
    const Session &s = openSession(u->id, machCode, version, clientCode);
    const TokenPair t = issueTokens(u->id, s.id);
    return Json{{"token", ss(t.access)},
                {"refresh_token", ss(t.refresh)},
                {"expire_time", ss(t.expireTime)},
                {"cancellation_revoked", cancellationRevoked}};
}

// Exchanges a refresh token for a new access token. Successful answers are remembered per token
// and request id, so a client that lost the reply can repeat the request and receive the same
// tokens.
std::variant<Json, BusinessError> BackendState::refresh(const QString &refreshToken, const QString &requestId,
                                                        bool withoutNewRefresh) {
    static const QRegularExpression idShape(QStringLiteral("^[a-f0-9]{32}$"));
    if (refreshToken.isEmpty() || !idShape.match(requestId).hasMatch())
        return BusinessError{42001, QStringLiteral("参数错误")};
    const auto key = std::make_pair(refreshToken, requestId);
    // This lookup must come before the revoked test, because a normal refresh spends the old
    // token. Say request A turns R1 into R2: repeating A with R1 returns R2 again, while request B
    // with R1 gets 40100.
    if (auto memo = m_refreshMemo.find(key); memo != m_refreshMemo.end()) return memo->second;
    auto it = m_refresh.find(refreshToken);
    // The count() test has to precede m_sessions[...], which would create an empty session for an
    // unknown id.
    if (it == m_refresh.end() || it->revoked || !m_sessions.count(it->sessionId) ||
        m_sessions[it->sessionId].revoked)
        return BusinessError{40100, QStringLiteral("刷新令牌无效")};
    // Copied because issueTokens() inserts into m_refresh, which may invalidate the iterator.
    const RefreshToken old = *it;
    TokenPair t = issueTokens(old.userId, old.sessionId);
    Json data{{"token", ss(t.access)}};
    if (withoutNewRefresh) {
        // The new refresh token is withdrawn and left out of the answer, and the old one stays
        // valid for the next refresh.
        m_refresh.remove(t.refresh);
    } else {
        m_refresh[refreshToken].revoked = true; // rotation: the old refresh token is spent
        data["refresh_token"] = ss(t.refresh);
    }
    data["expire_time"] = ss(t.expireTime);
    m_refreshMemo[key] = data;
    return data;
}

// Gives null when the token is unknown, marked expired, past its time or tied to a revoked
// session. `sessionId` is written only after these checks pass.
User *BackendState::authenticate(const QByteArray &token, QString *sessionId) {
    auto it = m_access.find(QString::fromLatin1(token));
    if (token.isEmpty() || it == m_access.end() || it->expired || it->expiresAt <= nowSecs()) return nullptr;
    auto s = m_sessions.find(it->sessionId);
    if (s == m_sessions.end() || s->second.revoked) return nullptr;
    s->second.updatedAt = nowText();
    if (sessionId) *sessionId = it->sessionId;
    return user(it->userId);
}

User *BackendState::user(int id) {
    auto it = m_users.find(id);
    return it == m_users.end() ? nullptr : &it->second;
}

// Ignores case as login() does, and skips guests, whose empty account would match an empty query.
bool BackendState::accountExists(const QString &account) const {
    for (const auto &[id, u] : m_users)
        if (!u.account.isEmpty() && u.account.compare(account, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Nothing means the code is unknown; an empty name means the code exists but its owner has no name
// to show. Fixture codes are tried before the users' own.
std::optional<QString> BackendState::inviterOf(const QString &code) const {
    for (const auto &[issued, name] : m_fx.at("issued_invite_codes").items())
        if (QString::fromStdString(issued).compare(code, Qt::CaseInsensitive) == 0) return qs(name);
    for (const auto &[id, u] : m_users) {
        const Json &own = u.profile.at("invite_code");
        // A code stored as a number is compared by its digits, so 12345 matches the text "12345".
        const QString text = QString::fromStdString(own.is_string() ? own.get<std::string>() : own.dump());
        if (text.isEmpty() || text.compare(code, Qt::CaseInsensitive) != 0) continue;
        const Json name = u.profile.value("user_name", Json(""));
        return name.is_string() ? qs(name) : QString();
    }
    return std::nullopt;
}

Json BackendState::userInfo(const User &u) const {
    Json j = u.profile;
    j["has_password"] = !u.password.isEmpty();
    j["subscribe_info"] = u.subscription;
    return j;
}

Json BackendState::sessions(const User &u, const QString &currentSession) const {
    Json list = Json::array();
    for (const auto &[id, s] : m_sessions) {
        if (s.userId != u.id || s.revoked) continue;
        list.push_back(Json{{"session_id", ss(s.id)},
                            {"device_code", ss(s.deviceCode)},
                            {"platform", s.platform},
                            {"platform_name", ss(s.platformName)},
                            {"version", ss(s.version)},
                            {"is_current", s.id == currentSession},
                            {"updated_at", ss(s.updatedAt)},
                            {"client_code", ss(s.clientCode)},
                            {"login_at", ss(s.loginAt)},
                            {"expires_at", s.expiresAt ? Json(ss(*s.expiresAt)) : Json(nullptr)}});
    }
    return Json{{"total", list.size()}, {"max_devices", 5}, {"list", list}};
}

// An empty `sessionId` revokes the user's sessions except the current one; otherwise only the
// named one goes. With sess1, sess2 and sess3 open and sess2 current, an empty id returns (2,
// false) and "sess2" returns (1, true).
std::optional<std::pair<int, bool>> BackendState::revokeSessions(const User &u, const QString &sessionId,
                                                                 const QString &current) {
    int count = 0;
    bool currentRevoked = false;
    for (auto &[id, s] : m_sessions) {
        if (s.userId != u.id || s.revoked) continue;
        if (sessionId.isEmpty() ? id == current : id != sessionId) continue;
        s.revoked = true;
        ++count;
        currentRevoked = currentRevoked || id == current;
    }
    // A named session that is not open for this user gives nothing, whereas having no other
    // sessions to revoke is a normal result of 0.
    if (!sessionId.isEmpty() && count == 0) return std::nullopt;
    return std::make_pair(count, currentRevoked);
}

// Both filters must match; an empty token or a user id of 0 switches that filter off. Refresh
// tokens are left alone, so a client can still renew. Tokens already marked are not counted.
int BackendState::expireTokens(const QString &token, int userId) {
    int n = 0;
    for (auto it = m_access.begin(); it != m_access.end(); ++it) {
        if (it->expired || (!token.isEmpty() && it.key() != token) || (userId > 0 && it->userId != userId))
            continue;
        it->expired = true;
        ++n;
    }
    return n;
}

// Takes the same filters as expireTokens(), but leaves access tokens working until their own
// expiry.
int BackendState::revokeRefreshTokens(const QString &token, int userId) {
    int n = 0;
    for (auto it = m_refresh.begin(); it != m_refresh.end(); ++it) {
        if (it->revoked || (!token.isEmpty() && it.key() != token) || (userId > 0 && it->userId != userId))
            continue;
        it->revoked = true;
        ++n;
    }
    return n;
}

// Replaces the id, number, creation time and poll count the caller may have set. The number joins
// a prefix, the day and the id padded to six digits, so order 42 ends in 000042.
Order &BackendState::addOrder(Order order) {
    order.orderId = m_nextOrder++;
    order.orderNo = QStringLiteral("%1%2%3")
                        .arg(order.recharge ? QStringLiteral("RC") : QStringLiteral("PO"))
                        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd")))
                        .arg(order.orderId, 6, 10, QLatin1Char('0'));
    order.createdAt = nowText();
    order.usdtPendingPolls = usdtPendingPolls;
    const QString no = order.orderNo;
    return m_orders.emplace(no, std::move(order)).first->second;
}

// With a user id above 0, another user's order is answered like a missing one; 0 skips the owner
// test.
Order *BackendState::order(const QString &orderNo, int userId) {
    auto it = m_orders.find(orderNo);
    if (it == m_orders.end() || (userId > 0 && it->second.userId != userId)) return nullptr;
    return &it->second;
}

void BackendState::setOrderStatus(Order &order, long long status) {
    // Worked out before the status is overwritten, so that setting paid twice in a row credits the
    // user once.
    const bool becomesPaid = status == Order::kOrderPaid && order.status != Order::kOrderPaid;
    order.status = status;
    if (!becomesPaid) return;
    order.paidAt = nowText();
    User *u = user(order.userId);
    if (!u) return;
    if (order.recharge) {
        // The balance is kept as text with two decimals: "10.50" plus "5" becomes "15.50".
        u->coinBalance = QString::number(u->coinBalance.toDouble() + order.coinAmount.toDouble(), 'f', 2);
        return;
    }
    // A plan id not in the fixtures leaves the order paid without adding a plan.
    for (const Json &plan : m_fx.at("plans")) {
        if (plan.at("plan_id").get<long long>() != order.planId) continue;
        const long long days = plan.at("duration_days").get<long long>();
        const long long bytes = plan.at("transfer_enable").get<long long>();
        order.userPlanId = m_nextUserPlan++;
        u->plans.push_back(Json{{"user_plan_id", *order.userPlanId},
                                {"plan_id", order.planId},
                                {"plan_name", plan.at("plan_name")},
                                {"plan_type", plan.at("plan_type")},
                                {"plan_days", days},
                                {"transfer_enable", bytes},
                                {"used_flow", 0},
                                {"remaining_flow", bytes},
                                {"status", 1},
                                {"status_text", "使用中"},
                                {"start_time", ss(nowText())},
                                {"end_time", ss(nowText(days * 86400))},
                                {"created_at", ss(nowText())}});
        Json &sub = u->subscription;
        sub["is_vip"] = true;
        sub["transfer_enable"] = sub.value("transfer_enable", 0LL) + bytes;
        // The new days start at the later of the old expiry and now: with 10 days left a 30-day
        // plan gives 40, and after a lapse it gives 30. The plan row above runs from now in both
        // cases.
        sub["expired_at"] = std::max(sub.value("expired_at", 0LL), nowSecs()) + days * 86400;
    }
}

} // namespace mv::fake
