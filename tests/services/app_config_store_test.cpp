/*
 * Tests the app configuration store against the fake backend: cache key, error classification,
 * caching, timed retries, network return, joined calls and session changes. Each test builds a
 * ConfigRig on the fixture, shapes the fake's answers with scenarios, then counts the logged
 * requests to see what the store did. Store delays run on the fixture's manual clock, while
 * network replies arrive in real time. Tests therefore advance the clock to make a timer due and
 * then wait on the event loop for its effect.
 */
#include "service_facilities_tests.h"

#include "common/global_config.h"
#include "services/api_account_backend.h"
#include "services/app_config_store.h"
#include "services/user_service.h"
#include "support/diagnostic_sink.h"
#include "support/drain.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTest>

using namespace mv;
using namespace mv::test;
using namespace std::chrono_literals;

namespace {

const QString kConfigPath = QStringLiteral("/api/v1/config/app");

/// A client, the account API over it and a store over both and the fixture's preferences.
struct ConfigRig {
    // Member order matters: the backend refers to the client and the store is made from the users
    // service, so each is built after what it needs and destroyed before it.
    explicit ConfigRig(ApiFixture &fx)
        : client(fx.makeClient()), users(std::make_shared<ApiAccountBackend>(*client)),
          store(makeAppConfigStore(users, *fx.prefs)) {}
    std::unique_ptr<ApiClient> client;
    UserService users;
    std::unique_ptr<AppConfigStore> store;
};

// Counts both origins, starting from the log that setUp cleared, so a test can compare against
// absolute numbers.
int configRequests(ApiFixture &fx) {
    return int(fx.logged(kConfigPath).size());
}

// Waits in real time, since the running request is a real one; false means it was still running
// after 15 seconds.
bool settle(AppConfigStore &store) {
    return QTest::qWaitFor([&] { return !store.isRefreshing(); }, 15000);
}

// Matches any part of an event's title, so a sink has to exist before the action whose message is
// looked for.
bool loggedMessage(const DiagnosticSink &sink, const QString &title) {
    for (const auto &e : sink.events)
        if (e.title.contains(title)) return true;
    return false;
}

} // namespace

// One fake process serves the whole class; a failure here makes Qt Test skip the test functions,
// which all depend on it.
void AppConfigStoreTest::initTestCase() {
    QString error;
    QVERIFY2(m_fx.startFake(&error), qPrintable(error));
}

void AppConfigStoreTest::init() {
    m_fx.setUp();
}

// The rigs are locals of the test functions, so their stores and clients are gone before the
// preferences they use are destroyed here.
void AppConfigStoreTest::cleanup() {
    m_fx.tearDown();
}

// The key is a fixed prefix plus the SHA-256 hex of a compact JSON array. The exact bytes matter:
// a space or a different element order would give another hash, and an existing cache would no
// longer be found. The one-argument call must fill in the other elements itself, and changing
// either argument must change the key.
void AppConfigStoreTest::cacheKeyHashesTheBuild() {
    const QByteArray text = R"(["https://api.example.test","MAROVANE","vuziv"])";
    const QString expected =
        QStringLiteral("app_config_cache_v1_") +
        QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
    QCOMPARE(appConfigCacheKey(QStringLiteral("https://api.example.test")), expected);
    QVERIFY(appConfigCacheKey(QStringLiteral("https://other.example.test")) != expected);
    QVERIFY(appConfigCacheKey(QStringLiteral("https://api.example.test"), QStringLiteral("OTHER")) !=
            expected);
}

