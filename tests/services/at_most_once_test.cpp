#include "api_client_tests.h"

#include "support/diagnostic_sink.h"

#include <QFileInfo>
#include <QTest>

using namespace mv;
using namespace mv::test;

namespace {
// A points exchange: a request that must never take effect twice.
const QString kPath = QStringLiteral("/api/v1/plan/traffic-exchange");
} // namespace

void AtMostOnceTest::initTestCase() {
    QString error;
    QVERIFY2(m_fx.startFake(&error), qPrintable(error));
}

void AtMostOnceTest::init() {
    m_fx.setUp();
    m_server = std::make_unique<DroppingServer>();
    QString error;
    QVERIFY2(m_server->listen(QFileInfo(m_fx.fake->caPath()).absolutePath(), &error), qPrintable(error));
}

void AtMostOnceTest::cleanup() {
    m_server.reset();
    m_fx.tearDown();
}

void AtMostOnceTest::droppedAfterReading_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<bool>("withBody");
    QTest::addColumn<bool>(
        "reused"); // the request goes out on a kept-alive connection that already served one
    QTest::addColumn<int>("arrivals");
    for (const bool reused : {false, true}) {
        const char *connection = reused ? "reused connection" : "fresh connection";
        QTest::addRow("POST, %s", connection) << QByteArray("POST") << true << reused << 1;
        QTest::addRow("PUT, %s", connection) << QByteArray("PUT") << true << reused << 1;
        QTest::addRow("POST without a body, %s", connection) << QByteArray("POST") << false << reused << 1;
        // The HTTP layer's own re-send stays for a GET, and the second
        // attempt's reply reaches the caller.
        QTest::addRow("GET, %s", connection) << QByteArray("GET") << false << reused << 2;
    }
}

void AtMostOnceTest::droppedAfterReading() {
    QFETCH(QByteArray, method);
    QFETCH(bool, withBody);
    QFETCH(bool, reused);
    QFETCH(int, arrivals);
    // A backup is configured, so a wrong failover would show on it.
    auto client =
        m_fx.makeClient(m_server->baseUrl(), {m_fx.fake->baseUrl(FakeBackendProcess::Origin::Backup)});
    ApiRequest request;
    request.method = method;
    request.path = kPath;
    if (withBody) request.body = Json{{"request_id", "5b1f0c52-exchange"}, {"traffic_gb", 10}};
    const QByteArray sentBody = withBody ? QByteArray::fromStdString(request.body->dump()) : QByteArray();

    int previousConnection = 0;
    if (reused) {
        auto warmUp = start(client->send(request));
        QVERIFY(finish(20000, warmUp));
        QVERIFY(!warmUp->error);
        previousConnection = m_server->arrivals().last().connection;
    }
    const qsizetype before = m_server->arrivals().size();
    m_server->dropNext(1);
    DiagnosticSink sink;
    auto o = start(client->send(request));
    QVERIFY(finish(20000, o));
    // The HTTP layer re-sends within milliseconds on its own real-time
    // schedule, outside the clock seam; leave it time to show.
    QTest::qWait(300);

    const auto seen = m_server->arrivals().mid(before);
    QCOMPARE(seen.size(), arrivals);
    for (const auto &a : seen) {
        QCOMPARE(a.method, method);
        QCOMPARE(a.body, sentBody);
    }
    // The first attempt went out on the connection the case is about.
    QCOMPARE(seen[0].connection, reused ? previousConnection : 1);
    QCOMPARE(m_fx.logged(kPath).size(), std::size_t(0));
    QCOMPARE(client->baseUrl(), m_server->baseUrl());

    if (method == "GET") {
        QVERIFY2(!o->error, "the re-sent GET should have been answered");
        QCOMPARE(o->value->status, 200);
        QVERIFY(sink.events.empty());
        return;
    }
    const auto f = failureAs<ApiRequestFailure>(*o);
    QVERIFY(f);
    QCOMPARE(f->kind(), HttpFailureKind::connectionError);
    QVERIFY(f->mayHaveReachedServer());
    QVERIFY(f->outcomeUnknown());
    QVERIFY2(f->message().contains(QStringLiteral("may have reached the server")), qPrintable(f->message()));
    QCOMPARE(sink.events.size(), std::size_t(1)); // reported once, as "API request failed"
    QCOMPARE(sink.events[0].title, QStringLiteral("API request failed"));

    // The connection pool stays usable: the next request is answered.
    auto next = start(client->send(request));
    QVERIFY(finish(20000, next));
    QVERIFY(!next->error);
}
