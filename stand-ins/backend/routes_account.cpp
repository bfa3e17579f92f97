// Sign-in, tokens, user information, invitations, device sessions and
// password endpoints.
#include "fake_backend.h"
#include "route_util.h"

#include <QRegularExpression>
#include <QUrl>

namespace mv::fake {

// Each row pairs an HTTP method and path with a member-function handler, an auth flag and a
// telemetry flag, which is false for this group. Handlers that use c.user dereference it without a
// null check, so a route to one of them must be added with auth set to true; login and
// refreshToken leave c.user alone. A {} in a path stands for one variable segment, which the
// handler cuts out of c.req.path itself.
void FakeBackend::addAccountRoutes() {
    const auto add = [this](const char *method, const char *path, Handler h, bool auth) {
        m_routes.push_back({method, path, h, auth, false});
    };
    add("POST", "/api/v1/auth/login", &FakeBackend::login, false);
    add("POST", "/api/v1/auth/refresh-token", &FakeBackend::refreshToken, false);
    add("GET", "/api/v1/user/info", &FakeBackend::userInfo, true);
    add("GET", "/api/v1/coin/balance", &FakeBackend::coinBalance, true);
    add("GET", "/api/v1/points/balance", &FakeBackend::pointsBalance, true);
    add("GET", "/api/v1/invite/stats", &FakeBackend::inviteStats, true);
    add("GET", "/api/v1/invite/progress", &FakeBackend::inviteProgress, true);
    add("GET", "/api/v1/invite/reward-config", &FakeBackend::inviteRewardConfig, true);
    add("GET", "/api/v1/invite/reward-records", &FakeBackend::inviteRewardRecords, true);
    add("GET", "/api/v1/invite/list", &FakeBackend::inviteList, true);
    add("POST", "/api/v1/invite/fill-code", &FakeBackend::fillInviteCode, true);
    add("POST", "/api/v1/invite/claim-reward", &FakeBackend::claimReward, true);
    add("GET", "/api/v1/user/sessions", &FakeBackend::userSessions, true);
    add("POST", "/api/v1/user/sessions/revoke-others", &FakeBackend::revokeOtherSessions, true);
    add("POST", "/api/v1/user/sessions/{}/revoke", &FakeBackend::revokeSession, true);
    add("POST", "/api/v1/user/cancellation", &FakeBackend::cancellation, true);
    add("POST", "/api/v1/user/set-password", &FakeBackend::setPassword, true);
    add("PUT", "/api/v1/user/change-password", &FakeBackend::changePassword, true);
}

// Without an "account" key both optionals stay empty, and m_state.login is called with neither. A
// password sent without an account is ignored, because it is read inside the account branch.
HttpResponse FakeBackend::login(Call &c) {
    if (!c.body.is_object()) return badRequest();
    std::optional<QString> account, password;
    if (c.body.contains("account")) {
        account = textField(c.body, "account");
        if (!account || account->trimmed().isEmpty()) return badRequest();
        // A JSON null password counts as not sent, while one that textField cannot read ends in
        // badRequest.
        if (c.body.contains("password") && !c.body["password"].is_null()) {
            password = textField(c.body, "password");
            if (!password) return badRequest();
        }
    }
    // A missing mach_code becomes an empty string; one that is present but unreadable is refused.
    QString machCode;
    if (c.body.contains("mach_code")) {
        const auto m = textField(c.body, "mach_code");
        if (!m) return badRequest();
        machCode = *m;
    }
    const auto result = m_state.login(account, password, machCode, QString::fromUtf8(c.req.header("Version")),
                                      QString::fromUtf8(c.req.header("ClientCode")));
    // The result holds either a business error or the reply body. The error has to be tested
    // first, since std::get<Json> throws when the variant holds the error.
    if (const auto *e = std::get_if<BusinessError>(&result)) return fail(*e);
    return ok(std::get<Json>(result));
}

HttpResponse FakeBackend::refreshToken(Call &c) {
    const auto token = textField(c.body, "refresh_token");
    const auto requestId = textField(c.body, "request_id");
    if (!token || !requestId) return badRequest();
    // The variant changes nothing in the request checks; it is handed to the state as a flag, so
    // both fields are still required.
    const auto result = m_state.refresh(*token, *requestId, c.variant == QLatin1String("no_refresh_token"));
    if (const auto *e = std::get_if<BusinessError>(&result)) return fail(*e);
    return ok(std::get<Json>(result));
}

HttpResponse FakeBackend::userInfo(Call &c) {
    Json info = m_state.userInfo(*c.user);
    // The link is built on the origin the request came in on, and its path has to stay equal to
    // the subscription route registered in addServiceRoutes.
    info["subscribe_info"]["subscribe_url"] =
        (originUrl(c.req.origin) + "/api/v1/subscribe/subscribe").toStdString();
    return ok(info);
}

HttpResponse FakeBackend::coinBalance(Call &c) {
    // The coin balance goes out as text, whereas pointsBalance sends a JSON number.
    return ok(Json{{"user_id", c.user->id}, {"balance", ss(c.user->coinBalance)}});
}

HttpResponse FakeBackend::pointsBalance(Call &c) {
    return ok(Json{{"user_id", c.user->id}, {"points", c.user->points}});
}

HttpResponse FakeBackend::inviteStats(Call &c) {
    // This is a copy, so writing the user's code into it leaves the shared fixture unchanged.
    Json stats = m_state.fixtures().at("invite_stats");
    const Json &code = c.user->profile.at("invite_code");
    // The profile may hold the code as text or as a number. dump() turns 12345 into "12345", but
    // on a string it would add quotation marks, hence the separate case.
    stats["my_invite_code"] = code.is_string() ? code.get<std::string>() : code.dump();
    return ok(stats);
}

HttpResponse FakeBackend::inviteProgress(Call &) {
    return ok(m_state.fixtures().at("invite_progress"));
}

HttpResponse FakeBackend::inviteRewardConfig(Call &c) {
    // The tiers are copied because the loop marks them for one user. claimedLevels holds
    // required_count values put there by claimReward; a tier not found in it keeps the fixture's
    // status.
    Json list = m_state.fixtures().at("invite_reward_tiers");
    for (Json &tier : list)
        if (c.user->claimedLevels.count(tier.at("required_count").get<long long>())) tier["status"] = 1;
    return ok(Json{{"list", list}});
}

HttpResponse FakeBackend::inviteRewardRecords(Call &c) {
    const auto [page, size] = pageOf(c.req.query);
    // The rewards this user claimed here come first, then the fixture's history.
    Json all = c.user->rewardRecords;
    // The lists are joined before paging, so pages run across the seam and total covers both: 2
    // claimed rewards and 5 from the fixture give 7.
    for (const Json &r : m_state.fixtures().at("reward_records"))
        all.push_back(r);
    return ok(Json{
        {"list", pageSlice(all, page, size)}, {"total", all.size()}, {"page", page}, {"page_size", size}});
}

HttpResponse FakeBackend::inviteList(Call &c) {
    const auto [page, size] = pageOf(c.req.query);
    const Json &all = m_state.fixtures().at("invite_list");
    // The service sends a null list (and no counts) when nobody was invited.
    if (c.variant == QLatin1String("null_list")) return ok(Json{{"list", nullptr}, {"total", nullptr}});
    return ok(Json{
        {"list", pageSlice(all, page, size)}, {"total", all.size()}, {"page", page}, {"page_size", size}});
}

HttpResponse FakeBackend::fillInviteCode(Call &c) {
    // The fill-code page sends 1 to 20 letters and digits; case does not matter.
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9]{1,20}$"));
    const auto code = textField(c.body, "invite_code");
    if (!code || !shape.match(*code).hasMatch()) return badRequest();
    const Json &own = c.user->profile.at("invite_code");
    // The user's own code is compared without regard to case, so typing it in lower case is
    // refused too. As in inviteStats, a numeric code is turned into text first.
    if (QString::fromStdString(own.is_string() ? own.get<std::string>() : own.dump())
            .compare(*code, Qt::CaseInsensitive) == 0)
        return fail(42001, QStringLiteral("不能填写自己的邀请码"));
    if (!c.user->filledInviteCode.isEmpty()) return fail(42001, QStringLiteral("已填写过邀请码"));
    // Only a code this service issued binds an inviter.
    const std::optional<QString> inviter = m_state.inviterOf(*code);
    if (!inviter) return fail(42005, QStringLiteral("邀请码不存在"));
    // The code is stored only after the inviter was found, so a mistyped code does not use up the
    // user's single chance. A non-empty value here is what blocks a second attempt.
    c.user->filledInviteCode = code->toUpper();
    return ok(Json{{"inviter_name", ss(*inviter)}});
}

