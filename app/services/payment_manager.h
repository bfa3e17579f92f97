#pragma once
// Paying for a plan: the web checkout opens in the user's browser, and once
// the user comes back to the application the order's status is checked every
// 5 s (each check limited to 30 s, at most 10 checks) until it is paid,
// failed or the checks run out. Each outcome's action runs once; a stopped,
// cancelled or replaced payment never calls back, whatever was in flight.
#include "common/json.h"
#include "common/service_slot.h"
#include "models/account/order_status.h"
#include "models/account/plan.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace mv {

/// The kind of order, which picks its status lookup.
enum class PaymentOrderType { coinRecharge, plan, usdtPlan };
QString paymentOrderTypeText(PaymentOrderType type);

/// The payment methods offered for a plan of `price`: above 500 the Alipay
/// methods are left out. A price that is not a number counts as 0.
std::vector<PayMethodConfig> availablePaymentMethods(const QString &price,
                                                     const std::vector<PayMethodConfig> &methods);

/// A checkout address the browser may be given: http or https with a host,
/// no user name or password before the host, no "%" in the host, no white
/// space, backslash or control character, and a port in 1–65535. `httpsOnly`
/// (the USDT checkout) also refuses plain http.
bool isSafeCheckoutUrl(const QString &text, bool httpsOnly);

/// The checkout of a created order.
struct PaymentCheckout {
    PaymentOrderType orderType = PaymentOrderType::plan;
    QString orderNo;
    QString payUrl;

    bool operator==(const PaymentCheckout &) const = default;

    /// From the "data" object of the order-creation reply; fails with
    /// FormatError carrying the text the payment sheet shows.
    static PaymentCheckout fromResponse(const Json &data, qint64 payType);
};

/// One status answer: 20000 paid, 30000 failed or closed, else still open.
struct PaymentStatusSnapshot {
    qint64 status = 0;
    bool entitlementPending = false; ///< a paid USDT order whose plan is not granted yet
};

class PaymentManager {
public:
    static constexpr qint64 kPaid = 20000;
    static constexpr qint64 kFailed = 30000;

    using StatusQuery = std::function<QCoro::Task<PaymentStatusSnapshot>(PaymentOrderType, QString)>;
    using Launcher = std::function<QCoro::Task<bool>(QUrl)>;
    using Action = std::function<void()>;

    struct Callbacks {
        Action onSuccess;
        Action onFailure;
        Action onTimeout;
        Action onPollingStarted; ///< shows the status dialog; once per payment
    };

    /// Without arguments: the account API's status lookups and the
    /// application's URL opener.
    explicit PaymentManager(StatusQuery statusQuery = {}, Launcher launcher = {});
    ~PaymentManager();
    PaymentManager(const PaymentManager &) = delete;
    PaymentManager &operator=(const PaymentManager &) = delete;

    std::chrono::milliseconds pollInterval{5000};
    std::chrono::milliseconds checkTimeout{30000};
    int maxAttempts = 10;

    /// Opens the checkout page; true when it opened and the payment now waits
    /// for the user's return. Never throws: every failure answers false.
    QCoro::Task<bool> startPayment(QString orderNo, PaymentOrderType orderType, QString payUrl,
                                   Callbacks callbacks);
    /// The application came back to the foreground.
    QCoro::Task<> onAppResumed();
    /// Pauses the payment's checks (a later return resumes them).
    void stopPolling();
    /// Ends the payment without any callback.
    void cancelPolling() { reset(); }

    bool hasPayment() const { return bool(m_session); }
    bool isPolling() const;
    int attempts() const;

private:
    struct Session;

    void reset();
    void beginPolling(const std::shared_ptr<Session> &session);
    QCoro::Task<> checkPaymentStatus(std::shared_ptr<Session> session);
    QCoro::Task<> performCheck(std::shared_ptr<Session> session, qint64 generation);
    bool isActive(const std::shared_ptr<Session> &session, qint64 generation) const;
    void complete(const std::shared_ptr<Session> &session, Action Callbacks::*which);
    static QCoro::Task<PaymentStatusSnapshot> queryBackendStatus(PaymentOrderType type, QString orderNo);
    static QCoro::Task<bool> launchExternal(QUrl url);

    StatusQuery m_statusQuery;
    Launcher m_launcher;
    std::shared_ptr<Session> m_session;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
/// The application context's manager.
PaymentManager &paymentManager();
MV_SERVICE_SLOT(PaymentManager);

} // namespace mv
