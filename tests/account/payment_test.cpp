// Payment: the checkout reply's checks, the methods offered, and the status
// polling, scripted and against the fake backend process on the manual clock.
#include "account_data_tests.h"
#include "account_fixture.h"

#include "platform/completer.h"
#include "platform/url_opener.h"
#include "services/app_lifecycle_observer.h"
#include "services/payment_manager.h"
#include "services/user_service.h"
#include "support/drain.h"

#include <QTest>

namespace mv::test {

namespace {

using namespace std::chrono_literals;

// Keeps the URLs in the order they were opened and reports success without starting a browser, so
// an empty list proves that nothing was launched.
struct RecordingLauncher : UrlOpener {
    QList<QUrl> opened;
    bool open(const QUrl &url) override {
        opened << url;
        return true;
    }
};

/// Counts each outcome and the dialog.
struct Outcomes {
    int success = 0, failure = 0, timeout = 0, dialog = 0;
    // The lambdas hold this object's address, so it must stay in place for as long as a payment
    // may still call back.
    PaymentManager::Callbacks callbacks() {
        return {[this] { ++success; }, [this] { ++failure; }, [this] { ++timeout; }, [this] { ++dialog; }};
    }
};

/// A status lookup whose answers the test scripts; each call is recorded.
struct ScriptedStatus {
    std::vector<PaymentStatusSnapshot> answers; ///< the last one repeats
    bool fail = false;
    int calls = 0;
    std::shared_ptr<Completer<bool>> gate; ///< when set, answers wait for it
    PaymentManager::StatusQuery query() {
        return [this](PaymentOrderType, QString) -> QCoro::Task<PaymentStatusSnapshot> {
            // The call is counted before any wait or failure, so a test can see a check that has
            // started but not answered, and a throwing lookup counts as well.
            const int index = calls++;
            // The local copy keeps the completer alive for a waiting check even if the test resets
            // gate in the meantime.
            auto waitFor = gate;
            if (waitFor) co_await *waitFor;
            if (fail) throw FormatError(QStringLiteral("status unreadable"));
            // The index stops at the last entry: with two answers, calls 0, 1, 2 and 3 get answers
            // 0, 1, 1 and 1. An empty script gives a default snapshot.
            co_return answers.empty() ? PaymentStatusSnapshot{}
                                      : answers[std::min<size_t>(index, answers.size() - 1)];
        };
    }
};

PaymentManager::Launcher openingLauncher(int *launches) {
    return [launches](QUrl) -> QCoro::Task<bool> {
        ++*launches;
        co_return true;
    };
}

// Waits for a task from ordinary test code and hands back its value. The task's own exception is
// thrown again here, and a task that never ends becomes an error instead of a hang.
template<class T> T settlePayment(QCoro::Task<T> task) {
    auto pending = launch(std::move(task));
    if (!AccountBench::waitFor([&] { return pending.done(); }, 20000))
        throw std::runtime_error("task did not end");
    if (*pending.error) std::rethrow_exception(*pending.error);
    return pending.get();
}

// settlePayment returns a value, so the void task is first wrapped into one that yields something
// when it finishes.
void settleVoid(QCoro::Task<> task) {
    settlePayment(finishedTask(std::move(task)));
}

const QString kCheckout = QStringLiteral("https://pay.example.com/checkout/1");

} // namespace

void PaymentTest::methodsByPrice_data() {
    QTest::addColumn<QString>("price");
    QTest::addColumn<QStringList>("kept");
    const QStringList all{QStringLiteral("alipay"), QStringLiteral("AliPay_H5"), QStringLiteral("wechat")};
    // The limit itself still allows every method, and the spaces around the number do not matter;
    // the next row is one cent above it.
    QTest::newRow("500 keeps all") << QStringLiteral(" 500 ") << all;
    QTest::newRow("500.01 drops alipay in any case")
        << QStringLiteral("500.01") << QStringList{QStringLiteral("wechat")};
    // A price that cannot be read as a number hides nothing.
    QTest::newRow("not a number keeps all") << QStringLiteral("abc") << all;
}

void PaymentTest::methodsByPrice() {
    QFETCH(QString, price);
    QFETCH(QStringList, kept);
    std::vector<PayMethodConfig> methods;
    for (const QString &eum :
         {QStringLiteral("alipay"), QStringLiteral("AliPay_H5"), QStringLiteral("wechat")})
        methods.push_back(PayMethodConfig{eum, 1, eum, QString()});
    QStringList got;
    // The methods go in with the same order as the expected list, and comparing whole lists checks
    // that filtering keeps that order.
    for (const PayMethodConfig &m : availablePaymentMethods(price, methods))
        got << m.eum;
    QCOMPARE(got, kept);
}

void PaymentTest::checkoutFromReply_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<qint64>("payType");
    QTest::addColumn<QString>("expected"); ///< the URL, or "!" + the error text
    QTest::newRow("plan") << R"({"order_no":" P1 ","pay_h5_url":" https://pay.example.com/c "})" << qint64(1)
                          << "https://pay.example.com/c";
    // An order number of blanks counts as missing, and it is reported although the reply does
    // carry a link.
    QTest::newRow("no order number") << R"({"order_no":"  ","pay_h5_url":"https://a.example"})" << qint64(1)
                                     << "!未获取到订单号";
    // The nested link counts only for the USDT pay type; here it is passed over, so the link is
    // reported as missing.
    QTest::newRow("plan ignores usdt url") << R"({"order_no":"P1","usdt":{"pay_h5_url":"https://a.example"}})"
                                           << qint64(1) << "!未获取到支付链接";
    // An explicit port and a query are allowed and must come through unchanged.
    QTest::newRow("usdt nested url")
        << R"({"order_no":"U1","usdt":{"pay_h5_url":"https://u.example:8443/pay?x=1"}})" << qint64(9001)
        << "https://u.example:8443/pay?x=1";
    QTest::newRow("usdt http") << R"({"order_no":"U1","pay_h5_url":"http://u.example/pay"})" << qint64(9001)
                               << "!USDT 收银台链接无效";
    // Everything before the @ is user information, so a browser would really go to evil.example.
    QTest::newRow("usdt user before host")
        << R"({"order_no":"U1","pay_h5_url":"https://pay.example@evil.example/"})" << qint64(9001)
        << "!USDT 收银台链接无效";
    QTest::newRow("usdt percent in host") << R"({"order_no":"U1","pay_h5_url":"https://ev%69l.example/"})"
                                          << qint64(9001) << "!USDT 收银台链接无效";
    QTest::newRow("usdt space") << R"({"order_no":"U1","pay_h5_url":"https://u.example/a b"})" << qint64(9001)
                                << "!USDT 收银台链接无效";
    // The raw string passes both backslashes on to the JSON parser, which turns them into the
    // single one that the URL check sees.
    QTest::newRow("usdt backslash") << R"({"order_no":"U1","pay_h5_url":"https://u.example\\@evil/"})"
                                    << qint64(9001) << "!USDT 收银台链接无效";
    QTest::newRow("usdt port 0") << R"({"order_no":"U1","pay_h5_url":"https://u.example:0/"})" << qint64(9001)
                                 << "!USDT 收银台链接无效";
}

