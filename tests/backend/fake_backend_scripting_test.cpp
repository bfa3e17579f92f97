/*
 * Drives the fake backend's scripting controls and checks what a client then sees and what the
 * fake records. A test typically adds a scenario for a path, sends requests through the process
 * helper, and compares the answers, the request log or the account state with what the scenario
 * asked for. One process and one demo token, set up in initTestCase, serve the whole suite, and
 * cleanup removes scenarios and releases held requests between tests. The log, balance, sessions
 * and orders carry over, so tests read a baseline first or look at the newest log entries.
 */
#include "fake_backend_tests.h"

#include <QElapsedTimer>
#include <QTest>

using mv::Json;
using mv::test::FakeBackendProcess;
using mv::test::HttpResult;
using Origin = FakeBackendProcess::Origin;

void FakeBackendScriptingTest::initTestCase() {
    m_fake = std::make_unique<FakeBackendProcess>();
    QString error;
    QVERIFY2(m_fake->start(&error), qPrintable(error));
    m_token = QString::fromStdString(m_fake->loginDemo()["token"]);
    QVERIFY(!m_token.isEmpty());
}

void FakeBackendScriptingTest::cleanup() {
    // Qt Test calls this after each data row as well as after each plain test, also when a check
    // has failed. A scenario without "times" or a request still held would otherwise reach into
    // the next one.
    m_fake->clearScenarios();
    m_fake->release();
}

void FakeBackendScriptingTest::scriptedAnswers_data() {
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // With only a status given, the fake builds the body itself: the status becomes the code and
    // its standard reason phrase the message.
    QTest::newRow("http 503") << QByteArray(R"({"status":503})") << 503
                              << QByteArray(R"({"code":503,"msg":"Service Unavailable"})");
    QTest::newRow("business code with data")
        << QByteArray(R"({"code":41003,"msg":"库存不足","data":{}})") << 200
        << QByteArray(R"({"code":41003,"msg":"库存不足","data":{}})");
    // An empty message is sent as given, not replaced by a default, and without "data" in the
    // scenario the body has no such member.
    QTest::newRow("empty message") << QByteArray(R"({"code":40002,"msg":""})") << 200
                                   << QByteArray(R"({"code":40002,"msg":""})");
    QTest::newRow("raw body") << QByteArray(R"({"raw_body":"<html>proxy</html>","content_type":"text/html"})")
                              << 200 << QByteArray("<html>proxy</html>");
    // The code is a string here and has to arrive as one: "body" replaces the whole envelope, and
    // its types are kept.
    QTest::newRow("whole json body") << QByteArray(R"({"body":{"code":"20000","data":{"token":"t"}}})") << 200
                                     << QByteArray(R"({"code":"20000","data":{"token":"t"}})");
    QTest::newRow("429 with Retry-After") << QByteArray(R"({"status":429,"headers":{"Retry-After":"7"}})")
                                          << 429 << QByteArray(R"({"code":429,"msg":"Too Many Requests"})");
}

void FakeBackendScriptingTest::scriptedAnswers() {
    QFETCH(QByteArray, scenario);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    Json entry = Json::parse(scenario.toStdString());
    entry["path"] = "/api/v1/invite/claim-reward";
    entry["times"] = 1;
    // addScenario gives a positive number for an accepted scenario and a negative one for a
    // refused one, as the unknown-key check in nextNAnswersThenNormal shows.
    QVERIFY(m_fake->addScenario(entry) > 0);
    const HttpResult r = m_fake->api("POST", "/api/v1/invite/claim-reward",
                                     Json{{"reward_level", 1}, {"reward_type", 2}}, m_token);
    QCOMPARE(r.status, status);
    QCOMPARE(r.body, body);
    if (entry.contains("headers")) QCOMPARE(r.header("Retry-After"), QByteArray("7"));
}