void AppConfigStoreTest::retryableErrors_data() {
    QTest::addColumn<std::exception_ptr>("error");
    QTest::addColumn<bool>("retryable");
    const QString path = kConfigPath;
    // Without a status the failure carries no response at all, which is how the "no status" row
    // differs from the rows with a number.
    const auto failure = [&](HttpFailureKind kind, std::optional<int> status = std::nullopt) {
        std::optional<ApiResponse> response;
        if (status) {
            response = ApiResponse{};
            response->status = *status;
        }
        return std::make_exception_ptr(
            ApiRequestFailure(kind, "GET", path, QStringLiteral("failed"), response));
    };
    QTest::newRow("connection error") << failure(HttpFailureKind::connectionError) << true;
    QTest::newRow("connect time-out") << failure(HttpFailureKind::connectionTimeout) << true;
    QTest::newRow("receive time-out") << failure(HttpFailureKind::receiveTimeout) << true;
    QTest::newRow("503") << failure(HttpFailureKind::badResponse, 503) << true;
    QTest::newRow("408") << failure(HttpFailureKind::badResponse, 408) << true;
    QTest::newRow("429") << failure(HttpFailureKind::badResponse, 429) << true;
    QTest::newRow("404") << failure(HttpFailureKind::badResponse, 404) << false;
    QTest::newRow("no status") << failure(HttpFailureKind::badResponse) << false;
    QTest::newRow("bad certificate") << failure(HttpFailureKind::badCertificate) << false;
    QTest::newRow("cancelled") << failure(HttpFailureKind::cancelled) << false;
    // The unknown kind decides nothing by itself: with a SocketError as its cause it is retryable,
    // without a cause it is not.
    QTest::newRow("unclassified socket")
        << std::make_exception_ptr(
               HttpClientException(HttpFailureKind::unknown, QStringLiteral("GET"), std::nullopt,
                                   std::make_exception_ptr(SocketError(QStringLiteral("reset")))))
        << true;
    QTest::newRow("unclassified other")
        << std::make_exception_ptr(HttpClientException(HttpFailureKind::unknown, QStringLiteral("GET")))
        << false;
    QTest::newRow("time-out") << std::make_exception_ptr(TimeoutError(QStringLiteral("slow"))) << true;
    QTest::newRow("business error") << std::make_exception_ptr(ApiException(40000, QStringLiteral("x")))
                                    << false;
    QTest::newRow("decoding") << std::make_exception_ptr(DecodeError("telegram: expected object")) << false;
}

void AppConfigStoreTest::retryableErrors() {
    QFETCH(std::exception_ptr, error);
    QFETCH(bool, retryable);
    QCOMPARE(isRetryableAppConfigError(error), retryable);
}

void AppConfigStoreTest::fetchCachesAndAnnounces() {
    ConfigRig rig(m_fx);
    QSignalSpy announced(rig.store.get(), &AppConfigStore::updated);
    // Nothing has been stored yet, so the cache gives an empty result and the following value must
    // come from the network.
    QVERIFY(!await(rig.store->loadCached()));

    const auto fresh = await(rig.store->refresh());
    QVERIFY(fresh);
    QCOMPARE(fresh->telegram.title, QStringLiteral("Marovane 官方群"));
    QCOMPARE(fresh->officialWebsite, QStringLiteral("https://www.marovane.test"));
    QVERIFY(QTest::qWaitFor([&] { return announced.count() == 1; }, 5000));
    QCOMPARE(announced.first().first().value<AppConfig>(), *fresh);

    // The cache is the record's compact JSON under the build's key; a new store reads it without a request.
    const QString key = appConfigCacheKey(GlobalConfig::defaultBaseUrl());
    const auto stored = m_fx.prefs->store()->getString(key);
    QVERIFY(stored);
    QCOMPARE(fromJsonText<AppConfig>(stored->toStdString()), *fresh);
    rig.store->dispose();
    // The count is taken before the second store exists, so an equal count afterwards proves that
    // its value came from the cache.
    const int before = configRequests(m_fx);
    auto again = makeAppConfigStore(rig.users, *m_fx.prefs);
    QSignalSpy cachedAnnounced(again.get(), &AppConfigStore::updated);
    QCOMPARE(await(again->loadCached()), fresh);
    QCOMPARE(configRequests(m_fx), before);
    // Pending events are run first; otherwise a queued signal could arrive after the check and go
    // unnoticed. Loading from the cache must not announce.
    drainPendingWork();
    QCOMPARE(cachedAnnounced.count(), 0);

    // A corrupt cache is logged and leaves nothing.
    m_fx.prefs->store()->setString(key, QStringLiteral("{\"news_url\": 5"));
    DiagnosticSink sink;
    auto corrupt = makeAppConfigStore(rig.users, *m_fx.prefs);
    QVERIFY(!await(corrupt->loadCached()));
    QVERIFY(loggedMessage(sink, QStringLiteral("读取应用配置缓存失败")));
}