void PaymentTest::checkoutFromReply() {
    QFETCH(QString, reply);
    QFETCH(qint64, payType);
    QFETCH(QString, expected);
    const Json data = Json::parse(reply.toStdString());
    // Both ways out are checked against the same column. A link accepted on a "!" row fails at the
    // first check and prints the link; an exception on a row expecting a link fails too, because
    // its text cannot match that link without its first letter.
    try {
        const PaymentCheckout checkout = PaymentCheckout::fromResponse(data, payType);
        QVERIFY2(!expected.startsWith(u'!'), qPrintable(checkout.payUrl));
        QCOMPARE(checkout.payUrl, expected);
        QCOMPARE(checkout.orderType,
                 payType == kUsdtPayType ? PaymentOrderType::usdtPlan : PaymentOrderType::plan);
        QVERIFY(!checkout.orderNo.startsWith(u' '));
    } catch (const FormatError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), expected.mid(1));
    }
}

void PaymentTest::refusedCheckoutUrls_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("type");
    // The order type travels as an int in the table and is cast back in the test.
    QTest::newRow("file") << "file:///etc/passwd" << int(PaymentOrderType::plan);
    QTest::newRow("javascript") << "javascript:alert(1)" << int(PaymentOrderType::plan);
    QTest::newRow("custom scheme") << "marovane://pay" << int(PaymentOrderType::plan);
    // The disguised host is tried with the plan type here, so the refusal is not limited to USDT
    // orders.
    QTest::newRow("disguised host") << "https://pay.example.com@evil.example/" << int(PaymentOrderType::plan);
    QTest::newRow("no host") << "https:///pay" << int(PaymentOrderType::plan);
    QTest::newRow("usdt over http") << "http://pay.example.com/" << int(PaymentOrderType::usdtPlan);
}

