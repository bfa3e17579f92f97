/*
 * Turns account calls into AccountRequests and their replies into typed results. The helpers at
 * the top build the request; call() sends it and lets the backend judge the envelope, and fetch()
 * and fetchPage() add the decoding into records. Login and the subscription text talk to the
 * backend directly, because they need the status or the raw body before the envelope is judged.
 * Only the shared backend is held between calls, so the methods need no particular order.
 */
#include "services/user_service.h"

#include "services/account_replies.h"
#include "services/api_account_backend.h"
#include "services/api_client.h"

namespace mv {

namespace {

AccountRequest getRequest(QString path) {
    AccountRequest r;
    r.method = "GET";
    r.path = std::move(path);
    return r;
}

// Passing std::nullopt leaves the request without a body, as the session and cancellation calls
// do; an empty JSON object would be a body of its own.
AccountRequest postRequest(QString path, std::optional<Json> body) {
    AccountRequest r;
    r.method = "POST";
    r.path = std::move(path);
    r.body = std::move(body);
    return r;
}

AccountRequest withQuery(AccountRequest r, const QString &key, const QString &value) {
    r.query.append({key, value});
    return r;
}

// Fixes the query at page 1 with kPageSize entries, so a paged call returns that page and not
// necessarily the whole list.
QList<std::pair<QString, QString>> firstPage() {
    QList<std::pair<QString, QString>> query;
    query.append({QStringLiteral("page"), QStringLiteral("1")});
    query.append({QStringLiteral("page_size"), QString::number(account_api::kPageSize)});
    return query;
}

/// The envelope's "data" (null when absent), for a record reader to judge.
Json dataOf(const Json &envelope) {
    // A missing "data" and an explicit null give the same null value, so a reader needs one check
    // for both.
    const auto it = envelope.find("data");
    return it == envelope.end() ? Json() : *it;
}

} // namespace

UserService::UserService(std::shared_ptr<AccountBackend> backend) : m_backend(std::move(backend)) {}

MV_DEFINE_SERVICE_SLOT(UserService)

UserService &userService() {
    return serviceSlot<UserService>().require("UserService");
}

// The request is a by-value parameter, so it lives in the coroutine's frame across the await and
// handleResponse() judges the reply against the very request that was sent.
QCoro::Task<Json> UserService::call(AccountRequest request) {
    const AccountReply reply = co_await m_backend->send(request);
    co_return m_backend->handleResponse(request, reply);
}

// Defined in this source file, so only the calls below can instantiate it. A backend refusal is
// thrown from call() before fromJson() runs, so a record is read from accepted envelopes only.
template<class T> QCoro::Task<T> UserService::fetch(AccountRequest request) {
    const Json envelope = co_await call(request);
    co_return fromJson<T>(dataOf(envelope));
}

// Unlike fetch(), it hands the decoder the object from dataObject(), plus rules saying which page
// fields may be null.
template<class T> QCoro::Task<PageData<T>> UserService::fetchPage(QString path, PageRules rules) {
    AccountRequest request = getRequest(std::move(path));
    request.query = firstPage();
    const Json envelope = co_await call(request);
    co_return decodePage<T>(account_api::dataObject(envelope), rules);
}

QCoro::Task<Json> UserService::login(QString machCode, std::optional<QString> account,
                                     std::optional<QString> password) {
    const AccountRequest request = postRequest(QStringLiteral("/api/v1/auth/login"),
                                               account_api::loginBody(machCode, account, password));
    const AccountReply reply = co_await m_backend->send(request);
    // Parsing and the envelope check stand outside the try, so a malformed reply keeps its own
    // error and is not turned into a refused login below.
    const Json body = reply.json();
    account_api::checkLoginEnvelope(reply.status, body);
    Json envelope;
    try {
        envelope = m_backend->handleResponse(request, reply);
    } catch (const DecodeError &) {
        // An unreadable reply says nothing about the credentials, so it must not become a login
        // failure.
        throw;
    } catch (...) {
        // The HTTP status goes along with the pending exception so that the backend can choose the
        // login failure to raise.
        m_backend->rethrowLoginFailure(std::current_exception(), reply.status);
    }
    co_return account_api::loginData(reply.status, envelope);
}

QCoro::Task<> UserService::logout() {
    co_await m_backend->clearToken();
}

// Plain return instead of co_await: the task made by fetch() is handed on, and with QCoro's eager
// tasks the request starts when this is called, not when it is awaited. The same holds for the
// other methods that return fetch() or fetchPage().
QCoro::Task<UserInfo> UserService::getUserInfo() {
    return fetch<UserInfo>(getRequest(QStringLiteral("/api/v1/user/info")));
}

QCoro::Task<CoinBalance> UserService::getCoinBalance() {
    return fetch<CoinBalance>(getRequest(QStringLiteral("/api/v1/coin/balance")));
}

QCoro::Task<PointsBalance> UserService::getPointsBalance() {
    return fetch<PointsBalance>(getRequest(QStringLiteral("/api/v1/points/balance")));
}

QCoro::Task<InviteStats> UserService::getInviteStats() {
    return fetch<InviteStats>(getRequest(QStringLiteral("/api/v1/invite/stats")));
}

QCoro::Task<InviteProgress> UserService::getInviteProgress() {
    return fetch<InviteProgress>(getRequest(QStringLiteral("/api/v1/invite/progress")));
}

QCoro::Task<InviteRewardConfig> UserService::getInviteRewardConfig() {
    return fetch<InviteRewardConfig>(getRequest(QStringLiteral("/api/v1/invite/reward-config")));
}

QCoro::Task<PageData<RewardRecordItem>> UserService::getRewardRecords() {
    return fetchPage<RewardRecordItem>(QStringLiteral("/api/v1/invite/reward-records"), PageRules{});
}

QCoro::Task<PageData<InviteItem>> UserService::getInviteList() {
    PageRules rules;
    // The list, the total and the page number may each be null in this reply; fetchPage() passes
    // these rules on to decodePage().
    rules.listNullable = rules.totalNullable = rules.pageNullable = true;
    return fetchPage<InviteItem>(QStringLiteral("/api/v1/invite/list"), rules);
}

QCoro::Task<Json> UserService::fillInviteCode(QString code) {
    Json body = Json::object();
    body["invite_code"] = code.toStdString();
    const AccountRequest request = postRequest(QStringLiteral("/api/v1/invite/fill-code"), std::move(body));
    const Json envelope = co_await call(request);
    co_return account_api::dataObject(envelope);
}

QCoro::Task<Json> UserService::claimInviteReward(qint64 rewardLevel, qint64 rewardType) {
    Json body = Json::object();
    body["reward_level"] = rewardLevel;
    body["reward_type"] = rewardType;
    const AccountRequest request =
        postRequest(QStringLiteral("/api/v1/invite/claim-reward"), std::move(body));
    const Json envelope = co_await call(request);
    co_return account_api::dataObject(envelope);
}

QCoro::Task<ExchangePointsOutput> UserService::exchangePoints(qint64 pointsCost, qint64 rewardId) {
    Json body = Json::object();
    body["points_cost"] = pointsCost;
    body["reward_id"] = rewardId;
    return fetch<ExchangePointsOutput>(
        postRequest(QStringLiteral("/api/v1/points/exchange"), std::move(body)));
}

QCoro::Task<PageData<UserPlan>> UserService::getMyPlans() {
    PageRules rules;
    rules.pageNullable = true;
    return fetchPage<UserPlan>(QStringLiteral("/api/v1/plan/my"), rules);
}

QCoro::Task<std::vector<PlanProduct>> UserService::getPlanList() {
    const AccountRequest request = getRequest(QStringLiteral("/api/v1/plan/list"));
    const Json envelope = co_await call(request);
    co_return account_api::readPlanList(dataOf(envelope));
}

QCoro::Task<std::vector<PayMethodConfig>> UserService::getPayMethodConfig() {
    return fetch<std::vector<PayMethodConfig>>(getRequest(QStringLiteral("/api/v1/config/pay-methods")));
}

QCoro::Task<AppConfig> UserService::getAppConfig(std::optional<CancelToken> cancel) {
    AccountRequest request = getRequest(QStringLiteral("/api/v1/config/app"));
    request.cancel = std::move(cancel);
    return fetch<AppConfig>(std::move(request));
}

QCoro::Task<Json> UserService::createPlanOrder(qint64 payType, qint64 planId) {
    Json body = Json::object();
    body["plan_id"] = planId;
    body["pay_type"] = payType;
    AccountRequest request = postRequest(QStringLiteral("/api/v1/plan/order/create"), std::move(body));
    // A USDT order that may have reached the server is never placed twice.
    request.disableNetworkFailoverRetry = payType == kUsdtPayType;
    // call() takes the request by value, so the flag has to be set before this line. For other pay
    // types it is false and the failover retry stays allowed.
    const Json envelope = co_await call(request);
    co_return account_api::dataObject(envelope);
}

QCoro::Task<PlanOrderStatus> UserService::getPlanOrderStatus(QString orderNo) {
    return fetch<PlanOrderStatus>(withQuery(getRequest(QStringLiteral("/api/v1/plan/order/status")),
                                            QStringLiteral("order_no"), orderNo));
}

QCoro::Task<UsdtOrderStatus> UserService::getUsdtOrderStatus(QString orderNo) {
    // Runs before the request is built, and since this is a coroutine its exception reaches the
    // caller when the task is awaited.
    account_api::checkUsdtOrderNumber(orderNo);
    const AccountRequest request = withQuery(getRequest(QStringLiteral("/api/v1/order/usdt/status")),
                                             QStringLiteral("order_no"), orderNo);
    // The request is awaited here instead of returned, because the record must be compared before
    // the caller gets it: asked for "A1", a reply about "A2" throws.
    const UsdtOrderStatus status = co_await fetch<UsdtOrderStatus>(request);
    if (status.orderNo != orderNo) throw DecodeError("USDT order identity mismatch");
    co_return status;
}

QCoro::Task<Json> UserService::rechargeCoins(qint64 payType, qint64 productId) {
    account_api::checkRechargePayType(payType);
    Json body = Json::object();
    body["product_id"] = productId;
    body["pay_type"] = payType;
    const AccountRequest request = postRequest(QStringLiteral("/api/v1/order/create"), std::move(body));
    const Json envelope = co_await call(request);
    co_return account_api::dataObject(envelope);
}

QCoro::Task<RechargeOrderStatus> UserService::getRechargeStatus(QString orderNo) {
    return fetch<RechargeOrderStatus>(
        withQuery(getRequest(QStringLiteral("/api/v1/order/status")), QStringLiteral("order_no"), orderNo));
}

QCoro::Task<QString> UserService::getSubscribeConfig() {
    const AccountRequest request = getRequest(QStringLiteral("/api/v1/subscribe/subscribe"));
    const AccountReply reply = co_await m_backend->send(request);
    const account_api::SubscriptionReply read =
        account_api::readSubscriptionReply(reply.body, reply.contentType);
    // For a failed envelope handleResponse() is called for its exception alone. Should it return
    // normally, the StateError stops the call, so the failed envelope's text is never handed out
    // as a profile.
    if (read.failedEnvelope) {
        m_backend->handleResponse(request, reply); // raises the backend's error
        throw StateError("a failed envelope passed the envelope check");
    }
    co_return read.text;
}

QCoro::Task<UserSessionListResult> UserService::getUserSessions() {
    return fetch<UserSessionListResult>(getRequest(QStringLiteral("/api/v1/user/sessions")));
}

QCoro::Task<UserSessionRevokeResult> UserService::revokeOtherUserSessions() {
    return fetch<UserSessionRevokeResult>(
        postRequest(QStringLiteral("/api/v1/user/sessions/revoke-others"), std::nullopt));
}

// revokeSessionPath() runs in this plain function, so an exception from it would leave the call
// itself and not the returned task.
QCoro::Task<UserSessionRevokeResult> UserService::revokeUserSession(QString sessionId) {
    return fetch<UserSessionRevokeResult>(
        postRequest(account_api::revokeSessionPath(sessionId), std::nullopt));
}

QCoro::Task<UserCancellationResult> UserService::requestAccountCancellation() {
    return fetch<UserCancellationResult>(
        postRequest(QStringLiteral("/api/v1/user/cancellation"), std::nullopt));
}

QCoro::Task<> UserService::setPassword(QString account, QString password, QString confirmation) {
    Json body = Json::object();
    body["user_account"] = account.toStdString();
    body["password"] = password.toStdString();
    body["confirm_password"] = confirmation.toStdString();
    const AccountRequest request = postRequest(QStringLiteral("/api/v1/user/set-password"), std::move(body));
    // The envelope is dropped, yet the call must be awaited: a refusal shows only as an exception,
    // and returning without one means success.
    co_await call(request);
}

QCoro::Task<> UserService::changePassword(QString oldPassword, QString newPassword, QString confirmation) {
    Json body = Json::object();
    body["old_password"] = oldPassword.toStdString();
    body["new_password"] = newPassword.toStdString();
    body["confirm_password"] = confirmation.toStdString();
    AccountRequest request;
    request.method = "PUT";
    request.path = QStringLiteral("/api/v1/user/change-password");
    request.body = std::move(body);
    co_await call(request);
}

QCoro::Task<TrafficExchangeReceipt> UserService::exchangeTraffic(QString requestId, qint64 trafficGb) {
    Json body = Json::object();
    body["request_id"] = requestId.toStdString();
    body["traffic_gb"] = trafficGb;
    const AccountRequest request =
        postRequest(QStringLiteral("/api/v1/plan/traffic-exchange"), std::move(body));
    const Json envelope = co_await call(request);
    // The id and the amount that were sent go to the reader too, so the receipt is checked against
    // this request. The caller supplies the id; none is made here.
    co_return TrafficExchangeReceipt::fromResponse(dataOf(envelope), requestId, trafficGb);
}

QCoro::Task<std::vector<TrafficExchangeOption>> UserService::getTrafficExchangeOptions() {
    const AccountRequest request = getRequest(QStringLiteral("/api/v1/plan/traffic-exchange/options"));
    const Json envelope = co_await call(request);
    co_return TrafficExchangeOption::listFromJson(dataOf(envelope));
}

} // namespace mv