void FakeBackendScriptingTest::nextNAnswersThenNormal() {
    // Scenarios for the same path are used in the order they were added: the first answers
    // requests one and two, the second request three, and the fourth request finds none left and
    // gets the normal answer.
    QVERIFY(m_fake->addScenario(Json{{"path", "/api/v1/config/app"}, {"status", 503}, {"times", 2}}) > 0);
    QVERIFY(m_fake->addScenario(Json{{"path", "/api/v1/config/app"}, {"status", 404}, {"times", 1}}) > 0);
    QList<int> statuses;
    for (int i = 0; i < 4; ++i)
        statuses << m_fake->api("GET", "/api/v1/config/app").status;
    QCOMPARE(statuses, (QList<int>{503, 503, 404, 200}));
    Json normal = m_fake->api("GET", "/api/v1/config/app").json();
    QVERIFY(normal["data"]["telegram"]["title"].is_string());
    // A scenario without "times" stays until it is cleared.
    QVERIFY(m_fake->addScenario(Json{{"path", "/api/v1/config/app"}, {"status", 500}}) > 0);
    QCOMPARE(m_fake->api("GET", "/api/v1/config/app").status, 500);
    QCOMPARE(m_fake->api("GET", "/api/v1/config/app").status, 500);
    m_fake->clearScenarios();
    QCOMPARE(m_fake->api("GET", "/api/v1/config/app").status, 200);
    QVERIFY(m_fake->addScenario(Json{{"path", "/x"}, {"bogus", 1}}) < 0); // unknown keys are refused
}

void FakeBackendScriptingTest::scenarioForOneOrigin() {
    QVERIFY(m_fake->addScenario(Json{{"path", "/api/v1/user/info"}, {"origin", "primary"}, {"status", 503}}) >
            0);
    QCOMPARE(m_fake->api("GET", "/api/v1/user/info", nullptr, m_token, Origin::Primary).status, 503);
    // The backup origin is the same service: the token from the primary is valid there.
    const HttpResult backup = m_fake->api("GET", "/api/v1/user/info", nullptr, m_token, Origin::Backup);
    QCOMPARE(backup.status, 200);
    QCOMPARE(backup.json()["data"]["user_account"].get<std::string>(), "demo@marovane.test");
    Json log = m_fake->requests("/api/v1/user/info");
    // The size is unsigned, so without this check size() - 2 would wrap around on a shorter log.
    // The log covers both origins in order, which puts the primary's entry just before the
    // backup's.
    QVERIFY(log.size() >= 2);
    QCOMPARE(log[log.size() - 2]["origin"].get<std::string>(), "primary");
    QCOMPARE(log[log.size() - 2]["status"].get<int>(), 503);
    QCOMPARE(log.back()["origin"].get<std::string>(), "backup");
}

void FakeBackendScriptingTest::droppedAndHeldRequests() {
    // Dropped before processing: the connection closes with no answer. Qt's HTTP stack re-sends a
    // request once when a reused connection closes without an answer, so the drop stays until cleared.
    QVERIFY(m_fake->addScenario(Json{{"path", "/api/v1/points/balance"}, {"drop", true}}) > 0);
    const HttpResult dropped = m_fake->api("GET", "/api/v1/points/balance", nullptr, m_token);
    QVERIFY(dropped.finished);
    QCOMPARE(dropped.status, 0);
    QCOMPARE(dropped.error, QNetworkReply::RemoteHostClosedError);
    Json droppedLog = m_fake->requests("/api/v1/points/balance");
    // The emptiness test comes first because back() needs at least one entry. value() supplies
    // false where the member is absent, so an entry for a normal request fails the check rather
    // than throwing.
    QVERIFY(!droppedLog.empty() && droppedLog.back().value("dropped", false));
    QVERIFY(!droppedLog.back().contains("status"));
    m_fake->clearScenarios();

    // Processed, then dropped: the reward is granted although the client saw no answer.
    Json balance = m_fake->api("GET", "/api/v1/points/balance", nullptr, m_token).json();
    // The balance is read just before the claim, because earlier tests share the account and a
    // fixed figure would depend on their order.
    const long long before = balance["data"]["points"].get<long long>();
    QVERIFY(m_fake->addScenario(Json{{"path", "/api/v1/invite/claim-reward"}, {"drop_after", true}}) > 0);
    const HttpResult lost = m_fake->api("POST", "/api/v1/invite/claim-reward",
                                        Json{{"reward_level", 1}, {"reward_type", 2}}, m_token);
    QCOMPARE(lost.status, 0);
    m_fake->clearScenarios();
    balance = m_fake->api("GET", "/api/v1/points/balance", nullptr, m_token).json();
    // The rise of 100 shows that the lost claim was carried out before the connection closed.
    QCOMPARE(balance["data"]["points"].get<long long>(), before + 100);

    // Held: the answer comes only after the release call.
    QVERIFY(m_fake->addScenario(Json{{"path", "/api/v1/invite/progress"}, {"hold", true}, {"times", 1}}) > 0);
    // send returns the reply without waiting for it; api would block here, as the answer does not
    // come until this test releases it.
    QNetworkReply *pending = m_fake->send("GET", m_fake->url("/api/v1/invite/progress"), {},
                                          {{"Authorization", m_token.toUtf8()}});
    // Polled, because the request needs the event loop to reach the fake. Once the fake lists it
    // as held, an unfinished reply is due to the hold and not to a request still on its way.
    QTRY_COMPARE(m_fake->held(), QStringList{"/api/v1/invite/progress"});
    QVERIFY(!pending->isFinished());
    QCOMPARE(m_fake->release("/api/v1/invite/progress"), 1);
    const HttpResult released = FakeBackendProcess::wait(pending);
    QCOMPARE(released.status, 200);
    QVERIFY(released.json()["data"]["current_count"].is_number_integer());
}