void PaymentTest::refusedCheckoutUrls() {
    QFETCH(QString, url);
    QFETCH(int, type);
    // Locals are destroyed in reverse order, so the clock, the browser and the status script all
    // outlive the manager that uses them.
    ManualClockScope clock;
    RecordingLauncher browser;
    ServiceInstall<UrlOpener> installed(browser);
    ScriptedStatus status;
    PaymentManager manager(status.query()); // the real launcher: the URL opener
    Outcomes outcomes;
    QVERIFY(!settlePayment(
        manager.startPayment(QStringLiteral("P1"), PaymentOrderType(type), url, outcomes.callbacks())));
    QVERIFY(browser.opened.isEmpty());
    QVERIFY(!manager.hasPayment());
    // Coming back to the app after a refusal must find no payment to check, hence zero lookups
    // below.
    settleVoid(manager.onAppResumed());
    QCOMPARE(status.calls, 0);
}

void PaymentTest::pollingOutcomes_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<int>>("statuses"); ///< status; a negative value: 20000 with the plan still pending
    QTest::addColumn<bool>("failing");
    QTest::addColumn<int>("checks");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("paid on the third")
        << int(PaymentOrderType::plan) << QList<int>{0, 0, 20000} << false << 3 << "success";
    // Each -1 becomes a snapshot of 20000 with the plan pending. A USDT order stays open on it, so
    // only the third check succeeds; the row below shows a plan order ending on the first such
    // answer.
    QTest::newRow("usdt waits for the plan")
        << int(PaymentOrderType::usdtPlan) << QList<int>{-1, -1, 20000} << false << 3 << "success";
    QTest::newRow("paid plan ignores the usdt flag")
        << int(PaymentOrderType::plan) << QList<int>{-1} << false << 1 << "success";
    QTest::newRow("failed") << int(PaymentOrderType::plan) << QList<int>{0, 30000} << false << 2 << "failure";
    // The single 0 repeats for every call, which keeps the order open until the tenth check ends
    // the polling.
    QTest::newRow("ten open checks") << int(PaymentOrderType::plan) << QList<int>{0} << false << 10
                                     << "timeout";
    // A lookup that throws uses up a check just like an open answer; it neither stops the polling
    // early nor counts as a failed payment.
    QTest::newRow("ten failed checks")
        << int(PaymentOrderType::plan) << QList<int>{0} << true << 10 << "timeout";
}

void PaymentTest::pollingOutcomes() {
    QFETCH(int, type);
    QFETCH(QList<int>, statuses);
    QFETCH(bool, failing);
    QFETCH(int, checks);
    QFETCH(QString, outcome);
    ManualClockScope clock;
    ScriptedStatus status;
    for (int s : statuses)
        status.answers.push_back(s < 0 ? PaymentStatusSnapshot{20000, true}
                                       : PaymentStatusSnapshot{s, false});
    status.fail = failing;
    int launches = 0;
    PaymentManager manager(status.query(), openingLauncher(&launches));
    Outcomes outcomes;
    QVERIFY(settlePayment(
        manager.startPayment(QStringLiteral("P1"), PaymentOrderType(type), kCheckout, outcomes.callbacks())));
    QCOMPARE(launches, 1);
    // Nothing is checked until the user is back.
    clock.clock.advance(60s);
    QCOMPARE(status.calls, 0);
    settleVoid(manager.onAppResumed());
    // Twenty steps of 5 s give 100 s, more than the longest row needs, so the exact count
    // afterwards also shows that polling stops once an outcome is reached.
    for (int i = 0; i < 20; ++i) {
        clock.clock.advance(5s);
        // Lets the work started by this step run before time moves on, so that one step's check is
        // not overtaken by the next.
        drainPendingWork();
    }
    QCOMPARE(status.calls, checks);
    QCOMPARE(outcomes.success, outcome == QLatin1String("success") ? 1 : 0);
    QCOMPARE(outcomes.failure, outcome == QLatin1String("failure") ? 1 : 0);
    QCOMPARE(outcomes.timeout, outcome == QLatin1String("timeout") ? 1 : 0);
    QCOMPARE(outcomes.dialog, 1);
    QVERIFY(!manager.hasPayment());
}

