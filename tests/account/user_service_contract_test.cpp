/*
 * Drives UserService against a running fake backend and checks both the request that left and the
 * answer that came back. Each entry of operationTable() holds a call, the request expected from
 * it, an expected failure or a check, and perhaps a scripted reply; operations() runs it and
 * compares it with the fake's request log. Checks save values in m_ctx, and later entries use them
 * through "{key}" patterns, so the rows depend on their order. RecordingBackend sits between
 * service and client to count what is sent. Two further tests cover cancellation and the
 * process-wide service.
 */
#include "account_tests.h"
#include "support/await.h"
#include "support/fake_backend_process.h"
#include "support/test_main.h"

#include "common/global_config.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "providers/account_cells.h"
#include "services/account_replies.h"
#include "services/api_account_backend.h"
#include "services/api_client.h"
#include "services/user_service.h"

#include <QFile>
#include <QTest>
#include <QUuid>

#include <functional>

using namespace mv;
using mv::test::FakeBackendProcess;

/// The real backend client, with a record of what the account API asked of it.
class RecordingBackend : public AccountBackend {
public:
    // The client stays owned by the test object, which destroys this backend before the client.
    explicit RecordingBackend(ApiClient &client) : m_inner(client) {}

    // Runs on for the whole test object and is not reset between rows, so tests compare it with a
    // value taken beforehand.
    int sentCount = 0;
    // Describes only the latest send; it means nothing for a row that sent no request.
    bool lastDisabledFailover = false;

    // Not a coroutine itself: the body runs as soon as send() is called, so a request is counted
    // even before the returned task is awaited.
    QCoro::Task<AccountReply> send(AccountRequest request) override {
        ++sentCount;
        // Has to be read before the next line moves the request away.
        lastDisabledFailover = request.disableNetworkFailoverRetry;
        return m_inner.send(std::move(request));
    }
    // Passed on unchanged, so the decoding and the errors under test are those of the real
    // backend.
    Json handleResponse(const AccountRequest &request, const AccountReply &reply) override {
        return m_inner.handleResponse(request, reply);
    }
    QCoro::Task<> clearToken() override { return m_inner.clearToken(); }
    [[noreturn]] void rethrowLoginFailure(std::exception_ptr failure, int httpStatus) override {
        m_inner.rethrowLoginFailure(std::move(failure), httpStatus);
    }

private:
    ApiAccountBackend m_inner;
};