void FakeBackendScriptingTest::delayedAnswer() {
    // The one real-time check: a delayed answer never comes before its delay.
    QVERIFY(m_fake->addScenario(Json{{"path", "/api/v1/ad/switches"}, {"delay_ms", 300}, {"times", 1}}) > 0);
    QElapsedTimer timer;
    timer.start();
    const HttpResult r = m_fake->api("GET", "/api/v1/ad/switches");
    // The timer starts before the request, so connection and transfer time only add to the 300 ms.
    // There is no upper bound, which a busy machine could break.
    QVERIFY(timer.elapsed() >= 300);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.json()["code"].get<int>(), 20000);
}

void FakeBackendScriptingTest::requestLogRecordsTheExchange() {
    Json sessions = m_fake->api("GET", "/api/v1/user/sessions", nullptr, m_token).json()["data"];
    std::string other;
    // A session other than the current one is needed: revoking the current one could end the token
    // that the later tests use.
    for (const Json &s : sessions["list"])
        if (!s["is_current"].get<bool>()) other = s["session_id"];
    QVERIFY(!other.empty());
    QVERIFY(sessions["list"][0]["platform"].is_number_integer());

    // An id with a slash travels as one percent-encoded segment and is decoded by the fake.
    const HttpResult unknown = m_fake->api("POST", "/api/v1/user/sessions/a%2Fb/revoke", nullptr, m_token);
    QCOMPARE(unknown.json()["code"].get<int>(), 42001);
    Json log = m_fake->requests("/api/v1/user/sessions/a%2Fb/revoke");
    QCOMPARE(log.size(), size_t(1));
    Json &e = log[0];
    QCOMPARE(e["method"].get<std::string>(), "POST");
    QCOMPARE(e["headers"]["authorization"].get<std::string>(), m_token.toStdString());
    QCOMPARE(e["headers"]["platform"].get<std::string>(), "4");
    QCOMPARE(e["headers"]["clientcode"].get<std::string>(), "MAROVANE");
    // The log keeps the HTTP status and the business code apart: an unknown session is 200 with
    // code 42001.
    QCOMPARE(e["status"].get<int>(), 200);
    QCOMPARE(e["code"].get<int>(), 42001);

    Json revoked =
        m_fake
            ->api("POST",
                  QStringLiteral("/api/v1/user/sessions/%1/revoke").arg(QString::fromStdString(other)),
                  nullptr, m_token)
            .json();
    QCOMPARE(revoked["data"]["revoked_count"].get<int>(), 1);
    QCOMPARE(revoked["data"]["current_session_revoked"].get<bool>(), false);

    m_fake->api("GET", "/api/v1/invite/list?page=1&page_size=100", nullptr, m_token);
    Json list = m_fake->requests("/api/v1/invite/list").back();
    // The lookup is by path alone; the query is kept both as sent and split into items, whose
    // values stay text, so 100 is compared as a string.
    QCOMPARE(list["query"].get<std::string>(), "page=1&page_size=100");
    QCOMPARE(list["query_items"]["page_size"].get<std::string>(), "100");

    m_fake->api("POST", "/api/v1/announcement/read", Json{{"version", 3}}, m_token);
    Json read = m_fake->requests("/api/v1/announcement/read").back();
    QCOMPARE(read["body"].get<std::string>(), R"({"version":3})");
}