// Expected requests include the first attempt: a lasting 503 gives 1 + 4 retries = 5, while the
// other two rows stop at 1.
void AppConfigStoreTest::failedFetchesFollowTheLadder_data() {
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<int>("expectedRequests");
    QTest::newRow("503 is retried four times") << QByteArray(R"({"status":503})") << 5;
    QTest::newRow("404 is not retried") << QByteArray(R"({"status":404})") << 1;
    QTest::newRow("business error is not retried") << QByteArray(R"({"code":40000,"msg":"bad"})") << 1;
}

void AppConfigStoreTest::failedFetchesFollowTheLadder() {
    QFETCH(QByteArray, scenario);
    QFETCH(int, expectedRequests);
    Json entry = Json::parse(scenario.toStdString());
    entry["path"] = kConfigPath.toStdString();
    // The scenario has no "times" limit, so the retries meet the same failure as the first
    // attempt.
    QVERIFY(m_fx.fake->addScenario(entry) > 0);
    ConfigRig rig(m_fx);
    DiagnosticSink sink;

    QVERIFY(!await(rig.store->refresh()));
    QCOMPARE(configRequests(m_fx), 1);
    QVERIFY(loggedMessage(sink, QStringLiteral("加载应用配置失败")));
    int expected = 1;
    // Each round stops 1 ms short of the delay to prove that nothing starts early, then crosses it
    // and expects exactly one more request. The 503 row goes from 1 to 5 in four rounds; the rows
    // expecting 1 leave before the clock moves.
    for (const auto delay : AppConfigStore::kRetryDelays) {
        if (expected == expectedRequests) break;
        m_fx.clock->clock.advance(delay - 1ms);
        drainPendingWork();
        QVERIFY(!rig.store->isRefreshing()); // the retry is still a timer, due in 1 ms
        QVERIFY(m_fx.clock->clock.hasTimerDueIn(1ms));
        QCOMPARE(configRequests(m_fx), expected);
        m_fx.clock->clock.advance(1ms);
        ++expected;
        QVERIFY(QTest::qWaitFor([&] { return configRequests(m_fx) == expected; }, 10000));
        // The attempt must have ended before the next advance, because the following delay is only
        // scheduled once it has failed.
        QVERIFY(settle(*rig.store));
    }
    // Fails if the ladder has too few delays to reach the expected count; the hour that follows
    // catches one that has too many.
    QCOMPARE(expected, expectedRequests);
    m_fx.clock->clock.advance(std::chrono::hours(1));
    drainPendingWork();
    QVERIFY(!rig.store->isRefreshing()); // an hour on, no further attempt started
    QCOMPARE(configRequests(m_fx), expectedRequests);
    QVERIFY(!rig.store->current());
}

// A return of the network fetches again only after a retryable failure: the 503 row goes from 1
// request to 2, the 404 row stays at 1.
void AppConfigStoreTest::networkReturnRefreshesOnce_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("requestsAfterReturn");
    QTest::newRow("after a 503") << 503 << 2;
    QTest::newRow("after a 404") << 404 << 1;
}