namespace {

// What a call gave, as JSON, so one table can hold every operation.
Json summary(const Json &j) {
    return j;
}
// Converts to UTF-8. The subscription text takes this overload, which lets its check search the
// result as a std::string.
Json summary(const QString &s) {
    return s.toStdString();
}
// `total` stays in the summary even when the reply had none; it is then null, which the null-list
// row tests for.
template<class T> Json summary(const PageData<T> &p) {
    return Json{{"list", toJson(p.list)}, {"total", toJson(p.total)}};
}
// Uses the key names of the server's reply, so the whole result can be compared directly with the
// `traffic_exchange_options` fixture.
Json summary(const std::vector<TrafficExchangeOption> &offers) {
    Json out = Json::array();
    for (const auto &o : offers)
        out.push_back(Json{{"traffic_gb", o.trafficGb}, {"vip_days", o.vipDays}});
    return out;
}
// Covers only the two fields given here, so a check cannot look at anything else in the receipt.
Json summary(const TrafficExchangeReceipt &r) {
    return Json{{"days", r.days}, {"remaining_bytes", r.remainingBytes}};
}
// The constraint limits this template to types toJson() can encode. A result of another type needs
// its own overload above, or MV_CALL does not compile for it.
template<class T>
requires Record<T> || CustomCodec<T> || record_detail::IsVector<T>::value Json summary(const T &v) {
    return toJson(v);
}

using Call = std::function<QCoro::Task<Json>(UserService &, Json &)>;

// `expr` is evaluated when the row runs, not when the table is built, which is why ctxText(ctx,
// ...) inside it sees values saved by earlier rows. The lambda captures nothing, and `s` and `ctx`
// are references held by the coroutine, so both must live until the task has finished;
// operations() awaits it on the spot.
#define MV_CALL(expr)                                                                                        \
    [](UserService &s, Json &ctx) -> QCoro::Task<Json> {                                                     \
        Q_UNUSED(ctx);                                                                                       \
        auto result = co_await (expr);                                                                       \
        co_return summary(result);                                                                           \
    }
// For calls that give no value, since `auto result` cannot hold void. The row's result is then a
// null Json, and only the request and the absence of a failure are left to test.
#define MV_CALL_VOID(expr)                                                                                   \
    [](UserService &s, Json &ctx) -> QCoro::Task<Json> {                                                     \
        Q_UNUSED(ctx);                                                                                       \
        co_await (expr);                                                                                     \
        co_return Json();                                                                                    \
    }

// A key that no row has saved gives an empty string, so the call still goes out, with an empty
// value. `ctx` must be an object, as value() throws on other types.
QString ctxText(const Json &ctx, const char *key) {
    return QString::fromStdString(ctx.value(key, std::string()));
}

// Gives null when the file cannot be opened and a discarded value when it does not parse; it does
// not throw.
Json fixture(const char *file) {
    QFile f(QStringLiteral(MAROVANE_TEST_DATA "/../../stand-ins/backend/fixtures/") + QLatin1String(file));
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    return Json::parse(f.readAll().toStdString(), nullptr, false);
}

/// One operation of the account API: how to call it, what must go out, and
/// what must come back. `path` may name context values as "{key}".
struct Operation {
    // Shown as the test row's name. "logout" is also compared by operations(), so renaming that
    // entry would drop its token check.
    const char *name;
    Call call;
    const char *method; ///< "" when nothing may be sent
    // Compared with the path as sent, still percent-encoded: a session id `a/b` has to be written
    // here as `a%2Fb`.
    QString path;
    Json body;     ///< expected request body; null: none
    Json query;    ///< expected query items; null: none
    // Matched as a prefix, so `envelope 41002` fixes the code and leaves the message open, while
    // `envelope 41003 库存不足` fixes both.
    QString error; ///< expected failure (its description begins so); empty: success
    // operations() adds the limit of one use itself, so an entry gives only the path and the
    // answer.
    Json scenario; ///< scripted answer for this one call; null: the fake's own
    // Runs only for entries that expect success, after the request has been compared, and may save
    // values in `ctx` for later entries.
    std::function<void(const Json &result, Json &ctx)> check;
    // Needed where the decoded items are not enough: they hold `A+B&C=D` but do not show how its
    // characters were escaped on the wire.
    const char *rawQuery = nullptr; ///< the query exactly as sent, when it matters
};

// Turns a failure into one line of text that the table can match by its beginning. Handlers are
// tried from top to bottom, so the specific types stand before the general ones; below
// std::exception's they would not be reached.
QString describe(std::exception_ptr failure) {
    try {
        // An exception_ptr cannot be inspected directly; it has to be thrown again and caught by
        // type.
        std::rethrow_exception(failure);
    } catch (const LoginApiException &e) {
        // The status is added only when the exception carries one. Code 40003 with message 禁用 over
        // HTTP 200 gives `envelope 40003 禁用 status=200`, the text one login row expects.
        return QStringLiteral("envelope %1 %2").arg(e.code()).arg(e.message()) +
               (e.httpStatus() ? QStringLiteral(" status=%1").arg(*e.httpStatus()) : QString());
    } catch (const ApiException &e) {
        return QStringLiteral("envelope %1 %2").arg(e.code()).arg(e.message());
    } catch (const LoginResponseException &e) {
        // Names the offending field and not its value: a blank token gives `login-response token`.
        return QStringLiteral("login-response ") + e.responseField();
    } catch (const AppException &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

// The body is a single macro argument, so a comma in it must stand inside parentheses. A failing
// QVERIFY or QCOMPARE returns from this lambda alone: Qt records the failure, but operations()
// carries on after the check.
#define CHECK(body)                                                                                          \
    [](const Json &r, Json &ctx) {                                                                           \
        Q_UNUSED(r);                                                                                         \
        Q_UNUSED(ctx);                                                                                       \
        body;                                                                                                \
    }

const std::vector<Operation> &operationTable() {
    // These three are static so that the captureless check lambdas below may name them; ordinary
    // locals would need a capture.
    static const Json account = fixture("account.json");
    static const Json commerce = fixture("commerce.json");
    static const Json service = fixture("service.json");
    // Filled by a lambda that is called at once, so the table is built a single time and the
    // helper values it needs stay local to it.
    static const std::vector<Operation> all = [] {
        // The values are texts because query items are compared as the fake reports them: `"1"`,
        // not the number 1. The calls themselves pass no paging arguments, so this also fixes the
        // service's defaults.
        const Json page1{{"page", "1"}, {"page_size", "100"}};
        const QString subscribe = QStringLiteral("/api/v1/subscribe/subscribe");
        const std::string demo = FakeBackendProcess::demoAccount().toStdString();
        const std::string demoPassword = FakeBackendProcess::demoPassword().toStdString();
        // Rows rely on what came before them. The first login signs in the rows up to logout;
        // creating an order saves the number its status row asks for; the session list saves the
        // id that is revoked. After logout, the device login starts a new session, setPassword
        // names that account `contract_guest`, and the wrong-password row then uses the name.
        // Insert or move a row only with these links in mind.
        std::vector<Operation> ops = {
            {"password login",
             MV_CALL(s.login(QStringLiteral("CONTRACT01"), FakeBackendProcess::demoAccount(),
                             FakeBackendProcess::demoPassword())),
             "POST",
             "/api/v1/auth/login",
             Json{{"account", demo}, {"password", demoPassword}, {"mach_code", "CONTRACT01"}},
             nullptr,
             {},
             nullptr,
             CHECK(ctx["token"] = r["token"]; QVERIFY(r["token"].is_string()))},
            {"getUserInfo",
             MV_CALL(s.getUserInfo()),
             "GET",
             "/api/v1/user/info",
             nullptr,
             nullptr,
             {},
             nullptr,
             CHECK(MV_COMPARE_JSON(r["user_account"], Json(FakeBackendProcess::demoAccount().toStdString()));
                   QVERIFY(r["subscribe_info"].is_object()))},
            {"getCoinBalance",
             MV_CALL(s.getCoinBalance()),
             "GET",
             "/api/v1/coin/balance",
             nullptr,
             nullptr,
             {},
             nullptr,
             CHECK(MV_COMPARE_JSON(r["balance"], account["demo_balances"]["coin"]))},
            {"getPointsBalance",
             MV_CALL(s.getPointsBalance()),
             "GET",
             "/api/v1/points/balance",
             nullptr,
             nullptr,
             {},
             nullptr,
             CHECK(MV_COMPARE_JSON(r["points"], account["demo_balances"]["points"]))},
            {"getInviteStats",
             MV_CALL(s.getInviteStats()),
             "GET",
             "/api/v1/invite/stats",
             nullptr,
             nullptr,
             {},
             nullptr,
             CHECK(MV_COMPARE_JSON(r["my_invite_code"], account["demo_user"]["invite_code"]))},
            {"getInviteProgress",
             MV_CALL(s.getInviteProgress()),
             "GET",
             "/api/v1/invite/progress",
             nullptr,
             nullptr,
             {},
             nullptr,
             CHECK(MV_COMPARE_JSON(r, toJson(fromJson<InviteProgress>(account["invite_progress"]))))},
            {"getInviteRewardConfig",
             MV_CALL(s.getInviteRewardConfig()),
             "GET",
             "/api/v1/invite/reward-config",
             nullptr,
             nullptr,
             {},
             nullptr,
             CHECK(QCOMPARE(r["list"].size(), account["invite_reward_tiers"].size()))},
            {"getRewardRecords",
             MV_CALL(s.getRewardRecords()),
             "GET",
             "/api/v1/invite/reward-records",
             nullptr,
             page1,
             {},
             nullptr,
             CHECK(MV_COMPARE_JSON(r["list"], account["reward_records"]))},
            {"getInviteList",
             MV_CALL(s.getInviteList()),
             "GET",
             "/api/v1/invite/list",
             nullptr,
             page1,
             {},
             nullptr,
             CHECK(MV_COMPARE_JSON(r["list"], account["invite_list"]))},
            {"getInviteList, null list",
             MV_CALL(s.getInviteList()),
             "GET",
             "/api/v1/invite/list",
             nullptr,
             page1,
             {},
             Json{{"path", "/api/v1/invite/list"}, {"variant", "null_list"}},
             CHECK(QCOMPARE(r["list"].size(), std::size_t(0)); QVERIFY(r["total"].is_null()))},
            {"fillInviteCode",
             MV_CALL(s.fillInviteCode(QStringLiteral("ABCD1234"))),
             "POST",
             "/api/v1/invite/fill-code",
             Json{{"invite_code", "ABCD1234"}},
             nullptr,
             {},
             nullptr,
             CHECK(MV_COMPARE_JSON(r["inviter_name"], account["issued_invite_codes"]["ABCD1234"]))},
            {"claimInviteReward",
             MV_CALL(s.claimInviteReward(1, 2)),
             "POST",
             "/api/v1/invite/claim-reward",
             Json{{"reward_level", 1}, {"reward_type", 2}},
             nullptr,
             {},
             nullptr,
             CHECK(QVERIFY(r.is_object()))},
            // A refused claim is an error, even though its reply carries a data object.
            {"claimInviteReward, refused",
             MV_CALL(s.claimInviteReward(1, 2)),
             "POST",
             "/api/v1/invite/claim-reward",
             Json{{"reward_level", 1}, {"reward_type", 2}},
             nullptr,
             QStringLiteral("envelope 41003 库存不足"),
             Json{{"path", "/api/v1/invite/claim-reward"},
                  {"code", 41003},
                  {"msg", "库存不足"},
                  {"data", Json::object()}},
             {}},
            {"exchangePoints, too few points",
             MV_CALL(s.exchangePoints(3000, 1)),
             "POST",
             "/api/v1/points/exchange",
             Json{{"points_cost", 3000}, {"reward_id", 1}},
             nullptr,
             QStringLiteral("envelope 41002"),
             nullptr,
             {}},
            {"exchangePoints",
             MV_CALL(s.exchangePoints(3000, 1)),
             "POST",
             "/api/v1/points/exchange",
             Json{{"points_cost", 3000}, {"reward_id", 1}},
             nullptr,
             {},
             Json{{"path", "/api/v1/points/exchange"},
                  {"code", 20000},
                  {"data", Json{{"reward_log_id", 9},
                                {"reward_name", "月度套餐"},
                                {"points_cost", 3000},
                                {"remaining_points", 200},
                                {"user_plan_id", 5001},
                                {"created_at", "2026-01-03 10:00:00"}}}},
             CHECK(MV_COMPARE_JSON(r["remaining_points"], Json(200)))},
            {"getMyPlans",
             MV_CALL(s.getMyPlans()),
             "GET",
             "/api/v1/plan/my",
             nullptr,
             page1,
             {},
             nullptr,
             CHECK(MV_COMPARE_JSON(r["list"],
                                   toJson(fromJson<std::vector<UserPlan>>(commerce["demo_plans"]))))},
            {"getPlanList",
             MV_CALL(s.getPlanList()),
             "GET",
             "/api/v1/plan/list",
             nullptr,
             nullptr,
             {},
             nullptr,
             CHECK(MV_COMPARE_JSON(r, toJson(fromJson<std::vector<PlanProduct>>(commerce["plans"]))))},
            {"getPayMethodConfig",
             MV_CALL(s.getPayMethodConfig()),
             "GET",
             "/api/v1/config/pay-methods",
             nullptr,
             nullptr,
             {},
             nullptr,
             CHECK(MV_COMPARE_JSON(r, commerce["pay_methods"]))},
            {"getAppConfig",
             MV_CALL(s.getAppConfig()),
             "GET",
             "/api/v1/config/app",
             nullptr,
             nullptr,
             {},
             nullptr,
             CHECK(MV_COMPARE_JSON(r, service["app_config"]))},
            {"createPlanOrder",
             MV_CALL(s.createPlanOrder(2, 1)),
             "POST",
             "/api/v1/plan/order/create",
             Json{{"plan_id", 1}, {"pay_type", 2}},
             nullptr,
             {},
             nullptr,
             CHECK(ctx["order_no"] = r["order_no"]; QVERIFY(r["pay_h5_url"].is_string()))},
            {"getPlanOrderStatus",
             MV_CALL(s.getPlanOrderStatus(ctxText(ctx, "order_no"))),
             "GET",
             "/api/v1/plan/order/status",
             nullptr,
             Json{{"order_no", "{order_no}"}},
             {},
             nullptr,
             CHECK(MV_COMPARE_JSON(r["order_no"], ctx["order_no"]); MV_COMPARE_JSON(r["plan_id"], Json(1)))},
            // Reserved characters in a value are sent percent-encoded, '+' included.
            {"getPlanOrderStatus, reserved characters",
             MV_CALL(s.getPlanOrderStatus(QStringLiteral("A+B&C=D"))),
             "GET",
             "/api/v1/plan/order/status",
             nullptr,
             Json{{"order_no", "A+B&C=D"}},
             QStringLiteral("envelope 41004"),
             nullptr,
             {},
             "order_no=A%2BB%26C%3DD"},
            {"createPlanOrder, USDT",
             MV_CALL(s.createPlanOrder(9001, 1)),
             "POST",
             "/api/v1/plan/order/create",
             Json{{"plan_id", 1}, {"pay_type", 9001}},
             nullptr,
             {},
             nullptr,
             CHECK(ctx["usdt_no"] = r["order_no"]; QVERIFY(r["usdt"]["pay_h5_url"].is_string()))},
            {"getUsdtOrderStatus",
             MV_CALL(s.getUsdtOrderStatus(ctxText(ctx, "usdt_no"))),
             "GET",
             "/api/v1/order/usdt/status",
             nullptr,
             Json{{"order_no", "{usdt_no}"}},
             {},
             nullptr,
             CHECK(MV_COMPARE_JSON(r["order_no"], ctx["usdt_no"]);
                   MV_COMPARE_JSON(r["usdt"]["network"], commerce["usdt_details"]["network"]))},
            {"getUsdtOrderStatus, another order",
             MV_CALL(s.getUsdtOrderStatus(ctxText(ctx, "usdt_no"))),
             "GET",
             "/api/v1/order/usdt/status",
             nullptr,
             Json{{"order_no", "{usdt_no}"}},
             QStringLiteral("USDT order identity mismatch"),
             Json{{"path", "/api/v1/order/usdt/status"}, {"variant", "wrong_order_no"}},
             {}},
            {"getUsdtOrderStatus, 33 characters",
             MV_CALL(s.getUsdtOrderStatus(QString(33, QLatin1Char('A')))),
             "",
             "",
             nullptr,
             nullptr,
             QStringLiteral("无效的USDT订单号"),
             nullptr,
             {}},
            {"rechargeCoins",
             MV_CALL(s.rechargeCoins(2, 11)),
             "POST",
             "/api/v1/order/create",
             Json{{"product_id", 11}, {"pay_type", 2}},
             nullptr,
             {},
             nullptr,
             CHECK(ctx["recharge_no"] = r["order_no"])},
            {"rechargeCoins, USDT",
             MV_CALL(s.rechargeCoins(9001, 11)),
             "",
             "",
             nullptr,
             nullptr,
             QStringLiteral("USDT仅支持套餐直购，不支持金币充值"),
             nullptr,
             {}},
            {"getRechargeStatus",
             MV_CALL(s.getRechargeStatus(ctxText(ctx, "recharge_no"))),
             "GET",
             "/api/v1/order/status",
             nullptr,
             Json{{"order_no", "{recharge_no}"}},
             {},
             nullptr,
             CHECK(MV_COMPARE_JSON(r["coin_amount"], commerce["recharge_products"][0]["coin_amount"]))},
            {"getSubscribeConfig, raw",
             MV_CALL(s.getSubscribeConfig()),
             "GET",
             subscribe,
             nullptr,
             nullptr,
             {},
             nullptr,
             CHECK(ctx["profile"] = r; QVERIFY(r.get<std::string>().find("proxies:") != std::string::npos))},
            {"getSubscribeConfig, enveloped",
             MV_CALL(s.getSubscribeConfig()),
             "GET",
             subscribe,
             nullptr,
             nullptr,
             {},
             Json{{"path", subscribe.toStdString()}, {"variant", "enveloped"}},
             CHECK(MV_COMPARE_JSON(r, ctx["profile"]))},
            {"getSubscribeConfig, failure envelope",
             MV_CALL(s.getSubscribeConfig()),
             "GET",
             subscribe,
             nullptr,
             nullptr,
             QStringLiteral("envelope 40002 登录已过期"),
             Json{{"path", subscribe.toStdString()},
                  {"code", 40002},
                  {"msg", "登录已过期"},
                  {"data", "proxies: []"}},
             {}},
            {"getSubscribeConfig, a list",
             MV_CALL(s.getSubscribeConfig()),
             "GET",
             subscribe,
             nullptr,
             nullptr,
             QStringLiteral("订阅配置格式错误: 响应数据类型不正确"),
             Json{{"path", subscribe.toStdString()}, {"body", Json::array({1, 2})}},
             {}},
            {"getSubscribeConfig, data not text",
             MV_CALL(s.getSubscribeConfig()),
             "GET",
             subscribe,
             nullptr,
             nullptr,
             QStringLiteral("订阅配置格式错误: data字段不是字符串"),
             Json{{"path", subscribe.toStdString()}, {"code", 20000}, {"data", Json{{"yaml", "x"}}}},
             {}},
            {"getUserSessions",
             MV_CALL(s.getUserSessions()),
             "GET",
             "/api/v1/user/sessions",
             nullptr,
             nullptr,
             {},
             nullptr,
             CHECK(QVERIFY(r["list"].size() >= 2); for (const Json &x
                                                        : r["list"]) {
                 // Picks a session other than the current one, because the rows after the
                 // revocation still need to be signed in. With several candidates the last one
                 // stays. The test after the loop fails here if none was found, before the revoke
                 // row could send an empty id.
                 if (!x["is_current"].get<bool>()) ctx["other_session"] = x["session_id"];
             } QVERIFY(ctx.contains("other_session")))},
            {"revokeUserSession",
             MV_CALL(s.revokeUserSession(ctxText(ctx, "other_session"))),
             "POST",
             "/api/v1/user/sessions/{other_session}/revoke",
             nullptr,
             nullptr,
             {},
             nullptr,
             CHECK(MV_COMPARE_JSON(r["revoked_count"], Json(1)))},
            {"revokeUserSession, a slash in the id",
             MV_CALL(s.revokeUserSession(QStringLiteral("a/b"))),
             "POST",
             "/api/v1/user/sessions/a%2Fb/revoke",
             nullptr,
             nullptr,
             QStringLiteral("envelope 42001"),
             nullptr,
             {}},
            {"revokeOtherUserSessions",
             MV_CALL(s.revokeOtherUserSessions()),
             "POST",
             "/api/v1/user/sessions/revoke-others",
             nullptr,
             nullptr,
             {},
             nullptr,
             CHECK(QVERIFY(r["revoked_count"].is_number_integer()))},
            {"getTrafficExchangeOptions",
             MV_CALL(s.getTrafficExchangeOptions()),
             "GET",
             "/api/v1/plan/traffic-exchange/options",
             nullptr,
             nullptr,
             {},
             nullptr,
             CHECK(MV_COMPARE_JSON(r, commerce["traffic_exchange_options"]))},
            {"getTrafficExchangeOptions, a zero offer",
             MV_CALL(s.getTrafficExchangeOptions()),
             "GET",
             "/api/v1/plan/traffic-exchange/options",
             nullptr,
             nullptr,
             QStringLiteral("Invalid traffic exchange option"),
             Json{{"path", "/api/v1/plan/traffic-exchange/options"},
                  {"code", 20000},
                  {"data", Json::array({Json{{"traffic_gb", 10}, {"vip_days", 0}}})}},
             {}},
            {"exchangeTraffic",
             MV_CALL(s.exchangeTraffic(ctxText(ctx, "request_id"), 10)),
             "POST",
             "/api/v1/plan/traffic-exchange",
             Json{{"request_id", "{request_id}"}, {"traffic_gb", 10}},
             nullptr,
             {},
             nullptr,
             CHECK(MV_COMPARE_JSON(r["days"], commerce["traffic_exchange_options"][0]["vip_days"]))},
            {"exchangeTraffic, another request's receipt",
             MV_CALL(s.exchangeTraffic(ctxText(ctx, "request_id"), 10)),
             "POST",
             "/api/v1/plan/traffic-exchange",
             Json{{"request_id", "{request_id}"}, {"traffic_gb", 10}},
             nullptr,
             QStringLiteral("Invalid traffic exchange receipt"),
             Json{{"path", "/api/v1/plan/traffic-exchange"}, {"variant", "wrong_request_id"}},
             {}},
            {"setPassword, already set",
             MV_CALL_VOID(
                 s.setPassword(QStringLiteral("demo"), QStringLiteral("secret1"), QStringLiteral("secret1"))),
             "POST",
             "/api/v1/user/set-password",
             Json{{"user_account", "demo"}, {"password", "secret1"}, {"confirm_password", "secret1"}},
             nullptr,
             QStringLiteral("envelope 42001"),
             nullptr,
             {}},
            {"changePassword",
             MV_CALL_VOID(s.changePassword(FakeBackendProcess::demoPassword(), QStringLiteral("secret22"),
                                           QStringLiteral("secret22"))),
             "PUT",
             "/api/v1/user/change-password",
             Json{{"old_password", demoPassword},
                  {"new_password", "secret22"},
                  {"confirm_password", "secret22"}},
             nullptr,
             {},
             nullptr,
             {}},
            {"requestAccountCancellation",
             MV_CALL(s.requestAccountCancellation()),
             "POST",
             "/api/v1/user/cancellation",
             nullptr,
             nullptr,
             {},
             nullptr,
             CHECK(MV_COMPARE_JSON(r["grace_period_days"], Json(7)))},
            {"logout", MV_CALL_VOID(s.logout()), "", "", nullptr, nullptr, {}, nullptr, {}},
            {"device login",
             MV_CALL(s.login(QStringLiteral("CONTRACT02"))),
             "POST",
             "/api/v1/auth/login",
             Json{{"mach_code", "CONTRACT02"}},
             nullptr,
             {},
             nullptr,
             CHECK(ctx["token"] = r["token"])},
            {"setPassword",
             MV_CALL_VOID(s.setPassword(QStringLiteral("contract_guest"), QStringLiteral("secret1"),
                                        QStringLiteral("secret1"))),
             "POST",
             "/api/v1/user/set-password",
             Json{{"user_account", "contract_guest"},
                  {"password", "secret1"},
                  {"confirm_password", "secret1"}},
             nullptr,
             {},
             nullptr,
             {}},
            {"login, wrong password",
             MV_CALL(s.login(QString(), QStringLiteral("contract_guest"), QStringLiteral("wrong-password"))),
             "POST",
             "/api/v1/auth/login",
             Json{{"account", "contract_guest"}, {"password", "wrong-password"}},
             nullptr,
             QStringLiteral("envelope 40001"),
             nullptr,
             {}},
            {"login, business failure",
             MV_CALL(s.login(QStringLiteral("CONTRACT03"))),
             "POST",
             "/api/v1/auth/login",
             Json{{"mach_code", "CONTRACT03"}},
             nullptr,
             QStringLiteral("envelope 40003 禁用 status=200"),
             Json{{"path", "/api/v1/auth/login"}, {"code", 40003}, {"msg", "禁用"}},
             {}},
            {"login, code as text",
             MV_CALL(s.login(QStringLiteral("CONTRACT03"))),
             "POST",
             "/api/v1/auth/login",
             Json{{"mach_code", "CONTRACT03"}},
             nullptr,
             QStringLiteral("login-response code"),
             Json{{"path", "/api/v1/auth/login"},
                  {"body", Json{{"code", "20000"}, {"data", Json{{"token", "t"}}}}}},
             {}},
            {"login, blank token",
             MV_CALL(s.login(QStringLiteral("CONTRACT03"))),
             "POST",
             "/api/v1/auth/login",
             Json{{"mach_code", "CONTRACT03"}},
             nullptr,
             QStringLiteral("login-response token"),
             Json{{"path", "/api/v1/auth/login"}, {"code", 20000}, {"data", Json{{"token", "  "}}}},
             {}},
        };
        return ops;
    }();
    // The static vector is not changed after it is built, so a reference to one of its entries
    // stays valid for the whole run.
    return all;
}

/// "{key}" in a text replaced by the context's value.
Json fillIn(const Json &pattern, const Json &ctx) {
    // Replaces a text only when it is a placeholder from end to end; one inside a longer text is
    // left alone. With `order_no` saved as "P1", the pattern {"order_no": "{order_no}"} becomes
    // {"order_no": "P1"}, while "A+B&C=D" passes through unchanged.
    if (pattern.is_string()) {
        std::string s = pattern.get<std::string>();
        // The length test rules out a bare "{}", which has no key between its braces.
        if (s.size() > 2 && s.front() == '{' && s.back() == '}') {
            const std::string key = s.substr(1, s.size() - 2);
            // Returns the saved JSON value itself, so a number or an object keeps its type and is
            // not turned into text.
            if (ctx.contains(key)) return ctx[key];
        }
        // An unknown key leaves the placeholder in place, so the comparison that fails shows which
        // value was never saved.
        return pattern;
    }
    // Numbers, booleans, nulls and arrays are compared as written; a placeholder inside an array
    // is not filled in.
    if (!pattern.is_object()) return pattern;
    Json out = Json::object();
    // Recursion reaches nested objects. Only values are replaced, never the keys.
    for (auto it = pattern.begin(); it != pattern.end(); ++it)
        out[it.key()] = fillIn(it.value(), ctx);
    return out;
}

// Unlike fillIn(), this replaces placeholders in the middle of the text, as paths need. `path` is
// taken by value, so the table's copy keeps its placeholders.
QString fillInPath(QString path, const Json &ctx) {
    // Values are percent-encoded because the result is compared with the path as sent: with
    // `other_session` saved as "a/b", the revoke path becomes /api/v1/user/sessions/a%2Fb/revoke.
    // Saved values that are not texts are skipped.
    for (auto it = ctx.begin(); it != ctx.end(); ++it)
        if (it->is_string())
            path.replace(
                QStringLiteral("{%1}").arg(QString::fromStdString(it.key())),
                QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(it->get<std::string>()))));
    return path;
}

} // namespace