// A claim names its tier by required_count, not by position in the list. Every check comes before
// the first change to the user, so a refused claim leaves points, levels and records as they were.
HttpResponse FakeBackend::claimReward(Call &c) {
    const auto level = intField(c.body, "reward_level");
    const auto type = intField(c.body, "reward_type");
    if (!level || !type || (*type != 1 && *type != 2)) return badRequest();
    // The invitation count comes from the fixture and is therefore the same for every user. With a
    // count of 3, level 3 can be claimed and level 5 gets 42001.
    const long long current = m_state.fixtures().at("invite_progress").at("current_count").get<long long>();
    for (const Json &tier : m_state.fixtures().at("invite_reward_tiers")) {
        if (tier.at("required_count").get<long long>() != *level) continue;
        if (c.user->claimedLevels.count(*level)) return fail(42001, QStringLiteral("奖励已领取"));
        if (current < *level) return fail(42001, QStringLiteral("未达到领取条件"));
        // The level is recorded without the reward type, so claiming a tier as type 1 also rules
        // out claiming it as type 2.
        c.user->claimedLevels.insert(*level);
        if (*type == 2) c.user->points += tier.at("points").get<long long>();
        const bool plan = *type == 1;
        // Inserting at the front keeps the newest claim first in inviteRewardRecords. The id is
        // computed from user and level: user 7 claiming level 5 gets 900000 + 700 + 5 = 900705.
        c.user->rewardRecords.insert(c.user->rewardRecords.begin(),
                                     Json{{"reward_log_id", 900000 + c.user->id * 100 + *level},
                                          {"reward_type", *type},
                                          {"reward_title", plan ? "会员奖励" : "邀请奖励"},
                                          {"reward_desc", plan ? "获得2天4GB套餐" : "获得100积分"},
                                          {"reward_status", 1},
                                          {"created_at", ss(BackendState::nowText())}});
        return ok(Json{{"reward_level", *level}, {"reward_type", *type}, {"claimed", true}});
    }
    // Reached when no tier has the requested required_count.
    return badRequest();
}

