#pragma once
// The fake service: routes requests of its three origins (the account API on a
// primary and a backup address, the telemetry endpoints on a third) to the
// endpoint handlers, after applying any scripted scenario and logging them.
#include "backend_state.h"
#include "http_server.h"
#include "scenarios.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace mv::fake {

struct FakeOptions {
    QString fixtureDir;
    QString demoPassword;
    quint16 socksPort = 1080; ///< upstream SOCKS5 proxy the subscription's nodes point at
    quint16 httpPort = 3128;  ///< upstream HTTP proxy likewise
    QString publicIp = QStringLiteral("203.0.113.7");
    /// Serve the fixtures' drawn ad pictures (pictures/ad-<id>.png) instead of
    /// the 1×1 one, as the demo run does.
    bool drawnPictures = false;
};

/// Everything a handler knows about one request.
struct Call {
    const HttpRequest &req;
    QString variant;
    User *user = nullptr;
    QString sessionId;
    Json body; ///< parsed JSON body (null when there is none)
};

class FakeBackend : public QObject {
    Q_OBJECT
public:
    /// Loads the fixture files; throws std::runtime_error naming the broken file.
    explicit FakeBackend(FakeOptions options, QObject *parent = nullptr);

    void handle(const HttpRequest &req, std::shared_ptr<Exchange> exchange);
    /// Ports of the listening origins, for the addresses the replies name.
    void setPorts(quint16 primary, quint16 backup, quint16 telemetry);
    /// What GET /__control/upstreams answers about the upstream proxies (when they run).
    void setUpstreamReport(std::function<Json()> report) { m_upstreamReport = std::move(report); }

    // Reply builders.
    static HttpResponse json(const Json &body, int status = 200);
    static HttpResponse ok(const Json &data);
    static HttpResponse fail(const BusinessError &e);
    static HttpResponse fail(long long code, const QString &msg) { return fail(BusinessError{code, msg}); }
    static HttpResponse httpError(int status);
    static HttpResponse badRequest() { return fail(42001, QStringLiteral("参数错误")); }

private:
    using Handler = HttpResponse (FakeBackend::*)(Call &);
    struct Route {
        QByteArray method;
        QByteArray path; ///< exact path; "{}" stands for one path segment
        Handler handler;
        bool auth;      ///< needs a valid access token (else HTTP 401)
        bool telemetry; ///< served on the telemetry origin (else on the account origins)
    };
    struct Held {
        QByteArray path;
        std::function<void()> resume;
    };

    void registerRoutes();
    void addAccountRoutes();
    void addCommerceRoutes();
    void addServiceRoutes();
    HttpResponse dispatch(const HttpRequest &req, const QString &variant);
    HttpResponse scriptedAnswer(const Scenario &s) const;
    void finish(int seq, const std::shared_ptr<Exchange> &ex, const HttpResponse &r);
    [[nodiscard]] QByteArray originUrl(const QString &origin) const;

    // Control interface (fake-only), under /__control/.
    HttpResponse control(const HttpRequest &req);

    // Account (routes_account.cpp).
    HttpResponse login(Call &);
    HttpResponse refreshToken(Call &);
    HttpResponse userInfo(Call &);
    HttpResponse coinBalance(Call &);
    HttpResponse pointsBalance(Call &);
    HttpResponse inviteStats(Call &);
    HttpResponse inviteProgress(Call &);
    HttpResponse inviteRewardConfig(Call &);
    HttpResponse inviteRewardRecords(Call &);
    HttpResponse inviteList(Call &);
    HttpResponse fillInviteCode(Call &);
    HttpResponse claimReward(Call &);
    HttpResponse userSessions(Call &);
    HttpResponse revokeOtherSessions(Call &);
    HttpResponse revokeSession(Call &);
    HttpResponse cancellation(Call &);
    HttpResponse setPassword(Call &);
    HttpResponse changePassword(Call &);

    // Plans, orders and points (routes_commerce.cpp).
    HttpResponse pointsExchange(Call &);
    HttpResponse myPlans(Call &);
    HttpResponse planList(Call &);
    HttpResponse payMethods(Call &);
    HttpResponse createPlanOrder(Call &);
    HttpResponse planOrderStatus(Call &);
    HttpResponse usdtOrderStatus(Call &);
    HttpResponse createRechargeOrder(Call &);
    HttpResponse rechargeOrderStatus(Call &);
    HttpResponse trafficExchange(Call &);
    HttpResponse trafficExchangeOptions(Call &);
    HttpResponse checkoutPage(Call &);
    HttpResponse checkoutPay(Call &);

    // Configuration, content and telemetry (routes_service.cpp).
    HttpResponse appConfig(Call &);
    HttpResponse subscription(Call &);
    HttpResponse telemetryConfig(Call &);
    HttpResponse adSwitches(Call &);
    HttpResponse adList(Call &);
    HttpResponse adImage(Call &);
    HttpResponse checkUpdate(Call &);
    HttpResponse announcementCurrent(Call &);
    HttpResponse announcementRead(Call &);
    HttpResponse feedbackTypes(Call &);
    HttpResponse feedbackSubmit(Call &);
    HttpResponse clientLogs(Call &);
    HttpResponse openClientLogs(Call &);
    HttpResponse networkContext(Call &);

    FakeOptions m_options;
    BackendState m_state;
    ScenarioBook m_scenarios;
    RequestLog m_log;
    std::vector<Route> m_routes;
    std::vector<Held> m_held;
    quint16 m_ports[3] = {0, 0, 0};
    std::function<Json()> m_upstreamReport;
    int m_subscriptionRevision = 1;
    long long m_nextFeedbackId = 9001;

public:
    RequestLog &requestLog() { return m_log; }
};

} // namespace mv::fake