void PaymentTest::staleChecksStaySilent() {
    ManualClockScope clock;
    ScriptedStatus status;
    status.answers = {PaymentStatusSnapshot{20000, false}};
    // The gate holds the answer back, which leaves a check in flight while the test returns again
    // and cancels.
    status.gate = std::make_shared<Completer<bool>>();
    int launches = 0;
    PaymentManager manager(status.query(), openingLauncher(&launches));
    Outcomes first;
    QVERIFY(settlePayment(
        manager.startPayment(QStringLiteral("P1"), PaymentOrderType::plan, kCheckout, first.callbacks())));
    // Launched, not settled: the check waits at the gate, so settling here would run into the time
    // limit.
    auto resumed = launch(finishedTask(manager.onAppResumed()));
    QCOMPARE(status.calls, 1);
    // A further return while the check waits starts no second check.
    auto again = launch(finishedTask(manager.onAppResumed()));
    QCOMPARE(status.calls, 1);
    // Cancelled while the backend has not answered: its paid answer is dropped.
    manager.cancelPolling();
    status.gate->complete(true);
    // Both returns must finish even though the payment they served was cancelled; neither may hang
    // on the dropped answer.
    QVERIFY(AccountBench::waitFor([&] { return resumed.done() && again.done(); }));
    clock.clock.advance(30s);
    QCOMPARE(first.success, 0);
    QCOMPARE(status.calls, 1);

    // A new payment replaces one that polls: only the new one calls back.
    status.gate.reset();
    // Status 0 leaves P2 open after its first check, so it is still polling when P3 takes over.
    status.answers = {PaymentStatusSnapshot{0, false}};
    // P2 reuses the callbacks of P1, so the zero sum further down covers both payments.
    QVERIFY(settlePayment(
        manager.startPayment(QStringLiteral("P2"), PaymentOrderType::plan, kCheckout, first.callbacks())));
    settleVoid(manager.onAppResumed());
    Outcomes second;
    // From here any lookup says paid. If P2 were still polling, the 30 s below would raise
    // first.success.
    status.answers = {PaymentStatusSnapshot{20000, false}};
    QVERIFY(settlePayment(
        manager.startPayment(QStringLiteral("P3"), PaymentOrderType::plan, kCheckout, second.callbacks())));
    clock.clock.advance(30s);
    QCOMPARE(first.success + first.failure + first.timeout, 0);
    // P3 has not been checked yet, since time alone starts nothing; this return brings its only
    // outcome.
    settleVoid(manager.onAppResumed());
    QCOMPARE(second.success, 1);
    QCOMPARE(first.dialog, 2); // one dialog per payment, whatever the returns
}

// Covers a return that arrives while the launcher is still waiting. It must not ask for the status
// yet, but it must be remembered, so that the check follows once the browser has opened.
void PaymentTest::returnBeforeTheBrowserOpened() {
    ManualClockScope clock;
    ScriptedStatus status;
    status.answers = {PaymentStatusSnapshot{20000, false}};
    auto browserReady = std::make_shared<Completer<bool>>();
    PaymentManager manager(status.query(), [browserReady](QUrl) -> QCoro::Task<bool> {
        const bool opened = co_await *browserReady;
        co_return opened;
    });
    Outcomes outcomes;
    // startPayment cannot finish until browserReady completes, so it is launched and left pending.
    auto starting = launch(
        manager.startPayment(QStringLiteral("P1"), PaymentOrderType::plan, kCheckout, outcomes.callbacks()));
    settleVoid(manager.onAppResumed());
    QCOMPARE(status.calls, 0);
    browserReady->complete(true);
    // No second return is made: success here can only come from the earlier one.
    QVERIFY(AccountBench::waitFor([&] { return starting.done() && outcomes.success == 1; }));
    QVERIFY(starting.get());
    QCOMPARE(status.calls, 1);
}

