#pragma once
// The account API: sign-in, user information and balances, invitations and
// rewards, points, plans and orders, payment methods, order status, the
// subscription profile text, device sessions, passwords, account
// cancellation and traffic exchange. Stateless: each call sends one request
// through the backend client and reads the reply into a record. Record
// decoding failures are DecodeErrors; envelope failures are the backend
// client's ApiExceptions; transport failures are the HTTP client's.
#include "common/service_slot.h"
#include "models/account/app_config.h"
#include "models/account/balances.h"
#include "models/account/invite.h"
#include "models/account/order_status.h"
#include "models/account/page_data.h"
#include "models/account/plan.h"
#include "models/account/traffic_exchange.h"
#include "models/account/user_info.h"
#include "models/account/user_session.h"
#include "services/account_backend.h"

#include <memory>
#include <vector>

namespace mv {

class UserService {
public:
    explicit UserService(std::shared_ptr<AccountBackend> backend);

    /// Password login when an account is given, else device login. Returns
    /// the reply's "data" (holding a non-blank "token"); a refused login is
    /// the backend's login failure, a malformed reply a LoginResponseException.
    QCoro::Task<Json> login(QString machCode, std::optional<QString> account = std::nullopt,
                            std::optional<QString> password = std::nullopt);
    /// No request: forgets the stored login session.
    QCoro::Task<> logout();

    QCoro::Task<UserInfo> getUserInfo();
    QCoro::Task<CoinBalance> getCoinBalance();
    QCoro::Task<PointsBalance> getPointsBalance();
    QCoro::Task<InviteStats> getInviteStats();
    QCoro::Task<InviteProgress> getInviteProgress();
    QCoro::Task<InviteRewardConfig> getInviteRewardConfig();
    QCoro::Task<PageData<RewardRecordItem>> getRewardRecords();
    QCoro::Task<PageData<InviteItem>> getInviteList();
    /// The reply's "data" object.
    QCoro::Task<Json> fillInviteCode(QString code);
    /// The reply's "data" object; a refused claim is the backend's error like
    /// every other call.
    QCoro::Task<Json> claimInviteReward(qint64 rewardLevel, qint64 rewardType);
    QCoro::Task<ExchangePointsOutput> exchangePoints(qint64 pointsCost, qint64 rewardId);

    QCoro::Task<PageData<UserPlan>> getMyPlans();
    QCoro::Task<std::vector<PlanProduct>> getPlanList();
    QCoro::Task<std::vector<PayMethodConfig>> getPayMethodConfig();
    QCoro::Task<AppConfig> getAppConfig(std::optional<CancelToken> cancel = std::nullopt);
    /// The reply's "data" object. A USDT order is never re-sent to a backup
    /// base URL.
    QCoro::Task<Json> createPlanOrder(qint64 payType, qint64 planId);
    QCoro::Task<PlanOrderStatus> getPlanOrderStatus(QString orderNo);
    /// Refuses a blank or over-long order number before sending; the reply
    /// must be about that very order ("USDT order identity mismatch").
    QCoro::Task<UsdtOrderStatus> getUsdtOrderStatus(QString orderNo);
    /// The reply's "data" object; USDT is refused before sending.
    QCoro::Task<Json> rechargeCoins(qint64 payType, qint64 productId);
    QCoro::Task<RechargeOrderStatus> getRechargeStatus(QString orderNo);

    /// The subscription profile text, sent raw or as the text "data" of an
    /// envelope; an envelope with a failure code is the backend's error.
    QCoro::Task<QString> getSubscribeConfig();

    QCoro::Task<UserSessionListResult> getUserSessions();
    QCoro::Task<UserSessionRevokeResult> revokeOtherUserSessions();
    QCoro::Task<UserSessionRevokeResult> revokeUserSession(QString sessionId);
    QCoro::Task<UserCancellationResult> requestAccountCancellation();
    QCoro::Task<> setPassword(QString account, QString password, QString confirmation);
    QCoro::Task<> changePassword(QString oldPassword, QString newPassword, QString confirmation);

    /// Checked against the request: see TrafficExchangeReceipt::fromResponse.
    QCoro::Task<TrafficExchangeReceipt> exchangeTraffic(QString requestId, qint64 trafficGb);
    QCoro::Task<std::vector<TrafficExchangeOption>> getTrafficExchangeOptions();

private:
    /// Sends and unwraps; the whole envelope.
    QCoro::Task<Json> call(AccountRequest request);
    template<class T> QCoro::Task<T> fetch(AccountRequest request);
    template<class T> QCoro::Task<PageData<T>> fetchPage(QString path, PageRules rules);

    std::shared_ptr<AccountBackend> m_backend;
};
/// The application context's account API (over its ApiClient, unless the
/// context was built with another account backend).
UserService &userService();
MV_SERVICE_SLOT(UserService);

} // namespace mv