void AppConfigStoreTest::networkReturnRefreshesOnce() {
    QFETCH(int, status);
    QFETCH(int, requestsAfterReturn);
    // One use only, so the request after the network's return gets the fake's normal answer.
    QVERIFY(m_fx.fake->addScenario(
                Json{{"path", kConfigPath.toStdString()}, {"status", status}, {"times", 1}}) > 0);
    ConfigRig rig(m_fx);
    QVERIFY(!await(rig.store->refresh()));

    rig.store->onConnectivityChanged(false);
    rig.store->onConnectivityChanged(true);
    rig.store->onConnectivityChanged(false);
    rig.store->onConnectivityChanged(true); // repeated changes within 500 ms give one refresh
    // The manual clock stood still during the four changes, so the wait ends at 500 ms: nothing
    // may run at 499, and the next millisecond sets it off.
    m_fx.clock->clock.advance(499ms);
    drainPendingWork();
    QVERIFY(!rig.store->isRefreshing());
    QCOMPARE(configRequests(m_fx), 1);
    m_fx.clock->clock.advance(1ms);
    if (requestsAfterReturn > 1) {
        QVERIFY(QTest::qWaitFor([&] { return configRequests(m_fx) == requestsAfterReturn; }, 10000));
        QVERIFY(settle(*rig.store));
        QVERIFY(rig.store->current()); // the fake answers normally again
        // A success also resets the retry count, so a later failure starts at the first delay
        // again.
        QCOMPARE(rig.store->retryCount(), 0);
    }
    m_fx.clock->clock.advance(std::chrono::minutes(2)); // the cancelled 2 s retry does not come back
    drainPendingWork();
    QVERIFY(!rig.store->isRefreshing());
    QCOMPARE(configRequests(m_fx), requestsAfterReturn);
}

void AppConfigStoreTest::joinedRefreshAndDisposal() {
    // Holding the reply keeps the first refresh open while the second call is made, so the second
    // has something to join.
    QVERIFY(m_fx.fake->addScenario(Json{{"path", kConfigPath.toStdString()}, {"hold", true}}) > 0);
    ConfigRig rig(m_fx);
    QSignalSpy announced(rig.store.get(), &AppConfigStore::updated);
    DiagnosticSink sink;
    auto first = start(rig.store->refresh());
    auto second = start(rig.store->refresh(false));
    QVERIFY(QTest::qWaitFor([&] { return m_fx.fake->held().size() == 1; }, 10000));
    QVERIFY(!first->done && !second->done);

    // Disposal ends both waiting calls with an empty value instead of an error, although the fake
    // still holds the reply.
    rig.store->dispose();
    QVERIFY(finish(10000, first, second));
    QVERIFY(!first->error && !second->error);
    QVERIFY(!*first->value && !*second->value);
    QCOMPARE(configRequests(m_fx), 1);
    m_fx.fake->release();
    QTRY_VERIFY_WITH_TIMEOUT(m_fx.fake->held().empty(), 10000); // the fake has answered the dropped request
    // Gives a late reply the chance to reach the disposed store before the check that nothing was
    // announced.
    drainPendingWork();
    QCOMPARE(announced.count(), 0);
    QVERIFY(!loggedMessage(sink, QStringLiteral("加载应用配置失败"))); // a cancellation is not logged
    QVERIFY(!await(rig.store->refresh()));                             // disposed: no new request
    QCOMPARE(configRequests(m_fx), 1);
}

// Only the first request is held, so the one sent after the session change is answered at once.
// The original call has to end without an error, and the new configuration is seen through the
// signal and current().
void AppConfigStoreTest::sessionChangeMidFetchFetchesAgain() {
    // The first start: the guest session lands while the configuration loads,
    // and the client cancels the requests of the session before it.
    QVERIFY(m_fx.fake->addScenario(Json{{"path", kConfigPath.toStdString()}, {"hold", true}, {"times", 1}}) >
            0);
    ConfigRig rig(m_fx);
    QSignalSpy announced(rig.store.get(), &AppConfigStore::updated);
    DiagnosticSink sink;
    auto loading = start(rig.store->refresh());
    QVERIFY(QTest::qWaitFor([&] { return m_fx.fake->held().size() == 1; }, 10000));
    rig.client->invalidateAuthSession();
    QVERIFY(finish(10000, loading));
    QVERIFY(!loading->error);

    // Fetched again at once, without waiting for the network to come back.
    QVERIFY(QTest::qWaitFor([&] { return announced.count() == 1; }, 10000));
    // Two in all: the cancelled request and its single replacement.
    QCOMPARE(configRequests(m_fx), 2);
    QVERIFY(rig.store->current());
    QCOMPARE(rig.store->current()->officialWebsite, QStringLiteral("https://www.marovane.test"));
    QVERIFY(!loggedMessage(sink, QStringLiteral("加载应用配置失败")));
    m_fx.fake->release();
}