PaymentBackendTest::PaymentBackendTest() = default;
PaymentBackendTest::~PaymentBackendTest() = default;

// One process serves all tests of this class; if it does not start, Qt Test runs none of them.
void PaymentBackendTest::initTestCase() {
    m_fake = std::make_unique<FakeBackendProcess>();
    QString error;
    QVERIFY2(m_fake->start(&error), qPrintable(error));
}

void PaymentBackendTest::cleanupTestCase() {
    m_fake.reset();
}

void PaymentBackendTest::planOrderPaidAfterPolls() {
    AccountBench bench(*m_fake);
    QVERIFY(bench.signInDemo());
    // The fake backend reports the order as paid on the third status request, which is why exactly
    // 3 are expected at the end.
    m_fake->control("POST", QStringLiteral("settings"), Json{{"paid_after_polls", 3}});
    RecordingLauncher browser;
    ServiceInstall<UrlOpener> installed(browser);

    const Json reply = settlePayment(userService().createPlanOrder(2, 1));
    const PaymentCheckout checkout = PaymentCheckout::fromResponse(reply, 2);
    PaymentManager &manager = paymentManager();
    Outcomes outcomes;
    // Drops the requests of the sign-in and the order, so the counts below start from zero.
    bench.clearRequests();
    QVERIFY(settlePayment(
        manager.startPayment(checkout.orderNo, checkout.orderType, checkout.payUrl, outcomes.callbacks())));
    // Comparing the whole list proves one launch, with exactly the link from the checkout.
    QCOMPARE(browser.opened, QList<QUrl>{QUrl(checkout.payUrl)});

    // In the background nothing is asked; back in the foreground the checks run.
    const QString statusPath = QStringLiteral("/api/v1/plan/order/status");
    AppLifecycleObserver &lifecycle = appLifecycleObserver();
    lifecycle.didChangeAppLifecycleState(AppLifecycleState::paused);
    bench.clock->clock.advance(30s);
    QVERIFY(bench.settleRequests());
    QCOMPARE(bench.requestCount(statusPath), 0);
    lifecycle.didChangeAppLifecycleState(AppLifecycleState::resumed);
    // The clock is manual but the request is a real round trip, so its arrival has to be waited
    // for. No time was advanced: the return itself triggers this first check.
    QVERIFY(AccountBench::waitFor([&] { return bench.requestCount(statusPath) == 1; }));
    QCOMPARE(outcomes.dialog, 1);
    // The return made request 1, so round i waits for request i + 2: round 0 for the second, round
    // 1 for the third, which is answered as paid. The spare rounds cover a success that arrives
    // after its request was counted.
    for (int i = 0; i < 6 && outcomes.success == 0; ++i) {
        bench.clock->clock.advance(5s);
        AccountBench::waitFor([&] { return bench.requestCount(statusPath) >= i + 2 || outcomes.success; },
                              3000);
    }
    QCOMPARE(outcomes.success, 1);
    QCOMPARE(bench.requestCount(statusPath), 3);
    // Ended: further returns and time ask nothing more.
    lifecycle.didChangeAppLifecycleState(AppLifecycleState::resumed);
    bench.clock->clock.advance(60s);
    QVERIFY(bench.settleRequests());
    QCOMPARE(bench.requestCount(statusPath), 3);
    QCOMPARE(outcomes.success + outcomes.failure + outcomes.timeout, 1);
    // The setting lives in the process shared by the whole class, so it is put back for the tests
    // that follow.
    m_fake->control("POST", QStringLiteral("settings"), Json{{"paid_after_polls", 0}});
}

} // namespace mv::test
