// The account data cells against the fake backend process, on the manual
// clock: the plans cache and its keys, reload failures, and the traffic
// exchange whose pending request survives a crash.
#include "account_data_tests.h"
#include "account_fixture.h"

#include "platform/preferences.h"
#include "platform/preferences_store.h"
#include "services/api_exception.h"
#include "state/account_data.h"

#include <QCryptographicHash>
#include <QTest>

namespace mv::test {

namespace {

const QString kMyPlansPath = QStringLiteral("/api/v1/plan/my");
const QString kExchangePath = QStringLiteral("/api/v1/plan/traffic-exchange");

template<class T> T settleTask(QCoro::Task<T> task) {
    auto pending = launch(std::move(task));
    if (!AccountBench::waitFor([&] { return pending.done(); }, 20000))
        throw std::runtime_error("task did not end");
    if (*pending.error) std::rethrow_exception(*pending.error);
    return pending.get();
}

std::exception_ptr taskFailure(QCoro::Task<std::optional<TrafficExchangeReceipt>> task) {
    auto pending = launch(std::move(task));
    AccountBench::waitFor([&] { return pending.done(); }, 20000);
    return *pending.error;
}

QStringList plansKeys() {
    QStringList keys;
    for (const QString &key : preferences().store()->keys())
        if (key.startsWith(QStringLiteral("user_my_plans"))) keys << key;
    keys.sort();
    return keys;
}

QString tokenKeyOf(const QString &token) {
    return QStringLiteral("user_my_plans:token:") +
           QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

/// The demo account's id, once its records replaced the guest's.
qint64 demoUserId(AccountBench &bench) {
    AccountBench::waitFor([&] {
        const GlobalUserState s = bench.state();
        return s.userInfo && s.userInfo->userAccount == FakeBackendProcess::demoAccount();
    });
    return bench.state().userInfo->userId.value_or(0);
}

/// The request ids the fake received for the traffic exchange, in order.
QStringList exchangeIds(FakeBackendProcess &fake) {
    QStringList ids;
    for (const Json &r : fake.requests(kExchangePath)) {
        const Json body = Json::parse(r.value("body", std::string()), nullptr, false);
        if (body.is_object() && body.contains("request_id"))
            ids << QString::fromStdString(body.at("request_id").get<std::string>());
    }
    return ids;
}

} // namespace

AccountDataTest::AccountDataTest() = default;
AccountDataTest::~AccountDataTest() = default;

void AccountDataTest::initTestCase() {
    m_fake = std::make_unique<FakeBackendProcess>();
    QString error;
    QVERIFY2(m_fake->start(&error), qPrintable(error));
}

void AccountDataTest::cleanupTestCase() {
    m_fake.reset();
}

void AccountDataTest::plansCacheKeysFollowTheToken() {
    AccountBench bench(*m_fake);
    QVERIFY(bench.signInDemo());
    CellContainer &cells = bench.app->context.cells();
    auto watching = cells.listen<MyPlansList::State>(myPlansListProvider, [](const auto *, const auto &) {});
    settleTask(cells.future(myPlansListProvider));
    // Loaded (again) once the account's records are in: one account's keys only.
    const QString userKey = QStringLiteral("user_my_plans:user:") + QString::number(demoUserId(bench));
    QVERIFY(settleTask(cells.notifier(myPlansListProvider)->refresh()));
    const std::vector<UserPlan> plans = *cells.read(myPlansListProvider).value;
    QVERIFY(!plans.empty());

    // Cached under the user id and the token's digest, never the token itself.
    const QString firstToken = bench.state().token.value_or(QString());
    QVERIFY(!firstToken.isEmpty());
    QCOMPARE(plansKeys(), QStringList({tokenKeyOf(firstToken), userKey}));
    for (const QString &key : preferences().store()->keys()) {
        QVERIFY(!key.contains(firstToken));
        QVERIFY(!preferences().store()->getString(key).value_or(QString()).contains(firstToken));
    }
    const QString cachedText = preferences().store()->getString(userKey).value_or(QString());
    QCOMPARE(fromJsonText<std::vector<UserPlan>>(cachedText.toStdString()), plans);

    // The token timer gives a new token; the next reload keeps one token key.
    bench.clock->clock.advance(GlobalUser::kTokenRefreshInterval);
    QVERIFY(AccountBench::waitFor([&] { return bench.state().token.value_or(firstToken) != firstToken; }));
    const QString secondToken = *bench.state().token;
    QVERIFY(settleTask(cells.notifier(myPlansListProvider)->refresh()));
    QCOMPARE(plansKeys(), QStringList({tokenKeyOf(secondToken), userKey}));

    // A new start reads the cache first (no wait for the network), then reloads.
    bench.clearRequests();
    watching = {};
    bench.restart();
    QVERIFY(AccountBench::waitFor([&] { return bench.state().isLoggedIn && !bench.state().isGuest; }));
    CellContainer &again = bench.app->context.cells();
    auto rewatching =
        again.listen<MyPlansList::State>(myPlansListProvider, [](const auto *, const auto &) {});
    const MyPlansList::State first = again.read(myPlansListProvider);
    QVERIFY(first.hasValue());
    QCOMPARE(*first.value, plans);
    QVERIFY(AccountBench::waitFor([&] { return bench.requestCount(kMyPlansPath) == 1; }));

    // Sign-out removes every plans cache entry.
    rewatching = {};
    settleTask(finishedTask(bench.user()->logout()));
    QCOMPARE(plansKeys(), QStringList());
}

void AccountDataTest::plansReloadFailureKeepsPrevious() {
    AccountBench bench(*m_fake);
    QVERIFY(bench.signInDemo());
    CellContainer &cells = bench.app->context.cells();
    m_fake->addScenario(Json{{"path", kMyPlansPath.toStdString()}, {"status", 503}});
    auto watching = cells.listen<MyPlansList::State>(myPlansListProvider, [](const auto *, const auto &) {});
    // No cache: the first load's failure is the cell's error.
    QVERIFY(AccountBench::waitFor([&] { return cells.read(myPlansListProvider).hasError(); }));
    m_fake->clearScenarios();

    QVERIFY(settleTask(cells.notifier(myPlansListProvider)->refresh()));
    const std::vector<UserPlan> plans = *cells.read(myPlansListProvider).value;
    QVERIFY(!plans.empty());

    // A failed reload answers false and keeps the list shown.
    m_fake->addScenario(Json{{"path", kMyPlansPath.toStdString()}, {"status", 503}});
    QVERIFY(!settleTask(cells.notifier(myPlansListProvider)->refresh()));
    const MyPlansList::State after = cells.read(myPlansListProvider);
    QVERIFY(!after.hasError());
    QCOMPARE(after.value.value_or(std::vector<UserPlan>{}), plans);
    m_fake->clearScenarios();

    // Signed out: an empty list, and a reload succeeds without a request.
    watching = {};
    settleTask(finishedTask(bench.user()->logout()));
    auto again = cells.listen<MyPlansList::State>(myPlansListProvider, [](const auto *, const auto &) {});
    QVERIFY(AccountBench::waitFor([&] { return !cells.read(myPlansListProvider).isLoading(); }));
    bench.clearRequests();
    QVERIFY(cells.read(myPlansListProvider).value.value_or(plans).empty());
    QVERIFY(settleTask(cells.notifier(myPlansListProvider)->refresh()));
    QCOMPARE(bench.requestCount(kMyPlansPath), 0);
}

void AccountDataTest::trafficExchangeRules() {
    AccountBench bench(*m_fake);
    QVERIFY(bench.signInDemo());
    CellContainer &cells = bench.app->context.cells();
    const qint64 userId = demoUserId(bench);
    const auto cell = trafficExchangeProvider(userId);
    auto watching = cells.listen<TrafficExchange::State>(cell, [](const auto *, const auto &) {});
    QVERIFY(!settleTask(cells.future(cell)).pending);
    const QString key = TrafficExchange::kKeyPrefix + QString::number(userId);
    bench.clearRequests();

    // A retry without a pending request sends nothing.
    QVERIFY(!settleTask(
        cells.notifier(cell)->submit(10, QStringLiteral("0b5b8bb4-1b3c-4d6e-8f00-000000000001"))));
    QCOMPARE(bench.requestCount(kExchangePath), 0);

    // A failure other than 40000 keeps the request (and its id) for a retry.
    m_fake->addScenario(Json{{"path", kExchangePath.toStdString()}, {"status", 503}});
    QVERIFY(taskFailure(cells.notifier(cell)->submit(10)));
    m_fake->clearScenarios();
    const std::optional<PendingTrafficExchange> pending = cells.read(cell).value->pending;
    QVERIFY(pending && pending->id.size() == 36 && pending->trafficGb == 10);
    QCOMPARE(QString::fromStdString(preferences().store()->get(key)->at("request_id").get<std::string>()),
             pending->id);

    // A fresh exchange, a foreign id or another amount is refused while one is pending.
    QVERIFY(!settleTask(cells.notifier(cell)->submit(10)));
    QVERIFY(!settleTask(
        cells.notifier(cell)->submit(10, QStringLiteral("0b5b8bb4-1b3c-4d6e-8f00-000000000001"))));
    QVERIFY(!settleTask(cells.notifier(cell)->submit(50, pending->id)));
    const int sentSoFar = bench.requestCount(kExchangePath);
    QVERIFY(sentSoFar >= 1);

    // While one runs, a second submission answers nothing and sends nothing.
    m_fake->addScenario(Json{{"path", kExchangePath.toStdString()}, {"hold", true}, {"times", 1}});
    auto running = launch(cells.notifier(cell)->submit(10, pending->id));
    QVERIFY(AccountBench::waitFor([&] { return !m_fake->held().isEmpty(); }));
    QVERIFY(cells.read(cell).value->busy);
    QVERIFY(!settleTask(cells.notifier(cell)->submit(10, pending->id)));
    m_fake->release();
    QVERIFY(AccountBench::waitFor([&] { return running.done(); }));
    QVERIFY2(!*running.error, qPrintable(running.errorMessage()));
    QVERIFY(running.get().has_value());
    QCOMPARE(running.get()->days, qint64(1));
    const QStringList ids = exchangeIds(*m_fake);
    QCOMPARE(ids.size(), sentSoFar + 1);
    QCOMPARE(QStringList(ids).filter(pending->id).size(), ids.size()); // every attempt carried the one id
    QVERIFY(!preferences().store()->containsKey(key));
    QCOMPARE(*cells.read(cell).value, TrafficExchangeState{});

    // 40000 settles the request: nothing stays pending.
    m_fake->addScenario(
        Json{{"path", kExchangePath.toStdString()}, {"code", 40000}, {"msg", "bad"}, {"times", 1}});
    const std::exception_ptr refused = taskFailure(cells.notifier(cell)->submit(10));
    QVERIFY(refused);
    QVERIFY(!cells.read(cell).value->pending);
    QVERIFY(!preferences().store()->containsKey(key));
}

void AccountDataTest::pendingExchangeSurvivesACrash() {
    AccountBench bench(*m_fake);
    QVERIFY(bench.signInDemo());
    const qint64 userId = demoUserId(bench);
    const QString key = TrafficExchange::kKeyPrefix + QString::number(userId);
    {
        CellContainer &cells = bench.app->context.cells();
        const auto cell = trafficExchangeProvider(userId);
        auto watching = cells.listen<TrafficExchange::State>(cell, [](const auto *, const auto &) {});
        QVERIFY(!settleTask(cells.future(cell)).pending);
        bench.clearRequests();
        // The backend carries the exchange out, but its answer never arrives.
        m_fake->addScenario(Json{{"path", kExchangePath.toStdString()}, {"drop_after", true}, {"times", 1}});
        QVERIFY(taskFailure(cells.notifier(cell)->submit(10)));
        QVERIFY(cells.read(cell).value->pending);
    }
    QVERIFY(preferences().store()->containsKey(key));
    const QString storedId =
        QString::fromStdString(preferences().store()->get(key)->at("request_id").get<std::string>());
    QCOMPARE(exchangeIds(*m_fake), QStringList{storedId});
    bench.restart(); // a new process: only what was stored remains

    // The next start reads the request back as pending and sends nothing by
    // itself: the first one may have taken effect.
    bench.user();
    QVERIFY(AccountBench::waitFor([&] { return bench.state().isLoggedIn; }));
    CellContainer &cells = bench.app->context.cells();
    const auto cell = trafficExchangeProvider(userId);
    auto watching = cells.listen<TrafficExchange::State>(cell, [](const auto *, const auto &) {});
    const TrafficExchangeState restored = settleTask(cells.future(cell));
    QCOMPARE(restored.pending, std::optional<PendingTrafficExchange>({storedId, 10}));
    QCOMPARE(exchangeIds(*m_fake), QStringList{storedId});

    // The user's retry sends it again with its id; the backend answers the
    // known id with its first receipt, and nothing stays pending.
    QVERIFY(settleTask(cells.notifier(cell)->submit(10, storedId)).has_value());
    QCOMPARE(exchangeIds(*m_fake), QStringList({storedId, storedId}));
    QVERIFY(!preferences().store()->containsKey(key));
}

} // namespace mv::test

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_account_data_tests.cpp"