void FakeBackendScriptingTest::telemetryOrigin() {
    Json config = m_fake->api("GET", "/api/v1/config/telemetry").json()["data"];
    QCOMPARE(QString::fromStdString(config["base_url"]), m_fake->baseUrl(Origin::Telemetry));
    QCOMPARE(config["enabled"].get<bool>(), true);

    Json report{{"level", "warning"}, {"message", "API request failed"}};
    QCOMPARE(m_fake->api("POST", "/api/v1/client-logs", report, m_token, Origin::Telemetry).body,
             QByteArray(R"({"code":20000})"));
    QCOMPARE(m_fake->api("POST", "/api/v1/client-logs", report, {}, Origin::Telemetry).status, 401);
    QCOMPARE(m_fake->api("POST", "/api/v1/open/client-logs", report, {}, Origin::Telemetry)
                 .json()["code"]
                 .get<int>(),
             20000);
    // Account endpoints live on the account origins only, and the other way round.
    QCOMPARE(m_fake->api("GET", "/api/v1/config/app", nullptr, {}, Origin::Telemetry).status, 404);
    QCOMPARE(m_fake->api("POST", "/api/v1/open/client-logs", report).status, 404);

    const HttpResult context =
        m_fake->api("GET", "/api/v1/client-logs/network-context", nullptr, m_token, Origin::Telemetry);
    // 8192 bytes is the line between the two variants: the normal answer stays at or below it and
    // the oversized one goes beyond it.
    QVERIFY(context.body.size() <= 8192);
    QVERIFY(context.json()["data"]["public_ip"].is_string());
    QVERIFY(m_fake->addScenario(Json{{"path", "/api/v1/client-logs/network-context"},
                                     {"variant", "oversized"},
                                     {"times", 1}}) > 0);
    QVERIFY(m_fake->api("GET", "/api/v1/client-logs/network-context", nullptr, m_token, Origin::Telemetry)
                .body.size() > 8192);
}

void FakeBackendScriptingTest::orderStatusFlips() {
    Json order =
        m_fake->api("POST", "/api/v1/plan/order/create", Json{{"plan_id", 3}, {"pay_type", 2}}, m_token)
            .json();
    QCOMPARE(order["code"].get<int>(), 20000);
    const std::string orderNo = order["data"]["order_no"];
    QVERIFY(QString::fromStdString(order["data"]["pay_h5_url"]).startsWith(m_fake->baseUrl() + "/checkout/"));
    const QString statusPath =
        QStringLiteral("/api/v1/plan/order/status?order_no=") + QString::fromStdString(orderNo);
    Json open = m_fake->api("GET", statusPath, nullptr, m_token).json()["data"];
    // 20000 is the paid state set below; a new order has to be in neither that state nor 30000, or
    // the flip would prove nothing.
    QVERIFY(open["status"] != 20000 && open["status"] != 30000);
    QVERIFY(open["amount"].is_string());

    QVERIFY(m_fake->control("POST", "order-status", Json{{"order_no", orderNo}, {"status", 20000}})
                .value("ok", false));
    Json paid = m_fake->api("GET", statusPath, nullptr, m_token).json()["data"];
    QCOMPARE(paid["status"].get<int>(), 20000);
    QVERIFY(paid["user_plan_id"].is_number_integer());
    bool owned = false;
    Json mine = m_fake->api("GET", "/api/v1/plan/my?page=1&page_size=100", nullptr, m_token).json();
    // Paying has to add the plan to the account: the id from the status answer is looked for among
    // the first 100 plans.
    for (const Json &p : mine["data"]["list"])
        owned = owned || p["user_plan_id"] == paid["user_plan_id"];
    QVERIFY(owned);

    // USDT: the link sits inside "usdt"; after payment the entitlement is pending for one poll.
    Json usdt =
        m_fake->api("POST", "/api/v1/plan/order/create", Json{{"plan_id", 1}, {"pay_type", 9001}}, m_token)
            .json()["data"];
    QVERIFY(QString::fromStdString(usdt["usdt"]["pay_h5_url"]).startsWith(QStringLiteral("https://")));
    const std::string usdtNo = usdt["order_no"];
    QVERIFY(m_fake->control("POST", "order-status", Json{{"order_no", usdtNo}, {"status", 20000}})
                .value("ok", false));
    const QString usdtPath =
        QStringLiteral("/api/v1/order/usdt/status?order_no=") + QString::fromStdString(usdtNo);
    // The status request itself moves the order on: the first after payment gives pending true,
    // the second false. One more request before this loop would use up the true and break the
    // comparison.
    QList<bool> pending;
    for (int i = 0; i < 2; ++i) {
        Json s = m_fake->api("GET", usdtPath, nullptr, m_token).json()["data"];
        QCOMPARE(s["order_no"].get<std::string>(), usdtNo);
        QVERIFY(s["usdt"]["expires_at"].is_number_integer());
        pending << s["usdt"]["entitlement_pending"].get<bool>();
    }
    QCOMPARE(pending, (QList<bool>{true, false}));
    QCOMPARE(m_fake->api("GET", "/api/v1/plan/order/status?order_no=NOPE", nullptr, m_token)
                 .json()["code"]
                 .get<int>(),
             41004);
}
