/*
 * Reads a checkout from an order response, opens its link in the browser and polls the backend
 * until the order is paid, has failed or the attempts run out. startPayment() creates the one
 * current Session and launches the link; onAppResumed() then begins polling. checkPaymentStatus()
 * runs one performCheck() at a time and schedules the next, and complete() ends the session and
 * calls one callback. Code that resumes after a wait compares the session pointer and its
 * generation with the current ones, so late answers to a stopped or replaced payment are ignored.
 */
#include "services/payment_manager.h"

#include "common/clock.h"
#include "common/common_print.h"
#include "platform/completer.h"
#include "platform/coro.h"
#include "platform/detached.h"
#include "platform/url_opener.h"
#include "services/user_service.h"

#include <QRegularExpression>

namespace mv {

MV_DEFINE_SERVICE_SLOT(PaymentManager)

QString paymentOrderTypeText(PaymentOrderType type) {
    switch (type) {
    case PaymentOrderType::coinRecharge:
        return QStringLiteral("PaymentOrderType.coinRecharge");
    case PaymentOrderType::plan:
        return QStringLiteral("PaymentOrderType.plan");
    case PaymentOrderType::usdtPlan:
        return QStringLiteral("PaymentOrderType.usdtPlan");
    }
    // Reached only for a value outside the enumerators.
    return QStringLiteral("PaymentOrderType.plan");
}

std::vector<PayMethodConfig> availablePaymentMethods(const QString &price,
                                                     const std::vector<PayMethodConfig> &methods) {
    bool ok = false;
    double value = price.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) value = 0;
    if (value <= 500) return methods;
    std::vector<PayMethodConfig> kept;
    // Above 500, methods with "alipay" in eum are dropped whatever the letter case: "500" returns
    // the full list, "500.01" the filtered one.
    for (const PayMethodConfig &m : methods)
        if (!m.eum.toLower().contains(QLatin1String("alipay"))) kept.push_back(m);
    return kept;
}

bool isSafeCheckoutUrl(const QString &text, bool httpsOnly) {
    // The raw text is tested before parsing, because a browser may read a backslash as a slash and
    // so see another host than QUrl does.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (c.isSpace() || u == u'\\' || u < 0x20 || u == 0x7f) return false;
    }
    // The match ends at the first slash, question mark or hash after the scheme, so an at sign in
    // the path or query is allowed. An empty user name is caught too, which userInfo() would not
    // show.
    static const QRegularExpression userBeforeHost(QStringLiteral("^https?://[^/?#]*@"),
                                                   QRegularExpression::CaseInsensitiveOption);
    if (userBeforeHost.match(text).hasMatch()) return false;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && (httpsOnly || scheme != QLatin1String("http"))) return false;
    if (url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
    if (url.authority(QUrl::FullyEncoded).contains(u'@')) return false;
    if (url.host(QUrl::FullyEncoded).contains(u'%')) return false;
    // Without an explicit port the scheme's default is used and passes; an explicit 0 is refused.
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return port >= 1 && port <= 65535;
}