// Runs once and builds from the bottom up. The fake is started first because its address and TLS
// configuration are needed further down; the client needs the preferences, the backend the client,
// and the service the backend.
void UserServiceContractTest::initTestCase() {
    m_fake = std::make_unique<FakeBackendProcess>();
    QString error;
    QVERIFY2(m_fake->start(&error), qPrintable(error));
    // Preferences go to a temporary directory, so the run neither reads nor changes those of the
    // real user.
    m_dir = std::make_unique<QTemporaryDir>();
    m_prefs = std::make_unique<Preferences>(m_dir->filePath(QStringLiteral("prefs.json")));
    m_credentials = std::make_unique<MemoryCredentialStore>();
    // Makes this store the process's credential store. The returned handle keeps the registration
    // and must be released before the store it refers to.
    m_credentialsInstalled = installService<CredentialStore>(*m_credentials);
    // A process-wide setting, which is why cleanupTestCase() has to undo it.
    GlobalConfig::setBaseUrl(m_fake->baseUrl());
    m_client = std::make_unique<ApiClient>();
    // The client gets a plain pointer and does not own the preferences, so they have to outlive
    // it.
    m_client->setPreferences(m_prefs.get());
    // With no backup address there is no second server to turn to, so the count of exactly one
    // request per row is not blurred by a failover.
    m_client->setBackupBaseUrls({});
    m_client->transport().setTlsConfiguration(m_fake->trustingConfiguration());
    // Shared, because both the service and the application context of the last test use this same
    // instance, while the test object reads its counters.
    m_backend = std::make_shared<RecordingBackend>(*m_client);
    m_service = std::make_unique<UserService>(m_backend);
    // Has to be an object before the first row, since looking up a saved value in a null Json
    // throws.
    m_ctx = Json::object();
    // Seeded here because no row produces it. Both traffic exchange rows that reach the server
    // send this one id, the second time with a scripted receipt for another request.
    m_ctx["request_id"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

// Takes things down users first: service, backend and client go before the credentials and
// preferences they work with, and the fake goes last.
void UserServiceContractTest::cleanupTestCase() {
    m_service.reset();
    m_backend.reset();
    m_client.reset();
    // Withdraws the registration while the store still exists; the store itself is freed three
    // steps later.
    m_credentialsInstalled.reset();
    // Other test classes run in the same program and would otherwise inherit the address of a
    // server that is about to stop.
    GlobalConfig::setBaseUrl(std::nullopt);
    m_prefs.reset();
    m_credentials.reset();
    // Follows the preferences, whose file lies in this directory.
    m_dir.reset();
    m_fake.reset();
}

void UserServiceContractTest::operations_data() {
    QTest::addColumn<int>("index");
    const auto &ops = operationTable();
    // Rows are added in table order, and Qt Test runs them so. Picking a single row on the command
    // line skips the logins and saved values it may depend on.
    for (int i = 0; i < int(ops.size()); ++i)
        QTest::newRow(ops[std::size_t(i)].name) << i;
}

void UserServiceContractTest::operations() {
    QFETCH(int, index);
    const Operation &op = operationTable()[std::size_t(index)];
    // A scripted reply can be left over when the row before failed without sending its request; it
    // must not answer this one.
    m_fake->clearScenarios();
    // Empties the request log before the call, because the comparison below expects to find this
    // row's request and nothing else.
    m_fake->control("POST", QStringLiteral("requests/clear"), Json::object());
    if (!op.scenario.is_null()) {
        // Copied because the table is const and the limit has to be added.
        Json scenario = op.scenario;
        // One use only, so the scripted answer cannot serve a second request to the same path.
        scenario["times"] = 1;
        QVERIFY(m_fake->addScenario(scenario) >= 0);
    }
    const int sentBefore = m_backend->sentCount;

    Json result;
    QString failure;
    try {
        // Blocks until the coroutine has ended and lets its exception through. `result` stays null
        // when the call fails.
        result = mv::test::await(op.call(*m_service, m_ctx));
    } catch (...) {
        // Only the text is kept, so a row that fails as expected still goes on to the request
        // comparison.
        failure = describe(std::current_exception());
    }
    // Success needs a test of its own: every text starts with the empty one, so the prefix test
    // would accept any failure for these rows.
    if (op.error.isEmpty())
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    else
        QVERIFY2(failure.startsWith(op.error), qPrintable(QStringLiteral("failed with: ") + failure));

    // Exactly the expected request went out, or none at all.
    const Json sent = m_fake->requests();
    // Two separate proofs that nothing went out: the service handed the backend no request, and
    // none reached the server. The 33-character order number, the USDT recharge and logout take
    // this branch.
    if (QByteArray(op.method).isEmpty()) {
        QCOMPARE(m_backend->sentCount, sentBefore);
        QCOMPARE(sent.size(), std::size_t(0));
    } else {
        // Exactly one, so a call that repeats its request fails even if its answer is right.
        QCOMPARE(sent.size(), std::size_t(1));
        const Json &r = sent[0];
        QCOMPARE(QString::fromStdString(r["method"]), QString::fromLatin1(op.method));
        // Filled in before the row's check runs, so the path is compared against the values the
        // call itself used.
        QCOMPARE(QString::fromStdString(r["path"]), fillInPath(op.path, m_ctx));
        // A logged request without a body reads as an empty text.
        const std::string body = r.value("body", std::string());
        // A null in the table means no body at all, so even an empty JSON object fails. Otherwise
        // the body is parsed without exceptions and compared as JSON, which makes the order of its
        // keys irrelevant.
        if (op.body.is_null())
            QCOMPARE(body, std::string());
        else
            MV_COMPARE_JSON(Json::parse(body, nullptr, false), fillIn(op.body, m_ctx));
        // No expected query means an empty one: a stray item fails the row and is not ignored.
        MV_COMPARE_JSON(r["query_items"], op.query.is_null() ? Json::object() : fillIn(op.query, m_ctx));
        // Compares the escaping itself. For the order number `A+B&C=D` the query has to read
        // `order_no=A%2BB%26C%3DD`, with + as %2B, & as %26 and = as %3D.
        if (op.rawQuery) QCOMPARE(QString::fromStdString(r["query"]), QString::fromLatin1(op.rawQuery));
        // Only a USDT plan order keeps to the primary address.
        const bool usdtOrder = op.body.is_object() && op.body.value("pay_type", 0) == 9001 &&
                               op.path == QStringLiteral("/api/v1/plan/order/create");
        // Tested in both directions: the flag must be set for the plan order with pay type 9001
        // and clear for every other request, including the status queries for that same order.
        QCOMPARE(m_backend->lastDisabledFailover, usdtOrder);
    }
    // Comes after the comparisons because a check may overwrite saved values, such as `token` at
    // the second login, that the request was built from.
    if (op.error.isEmpty() && op.check) op.check(result, m_ctx);
    // A successful login's tokens are stored the way the account session
    // stores them; the calls after it go out signed in.
    if (op.error.isEmpty() && QByteArray(op.method) == "POST" && op.path == ApiClient::kLoginPath)
        QVERIFY(mv::test::await(m_client->saveAuthTokens(result, [] { return true; })));
    // Logout sends no request, so the only thing to observe is the stored token. A missing entry
    // and an empty one both count as signed out.
    if (QByteArray(op.name) == "logout") {
        const QVariantMap tokens = mv::test::await(m_client->readAuthTokens());
        QVERIFY(tokens.value(QStringLiteral("token")).toString().isEmpty());
    }
}

// Keeps the server's answer back, cancels while the request is waiting, and expects the call to
// end on its own before the answer is released.
void UserServiceContractTest::appConfigIsCancellable() {
    const QString path = QStringLiteral("/api/v1/config/app");
    m_fake->clearScenarios();
    // `hold` makes the fake keep the request open; `times` limits this to the one request made
    // here.
    QVERIFY(m_fake->addScenario(Json{{"path", path.toStdString()}, {"hold", true}, {"times", 1}}) > 0);
    CancelToken token;
    bool ended = false;
    std::exception_ptr failure;
    // The call must run on its own while the test goes on to cancel it, so it is not awaited. A
    // QCoro task starts at once and continues after its Task object is dropped. Everything is
    // passed as a parameter because the lambda is a temporary: captures would be gone when the
    // coroutine resumes, whereas parameters live in its frame.
    [](UserService &s, CancelToken t, bool &done, std::exception_ptr &error) -> QCoro::Task<> {
        try {
            co_await s.getAppConfig(t);
        } catch (...) {
            error = std::current_exception();
        }
        // Placed after the try block so that it is set however the call ends, by answer, error or
        // cancellation.
        done = true;
    }(*m_service, token, ended, failure);
    // Waits until the server really holds the request; cancelling earlier could stop a call that
    // had not yet been sent. The macro keeps the event loop running, which the coroutine needs to
    // make progress.
    QTRY_VERIFY_WITH_TIMEOUT(m_fake->held().contains(path), 10000);
    // The coroutine has its own copy of this token, so cancelling the original must take effect
    // through the copy.
    token.cancel();
    // Has to be checked before the release below, since a released answer would also end the call
    // and prove nothing about cancelling.
    QTRY_VERIFY_WITH_TIMEOUT(ended, 10000);
    // Lets go of the held request, so it does not linger in the fake that the next test still
    // uses.
    m_fake->release(path);
    // `ended` alone does not say how the call finished; this tells a cancellation from any other
    // error.
    QVERIFY(isQuietCancellation(failure));
}

void UserServiceContractTest::processWideServiceThroughItsCell() {
    // A context built over the recording backend: the cell hands out its one
    // instance. The signed-in session stays the one this test object stored.
    mv::test::TestContext app([&](AppContext::Seams &seams) {
        // The same backend object as in the other tests, so its counter also shows what the
        // context's service sends.
        seams.accountBackend = m_backend;
        seams.backendBaseUrl = m_fake->baseUrl();
    });
    // Registers the store that already holds the saved token, after the context has been built, so
    // its requests go out signed in. The handle is a local declared after `app` and is therefore
    // released before the context goes.
    auto session = installService<CredentialStore>(*m_credentials);
    CellContainer cells;
    UserService *service = cells.read(userServiceProvider);
    // The cell, the global accessor and the context must all lead to one instance; pointers are
    // compared because two equal-looking services would still be a failure.
    QCOMPARE(service, &userService());
    QCOMPARE(service, &app.context.userService());
    // Taken after the context is built, so a request made during its construction would not be
    // counted against the call below.
    const int sentBefore = m_backend->sentCount;
    const std::vector<PlanProduct> plans = mv::test::await(service->getPlanList());
    QVERIFY(!plans.empty());
    // One more send on the recording backend proves that the service really goes through the seam
    // and asks exactly once.
    QCOMPARE(m_backend->sentCount, sentBefore + 1);
}

// Defaulted in this source because RecordingBackend is defined only here, and because the types
// behind the smart pointers must be complete where they are destroyed.
UserServiceContractTest::UserServiceContractTest() = default;
UserServiceContractTest::~UserServiceContractTest() = default;