HttpResponse FakeBackend::userSessions(Call &c) {
    return ok(m_state.sessions(*c.user, c.sessionId));
}

HttpResponse FakeBackend::revokeOtherSessions(Call &c) {
    // The empty id, together with the current session's id, asks for the other sessions. The
    // result is dereferenced directly, so revokeSessions has to return a value for an empty id.
    const auto result = m_state.revokeSessions(*c.user, {}, c.sessionId);
    return ok(Json{{"revoked_count", result->first}, {"current_session_revoked", false}});
}

HttpResponse FakeBackend::revokeSession(Call &c) {
    // "/api/v1/user/sessions/<id>/revoke": the id is one percent-encoded segment.
    const QList<QByteArray> segments = c.req.path.split('/');
    // Counting from the end skips the fixed prefix: the split of
    // "/api/v1/user/sessions/abc/revoke" has 7 parts, the first one empty, and index 5 is "abc".
    const QString id = QUrl::fromPercentEncoding(segments.at(segments.size() - 2));
    const auto result = m_state.revokeSessions(*c.user, id, c.sessionId);
    if (!result) return fail(42001, QStringLiteral("会话不存在"));
    // The second half of the pair tells the client whether it has just ended its own session.
    return ok(Json{{"revoked_count", result->first}, {"current_session_revoked", result->second}});
}

HttpResponse FakeBackend::cancellation(Call &c) {
    // An empty account marks a guest, who has nothing to cancel.
    if (c.user->account.isEmpty()) return fail(42001, QStringLiteral("游客账号无需注销"));
    c.user->cancellationPending = true;
    // The request sets a flag and ends no session here, in line with token_invalidated being
    // false. lock_at lies 7 * 86400 = 604800 seconds ahead and must be changed together with
    // grace_period_days.
    return ok(Json{{"grace_period_days", 7},
                   {"lock_at", ss(BackendState::nowText(7 * 86400))},
                   {"login_cancels_request", true},
                   {"token_invalidated", false}});
}

// Sets a first password and, for a guest, binds the account name in the same step. The user is
// changed after the last check, so a refusal leaves no half-bound account.
HttpResponse FakeBackend::setPassword(Call &c) {
    static const QRegularExpression accountShape(
        QStringLiteral("^[A-Za-z0-9_.+-]{1,64}(@[A-Za-z0-9.-]{1,190})?$"));
    const auto account = textField(c.body, "user_account");
    const auto password = textField(c.body, "password");
    const auto confirm = textField(c.body, "confirm_password");
    if (!account || !password || !confirm) return badRequest();
    if (!accountShape.match(*account).hasMatch()) return fail(42002, QStringLiteral("账号格式不正确"));
    // Both ends are allowed, so 6 and 64 pass. QString::size() counts UTF-16 units, which makes an
    // emoji outside the basic plane count as two.
    if (password->size() < 6 || password->size() > 64) return fail(42003, QStringLiteral("密码格式不正确"));
    if (*password != *confirm) return fail(42001, QStringLiteral("两次输入的密码不一致"));
    if (!c.user->password.isEmpty()) return fail(42001, QStringLiteral("已设置过密码"));
    // A user who already has an account keeps it: the submitted name must still be well formed but
    // is then not used.
    if (c.user->account.isEmpty()) {
        if (m_state.accountExists(*account)) return fail(42001, QStringLiteral("账号已存在"));
        c.user->account = *account;
        // The name is kept in the profile as well as in the account field, and the two have to
        // stay equal.
        c.user->profile["user_account"] = ss(*account);
    }
    c.user->password = *password;
    return ok(Json::object());
}

HttpResponse FakeBackend::changePassword(Call &c) {
    const auto old = textField(c.body, "old_password");
    const auto password = textField(c.body, "new_password");
    const auto confirm = textField(c.body, "confirm_password");
    if (!old || !password || !confirm) return badRequest();
    // The empty check matters: without it, a user with no password could send an empty
    // old_password, match the empty stored one and get past this test. First passwords go through
    // setPassword.
    if (c.user->password.isEmpty() || *old != c.user->password)
        return fail(42003, QStringLiteral("原密码错误"));
    if (password->size() < 6 || password->size() > 64) return fail(42003, QStringLiteral("密码格式不正确"));
    if (*password != *confirm) return fail(42001, QStringLiteral("两次输入的密码不一致"));
    c.user->password = *password;
    return ok(Json::object());
}

} // namespace mv::fake