PaymentCheckout PaymentCheckout::fromResponse(const Json &data, qint64 payType) {
    const bool usdt = payType == kUsdtPayType;
    // A missing key, a null, a number or a parent that is not an object all give no text, so the
    // checks below treat them alike.
    auto textAt = [](const Json &object, const char *key) -> std::optional<QString> {
        if (!object.is_object()) return std::nullopt;
        auto it = object.find(key);
        if (it == object.end() || !it->is_string()) return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    const QString orderNo = textAt(data, "order_no").value_or(QString()).trimmed();
    if (orderNo.isEmpty()) throw FormatError(QStringLiteral("未获取到订单号"));
    QString url;
    // A non-blank top-level link wins; the nested "usdt" object is consulted only for that pay
    // type.
    if (auto top = textAt(data, "pay_h5_url"); top && !top->trimmed().isEmpty()) {
        url = *top;
    } else if (usdt && data.is_object() && data.contains("usdt")) {
        url = textAt(data.at("usdt"), "pay_h5_url").value_or(QString());
    }
    url = url.trimmed();
    if (url.isEmpty()) throw FormatError(QStringLiteral("未获取到支付链接"));
    // Only the USDT link is checked here; startPayment() checks the links of every order type
    // before launching.
    if (usdt && !isSafeCheckoutUrl(url, true)) throw FormatError(QStringLiteral("USDT 收银台链接无效"));
    return PaymentCheckout{usdt ? PaymentOrderType::usdtPlan : PaymentOrderType::plan, orderNo, url};
}

// --- PaymentManager ----------------------------------------------------------------

struct PaymentManager::Session {
    QString orderNo;
    PaymentOrderType orderType = PaymentOrderType::plan;
    Callbacks callbacks;
    bool launched = false;
    // Remembers a resume that came while the launcher was still running, for startPayment() to
    // replay.
    bool resumedBeforeLaunch = false;
    bool polling = false;
    bool pollingAnnounced = false;
    // Raised by stopPolling(), so a check begun earlier can tell that its answer no longer counts.
    qint64 generation = 0;
    int attempts = 0;
    TimerHandle timer;
    // Completer of the running check, which further callers wait on instead of sending a second
    // query.
    std::shared_ptr<Completer<bool>> pending;
};

// An empty function selects the built-in backend query or browser launcher.
PaymentManager::PaymentManager(StatusQuery statusQuery, Launcher launcher)
    : m_statusQuery(statusQuery ? std::move(statusQuery) : StatusQuery(&PaymentManager::queryBackendStatus)),
      m_launcher(launcher ? std::move(launcher) : Launcher(&PaymentManager::launchExternal)) {}

PaymentManager::~PaymentManager() {
    *m_alive = false;
    // Cancels the timer and drops the session without calling any of its callbacks.
    reset();
}

PaymentManager &paymentManager() {
    return serviceSlot<PaymentManager>().require("PaymentManager");
}

bool PaymentManager::isPolling() const {
    return m_session && m_session->polling;
}

int PaymentManager::attempts() const {
    return m_session ? m_session->attempts : 0;
}

QCoro::Task<bool> PaymentManager::launchExternal(QUrl url) {
    co_return openWebLink(url);
}

QCoro::Task<PaymentStatusSnapshot> PaymentManager::queryBackendStatus(PaymentOrderType type,
                                                                      QString orderNo) {
    UserService &service = userService();
    if (type == PaymentOrderType::usdtPlan) {
        auto lookup = service.getUsdtOrderStatus(orderNo);
        const UsdtOrderStatus status = co_await std::move(lookup);
        // Only USDT orders can report a pending entitlement; the other two types pass false.
        co_return PaymentStatusSnapshot{status.status, status.usdt.entitlementPending};
    }
    if (type == PaymentOrderType::plan) {
        auto lookup = service.getPlanOrderStatus(orderNo);
        const PlanOrderStatus status = co_await std::move(lookup);
        co_return PaymentStatusSnapshot{status.status, false};
    }
    auto lookup = service.getRechargeStatus(orderNo);
    const RechargeOrderStatus status = co_await std::move(lookup);
    co_return PaymentStatusSnapshot{status.status, false};
}

QCoro::Task<bool> PaymentManager::startPayment(QString orderNo, PaymentOrderType orderType, QString payUrl,
                                               Callbacks callbacks) {
    // A new payment replaces the current one, whose callbacks are then never called. Errors from
    // here on are logged and returned as false.
    reset();
    auto session = std::make_shared<Session>();
    session->orderNo = orderNo;
    session->orderType = orderType;
    session->callbacks = std::move(callbacks);
    m_session = session;
    const auto alive = m_alive;
    try {
        const QString url = payUrl.trimmed();
        // Every checkout goes to the browser only as a plain web address; the
        // USDT checkout must also be https.
        if (!isSafeCheckoutUrl(url, orderType == PaymentOrderType::usdtPlan)) {
            throw InvalidArgumentError(orderType == PaymentOrderType::usdtPlan
                                           ? QStringLiteral("USDT checkout requires a valid HTTPS URL")
                                           : QStringLiteral("Checkout requires a valid web URL"));
        }
        if (orderNo.trimmed().isEmpty())
            throw InvalidArgumentError(QStringLiteral("Payment order number is required"));
        auto launching = m_launcher(QUrl(url, QUrl::StrictMode));
        const bool opened = co_await std::move(launching);
        // While the launcher ran, the manager may have been destroyed or another payment started;
        // that newer session must not be reset here.
        if (!*alive || m_session != session) co_return false;
        if (!opened) {
            reset();
            commonPrint().log(QStringLiteral("打开支付链接失败"));
            co_return false;
        }
        session->launched = true;
        commonPrint().log(QStringLiteral("支付链接已打开 - 类型: ") + paymentOrderTypeText(orderType));
        // The user may return before the launcher reports, so the noted resume is handled now. It
        // is detached so the caller need not wait for the status query.
        if (session->resumedBeforeLaunch)
            detach(onAppResumed(), QStringLiteral("Payment status check failed"));
        co_return true;
    } catch (...) {
        const auto error = std::current_exception();
        if (*alive && m_session == session) reset();
        commonPrint().logError(QStringLiteral("打开支付链接失败"), error);
    }
    co_return false;
}

QCoro::Task<> PaymentManager::onAppResumed() {
    auto session = m_session;
    if (!session) co_return;
    if (!session->launched) {
        session->resumedBeforeLaunch = true;
        co_return;
    }
    session->resumedBeforeLaunch = false;
    // A further resume does not wait for the timer: it checks at once or joins the running check.
    beginPolling(session);
    auto checking = checkPaymentStatus(session);
    co_await std::move(checking);
}

void PaymentManager::beginPolling(const std::shared_ptr<Session> &session) {
    session->polling = true;
    // Polling can stop and begin again in one session, but the callback is called only the first
    // time.
    if (session->pollingAnnounced) return;
    session->pollingAnnounced = true;
    if (session->callbacks.onPollingStarted) session->callbacks.onPollingStarted();
}

QCoro::Task<> PaymentManager::checkPaymentStatus(std::shared_ptr<Session> session) {
    const qint64 generation = session->generation;
    // The onPollingStarted callback may already have stopped or replaced this payment.
    if (m_session != session || !session->polling) co_return;
    if (session->pending) {
        auto running = session->pending;
        co_await *running;
        co_return;
    }
    // This check takes the place of the scheduled one, so the timer must not start another beside
    // it.
    session->timer.cancel();
    auto done = std::make_shared<Completer<bool>>();
    session->pending = done;
    const auto alive = m_alive;
    auto check = performCheck(session, generation);
    co_await std::move(check);
    // After stopPolling() a newer check may have stored its own completer, which must stay. The
    // local one is completed in either case to free its waiters.
    if (session->pending == done) session->pending.reset();
    done->complete(true);
    if (!*alive) co_return;
    // The next check is scheduled only after this one ended, so pollInterval runs from the end of
    // a check.
    if (m_session == session && session->generation == generation && session->polling &&
        !session->timer.isActive()) {
        // The session owns the timer; a strong reference in the timer's action would keep the
        // session alive through itself.
        std::weak_ptr<Session> weak = session;
        session->timer = appClock().schedule(pollInterval, [this, weak, alive] {
            auto s = weak.lock();
            if (!s || !*alive) return;
            detach(checkPaymentStatus(s), QStringLiteral("Payment status check failed"));
        });
    }
}

bool PaymentManager::isActive(const std::shared_ptr<Session> &session, qint64 generation) const {
    return m_session == session && session->generation == generation && session->polling;
}

QCoro::Task<> PaymentManager::performCheck(std::shared_ptr<Session> session, qint64 generation) {
    // Failed and timed-out queries use up an attempt too.
    ++session->attempts;
    const auto alive = m_alive;
    std::optional<PaymentStatusSnapshot> snapshot;
    try {
        auto query = m_statusQuery(session->orderType, session->orderNo);
        auto limited = withTimeout(std::move(query), checkTimeout);
        std::optional<PaymentStatusSnapshot> answer = co_await std::move(limited);
        // A timeout takes the same path as a failed query: it is logged and polling goes on unless
        // the attempts are used up.
        if (!answer) throw TimeoutError(QStringLiteral("Payment status check timed out"));
        snapshot = answer;
    } catch (...) {
        const auto error = std::current_exception();
        if (!*alive || !isActive(session, generation)) co_return;
        commonPrint().logError(QStringLiteral("查询支付状态失败"), error);
    }
    if (!*alive || !isActive(session, generation)) co_return;
    if (snapshot) {
        const bool usdt = session->orderType == PaymentOrderType::usdtPlan;
        // A paid USDT order whose entitlement is still pending is not finished, so polling
        // continues.
        if (snapshot->status == kPaid && !(usdt && snapshot->entitlementPending)) {
            complete(session, &Callbacks::onSuccess);
            co_return;
        }
        if (snapshot->status == kFailed) {
            complete(session, &Callbacks::onFailure);
            co_return;
        }
    }
    // Tested after the status, so with maxAttempts at 3 a paid answer to the third check still
    // ends in success.
    if (session->attempts >= maxAttempts) complete(session, &Callbacks::onTimeout);
}

void PaymentManager::complete(const std::shared_ptr<Session> &session, Action Callbacks::*which) {
    if (m_session != session) return;
    // The caller's own shared pointer keeps the session, and thus the callback, alive after this.
    reset();
    // The session is forgotten first, so the action may start a new payment.
    if (const Action &action = session->callbacks.*which) action();
}

void PaymentManager::stopPolling() {
    if (!m_session) return;
    m_session->timer.cancel();
    // The running query is not cancelled; the new generation makes its answer void, and clearing
    // pending lets the next check send its own. The attempts already counted are kept.
    ++m_session->generation;
    m_session->pending.reset();
    m_session->polling = false;
}

void PaymentManager::reset() {
    // Stopping comes first because suspended checks may still hold the session after it is dropped
    // here.
    stopPolling();
    m_session.reset();
}

} // namespace mv
